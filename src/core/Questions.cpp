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

QCoro::Task<ExistingFileDecision> AskExistingFile(WaitRules& rules, EngineView& view,
                                                  ExistingFileQuestion question) {
    auto pending = std::make_shared<Pending<ExistingFileDecision>>();
    view.AskExistingFile(question, Pending<ExistingFileDecision>::Taker(pending));
    const std::optional<ExistingFileDecision> chosen = co_await Answered(rules, pending);
    co_return chosen.value_or(ExistingFileDecision{});
}

QCoro::Task<ExistingFileDecision> ExistingFiles::Decide(ExistingFileQuestion question,
                                                        NewNameCheck check) {
    if (all_) {
        ExistingFileDecision d = *all_;
        const bool applies = (d.action != ExistingAction::Resume || question.resumable) &&
                             (d.action != ExistingAction::Rename || !question.newName.isEmpty());
        if (applies) {
            d.newName = question.newName;
            co_return d;
        }
    }
    question.forAllOffered = more_;
    const QString text = question.text;
    while (true) {
        ExistingFileDecision d = co_await AskExistingFile(rules_, view_, question);
        if (d.action == ExistingAction::Resume && !question.resumable) {
            d = ExistingFileDecision{};
        }
        if (d.action == ExistingAction::Rename) {
            const QString why = check ? check(d.newName) : QString();
            // The same refused name a second time gives up: the file is skipped.
            if (!why.isEmpty() && d.newName == question.newName && question.text != text) {
                co_return ExistingFileDecision{};
            }
            if (!why.isEmpty()) {
                question.text = text + QLatin1Char('\n') + why;
                question.newName = d.newName;
                continue;
            }
        }
        d.forAll = d.forAll && more_;
        if (d.forAll) {
            all_ = d;
        }
        co_return d;
    }
}

}  // namespace kesto
