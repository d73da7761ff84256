/*
 * Lists, as readable strings, the layout faults of a shown window's named controls. Each visible
 * named widget that belongs to the window is checked against its parent's rectangle, against its
 * named siblings, and by its kind against its own size hints. An empty list means nothing was
 * found, so tests compare the result with an empty QStringList and a failure prints every problem
 * at once.
 */
#pragma once
// A window is tidy when none of its named controls sticks out of its container, overlaps a visible
// sibling, or is too small for its text or picture.

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QStringList>
#include <QWidget>

namespace kor::test {

inline QStringList layoutProblems(QWidget* window) {
    QStringList problems;
    // Only widgets with an object name not starting with "qt_" count, which leaves out Qt's
    // internal children and unnamed helpers; isVisibleTo and window() also leave out hidden
    // controls and those of nested top-level windows.
    const auto named = [window](QWidget* w) {
        return !w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")) &&
               w->isVisibleTo(window) && w->window() == window;
    };
    const QList<QWidget*> all = window->findChildren<QWidget*>();
    for (QWidget* w : all) {
        if (!named(w)) continue;
        const QString name = w->objectName();
        const QRect g = w->geometry();
        if (!w->parentWidget()->rect().contains(g))
            problems << name + QStringLiteral(" sticks out of ") + w->parentWidget()->objectName();
        for (QWidget* other : all) {
            if (other == w || other->parentWidget() != w->parentWidget() || !named(other)) continue;
            // The name comparison reports each overlapping pair once, under the name that sorts
            // later: for cmdOK and cmdCancel only "cmdOK overlaps cmdCancel" appears.
            if (other->objectName() < name && g.intersects(other->geometry()))
                problems << name + QStringLiteral(" overlaps ") + other->objectName();
        }
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (!label->pixmap().isNull()) {
                if (g.width() < label->pixmap().width() || g.height() < label->pixmap().height())
                    problems << name + QStringLiteral(" crops its picture");
            } else if (!label->text().isEmpty()) {
                const QSize hint = label->sizeHint();
                // A word-wrapped label is judged by the height it needs at its actual width; any
                // other label must meet both sides of its size hint.
                const bool clipped = label->wordWrap()
                                         ? g.height() < label->heightForWidth(g.width())
                                         : g.width() < hint.width() || g.height() < hint.height();
                if (clipped) problems << name + QStringLiteral(" clips its text");
            }
        } else if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w)) {
            const QSize hint = w->minimumSizeHint();
            if (g.width() < hint.width() || g.height() < hint.height())
                problems << name + QStringLiteral(" is too small for its text");
        } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
            // A group box must be at least as wide as its title's text plus 10 pixels.
            if (g.width() < box->fontMetrics().horizontalAdvance(box->title()) + 10)
                problems << name + QStringLiteral(" clips its title");
        }
    }
    return problems;
}

} // namespace kor::test
