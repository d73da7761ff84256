/*
 * Runs one unit job on several serial lines at once, one grid row per ticked COM box. job() builds
 * that job either from the station's pinned recipe or from the programming window's ticked
 * settings. showJob() displays it, and inputsGood() checks it once with a port-less, questionless
 * session before any row starts. start() gives each row its own thread through StartUnitThread,
 * whose events update only that row, found by its index in rows_. finishRow() joins the thread and
 * shows the result; when the last row ends, it gives the controls back, or it closes the window if
 * a close was requested meanwhile.
 */
#include "station_form.h"
#include "platform/stop_signals.h"
#include "unit_thread.h"

#include "core/context.h"
#include "core/customer_profile.h"
#include "core/engineer_password_store.h"
#include "core/line_memory.h"
#include "core/run_log.h"
#include "platform/app_folder.h"
#include "platform/clock.h"
#include "platform/port_map.h"
#include "programming/programming_run.h"
#include "programming/programming_settings.h"
#include "programming/progress_estimate.h"
#include "reading/backup_choice.h"
#include "reading/calibration_backup.h"
#include "reading/reading_config.h"
#include "ui/window_placement.h"
#include "unit/recipe.h"
#include "unit/unit_run.h"
#include "unit/unit_session.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

namespace kor {

namespace {

// Used both as the window title and as the title of every message this window shows.
const QString kStationTitle = QStringLiteral("Station");

// Under a row whose controller step failed: the pump waits in its bootloader, and its way back.
QString RowRecoveryText(const QString& backup) {
    return QStringLiteral("The controller waits in its bootloader with an incomplete program: its "
                          "application cannot start.") +
           QStringLiteral("\n") +
           QStringLiteral("To recover it: START on this row restores its calibration backup.") +
           QStringLiteral("\n") + QStringLiteral("Calibration backup of this update: ") + backup;
}

QLabel* namedLabel(const QString& name, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    return l;
}

} // namespace

StationForm::StationForm(const Context& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("StationForm"));
    setWindowTitle(kStationTitle);
    // The default lister of present serial ports; setPortLister replaces it and reads the ports
    // again.
    lister_ = [] { return listSerialPorts(); };

    auto* ports = new QHBoxLayout;
    ports->addWidget(new QLabel(QStringLiteral("Ports:"), this));
    // PortChecks is filled in port order and read back as PortChecks[port - 1]. Any toggle
    // rebuilds the rows, which rebuildRows refuses while a row runs.
    for (int port = kFirstPort; port <= kLastPort; ++port) {
        auto* box = new QCheckBox(QStringLiteral("COM%1").arg(port), this);
        box->setObjectName(QStringLiteral("CheckCOM%1").arg(port));
        connect(box, &QCheckBox::toggled, this, [this] { rebuildRows(); });
        PortChecks << box;
        ports->addWidget(box);
    }
    ports->addStretch(1);

    LabelJob = namedLabel(QStringLiteral("LabelJob"), this);
    LabelJob->setWordWrap(true);
    CheckKeepCalibration = new QCheckBox(
        QStringLiteral("Keep the calibration (read it, import it, program the merged listing)"), this);
    CheckKeepCalibration->setObjectName(QStringLiteral("CheckKeepCalibration"));
    ComboDeviceType = new QComboBox(this);
    ComboDeviceType->setObjectName(QStringLiteral("ComboDeviceType"));
    auto* options = new QHBoxLayout;
    options->addWidget(CheckKeepCalibration);
    options->addStretch(1);
    options->addWidget(new QLabel(QStringLiteral("Device type:"), this));
    options->addWidget(ComboDeviceType);

    grid_ = new QGridLayout;
    grid_->setHorizontalSpacing(12);
    // Column 2 holds each row's progress bar, so the bar takes the spare width.
    grid_->setColumnStretch(2, 1);

    CmdStartAll = new QPushButton(QStringLiteral("START ALL"), this);
    CmdStartAll->setObjectName(QStringLiteral("CmdStartAll"));
    CmdClose = new QPushButton(QStringLiteral("Close"), this);
    CmdClose->setObjectName(QStringLiteral("CmdClose"));
    LabelCounts = namedLabel(QStringLiteral("LabelCounts"), this);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(CmdStartAll);
    bottom->addStretch(1);
    bottom->addWidget(LabelCounts);
    bottom->addStretch(1);
    bottom->addWidget(CmdClose);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(ports);
    layout->addWidget(LabelJob);
    layout->addLayout(options);
    layout->addLayout(grid_);
    layout->addStretch(1);
    layout->addLayout(bottom);

