#pragma once

// An engine on real widgets for the engine tests: every control the engine writes to exists as
// a real Qt widget (on the offscreen platform), the work files land in a fresh current directory,
// and the message boxes, questions and viewer are recorded instead of shown.

#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "session/Engine.h"
#include "session/Session.h"
#include "support/TestSupport.h"
#include "ui/MainControls.h"

namespace kesto::test {

class EngineFixture {
  public:
    explicit EngineFixture(int waitTimeoutMs = 5000);
    ~EngineFixture();
    EngineFixture(const EngineFixture&) = delete;
    EngineFixture& operator=(const EngineFixture&) = delete;

    // Logs in to host text "127.0.0.1:port" with the given user and password.
    bool Login(const QString& host, const QString& user, const QString& password);

    QString StatusText() const;
    QStringList RemoteDirectoryItems() const;
    QStringList RemoteFileItems() const;

    ScopedWorkDir workDir;
    QWidget window;
    MainControls ui;
    Session session;
    std::unique_ptr<Engine> engine;

    QStringList messages;     // every ShowMessage text, in order
    QStringList questions;    // every AskYesNo text
    bool answerYes = false;   // what AskYesNo answers
    QStringList viewed;       // files handed to OpenViewer
    QStringList statusTrail;  // every distinct StatusBox text, in order
};

// The file counter as the window shows it ("1 of 3"), noted every time the event loop turns.
class CounterTrail {
  public:
    explicit CounterTrail(const MainControls& ui);
    // Without the caption the counter had before the transfer began.
    QStringList during() const { return trail.mid(1); }
    QStringList trail;

  private:
    QTimer timer_;
};

}  // namespace kesto::test
