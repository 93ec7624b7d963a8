#include "sites/Sites.h"

#include "session/EngineView.h"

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
    SyncSiteMenu();
    const QString trustNote = trust.load();
    if (!trustNote.isEmpty()) {
        view.ShowMessage(trustNote);
    }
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
