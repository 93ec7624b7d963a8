/*
 * Joins the session's site table, the hotlist file, the password store and the view. Changes go to
 * the table first, then to the file and passwords, and last to the menu, which is rebuilt from the
 * table's names.
 */
#include "sites/Sites.h"

#include "core/EngineView.h"
#include "rules/HotlistFormat.h"

namespace kesto {

Sites::Sites(Session& s, EngineView& v, CredentialStore::Options storeOptions)
    : session(s), view(v), store(std::move(storeOptions)), hotlist(s, store) {
    // Through the view at the time of the notice, so a replaced view is honoured.
    store.setNotify([this](const QString& text) { view.ShowMessage(text); });
}

void Sites::StartUp() {
    const HotlistLoadResult loaded = hotlist.LoadHotlist();
    if (!loaded.message.isEmpty()) {
        view.ShowMessage(loaded.message);
    }
    // Runs after a failed load too: LoadHotlist clears the table first, so the menu never shows
    // stale sites.
    SyncSiteMenu();
    const QString trustNote = trust.load();
    if (!trustNote.isEmpty()) {
        view.ShowMessage(trustNote);
    }
}

QCoro::Task<Sites::Added> Sites::AddSite(SiteRecord site) {
    QVector<SiteRecord>& table = session.SiteTable;
    if (table.size() >= MaxSites) {
        co_return Added{false, QStringLiteral("The hotlist is full: it holds %1 sites. Delete a "
                                              "site before saving another.")
                                   .arg(MaxSites)};
    }
    const QString refused = CheckSiteFields(site);
    if (!refused.isEmpty()) {
        co_return Added{false, refused};
    }
    table.append(site);
    const QString failed = co_await hotlist.SaveHotlist();
    SyncSiteMenu();
    // The row stays even when the file write failed, hence added is true beside a message. A
    // password the store could not keep gives no message here.
    co_return Added{true, failed};
}

void Sites::SyncSiteMenu() {
    QStringList names;
    names.reserve(session.SiteTable.size());
    for (const SiteRecord& site : std::as_const(session.SiteTable)) {
        names << site.name;
    }
    view.ShowSites(names);
}

}  // namespace kesto
