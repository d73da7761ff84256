/*
 * Builds the parameter-listing log dialog: two lists in one column, the written-parameter list
 * taking three parts of the height and the error list one, each in a fixed-width font with
 * multi-row selection, and reads a list back as text.
 */
#include "monitor_form.h"

#include <QFontDatabase>
#include <QListWidget>
#include <QVBoxLayout>

namespace kor {

namespace {

QListWidget* logList(const char* name) {
    auto* l = new QListWidget;
    l->setObjectName(QLatin1String(name));
    // The lines are laid out with TABs: a fixed-width font keeps the columns.
    l->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    l->setSelectionMode(QAbstractItemView::ExtendedSelection);
    return l;
}

} // namespace

MonitorForm::MonitorForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("MonitorForm"));
    setWindowTitle(QStringLiteral("Parameter Listing"));
    ListPar = logList("ListPar");
    ListParError = logList("ListParError");
    auto* v = new QVBoxLayout(this);
    v->addWidget(ListPar, 3);
    v->addWidget(ListParError, 1);
    resize(560, 480);
}

// Takes each item's text in row order; an empty list gives an empty list.
QStringList MonitorForm::lines(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

} // namespace kor
