#include "core/Questions.h"

#include <memory>
#include <optional>

#include "core/Waits.h"

namespace kesto {

namespace {

// The answer as it comes from the view: taken once, and looked at by the wait.
template <typename T>
struct Pending {
    std::optional<T> value;

    static std::function<void(T)> Taker(const std::shared_ptr<Pending>& pending) {
        return [pending](T answer) {
            if (!pending->value) {
                pending->value = answer;
                WakeHub::Program().Wake();
            }
        };
    }
};

template <typename T>
QCoro::Task<std::optional<T>> Answered(WaitRules& rules, std::shared_ptr<Pending<T>> pending) {
    const WaitResult r =
        co_await UntilAnswered(rules, [&pending] { return pending->value.has_value(); });
    co_return r == WaitResult::Done ? pending->value : std::nullopt;
}

}  // namespace

QCoro::Task<bool> AskYesNo(WaitRules& rules, EngineView& view, QString text) {
    auto pending = std::make_shared<Pending<bool>>();
    view.AskYesNo(text, Pending<bool>::Taker(pending));
    const std::optional<bool> yes = co_await Answered(rules, pending);
    co_return yes.value_or(false);
}

QCoro::Task<Answer> AskChoice(WaitRules& rules, EngineView& view, QString text,
                              QList<Answer> answers) {
    auto pending = std::make_shared<Pending<Answer>>();
    view.AskChoice(text, answers, Pending<Answer>::Taker(pending));
    const std::optional<Answer> chosen = co_await Answered(rules, pending);
    co_return chosen.value_or(answers.contains(Answer::No) ? Answer::No : Answer::NoToAll);
}

QCoro::Task<bool> AskTrustCertificate(WaitRules& rules, EngineView& view,
                                      CertificateQuestion question) {
    auto pending = std::make_shared<Pending<bool>>();
    view.AskTrustCertificate(question, Pending<bool>::Taker(pending));
    const std::optional<bool> trusted = co_await Answered(rules, pending);
    co_return trusted.value_or(false);
}

}  // namespace kesto
