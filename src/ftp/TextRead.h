#pragma once

// READFILE: the first selected remote file in ASCII type into FTPDATA.TMP, then opened in the
// viewer without waiting for it. The text stays in FTPDATA.TMP; it is never stored under its
// remote name.

#include <qcoro/qcorotask.h>
#include <QString>

#include "rules/ListingLine.h"
#include "rules/RemoteName.h"

namespace kesto {

class DataConnection;
class EngineView;
class Operations;
class Progress;
struct ConnectionState;
struct Session;

class TextRead {
  public:
    TextRead(ConnectionState& connection, Session& session, DataConnection& data, Operations& ops,
             Progress& progress, EngineView& view);

    // The READFILE menu command on the first selected remote file; nothing happens when none
    // is selected (file.kind is not a file).
    [[nodiscard]] QCoro::Task<> ReadFile(ListingEntry file);
    // name: the whole remote name as listed. True when the text arrived and the viewer was
    // started; every failure has been reported by then.
    [[nodiscard]] QCoro::Task<bool> ReadRemoteTextFile(RemoteName name);

  private:
    ConnectionState& s_;
    Session& session_;
    DataConnection& data_;
    Operations& ops_;
    Progress& progress_;
    EngineView& view_;
    // The listed size of the file READFILE chose, for the progress figures.
    qint64 expectedSize_ = 0;
};

}  // namespace kesto
