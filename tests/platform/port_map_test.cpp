/*
 * Tests how PortMap turns COM numbers into device paths using the Ports section of a SettingsStore
 * kept in a temporary INI file. When no entry is set, COM n falls back to /dev/ttyS(n-1). The
 * fixture's bind writes through the same store the map was built on, so each test's entries show
 * in the map without rebuilding it. The static describe() is checked against a real
 * pseudo-terminal and a missing path.
 */
#include "platform/port_map.h"
#include "platform/settings_store.h"
#include "tests/platform/pty_pair.h"
#include "tests/platform/qt_print.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using kor::PortMap;
using kor::SettingsStore;

namespace {

class PortMapTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void bind(int port, const QString& device) {
        store.setValue(kor::kAppKORupgrader, kor::kSectionPorts, QStringLiteral("COM%1").arg(port), device);
    }
    QTemporaryDir dir;
    // Members are built in declaration order: dir must exist before store takes a path inside it,
    // and map is built on store.
    SettingsStore store{dir.filePath(QStringLiteral("s.ini"))};
    PortMap map{store};
};

} // namespace

TEST_F(PortMapTest, UnboundNumbersUseThePlatformDevice) {
    for (int n = kor::kFirstPort; n <= kor::kLastPort; ++n) {
        EXPECT_FALSE(map.isBound(n)) << n;
        // Each unbound number drops by one: COM1 gives /dev/ttyS0 and COM10 gives /dev/ttyS9.
        EXPECT_EQ(map.deviceFor(n), QStringLiteral("/dev/ttyS%1").arg(n - 1)) << n;
    }
}

TEST_F(PortMapTest, AnEntryBindsOnlyItsOwnNumber) {
    // The padded entry shows that blanks around a stored path are trimmed before it is used.
    bind(10, QStringLiteral("  /dev/ttyUSB0 "));
    bind(3, QStringLiteral("/tmp/kor/ttyKOR"));
    EXPECT_TRUE(map.isBound(10));
    EXPECT_EQ(map.deviceFor(10), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(map.deviceFor(3), QStringLiteral("/tmp/kor/ttyKOR"));
    EXPECT_EQ(map.deviceFor(1), QStringLiteral("/dev/ttyS0"));
    EXPECT_FALSE(map.isBound(1));
}

TEST_F(PortMapTest, ABlankEntryLeavesThePlatformDevice) {
    bind(2, QStringLiteral("   "));
    EXPECT_FALSE(map.isBound(2));
    EXPECT_EQ(map.deviceFor(2), QStringLiteral("/dev/ttyS1"));
}

// Port 0 is what the configuration dialog tests when nothing is chosen; it must never reach a device.
TEST_F(PortMapTest, NumbersOutsideOneToTenHaveNoDevice) {
    // Entries stored under 0 and 11 do not make those numbers usable; every number checked,
    // including -1 and 256, yields an empty path.
    bind(0, QStringLiteral("/dev/ttyUSB0"));
    bind(11, QStringLiteral("/dev/ttyUSB1"));
    for (int n : {-1, 0, 11, 256})
        EXPECT_EQ(map.deviceFor(n), QString()) << n;
}

TEST_F(PortMapTest, DescribesPseudoTerminalsAndMissingDevices) {
    kor::test::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    // describe() works from the path alone: the slave of an open pty reads "pseudo-terminal", and
    // a path with no file reads "not present".
    EXPECT_EQ(PortMap::describe(pty.slavePath()), QStringLiteral("pseudo-terminal"));
    EXPECT_EQ(PortMap::describe(dir.filePath(QStringLiteral("no-such-tty"))), QStringLiteral("not present"));
}
