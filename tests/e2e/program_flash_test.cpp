// The programming run and the programming window against kor-sim over a real pseudo-terminal: what the
// simulated bootloader ends up holding, and how the run ends when the controller or the line fails.

#include "check_fixture.h"

#include "programming/file_par_ctrl.h"
#include "programming/flash_routines.h"
#include "programming/program_form_new.h"
#include "programming/programming_run.h"
#include "programming/srecord_writer.h"
#include "tests/programming/recording_view.h"

#include "core/run_log.h"
#include "link/bootloader_link.h"
#include "platform/clock.h"
#include "platform/stop_signals.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <unistd.h>

namespace kor {
namespace {

// A controller that sits in its NEW bootloader at 9600 baud, as the connection window left it.
const QString kBootloaderAt9600 = QStringLiteral("[controller]\n"
                                                 "start = bootloader\n"
                                                 "[bootloader]\n"
                                                 "speed = 9600\n");

// Builds deterministic test bytes: the (i >> 8) term shifts the sequence every 256 bytes, so
// blocks that far apart differ; with seed 1, byte 0 is 13 and byte 256 is (1792 + 13 + 1) & 0xFF =
// 14, where without that term it would repeat 13.
QByteArray pattern(int n, int seed) {
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b.append(char((i * 7 + seed * 13 + (i >> 8)) & 0xFF));
    return b;
}

// Every test starts from a 9600 8N1 line to a NEW bootloader that offers the EEPROM commands; each
// test supplies its own program listing path.
struct ProgramFlashE2E : test::SimFixture {
    ProgramFlashE2E() {
        pub.PortSettings = QStringLiteral("9600,N,8,1");
        pub.BootType = QStringLiteral("NEWBOOT");
        pub.BootOffersEeprom = true;
    }

    // Each call writes a fresh file, listing1.s19, listing2.s19 and so on, so listings from one
    // test never overwrite each other; records are joined with CRLF, and the file is closed when f
    // goes out of scope.
    QString listing(const QList<QByteArray>& records) {
        const QString path = dir.filePath(QStringLiteral("listing%1.s19").arg(++listings_));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        for (const auto& r : records)
            f.write(r + "\r\n");
        return path;
    }

    // Runs START on a run object of its own, as the window does; returns the messages shown.
    QStringList start(bool runApplication = true) {
        // A new line and run object are made on every call. Only the FLASH step is asked for, and
        // the result is the headlines of the messages the operator was shown.
        line_ = ctx.newLine();
        run_ = std::make_unique<ProgrammingRun>(ctx, *line_, view_, set_);
        RunOptions o;
        o.CheckFlash = true;
        o.CheckRunAppl = runApplication;
        run_->StartCommand(o);
        return op.headlines();
    }

    // Takes the list by value, so the caller's list stays without the end record; the first test
    // relies on this when it compares the progress maximum with records.size().
    static QList<QByteArray> withEnd(QList<QByteArray> records, const QByteArray& end) {
        records << end;
        return records;
    }

