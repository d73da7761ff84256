#include "operator.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace kor {

QString qtFileFilter(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out << QStringLiteral("%1 (%2)").arg(parts[i], QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')));
    return out.join(QStringLiteral(";;"));
}

Answer GuiOperator::message(const QString& text, const QString& title, Icon icon, Buttons buttons) {
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(title.isEmpty() ? kAppTitle : title);
    box.setText(text);
    switch (icon) {
    case Icon::None: box.setIcon(QMessageBox::NoIcon); break;
    case Icon::Critical: box.setIcon(QMessageBox::Critical); break;
    case Icon::Question: box.setIcon(QMessageBox::Question); break;
    case Icon::Exclamation: box.setIcon(QMessageBox::Warning); break;
    case Icon::Information: box.setIcon(QMessageBox::Information); break;
    }
    switch (buttons) {
    case Buttons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
    case Buttons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case Buttons::RetryCancel: box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel); break;
    }
    switch (box.exec()) {
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    case QMessageBox::Retry: return Answer::Retry;
    case QMessageBox::Cancel: return Answer::Cancel;
    default: return buttons == Buttons::Ok ? Answer::Ok : (buttons == Buttons::YesNo ? Answer::No : Answer::Cancel);
    }
}

std::optional<QString> GuiOperator::chooseOpenFile(const QString& filter, const QString& initialPath) {
    const QString path = QFileDialog::getOpenFileName(QApplication::activeWindow(), QString(), initialPath,
                                                      qtFileFilter(filter));
    if (path.isEmpty()) return std::nullopt;
    return path;
}

std::optional<QString> GuiOperator::chooseSaveFile(const QString& filter, const QString& initialPath) {
    const QString path = QFileDialog::getSaveFileName(QApplication::activeWindow(), QString(), initialPath,
                                                      qtFileFilter(filter));
    if (path.isEmpty()) return std::nullopt;
    return path;
}

void GuiOperator::beep() { QApplication::beep(); }

Answer ScriptedOperator::message(const QString& text, const QString& title, Icon icon, Buttons buttons) {
    Answer a;
    if (!answers_.empty()) {
        a = answers_.front();
        answers_.pop_front();
    } else {
        a = buttons == Buttons::Ok ? Answer::Ok : buttons == Buttons::YesNo ? defaultYesNo_ : Answer::Cancel;
    }
    shown.push_back({text, title, icon, buttons, a});
    if (echo_) echo_(shown.back());
    return a;
}

std::optional<QString> ScriptedOperator::chooseOpenFile(const QString& filter, const QString&) {
    fileFilters << filter;
    if (files_.empty()) return std::nullopt;
    auto f = files_.front();
    files_.pop_front();
    return f;
}

std::optional<QString> ScriptedOperator::chooseSaveFile(const QString& filter, const QString& initialPath) {
    return chooseOpenFile(filter, initialPath);
}

QStringList ScriptedOperator::texts() const {
    QStringList t;
    for (const auto& s : shown) t << s.text;
    return t;
}

} // namespace kor
