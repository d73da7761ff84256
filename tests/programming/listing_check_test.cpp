// The check of program listings before anything is erased, the line reader every listing goes through,
// the bounded quotes of listing fields, and the reasons behind a failed transfer.

#include "programming/file_par_ctrl.h"
#include "programming/flash_routines.h"
#include "programming/listing_check.h"
#include "programming/listing_reader.h"
#include "programming/programming_run.h"
#include "recording_progress.h"
#include "recording_view.h"
#include "run_fixture.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QLockFile>
#include <gtest/gtest.h>

using namespace kor;
using namespace kor::test;

namespace {

const QByteArray kS0 = "S00600004844521B";
const QByteArray kA = "S1040000AA51";
const QByteArray kB = "S1040001BB3F";
const QByteArray kS9 = "S9030000FC";

QList<ListingReader::Line> readAll(const QByteArray& content) {
    QBuffer b;
    b.setData(content);
    b.open(QIODevice::ReadOnly);
    ListingReader r(b);
    QList<ListingReader::Line> lines;
    ListingReader::Line l;
    while (r.next(l))
        lines << l;
    return lines;
}

ListingVerdict check(const QByteArray& content) {
    QBuffer b;
    b.setData(content);
    b.open(QIODevice::ReadOnly);
    return checkProgramListing(b);
}

} // namespace

TEST(ListingReader, LineEndsBlanksAndTheDosEndOfFileMark) {
    // Each of CR LF, LF and a lone CR ends a line, the blank line between "d" and "e" is kept, and
    // the two trailing Ctrl-Z bytes are dropped, so six texts come back and the last is numbered
    // 6.
    const auto lines = readAll("a\r\nb\nc\rd\r\n\r\ne\x1A\x1A");
    QList<QByteArray> texts;
    for (const auto& l : lines)
        texts << l.text;
    EXPECT_EQ(texts, (QList<QByteArray>{"a", "b", "c", "d", "", "e"}));
    EXPECT_EQ(lines.last().number, 6);
    EXPECT_TRUE(readAll({}).isEmpty());
    EXPECT_EQ(readAll("x\r\n").size(), 1);
    // A Ctrl-Z alone on the final line still yields a line, with empty text.
    EXPECT_EQ(readAll("S9030000FC\r\n\x1A").last().text, QByteArray());

    // A line far longer than any listing line is kept only in part; its length is counted.
    const QByteArray longLine(5 * ListingReader::kMaxLineBytes + 17, 'A');
    // The long line sits between two short ones, so the lines after it must still be split
    // correctly once the kept part ends.
    const auto big = readAll("1\r\n" + longLine + "\r\n2");
    ASSERT_EQ(big.size(), 3);
    EXPECT_EQ(big[1].text.size(), ListingReader::kMaxLineBytes);
    // length counts every byte of the line even though text holds only kMaxLineBytes; truncated()
    // is judged from these two sizes.
    EXPECT_EQ(big[1].length, longLine.size());
    EXPECT_TRUE(big[1].truncated());
    EXPECT_EQ(big[2].text, QByteArray("2"));
    // Across the reader's chunks: a CR at the end of one chunk and its LF at the start of the next.
    const QByteArray across = QByteArray(64 * 1024 - 1, 'x') + "\r\ny";
    const auto two = readAll(across);
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two[1].text, QByteArray("y"));
}

TEST(ListingReader, QuotedFieldsAreBounded) {
    EXPECT_EQ(quoteField("abc"), QStringLiteral("\"abc\""));
    // A NUL byte is shown as the escape \x00, so the quote stays printable.
    EXPECT_EQ(quoteField(QByteArray("a\0b", 3)), QStringLiteral("\"a\\x00b\""));
    const QByteArray field(200, 'z');
    // 200 bytes are cut to the first 64, and the suffix gives the full size.
    EXPECT_EQ(quoteField(field),
              QLatin1Char('"') + QString(64, QLatin1Char('z')) + QStringLiteral("\"... (200 bytes)"));
    // The second argument replaces the size in the suffix, here 209715200 for a 64-byte field, as
    // when the bytes come from a line the reader kept only in part.
    EXPECT_EQ(quoteField(field.left(64), 209715200),
              QLatin1Char('"') + QString(64, QLatin1Char('z')) + QStringLiteral("\"... (209715200 bytes)"));
    // Exactly 64 bytes is the boundary: it is quoted whole, with no suffix.
    EXPECT_EQ(quoteField(QByteArray(64, 'q')),
              QLatin1Char('"') + QString(64, QLatin1Char('q')) + QLatin1Char('"'));
}

