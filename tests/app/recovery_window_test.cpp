// A pump whose update failed, recovered where the operator is, with the real windows against a throttled
// kor-sim: a flash step that fails half-way (the simulator stopped mid-flash), EXIT, Device Program → Yes:
// the reading recognises the controller waiting in its bootloader and offers the recovery, "Import from
// backup…" opens at the backup of the failed update, START PASSes and the EEPROM holds the pump's own
// calibration. Beside it: what the reading window and the programming window show after each way a run
// can fail (never a caption of a step that is over), and the application folder held by the whole
// sequence (a second tool in the folder is refused before anything is written or sent).
//
// The operator answers every question by its text (a question the script does not expect fails the test)
// and every message is recorded.

#include "app/application_steps.h"
#include "app/customers.h"
#include "app/main_form.h"
#include "calibration/calibration.h"
#include "calibration/revision.h"
#include "core/line_memory.h"
#include "core/recovery_text.h"
#include "link/connection_check.h"
#include "programming/eeprom_routines.h"
#include "programming/flash_routines.h"
#include "programming/program_form_new.h"
#include "programming/srecord_writer.h"
#include "reading/applications.h"
#include "reading/calibration_backup.h"
#include "tests/app/shell_fixture.h"
#include "tests/e2e/check_fixture.h"
#include "tests/support/cli_process.h"
#include "tests/support/sim_process.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLockFile>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <functional>

using namespace kor;
using End = ProgrammingSequence::End;

namespace {

// How often the operator looks for a modal window to answer.
constexpr int kModalPollMs = 50;

// Answers every question by the beginning of its text; a question the test did not expect is a failure
// (and gets No). Every message is recorded (ScriptedOperator::shown). File dialogs are answered by
// `chooser` (the operator's pick, given where the dialog opened).
class AnsweringOperator : public ScriptedOperator {
public:
    void answer(const QString& start, Answer a) { rules_.append({start, a}); }
    void forget(const QString& start) {
        rules_.removeIf([&](const Rule& r) { return r.start == start; });
    }
    std::function<void(const Shown&)> onShown;
    std::function<std::optional<QString>(const QString& initialPath)> chooser;

    Answer messageWithDetails(const QString& text, const QString& title, Icon icon, Buttons buttons,
                              const QString& details) override {
        Answer a = Answer::Ok;
        if (buttons != Buttons::Ok) {
            a = buttons == Buttons::YesNo ? Answer::No : Answer::Cancel;
            bool known = false;
            for (const Rule& r : rules_)
                if (text.startsWith(r.start)) {
                    a = r.answer;
                    known = true;
                    break;
                }
            if (!known) ADD_FAILURE() << "a question the operator did not expect: " << text.toStdString();
        }
        queueAnswer(a);
        const Answer given = ScriptedOperator::messageWithDetails(text, title, icon, buttons, details);
        if (onShown) onShown(shown.back());
        return given;
    }
    std::optional<QString> chooseOpenFile(const QString& filter, const QString& initialPath) override {
        fileFilters << filter;
        fileInitialPaths << initialPath;
        return chooser ? chooser(initialPath) : std::nullopt;
    }

