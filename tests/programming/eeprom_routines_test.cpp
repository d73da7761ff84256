/*
 * Exercises the EEPROM routines against a paced fake line that replies either from queued replies,
 * some delivered after a pause, or from a responder called for each write. Each test builds a Rig:
 * it writes a parameter listing into a temporary application folder, loads it into a parameter
 * set, opens the line, and stacks the flash routines and then the EEPROM routines on that line,
 * set and progress bar. Erase is checked for the echo-then-star reply it needs, program for
 * sending the S-record image built from the set with the operator's values, and the image check
 * for refusing, before any erase, values and folders that could not produce that image.
 * Throughout, the listing's path must be restored and the temporary image removed, however the
 * transfer ends.
 */
#include "paced_line.h"
#include "programming/eeprom_routines.h"
#include "recording_progress.h"

#include "core/context.h"
#include "platform/clock.h"
#include "programming/file_par_ctrl.h"
#include "programming/flash_routines.h"
#include "tests/support/test_clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

using namespace kor;
using kor::test::PacedLine;
using kor::test::RecordingProgress;

namespace {

// From 0xF8 the image takes two data records (they never cross a 16-byte boundary).
const QByteArray kListing =
    "0x00F8\r\n2,VREF,4096\r\n2,VE,250\r\n2,crc_fp,4660\r\n1,MODE,-2\r\n4,HOURS,70000\r\n";

// The routines on a paced line, with the application folder and the listing in a temporary folder.
struct Rig {
    // The line factory is null; the constructor writes the listing, points ParameterFilePath at it
    // and loads it into the set before any routine runs, and the line is opened here because the
    // routines expect an open port.
    Rig() : ctx{pub, settings, op, dir.path(), nullptr, {}} {
        listing = dir.filePath(QStringLiteral("par.txt"));
        QFile f(listing);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kListing);
        f.close();
        pub.ParameterFilePath = listing;
        set.load(listing);
        line.open();
    }
    // The image is expected in the application folder, which is the temporary folder the context
    // was given.
    QString image() const { return dir.filePath(QStringLiteral("tmp.s19")); }
    // The records the bootloader must receive for the set as it stands now.
    std::vector<QByteArray> imageRecords() const {
        // Computed when called, so after a program it reflects the values that program stored in
        // the set.
        const auto r = set.imageRecords(QByteArrayLiteral("tmp.s19"));
        return {r.begin(), r.end()};
    }
    // A "*" for every record but the header.
    void acknowledgeAll() {
        // The S0 header gets no reply; every data and end record is acknowledged with "*".
        line.responder = [](const QByteArray& w) {
            return w.startsWith("S0") ? QByteArray() : QByteArray("*");
        };
    }

    // The routines' waits pass on the test clock.
    kor::test::TestClock clock;
    QTemporaryDir dir;
    Public pub;
    SettingsStore settings{dir.filePath(QStringLiteral("KORupgrader.ini"))};
    ScriptedOperator op;
    Context ctx;
    PacedLine line;
    // hv is a second bar handed only to the flash routines.
    RecordingProgress progress, hv;
    FileParCtrl set;
    FlashRoutines flash{line, pub, op, progress, hv};
    // Declared after flash and set because it is bound to both; member order decides that they
    // exist first.
    EepromRoutines eeprom{ctx, line, flash, set, progress};
    QString listing;
};

} // namespace