TEST(ListingCheck, EveryRecordIsAnSRecord) {
    struct Case {
        QByteArray record;
        const char* says; // nullptr: a good record
    };
    // Columns in the messages count from 1: in "S1040000AG51" the G is the tenth character. In
    // "S1040000AA5" the 9 digits after "S1" are odd.
    const Case cases[] = {
        {kS0, nullptr},
        {kA, nullptr},
        {kS9, nullptr},
        {"S3060000000000F9", nullptr},
        {"S70500000000FA", nullptr},
        {"s1040000AA51", "is not an S-record"},
        {"S", "is not an S-record"},
        {"SX040000AA51", "is not an S-record"},
        {"hello world, this is not a program listing: xyz", "is not an S-record"},
        {"S1040000AA5", "odd count of hexadecimal digits (9)"},
        {"S1040000AG51", "\"G\" at column 10 is not a hexadecimal digit"},
        {"S1050000AA51", "the count byte says 5 bytes, the record holds 4"},
        {"S1040000AA50", "checksum 50, the bytes give 51"},
        {"S1", "no count byte"},
        {"S1020000", "2 bytes cannot hold the address of an S1 record"},
        {"S2030000FC", "3 bytes cannot hold the address of an S2 record"},
        {QByteArray("S1040000AA51").replace(4, 1, QByteArray(1, '\0')), "binary data (byte 00 at column 5)"},
        {"S104\xB0"
         "000AA51",
         "binary data (byte B0 at column 5)"},
        {"S1" + QByteArray(600, 'A'), "is longer than any S-record (514 characters)"},
    };
    for (const Case& c : cases) {
        // Only the first 40 characters go into the trace, because one case is 602 characters long.
        SCOPED_TRACE(c.record.left(40).constData());
        const QString p = srecordProblem(c.record);
        if (!c.says)
            EXPECT_TRUE(p.isEmpty()) << p.toStdString();
        else
            EXPECT_TRUE(p.contains(QLatin1String(c.says))) << p.toStdString();
    }
    // The longest record there is: 255 bytes after the count.
    QByteArray longest = "S3FF00000000" + QByteArray(250 * 2, '0');
    // The checksum is the low byte of the ones' complement of the sum over count, address and
    // data: 0xFF plus zeros gives ~0xFF & 0xFF = 0x00, written "00".
    unsigned sum = 0xFF;
    longest += QByteArray::number(~sum & 0xFF, 16).toUpper().rightJustified(2, '0');
    // Count FF covers 4 address bytes, 250 data bytes and 1 checksum byte; 2 + 2 + 8 + 500 + 2 =
    // 514 characters, which is exactly the length the over-long case names.
    EXPECT_TRUE(srecordProblem(longest).isEmpty()) << srecordProblem(longest).toStdString();
}