    QStringList criticals() const {
        QStringList out;
        for (const Shown& s : shown)
            if (s.icon == Icon::Critical) out << s.text;
        return out;
    }

private:
    struct Rule {
        QString start;
        Answer answer;
    };
    QList<Rule> rules_;
};

// A file of the source tree (the folder of the shipped scenarios is in it).
QString sourceFile(const QString& relative) {
    QDir source(kor::test::SimProcess::scenarioFolder());
    source.cdUp();
    source.cdUp();
    return source.filePath(relative);
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The GP 300 pump of sim/scenarios/reading.ini with whole calibration values (their image bytes are
// what the EEPROM must hold at the end) and a line whose every byte takes its time.
const QString kPump = QStringLiteral("[controller]\n"
                                     "throttle = true\n"
                                     "[windows]\n"
                                     "120 = 1234\n121 = 250\n122 = -12\n123 = 4500\n124 = 77\n125 = 3\n"
                                     "501 = 0\n0 = 1\n8 = 1\n108 = 000004\n999 = 000000\n"
                                     "319 = 80012345\n320 = KP415\n321 = S07\n322 = PS000123\n"
                                     "323 = 00004711\n324 = B\n325 = A\n326 = OP01\n327 = L1B2\n"
                                     "328 = 240115\n329 = 3\n335 = 2.50\n"
                                     "400 = 1A2B\n401 = 3C4D\n402 = 5E6F\n404 = 1234\n406 = R1.10\n"
                                     "407 = P1.03\n");
const QString kSerial = QStringLiteral("00004711");

// What the simulated flash must hold after a listing went in whole: every data byte of its S1 records.
QMap<quint32, quint8> flashImageOf(const QByteArray& listing) {
    QMap<quint32, quint8> image;
    for (const QByteArray& raw : listing.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (!line.startsWith("S1")) continue;
        const QByteArray bytes = QByteArray::fromHex(line.mid(2));
        const quint32 address = (quint8(bytes[1]) << 8) | quint8(bytes[2]);
        for (qsizetype i = 3; i + 1 < bytes.size(); ++i)
            image.insert(address + quint32(i - 3), quint8(bytes[i]));
    }
    return image;
}

class RecoveryWindowTest : public kor::test::ShellTest {
protected:
    void SetUp() override {
        settings.set(kAppKORRireveze, QStringLiteral("Customer"), QStringLiteral("3030"));
        settings.set(kAppKORupgrader, QStringLiteral("Port"), QStringLiteral("1"));
        settings.set(kAppKORupgrader, kBackupFolderKey, backups());
        const QDir bin(QCoreApplication::applicationDirPath());
        for (const QString& name : bin.entryList({"config.cfg", "*.lst"}, QDir::Files))
            ASSERT_TRUE(QFile::copy(bin.filePath(name), dir.filePath(name))) << name.toStdString();
    }
    QString backups() const { return dir.filePath(QStringLiteral("backups")); }
    void chooseListings(const QString& program, const QString& parameter) {
        settings.set(kAppKORupgrader, QStringLiteral("Program"), program);
        settings.set(kAppKORupgrader, QStringLiteral("Parameter"), parameter);
        for (const char* key : {"CFEP", "CEEP", "CRAppl"})
            settings.set(kAppKORupgrader, QLatin1String(key), QStringLiteral("1"));
    }

    // The operator in the modal windows of the sequence: OK in the Customers dialog as it opened, the
    // device and OK in the reading window, OK in the Calibration and revision windows; the programming
    // window gets `programming`.
    void operateModals() {
        QObject::connect(&modalPoll, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            // Each window is answered once: one it opened (the revision dialog) may hand the line back
            // to it before it closes.
            if (!modal || handled.contains(modal)) return;
            handled << modal;
            modals << QLatin1String(modal->metaObject()->className());
            // Every click in a handler of its own: the poll must be running for the windows it opens.
            if (auto* customers = qobject_cast<Customers*>(modal)) {
                QTimer::singleShot(0, customers->cmdOK, &QPushButton::click);
            } else if (auto* reading = qobject_cast<Applications*>(modal)) {
                for (QRadioButton* option : reading->Option1)
                    option->setChecked(option->text() == QLatin1String("GP 300"));
                QTimer::singleShot(0, reading->cmdOK, &QPushButton::click);
            } else if (auto* form = qobject_cast<ProgramFormNEW*>(modal)) {
                QTimer::singleShot(0, form, [this, form] { programming(*form); });
            } else if (auto* r = qobject_cast<Revision*>(modal)) {
                QTimer::singleShot(0, r, [r] { r->onCmdOKClick(); });
            } else if (auto* c = qobject_cast<Calibration*>(modal)) {
                QTimer::singleShot(0, c, [c] { c->onCmdOKClick(); });
            } else {
                ADD_FAILURE() << "an unexpected window: " << modals.last().toStdString();
                modal->close();
            }
        });
        modalPoll.start(kModalPollMs);
    }

    // The operator, and what the windows of these tests are handed (the fixture's context with this
    // operator in place of the fixture's own).
    AnsweringOperator person;
    Context station{pub, settings, person, dir.path(), [this] { return makeLine(); }, {}};
    QTimer modalPoll;
    QStringList modals;
    QList<QPointer<QWidget>> handled;
    std::function<void(ProgramFormNEW&)> programming;
};

// A listing of `records` data records of 16 bytes from 4000.
QString writeProgramListing(const QTemporaryDir& dir, int records) {
    QByteArray data;
    for (int i = 0; i < records * 16; ++i)
        data.append(char((i * 13 + 7) & 0xFF));
    QByteArray text = SRecordWriter::header("app") + "\r\n";
    for (const auto& r : SRecordWriter::dataRecords(0x4000, data))
        text += r + "\r\n";
    text += SRecordWriter::end('9', 0) + "\r\n";
    const QString path = dir.filePath(QStringLiteral("app.s19"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    return path;
}

} // namespace

// The whole recovery, as an operator walks it: the update fails half-way through the flash, EXIT, Device
// Program → Yes (read): the bootloader is recognised and the backup offered, the import finds the
// backup named in the failure message (not a newer one whose file name carries the same serial number),
// START PASSes, and the controller's EEPROM holds the pump's calibration.
TEST_F(RecoveryWindowTest, AFailedFlashIsRecoveredFromTheBackupOfItsUpdate) {
    auto sim = kor::test::SimProcess::fromText(kPump);
    ASSERT_TRUE(sim->started()) << sim->error().toStdString();
    bind(1, sim->device());
    const QString parameters = sourceFile(QStringLiteral("examples/gp300-parameters.txt"));
    chooseListings(sourceFile(QStringLiteral("examples/gp300-application.s19")), parameters);
    person.answer(QStringLiteral("Read the calibration parameters before updating?"), Answer::Yes);
    person.answer(QStringLiteral("Import the read Calibration?"), Answer::Yes);
    person.answer(QStringLiteral("Save the file "), Answer::No); // update.txt
    operateModals();
    MainForm main(station, ApplicationSteps(station, 0));
    main.load();
    main.show();

    // 1. The update: read, START, and the simulator stops half-way through the flash.
    bool stopped = false;
    QPointer<ProgramFormNEW> window;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!stopped && window && window->Operation->text() == kCaptionFlashProgram &&
            window->PBarOperation->value() >= 30) {
            ASSERT_EQ(::kill(sim->pid(), SIGSTOP), 0);
            stopped = true;
        }
    });
    watch.start(10);
    person.onShown = [&](const ScriptedOperator::Shown& s) {
        // The controller comes back once the tool has given up on it.
        if (stopped && s.text.startsWith(QLatin1String("Flash program error"))) ::kill(sim->pid(), SIGCONT);
    };
    QString captionAfterFailure;
    int barAfterFailure = -1;
    bool barTextAfterFailure = true;
    programming = [&](ProgramFormNEW& f) {
        window = &f;
        f.StartCommand->click();
        captionAfterFailure = f.Operation->text();
        barAfterFailure = f.PBarOperation->value();
        barTextAfterFailure = f.PBarOperation->isTextVisible();
        f.ExitCommand->click();
    };
    main.CmdProg->click();
    watch.stop();
    ::kill(sim->pid(), SIGCONT);
    ASSERT_TRUE(stopped) << person.texts().join(" | ").toStdString();
    EXPECT_EQ(main.lastSequenceEnd(), End::ProgrammingShown);
    const QString backup = pub.CalibrationBackupPath;
    ASSERT_FALSE(backup.isEmpty());
    EXPECT_EQ(QFileInfo(backup).absolutePath(), QFileInfo(backups()).absoluteFilePath());
    EXPECT_EQ(pub.CalibrationBackupSerial, kSerial);
    // The failure says what failed, that the controller waits in its bootloader, and the way back,
    // naming the backup of this update.
    QString failure;
    for (const auto& s : person.shown)
        if (s.text.startsWith(QLatin1String("Flash program error"))) failure = s.text;
    EXPECT_TRUE(failure.contains(QLatin1String("waits in its bootloader with an incomplete program")))
        << failure.toStdString();
    EXPECT_TRUE(failure.contains(
        QStringLiteral("To recover it: EXIT, then Device Program → No → Import from backup… → START.")))
        << failure.toStdString();
    EXPECT_TRUE(failure.contains(QStringLiteral("Calibration backup of this update: ") + backup))
        << failure.toStdString();
    // The window said what happened, not "FLASH Program in progress..." over a bar that had stopped.
    EXPECT_EQ(captionAfterFailure, QStringLiteral("FLASH Program failed"));
    EXPECT_EQ(barAfterFailure, 0);
    EXPECT_FALSE(barTextAfterFailure);