    connect(CmdStartAll, &QPushButton::clicked, this, &StationForm::CmdStartAll_Click);
    connect(CmdClose, &QPushButton::clicked, this, &QWidget::close);

    // The device types of the station's customer, as the reading window offers them.
    ConfigProblem problem;
    // The device types come from the reading configuration of the stored customer. When that
    // configuration cannot be loaded, the list stays empty and the problem is not shown here.
    const auto config = ReadingConfig::load(findAppFile(ctx_.appFolder, kConfigFileName),
                                            StoredCustomerCode(ctx_.settings), &problem);
    if (config) ComboDeviceType->addItems(config->captions());
    // Preselects the device type already in the shared context, but only when the list offers it.
    const int current = ComboDeviceType->findText(ctx_.pub.DeviceType);
    if (current >= 0) ComboDeviceType->setCurrentIndex(current);

    refreshPorts();
    showJob();
    showCounts();
    resize(900, 300);
    CentreOnParent(this);
}

// Each row's thread is joined before it is deleted, so destroying the window blocks until every
// running unit has ended.
StationForm::~StationForm() {
    // A run is never cut off: the window waits for every unit's record.
    for (auto& r : rows_)
        if (r->thread) {
            r->thread->wait();
            delete r->thread;
        }
}

bool StationForm::running() const {
    for (const auto& r : rows_)
        if (r->thread) return true;
    return false;
}

void StationForm::setPortLister(PortLister lister) {
    lister_ = std::move(lister);
    refreshPorts();
}

// A port stays usable when the port map binds it, when its device path exists, or when a listed
// port matches it by device, by-id or by-path name. Example: COM3 maps to a missing device and is
// unbound, so its box is disabled and unticked, and unticking through toggled drops its row.
void StationForm::refreshPorts() {
    const PortMap map(ctx_.settings);
    const QList<SerialPortEntry> present = lister_();
    for (int port = kFirstPort; port <= kLastPort; ++port) {
        const QString device = map.deviceFor(port);
        bool here = QFileInfo::exists(device);
        for (const SerialPortEntry& e : present)
            here = here || e.device == device || e.byId == device || e.byPath == device;
        QCheckBox* box = PortChecks[port - 1];
        box->setEnabled(map.isBound(port) || here);
        box->setToolTip(device);
        if (!box->isEnabled()) box->setChecked(false);
    }
}

// A recipe counts as chosen when its setting is non-blank, even if the recipe itself can no longer
// be loaded.
bool StationForm::recipeChosen() const {
    return !ctx_.settings.value(kAppKORupgrader, kRecipeSection, kRecipeKey).trimmed().isEmpty();
}

// A chosen recipe always wins. When it cannot be loaded (for instance it was edited since it was
// chosen), the reason goes to refused and there is no job. Otherwise the job comes from the
// programming window's settings.
std::optional<UnitJob> StationForm::job(QString* refused) const {
    bool chosen = false;
    QString sha256, wrong;
    const std::optional<Recipe> recipe = StationRecipe(ctx_.settings, &chosen, &sha256, &wrong);
    if (chosen) {
        if (!recipe) {
            if (refused) *refused = wrong;
            return std::nullopt;
        }
        UnitJob job = recipe->job();
        job.recipeSha256 = sha256;
        job.operatorName =
            ctx_.settings.value(kAppKORupgrader, kSectionProduction, kProductionOperatorKey).trimmed();
        job.workOrder =
            ctx_.settings.value(kAppKORupgrader, kSectionProduction, kProductionWorkOrderKey).trimmed();
        return job;
    }
    // The settings are read as trimmed strings, and only the exact value "1" counts as ticked.
    auto setting = [&](const QString& key) { return ctx_.settings.get(kAppKORupgrader, key).trimmed(); };
    auto ticked = [&](const QString& key) { return setting(key) == QLatin1String("1"); };
    UnitJob job;
    if (ticked(kKeyCFEP)) job.flash = setting(kKeyProgram);
    if (ticked(kKeyCEEP)) job.eeprom = setting(kKeyParameter);
    // The HV operations are taken only when the selected device type is the splitter box.
    if (ComboDeviceType->currentText() == kDeviceSplitterBox) {
        if (ticked(kKeyCFEPHV)) job.hvFlash = setting(kKeyProgramHV);
        job.hvRun = ticked(kKeyCRApplHV);
    }
    // Application start alone is not a job. Example: only CRAppl ticked leaves flash, EEPROM and
    // HV empty, so the result is nullopt.
    if (job.flash.isEmpty() && job.eeprom.isEmpty() && job.hvFlash.isEmpty() && !job.hvRun)
        return std::nullopt;
    job.run = ticked(kKeyCRAppl);
    // Keep-calibration and the combo apply only on this path; a recipe job keeps its own settings.
    if (CheckKeepCalibration->isChecked()) job.calibration = CalibrationSource::KeptFromReading;
    if (!ComboDeviceType->currentText().isEmpty()) job.deviceType = ComboDeviceType->currentText();
    return job;
}

