// The CRC button's pass on the monitor path, byte for byte against a scripted monitor: the CRC query and
// its question, the writes, the read-back, the bounds on every exchange, and the listings refused before
// the first write. Waits are shortened so that silence costs milliseconds.

#include "programming/crc_verification.h"

#include "core/context.h"
#include "platform/clock.h"
#include "platform/settings_store.h"
#include "recording_progress.h"
#include "tests/support/scripted_line.h"

#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace kor;
using kor::test::ScriptedLine;

namespace {

// The controller's monitor as the line meets it: "C" answered CR when the CRC matches, "E" stores a
// byte, "R" answers two hexadecimal digits and a line end. Faults: silence after a number of commands,
// one address that reads back wrong.
struct FakeMonitor {
    // Matches the upper-cased default of press(): "000a" is sent as "C000A", so unless a test
    // changes this or the button's CRC, the query gets the lone CR of a match.
    QByteArray crc = "000A";
    // Only a non-null value replaces the comparison, so a case that sets this to a
    // default-constructed (null) array keeps the normal match/mismatch answer.
    QByteArray crcAnswer; // when set, the answer to every "C"
    bool crcSilent = false;
    QMap<quint32, quint8> eeprom;
    // Negative means never silent; otherwise the count of commands answered, the CRC query
    // included, before every later command gets nothing.
    int silentAfter = -1;
    // The address whose read-back has its lowest bit flipped, e.g. 0xFA is read as FB.
    std::optional<quint32> badRead;
    // Counts only commands that got past the silence check, so it is what silentAfter is compared
    // with.
    int answered = 0;

    // A write without a trailing CR gets no answer; otherwise the CR is removed before the command
    // letter is looked at.
    QByteArray answer(const QByteArray& w) {
        if (!w.endsWith('\r')) return {};
        const QByteArray cmd = w.chopped(1);
        // With silentAfter 4 the first four commands are answered and the fifth and every later
        // one meet silence, even though they were written.
        if (silentAfter >= 0 && answered >= silentAfter) return {};
        ++answered;
        if (cmd.startsWith('C')) {
            if (crcSilent) return {};
            if (!crcAnswer.isNull()) return crcAnswer;
            // The CRC is compared as text after the "C", so the case must match: "C000A" matches,
            // "C00AB" gets "?\r".
            return cmd.mid(1) == crc ? QByteArray("\r") : QByteArray("?\r");
        }
        // Only the seven-character form E + four hex address digits + two hex data digits stores a
        // byte; "E010003" puts 0x03 at 0x0100 and is answered by a bare "*".
        if (cmd.startsWith('E') && cmd.size() == 7) {
            eeprom[cmd.mid(1, 4).toUInt(nullptr, 16)] = quint8(cmd.mid(5, 2).toUInt(nullptr, 16));
            return "*";
        }
        // An address never written reads 0xFF, and the value comes back as two upper-case hex
        // digits with CR LF, e.g. 0x03 as "03\r\n".
        if (cmd.startsWith('R')) {
            const quint32 a = cmd.mid(1).toUInt(nullptr, 16);
            quint8 v = eeprom.value(a, 0xFF);
            if (badRead == a) v ^= 0x01;
            return QByteArray::number(v, 16).toUpper().rightJustified(2, '0') + "\r\n";
        }
        // Any other command, or an "E" of the wrong length, gets the "?\r" of a refusal.
        return "?\r";
    }
};

// Records every callback of the pass so tests can count passes and restarts, see each outcome, and
// read the two log lists line by line.
class View : public CrcVerificationView {
public:
    OperationProgress& progress() override { return bar; }
    void passStarted() override { ++passes; }
    void listPar(const QString& l) override { ListPar << l; }
    void listParError(const QString& l) override { ListParError << l; }
    void verified(Outcome o) override { outcomes.push_back(o); }
    void restartTheController() override { ++restarts; }

