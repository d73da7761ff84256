/*
 * Tests that FlashRoutines sends S-record listings, erase commands and reply reads over a
 * ScriptedLine, with queued replies standing in for the bootloader. Each FlashRoutines is built on
 * a line, a Public, a ScriptedOperator and two RecordingProgress objects, and the checks read them
 * back afterwards: what was written, the progress figures, the operator messages and the captions.
 * listing() writes the records to temporary files, and replies() queues the answers. Table tests
 * call reset() for each case, so every case gets its own Rig. The test clock turns the routines'
 * waits into simulated time, so the elapsed-time checks only bound how long something waited.
 */
#include "programming/flash_routines.h"
#include "recording_progress.h"

#include "core/public.h"
#include "platform/clock.h"
#include "platform/operator.h"
#include "tests/support/scripted_line.h"
#include "tests/support/test_clock.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

using namespace kor;
using kor::test::RecordingProgress;
using kor::test::ScriptedLine;

namespace {

// The "S0" record is the header, which is never awaited; kA, kB and kC are data records and kS9 is
// an end record, each with no line terminator.
const QByteArray kS0 = "S00600004844521B";
const QByteArray kA = "S1040000AA51";
const QByteArray kB = "S1040001BB3F";
const QByteArray kC = "S1040002CC2D";
const QByteArray kS9 = "S9030000FC";
// The bootloader's answer to an end record may carry its menu prompt.
const QByteArray kS9Answer = "*\r\nSelect ? ";

// Holds two sets of collaborators: the fixture's own line_/flash_ for single-case tests, and rig_
// for table cases that need a clean line each time.
class FlashRoutinesTest : public ::testing::Test {
protected:
    // A closed line makes the routines throw PortError (see LineFailureIsThrownToTheCaller), so
    // line_ is opened before every test.
    void SetUp() override { line_.open(); }
    // A fresh line (no replies left over) for the next case of a table.
    void reset() {
        // Assigning the new Rig destroys the previous one, so replies left unread by an earlier
        // case cannot leak into the next case.
        rig_ = std::make_unique<Rig>();
        rig_->line.open();
    }
    // FlashRoutines is declared last so that the references it takes bind to members that are
    // already constructed.
    struct Rig {
        ScriptedLine line;
        Public pub;
        ScriptedOperator op;
        RecordingProgress progress, hv;
        FlashRoutines flash{line, pub, op, progress, hv};
    };
    std::unique_ptr<Rig> rig_;

    // Each call gets a new numbered name, l1.s19, l2.s19 and so on, so several listings can
    // coexist in one test. QFile closes on return, which flushes the file before the routines read
    // it.
    QString listing(const QList<QByteArray>& lines, const QByteArray& ending = "\r\n") {
        const QString path = dir_.filePath(QStringLiteral("l%1.s19").arg(++files_));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        for (const auto& l : lines)
            f.write(l + ending);
        return path;
    }
    // Queues on line_ only; table cases queue on rig_->line themselves.
    void replies(const QList<QByteArray>& rs) {
        for (const auto& r : rs)
            line_.queueReply(r);
    }
    // Sends with the fixture's own progress_, the same object FlashRoutines was built with, so its
    // maximum and values can be checked afterwards.
    bool send(const QString& path) { return flash_.SendListingRecords(path, progress_); }

    // The routines' waits pass on the test clock.
    kor::test::TestClock clock_;
    QTemporaryDir dir_;
    int files_ = 0;
    ScriptedLine line_;
    Public pub_;
    ScriptedOperator op_;
    RecordingProgress progress_, hv_;
    FlashRoutines flash_{line_, pub_, op_, progress_, hv_};
};

// Converts the braces to std::vector so EXPECT_EQ can compare them directly with
// ScriptedLine::writes.
std::vector<QByteArray> list(std::initializer_list<QByteArray> l) {
    return l;
}

} // namespace

