#pragma once
// The Station window: several pumps at once, one per port. A row per COM number ticked in it; each row runs
// the whole update of its unit (the unit engine) on its own line, in a thread of its own, with the station's
// recipe when it has chosen one (its listings pinned by their SHA-256; a recipe edited after it was chosen is
// refused until it is chosen again), else with the listings and operations of the programming window's
// settings. No dialog is shown while rows run: a question nothing answers is that row's FAIL.

#include "platform/serial_ports.h"
#include "unit/unit_job.h"

#include <QDialog>
#include <QList>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QThread;

namespace kor {

// Who runs the line and for which work order, as operator mode (the Production window) keeps them in section
// "Production": the records of the units the station's recipe updates carry them.
inline const QString kProductionOperatorKey = QStringLiteral("Operator");
inline const QString kProductionWorkOrderKey = QStringLiteral("WorkOrder");

struct Context;
class ProgressEstimate;
struct SessionOptions;

class StationForm : public QDialog {
    Q_OBJECT
public:
    explicit StationForm(const Context& ctx, QWidget* parent = nullptr);
    ~StationForm() override;

    // One pump's row.
    struct Row {
        int port = 0;
        QLabel* LabelCom = nullptr;
        QLabel* LabelDevice = nullptr; // device and adapter
        QProgressBar* Progress = nullptr;
        QLabel* LabelOperation = nullptr;
        QLabel* LabelSerial = nullptr;
        QLabel* LabelResult = nullptr;  // PASS / FAIL / ERROR / ABORTED, large
        QLabel* LabelFailure = nullptr; // the run's first failure, under its result
        QPushButton* CmdStart = nullptr;
        // Every line the unit's run printed (its outcomes, progress and messages).
        QStringList log;
        QString result;
        // The backup of this row's failed update, named under its failure (empty when none).
        QString backup;
        QThread* thread = nullptr;
        std::unique_ptr<ProgressEstimate> estimate;
    };

    // The ports offered (COM1..COM10 that are bound or present), one box each.
    QList<QCheckBox*> PortChecks;
    QLabel* LabelJob;
    QCheckBox* CheckKeepCalibration;
    QComboBox* ComboDeviceType;
    QPushButton* CmdStartAll;
    QPushButton* CmdClose;
    QLabel* LabelCounts;

    int rowCount() const { return int(rows_.size()); }
    const Row& row(int i) const { return *rows_[size_t(i)]; }
    // Whether any row runs.
    bool running() const;

    void CmdStartAll_Click();
    // START of one row: runs that slot again. A pump whose update failed on this COM number waits in its
    // bootloader and cannot be read: its remembered backup is offered (the restore question) in place
    // of a read.
    void startRow(int i);
    // Where the list of ports present comes from (the system's by default; tests give their own).
    void setPortLister(PortLister lister);

signals:
    // A row's run has ended (its result and failure are shown).
    void rowFinished(int index);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The job of every row: the station's recipe's, else the programming window's settings'. None when
    // nothing is ticked there, or (`refused` set) when the station's recipe cannot be run.
    std::optional<UnitJob> job(QString* refused = nullptr) const;
    // Whether the station has chosen a recipe (its file and SHA-256 in the settings).
    bool recipeChosen() const;
    // The options a recipe holds (calibration, device type) shown as its, and not offered for change.
    void showRecipeOptions(const UnitJob& job);
    void enableOptions();
    void refreshPorts();
    void rebuildRows();
    void showJob();
    void showCounts();
    void finishRow(int index, const QString& result, const QString& failure, const QString& serial,
                   const QString& backup);
    void operationStarted(int index, const QString& name);
    void progressed(int index, int value, int maximum);
    // The session of row `index`'s run (-1: of the check of the inputs, on no line).
    // The job's device type and customer code are the session's.
    SessionOptions rowSession(int index, const UnitJob& job) const;
    // Refuses (with the reason) inputs every row would refuse, before any byte: true when good.
    bool inputsGood(const std::optional<UnitJob>& job, const QString& refused);
    // `restore`: a backup the operator confirmed for this row's pump, programmed in place of a read.
    bool start(int index, UnitJob job, const QString& restore = QString());

    const Context& ctx_;
    PortLister lister_;
    QGridLayout* grid_;
    std::vector<std::unique_ptr<Row>> rows_;
    bool closing_ = false;
};

} // namespace kor