void StationForm::showJob() {
    QString refused;
    const std::optional<UnitJob> j = job(&refused);
    // Runs before the early returns, so the option controls follow the recipe state even when the
    // job is refused or empty.
    enableOptions();
    if (!refused.isEmpty()) {
        LabelJob->setText(QStringLiteral("Nothing to run: ") + refused);
        return;
    }
    if (!j) {
        LabelJob->setText(QStringLiteral("Nothing to run: tick the operations and choose the listings in the "
                                         "programming window (Device Program) first."));
        return;
    }
    QStringList parts;
    if (!j->flash.isEmpty()) parts << QStringLiteral("flash ") + j->flash;
    if (!j->eeprom.isEmpty()) parts << QStringLiteral("EEPROM ") + j->eeprom;
    if (!j->hvFlash.isEmpty()) parts << QStringLiteral("HV flash ") + j->hvFlash;
    if (j->hvRun) parts << QStringLiteral("HV start");
    if (j->run) parts << QStringLiteral("application start");
    // A job without a recipe name is described as the programming window's settings. Only a recipe
    // job shows its calibration choice, operator, work order and the first 12 hex digits of its
    // SHA-256.
    if (j->recipe.isEmpty()) {
        LabelJob->setText(QStringLiteral("Each pump: ") + parts.join(QStringLiteral(", ")) +
                          QStringLiteral(" (as the programming window is set)"));
        return;
    }
    if (j->keepsCalibration()) parts << QStringLiteral("calibration kept");
    if (!j->operatorName.isEmpty()) parts << QStringLiteral("operator ") + j->operatorName;
    if (!j->workOrder.isEmpty()) parts << QStringLiteral("work order ") + j->workOrder;
    // The recipe's calibration and device type overwrite the window's controls, and enableOptions
    // has already locked them.
    showRecipeOptions(*j);
    LabelJob->setText(
        QStringLiteral("Each pump: recipe %1 (SHA-256 %2): ").arg(j->recipe, j->recipeSha256.left(12)) +
        parts.join(QStringLiteral(", ")));
}

void StationForm::showRecipeOptions(const UnitJob& job) {
    CheckKeepCalibration->setChecked(job.keepsCalibration());
    if (job.deviceType) {
        // A device type named by the recipe but missing from the reading configuration is added,
        // so the combo can show it.
        if (ComboDeviceType->findText(*job.deviceType) < 0) ComboDeviceType->addItem(*job.deviceType);
        ComboDeviceType->setCurrentIndex(ComboDeviceType->findText(*job.deviceType));
    }
}

void StationForm::enableOptions() {
    // The station's recipe holds the calibration and the device type: they are its, not the window's.
    const bool free = !running() && !recipeChosen();
    CheckKeepCalibration->setEnabled(free);
    ComboDeviceType->setEnabled(free);
}

void StationForm::showCounts() {
    // Today's counts of this station are read from the run log again each time, so they include
    // the rows that just finished.
    const RunCounts c =
        RunLog(RunLog::resolvePath(ctx_.settings, QString())).counts(stationName(), QDate::currentDate());
    LabelCounts->setText(TodaysCountsText(c));
}

