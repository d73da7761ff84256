// The HV module behind the splitter box, through the programming window, against kor-sim. The splitter
// box needs nine seconds after the controller's application start before the module can be reached, so
// these cases are few and each is its own CTest entry.

#include "check_fixture.h"

#include "programming/drawn_line.h"
#include "programming/program_form_new.h"
#include "programming/programming_run.h"
#include "programming/srecord_writer.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace kor {
namespace {

// The controller in its NEW bootloader at 9600 baud behind the splitter box, as the connection window
// left it; the HV module answers as `hv` says.
QString splitterBox(const QString& hv) {
    // The fixed part puts the controller in its bootloader, throttled, at 9600 baud, and marks an
    // HV module present. The caller's text follows directly under the [hv] header, so it must be
    // whole key lines that each end in a newline, e.g. "name = none\n".
    return QStringLiteral("[controller]\n"
                          "start = bootloader\n"
                          "throttle = true\n"
                          "[bootloader]\n"
                          "speed = 9600\n"
                          "[hv]\n"
                          "present = true\n") +
           hv;
}

// Sets the public settings the connection window would have left, so that START takes the NEW
// bootloader path at 9600 baud with the splitter box as device type. Each test still has to start
// its own simulator before it opens the window.
struct ProgramHvE2E : test::SimFixture {
    ProgramHvE2E() {
        pub.PortSettings = QStringLiteral("9600,N,8,1");
        pub.BootType = QStringLiteral("NEWBOOT");
        pub.BootOffersEeprom = true;
        pub.DeviceType = QStringLiteral("Splitter Box");
    }
    // The listing path and the two flags set to "1" are stored before the window is constructed
    // and shown. The returned pointer keeps the window alive until the test ends.
    std::unique_ptr<ProgramFormNEW> openWindow(const QString& hvListing) {
        store.set(kAppKORupgrader, QStringLiteral("ProgramHV"), hvListing);
        store.set(kAppKORupgrader, QStringLiteral("CFEPHV"), QStringLiteral("1"));
        store.set(kAppKORupgrader, QStringLiteral("CRApplHV"), QStringLiteral("1"));
        auto f = std::make_unique<ProgramFormNEW>(ctx);
        f->show();
        return f;
    }
    // Writes hv.s19 in the fixture's temporary folder: a header, data records for `data` from
    // address 0x0400, and a '9' end record with address 0, each line ending in CR LF. A failed
    // open is recorded as a test failure, but the path is still returned.
    QString hvListing(const QByteArray& data) {
        const QString path = dir.filePath(QStringLiteral("hv.s19"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(SRecordWriter::header("hv") + "\r\n");
        for (const auto& r : SRecordWriter::dataRecords(0x0400, data))
            f.write(r + "\r\n");
        f.write(SRecordWriter::end('9', 0) + "\r\n");
        return path;
    }
};

// 320 fixed bytes, byte i being (i*5+17) & 0xFF: byte 0 is 0x11, byte 1 is 0x16, and byte 51 wraps
// to 272 & 0xFF = 0x10.
QByteArray hvCode() {
    QByteArray b;
    for (int i = 0; i < 320; ++i)
        b.append(char((i * 5 + 17) & 0xFF));
    return b;
}

// The module answers with the name NORDAX and offers 38400 baud, so the run can raise the line
// speed before it programs.
TEST_F(ProgramHvE2E, SplitterBoxProgramsAndStartsTheHVModule) {
    ASSERT_TRUE(
        startSimText(splitterBox(QStringLiteral("name = NORDAX\nspeed_offer = y\noffer_38400 = true\n"))))
        << sim->error().toStdString();
    const QByteArray code = hvCode();
    auto f = openWindow(hvListing(code));
    // The run-application box must already be ticked and locked before START, because the test
    // expects the run to end by starting the module's application.
    ASSERT_TRUE(f->CheckRunAppl->isChecked());
    ASSERT_FALSE(f->CheckRunAppl->isEnabled());
    QTest::mouseClick(f->StartCommand, Qt::LeftButton);

    EXPECT_TRUE(op.shown.empty()) << op.texts().join('|').toStdString();
    EXPECT_EQ(f->EsitoFlashEraseHV->text(), QStringLiteral("PASS"));
    EXPECT_EQ(f->EsitoFlashProgramHV->text(), QStringLiteral("PASS"));
    EXPECT_EQ(f->EsitoFlashErase->text(), QStringLiteral("Esito"))
        << "the controller's flash was not asked for";
    // The module raised the line to 38400 baud.
    EXPECT_EQ(f->ComPortHV->text(), QStringLiteral("Com1  (38400,N,8,1) - 485 Address (00)"));
    EXPECT_EQ(f->OperationHV->text(), QStringLiteral("Application running..."));
    EXPECT_TRUE(f->TextOperationHV->isVisible());
    EXPECT_EQ(f->TextOperationHV->text(), QStringLiteral("APPLICATION RUNNING...."));
    EXPECT_FALSE(f->PBarOperationHV->isVisible());
    // After a successful run no HV link is left pending; the banner-less case below expects the
    // opposite.
    EXPECT_FALSE(f->HvLinkPending);
    EXPECT_TRUE(f->Timer3->isActive()) << "blinking green";
    EXPECT_FALSE(f->Timer2->isActive());
    for (DrawnLine* l : f->connectionLines())
        EXPECT_TRUE(l->isHidden());
    EXPECT_FALSE(f->StartCommand->isEnabled());
    EXPECT_TRUE(f->ExitCommand->isEnabled());
    // The window closes the serial line once the run ends, so the simulator can be stopped and
    // read.
    EXPECT_FALSE(f->line().isOpen());

    // The bytes at 0x0400 must equal the listing, and the equal size shows that nothing else went
    // into the module's flash.
    const test::SimMemory m = sim->stop();
    EXPECT_EQ(test::SimMemory::bytes(m.hvflash, 0x0400, int(code.size())).toHex(), code.toHex());
    EXPECT_EQ(m.hvflash.size(), code.size());
    EXPECT_TRUE(m.flash.isEmpty());
    // The simulator keeps its counters as strings. The module was erased once and started once,
    // and the controller's application was also started once.
    EXPECT_EQ(m.state.value("hv_flash_erases"), QStringLiteral("1"));
    EXPECT_EQ(m.state.value("hv_app_starts"), QStringLiteral("1"));
    EXPECT_EQ(m.state.value("app_starts"), QStringLiteral("1"));
    EXPECT_EQ(m.state.value("mode"), QStringLiteral("application"));
}

// With "name = none" the module gives no banner, so the run must stop before anything is erased.
TEST_F(ProgramHvE2E, ModuleWithoutABannerEndsTheRun) {
    ASSERT_TRUE(startSimText(splitterBox(QStringLiteral("name = none\n")))) << sim->error().toStdString();
    auto f = openWindow(hvListing(hvCode()));
    QTest::mouseClick(f->StartCommand, Qt::LeftButton);

    // Exactly one critical message box is expected, with the application's title.
    ASSERT_EQ(op.shown.size(), 1u) << op.texts().join('|').toStdString();
    EXPECT_EQ(op.shown[0].text, QStringLiteral("HV Module Error\r\nImpossible to enter in Boot mode"));
    EXPECT_EQ(op.shown[0].icon, Icon::Critical);
    EXPECT_EQ(op.shown[0].title, kAppTitle);
    EXPECT_EQ(f->TextOperationHV->text(), QStringLiteral("HV Module Connection Error"));
    EXPECT_TRUE(f->TextOperationHV->isVisible());
    // Unlike the passing case, the HV link stays pending after the failure.
    EXPECT_TRUE(f->HvLinkPending);
    EXPECT_TRUE(f->Timer3->isActive()) << "blinking red";
    EXPECT_FALSE(f->Timer2->isActive());
    EXPECT_EQ(f->EsitoFlashEraseHV->text(), QStringLiteral("Esito"));
    // Only EXIT is left.
    EXPECT_TRUE(f->ExitCommand->isEnabled());
    EXPECT_FALSE(f->StartCommand->isEnabled());
    EXPECT_FALSE(f->CheckFlash->isEnabled());
    EXPECT_FALSE(f->line().isOpen());
    // The run records the failed HV link as its outcome.
    EXPECT_EQ(f->run().hvLinkOutcome(), Outcome::Fail);

    const test::SimMemory m = sim->stop();
    // No erase and no write ever reached the module.
    EXPECT_TRUE(m.hvflash.isEmpty());
    EXPECT_EQ(m.state.value("hv_flash_erases"), QStringLiteral("0"));
}

} // namespace
} // namespace kor