TEST(ListingCheck, ListingsAsAWhole) {
    struct Case {
        const char* what;
        QByteArray content;
        bool ok;
        qint64 line;
        const char* says;
    };
    // Four records, so check(good).records is 4 further down.
    const QByteArray good = kS0 + "\r\n" + kA + "\r\n" + kB + "\r\n" + kS9 + "\r\n";
    const Case cases[] = {
        {"a good listing", good, true, 0, ""},
        {"blanks around records, blank lines, a final Ctrl-Z",
         "\r\n  " + kS0 + " \r\n\r\n\t" + kA + "\t\n" + kS9 + "\r\n\x1A", true, 0, ""},
        {"empty", {}, false, 0, "holds no S-record"},
        {"blank lines only", "\r\n  \r\n", false, 0, "holds no S-record"},
        {"header and end only", kS0 + "\r\n" + kS9 + "\r\n", false, 0, "no data record"},
        {"text first", "hello\r\n" + good, false, 1, "\"hello\" is not an S-record"},
        {"a bad record in the middle", kS0 + "\r\n" + kA + "\r\nS1040001BB30\r\n" + kS9, false, 3,
         "checksum"},
        {"NUL bytes", QByteArray(100, '\0'), false, 1, "binary data"},
        {"a Ctrl-Z inside", kA + "\x1A\r\n" + kB, false, 1, "binary data (byte 1A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ListingVerdict v = check(c.content);
        EXPECT_EQ(v.ok, c.ok) << v.reason.toStdString();
        EXPECT_EQ(v.line, c.line);
        EXPECT_TRUE(v.reason.contains(QLatin1String(c.says))) << v.reason.toStdString();
    }
    EXPECT_EQ(check(good).records, 4);
    // message() adds ", line N" only when line is not 0.
    ListingVerdict v;
    v.line = 7;
    v.reason = QStringLiteral("why");
    EXPECT_EQ(v.message(QStringLiteral("/x/a.s19")), QStringLiteral("/x/a.s19, line 7: why"));
    v.line = 0;
    EXPECT_EQ(v.message(QStringLiteral("/x/a.s19")), QStringLiteral("/x/a.s19: why"));
    // A file that cannot be opened gets a verdict too, rather than no check at all.
    EXPECT_TRUE(
        checkProgramListingFile(QStringLiteral("/nonexistent/a.s19")).reason.startsWith("cannot be opened"));
}

// ----------------------------------------------------------------------------------- the send loop

class SendLoopReasons : public ::testing::Test {
protected:
    // The line is open before each test, so the flash routines always write to an open line.
    void SetUp() override { line_.open(); }
    QString listing(const QByteArray& content) {
        // Each call writes a new file, l1.s19, l2.s19 and so on, so two listings in one test never
        // overwrite each other.
        const QString path = dir_.filePath(QStringLiteral("l%1.s19").arg(++files_));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }
    QTemporaryDir dir_;
    int files_ = 0;
    ScriptedLine line_;
    Public pub_;
    ScriptedOperator op_;
    RecordingProgress progress_, hv_;
    // flash_ is declared last because members are built in declaration order; the line, settings,
    // operator and progress objects it is given must already exist.
    FlashRoutines flash_{line_, pub_, op_, progress_, hv_};
};

TEST_F(SendLoopReasons, ARefusedRecordNamesItselfAndTheAnswer) {
    pub_.ProgramFilePath = listing(kS0 + "\r\n" + kA + "\r\n\r\n" + kB + "\r\n" + kS9 + "\r\n");
    for (const QByteArray& r : {QByteArray(), QByteArray("*"), QByteArray("ERR: write failed\r\n")})
        line_.queueReply(r);
    EXPECT_FALSE(flash_.FlashProgram());
    ASSERT_EQ(op_.shown.size(), 1u);
    EXPECT_EQ(op_.shown[0].text, QStringLiteral("Flash program error"));
    // The answer is quoted with its CR LF escaped as \x0D\x0A.
    EXPECT_EQ(
        op_.shown[0].details,
        QStringLiteral("record 3 (line 4) refused: the bootloader answered \"ERR: write failed\\x0D\\x0A\""));
    EXPECT_EQ(flash_.failureReason(), op_.shown[0].details);
}

TEST_F(SendLoopReasons, ASilentControllerIsNamedWithTheRecord) {
    const QString path = listing(kA + "\r\n" + kB + "\r\n");
    line_.queueReply("");
    EXPECT_FALSE(flash_.SendListingRecords(path, progress_));
    EXPECT_EQ(flash_.failureReason(), QStringLiteral("no acknowledgement of record 1 (line 1) within 5 s"));
}

// A listing changed between the check and the transfer: the line that is not a record never goes out.
TEST_F(SendLoopReasons, ALineThatIsNotARecordIsNeverSent) {
    const QString path = listing(kS0 + "\r\n" + kA + "\r\nhello world xyz\r\n" + kS9 + "\r\n");
    // The header gets no answer and every other write gets "*", so any line that went out would be
    // accepted.
    line_.responder = [](const QByteArray& w) { return w.startsWith("S0") ? QByteArray() : QByteArray("*"); };
    EXPECT_FALSE(flash_.SendListingRecords(path, progress_));
    EXPECT_EQ(line_.writes, (std::vector<QByteArray>{kS0}));
    EXPECT_TRUE(flash_.failureReason().startsWith(path + QStringLiteral(", line 3: \"hello world xyz\"")))
        << flash_.failureReason().toStdString();
    EXPECT_FALSE(line_.written().contains("hello"));
}

// ----------------------------------------------------------------------------------- the run

class ListingRunTest : public RunFixture {
protected:
    void SetUp() override {
        // The line comes from the fixture context, and the run is built over it and the view and
        // parameter set declared below.
        line_ = ctx_.newLine();
        run_ = std::make_unique<ProgrammingRun>(ctx_, *line_, view_, set_);
    }
    RecordingView view_;
    FileParCtrl set_;
    // line_ is declared before run_, so run_ is destroyed first and never outlives the line it
    // holds.
    std::unique_ptr<Line> line_;
    std::unique_ptr<ProgrammingRun> run_;
};

TEST_F(ListingRunTest, ABadProgramListingStopsTheRunBeforeThePortIsOpened) {
    pub_.ProgramFilePath =
        file("app.s19", "hello world, this is not a program listing: xyz\r\n" + kA + "\r\n");
    RunOptions o;
    o.CheckFlash = true;
    o.CheckRunAppl = true;
    run_->StartCommand(o);
    ASSERT_EQ(op_.shown.size(), 1u);
    EXPECT_EQ(op_.shown[0].text,
              QStringLiteral("Program Listing: ") + pub_.ProgramFilePath +
                  QStringLiteral(", line 1: \"hello world, this is not a program listing: xyz\" is not an "
                                 "S-record (it does not begin with S and a type digit)"));
    EXPECT_EQ(op_.shown[0].icon, Icon::Critical);
    // paced_ records every port event, so an empty list shows the port was never opened.
    EXPECT_TRUE(paced_->events.isEmpty()) << "the port is not touched";
    EXPECT_EQ(run_->outcome(ResultLabel::FlashErase), Outcome::NotRun);
    // No view lock was taken, so the run stopped before any locking step.
    EXPECT_EQ(view_.locks, 0);
}

TEST_F(ListingRunTest, ABadHvListingStopsTheRunBeforeThePortIsOpened) {
    pub_.DeviceType = kDeviceSplitterBox;
    // An empty HV listing fails as a whole, with no line number in the message.
    pub_.ProgramHVFilePath = file("hv.s19", QByteArray());
    RunOptions o;
    o.CheckRunAppl = true;
    o.CheckFlashHV = true;
    run_->StartCommand(o);
    ASSERT_EQ(op_.shown.size(), 1u);
    EXPECT_EQ(op_.shown[0].text, QStringLiteral("HV Program Listing: ") + pub_.ProgramHVFilePath +
                                     QStringLiteral(": the listing holds no S-record"));
    EXPECT_TRUE(paced_->events.isEmpty());
}

// Two tools on one PC share the application folder: the second finds tmp.s19 held and erases nothing.
TEST_F(ListingRunTest, AHeldImageLockStopsTheRunBeforeTheErase) {
    pub_.ParameterFilePath = file("par.txt", "256\r\n2,VREF,4096\r\n2,VE,250\r\n");
    set_.load(pub_.ParameterFilePath);
    // tryLock(0) takes the lock without waiting, standing in for another run holding tmp.s19 in
    // the same folder.
    QLockFile other(dir_.filePath("tmp.s19.lock"));
    ASSERT_TRUE(other.tryLock(0));
    RunOptions o;
    o.CheckEeprom = true;
    o.VREFText = QStringLiteral("4096");
    o.VEText = QStringLiteral("250");
    run_->StartCommand(o);
    ASSERT_EQ(op_.shown.size(), 1u);
    EXPECT_TRUE(op_.shown[0].text.startsWith(dir_.filePath("tmp.s19") + QStringLiteral(" is in use by ")))
        << op_.shown[0].text.toStdString();
    EXPECT_TRUE(
        op_.shown[0].text.contains(QStringLiteral("(process %1 on ").arg(QCoreApplication::applicationPid())))
        << op_.shown[0].text.toStdString();
    EXPECT_TRUE(paced_->events.isEmpty());
    EXPECT_EQ(run_->outcome(ResultLabel::EepromErase), Outcome::NotRun);

    // Once the other run is over, the lock is taken, and given back when the run ends.
    other.unlock();
    op_.clear();
    // The monitor echoes "x", stays silent to the header and answers "*" to everything else, so
    // the second run can finish.
    paced_->responder = [](const QByteArray& w) -> QByteArray {
        if (w == "x") return "x";
        if (w.startsWith("S0")) return {};
        return "*";
    };
    paced_->afterPause("*");
    run_->StartCommand(o);
    EXPECT_TRUE(op_.shown.empty()) << op_.texts().join('|').toStdString();
    EXPECT_EQ(run_->outcome(ResultLabel::EepromProgram), Outcome::Pass);
    // The lock file is gone once the run ends, so a later run is not turned away.
    EXPECT_FALSE(QFile::exists(dir_.filePath("tmp.s19.lock")));
}