void StationForm::rebuildRows() {
    // Rows cannot change while a thread runs, because each row's callbacks hold its index into
    // rows_.
    if (running()) return;
    for (auto& r : rows_) {
        // Only the row widgets are deleted; their grid cells are reused by the new rows.
        for (QWidget* w :
             std::initializer_list<QWidget*>{r->LabelCom, r->LabelDevice, r->Progress, r->LabelOperation,
                                             r->LabelSerial, r->LabelResult, r->LabelFailure, r->CmdStart})
            delete w;
    }
    rows_.clear();
    const PortMap map(ctx_.settings);
    const QList<SerialPortEntry> present = lister_();
    for (int port = kFirstPort; port <= kLastPort; ++port) {
        if (!PortChecks[port - 1]->isChecked()) continue;
        auto r = std::make_unique<Row>();
        const int index = int(rows_.size());
        const int line = 2 * index;
        r->port = port;
        r->estimate = std::make_unique<ProgressEstimate>();
        const QString device = map.deviceFor(port);
        r->LabelCom = namedLabel(QStringLiteral("LabelCom%1").arg(index), this);
        r->LabelCom->setText(QStringLiteral("<b>COM%1</b>").arg(port));
        r->LabelDevice = namedLabel(QStringLiteral("LabelDevice%1").arg(index), this);
        const QString adapter = describeAdapter(device, present);
        r->LabelDevice->setText(adapter.isEmpty() ? device : device + QStringLiteral("\n") + adapter);
        r->Progress = new QProgressBar(this);
        r->Progress->setObjectName(QStringLiteral("Progress%1").arg(index));
        // A 0..1 range with value 0 and no text shows an empty bar until the first progress event.
        r->Progress->setRange(0, 1);
        r->Progress->setValue(0);
        r->Progress->setFormat(QString());
        r->LabelOperation = namedLabel(QStringLiteral("LabelOperation%1").arg(index), this);
        r->LabelSerial = namedLabel(QStringLiteral("LabelSerial%1").arg(index), this);
        r->LabelResult = namedLabel(QStringLiteral("LabelResult%1").arg(index), this);
        r->LabelResult->setMinimumWidth(110);
        r->LabelResult->setAlignment(Qt::AlignCenter);
        r->LabelFailure = namedLabel(QStringLiteral("LabelFailure%1").arg(index), this);
        r->LabelFailure->setWordWrap(true);
        // What a run reports (its operation, the serial number read, its first failure) is shown in the
        // room the row has: a long text never widens the window while the rows run.
        for (QLabel* l : {r->LabelOperation, r->LabelSerial, r->LabelFailure})
            l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        r->LabelOperation->setMinimumWidth(120);
        r->LabelSerial->setMinimumWidth(100);
        r->CmdStart = new QPushButton(QStringLiteral("START"), this);
        r->CmdStart->setObjectName(QStringLiteral("CmdStart%1").arg(index));
        connect(r->CmdStart, &QPushButton::clicked, this, [this, index] { startRow(index); });
        grid_->addWidget(r->LabelCom, line, 0);
        grid_->addWidget(r->LabelDevice, line, 1);
        grid_->addWidget(r->Progress, line, 2);
        grid_->addWidget(r->LabelOperation, line, 3);
        grid_->addWidget(r->LabelSerial, line, 4);
        grid_->addWidget(r->LabelResult, line, 5);
        grid_->addWidget(r->CmdStart, line, 6);
        grid_->addWidget(r->LabelFailure, line + 1, 1, 1, 6);
        rows_.push_back(std::move(r));
    }
}

// Index -1 gives a session with no port and slot 0; inputsGood uses it to check the job without
// touching a line. Row 0 gets slot 1. A device type named by the job overrides the combo's.
SessionOptions StationForm::rowSession(int index, const UnitJob& job) const {
    SessionOptions o;
    const int port = index < 0 ? 0 : rows_[size_t(index)]->port;
    if (port > 0) {
        o.port = port;
        o.targets = {{port, QString()}};
    }
    o.slot = index + 1;
    o.settingsFile = ctx_.settings.path();
    o.appDir = ctx_.appFolder;
    // Every row runs without asking anything; a question the session cannot answer fails that
    // unit.
    o.noQuestions = true;
    if (!ComboDeviceType->currentText().isEmpty()) o.deviceType = ComboDeviceType->currentText();
    if (job.deviceType) o.deviceType = job.deviceType;
    if (job.customer) o.customer = job.customer;
    return o;
}

