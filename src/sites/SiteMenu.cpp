/*
 * Keeps the CONNECTION menu's site actions in step with SiteTable and runs the connect behind
 * them. SyncSiteMenu trims surplus actions and lets AddSiteMenuEntry rename or create the rest. A
 * triggered action passes its index to ConnectToSite, which finds the site again by the action's
 * text.
 */
#include "sites/SiteMenu.h"

#include <QAction>
#include <QMenu>

#include "session/Engine.h"

namespace kesto {

void AddSiteMenuEntry(Engine& engine, const QString& caption, int index) {
    MainControls& ui = engine.ui;
    if (index < 1) {
        return;
    }
    // An existing action is only renamed: its connection carries the index and not the name, so it
    // stays valid.
    if (index < ui.FTPSite.size() && ui.FTPSite[index] != nullptr) {
        ui.FTPSite[index]->setText(caption);
        return;
    }
    auto* action = new QAction(caption, ui.CONNECTION);
    action->setObjectName(QStringLiteral("FTPSite"));
    action->setData(index);
    ui.CONNECTION->addAction(action);
    // Growing may leave null elements below the index, which is why readers of FTPSite test for
    // nullptr.
    if (ui.FTPSite.size() <= index) {
        ui.FTPSite.resize(index + 1);
    }
    ui.FTPSite[index] = action;
    QObject::connect(action, &QAction::triggered, &engine,
                     [&engine, index] { ConnectToSite(engine, index); });
}

void SyncSiteMenu(Engine& engine) {
    MainControls& ui = engine.ui;
    const QVector<SiteRecord>& sites = engine.session.SiteTable;
    // Element 0 is no site, so 3 sites keep 4 elements, and an empty table still keeps element 0.
    while (ui.FTPSite.size() > sites.size() + 1) {
        QAction* gone = ui.FTPSite.takeLast();
        if (gone != nullptr) {
            ui.CONNECTION->removeAction(gone);
            // Deletion waits for the event loop, so an action whose signal is still being handled
            // is not destroyed under it.
            gone->deleteLater();
        }
    }
    for (int k = 1; k <= sites.size(); ++k) {
        AddSiteMenuEntry(engine, sites[k - 1].name, k);
    }
}

void ConnectToSite(Engine& engine, int index) {
    MainControls& ui = engine.ui;
    Session& s = engine.session;
    if (index < 1 || index >= ui.FTPSite.size() || ui.FTPSite[index] == nullptr) {
        return;
    }
    // Lives until the function returns, so the scope spans closing, login and listing.
    OperationScope operation(engine);
    if (!operation.started()) {
        return;
    }
    const QString caption = ui.FTPSite[index]->text();
    const SiteRecord* site = nullptr;
    // With duplicate names the first row wins, whichever of their entries was chosen.
    for (const SiteRecord& row : s.SiteTable) {
        if (row.name == caption) {
            site = &row;
            break;
        }
    }
    if (site == nullptr) {
        return;
    }
    // Copied now: the HotList Manager may change the table while the login waits.
    const SiteRecord chosen = *site;

    // One session at a time: the old connection goes before the new one is opened.
    if (s.ControlSocket != NoSocket) {
        engine.EndSession();
    }
    s.SiteHost = chosen.host;
    s.SiteUser = chosen.user;
    s.SitePassword = chosen.password;
    // Quitting is tested even after a successful login, as it may have been set during the wait.
    if (!engine.login.ConnectAndLogin() || s.Quitting) {
        return;
    }
    // The throughput shows while the listing arrives.
    engine.progress.ShowThroughputOnly();
    engine.remote.ChangeRemoteDirectory(chosen.startDir);
    if (!s.Quitting) {
        engine.progress.SetProgressVisible(2);
    }
}

}  // namespace kesto
