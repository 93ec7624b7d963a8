#pragma once

// One remote file into the local directory, in image type over a passive data connection.
// Nothing reaches the local directory unless the server confirmed the transfer ("226 ") and
// every byte arrived (at least the size the listing gave, session.ExpectedSize): a refused or
// cut transfer creates no file there and changes none.

#include <QString>

#include "session/Waits.h"

namespace kesto {

class Engine;

class Download {
  public:
    explicit Download(Engine& engine);

    // name: the remote name as listed (whole, also when longer than 20 characters). It is
    // stored under the same name in ui.LocalPath; an existing file there is replaced only when
    // the user agrees. True when the file is in place; otherwise a message has been shown (or
    // the user kept the existing file, or the session ended).
    [[nodiscard]] bool DownloadFile(const QString& name);

  private:
    // Whether the target may be written: asks before an existing file is replaced. replace
    // tells whether the user agreed to a replacement.
    [[nodiscard]] bool mayWrite(const QString& name, const QString& target, bool& replace);
    void reportFailure(const QString& name, WaitResult result);

    Engine& e_;
};

// Moves a finished file to its place in one step, so the target never holds part of it: a
// rename on one file system, across file systems a copy into a hidden file beside the target
// that is then renamed. An existing target is replaced (the caller has asked). On failure the
// source stays and error says why.
[[nodiscard]] bool MoveIntoPlace(const QString& from, const QString& to, QString& error);

}  // namespace kesto
