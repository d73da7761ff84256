#pragma once
// MonitorForm ("Parameter Listing"): the log window of the parameter verification on the monitor path.
// ListPar holds the base address and one line per parameter written; ListParError a heading and one line
// per parameter whose read-back differs. The programming window creates it at its first line and fills it
// whether it is shown or not; the lists grow with every pass for as long as the window lives.

#include <QDialog>

class QListWidget;

namespace kor {

class MonitorForm : public QDialog {
    Q_OBJECT
public:
    explicit MonitorForm(QWidget* parent = nullptr);

    QListWidget* ListPar = nullptr;
    QListWidget* ListParError = nullptr;

    // The lines of a list, in order.
    static QStringList lines(const QListWidget* list);
};

} // namespace kor
