#pragma once

// The sites subsystem as one piece the main window owns next to its engine: the password store,
// the hotlist file, the certificates the user chose to trust (kept beside the hotlist), and the
// HotList Manager's type-ahead state, which lives for the whole run (opening the window again
// does not reset it).

#include <qcoro/qcorotask.h>
#include <QString>

#include "sites/CredentialStore.h"
#include "sites/Hotlist.h"
#include "sites/TrustStore.h"

namespace kesto {

class EngineView;

class Sites {
  public:
    Sites(Session& session, EngineView& view, CredentialStore::Options storeOptions = {});
    Sites(const Sites&) = delete;
    Sites& operator=(const Sites&) = delete;

    // Start-up: reads the hotlist into SiteTable (its warning, if any, shown once), makes one
    // site entry per site in the CONNECTION menu, and reads the trusted certificates.
    void StartUp();
    // The CONNECTION menu's site entries follow SiteTable: one per site, in table order.
    void SyncSiteMenu();

    struct Added {
        bool added = false;
        QString message;  // why it was refused, or why the file could not be written; or empty
    };
    // Adds the site at the end of the hotlist (the HotList Manager's Save): refused while the
    // hotlist is full or when a field cannot be written; otherwise the file is rewritten (the
    // site stays for the run when it cannot be) and the CONNECTION menu follows.
    [[nodiscard]] QCoro::Task<Added> AddSite(SiteRecord site);

    Session& session;
    EngineView& view;
    CredentialStore store;
    Hotlist hotlist;
    TrustStore trust;

    // Type-ahead of SiteBox: the characters typed so far, and the full name last matched (or
    // the typed characters when nothing matched).
    QString TypedPrefix;
    QString TypedMatch;
};

}  // namespace kesto