// The empty reply belongs to the header, the stars acknowledge kA and kB, and "*\r\n" answers kS9.
// The progress maximum is the record count minus one: 4 records give 3 and the steps 1, 2, 3.
TEST_F(FlashRoutinesTest, HeaderAndFirstRecordGoOutBackToBack) {
    replies({"", "*", "*", "*\r\n"});
    const double start = Clock::seconds();
    EXPECT_TRUE(send(listing({kS0, kA, kB, kS9})));
    // Waiting on the header would advance the test clock by an acknowledgement timeout, so staying
    // under one second shows the header got no wait.
    EXPECT_LT(Clock::seconds() - start, 1.0) << "nothing may wait for an answer to the header";
    EXPECT_EQ(line_.writes, list({kS0, kA, kB, kS9}));
    EXPECT_EQ(progress_.maximum, 3);
    EXPECT_EQ(progress_.values, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(pub_.ProgressCount, 3);
}

// The header's unread "*" stays on the line and joins kA's "*", so kA's acknowledgement reads "**"
// and the send stops after two writes.
TEST_F(FlashRoutinesTest, AnAnswerToTheHeaderMakesTheFirstAcknowledgementWrong) {
    replies({"*", "*", "*", "*"});
    EXPECT_FALSE(send(listing({kS0, kA, kB, kS9})));
    EXPECT_EQ(line_.writes, list({kS0, kA})) << "\"**\" is not \"*\": nothing more is sent";
}

TEST_F(FlashRoutinesTest, ListingWithoutHeaderStartsWithADataRecord) {
    // The third reply answers kS9 and is never compared, so any text there still gives success.
    replies({"*", "*", "garbage the end record's answer is not examined"});
    EXPECT_TRUE(send(listing({kA, kB, kS9})));
    EXPECT_EQ(line_.writes, list({kA, kB, kS9}));
    EXPECT_EQ(progress_.maximum, 2);
    EXPECT_EQ(pub_.ProgressCount, 2);
}

// Two listings joined: the first one's end record stands in the middle. Every record goes out; the
// bootloader's answer to the inner "S9" (its own text, possibly with a prompt) is collected and not
// examined, and the records after it are acknowledged as usual.
TEST_F(FlashRoutinesTest, EveryRecordAfterAMidFileS9IsSent) {
    struct Case {
        const char* what;
        QList<QByteArray> lines;
        QList<QByteArray> answers;
        bool ok;
        std::vector<QByteArray> written;
    };
    // Every reply after an inner kS9 is accepted, while a refused data record after it stops the
    // send and returns false. Each empty reply belongs to a header.
    const Case cases[] = {
        {"S9 then data", {kA, kS9, kB, kC}, {"*", "*", "*", "*"}, true, {kA, kS9, kB, kC}},
        {"S9 answered with a prompt", {kA, kS9, kB, kC}, {"*", kS9Answer, "*", "*"}, true, {kA, kS9, kB, kC}},
        {"S9 answered with anything", {kA, kS9, kB}, {"*", "?", "*"}, true, {kA, kS9, kB}},
        {"record after the S9 refused", {kA, kS9, kB, kC}, {"*", "*", "?", "*"}, false, {kA, kS9, kB}},
        {"last record after the S9 refused", {kA, kS9, kB}, {"*", "*", "?"}, false, {kA, kS9, kB}},
        {"joined listings with headers",
         {kS0, kA, kS9, kS0, kB, kS9},
         {"", "*", "*", "", "*", "*"},
         true,
         {kS0, kA, kS9, kS0, kB, kS9}},
        {"header then end then data", {kS0, kS9, kA}, {"", "*", "*"}, true, {kS0, kS9, kA}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        for (const auto& r : c.answers)
            rig_->line.queueReply(r);
        const double start = Clock::seconds();
        EXPECT_EQ(rig_->flash.SendListingRecords(listing(c.lines), rig_->progress), c.ok);
        // A reply is queued for every record written, so no step should run into an
        // acknowledgement timeout.
        EXPECT_LT(Clock::seconds() - start, 1.0) << "no answer is waited for in vain";
        EXPECT_EQ(rig_->line.writes, c.written);
        if (c.ok) {
            // A 4-record case gives 3 here, the same rule as the progress maximum.
            EXPECT_EQ(rig_->pub.ProgressCount, int(c.lines.size()) - 1) << "every record after the first";
            EXPECT_EQ(rig_->progress.maximum, int(c.lines.size()) - 1);
        }
    }
}

TEST_F(FlashRoutinesTest, AcknowledgementIsExactlyOneStar) {
    struct Case {
        const char* what;
        QByteArray ack;
        bool ok;
    };
    // Only the single byte "*" passes; any extra CR or star, before or after it, fails.
    const Case cases[] = {
        {"star", "*", true},        {"star and CR", "*\r", false}, {"CR and star", "\r*", false},
        {"two stars", "**", false}, {"other", "E", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        // The case's reply acknowledges kA, and the two stars cover kB and kS9 in case the send
        // goes on.
        for (const auto& r : {c.ack, QByteArray("*"), QByteArray("*")})
            rig_->line.queueReply(r);
        EXPECT_EQ(rig_->flash.SendListingRecords(listing({kA, kB, kS9}), rig_->progress), c.ok);
        // A refused first acknowledgement stops after kA, giving one write instead of three.
        EXPECT_EQ(rig_->line.writes.size(), c.ok ? 3u : 1u);
    }
}

TEST_F(FlashRoutinesTest, ShortListingsEndWithoutReadingPastTheEnd) {
    struct Case {
        const char* what;
        QList<QByteArray> lines;
        QList<QByteArray> answers;
        bool ok;
        std::vector<QByteArray> written;
    };
    // A listing of one or two records ends cleanly. A header alone succeeds with nothing to
    // acknowledge. The last record is checked unless it is an end record, and an S7 end record
    // after an S3 record goes unexamined like an S9.
    const Case cases[] = {
        {"one data record", {kA}, {"*"}, true, {kA}},
        {"one data record refused", {kA}, {"?"}, false, {kA}},
        {"header and one record", {kS0, kA}, {"", "*"}, true, {kS0, kA}},
        {"header and one record refused", {kS0, kA}, {"", "?"}, false, {kS0, kA}},
        {"header alone", {kS0}, {""}, true, {kS0}},
        {"header and end", {kS0, kS9}, {"", "anything"}, true, {kS0, kS9}},
        {"last data record refused", {kA, kB}, {"*", "?"}, false, {kA, kB}},
        {"last data record taken", {kA, kB}, {"*", "*"}, true, {kA, kB}},
        {"S7 end record not examined",
         {"S3060000000000F9", "S70500000000FA"},
         {"*", ">"},
         true,
         {"S3060000000000F9", "S70500000000FA"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        for (const auto& r : c.answers)
            rig_->line.queueReply(r);
        EXPECT_EQ(rig_->flash.SendListingRecords(listing(c.lines), rig_->progress), c.ok);
        EXPECT_EQ(rig_->line.writes, c.written);
    }
}

// Leading spaces and tabs are dropped and blank lines are skipped, so three records and a maximum
// of 2 remain.
TEST_F(FlashRoutinesTest, RecordsAreLinesWithoutTerminatorsOrLeadingBlanks) {
    const QString path = dir_.filePath("blanks.s19");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("  " + kA + "\r\n\r\n\t" + kB + "\n" + kS9 + "\r\n\r\n");
    f.close();
    replies({"*", "*", "*"});
    EXPECT_TRUE(send(path));
    EXPECT_EQ(line_.writes, list({kA, kB, kS9}));
    EXPECT_EQ(progress_.maximum, 2);
}

// An empty file and a missing file both return false before anything is written.
TEST_F(FlashRoutinesTest, EmptyOrMissingListingFailsWithoutSending) {
    EXPECT_FALSE(send(listing({})));
    EXPECT_FALSE(send(dir_.filePath("absent.s19")));
    EXPECT_TRUE(line_.writes.empty());
}

// The single empty reply means kA's acknowledgement never comes, so the routine waits out
// kAckWaitMs and then stops.
TEST_F(FlashRoutinesTest, SilentControllerCountsAsNotAcknowledged) {
    replies({""});
    const double start = Clock::seconds();
    EXPECT_FALSE(send(listing({kA, kB, kS9})));
    const double took = Clock::seconds() - start;
    // The lower bound allows 0.1 s of slack; the upper bound allows up to 1.5 s beyond the timeout
    // for the wait's own steps.
    EXPECT_GE(took, kAckWaitMs / 1000.0 - 0.1);
    EXPECT_LT(took, kAckWaitMs / 1000.0 + 1.5);
    EXPECT_EQ(line_.writes, list({kA}));
}

// FlashProgram reads the listing from pub_.ProgramFilePath. On success it shows no message, sets
// its caption and then "Operation:...", and leaves the progress value at 0.
TEST_F(FlashRoutinesTest, FlashProgramReportsAndCleansUp) {
    pub_.ProgramFilePath = listing({kS0, kA, kS9});
    replies({"", "*", "*"});
    EXPECT_TRUE(flash_.FlashProgram());
    EXPECT_TRUE(op_.shown.empty());
    EXPECT_EQ(progress_.captions, QStringList({"FLASH Program in progress...", "Operation:..."}));
    EXPECT_EQ(progress_.value, 0);

    // Clearing the writes lets the second run be judged on its own; "NAK" refuses kA.
    line_.writes.clear();
    replies({"", "NAK"});
    EXPECT_FALSE(flash_.FlashProgram());
    ASSERT_EQ(op_.shown.size(), 1u);
    EXPECT_EQ(op_.shown[0].text, QStringLiteral("Flash program error"));
    EXPECT_EQ(op_.shown[0].title, QStringLiteral("Warning"));
    EXPECT_EQ(op_.shown[0].icon, Icon::Critical);
    EXPECT_EQ(progress_.caption, QStringLiteral("FLASH Program in progress...")) << "kept on failure";
}

// ProgramFilePath points at a different listing to show that only the HV path is sent, and only
// hv_ receives captions. Its maximum is 2 records minus one.
TEST_F(FlashRoutinesTest, FlashProgramHVSendsTheHVListingWithTheHVProgress) {
    pub_.ProgramFilePath = listing({kA});
    pub_.ProgramHVFilePath = listing({kB, kS9});
    replies({"*", "*"});
    EXPECT_TRUE(flash_.FlashProgramHV());
    EXPECT_EQ(line_.writes, list({kB, kS9}));
    EXPECT_EQ(hv_.maximum, 1);
    EXPECT_EQ(hv_.captions.last(), QStringLiteral("Operation:..."));
    EXPECT_TRUE(progress_.captions.isEmpty());
}

// The "*" sits between the echoed command and the prompt; finding it anywhere in the reply is
// enough.
TEST_F(FlashRoutinesTest, FlashEraseSendsWAndWaitsForTheStar) {
    replies({"w\r\nErasing...*\r\n>"});
    EXPECT_TRUE(flash_.FlashErase());
    EXPECT_EQ(line_.writes, list({"w"}));
    EXPECT_TRUE(op_.shown.empty());
    EXPECT_EQ(progress_.captions, QStringList({"FLASH Erase in progress...", "Operation:..."}));
}

TEST_F(FlashRoutinesTest, FlashEraseHVUsesTheHVProgress) {
    replies({"*"});
    EXPECT_TRUE(flash_.FlashEraseHV());
    EXPECT_EQ(hv_.captions, QStringList({"FLASH Erase in progress...", "Operation:..."}));
    EXPECT_TRUE(progress_.captions.isEmpty());
}

// Characters 6 to 8 of the reply (counted from 1) name the missing flash driver.
TEST_F(FlashRoutinesTest, EraseReplyWithVfpAtSixToEight) {
    // Counted from 1: 'w' is 1, CR 2, LF 3, 'E' 4, ':' 5, and "Vfp" fills 6 to 8.
    replies({"w\r\nE:Vfp?"});
    EXPECT_FALSE(flash_.FlashErase());
    ASSERT_EQ(op_.shown.size(), 1u);
    EXPECT_EQ(op_.shown[0].text, QStringLiteral("Vfp not present"));
    EXPECT_EQ(op_.shown[0].title, QStringLiteral("Warning"));
    EXPECT_EQ(op_.shown[0].icon, Icon::Critical);
}

TEST_F(FlashRoutinesTest, EraseReplyWithVfpOnePositionFurther) {
    // The space moves "Vfp" to positions 7 to 9, so only the general erase error is shown. The
    // reply has no "*" either, so the erase waits, but no longer than the bound below.
    replies({"w\r\nE: Vfp?"});
    const double start = Clock::seconds();
    EXPECT_FALSE(flash_.FlashErase());
    ASSERT_EQ(op_.shown.size(), 1u);
    EXPECT_EQ(op_.shown[0].text, QStringLiteral("Flash erase error"));
    EXPECT_LT(Clock::seconds() - start, (kEraseWaitMs + kFirstReplyCharMs) / 1000.0 + 1.0) << "bounded";
    EXPECT_EQ(progress_.caption, QStringLiteral("Operation:..."));
}

// The fed bytes come back whole. A second read with nothing fed returns empty, but only after
// waiting at least kFirstReplyCharMs for a first character.
TEST_F(FlashRoutinesTest, ReadReplyCollectsUntilSilenceAndGivesUpAfterThreeSeconds) {
    line_.feed("abc");
    EXPECT_EQ(flash_.ReadReply(), QByteArray("abc"));
    const double start = Clock::seconds();
    EXPECT_EQ(flash_.ReadReply(), QByteArray());
    EXPECT_GE(Clock::seconds() - start, kFirstReplyCharMs / 1000.0 - 0.1);
}

// A closed line surfaces as a PortError exception from both routines rather than as a false
// return.
TEST_F(FlashRoutinesTest, LineFailureIsThrownToTheCaller) {
    line_.close();
    pub_.ProgramFilePath = listing({kA});
    EXPECT_THROW(flash_.FlashProgram(), PortError);
    EXPECT_THROW(flash_.FlashErase(), PortError);
}

namespace {

// A line whose answers take their time: each wait for an acknowledgement lets the record's own time on
// the wire (9600 baud) and then the next of `extraMs` pass on the test clock.
class SlowAnswerLine : public ScriptedLine {
public:
    std::vector<double> extraMs;
    size_t next = 0;
    // The clock moves only while extra delays remain and a record has been written; after that the
    // base line waits as usual.
    bool waitForBytes(int count, int timeoutMs, WaitMode mode) override {
        if (next < extraMs.size() && !writes.empty()) {
            // Each character counts ten bit times at 9600 baud, so a 12-character record such as
            // kA takes 12.5 ms.
            const double wire = double(writes.back().size()) * 10.0 / 9600.0;
            kor::test::TestClock::current()->advance(wire + extraMs[next++] / 1000.0);
        }
        return ScriptedLine::waitForBytes(count, timeoutMs, mode);
    }
};

} // namespace

// Every acknowledgement's delay is counted from the end of its record on the wire; the flash program step
// keeps its figures when an EEPROM image is sent afterwards through the same send loop.
TEST_F(FlashRoutinesTest, AcknowledgementDelaysAreMeasuredFromTheEndOfEachRecord) {
    // Plain records: (2 + 17 + 5) / 3 gives a mean of 8 and a maximum of 17. Header first: the
    // header is not awaited, so 2 delays average to 2 with a maximum of 3.
    const struct {
        const char* name;
        QList<QByteArray> records;
        std::vector<double> extraMs;
        qint64 count;
        double meanMs, maxMs;
    } cases[] = {
        {"plain records", {kA, kB, kC}, {2.0, 17.0, 5.0}, 3, 8.0, 17.0},
        // The header goes out back to back with the first record: both are on the wire before its "*".
        {"header first", {kS0, kA, kB}, {1.0, 3.0}, 2, 2.0, 3.0},
        {"one record", {kA}, {16.0}, 1, 16.0, 16.0},
    };
    for (const auto& c : cases) {
        SlowAnswerLine line;
        line.open();
        // The header gets no answer, and every other record gets "*".
        line.responder = [](const QByteArray& w) {
            return w.startsWith("S0") ? QByteArray() : QByteArray("*");
        };
        Public pub;
        ScriptedOperator op;
        RecordingProgress progress, hv;
        FlashRoutines flash(line, pub, op, progress, hv);
        // The routine counts the header's characters as wire time for the first record, so the
        // header's 16 characters (16.67 ms) are added here. The measured first delay then stays at
        // the table's value.
        line.extraMs = c.extraMs;
        // The header is never awaited: the first record's wait covers the header's characters too.
        if (c.records.first().startsWith("S0"))
            line.extraMs[0] += double(kS0.size()) * 10.0 / 9600.0 * 1000.0;
        pub.ProgramFilePath = listing(c.records);
        EXPECT_TRUE(flash.FlashProgram()) << c.name;
        // flashAckDelays keeps the figures of the last FlashProgram, while ackDelays follows each
        // call of the send loop.
        const AckDelays& d = flash.flashAckDelays();
        EXPECT_EQ(d.count, c.count) << c.name;
        EXPECT_NEAR(d.meanMs(), c.meanMs, 0.01) << c.name;
        EXPECT_NEAR(d.maxMs, c.maxMs, 0.01) << c.name;
        EXPECT_EQ(flash.ackDelays().count, c.count) << c.name;

        // An EEPROM image afterwards: the send loop's own figures are the image's, the flash's stay.
        line.extraMs = {40.0};
        // Restarting the index applies the single 40 ms delay to kB, so the loop's figures become
        // one delay of 40 ms.
        line.next = 0;
        EXPECT_TRUE(flash.SendListingRecords(listing({kB}), progress)) << c.name;
        EXPECT_EQ(flash.ackDelays().count, 1) << c.name;
        EXPECT_NEAR(flash.ackDelays().maxMs, 40.0, 0.01) << c.name;
        EXPECT_EQ(flash.flashAckDelays().count, c.count) << c.name;
    }
}

// Answers that never come count no delay; a failed program step keeps what it measured.
TEST_F(FlashRoutinesTest, UnansweredRecordsCountNoDelay) {
    // kA is acknowledged and kB's wait times out, so only one delay is counted and kC is never
    // sent.
    replies({"*", ""});
    pub_.ProgramFilePath = listing({kA, kB, kC});
    EXPECT_FALSE(flash_.FlashProgram());
    EXPECT_EQ(flash_.flashAckDelays().count, 1);
    // With a count of zero, meanMs gives 0.0.
    AckDelays none;
    EXPECT_EQ(none.meanMs(), 0.0);
}