// "x" is echoed at once; the "*" follows when the erase is over, after a pause: two replies.
TEST(EepromRoutines, EraseNeedsTheEchoAndAStar) {
    struct Case {
        const char* what;
        QByteArray first;
        QByteArray afterPause;
        bool ok;
    };
    const Case cases[] = {
        {"echo, then star", "x", "*", true},
        {"echo with line end, then star and prompt", "x\r\n", "*\r\nSelect :", true},
        {"both at once, then the prompt", "x*", "\r\nSelect :", true},
        {"star in the first reply", "x\r\n*", "\r\n", true},
        {"star without the echo", "*", "\r\nSelect :", false},
        {"echo then an error", "x", "ERR: eeprom\r\n", false},
        {"something else first", "?x", "*", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        r.line.queueReply(c.first);
        r.line.afterPause(c.afterPause);
        EXPECT_EQ(r.eeprom.EepromErase(), c.ok);
        // Only the single "x" command is ever sent, whatever the replies.
        EXPECT_EQ(r.line.writes, (std::vector<QByteArray>{"x"}));
        // The caption returns to "Operation:..." and the bar to 0 however the erase ends.
        EXPECT_EQ(r.progress.captions, QStringList({"EEPROM Erase in progress...", "Operation:..."}));
        EXPECT_EQ(r.progress.value, 0);
        if (c.ok) {
            EXPECT_TRUE(r.op.shown.empty());
        } else {
            ASSERT_EQ(r.op.shown.size(), 1u);
            EXPECT_EQ(r.op.shown[0].text, QStringLiteral("EEprom erase error"));
            EXPECT_EQ(r.op.shown[0].title, QStringLiteral("Warning"));
            EXPECT_EQ(r.op.shown[0].icon, Icon::Critical);
        }
    }
}

TEST(EepromRoutines, SilentBootloaderEndsTheEraseWithinTwoReplyWaits) {
    Rig r;
    const double start = Clock::seconds();
    EXPECT_FALSE(r.eeprom.EepromErase());
    // With nothing queued both waits run out; one second above two first-reply waits allows for
    // scheduling.
    EXPECT_LT(Clock::seconds() - start, 2 * kFirstReplyCharMs / 1000.0 + 1.0);
    EXPECT_EQ(r.op.texts(), QStringList({"EEprom erase error"}));
}

TEST(EepromRoutines, ProgramSendsTheImageWithTheOperatorsValues) {
    struct Case {
        const char* deviceType;
        const char* vref;
        const char* ve;
        const char* expectedVe; // what the set holds afterwards
    };
    const Case cases[] = {
        {"415 / 627", "5100", "321", "321"},
        {"", " 4000 ", "0", "0"},
        {"7QRM", "5100", "321", "250"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deviceType);
        Rig r;
        r.pub.DeviceType = QString::fromLatin1(c.deviceType);
        QString pathWhileSent;
        bool imageWhileSent = false;
        r.line.responder = [&](const QByteArray& w) {
            // Only the first write is recorded, to see the path and the image as they stood when
            // sending began.
            if (pathWhileSent.isEmpty()) {
                pathWhileSent = r.pub.ParameterFilePath;
                imageWhileSent = QFileInfo::exists(r.image());
            }
            return w.startsWith("S0") ? QByteArray() : QByteArray("*");
        };
        EXPECT_TRUE(r.eeprom.EepromProgram(QString::fromLatin1(c.vref), QString::fromLatin1(c.ve)));
        EXPECT_TRUE(r.op.shown.empty()) << r.op.texts().join('|').toStdString();

        EXPECT_EQ(r.set.value("VREF"), QString::fromLatin1(c.vref).trimmed());
        EXPECT_EQ(r.set.value("VE"), QString::fromLatin1(c.expectedVe));
        // The image is rebuilt from the set after the call, so it includes the values the program
        // stored.
        EXPECT_EQ(r.line.writes, r.imageRecords()) << "the image of the set with the written values";
        EXPECT_TRUE(r.line.writes.front().startsWith("S0"));
        EXPECT_TRUE(r.line.writes.back().startsWith("S9"));

        EXPECT_EQ(pathWhileSent, r.image()) << "ParameterFilePath names the image while it is sent";
        EXPECT_TRUE(imageWhileSent);
        EXPECT_EQ(r.eeprom.SavedParameterPath, r.listing);
        EXPECT_EQ(r.eeprom.TempS19Path, r.image());
        EXPECT_EQ(r.pub.ParameterFilePath, r.listing) << "restored";
        EXPECT_FALSE(QFileInfo::exists(r.image())) << "removed";
        EXPECT_EQ(r.progress.captions, QStringList({"EEPROM Program in progress...", "Operation:..."}));
        EXPECT_EQ(r.progress.value, 0);
    }
}

// However the transfer ends, the listing's path comes back and no image is left in the folder.
TEST(EepromRoutines, FailedTransferRestoresThePathAndRemovesTheImage) {
    enum class End { Refused, Silent, LineFails };
    const std::pair<End, const char*> cases[] = {
        {End::Refused, "refused record"}, {End::Silent, "silent bootloader"}, {End::LineFails, "line fails"}};
    for (const auto& [end, what] : cases) {
        SCOPED_TRACE(what);
        Rig r;
        int writes = 0;
        // Header unanswered, the first data record acknowledged, the second one refused, left
        // silent or made to throw.
        r.line.responder = [&, end = end](const QByteArray& w) -> QByteArray {
            if (w.startsWith("S0")) return {};
            if (++writes < 2) return "*";
            if (end == End::LineFails)
                throw PortError(PortError::Kind::Io, 1, QStringLiteral("adapter removed"));
            return end == End::Refused ? QByteArray("ERR: write failed\r\n") : QByteArray();
        };
        if (end == End::LineFails) {
            // A line failure propagates as PortError and shows no message, yet the path and image
            // are still cleaned up.
            EXPECT_THROW(r.eeprom.EepromProgram("4096", "250"), PortError);
            EXPECT_TRUE(r.op.shown.empty());
        } else {
            EXPECT_FALSE(r.eeprom.EepromProgram("4096", "250"));
            ASSERT_EQ(r.op.shown.size(), 1u);
            EXPECT_EQ(r.op.shown[0].text, QStringLiteral("EEprom program error"));
            EXPECT_EQ(r.op.shown[0].title, QStringLiteral("Warning"));
            EXPECT_EQ(r.op.shown[0].icon, Icon::Critical);
        }
        EXPECT_EQ(r.pub.ParameterFilePath, r.listing);
        EXPECT_FALSE(QFileInfo::exists(r.image()));
        // The header, the acknowledged record and the failing one; nothing is sent after it.
        EXPECT_EQ(r.line.writes.size(), 3u) << "nothing after the failed record";
    }
}

TEST(EepromRoutines, ValuesTheSetRefusesSendNothing) {
    Rig r;
    r.acknowledgeAll();
    // 70000 exceeds 65535, the largest two-byte value, so the set refuses it before the header is
    // written and the details name the record.
    EXPECT_FALSE(r.eeprom.EepromProgram("70000", "250")); // VREF is two bytes
    ASSERT_EQ(r.op.shown.size(), 1u);
    EXPECT_EQ(r.op.shown[0].text, QStringLiteral("EEprom program error"));
    EXPECT_TRUE(r.op.shown[0].details.contains(QStringLiteral("VREF")))
        << r.op.shown[0].details.toStdString();
    EXPECT_TRUE(r.line.writes.empty());
    EXPECT_FALSE(QFileInfo::exists(r.image()));
    EXPECT_EQ(r.pub.ParameterFilePath, r.listing);
}

// What the run checks before it erases the EEPROM: the image can be made from the set with these values,
// and written where it will be written.
TEST(EepromRoutines, ImageCheckRefusesWhatWouldFailAfterTheErase) {
    {
        Rig r;
        // Valid values build a trial image that is removed again and do not change the set's
        // stored VREF.
        EXPECT_NO_THROW(r.eeprom.checkImage("5000", "500"));
        EXPECT_FALSE(QFileInfo::exists(r.image())) << "the trial image is removed";
        EXPECT_EQ(r.set.value("VREF"), QStringLiteral("4096")) << "the set itself is not changed";
    }
    struct Case {
        const char* what;
        const char* vref;
        const char* ve;
        const char* deviceType;
    };
    const Case cases[] = {
        {"VREF not a number", "abc", "500", ""},
        {"VREF empty", "", "500", ""},
        {"VE too large for its size", "5000", "65536", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        r.pub.DeviceType = QString::fromLatin1(c.deviceType);
        EXPECT_THROW(r.eeprom.checkImage(QString::fromLatin1(c.vref), QString::fromLatin1(c.ve)),
                     FileParError);
    }
    {
        Rig r;
        r.pub.DeviceType = QStringLiteral("7QRM");
        // For 7QRM VE is ignored, so the same out-of-range VE is accepted.
        EXPECT_NO_THROW(r.eeprom.checkImage("5000", "65536")) << "VE is not written for 7QRM";
    }
    {
        Rig r;
        // A set never loaded has no image to build, so the check throws.
        FileParCtrl empty;
        EepromRoutines unloaded(r.ctx, r.line, r.flash, empty, r.progress);
        EXPECT_THROW(unloaded.checkImage("5000", "500"), FileParError);
    }
    {
        Rig r;
        // A folder that does not exist gives the image nowhere to be written, so the check throws.
        r.ctx.appFolder = r.dir.filePath(QStringLiteral("no-such-folder"));
        EXPECT_THROW(r.eeprom.checkImage("5000", "500"), FileParError);
    }
}