    // 2. A backup that is newer and whose file name carries this pump's serial number, but which holds
    // another pump's calibration: the serial number inside decides.
    QThread::msleep(20);
    const QString decoy = QDir(backups()).filePath(QStringLiteral("00004711_20991231-000000.txt"));
    {
        QByteArray text = fileBytes(backup);
        text.replace("window 323: 00004711\n", "window 323: 00009999\n");
        QFile f(decoy);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    // 3. The recovery: Device Program → Yes.
    person.clear();
    person.fileInitialPaths.clear();
    person.onShown = nullptr;
    modals.clear();
    person.answer(QStringLiteral("The controller answers as its bootloader"), Answer::Yes);
    // The pump gives no serial number: every restore is asked, the decoy refused, its own backup taken.
    const QString question =
        QStringLiteral("The serial number of the pump on COM1 cannot be read: nothing shows that this "
                       "backup is its own.\r\nBackup: ");
    person.answer(question + decoy, Answer::No);
    person.answer(question + backup, Answer::Yes);
    int choices = 0;
    person.chooser = [&](const QString& initialPath) -> std::optional<QString> {
        // First the decoy (refused at the question), then the backup the dialog opened at.
        return ++choices == 1 ? decoy : initialPath;
    };
    programming = [&](ProgramFormNEW& f) {
        window = &f;
        f.CmdImportBackup->click();
        f.CmdImportBackup->click();
        f.StartCommand->click();
        captionAfterFailure = f.Operation->text();
        EXPECT_EQ(f.EsitoFlashErase->text(), QStringLiteral("PASS"));
        EXPECT_EQ(f.EsitoFlashProgram->text(), QStringLiteral("PASS"));
        EXPECT_EQ(f.EsitoEEpromErase->text(), QStringLiteral("PASS"));
        EXPECT_EQ(f.EsitoEEpromProgram->text(), QStringLiteral("PASS"));
        EXPECT_EQ(f.run().applicationOutcome(), Outcome::Pass);
        f.ExitCommand->click();
    };
    main.CmdProg->click();
    EXPECT_EQ(main.lastSequenceEnd(), End::ProgrammingShown);
    EXPECT_EQ(modals, QStringList({"kor::Customers", "kor::Applications", "kor::ProgramFormNEW",
                                   "kor::Calibration", "kor::Revision"}));
    const QStringList headlines = person.headlines();
    ASSERT_GE(person.shown.size(), 3u) << person.texts().join(" | ").toStdString();
    // The reading recognised the bootloader and said so in one message, which offers the import.
    const QString& recognised = person.shown[2].text;
    EXPECT_TRUE(recognised.startsWith(QLatin1String("The controller answers as its bootloader")))
        << recognised.toStdString();
    EXPECT_TRUE(recognised.contains(kRecoveryFromBackup)) << recognised.toStdString();
    EXPECT_TRUE(recognised.contains(backup)) << recognised.toStdString();
    EXPECT_EQ(person.shown[2].buttons, Buttons::YesNo);
    // Both dialogs opened at the backup of the failed update, not at the newer decoy.
    EXPECT_EQ(person.fileInitialPaths, QStringList({backup, backup}));
    // Both restores were asked, each naming its backup's serial number and the one read last on COM1;
    // the decoy was refused.
    int asked = 0;
    for (const auto& s : person.shown) {
        if (!s.text.startsWith(question)) continue;
        ++asked;
        const bool isDecoy = s.text.startsWith(question + decoy);
        EXPECT_TRUE(s.text.contains(isDecoy ? QLatin1String("Serial number in the backup: \"00009999\"")
                                            : QLatin1String("Serial number in the backup: \"00004711\"")) &&
                    s.text.contains(QLatin1String("Serial number read last on COM1: \"00004711\"")))
            << s.text.toStdString();
        EXPECT_EQ(s.answer, isDecoy ? Answer::No : Answer::Yes);
    }
    EXPECT_EQ(asked, 2) << person.texts().join(" | ").toStdString();
    EXPECT_TRUE(person.texts().contains(QStringLiteral("Calibration backup loaded:\r\n") + backup))
        << person.texts().join(" | ").toStdString();
    EXPECT_TRUE(headlines.contains(QStringLiteral("Import the read Calibration?")));
    EXPECT_TRUE(person.criticals().isEmpty()) << person.criticals().join(" | ").toStdString();
    // The station still names the backup of that pump for its line, and for no other.
    EXPECT_EQ(RememberedBackup(settings, QStringLiteral("COM1")), backup);
    EXPECT_EQ(RememberedBackup(settings, QStringLiteral("COM2")), QString());

    // The pump ends with its calibration: the merged listing is what the EEPROM holds.
    const QString update = dir.filePath(QStringLiteral("update.txt"));
    const QByteArray merged = fileBytes(update);
    EXPECT_TRUE(merged.contains("2, CAL_P_GAIN,1234\r\n")) << merged.toStdString();
    EXPECT_TRUE(merged.contains("2, CAL_TEMP_OFFSET,3\r\n")) << merged.toStdString();
    const kor::test::SimMemory m = sim->stop();
    EXPECT_EQ(m.state.value("mode"), QStringLiteral("application"));
    EXPECT_EQ(m.state.value("app_starts"), QStringLiteral("1"));
    const QByteArray image = kor::test::eepromImageOf(merged);
    EXPECT_EQ(kor::test::SimMemory::bytes(m.eeprom, 256, int(image.size())).toHex(), image.toHex());
    // CAL_P_GAIN 1234, CAL_P_OFFSET 250, CAL_TEMP_GAIN 77, CAL_TEMP_OFFSET 3, as the pump was read.
    EXPECT_EQ(kor::test::SimMemory::bytes(m.eeprom, 0x111, 8).toHex(), QByteArray("04d200fa004d0003"));
    const QMap<quint32, quint8> program =
        flashImageOf(fileBytes(sourceFile(QStringLiteral("examples/gp300-application.s19"))));
    ASSERT_EQ(program.size(), 4096);
    int differ = 0;
    for (auto it = program.begin(); it != program.end(); ++it)
        if (m.flash.value(it.key(), 0xFF) != it.value()) ++differ;
    EXPECT_EQ(differ, 0) << "the program listing is in the flash whole";
}

// What the reading window shows when a run leaves it, whichever way: after a silent line the Part's
// "CHECK CONNECTION" and the message that says where to look; after a controller that answers as its
// bootloader that finding, while the recovery is offered; after a port that failed "PORT FAILED"; after
// a refusal nothing of an earlier run. Never "POWER ON TARGET" with its bar.
TEST_F(RecoveryWindowTest, TheReadingWindowSaysWhatHappened) {
    const QString missing = dir.filePath(QStringLiteral("ttyMissing"));
    const struct {
        const char* what;
        QString scenario;  // empty: COM1 names a device that does not exist
        bool refusalAfter; // a second OK, with the device's read list gone
        QString caption;
        bool left; // the window closed
        QString lastMessage;
        Icon lastIcon;
    } cases[] = {
        {"a silent line", QStringLiteral("[controller]\npower = off\nthrottle = true\n"), false,
         kCheckConnection, true, QString(), Icon::Critical},
        {"a controller in its bootloader",
         QStringLiteral("[controller]\nstart = bootloader\nthrottle = true\n"), false,
         kControllerInBootloader, true, QStringLiteral("The controller answers as its bootloader"),
         Icon::Exclamation},
        {"a port that cannot be opened", QString(), false, kPortFailedCaption, false,
         QStringLiteral("The port COM1"), Icon::Critical},
        {"a refusal after a port that failed", QString(), true, QString(), false, QStringLiteral("File: "),
         Icon::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<kor::test::SimProcess> sim;
        if (!c.scenario.isEmpty()) {
            sim = kor::test::SimProcess::fromText(c.scenario);
            ASSERT_TRUE(sim->started()) << sim->error().toStdString();
        }
        const QString device = sim ? sim->device() : missing;
        bind(1, device);
        person.clear();
        person.answer(QStringLiteral("Read the calibration parameters before updating?"), Answer::Yes);
        person.answer(QStringLiteral("The controller answers as its bootloader"), Answer::No);
        pub.CustomerCode = QStringLiteral("3030");
        pub.ProgrammingOption = 2; // as the programming sequence presets it
        Applications form(station);
        form.run().setCheckConnectionPauseMs(0);
        form.load();
        form.show();
        for (QRadioButton* option : form.Option1)
            option->setChecked(option->text() == QLatin1String("GP 300"));
        // A controller in its bootloader is named at once: "POWER ON TARGET" never shows.
        struct Shows : QObject {
            int count = 0;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Show) ++count;
                return false;
            }
        } labelShows;
        form.LabelComm->installEventFilter(&labelShows);
        QElapsedTimer took;
        took.start();
        form.cmdOK_Click();
        if (c.caption == kControllerInBootloader) {
            EXPECT_LT(took.elapsed(), 8000);
            EXPECT_EQ(labelShows.count, 0);
        }
        form.LabelComm->removeEventFilter(&labelShows);
        if (c.refusalAfter) {
            ASSERT_EQ(form.SSComPort->text(), kPortFailedCaption);
            ASSERT_TRUE(QFile::rename(dir.filePath(QStringLiteral("gp300.lst")),
                                      dir.filePath(QStringLiteral("gp300.lst.away"))));
            form.cmdOK_Click();
            ASSERT_TRUE(QFile::rename(dir.filePath(QStringLiteral("gp300.lst.away")),
                                      dir.filePath(QStringLiteral("gp300.lst"))));
        }
        EXPECT_EQ(form.SSComPort->text(), c.caption);
        EXPECT_FALSE(form.LabelComm->isVisible());
        EXPECT_FALSE(form.ProgressBarComm->isVisible());
        EXPECT_EQ(!form.isVisible(), c.left);
        EXPECT_EQ(pub.ProgrammingOption, 2);
        ASSERT_FALSE(person.shown.empty());
        const QString expected = c.lastMessage.isEmpty() ? silentLineText(1, device) : c.lastMessage;
        EXPECT_TRUE(person.shown.back().text.startsWith(expected))
            << person.texts().join(" | ").toStdString();
        EXPECT_EQ(person.shown.back().icon, c.lastIcon);
        // One message says what happened: the silent line's only after "CHECK CONNECTION".
        EXPECT_EQ(person.texts().filter(QStringLiteral("No controller answers")).size(),
                  c.caption == kCheckConnection ? 1 : 0);
        if (sim) sim->stop();
    }
}

