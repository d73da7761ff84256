// The EEPROM steps of the programming run against kor-sim over a real pseudo-terminal: what the
// simulated EEPROM ends up holding through the bootloader, the checks that refuse a listing before
// anything is touched, and the entry into the application's monitor mode.

#include "check_fixture.h"

#include "link/connection_check.h"
#include "programming/file_par_ctrl.h"
#include "programming/monitor_commands.h"
#include "programming/program_form_new.h"
#include "programming/programming_run.h"
#include "programming/srecord_writer.h"
#include "tests/programming/recording_view.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace kor {
namespace {

// A controller that sits in its NEW bootloader at 9600 baud, with the EEPROM commands, as the connection
// window left it.
const QString kBootloaderAt9600 = QStringLiteral("[controller]\n"
                                                 "start = bootloader\n"
                                                 "[bootloader]\n"
                                                 "speed = 9600\n");

struct Parameter {
    int size;
    const char* name;
    const char* value;
    qint64 stored; // the integer the EEPROM holds
};

// A listing of every size, signs, decimals and the two values the operator edits.
const Parameter kParameters[] = {
    {2, "VREF", "4096", 4096},
    {2, "VE", "250", 250},
    {2, "crc_fp", "4660", 4660},
    {1, "MODE", "-2", -2},
    {1, "FLAGS", "255", 255},
    {4, "HOURS", "70000", 70000},
    {4, "OFFSET", "-123456", -123456},
    {2, "GAIN", "12.5", 12},
    {2, "TRIM", "13.5", 14},
    {2, "LIMIT", "-32768", -32768},
    {4, "SERIAL", "4294967295", 4294967295LL},
    {1, "ZERO", "0", 0},
    {2, "SPEED", "1500.0001", 1500},
    {4, "BIG", "16909060", 0x01020304},
};
constexpr quint32 kBase = 0x0F8;

// The listing's EEPROM as the controller must hold it: each parameter big-endian, in its size, packed from
// the base address.
QByteArray expectedEeprom(const QList<Parameter>& params) {
    QByteArray b;
    for (const Parameter& p : params)
        for (int i = p.size - 1; i >= 0; --i)
            b.append(char((quint64(p.stored) >> (8 * i)) & 0xFF));
    return b;
}

QByteArray listingText(const QList<Parameter>& params) {
    QByteArray t = "0x00F8+OFFSET\r\n";
    for (const Parameter& p : params)
        t += QByteArray::number(p.size) + "," + p.name + "," + p.value + "\r\n";
    return t;
}

QList<Parameter> allParameters() {
    return QList<Parameter>(std::begin(kParameters), std::end(kParameters));
}

struct ProgramEepromE2E : test::SimFixture {
    ProgramEepromE2E() {
        pub.PortSettings = QStringLiteral("9600,N,8,1");
        pub.BootType = QStringLiteral("NEWBOOT");
        pub.BootOffersEeprom = true;
        pub.ParameterFilePath = file("par.txt", listingText(allParameters()));
    }
    QString file(const QString& name, const QByteArray& content) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }
    // START on a run object of its own with the set loaded as the EEPROM box loads it.
    QStringList start(RunOptions o) {
        set_.load(pub.ParameterFilePath);
        if (o.VREFText.isEmpty()) o.VREFText = *set_.value(QStringLiteral("VREF"));
        if (o.VEText.isEmpty()) o.VEText = *set_.value(QStringLiteral("VE"));
        line_ = ctx.newLine();
        run_ = std::make_unique<ProgrammingRun>(ctx, *line_, view_, set_);
        run_->StartCommand(o);
        return op.texts();
    }
    static RunOptions eepromOnly(bool runApplication = false) {
        RunOptions o;
        o.CheckEeprom = true;
        o.CheckRunAppl = runApplication;
        return o;
    }
    bool imageLeftBehind() const { return QFileInfo::exists(dir.filePath(QStringLiteral("tmp.s19"))); }

    test::RecordingView view_;
    FileParCtrl set_;
    std::unique_ptr<Line> line_;
    std::unique_ptr<ProgrammingRun> run_;
};

