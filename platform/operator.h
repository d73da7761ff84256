#pragma once
// Everything that asks or tells a person goes through this interface: message boxes, questions, file
// choices, the beep. The windows use the Qt dialogs (GuiOperator, gui_operator.h); tests and kor-cli use a
// script of answers that records every message (text, title, icon, buttons) so that a test can assert what a
// person would see.

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace kor {

// The application's title: the default title of every message box.
inline const QString kAppTitle = QStringLiteral("KOR upgrader");

enum class Icon { None, Critical, Question, Exclamation, Information };
enum class Buttons { Ok, YesNo, RetryCancel };
enum class Answer { Ok, Yes, No, Retry, Cancel };

class Operator {
public:
    virtual ~Operator() = default;
    virtual Answer message(const QString& text, const QString& title, Icon icon, Buttons buttons) = 0;
    // A message with details a person can unfold: the reason behind a fixed text such as "Flash program
    // error" (which record, which answer). Without an own way to show details, only the text is shown.
    virtual Answer messageWithDetails(const QString& text, const QString& title, Icon icon, Buttons buttons,
                                      const QString& details) {
        (void)details;
        return message(text, title, icon, buttons);
    }
    // `filter` in the form "Program Listing [*.s19]|*.s19|Program Listing DSP [*.s]|*.s".
    // Nothing when the person cancels.
    virtual std::optional<QString> chooseOpenFile(const QString& filter, const QString& initialPath) = 0;
    virtual std::optional<QString> chooseSaveFile(const QString& filter, const QString& initialPath) = 0;
    // A line of text a person types (a name, a revision), the box holding `initial` at first. Nothing when
    // the person cancels (and from an operator that has no way to ask).
    virtual std::optional<QString> askText(const QString& prompt, const QString& title,
                                           const QString& initial) {
        (void)prompt;
        (void)title;
        (void)initial;
        return std::nullopt;
    }
    virtual void beep() = 0;

    // An OK message with the application's title unless one is given.
    void show(const QString& text, Icon icon = Icon::None, const QString& title = kAppTitle) {
        message(text, title, icon, Buttons::Ok);
    }
    // An OK message with details a person can unfold (a path, a reason).
    void showWithDetails(const QString& text, const QString& details, Icon icon = Icon::None,
                         const QString& title = kAppTitle) {
        messageWithDetails(text, title, icon, Buttons::Ok, details);
    }
    bool askYesNo(const QString& text, const QString& title = kAppTitle, Icon icon = Icon::Question) {
        return message(text, title, icon, Buttons::YesNo) == Answer::Yes;
    }

    // Told of every message as it is shown (the run log keeps the first failure of a run). One listener
    // at a time; an empty function removes it.
    using Listener = std::function<void(const QString& text, Icon icon)>;
    void setListener(Listener listener) { listener_ = std::move(listener); }

    // Seconds a person has spent in this operator's dialogs so far (the run log's duration leaves them out).
    virtual double dialogSeconds() const { return dialogSeconds_; }

protected:
    void addDialogSeconds(double seconds) { dialogSeconds_ += seconds; }
    // Implementations call this for every message they show.
    void notify(const QString& text, Icon icon) const {
        if (listener_) listener_(text, icon);
    }

private:
    Listener listener_;
    double dialogSeconds_ = 0;
};

// "A|*.a|B|*.b" -> "A (*.a);;B (*.b)"
QString qtFileFilter(const QString& filter);

// Answers from a queue; every message is recorded. When the queue runs dry a message gets the safe
// answer: OK, No, Cancel; a file choice is cancelled.
class ScriptedOperator : public Operator {
public:
    struct Shown {
        QString text;
        QString title;
        Icon icon;
        Buttons buttons;
        Answer answer;
        QString details; // empty unless the message came with details
    };

    void queueAnswer(Answer a) { answers_.push_back({a, 0}); }
    // An answer a person gives after `personMs` in the dialog: the program's clock moves on by that much
    // (at once on a test clock) and the time counts as the person's.
    void queueAnswerAfter(Answer a, int personMs) { answers_.push_back({a, personMs}); }
    void queueFile(std::optional<QString> path) { files_.push_back(std::move(path)); }
    // The text typed at the next text question (nothing: cancelled). An empty queue cancels.
    void queueText(std::optional<QString> text) { typed_.push_back(std::move(text)); }
    // The answer given to Yes/No questions once the queue is empty (No unless changed).
    void setDefaultYesNo(Answer a) { defaultYesNo_ = a; }
    // Called for every message after it is recorded (kor-cli prints it on standard error).
    void setEcho(std::function<void(const Shown&)> echo) { echo_ = std::move(echo); }

    Answer message(const QString& text, const QString& title, Icon icon, Buttons buttons) override;
    Answer messageWithDetails(const QString& text, const QString& title, Icon icon, Buttons buttons,
                              const QString& details) override;
    std::optional<QString> chooseOpenFile(const QString& filter, const QString& initialPath) override;
    std::optional<QString> chooseSaveFile(const QString& filter, const QString& initialPath) override;
    std::optional<QString> askText(const QString& prompt, const QString& title,
                                   const QString& initial) override;
    void beep() override { ++beeps; }

    std::vector<Shown> shown;
    // The first Yes/No question that nothing queued answered (it took the default answer): a run that may
    // ask no person (a Station row) fails on it.
    QString firstUnanswered;
    QStringList fileFilters;      // filters of the file choices asked for, in order
    QStringList fileInitialPaths; // where each file choice started
    QStringList textPrompts;      // the text questions asked, in order
    int beeps = 0;

    QStringList texts() const;
    // The first line of every message shown: what failed, without its reason and advice.
    QStringList headlines() const;
    void clear() {
        shown.clear();
        fileFilters.clear();
        beeps = 0;
    }

private:
    struct Queued {
        Answer answer;
        int personMs;
    };
    std::deque<Queued> answers_;
    std::deque<std::optional<QString>> files_;
    std::deque<std::optional<QString>> typed_;
    Answer defaultYesNo_ = Answer::No;
    std::function<void(const Shown&)> echo_;
};

} // namespace kor