// A refused recipe and an empty job are reported before the inputs are checked. checkUnitInputs
// returns a negative status when it accepts the job; any other status shows the non-blank lines
// the session printed.
bool StationForm::inputsGood(const std::optional<UnitJob>& job, const QString& refused) {
    if (!refused.isEmpty()) {
        ctx_.op.show(QStringLiteral("Nothing was started: ") + refused, Icon::Critical, kStationTitle);
        return false;
    }
    if (!job) {
        ctx_.op.show(LabelJob->text(), Icon::Exclamation, kStationTitle);
        return false;
    }
    QStringList said;
    int status = -1;
    {
        auto output = std::make_shared<LineOutput>([&said](bool, const QByteArray& line) {
            if (!line.trimmed().isEmpty()) said << QString::fromUtf8(line.trimmed());
        });
        UnitSession session(rowSession(-1, *job), ctx_.arguments, output);
        status = checkUnitInputs(session, *job);
    }
    if (status < 0) return true;
    ctx_.op.show(QStringLiteral("Nothing was started: the station's inputs are refused.") +
                     QStringLiteral("\r\n") + said.join(QStringLiteral("\r\n")),
                 Icon::Critical, kStationTitle);
    return false;
}

void StationForm::CmdStartAll_Click() {
    // START ALL checks the job once and starts every row with it; no row is offered a restore
    // here.
    if (running() || rows_.empty()) return;
    // The job as it is now: the recipe may have been chosen, or its file edited, since the window opened.
    showJob();
    QString refused;
    const std::optional<UnitJob> j = job(&refused);
    if (!inputsGood(j, refused)) return;
    for (int i = 0; i < rowCount(); ++i)
        start(i, *j);
}

void StationForm::startRow(int i) {
    // The click is ignored for an index out of range, for a row that is already running, or while
    // the window is closing.
    if (i < 0 || i >= rowCount() || rows_[size_t(i)]->thread || closing_) return;
    showJob();
    QString refused;
    const std::optional<UnitJob> j = job(&refused);
    if (!inputsGood(j, refused)) return;
    // The pump of this COM number's failed update waits in its bootloader: a read cannot succeed, and
    // its own backup is what its EEPROM needs. Its serial number cannot be read to prove the backup is
    // its own: the operator says so.
    const QString line = QStringLiteral("COM%1").arg(rows_[size_t(i)]->port);
    const QString remembered = RememberedBackup(ctx_.settings, line);
    QString restore;
    // A restore is offered only when a backup is remembered for this COM line and the job writes
    // EEPROM. An unreadable backup stops this row with its error. Answering no runs the job
    // normally.
    if (!remembered.isEmpty() && !j->eeprom.isEmpty()) {
        QString error;
        const auto backup = ReadCalibrationBackup(remembered, &error);
        if (!backup) {
            ctx_.op.show(error, Icon::Critical, kStationTitle);
            return;
        }
        if (ctx_.op.askYesNo(RestoreQuestion(line, remembered, BackupSerialNumber(*backup),
                                             LastSerialRead(ctx_.settings, line)),
                             kTitleRestoreBackup, Icon::Question))
            restore = remembered;
    }
    start(i, *j, restore);
}

// Returns false when the row already has a thread. START ALL, the port boxes and the options stay
// disabled until finishRow finds that no row is running.
bool StationForm::start(int index, UnitJob job, const QString& restore) {
    Row& r = *rows_[size_t(index)];
    if (r.thread) return false;
    r.log.clear();
    r.backup.clear();
    r.result.clear();
    r.LabelResult->clear();
    r.LabelFailure->clear();
    r.LabelSerial->clear();
    r.LabelOperation->setText(QStringLiteral("starting"));
    r.Progress->setRange(0, 1);
    r.Progress->setValue(0);
    r.Progress->setFormat(QString());
    r.CmdStart->setEnabled(false);
    CmdStartAll->setEnabled(false);
    for (QCheckBox* box : PortChecks)
        box->setEnabled(false);
    CheckKeepCalibration->setEnabled(false);
    ComboDeviceType->setEnabled(false);

    const SessionOptions options = rowSession(index, job);
    // The row's port and slot are copied into the job, so the job names the same line as its
    // session.
    job.port = options.port;
    job.slot = options.slot;
    // The operator has already confirmed the restore, so the job takes its calibration from the
    // backup without asking again.
    if (!restore.isEmpty()) {
        job.calibration = CalibrationSource::RestoredFromBackup;
        job.backup = restore;
        job.restoreConfirmed = true;
    }
    UnitEvents events;
    // The callbacks find their row through rows_ by index; this stays valid because rebuildRows
    // does nothing while any row has a thread.
    events.operation = [this, index](const QString& name) { operationStarted(index, name); };
    events.progress = [this, index](int value, int maximum) { progressed(index, value, maximum); };
    events.serialRead = [this, index](const QString& serial) {
        rows_[size_t(index)]->LabelSerial->setText(serial);
    };
    events.line = [this, index](const QString& line) { rows_[size_t(index)]->log << line; };
    events.finished = [this, index](const UnitOutcome& o) {
        finishRow(index, o.result(), o.record.firstFailure, o.record.serialNumber, o.recoveryBackup);
    };
    // The row owns the returned thread until finishRow or the destructor joins and deletes it.
    r.thread = StartUnitThread(this, options, ctx_.arguments, job, std::move(events));
    return true;
}

