#include "sites/Sites.h"

#include "session/Engine.h"
#include "sites/AliasForm.h"
#include "sites/SiteMenu.h"

namespace kesto {

Sites::Sites(Engine& e, CredentialStore::Options storeOptions)
    : engine(e), store(std::move(storeOptions)), hotlist(e.session, store) {
    // Through the engine's hook at the time of the notice, so a replaced hook is honoured.
    store.setNotify([this](const QString& text) { engine.ShowMessage(text); });
}

void Sites::StartUp() {
    const HotlistLoadResult loaded = hotlist.LoadHotlist();
    if (!loaded.message.isEmpty()) {
        engine.ShowMessage(loaded.message);
    }
    SyncSiteMenu(engine);
}

void OpenHotlistManager(Sites& sites, QWidget* parent) {
    AliasForm form(sites, parent);
    form.exec();
}

}  // namespace kesto