TEST_F(ProgramEepromE2E, FlashEepromAndRunLeaveTheListingsInTheController) {
    ASSERT_TRUE(startSimText(kBootloaderAt9600)) << sim->error().toStdString();
    QByteArray code;
    for (int i = 0; i < 512; ++i)
        code.append(char((i * 11 + 3) & 0xFF));
    pub.ProgramFilePath = file("app.s19", SRecordWriter::header("app") + "\r\n");
    {
        QFile f(pub.ProgramFilePath);
        ASSERT_TRUE(f.open(QIODevice::Append));
        for (const auto& r : SRecordWriter::dataRecords(0x2000, code))
            f.write(r + "\r\n");
        f.write(SRecordWriter::end('9', 0) + "\r\n");
    }
    const QString listing = pub.ParameterFilePath;
    RunOptions o = eepromOnly(true);
    o.CheckFlash = true;
    EXPECT_TRUE(start(o).isEmpty()) << op.texts().join('|').toStdString();
    for (auto l : {ResultLabel::FlashErase, ResultLabel::FlashProgram, ResultLabel::EepromErase,
                   ResultLabel::EepromProgram})
        EXPECT_EQ(run_->outcome(l), Outcome::Pass) << int(l);
    EXPECT_EQ(run_->applicationOutcome(), Outcome::Pass);
    EXPECT_EQ(pub.ParameterFilePath, listing);
    EXPECT_FALSE(imageLeftBehind());

    const test::SimMemory m = sim->stop();
    const QByteArray eeprom = expectedEeprom(allParameters());
    EXPECT_EQ(test::SimMemory::bytes(m.eeprom, kBase, int(eeprom.size())).toHex(' '), eeprom.toHex(' '));
    EXPECT_EQ(m.eeprom.size(), eeprom.size()) << "nothing else was written";
    EXPECT_EQ(test::SimMemory::bytes(m.flash, 0x2000, int(code.size())).toHex(), code.toHex());
    EXPECT_EQ(m.flash.size(), code.size());
    EXPECT_EQ(m.state.value("flash_erases"), QStringLiteral("1"));
    EXPECT_EQ(m.state.value("eeprom_erases"), QStringLiteral("1"));
    EXPECT_EQ(m.state.value("app_starts"), QStringLiteral("1"));
}

// The operator's VREF goes in; a 7QRM keeps the listing's VE whatever the VE box says.
TEST_F(ProgramEepromE2E, SevenQRMKeepsTheListingsVE) {
    ASSERT_TRUE(startSimText(kBootloaderAt9600)) << sim->error().toStdString();
    pub.DeviceType = QStringLiteral("7QRM");
    RunOptions o = eepromOnly();
    o.VREFText = QStringLiteral("5001");
    o.VEText = QStringLiteral("999");
    EXPECT_TRUE(start(o).isEmpty()) << op.texts().join('|').toStdString();
    EXPECT_EQ(run_->outcome(ResultLabel::EepromProgram), Outcome::Pass);

    QList<Parameter> params = allParameters();
    params[0].stored = 5001;
    const test::SimMemory m = sim->stop();
    const QByteArray eeprom = expectedEeprom(params);
    EXPECT_EQ(test::SimMemory::bytes(m.eeprom, kBase, int(eeprom.size())).toHex(' '), eeprom.toHex(' '));
    EXPECT_EQ(test::SimMemory::bytes(m.eeprom, kBase + 2, 2).toHex(), QByteArray("00fa")) << "VE 250 kept";
}

TEST_F(ProgramEepromE2E, RefusedImageRecordFailsAndLeavesNothingBehind) {
    ASSERT_TRUE(startSimText(kBootloaderAt9600 + "[faults]\nrecord_target = eeprom\nrecord_nack = 3\n"))
        << sim->error().toStdString();
    const QString listing = pub.ParameterFilePath;
    start(eepromOnly(true));
    EXPECT_EQ(op.headlines(), QStringList({"EEprom program error", "Impossible Run Application"}));
    EXPECT_EQ(op.shown[0].title, QStringLiteral("Warning"));
    EXPECT_EQ(op.shown[0].icon, Icon::Critical);
    EXPECT_EQ(run_->outcome(ResultLabel::EepromErase), Outcome::Pass);
    EXPECT_EQ(run_->outcome(ResultLabel::EepromProgram), Outcome::Fail);
    EXPECT_EQ(pub.ParameterFilePath, listing);
    EXPECT_FALSE(imageLeftBehind());
    const test::SimMemory m = sim->stop();
    EXPECT_EQ(m.state.value("app_starts"), QStringLiteral("0"));
}

// Without FLASH, after a calibration read, the listing must belong to the firmware the controller runs.
TEST_F(ProgramEepromE2E, CompatibleListingIsProgrammed) {
    ASSERT_TRUE(startSimText(kBootloaderAt9600)) << sim->error().toStdString();
    pub.ProgrammingOption = 1;
    pub.FirmwareCrcText = QStringLiteral("0x1234 "); // the listing's crc_fp 4660
    EXPECT_TRUE(start(eepromOnly()).isEmpty()) << op.texts().join('|').toStdString();
    EXPECT_EQ(run_->outcome(ResultLabel::EepromProgram), Outcome::Pass);
    const test::SimMemory m = sim->stop();
    EXPECT_EQ(m.state.value("eeprom_erases"), QStringLiteral("1"));
}