    test::RecordingView view_;
    FileParCtrl set_;
    std::unique_ptr<Line> line_;
    std::unique_ptr<ProgrammingRun> run_;
    // Counter behind the unique listing file names; it is incremented before use, so numbering
    // starts at 1.
    int listings_ = 0;
};

TEST_F(ProgramFlashE2E, ListingWithHeaderEndsUpInTheFlash) {
    ASSERT_TRUE(startSimText(kBootloaderAt9600)) << sim->error().toStdString();
    const QByteArray data = pattern(1000, 1);
    QList<QByteArray> records{SRecordWriter::header("app")};
    records << SRecordWriter::dataRecords(0x1000, data);
    pub.ProgramFilePath = listing(withEnd(records, SRecordWriter::end('9', 0)));

    EXPECT_TRUE(start().isEmpty()) << op.texts().join('|').toStdString();
    EXPECT_EQ(run_->outcome(ResultLabel::FlashErase), Outcome::Pass);
    EXPECT_EQ(run_->outcome(ResultLabel::FlashProgram), Outcome::Pass);
    EXPECT_EQ(run_->applicationOutcome(), Outcome::Pass);
    // records holds the header and the data records but not the S9, so the controller bar's
    // maximum is expected to equal that count.
    EXPECT_EQ(view_.controller.maximum, records.size());

    const test::SimMemory m = sim->stop();
    EXPECT_EQ(test::SimMemory::bytes(m.flash, 0x1000, data.size()).toHex(), data.toHex());
    // The simulator only keeps bytes that were written, so its flash size equal to the data size
    // shows that no stray record landed elsewhere.
    EXPECT_EQ(m.flash.size(), data.size()) << "nothing else was written";
    EXPECT_EQ(m.state.value("flash_erases"), QStringLiteral("1"));
    EXPECT_EQ(m.state.value("app_starts"), QStringLiteral("1"));
    EXPECT_EQ(m.state.value("mode"), QStringLiteral("application"));
}

TEST_F(ProgramFlashE2E, ListingWithoutHeaderInS3RecordsEndsUpInTheFlash) {
    ASSERT_TRUE(startSimText(kBootloaderAt9600)) << sim->error().toStdString();
    const QByteArray data = pattern(600, 2);
    // S3 records with a 16-byte payload at 0x20010, above the 16-bit range an S1 record can
    // address, closed by S7, the terminator that pairs with S3.
    pub.ProgramFilePath =
        listing(withEnd(SRecordWriter::dataRecords(0x20010, data, 16, '3'), SRecordWriter::end('7', 0)));

    // Passing false leaves out the application start, so its outcome is NotRun and the simulator
    // stays in bootloader mode.
    EXPECT_TRUE(start(false).isEmpty()) << op.texts().join('|').toStdString();
    EXPECT_EQ(run_->outcome(ResultLabel::FlashProgram), Outcome::Pass);
    EXPECT_EQ(run_->applicationOutcome(), Outcome::NotRun);

    const test::SimMemory m = sim->stop();
    EXPECT_EQ(test::SimMemory::bytes(m.flash, 0x20010, data.size()).toHex(), data.toHex());
    EXPECT_EQ(m.flash.size(), data.size());
    EXPECT_EQ(m.state.value("mode"), QStringLiteral("bootloader")) << "no application start asked for";
}

// Two listings joined: every data record ends up in the flash, the ones after the inner "S9" included.
TEST_F(ProgramFlashE2E, EveryRecordAfterAMidFileS9EndsUpInTheFlash) {
    ASSERT_TRUE(startSimText(kBootloaderAt9600)) << sim->error().toStdString();
    const QByteArray a = pattern(16, 3), b = pattern(16, 4), c = pattern(16, 5), d = pattern(16, 6);
    // An inner S9 and a second header sit between data records; all four blocks must still reach
    // the flash, and the time bound below shows the run did not stall at the inner end record.
    pub.ProgramFilePath = listing({SRecordWriter::header("one"), SRecordWriter::data('1', 0x100, a),
                                   SRecordWriter::end('9', 0), SRecordWriter::data('1', 0x200, b),
                                   SRecordWriter::data('1', 0x300, c), SRecordWriter::header("two"),
                                   SRecordWriter::data('1', 0x400, d), SRecordWriter::end('9', 0)});
    const double began = Clock::seconds();
    EXPECT_TRUE(start().isEmpty()) << op.texts().join('|').toStdString();
    EXPECT_EQ(run_->outcome(ResultLabel::FlashProgram), Outcome::Pass);
    // Erase, its settle, the closing prompt: no answer was waited for in vain.
    EXPECT_LT(Clock::seconds() - began, kAfterFlashEraseMs / 1000.0 + kPromptWaitMs / 1000.0 + 2.0);

    const test::SimMemory m = sim->stop();
    EXPECT_EQ(test::SimMemory::bytes(m.flash, 0x100, 16), a);
    EXPECT_EQ(test::SimMemory::bytes(m.flash, 0x200, 16), b);
    EXPECT_EQ(test::SimMemory::bytes(m.flash, 0x300, 16), c);
    EXPECT_EQ(test::SimMemory::bytes(m.flash, 0x400, 16), d);
    // Four blocks of 16 bytes give 64, so nothing beyond the listed data was written.
    EXPECT_EQ(m.flash.size(), 64);
}

TEST_F(ProgramFlashE2E, RefusedRecordFailsTheProgramAndTheApplicationStart) {
    ASSERT_TRUE(startSimText(kBootloaderAt9600 + "[faults]\nrecord_nack = 3\n"))
        << sim->error().toStdString();
    QList<QByteArray> records{SRecordWriter::header("app")};
    // 64 bytes from address 0, split into records by the writer's default length.
    records << SRecordWriter::dataRecords(0, pattern(64, 6));
    pub.ProgramFilePath = listing(withEnd(records, SRecordWriter::end('9', 0)));

    // A failed program step also reports that the application cannot be started, in that order.
    EXPECT_EQ(start(), QStringList({"Flash program error", "Impossible Run Application"}));
    EXPECT_EQ(run_->outcome(ResultLabel::FlashErase), Outcome::Pass);
    EXPECT_EQ(run_->outcome(ResultLabel::FlashProgram), Outcome::Fail);
    const test::SimMemory m = sim->stop();
    EXPECT_EQ(m.state.value("app_starts"), QStringLiteral("0"));
    // Flash at offsets 16 to 31 still reads as erased 0xFF, so the refused data never reached it.
    EXPECT_EQ(test::SimMemory::bytes(m.flash, 16, 16), QByteArray(16, '\xFF')) << "the refused record";
}

TEST_F(ProgramFlashE2E, MissingFlashDriverIsReportedAsVfpNotPresent) {
    // The simulator's erase answer makes the flash erase fail, so the program step never runs and
    // the flash stays empty. The listing here has no header record.
    ASSERT_TRUE(startSimText(kBootloaderAt9600 + "erase_result = vfp\n")) << sim->error().toStdString();
    pub.ProgramFilePath = listing({SRecordWriter::data('1', 0, pattern(16, 7)), SRecordWriter::end('9', 0)});

    EXPECT_EQ(start(), QStringList({"Vfp not present", "Impossible Run Application"}));
    EXPECT_EQ(op.shown[0].title, QStringLiteral("Warning"));
    EXPECT_EQ(run_->outcome(ResultLabel::FlashErase), Outcome::Fail);
    EXPECT_EQ(run_->outcome(ResultLabel::FlashProgram), Outcome::NotRun);
    const test::SimMemory m = sim->stop();
    EXPECT_TRUE(m.flash.isEmpty());
}

// The window over a line that is cut in the middle of the transfer.
struct ProgramWindowE2E : ProgramFlashE2E {
    // The settings are stored before the window is built, so they are in place when it is
    // constructed; pub.ProgramFilePath must therefore be set first, as each test does through
    // listing().
    std::unique_ptr<ProgramFormNEW> openWindow() {
        store.set(kAppKORupgrader, QStringLiteral("Program"), pub.ProgramFilePath);
        store.set(kAppKORupgrader, QStringLiteral("CFEP"), QStringLiteral("1"));
        store.set(kAppKORupgrader, QStringLiteral("CRAppl"), QStringLiteral("1"));
        auto f = std::make_unique<ProgramFormNEW>(ctx);
        f->show();
        return f;
    }
    QList<QByteArray> records() {
        QList<QByteArray> r{SRecordWriter::header("app")};
        // 160 bytes from address 0 between a header and an S9, enough records for the cut after
        // the fifth to fall mid-transfer.
        r << SRecordWriter::dataRecords(0, pattern(160, 8));
        r << SRecordWriter::end('9', 0);
        return r;
    }
};

TEST_F(ProgramWindowE2E, ControllerFallingSilentFailsWithinTheAcknowledgementLimit) {
    ASSERT_TRUE(startSimText(kBootloaderAt9600 + "[faults]\ncut_after_records = 5\ncut = silent\n"))
        << sim->error().toStdString();
    pub.ProgramFilePath = listing(records());
    auto f = openWindow();
    const double start = Clock::seconds();
    // The click returns only after the run ends, so the elapsed time and the checks below measure
    // the whole run.
    QTest::mouseClick(f->StartCommand, Qt::LeftButton);
    // Erase, 3 s settle, the unanswered record's limit, the closing prompt wait.
    EXPECT_LT(Clock::seconds() - start, 4.0 + kAckWaitMs / 1000.0 + 3.0 + 2.0);
    EXPECT_EQ(op.headlines(), QStringList({"Flash program error", "Impossible Run Application"}));
    EXPECT_EQ(f->EsitoFlashProgram->text(), QStringLiteral("FAIL"));
    EXPECT_TRUE(f->ExitCommand->isEnabled());
    EXPECT_FALSE(f->run().isRunning());
    // Exit must still work after the failure; it hides the window.
    QTest::mouseClick(f->ExitCommand, Qt::LeftButton);
    EXPECT_FALSE(f->isVisible());
}

TEST_F(ProgramWindowE2E, PortFailingMidTransferLeavesTheWindowUsable) {
    ASSERT_TRUE(startSimText(kBootloaderAt9600 + "[faults]\ncut_after_records = 5\ncut = close\n"))
        << sim->error().toStdString();
    pub.ProgramFilePath = listing(records());
    auto f = openWindow();
    const double start = Clock::seconds();
    QTest::mouseClick(f->StartCommand, Qt::LeftButton);
    // A closed port fails at once, so there is no settle term beyond the erase and acknowledgement
    // limit, unlike the silent case.
    EXPECT_LT(Clock::seconds() - start, 4.0 + kAckWaitMs / 1000.0 + 2.0);
    // Only the line failure is shown; no "Impossible Run Application" follows it here.
    ASSERT_EQ(op.shown.size(), 1u) << op.texts().join('|').toStdString();
    EXPECT_TRUE(op.shown[0].text.startsWith(QStringLiteral("The line to the controller on COM1 failed")))
        << op.shown[0].text.toStdString();
    EXPECT_EQ(op.shown[0].icon, Icon::Critical);
    EXPECT_EQ(f->EsitoFlashErase->text(), QStringLiteral("PASS"));
    EXPECT_EQ(f->EsitoFlashProgram->text(), QStringLiteral("FAIL"));
    EXPECT_TRUE(f->ExitCommand->isEnabled());
    // Start and the run-application box are enabled again and the line is closed, so the operator
    // can retry from the same window.
    EXPECT_TRUE(f->StartCommand->isEnabled());
    EXPECT_TRUE(f->CheckRunAppl->isEnabled());
    EXPECT_FALSE(f->line().isOpen());
}

// A signal that ends the program (SIGTERM at a shutdown) in the middle of the window's flash: the run stops
// at its next exchange and nothing more goes to the controller (no further record, no "z"); its record is
// written, ABORTED with no failure and the flash it cut FAIL, and the window then closes as its Close does.
TEST_F(ProgramWindowE2E, ASignalMidFlashEndsTheRunWithItsRecordBeforeTheWindowCloses) {
    // The throttled controller and 6000 bytes of data keep the flash step long enough for the
    // timer to catch it mid-transfer.
    ASSERT_TRUE(startSimText(QStringLiteral("[controller]\n"
                                            "start = bootloader\n"
                                            "throttle = true\n"
                                            "[bootloader]\n"
                                            "speed = 9600\n")))
        << sim->error().toStdString();
    const QByteArray data = pattern(6000, 9);
    QList<QByteArray> r{SRecordWriter::header("app")};
    r << SRecordWriter::dataRecords(0, data);
    r << SRecordWriter::end('9', 0);
    pub.ProgramFilePath = listing(r);
    auto f = openWindow();

    // The handlers are installed before the kill, so the SIGTERM is recorded by StopSignals and
    // the test process is not ended by it.
    StopSignals::install();
    // The signal comes with records going out: the flash program's bar has moved on.
    QTimer signaller;
    bool sent = false;
    QObject::connect(&signaller, &QTimer::timeout, [&] {
        // Fires at most once, and only while the flash program caption is shown and its bar has
        // reached 10, so records are already going out when the signal arrives.
        if (sent || f->Operation->text() != kCaptionFlashProgram || f->PBarOperation->value() < 10) return;
        sent = true;
        ::kill(::getpid(), SIGTERM);
    });
    signaller.start(20);
    QTest::mouseClick(f->StartCommand, Qt::LeftButton);
    signaller.stop();
    // The received signal is read before reset, so the value checked is the one the run saw.
    const int received = StopSignals::received().load();
    StopSignals::reset();
    ASSERT_TRUE(sent);
    EXPECT_EQ(received, SIGTERM);
    EXPECT_FALSE(f->run().isRunning());
    EXPECT_EQ(f->EsitoFlashProgram->text(), QStringLiteral("FAIL"));

    // Columns are looked up by name from runLogColumns(), so the checks do not depend on the CSV
    // column order.
    const auto column = [](const char* name) { return int(runLogColumns().indexOf(QLatin1String(name))); };
    const QList<QStringList> records = RunLog(dir.filePath(QStringLiteral("runs.csv"))).records();
    // Exactly one record exists before the window closes; the check after close confirms that
    // closing writes no second one.
    ASSERT_EQ(records.size(), 1) << "the record is written when the run ends, before the window closes";
    EXPECT_EQ(records[0][column("result")], QStringLiteral("ABORTED"));
    // An aborted run leaves first_failure empty, while the interrupted flash program step is
    // recorded as FAIL.
    EXPECT_EQ(records[0][column("first_failure")], QString());
    EXPECT_EQ(records[0][column("flash_erase")], QStringLiteral("PASS"));
    EXPECT_EQ(records[0][column("flash_program")], QStringLiteral("FAIL"));

    EXPECT_TRUE(f->close());
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(RunLog(dir.filePath(QStringLiteral("runs.csv"))).records().size(), 1) << "one record";

    const test::SimMemory m = sim->stop();
    // Some but not all of the data reached the flash, which shows the run stopped partway through
    // rather than before or after the transfer.
    EXPECT_GT(m.flash.size(), 0);
    EXPECT_LT(m.flash.size(), data.size()) << "the flash stopped where the signal came";
    EXPECT_EQ(m.state.value("flash_erases"), QStringLiteral("1"));
    // The application start count stays 0 and the simulator is still in its bootloader, so no
    // start command followed the abort.
    EXPECT_EQ(m.state.value("app_starts"), QStringLiteral("0")) << "no \"z\" to a half-programmed pump";
    EXPECT_EQ(m.state.value("mode"), QStringLiteral("bootloader"));
}

} // namespace
} // namespace kor
