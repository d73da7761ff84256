// The connection check against simulated controllers over a real pseudo-terminal, every byte in its line
// time (the simulator throttled), as the bench sees it.

#include "check_fixture.h"
#include "link/connection_check.h"
#include "platform/clock.h"

namespace kor {
namespace {

struct CountdownView : ConnectionCheckView {
    void powerOnShown(bool shown) override { shownChanges << shown; }
    void powerOnCaption(const QString& c) override { caption = c; }
    void powerOnCountdown(int count, int) override { counts.push_back(count); }
    QList<bool> shownChanges;
    QString caption;
    std::vector<int> counts;
};

using CheckAgainstSim = test::SimFixture;

TEST_F(CheckAgainstSim, NewBootloaderIsRaisedTo38400) {
    ASSERT_TRUE(startSim(QStringLiteral("new-bootloader.ini"), {QStringLiteral("--throttle")}))
        << qPrintable(sim->error());
    ConnectionCheck check(ctx);
    EXPECT_EQ(check.run(), ConnectionCheck::Outcome::Pass);
    EXPECT_EQ(pub.BootType, QStringLiteral("NEWBOOT"));
    EXPECT_EQ(pub.PortSettings, QStringLiteral("38400,N,8,1"));
    EXPECT_TRUE(pub.BootOffersEeprom);
    EXPECT_EQ(pub.SerialAddress, 0);
    EXPECT_FALSE(pub.HalvikMode);
    EXPECT_TRUE(check.bootloaderName().startsWith("NEW Bootloader"));
    EXPECT_EQ(check.bootloaderName().size(), 18);
    EXPECT_TRUE(op.shown.empty()) << qPrintable(op.texts().join('|'));
    const test::SimMemory m = sim->stop();
    EXPECT_EQ(m.state.value(QStringLiteral("mode")), QStringLiteral("bootloader"));
    EXPECT_EQ(m.state.value(QStringLiteral("speed")), QStringLiteral("38400"));
}

TEST_F(CheckAgainstSim, CustomerBootloaderWithoutATwoStaysAt9600) {
    ASSERT_TRUE(startSim(QStringLiteral("customer-bootloader.ini"), {QStringLiteral("--throttle")}))
        << qPrintable(sim->error());
    ConnectionCheck check(ctx);
    EXPECT_EQ(check.run(), ConnectionCheck::Outcome::Pass);
    EXPECT_EQ(pub.PortSettings, QStringLiteral("9600,N,8,1"));
    EXPECT_TRUE(check.bootloaderName().startsWith("NORDAX Bootloader"));
    EXPECT_EQ(check.bootloaderName().size(), 21);
    EXPECT_TRUE(pub.BootOffersEeprom);
    const test::SimMemory m = sim->stop();
    EXPECT_EQ(m.state.value(QStringLiteral("speed")), QStringLiteral("9600"));
    EXPECT_EQ(m.state.value(QStringLiteral("mode")), QStringLiteral("bootloader"));
}

TEST_F(CheckAgainstSim, ABootloaderThatAnswersOnlyAt38400IsFoundThere) {
    ASSERT_TRUE(startSim(QStringLiteral("bootloader-38400.ini"), {QStringLiteral("--throttle")}))
        << qPrintable(sim->error());
    ConnectionCheck check(ctx);
    EXPECT_EQ(check.run(), ConnectionCheck::Outcome::Pass);
    EXPECT_EQ(pub.BootType, QStringLiteral("NEWBOOT"));
    EXPECT_EQ(pub.PortSettings, QStringLiteral("38400,N,8,1"));
    // No application answered: the address stays 0.
    EXPECT_EQ(pub.SerialAddress, 0);
    EXPECT_EQ(sim->stop().state.value(QStringLiteral("speed")), QStringLiteral("38400"));
}

TEST_F(CheckAgainstSim, ASwitchedOffControllerIsWokenDuringTheCountdown) {
    ASSERT_TRUE(startSim(QStringLiteral("switched-off.ini"), {QStringLiteral("--throttle")}))
        << qPrintable(sim->error());
    CountdownView view;
    ConnectionCheck check(ctx, &view);
    EXPECT_EQ(check.run(), ConnectionCheck::Outcome::Pass);
    EXPECT_EQ(pub.BootType, QStringLiteral("NEWBOOT"));
    EXPECT_EQ(view.caption, QStringLiteral("POWER ON TARGET"));
    EXPECT_EQ(view.shownChanges, (QList<bool>{true, false}));
    ASSERT_FALSE(view.counts.empty());
    EXPECT_EQ(view.counts.front(), kPowerOnAttempts);
    // Switched on about 3 s after the first wake-up sequence: the countdown ends long before 1.
    EXPECT_GT(view.counts.back(), 1);
    EXPECT_LT(view.counts.back(), kPowerOnAttempts);
    EXPECT_EQ(sim->stop().state.value(QStringLiteral("mode")), QStringLiteral("bootloader"));
}

TEST_F(CheckAgainstSim, AHalvikControllerIsAddressedInItsFraming) {
    ASSERT_TRUE(startSim(QStringLiteral("halvik-only.ini"), {QStringLiteral("--throttle")}))
        << qPrintable(sim->error());
    ConnectionCheck check(ctx);
    EXPECT_EQ(check.run(), ConnectionCheck::Outcome::Pass);
    // The boot code reached the controller through the Halvik framing (window 999 was read again after
    // HalvikMode was reset, and the read switched it back).
    EXPECT_TRUE(pub.HalvikMode);
    EXPECT_TRUE(op.shown.empty());
    const test::SimMemory m = sim->stop();
    EXPECT_EQ(m.state.value(QStringLiteral("mode")), QStringLiteral("bootloader"));
}

TEST_F(CheckAgainstSim, APortPathThatDoesNotExistEndsTheCheckWithThePortMessage) {
    store.setValue(kAppKORupgrader, kSectionPorts, QStringLiteral("COM3"),
                   dir.filePath(QStringLiteral("no-tty")));
    store.set(kAppKORupgrader, QStringLiteral("Port"), QStringLiteral("3"));
    pub.BootType = QStringLiteral("NEWBOOT"); // from an earlier check
    pub.PortSettings = QStringLiteral("38400,N,8,1");
    ConnectionCheck check(ctx);
    const double t0 = Clock::seconds();
    EXPECT_EQ(check.run(), ConnectionCheck::Outcome::Aborted);
    EXPECT_LT(Clock::seconds() - t0, 1.0);
    EXPECT_TRUE(check.portFailed());
    EXPECT_EQ(pub.BootType, QStringLiteral("NEWBOOT"));
    ASSERT_EQ(op.shown.size(), 1u);
    EXPECT_TRUE(op.shown[0].text.startsWith(
        QStringLiteral("The port COM3 (%1) does not exist: ").arg(dir.filePath(QStringLiteral("no-tty")))))
        << qPrintable(op.shown[0].text);
    EXPECT_EQ(op.shown[0].icon, Icon::Critical);
}

TEST_F(CheckAgainstSim, TheControllerGoingAwayMidCheckIsAPortFailure) {
    // The far side of the line vanishes while the tool turns to 38400 baud: the check ends through the
    // port message instead of hanging, and BootType keeps its value.
    ASSERT_TRUE(startSim(QStringLiteral("bootloader-38400.ini"), {QStringLiteral("--throttle")}))
        << qPrintable(sim->error());
    pub.BootType = QStringLiteral("kept");
    struct StopOnFastBootloader : ConnectionCheckView {
        test::SimProcess* sim = nullptr;
        void stage(const QString& what) override {
            if (what == QLatin1String("bootloader 38400,N,8,1")) sim->stop();
        }
    } view;
    view.sim = sim.get();
    ConnectionCheck check(ctx, &view);
    EXPECT_EQ(check.run(), ConnectionCheck::Outcome::Aborted);
    EXPECT_TRUE(check.portFailed());
    EXPECT_EQ(pub.BootType, QStringLiteral("kept"));
    // One message, on the port and its device, and not the one of a port this program holds.
    ASSERT_EQ(op.texts().size(), 1) << qPrintable(op.texts().join('|'));
    EXPECT_TRUE(op.texts()[0].contains(QStringLiteral("COM1 (%1)").arg(sim->device())))
        << qPrintable(op.texts()[0]);
    EXPECT_FALSE(op.texts()[0].contains(QLatin1String("already open")));
}

} // namespace
} // namespace kor