// What the programming window shows after a run that failed, whichever way: the step that failed and
// an empty bar, never the caption of a step that is over with its bar where the transfer stopped.
TEST_F(RecoveryWindowTest, TheProgrammingWindowSaysWhatHappened) {
    const QString program = writeProgramListing(dir, 12);
    const QString parameters = sourceFile(QStringLiteral("examples/gp300-parameters.txt"));
    const QString bootloader = QStringLiteral("[controller]\nstart = bootloader\nthrottle = true\n"
                                              "[bootloader]\nspeed = 9600\n");
    const struct {
        const char* what;
        QString scenario; // empty: COM1 names a device that does not exist
        QString caption;
        std::optional<ResultLabel> failed;
        QString firstMessage;
    } cases[] = {
        {"a flash record refused", bootloader + "[faults]\nrecord_target = flash\nrecord_nack = 3\n",
         QStringLiteral("FLASH Program failed"), ResultLabel::FlashProgram,
         QStringLiteral("Flash program error")},
        {"a flash erase refused", bootloader + "erase_result = error\n", QStringLiteral("FLASH Erase failed"),
         ResultLabel::FlashErase, QStringLiteral("Flash erase error")},
        {"a bootloader falling silent mid-flash",
         bootloader + "[faults]\nrecord_target = flash\ncut_after_records = 4\ncut = silent\n",
         QStringLiteral("FLASH Program failed"), ResultLabel::FlashProgram,
         QStringLiteral("Flash program error")},
        {"a line that fails mid-flash",
         bootloader + "[faults]\nrecord_target = flash\ncut_after_records = 4\ncut = close\n",
         QStringLiteral("FLASH Program failed"), ResultLabel::FlashProgram,
         QStringLiteral("The line to the controller on COM1 failed")},
        {"an EEPROM record refused", bootloader + "[faults]\nrecord_target = eeprom\nrecord_nack = 2\n",
         QStringLiteral("EEPROM Program failed"), ResultLabel::EepromProgram,
         QStringLiteral("EEprom program error")},
        {"a port that cannot be opened", QString(), kCaptionPortFailed, std::nullopt,
         QStringLiteral("The port COM1")},
    };
    chooseListings(program, parameters);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<kor::test::SimProcess> sim;
        if (!c.scenario.isEmpty()) {
            sim = kor::test::SimProcess::fromText(c.scenario);
            ASSERT_TRUE(sim->started()) << sim->error().toStdString();
        }
        bind(1, sim ? sim->device() : dir.filePath(QStringLiteral("ttyMissing")));
        person.clear();
        pub.PortSettings = kLine9600;
        pub.BootType = kNewBoot;
        pub.BootOffersEeprom = true;
        pub.ProgrammingOption = 0;
        auto f = std::make_unique<ProgramFormNEW>(station);
        f->show();
        ASSERT_TRUE(f->StartCommand->isEnabled());
        f->StartCommand->click();
        EXPECT_EQ(f->Operation->text(), c.caption);
        EXPECT_EQ(f->PBarOperation->value(), 0);
        EXPECT_FALSE(f->PBarOperation->isTextVisible());
        if (c.failed) {
            EXPECT_EQ(f->esitoLabel(*c.failed)->text(), QStringLiteral("FAIL"));
        }
        ASSERT_FALSE(person.shown.empty());
        EXPECT_TRUE(person.shown.front().text.startsWith(c.firstMessage))
            << person.texts().join(" | ").toStdString();
        EXPECT_TRUE(f->ExitCommand->isEnabled());
        f->ExitCommand->click();
        f.reset();
        if (sim) sim->stop();
    }
}

