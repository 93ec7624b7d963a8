#pragma once

// The engine's side of a question to the user: asked through the view, and the answer awaited as
// any wait is, without the session's quiet time (the user may take as long as they like). A
// question ends unanswered once its session has ended or the program quits: Yes/No questions then
// count as No, choices as their safe answer, a certificate as not trusted. The answer itself is
// held apart from the waiting coroutine, so one that comes later touches nothing that is gone.

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>

#include "core/EngineView.h"

namespace kesto {

struct WaitRules;

[[nodiscard]] QCoro::Task<bool> AskYesNo(WaitRules& rules, EngineView& view, QString text);
[[nodiscard]] QCoro::Task<Answer> AskChoice(WaitRules& rules, EngineView& view, QString text,
                                            QList<Answer> answers);
[[nodiscard]] QCoro::Task<bool> AskTrustCertificate(WaitRules& rules, EngineView& view,
                                                    CertificateQuestion question);

}  // namespace kesto
