#pragma once

// READFILE: the first selected remote file in ASCII type into FTPDATA.TMP, then opened in the
// viewer without waiting for it. The text stays in FTPDATA.TMP; it is never stored under its
// remote name.

#include <QString>

namespace kesto {

class Engine;

class TextRead {
  public:
    explicit TextRead(Engine& engine);

    // The READFILE menu command: nothing happens when no remote file is selected.
    void ReadFile();
    // name: the whole remote name as listed. True when the text arrived and the viewer was
    // started; every failure has been reported by then.
    bool ReadRemoteTextFile(const QString& name);

  private:
    Engine& e_;
};

}  // namespace kesto
