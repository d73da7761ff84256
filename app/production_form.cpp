/*
 * Runs operator mode: the window shows the station's pinned recipe, the operator and work order,
 * today's counts and, when a failed update left a pump in its bootloader, an offer to restore it.
 * Next pump and Restore this pump reload the recipe, build a UnitJob and SessionOptions from it
 * and the window's fields, and hand them to a unit thread. The thread's events drive the labels
 * and progress bar; finished joins the thread, shows the result and reloads. While a run is active
 * its buttons are disabled and a close waits for finish. Changing the recipe and leaving operator
 * mode need the engineer password.
 */
#include "production_form.h"
#include "unit_thread.h"

#include "core/context.h"
#include "core/engineer_password_store.h"
#include "core/line_memory.h"
#include "core/run_log.h"
#include "platform/stop_signals.h"
#include "reading/backup_choice.h"
#include "reading/calibration_backup.h"
#include "station_form.h"
#include "ui/engineer_password.h"
#include "ui/window_placement.h"
#include "unit/recipe.h"
#include "unit/unit_run.h"
#include "unit/unit_session.h"

#include <QCloseEvent>
#include <QDate>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

namespace kor {

namespace {

const QString kProductionTitle = QStringLiteral("Production");

QLabel* namedLabel(const char* name, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

QPushButton* namedButton(const QString& text, const char* name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

// "app.s19  9739cab38c04" per listing of the recipe.
QString listingsText(const Recipe& r) {
    QStringList lines;
    // Each of the three listings gives a line only when its path is set: file name and the first
    // 12 characters of its hash. A recipe with only a program gives one line; a recipe with no
    // paths gives an empty string.
    for (const auto& [what, path, sha] :
         {std::tuple{"Program", r.flash, r.flashSha256}, std::tuple{"Parameters", r.eeprom, r.eepromSha256},
          std::tuple{"HV program", r.hvFlash, r.hvFlashSha256}})
        if (!path.isEmpty())
            lines << QStringLiteral("%1: %2  %3")
                         .arg(QLatin1String(what), QFileInfo(path).fileName(), sha.left(12));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

ProductionForm::ProductionForm(const Context& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("ProductionForm"));
    setWindowTitle(kProductionTitle);
    LabelRecipe = namedLabel("LabelRecipe", this);
    LabelRecipe->setStyleSheet(QStringLiteral("font-size: 16pt; font-weight: bold"));
    LabelListings = namedLabel("LabelListings", this);
    LabelListings->setTextInteractionFlags(Qt::TextSelectableByMouse);
    TextOperator = new QLineEdit(this);
    TextOperator->setObjectName(QStringLiteral("TextOperator"));
    TextWorkOrder = new QLineEdit(this);
    TextWorkOrder->setObjectName(QStringLiteral("TextWorkOrder"));
    LabelLine = namedLabel("LabelLine", this);
    LabelCounts = namedLabel("LabelCounts", this);
    CmdNextPump = namedButton(QStringLiteral("Next pump"), "CmdNextPump", this);
    CmdNextPump->setMinimumHeight(72);
    CmdNextPump->setStyleSheet(QStringLiteral("font-size: 20pt; font-weight: bold"));
    CmdNextPump->setDefault(true);
    LabelOperation = namedLabel("LabelOperation", this);
    Progress = new QProgressBar(this);
    Progress->setObjectName(QStringLiteral("Progress"));
    // A range of 0..1 at value 0 shows an empty bar until a run reports its own maximum.
    Progress->setRange(0, 1);
    Progress->setValue(0);
    LabelResult = namedLabel("LabelResult", this);
    LabelResult->setAlignment(Qt::AlignCenter);
    LabelResult->setMinimumHeight(60);
    LabelFailure = namedLabel("LabelFailure", this);
    LabelFailure->setWordWrap(true);
    LabelWarning = namedLabel("LabelWarning", this);
    LabelWarning->setWordWrap(true);
    LabelWarning->setStyleSheet(QStringLiteral("color: #e07000"));
    // The warning line shows only once a run reports a warning through events.warning.
    LabelWarning->hide();
    LabelRecovery = namedLabel("LabelRecovery", this);
    LabelRecovery->setWordWrap(true);
    CmdRestore = namedButton(QStringLiteral("Restore this pump"), "CmdRestore", this);
    CmdStation = namedButton(QStringLiteral("Several pumps…"), "CmdStation", this);
    CmdChooseRecipe = namedButton(QStringLiteral("Choose recipe…"), "CmdChooseRecipe", this);
    CmdLeave = namedButton(QStringLiteral("Leave operator mode"), "CmdLeave", this);

    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel(QStringLiteral("Operator"), this), 0, 0);
    fields->addWidget(TextOperator, 0, 1);
    fields->addWidget(new QLabel(QStringLiteral("Work order"), this), 1, 0);
    fields->addWidget(TextWorkOrder, 1, 1);
    auto* engineer = new QHBoxLayout;
    engineer->addWidget(CmdStation);
    engineer->addStretch(1);
    engineer->addWidget(CmdChooseRecipe);
    engineer->addWidget(CmdLeave);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->addWidget(LabelRecipe);
    layout->addWidget(LabelListings);
    layout->addLayout(fields);
    layout->addWidget(LabelLine);
    layout->addWidget(LabelCounts);
    layout->addWidget(CmdNextPump);
    layout->addWidget(LabelOperation);
    layout->addWidget(Progress);
    layout->addWidget(LabelResult);
    layout->addWidget(LabelFailure);
    layout->addWidget(LabelWarning);
    layout->addWidget(LabelRecovery);
    layout->addWidget(CmdRestore);
    layout->addStretch(1);
    layout->addLayout(engineer);
    setMinimumWidth(560);

    // Both fields start with what was stored last time, possibly from an earlier start of the
    // tool.
    TextOperator->setText(ctx_.settings.value(kAppKORupgrader, kSectionProduction, kProductionOperatorKey));
    TextWorkOrder->setText(ctx_.settings.value(kAppKORupgrader, kSectionProduction, kProductionWorkOrderKey));
    // What the operator types is kept until changed, for this run and the next start of the tool.
    connect(TextOperator, &QLineEdit::editingFinished, this, [this] {
        ctx_.settings.setValue(kAppKORupgrader, kSectionProduction, kProductionOperatorKey,
                               TextOperator->text().trimmed());
    });
    connect(TextWorkOrder, &QLineEdit::editingFinished, this, [this] {
        ctx_.settings.setValue(kAppKORupgrader, kSectionProduction, kProductionWorkOrderKey,
                               TextWorkOrder->text().trimmed());
    });
    connect(CmdNextPump, &QPushButton::clicked, this, &ProductionForm::CmdNextPump_Click);
    connect(CmdRestore, &QPushButton::clicked, this, &ProductionForm::CmdRestore_Click);
    connect(CmdStation, &QPushButton::clicked, this, &ProductionForm::CmdStation_Click);
    connect(CmdChooseRecipe, &QPushButton::clicked, this, &ProductionForm::CmdChooseRecipe_Click);
    connect(CmdLeave, &QPushButton::clicked, this, &ProductionForm::CmdLeave_Click);
}

// A window destroyed while a run is active waits for the unit thread to end before deleting it.
ProductionForm::~ProductionForm() {
    if (thread_) {
        thread_->wait();
        delete thread_;
    }
}

// The pinned recipe is read afresh from settings on every call. chosen separates a recipe that is
// pinned but unusable, where its error is shown, from no recipe at all, where the hint is shown.
void ProductionForm::load() {
    bool chosen = false;
    QString wrong, sha;
    const std::optional<Recipe> recipe = StationRecipe(ctx_.settings, &chosen, &sha, &wrong);
    recipe_ = recipe ? std::make_unique<Recipe>(*recipe) : nullptr;
    recipeSha256_ = sha;
    if (recipe_) {
        LabelRecipe->setText(QStringLiteral("%1  (revision %2)").arg(recipe_->name, recipe_->revision));
        LabelListings->setText(listingsText(*recipe_) +
                               QStringLiteral("\nRecipe %1").arg(recipeSha256_.left(12)));
    } else {
        LabelRecipe->setText(QStringLiteral("No recipe"));
        LabelListings->setText(chosen ? wrong : QStringLiteral("The station has no recipe: Choose recipe…"));
    }
    LabelLine->setText(QStringLiteral("Line: %1").arg(ctx_.lineName()));
    // Next pump needs a usable recipe and no run in progress.
    CmdNextPump->setEnabled(recipe_ && !running());
    showCounts();
    showRecovery();
}

void ProductionForm::showCounts() {
    // Today's counts for this station, taken from the run log on every load.
    const RunCounts c =
        RunLog(RunLog::resolvePath(ctx_.settings, QString())).counts(stationName(), QDate::currentDate());
    LabelCounts->setText(TodaysCountsText(c));
}

void ProductionForm::showRecovery() {
    const QString backup = RememberedBackup(ctx_.settings, ctx_.lineName());
    // Restore is offered only when this line has a remembered backup and the recipe writes
    // parameters (its eeprom is set).
    const bool waits = !backup.isEmpty() && recipe_ && !recipe_->eeprom.isEmpty();
    LabelRecovery->setText(
        waits ? QStringLiteral("The pump on %1 waits in its bootloader after a failed update: Restore this "
                               "pump programs it with its own calibration backup, then the recipe.\n%2")
                    .arg(ctx_.lineName(), backup)
              : QString());
    LabelRecovery->setVisible(waits);
    CmdRestore->setVisible(waits);
    CmdRestore->setEnabled(waits && !running());
}

void ProductionForm::CmdNextPump_Click() {
    if (running()) return;
    // Reloads first, so the run uses the recipe as pinned now. Without one, the listing text (the
    // error or the hint) goes to the operator as a message.
    load();
    if (!recipe_) {
        ctx_.op.show(LabelListings->text(), Icon::Critical, kProductionTitle);
        return;
    }
    // An empty restore path means an ordinary run with no backup.
    start(QString());
}

void ProductionForm::CmdRestore_Click() {
    if (running()) return;
    // Reloads, then returns silently if the recipe or the remembered backup has gone since the
    // window last showed them.
    load();
    const QString line = ctx_.lineName();
    const QString remembered = RememberedBackup(ctx_.settings, line);
    if (!recipe_ || remembered.isEmpty()) return;
    QString error;
    const auto backup = ReadCalibrationBackup(remembered, &error);
    if (!backup) {
        ctx_.op.show(error, Icon::Critical, kProductionTitle);
        return;
    }
    // The pump cannot be read to show the backup is its own: the operator says so.
    if (!ctx_.op.askYesNo(RestoreQuestion(line, remembered, BackupSerialNumber(*backup),
                                          LastSerialRead(ctx_.settings, line)),
                          kTitleRestoreBackup, Icon::Question))
        return;
    start(remembered);
}

// Both fields are stored again first, so the settings hold the same operator and work order this
// run records.
void ProductionForm::start(const QString& restore) {
    ctx_.settings.setValue(kAppKORupgrader, kSectionProduction, kProductionOperatorKey,
                           TextOperator->text().trimmed());
    ctx_.settings.setValue(kAppKORupgrader, kSectionProduction, kProductionWorkOrderKey,
                           TextWorkOrder->text().trimmed());
    UnitJob job = recipe_->job();
    job.recipeSha256 = recipeSha256_;
    job.operatorName = TextOperator->text().trimmed();
    job.workOrder = TextWorkOrder->text().trimmed();
    // A restore takes the calibration from the backup file. The operator's yes in CmdRestore_Click
    // counts as the confirmation.
    if (!restore.isEmpty()) {
        job.calibration = CalibrationSource::RestoredFromBackup;
        job.backup = restore;
        job.restoreConfirmed = true;
    }
    SessionOptions options;
    options.port = ctx_.portNumber();
    // A single target: the station's configured port, with an empty second value.
    options.targets = {{options.port, QString()}};
    options.settingsFile = ctx_.settings.path();
    options.appDir = ctx_.appFolder;
    // No person answers inside a unit's run: the recipe answers what it asks, anything else fails it.
    options.noQuestions = true;
    options.deviceType = job.deviceType;
    options.customer = job.customer;
    job.port = options.port;

    // Every button that starts, restores, re-pins or leaves is disabled for the run. finish
    // re-enables Choose recipe and Leave, and its load decides Next pump and Restore.
    CmdNextPump->setEnabled(false);
    CmdRestore->setEnabled(false);
    CmdChooseRecipe->setEnabled(false);
    CmdLeave->setEnabled(false);
    LabelResult->clear();
    LabelFailure->clear();
    LabelOperation->setText(QStringLiteral("starting"));
    Progress->setRange(0, 1);
    Progress->setValue(0);

    UnitEvents events;
    events.operation = [this](const QString& name) {
        LabelOperation->setText(name);
        Progress->setRange(0, 1);
        Progress->setValue(0);
    };
    events.progress = [this](int value, int maximum) {
        // A maximum of zero or less is ignored and the bar keeps its last range. Example: (40,
        // 200) gives a bar of 0..200 at 40.
        if (maximum <= 0) return;
        Progress->setRange(0, maximum);
        Progress->setValue(value);
    };
    events.warning = [this](const QString& text) {
        LabelWarning->setText(text);
        LabelWarning->show();
    };
    events.serialRead = [this](const QString& serial) {
        LabelOperation->setText(QStringLiteral("read: serial number ") + serial);
    };
    events.finished = [this](const UnitOutcome& outcome) { finish(outcome); };
    // thread_ is owned by this window; events.finished leads to finish, which joins and deletes
    // it.
    thread_ = StartUnitThread(this, options, ctx_.arguments, job, std::move(events));
}

void ProductionForm::finish(const UnitOutcome& outcome) {
    const QString result = outcome.result();
    const QString& serial = outcome.record.serialNumber;
    // The thread is joined and deleted, and thread_ cleared, before the labels change and load
    // runs.
    if (thread_) {
        thread_->wait();
        delete thread_;
        thread_ = nullptr;
    }
    LabelResult->setText(
        QStringLiteral("<span style=\"font-size:28pt; font-weight:bold; color:%1\">%2</span>")
            .arg(ResultColour(result), result));
    // A pump left in its bootloader is named under it by load(), with Restore this pump.
    LabelFailure->setText(outcome.record.firstFailure);
    LabelOperation->setText(serial.isEmpty() ? QStringLiteral("ended")
                                             : QStringLiteral("ended: serial number ") + serial);
    // Only a pass fills the bar; any other result leaves it where the run stopped.
    if (result == runResultWord(RunResult::Pass)) {
        Progress->setRange(0, 1);
        Progress->setValue(1);
    }
    CmdChooseRecipe->setEnabled(true);
    CmdLeave->setEnabled(true);
    // load brings back the recipe, the counts and, after a failure that left the pump in its
    // bootloader, the restore offer.
    load();
    emit unitFinished(result);
    // A close asked during the run and deferred by closeEvent happens now that the run has ended
    // and recorded.
    if (closing_) close();
}

// A second request while a password dialog is open is dropped. The dialog opens with open()
// instead of exec, so this returns at once. then runs later from finished, and only when the
// password was accepted; the dialog deletes itself on close.
void ProductionForm::askEngineer(std::function<void()> then) {
    if (engineer_) return;
    EngineerPasswordStore store(ctx_.settings);
    engineer_ = new EngineerPassword(
        ctx_, store.isSet() ? EngineerPassword::Mode::Check : EngineerPassword::Mode::Set, this);
    engineer_->setAttribute(Qt::WA_DeleteOnClose);
    connect(engineer_, &QDialog::finished, this, [this, then] {
        if (engineer_ && engineer_->passwordAccepted()) then();
    });
    engineer_->open();
}

void ProductionForm::CmdLeave_Click() {
    if (running()) return;
    askEngineer([this] {
        // Hides without closing: the finished signal that quits the program stays unsent, and main
        // shows the main window on leftOperatorMode.
        hide();
        emit leftOperatorMode();
    });
}

void ProductionForm::CmdChooseRecipe_Click() {
    if (running()) return;
    // After the password, a file choice. Cancelling does nothing, a rejected recipe is shown as an
    // error, and a pinned recipe is shown at once by load.
    askEngineer([this] {
        const std::optional<QString> path =
            ctx_.op.chooseOpenFile(QStringLiteral("Recipes|*.recipe;*.txt"), QString());
        if (!path) return;
        QString wrong;
        if (!PinStationRecipe(ctx_.settings, *path, &wrong)) {
            ctx_.op.show(wrong, Icon::Critical, kProductionTitle);
            return;
        }
        load();
    });
}

// The Station window needs no password. A second click raises the one already open, which is
// parented to this window and deletes itself on close.
void ProductionForm::CmdStation_Click() {
    if (station_) {
        station_->raise();
        return;
    }
    station_ = new StationForm(ctx_, this);
    station_->setAttribute(Qt::WA_DeleteOnClose);
    station_->show();
}

void ProductionForm::closeEvent(QCloseEvent* event) {
    // With no run active the window closes at once, and its finished signal quits the program
    // through main.
    if (!running()) {
        event->accept();
        return;
    }
    // A unit's run is never cut off: the window closes once it has ended and recorded.
    closing_ = true;
    event->ignore();
}

} // namespace kor