TEST_F(ProgramEepromE2E, IncompatibleListingLeavesTheControllerUntouched) {
    ASSERT_TRUE(startSimText(kBootloaderAt9600)) << sim->error().toStdString();
    pub.ProgrammingOption = 1;
    for (const char* window404 : {"1235", "ABCZ", ""}) {
        SCOPED_TRACE(window404);
        op.clear();
        pub.FirmwareCrcText = QString::fromLatin1(window404);
        EXPECT_EQ(
            start(eepromOnly(true)),
            QStringList({"Update not possible.\r\nParameters file incompatible with Program listing."}));
        EXPECT_EQ(op.shown[0].icon, Icon::Critical);
        EXPECT_EQ(view_.locks, 0);
    }
    const test::SimMemory m = sim->stop();
    EXPECT_EQ(m.state.value("eeprom_erases"), QStringLiteral("0"));
    EXPECT_EQ(m.state.value("mode"), QStringLiteral("bootloader"));
    EXPECT_TRUE(m.eeprom.isEmpty());
}

// ---------------------------------------------------------------------------------------------- monitor

// A NEW bootloader without "x.": the run starts the application and puts it into monitor mode (window 500
// enables it), then shows the listing's parameter CRC for the CRC button.
TEST_F(ProgramEepromE2E, MonitorPathShowsTheParameterCrc) {
    ASSERT_TRUE(startSimText(kBootloaderAt9600 + QStringLiteral("eeprom_commands = false\n"
                                                                "[monitor]\n"
                                                                "enabled = after_window_500\n"
                                                                "crc = 000A\n")))
        << sim->error().toStdString();
    pub.BootOffersEeprom = false;
    store.set(kAppKORupgrader, QStringLiteral("Parameter"),
              file("crc10.txt", "256\r\n2,VREF,4096\r\n2,VE,250\r\n2,crc_fp,10\r\n"));
    store.set(kAppKORupgrader, QStringLiteral("CEEP"), QStringLiteral("1"));
    auto f = std::make_unique<ProgramFormNEW>(ctx);
    f->show();
    ASSERT_TRUE(f->CheckRunAppl->isChecked()) << "forced by the monitor path";
    QTest::mouseClick(f->StartCommand, Qt::LeftButton);

    EXPECT_TRUE(op.shown.empty()) << op.texts().join('|').toStdString();
    EXPECT_EQ(f->run().monitorEntry(), MonitorEntry::Ready);
    for (QWidget* w : {static_cast<QWidget*>(f->CRCParLabel), static_cast<QWidget*>(f->CRCParText),
                       static_cast<QWidget*>(f->CRCCommand)}) {
        EXPECT_TRUE(w->isVisible()) << w->objectName().toStdString();
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    }
    EXPECT_EQ(f->CRCParText->text(), QStringLiteral("000A"));
    EXPECT_EQ(f->CRCParText->selectedText(), QStringLiteral("000A"));
    EXPECT_FALSE(f->StartCommand->isEnabled());
    EXPECT_TRUE(f->ExitCommand->isEnabled());
    EXPECT_FALSE(f->line().isOpen());
    f->close(); // the application was started: closing sends nothing into the monitor

    const test::SimMemory m = sim->stop();
    EXPECT_EQ(m.state.value("mode"), QStringLiteral("monitor"));
    EXPECT_EQ(m.state.value("monitor_enabled"), QStringLiteral("1"));
    EXPECT_EQ(m.state.value("window.500"), QStringLiteral("1"));
    EXPECT_EQ(m.state.value("app_starts"), QStringLiteral("1"));
}

// On a UART the monitor's answer to "R" comes as two digits and, a moment later, its line end: none of
// the bytes may be read from a stale line end.
TEST_F(ProgramEepromE2E, MonitorReadsEveryByteOfAThrottledLine) {
    ASSERT_TRUE(startSimText(QStringLiteral("[monitor]\nenabled = always\n"
                                            "[eeprom]\n0100 = 03E8FF7F00A5\n"),
                             {QStringLiteral("--throttle")}))
        << sim->error().toStdString();
    auto line = ctx.newLine();
    line->setPortNumber(1);
    line->setHandshaking(Handshaking::None);
    line->setSettings(kLine9600);
    line->setInputLength(0);
    line->open();
    line->write("\rU");
    ASSERT_TRUE(line->waitForBytes(kMonitorBannerChars, 2000, WaitMode::Yield));
    // The rest of the banner, however slowly it comes: read until the line has been quiet for 300 ms.
    for (int i = 0; i < 100 && line->waitForBytes(line->bytesWaiting() + 1, 300, WaitMode::Yield); ++i) {
    }
    line->read();

    MonitorCommands monitor(*line);
    EXPECT_EQ(monitor.leggi(2, 0x100), QStringLiteral("1000"));
    for (const auto& [address, value] :
         {std::pair{0x102, "255"}, std::pair{0x103, "127"}, std::pair{0x104, "0"}, std::pair{0x105, "165"},
          std::pair{0x106, "255"}})
        EXPECT_EQ(monitor.leggi(1, address), QString::fromLatin1(value)) << address;
    EXPECT_EQ(monitor.leggi(4, 0x102), QString::number(0xFF7F00A5u));
    line->close();
}

} // namespace
} // namespace kor