    test::RecordingProgress bar;
    QStringList ListPar, ListParError;
    std::vector<Outcome> outcomes;
    int passes = 0;
    int restarts = 0;
};

class CrcVerificationTest : public ::testing::Test {
protected:
    // The initialiser list relies on declaration order: dir_ exists before settings_ takes a path
    // in it, and line_ and view_ exist before verification_ is bound to them; the context's line
    // factory only ever returns an empty pointer.
    CrcVerificationTest()
        : settings_(dir_.filePath(QStringLiteral("KORupgrader.ini"))),
          ctx_{pub_, settings_, op_, dir_.path(), [] { return std::unique_ptr<Line>(); }, {}}, verification_(ctx_, line_, view_) {
        // The blanks around the port number are deliberate: the pass must trim them, which the
        // first test sees as PortNumberText "3" and "open COM3".
        settings_.set(kAppKORupgrader, kPortKey, QStringLiteral(" 3 "));
        // Every write goes to the fake monitor; tests that replace the responder still end in
        // monitor_.answer so the monitor state stays consistent.
        line_.responder = [this](const QByteArray& w) { return monitor_.answer(w); };
        // Both waits are cut to kShortMs so a silent monitor costs about 20 ms per exchange; only
        // the timing test restores the defaults.
        verification_.setLimits({kShortMs, kShortMs});
    }