void StationForm::operationStarted(int index, const QString& name) {
    Row& r = *rows_[size_t(index)];
    r.LabelOperation->setText(name);
    // Each new operation restarts the time estimate with no maximum and empties the bar.
    r.estimate->start(0, Clock::seconds());
    r.Progress->setRange(0, 1);
    r.Progress->setValue(0);
    r.Progress->setFormat(QString());
}

void StationForm::progressed(int index, int value, int maximum) {
    Row& r = *rows_[size_t(index)];
    // A progress event without a positive maximum changes nothing.
    if (maximum <= 0) return;
    // A new maximum, or a value that goes backwards, starts a new estimate. Example: 400 of 1000
    // followed by 10 of 1000 restarts the timing.
    if (r.estimate->maximum() != maximum || value < r.estimate->value())
        r.estimate->start(maximum, Clock::seconds());
    r.estimate->update(value, Clock::seconds());
    r.Progress->setRange(0, maximum);
    r.Progress->setValue(value);
    r.Progress->setFormat(r.estimate->barText());
}

void StationForm::finishRow(int index, const QString& result, const QString& failure, const QString& serial,
                            const QString& backup) {
    Row& r = *rows_[size_t(index)];
    // The thread is joined and cleared first, so running() already leaves this row out when the
    // checks below are made.
    if (r.thread) {
        r.thread->wait();
        delete r.thread;
        r.thread = nullptr;
    }
    r.result = result;
    r.LabelResult->setText(
        QStringLiteral("<span style=\"font-size:20pt; font-weight:bold; color:%1\">%2</span>")
            .arg(ResultColour(result), result));
    r.backup = backup;
    r.LabelFailure->setText(backup.isEmpty() ? failure
                                             : failure + QStringLiteral("\n") + RowRecoveryText(backup));
    // An empty serial number keeps the one already shown from the serialRead event.
    if (!serial.isEmpty()) r.LabelSerial->setText(serial);
    r.LabelOperation->setText(QStringLiteral("ended"));
    // Only a pass fills the bar; any other result leaves the bar where the run stopped.
    if (result == runResultWord(RunResult::Pass)) {
        r.Progress->setRange(0, 1);
        r.Progress->setValue(1);
        r.Progress->setFormat(QStringLiteral("100%"));
    }
    r.CmdStart->setEnabled(!closing_);
    showCounts();
    emit rowFinished(index);
    // While other rows are still running, the shared controls stay disabled.
    if (running()) return;
    // When the last row ends after a close was requested, close() runs again, and closeEvent now
    // accepts because nothing is running.
    if (closing_) {
        close();
        return;
    }
    CmdStartAll->setEnabled(true);
    enableOptions();
    refreshPorts();
}

// While a row runs, the close is always refused. A stop signal marks the window as closing without
// a question; otherwise the operator is asked. A further close while closing is refused without
// asking. The window actually closes from finishRow of the last row.
void StationForm::closeEvent(QCloseEvent* event) {
    if (!running()) {
        event->accept();
        return;
    }
    // Ended by a signal (a shutdown): no one may be there to answer; every pump ends its run and record.
    if (!closing_ && StopSignals::received().load() != 0) {
        closing_ = true;
        CmdStartAll->setEnabled(false);
        for (auto& r : rows_)
            r->CmdStart->setEnabled(false);
    } else if (!closing_ &&
               ctx_.op.askYesNo(
                   QStringLiteral("Pumps are still being programmed. Stop the station? Each pump ends the "
                                  "run it is in (a run is never cut off); the window closes after the "
                                  "last one."),
                   kStationTitle)) {
        // The rows may have ended while the question was open: nothing is left to wait for then.
        if (!running()) {
            event->accept();
            return;
        }
        closing_ = true;
        CmdStartAll->setEnabled(false);
        for (auto& r : rows_)
            r->CmdStart->setEnabled(false);
    }
    event->ignore();
}

} // namespace kor
