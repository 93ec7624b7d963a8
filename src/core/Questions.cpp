/*
 * Turns the view's callback questions into awaited ones. The Ask functions share one path: a
 * Pending slot on the heap, a callback that fills it and wakes the hub, and a wait on that slot,
 * with a cautious default when the wait is cut short. ExistingFiles::Decide adds to this a turn
 * between files moving side by side, the reuse of an answer for all, and a new question when a
 * name is refused.
 */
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

    // The callback holds its own share of the slot, so the view may keep or call it after the
    // asking coroutine has gone. Only the first answer counts; a later one changes nothing and
    // wakes nobody.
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
    // If the session ended before the hub looked, the result is Aborted even with an answer in the
    // slot, and that answer is dropped. A view that answers before its Ask call returns is fine
    // too: the wait then never suspends.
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
                                                  const ExistingFileQuestion& question) {
    auto pending = std::make_shared<Pending<ExistingFileDecision>>();
    view.AskExistingFile(question, Pending<ExistingFileDecision>::Taker(pending));
    const std::optional<ExistingFileDecision> chosen = co_await Answered(rules, pending);
    co_return chosen.value_or(ExistingFileDecision{});
}

namespace {

// Whether an answer given for all remaining files holds for this one.
bool HoldsFor(const ExistingFileDecision& all, const ExistingFileQuestion& question) {
    // Decide gives each file its own proposed name, not the one typed for an earlier file, so
    // Rename for all holds only where a proposal exists. A file without one is asked about on its
    // own.
    return (all.action != ExistingAction::Resume || question.resumable) &&
           (all.action != ExistingAction::Rename || !question.newName.isEmpty());
}

QString RefusalOf(const NewNameCheck& check, const QString& name) {
    return check ? check(name) : QString();
}

}  // namespace

QCoro::Task<ExistingFileDecision> ExistingFiles::Decide(ExistingFileQuestion question,
                                                        NewNameCheck check) {
    ExistingFileDecision decision;
    if (asking_) {
        // Several files may wait here. The hub looks at them one after another: the first to
        // resume sets asking_ again before it suspends, so the others stay waiting, unless an
        // answer for all settles it without a question.
        const WaitResult turn = co_await UntilAnswered(rules_, [this] { return !asking_; });
        if (turn != WaitResult::Done) {
            co_return decision;
        }
    }
    if (all_ && HoldsFor(*all_, question)) {
        decision = *all_;
        decision.newName = question.newName;
        co_return decision;
    }
    question.forAllOffered = more_;
    asking_ = true;
    // Gives up the turn on every way out. The wake is needed because the next file's wait has no
    // time limit and nothing else tells the hub that asking_ changed. By then an answer for all is
    // already in all_, where that file finds it.
    struct Answered {
        bool& asking;
        ~Answered() {
            asking = false;
            WakeHub::Program().Wake();
        }
    } answered{asking_};
    const QString text = question.text;
    QString refused;  // the new name refused last
    bool asking = true;
    while (asking) {
        decision = co_await AskExistingFile(rules_, view_, question);
        asking = false;
        if (decision.action == ExistingAction::Resume && !question.resumable) {
            decision = ExistingFileDecision{};
        }
        QString why;
        if (decision.action == ExistingAction::Rename) {
            why = RefusalOf(check, decision.newName);
        }
        if (!why.isEmpty() && decision.newName == refused) {
            // The same refused name a second time gives up: the file is skipped.
            decision = ExistingFileDecision{};
        } else if (!why.isEmpty()) {
            refused = decision.newName;
            // Built from the original text, so only the latest reason shows. If "a/b" is refused,
            // the question returns with the reason below and "a/b" filled in; "a/b" again skips
            // the file, while a different refused name is asked about once more.
            question.text = text + QLatin1Char('\n') + why;
            question.newName = decision.newName;
            asking = true;
        }
    }
    decision.forAll = decision.forAll && more_;
    if (decision.forAll) {
        all_ = decision;
    }
    co_return decision;
}

}  // namespace kesto
