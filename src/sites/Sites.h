#pragma once

// The sites subsystem as one piece the main window owns next to its engine: the password store,
// the hotlist file, and the HotList Manager's type-ahead state, which lives for the whole run
// (opening the window again does not reset it).

#include <QString>

#include "sites/CredentialStore.h"
#include "sites/Hotlist.h"

class QWidget;

namespace kesto {

class Engine;

class Sites {
  public:
    explicit Sites(Engine& engine, CredentialStore::Options storeOptions = {});
    Sites(const Sites&) = delete;
    Sites& operator=(const Sites&) = delete;

    // Start-up: reads the hotlist into SiteTable (its warning, if any, shown once) and makes
    // one site entry per site in the CONNECTION menu.
    void StartUp();

    Engine& engine;
    CredentialStore store;
    Hotlist hotlist;

    // Type-ahead of SiteBox: the characters typed so far, and the full name last matched (or
    // the typed characters when nothing matched).
    QString TypedPrefix;
    QString TypedMatch;
};

// MAINTENANCE: shows the HotList Manager modally and returns when it is closed.
void OpenHotlistManager(Sites& sites, QWidget* parent);

}  // namespace kesto