    // Opening WriteOnly truncates, so each call replaces the previous listing in the same file;
    // the QFile closes and flushes when it leaves scope, before the pass reads it.
    QString listing(const QByteArray& text) {
        const QString path = dir_.filePath(QStringLiteral("par.txt"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        pub_.ParameterFilePath = path;
        return path;
    }
    // The CRC is given in lower case on purpose; the pass sends it upper-cased.
    void press(const QString& crc = QStringLiteral("000a")) { verification_.CRCCommand(crc); }
    // The monitor commands after the CRC query.
    std::vector<QByteArray> afterQuery() const {
        // Skips the first write, the CRC query, so it assumes at least one write was made.
        return std::vector<QByteArray>(line_.writes.begin() + 1, line_.writes.end());
    }
    // Rebuilds the stored bytes from the fake's map, filling unwritten addresses with 0xFF just as
    // an "R" would answer them.
    QByteArray eeprom(quint32 first, int count) const {
        QByteArray b;
        for (int i = 0; i < count; ++i)
            b.append(char(monitor_.eeprom.value(first + quint32(i), 0xFF)));
        return b;
    }

    // Short enough that a case with several silent exchanges still takes only a fraction of a
    // second.
    static constexpr int kShortMs = 20;
    QTemporaryDir dir_;
    Public pub_;
    SettingsStore settings_;
    ScriptedOperator op_;
    Context ctx_;
    ScriptedLine line_;
    FakeMonitor monitor_;
    View view_;
    CrcVerification verification_;
};

const QByteArray kCrcQuestion = "CRC - Invalid Parameter Structure\r\nDo you want to proceed anyway?";

} // namespace

// Base 256 is 0x0100; VREF 1000 is 0x03E8, sent as E010003 then E0101E8, so MODE lands at 0x0102;
// then each byte is read back once, in address order.
TEST_F(CrcVerificationTest, TwoByteValueIsWrittenHighByteFirstAndTheNextRecordFollows) {
    listing("256\r\n2,VREF,1000\r\n1,MODE,7\r\n");
    press();
    EXPECT_EQ(line_.writes, (std::vector<QByteArray>{"C000A\r", "E010003\r", "E0101E8\r", "E010207\r",
                                                     "R0100\r", "R0101\r", "R0102\r"}));
    EXPECT_TRUE(op_.shown.empty()) << op_.texts().join('|').toStdString();
    EXPECT_EQ(verification_.crcCheck(), CrcVerification::CrcCheck::Match);
    EXPECT_EQ(verification_.outcome(), Outcome::Pass);
    EXPECT_TRUE(verification_.completed());
    EXPECT_EQ(view_.outcomes, std::vector<Outcome>{Outcome::Pass});
    EXPECT_EQ(view_.restarts, 1);
    EXPECT_EQ(op_.beeps, 0);
    EXPECT_EQ(pub_.VerifyErrorCount, 0);
    EXPECT_EQ(pub_.PortNumberText, QStringLiteral("3"));
    // The bar counts records rather than bytes: two records give a maximum of 2, run through 1, 2
    // while programming and again while verifying.
    EXPECT_EQ(view_.bar.maximum, 2);
    EXPECT_EQ(view_.bar.values, (std::vector<int>{1, 2, 1, 2}));
    EXPECT_EQ(view_.bar.captions, QStringList({"Eeprom Program in progress...",
                                               "Eeprom Verify in progress...", "Restart the controller..."}));
    // The CRC query on a port of its own; the writes and reads on another; closed at the end.
    EXPECT_EQ(line_.events.filter(QStringLiteral("open")),
              QStringList({"open COM3 9600,N,8,1", "open COM3 9600,N,8,1"}));
    EXPECT_FALSE(line_.isOpen());
    EXPECT_EQ(line_.handshaking(), Handshaking::None);
}

// What each value writes, what it reads back, and whether that is a match.
TEST_F(CrcVerificationTest, ValuesAreWrittenAsTheirTwosComplementAndReadBackUnsigned) {
    // Each case has a listing of one record at 0x0200: the hex bytes it must write and the
    // unsigned decimal read back when that differs from the file.
    const struct {
        const char* record;
        QByteArray writes; // data bytes of the "E" commands, in order
        const char* readBack;
        bool match;
    } cases[] = {
        {"4,NEG,-1", "FFFFFFFF", "4294967295", true},
        {"1,B200,200", "C8", "200", true},
        {"1,HALF,1.5", "02", "2", false},
        {"1,HALF2,2.5", "02", "2", false},
        {"1,NEG8,-128", "80", "128", true},
        {"2,NEG16,-2", "FFFE", "65534", true},
        {"2,FNEG,-1.5", "FFFE", "65534", false},
        {"1,ZERO,0", "00", "0", true},
        {"4,BIG,4294967295", "FFFFFFFF", "4294967295", true},
        {"4,NEGBIG,-2147483648", "80000000", "2147483648", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        line_.writes.clear();
        monitor_.eeprom.clear();
        // The base may be written in hex with a 0x prefix; 0x0200 is the address of the first data
        // byte.
        listing(QByteArray("0x0200\r\n") + c.record + "\r\n");
        press();
        QByteArray data;
        for (const QByteArray& w : afterQuery())
            if (w.startsWith('E')) {
                // data holds two hex characters per byte, so size/2 is the number of bytes so far;
                // the check proves the writes go to consecutive addresses from 0x0200.
                EXPECT_EQ(w.mid(1, 4).toUInt(nullptr, 16), 0x200u + quint32(data.size() / 2));
                data += w.mid(5, 2);
            }
        EXPECT_EQ(data, c.writes);
        // Mismatches are recorded only for failing cases, so the read-back text is checked only
        // there.
        EXPECT_EQ(verification_.outcome(), c.match ? Outcome::Pass : Outcome::Fail);
        if (!c.match) {
            ASSERT_EQ(verification_.mismatches().size(), 1u);
            EXPECT_EQ(verification_.mismatches()[0].controllerText, QString::fromLatin1(c.readBack));
        }
    }
}

// VE (250) verifies correctly, so the one mismatch and the one beep belong to HALF alone.
TEST_F(CrcVerificationTest, FractionalValueIsListedAsAMismatchAndFails) {
    listing("256\r\n1,HALF,1.5\r\n2,VE,250\r\n");
    press();
    EXPECT_EQ(afterQuery()[0], QByteArray("E010002\r"));
    EXPECT_EQ(verification_.outcome(), Outcome::Fail);
    ASSERT_EQ(verification_.mismatches().size(), 1u);
    const auto& m = verification_.mismatches()[0];
    EXPECT_EQ(m.name, QStringLiteral("HALF"));
    EXPECT_EQ(m.fileText, QStringLiteral("1.5"));
    EXPECT_EQ(m.controllerText, QStringLiteral("2"));
    // A row is the name, two TABs, the file value after a blank, three TABs, then the controller
    // value.
    EXPECT_EQ(view_.ListParError,
              QStringList({"Parameter\tParameter file value \tController Value", "HALF\t\t 1.5\t\t\t2"}));
    EXPECT_EQ(pub_.VerifyErrorCount, 1);
    EXPECT_EQ(op_.beeps, 1);
    EXPECT_TRUE(op_.shown.empty()) << "a mismatch is shown by FAIL and the log, not by a message";
    EXPECT_EQ(view_.restarts, 1);
}

// The first press only shows the query is upper-cased and a wrong CRC is Mismatch; op_.clear drops
// whatever it showed, so the second press alone must ask nothing.
TEST_F(CrcVerificationTest, CrcAnsweredByCarriageReturnAsksNothing) {
    listing("256\r\n2,VREF,1000\r\n");
    press(QStringLiteral("00ab"));
    EXPECT_EQ(line_.writes.front(), QByteArray("C00AB\r")) << "upper case";
    EXPECT_EQ(verification_.crcCheck(), CrcVerification::CrcCheck::Mismatch);
    op_.clear();
    line_.writes.clear();
    press();
    EXPECT_TRUE(op_.shown.empty());
    EXPECT_EQ(verification_.crcCheck(), CrcVerification::CrcCheck::Match);
}

// Whatever the program's arguments: a mismatch or silence is always the question; No writes nothing.
TEST_F(CrcVerificationTest, CrcMismatchOrSilenceAsksAndNoWritesNothing) {
    // One listing for all cases: VREF 1000 at 0x0100, so a Yes must leave 03 E8 there.
    listing("256\r\n2,VREF,1000\r\n");
    const struct {
        const char* what;
        bool silent;
        QByteArray answer;
        QStringList arguments;
    } cases[] = {
        {"silence", true, {}, {}},
        {"another answer", false, "?\r", {}},
        {"text before the CR", false, "E\r\n", {}},
        {"started with xhlad", true, {}, {"xhlad"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ctx_.arguments = c.arguments;
        monitor_.crcSilent = c.silent;
        monitor_.crcAnswer = c.answer;
        // The EEPROM is emptied each round so the Yes check cannot see bytes written by an earlier
        // case.
        monitor_.eeprom.clear();
        line_.writes.clear();
        op_.clear();
        // The queued No answers the CRC question; after it only the query has been written and the
        // port is closed.
        op_.queueAnswer(Answer::No);
        press();
        ASSERT_EQ(op_.shown.size(), 1u);
        EXPECT_EQ(op_.shown[0].text, QString::fromLatin1(kCrcQuestion));
        EXPECT_EQ(op_.shown[0].title, QStringLiteral("Warning"));
        EXPECT_EQ(op_.shown[0].icon, Icon::Critical);
        EXPECT_EQ(op_.shown[0].buttons, Buttons::YesNo);
        EXPECT_EQ(line_.writes, std::vector<QByteArray>{"C000A\r"}) << "nothing written";
        EXPECT_FALSE(line_.isOpen());
        EXPECT_EQ(verification_.crcCheck(), CrcVerification::CrcCheck::Mismatch);
        EXPECT_EQ(verification_.outcome(), Outcome::NotRun);
        EXPECT_FALSE(verification_.completed()) << "the button stays OK";
        EXPECT_TRUE(view_.ListPar.isEmpty());

        // The second press asks again and Yes lets the pass write and verify despite the mismatch
        // or silence.
        op_.queueAnswer(Answer::Yes);
        press();
        EXPECT_EQ(eeprom(0x100, 2), QByteArray::fromHex("03E8")) << "Yes: written";
        EXPECT_EQ(verification_.outcome(), Outcome::Pass);
        // Cleared so the next case's isEmpty check sees only its own No press.
        view_.ListPar.clear();
    }
}

// Restores the default limits; the lower bound 0.45 s shows the CRC wait is spent, the upper bound
// 1.5 s that no 2000 ms monitor wait follows it.
TEST_F(CrcVerificationTest, CrcWaitIsBoundedAtHalfASecond) {
    EXPECT_EQ(kCrcAnswerMs, 500);
    EXPECT_EQ(kMonitorAnswerMs, 2000);
    listing("256\r\n2,VREF,1000\r\n");
    monitor_.crcSilent = true;
    verification_.setLimits({});
    const double start = Clock::seconds();
    press();
    const double took = Clock::seconds() - start;
    EXPECT_GE(took, 0.45);
    EXPECT_LT(took, 1.5);
    EXPECT_EQ(op_.shown.size(), 1u);
}

// The first command or read without an answer ends the pass: FAIL, the record listed with an empty
// controller text, one message naming the parameter, and the end of the pass as after any other.
TEST_F(CrcVerificationTest, SilentMonitorEndsThePassAtTheParameterItStoppedAt) {
    // Records: VREF 2 bytes at 0x100, VE 2 at 0x102, TOTAL 4 at 0x104.
    const struct {
        const char* what;
        int silentAfter; // commands answered, the CRC query included
        const char* stoppedAt;
        const char* consequence;
        int writes; // commands sent after the CRC query
    } cases[] = {
        // VREF 2 bytes, VE 2, TOTAL 4: 8 writes, then 3 reads of 2, 2, 4 bytes.
        {"while writing", 1 + 3, "VE", "The EEPROM may be only partly written", 4},
        {"while reading back", 1 + 8 + 5, "TOTAL", "The parameters are written but not verified", 8 + 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Monitor and view are replaced by assignment so answered counts, bytes and log lines from
        // the previous case cannot carry over.
        monitor_ = FakeMonitor{};
        monitor_.silentAfter = c.silentAfter;
        line_.writes.clear();
        view_ = View{};
        op_.clear();
        // Reset so each case expects exactly one error of its own.
        pub_.VerifyErrorCount = 0;
        listing("256\r\n2,VREF,1000\r\n2,VE,250\r\n4,TOTAL,70000\r\n");
        press();
        EXPECT_EQ(int(afterQuery().size()), c.writes) << "nothing sent after the first silence";
        EXPECT_EQ(verification_.outcome(), Outcome::Fail);
        EXPECT_TRUE(verification_.completed()) << "the button becomes LOG";
        EXPECT_EQ(verification_.stoppedAt(), QString::fromLatin1(c.stoppedAt));
        ASSERT_EQ(verification_.mismatches().size(), 1u);
        EXPECT_EQ(verification_.mismatches()[0].name, QString::fromLatin1(c.stoppedAt));
        EXPECT_EQ(verification_.mismatches()[0].controllerText, QString());
        ASSERT_EQ(view_.ListParError.size(), 2);
        // The stopped record's controller column is empty, so its row ends in the three TABs
        // before it.
        EXPECT_TRUE(view_.ListParError[1].endsWith(QLatin1String("\t\t\t"))) << "empty controller text";
        ASSERT_EQ(op_.shown.size(), 1u);
        EXPECT_EQ(op_.shown[0].icon, Icon::Critical);
        EXPECT_EQ(op_.shown[0].title, QStringLiteral("Warning"));
        EXPECT_TRUE(op_.shown[0].text.contains(QStringLiteral("at parameter ") + c.stoppedAt + "."))
            << op_.shown[0].text.toStdString();
        EXPECT_TRUE(op_.shown[0].text.contains(QLatin1String(c.consequence)));
        EXPECT_EQ(op_.beeps, 1);
        EXPECT_EQ(view_.outcomes, std::vector<Outcome>{Outcome::Fail});
        EXPECT_EQ(view_.restarts, 1);
        EXPECT_EQ(pub_.VerifyErrorCount, 1);
        EXPECT_FALSE(line_.isOpen());
    }
}

// 0x103 is VE's low byte: 250 is 0x00FA, read back as 0xFB, so the controller shows 251 while VREF
// at 0x100 and MODE at 0x104 verify correctly.
TEST_F(CrcVerificationTest, WrongReadBackIsListedAndTheVerificationGoesOn) {
    monitor_.badRead = 0x103;
    listing("256\r\n2,VREF,1000\r\n2,VE,250\r\n1,MODE,3\r\n");
    press();
    EXPECT_EQ(afterQuery().back(), QByteArray("R0104\r")) << "every record is read";
    ASSERT_EQ(verification_.mismatches().size(), 1u);
    EXPECT_EQ(verification_.mismatches()[0].name, QStringLiteral("VE"));
    EXPECT_EQ(verification_.mismatches()[0].controllerText, QStringLiteral("251"));
    EXPECT_EQ(view_.ListParError[1], QStringLiteral("VE\t\t 250\t\t\t251"));
    EXPECT_EQ(verification_.outcome(), Outcome::Fail);
    EXPECT_TRUE(op_.shown.empty());
}

// One rule for a listing on both paths: what the conversion control refuses is refused here too, with
// its message, after the CRC query and before the first write.
TEST_F(CrcVerificationTest, ListingsTheConversionControlRefusesWriteNothing) {
    // Each listing is one the conversion control's own load refuses.
    const struct {
        const char* what;
        QByteArray text;
    } cases[] = {
        {"size 3", "256\r\n2,VREF,1000\r\n3,ODD,5\r\n2,VE,250\r\n"},
        {"value too big for its size", "256\r\n1,B,300\r\n"},
        {"negative value too big for its size", "256\r\n2,B,-32769\r\n"},
        {"addresses past FFFF", "0xFFFE\r\n2,A,1\r\n1,B,2\r\n"},
        {"not a number", "256\r\n2,A,abc\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = listing(c.text);
        // The message is taken from the conversion control itself, so the pass must show exactly
        // the same text.
        FileParCtrl bootloaderPath;
        QString expected;
        try {
            bootloaderPath.load(path);
        } catch (const FileParError& e) {
            expected = e.message();
        }
        // Guards the case itself: a listing the control accepts would make the comparison below
        // meaningless.
        ASSERT_FALSE(expected.isEmpty());
        line_.writes.clear();
        view_ = View{};
        op_.clear();
        press();
        EXPECT_EQ(line_.writes, std::vector<QByteArray>{"C000A\r"});
        ASSERT_EQ(op_.shown.size(), 1u);
        EXPECT_EQ(op_.shown[0].text, expected);
        EXPECT_EQ(op_.shown[0].title, QStringLiteral("Warning"));
        EXPECT_EQ(op_.shown[0].icon, Icon::Critical);
        EXPECT_EQ(verification_.outcome(), Outcome::NotRun);
        EXPECT_EQ(view_.restarts, 0);
        EXPECT_TRUE(monitor_.eeprom.isEmpty());
    }
}

// Even with the listing gone, the CRC query is the one write made before the file is looked for.
TEST_F(CrcVerificationTest, MissingListingIsNamed) {
    pub_.ParameterFilePath = dir_.filePath(QStringLiteral("gone.txt"));
    press();
    ASSERT_EQ(op_.shown.size(), 1u);
    EXPECT_EQ(op_.shown[0].text, QStringLiteral("File: ") + pub_.ParameterFilePath + " not found");
    EXPECT_EQ(op_.shown[0].title, QStringLiteral("Error"));
    EXPECT_EQ(op_.shown[0].icon, Icon::None);
    EXPECT_EQ(line_.writes, std::vector<QByteArray>{"C000A\r"});
}

TEST_F(CrcVerificationTest, PressDuringAPassIsRefused) {
    listing("256\r\n2,VREF,1000\r\n2,VE,250\r\n");
    int refusedPresses = 0;
    // Presses the button again from inside each "E" write, while the pass is still running.
    line_.responder = [&](const QByteArray& w) {
        if (w.startsWith('E')) {
            press();
            ++refusedPresses;
        }
        return monitor_.answer(w);
    };
    press();
    // Two records of two bytes each give four writes and so four nested presses.
    EXPECT_EQ(refusedPresses, 4);
    // The query and the 4 writes and 4 reads of the one pass; a nested press that started would
    // add its own "C000A".
    EXPECT_EQ(line_.writes.size(), 1u + 4 + 4) << "one pass only";
    EXPECT_EQ(view_.passes, 1);
    EXPECT_EQ(verification_.outcome(), Outcome::Pass);
    EXPECT_FALSE(verification_.isRunning());
}

// When the port cannot be opened not even the CRC query is written.
TEST_F(CrcVerificationTest, PortThatCannotBeOpenedChangesNothing) {
    listing("256\r\n2,VREF,1000\r\n");
    line_.failOpen = PortError::Kind::Busy;
    press();
    ASSERT_EQ(op_.shown.size(), 1u);
    EXPECT_TRUE(op_.shown[0].text.startsWith(QLatin1String("The port COM3 is in use by another program")));
    EXPECT_TRUE(verification_.portFailed());
    EXPECT_EQ(verification_.outcome(), Outcome::NotRun);
    EXPECT_TRUE(line_.writes.empty());
}

TEST_F(CrcVerificationTest, LogLinesAreLaidOutWithTabs) {
    // Names of 8 characters get three TABs, longer ones two; Str has a blank before a value of zero or
    // more and a minus sign otherwise; the address is the one before the record.
    EXPECT_EQ(CrcVerification::listParLine(0x100, 2, QStringLiteral("ABCDEFGH"), 10000000),
              QStringLiteral("0100\t 2\tABCDEFGH\t\t\t 1000"));
    EXPECT_EQ(CrcVerification::listParLine(0x10A, 4, QStringLiteral("ABCDEFGHI"), -10000),
              QStringLiteral("010A\t 4\tABCDEFGHI\t\t-1"));
    EXPECT_EQ(CrcVerification::listParLine(0xFFFF, 1, QStringLiteral("X"), 15000),
              QStringLiteral("FFFF\t 1\tX\t\t\t 1.5"));
    EXPECT_EQ(CrcVerification::listParLine(0, 1, QStringLiteral("Z"), 0),
              QStringLiteral("0000\t 1\tZ\t\t\t 0"));
    EXPECT_EQ(CrcVerification::listParBaseLine(0xF8), QStringLiteral("Indirizzo base = F8"));
    EXPECT_EQ(CrcVerification::kListParErrorHeading,
              QStringLiteral("Parameter\tParameter file value \tController Value"));
    EXPECT_EQ(CrcVerification::listParErrorLine(QStringLiteral("NEG"), -15000, QStringLiteral("65534")),
              QStringLiteral("NEG\t\t-1.5\t\t\t65534"));
    // The write command carries no CR; the pass adds it when sending, as the "E...\r" writes above
    // show.
    EXPECT_EQ(CrcVerification::writeCommand(0xA, 0xB), QByteArray("E000A0B"));

    // Text after the base address is ignored: the base is 0xF8, so VREF takes F8 and F9 and
    // LONGNAME9 starts at FA.
    listing("0x00F8+OFFSET\r\n2,VREF,1000\r\n4,LONGNAME9,-1\r\n");
    press();
    EXPECT_EQ(view_.ListPar,
              QStringList({"Indirizzo base = F8", "00F8\t 2\tVREF\t\t\t 1000", "00FA\t 4\tLONGNAME9\t\t-1"}));
    // With no mismatch the error list holds only its heading.
    EXPECT_EQ(view_.ListParError, QStringList({"Parameter\tParameter file value \tController Value"}));
}

// The line fails in the middle of the writes (an adapter pulled): the pass ends as after a silence,
// with the port's hint in its one message.
TEST_F(CrcVerificationTest, LineFailureInThePassEndsItAtItsParameter) {
    listing("256\r\n2,VREF,1000\r\n2,VE,250\r\n");
    // The line is closed while VE's first byte is written; that write's answer is still returned,
    // but the pass must notice the closed port.
    line_.responder = [this](const QByteArray& w) {
        if (w.startsWith("E0102")) line_.close();
        return monitor_.answer(w);
    };
    press();
    EXPECT_TRUE(verification_.portFailed());
    EXPECT_EQ(verification_.outcome(), Outcome::Fail);
    EXPECT_TRUE(verification_.completed());
    EXPECT_EQ(verification_.stoppedAt(), QStringLiteral("VE"));
    ASSERT_EQ(op_.shown.size(), 1u);
    EXPECT_TRUE(op_.shown[0].text.startsWith(QLatin1String("The port COM3 is not open.\r\n")))
        << op_.shown[0].text.toStdString();
    EXPECT_TRUE(op_.shown[0].text.contains(QLatin1String("at parameter VE.")));
    // The pass still ends with the restart request, as after any other pass.
    EXPECT_EQ(view_.restarts, 1);
}
