#pragma once

// The engine's side of a question to the user: asked through the view, and the answer awaited as
// any wait is, without the session's quiet time (the user may take as long as they like). A
// question ends unanswered once its session has ended or the program quits: Yes/No questions then
// count as No, choices as their safe answer, a certificate as not trusted. The answer itself is
// held apart from the waiting coroutine, so one that comes later touches nothing that is gone.

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "core/EngineView.h"

namespace kesto {

struct WaitRules;

[[nodiscard]] QCoro::Task<bool> AskYesNo(WaitRules& rules, EngineView& view, QString text);
[[nodiscard]] QCoro::Task<Answer> AskChoice(WaitRules& rules, EngineView& view, QString text,
                                            QList<Answer> answers);
[[nodiscard]] QCoro::Task<bool> AskTrustCertificate(WaitRules& rules, EngineView& view,
                                                    CertificateQuestion question);
// The question on a file that is there already; unanswered, Skip. The question is asked at once
// (it is not kept while the answer is awaited).
[[nodiscard]] QCoro::Task<ExistingFileDecision> AskExistingFile(
    WaitRules& rules, EngineView& view, const ExistingFileQuestion& question);

// Why a new name the user typed cannot be used where the file goes; empty when it can.
using NewNameCheck = std::function<QString(const QString& name)>;

// The decisions on files that are there already, for one batch or tree (or one file): asked file
// by file until the user answers "for all remaining", then that answer holds for the rest, except
// Resume for a file that cannot be resumed, which is asked about on its own. Files moving side by
// side ask one at a time, so that an answer for all holds for the next.
class ExistingFiles {
  public:
    ExistingFiles(WaitRules& rules, EngineView& view) : rules_(rules), view_(view) {}
    // Whether more files follow the one about to be asked about: "for all" is offered then.
    void SetMoreFollow(bool more) { more_ = more; }
    // The decision on one file. Resume comes only where the question offered it; Rename only with
    // a name `check` accepts (a name it refuses is asked for again, with its reason below).
    [[nodiscard]] QCoro::Task<ExistingFileDecision> Decide(ExistingFileQuestion question,
                                                           NewNameCheck check);

  private:
    WaitRules& rules_;
    EngineView& view_;
    bool more_ = false;
    bool asking_ = false;  // a question of these files is open: the next waits for its answer
    std::optional<ExistingFileDecision> all_;
};

}  // namespace kesto
