/*
 * Answers messages, file choices and text questions from queues filled beforehand, and records
 * what each one asked, so a test can check both what a person would see and what the program did
 * with each answer. Each call takes the front of its own queue; an empty queue gives the default
 * answer instead. A file or text queue entry that holds nothing counts as a cancel and is used up
 * like any other entry. qtFileFilter turns the interface's "name|patterns" filter into the form
 * Qt's file dialogs take.
 */
#include "operator.h"

#include "clock.h"

namespace kor {

QString qtFileFilter(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    // Parts are taken in pairs, and a name left without patterns at the end is dropped:
    // "A|*.a;*.b|B" gives "A (*.a *.b)".
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out << QStringLiteral("%1 (%2)").arg(
            parts[i], QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')));
    return out.join(QStringLiteral(";;"));
}

Answer ScriptedOperator::message(const QString& text, const QString& title, Icon icon, Buttons buttons) {
    return messageWithDetails(text, title, icon, buttons, QString());
}

Answer ScriptedOperator::messageWithDetails(const QString& text, const QString& title, Icon icon,
                                            Buttons buttons, const QString& details) {
    Answer a;
    if (!answers_.empty()) {
        const Queued q = answers_.front();
        answers_.pop_front();
        a = q.answer;
        // A delay of 2500 ms waits on the program's clock and adds 2.5 to the dialog seconds.
        if (q.personMs > 0) {
            Clock::waitBlocking(q.personMs);
            addDialogSeconds(q.personMs / 1000.0);
        }
    } else {
        // Default when the queue is empty: Ok gives Ok, YesNo gives the configured default,
        // RetryCancel gives Cancel.
        a = buttons == Buttons::Ok ? Answer::Ok : buttons == Buttons::YesNo ? defaultYesNo_ : Answer::Cancel;
        // Any message with more than an OK button counts here, and only the first is kept.
        if (buttons != Buttons::Ok && firstUnanswered.isEmpty())
            firstUnanswered = QString(text).replace(QLatin1String("\r\n"), QLatin1String(" "));
    }
    // The listener hears the message before it is recorded; the echo sees the recorded entry.
    notify(text, icon);
    shown.push_back({text, title, icon, buttons, a, details});
    if (echo_) echo_(shown.back());
    return a;
}

std::optional<QString> ScriptedOperator::chooseOpenFile(const QString& filter, const QString& initialPath) {
    fileFilters << filter;
    fileInitialPaths << initialPath;
    // The filter and start path are recorded even when nothing is queued.
    if (files_.empty()) return std::nullopt;
    const bool chosen = files_.front().has_value();
    const QString path = chosen ? *files_.front() : QString();
    files_.pop_front();
    if (!chosen) return std::nullopt;
    return path;
}

std::optional<QString> ScriptedOperator::chooseSaveFile(const QString& filter, const QString& initialPath) {
    // Shares the open queue, so queued files serve open and save choices in the order they are
    // asked.
    return chooseOpenFile(filter, initialPath);
}

std::optional<QString> ScriptedOperator::askText(const QString& prompt, const QString& title,
                                                 const QString& initial) {
    (void)title;
    (void)initial;
    textPrompts << prompt;
    if (typed_.empty()) return std::nullopt;
    const bool typed = typed_.front().has_value();
    const QString text = typed ? *typed_.front() : QString();
    typed_.pop_front();
    if (!typed) return std::nullopt;
    return text;
}

QStringList ScriptedOperator::texts() const {
    QStringList t;
    for (const auto& s : shown)
        t << s.text;
    return t;
}

QStringList ScriptedOperator::headlines() const {
    QStringList out;
    for (const Shown& m : shown)
        out << m.text.section(QStringLiteral("\r\n"), 0, 0);
    return out;
}

} // namespace kor