// The programming sequence holds the application folder from its start to its end, and gives it up
// whichever way it ends.
TEST_F(RecoveryWindowTest, TheSequenceHoldsTheApplicationFolderToItsEnd) {
    const QString lock = dir.filePath(QStringLiteral("tmp.s19.lock"));
    bool heldInside = false;
    ProgrammingSequence::Steps steps;
    steps.customers = [&] {
        heldInside = QFile::exists(lock);
        pub.ProgrammingOption = 0;
    };
    steps.connectionCheck = [&] { throw PortError(PortError::Kind::Io, 1, QStringLiteral("gone")); };
    EXPECT_FALSE(QFile::exists(lock));
    ProgrammingSequence(station, steps).run();
    EXPECT_TRUE(heldInside);
    EXPECT_FALSE(QFile::exists(lock));
}

// A second tool in the same application folder: a kor-cli run holds it (waiting for a controller that
// is switched off), and Device Program is refused at once with the message naming that kor-cli, before
// any window opens, any file is written or any byte reaches the controller.
TEST_F(RecoveryWindowTest, DeviceProgramIsRefusedWhileAnotherToolHoldsTheFolder) {
    auto cliSim = kor::test::SimProcess::fromText(
        QStringLiteral("[controller]\npower = off\npower_on_delay_ms = 600000\n"));
    ASSERT_TRUE(cliSim->started()) << cliSim->error().toStdString();
    auto sim = kor::test::SimProcess::fromText(kPump);
    ASSERT_TRUE(sim->started()) << sim->error().toStdString();
    bind(1, sim->device());

    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("KOR_TRACE"));
    env.insert(QStringLiteral("KOR_SETTINGS"),
               kor::test::boundStore(dir, QStringLiteral("cli.ini"), cliSim->device()));
    cli.setProcessEnvironment(env);
    cli.start(kor::test::korCliPath(),
              {"program", "--eeprom", sourceFile(QStringLiteral("examples/gp300-parameters.txt")),
               "--app-dir", dir.path()});
    ASSERT_TRUE(cli.waitForStarted(10000));
    const QString lock = dir.filePath(QStringLiteral("tmp.s19.lock"));
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(lock) && waited.elapsed() < 10000 && cli.state() == QProcess::Running)
        QThread::msleep(20);
    ASSERT_TRUE(QFile::exists(lock)) << cli.readAllStandardError().toStdString();

    operateModals();
    MainForm main(station, ApplicationSteps(station, 0));
    main.load();
    main.show();
    main.CmdProg->click();
    const bool cliStillRan = cli.state() == QProcess::Running;
    const qint64 cliProcess = cli.processId();
    cli.kill();
    cli.waitForFinished(5000);
    ASSERT_TRUE(cliStillRan) << "kor-cli must hold the folder while Device Program is pressed";

    EXPECT_EQ(main.lastSequenceEnd(), End::FolderInUse);
    EXPECT_TRUE(modals.isEmpty()) << modals.join(' ').toStdString();
    ASSERT_EQ(person.shown.size(), 1u) << person.texts().join(" | ").toStdString();
    const QString& text = person.shown[0].text;
    EXPECT_TRUE(text.startsWith(dir.filePath(QStringLiteral("tmp.s19")) +
                                QStringLiteral(" is in use by kor-cli (process ") +
                                QString::number(cliProcess)))
        << text.toStdString();
    EXPECT_EQ(person.shown[0].icon, Icon::Critical);
    EXPECT_TRUE(main.isVisible());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("update.txt"))));
    EXPECT_TRUE(QDir(backups()).entryList(QDir::Files).isEmpty());
    const kor::test::SimMemory m = sim->stop();
    EXPECT_EQ(m.state.value("bytes_received"), QStringLiteral("0"));
}
