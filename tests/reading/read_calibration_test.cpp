// ReadCalibration byte for byte against the scripted in-memory line.

#include "link/window_protocol.h"
#include "reading/read_calibration.h"
#include "tests/link/answer_frames.h"
#include "tests/reading/reading_fixture.h"
#include "tests/support/scripted_line.h"

using namespace kor;
using kor::test::ReadingTest;
using kor::test::ScriptedLine;
using kor::test::standardData;
using kor::test::standardStatus;

namespace {

class ReadCalibrationTest : public ReadingTest {
protected:
    ReadCalibrationTest() {
        line.setInputLength(1);
        line.open();
        // Every read gets "V<window>", every write an ACK.
        line.responder = [](const QByteArray& frame) {
            const int window = frame.mid(2, 3).toInt();
            if (frame.at(5) == '1') return standardStatus('\x06');
            return standardData(window, "V" + QByteArray::number(window));
        };
    }
    QList<QByteArray> framesWritten() const {
        return QList<QByteArray>(line.writes.begin(), line.writes.end());
    }
    ScriptedLine line;
};

QByteArray writeFrame(int window, const QByteArray& data) {
    Public pub;
    return BuildWriteFrame(pub, window, data);
}
QByteArray readFrame(int window) {
    Public pub;
    return BuildReadFrame(pub, window);
}

} // namespace

// A list of write records only: "[120" with "5]" writes the text 5 into window 120, byte for byte; no
// value is taken; the identification windows of the standard profile follow and the read is complete.
TEST_F(ReadCalibrationTest, WriteRecordsAndTheStandardIdentificationWindows) {
    pub.CustomerCode = QStringLiteral("3030");
    pub.CalParamValues[0] = QStringLiteral("untouched");
    pub.ProgrammingOption = 2;
    CalibrationRead read;
    ReadCalibration(line, ctx, {"[120", "[501"}, {"5]", "12]"}, &read);
    QList<QByteArray> want{writeFrame(120, "5"), writeFrame(501, "12")};
    for (int w : {319, 323, 325, 400, 401, 402, 404, 406, 407})
        want << readFrame(w);
    EXPECT_EQ(framesWritten(), want);
    EXPECT_EQ(writeFrame(120, "5"), QByteArray("\x02\x80"
                                               "1201"
                                               "5\x03") +
                                        FrameChecksum("\x80"
                                                      "12015\x03"));
    EXPECT_EQ(pub.CalParamValues[0], QStringLiteral("untouched"));
    EXPECT_EQ(pub.CalEntryLast, 1);
    EXPECT_TRUE(read.complete);
    EXPECT_EQ(pub.ProgrammingOption, 1);
    EXPECT_EQ(pub.FirmwareCrcText, QStringLiteral("V404"));
    EXPECT_TRUE(op.shown.empty());
}

// ORVELANDA: the access codes (from the settings' keys) before and after the list, not silent.
TEST_F(ReadCalibrationTest, OrvelandaAccessCodesAroundTheList) {
    pub.CustomerCode = QStringLiteral("9806");
    ReadCalibration(line, ctx, {"120"}, {"CAL"});
    const QList<QByteArray> frames = framesWritten();
    ASSERT_GE(frames.size(), 6);
    EXPECT_EQ(frames.mid(0, 6), QList<QByteArray>({writeFrame(502, "415926"), writeFrame(949, "271828"),
                                                   writeFrame(506, "161803"), readFrame(120),
                                                   writeFrame(949, "271828"), writeFrame(506, "161803")}));
    EXPECT_EQ(pub.CalParamValues[0], QStringLiteral("V120"));
}

// NORDAX with the full model: windows 320..324 and 326..335; with "415 / 627" only 320..324.
TEST_F(ReadCalibrationTest, TheIdentificationWindowsPerCustomerAndModel) {
    const struct {
        const char* customer;
        const char* model;
        QList<int> windows;
    } cases[] = {
        {"7477",
         "GP 300",
         {319, 323, 325, 320, 321, 322, 324, 326, 327, 328, 329, 335, 400, 401, 402, 404, 406, 407}},
        {"7477", "415 / 627", {319, 323, 325, 320, 321, 322, 324, 400, 401, 402, 404, 406, 407}},
        {"7477", "7QRM", {319, 323, 325, 320, 321, 322, 324, 400, 401, 402, 404, 406, 407}},
        {"", "GP 300", {319, 323, 325, 400, 401, 402, 404, 406, 407}},
    };
    for (const auto& c : cases) {
        line.writes.clear();
        pub.CustomerCode = QLatin1String(c.customer);
        pub.DeviceType = QLatin1String(c.model);
        CalibrationRead read;
        ReadCalibration(line, ctx, {}, {}, &read);
        QList<int> windows;
        for (const auto& w : read.windows)
            windows << w.window;
        EXPECT_EQ(windows, c.windows) << c.customer << " " << c.model;
        EXPECT_EQ(int(line.writes.size()), int(c.windows.size()));
    }
}

// A refused read ends the read with "Calibration reading incomplete."; what was read stays; the option
// keeps its value.
TEST_F(ReadCalibrationTest, ARefusedReadIsIncomplete) {
    line.responder = [](const QByteArray& frame) {
        const int window = frame.mid(2, 3).toInt();
        if (window == 121) return standardStatus('2');
        return standardData(window, "X");
    };
    pub.CustomerCode = QStringLiteral("3030");
    pub.ProgrammingOption = 2;
    CalibrationRead read;
    ReadCalibration(line, ctx, {"120", "121", "122"}, {"A", "B", "C"}, &read);
    EXPECT_EQ(op.texts(), QStringList({"Calibration reading incomplete."}));
    EXPECT_EQ(op.shown[0].icon, Icon::Critical);
    EXPECT_FALSE(read.complete);
    EXPECT_EQ(read.params.size(), 1);
    EXPECT_EQ(pub.CalParamValues[0], QStringLiteral("X"));
    EXPECT_EQ(pub.ProgrammingOption, 2);
}

// Every identification answer is stored, an empty one too (nothing of an earlier pump stays); a window
// counts as read when its answer is a value: any answer of 319 to 325, a non-empty one of the others.
TEST_F(ReadCalibrationTest, EmptyAnswersAreStoredAndOnlyValuesCountAsRead) {
    const QList<int> empty = {323, 321, 326, 328, 335, 400, 404};
    line.responder = [&](const QByteArray& frame) {
        const int window = frame.mid(2, 3).toInt();
        if (frame.at(5) == '1') return standardStatus('\x06');
        return standardData(window, empty.contains(window) ? QByteArray() : "V" + QByteArray::number(window));
    };
    pub.CustomerCode = QStringLiteral("7477");
    pub.DeviceType = QStringLiteral("GP 300");
    pub.Window326Text = QStringLiteral("OP-A");
    pub.Window400Text = QStringLiteral("1A2B");
    pub.FirmwareCrcText = QStringLiteral("1234");
    CalibrationRead read;
    ReadCalibration(line, ctx, {}, {}, &read);
    EXPECT_TRUE(read.complete);
    EXPECT_EQ(read.windows.size(), 18); // every answer, as kor-cli read prints them
    const struct {
        int window;
        const QString* text;
        bool read;
    } cases[] = {
        {319, &pub.Window319Text, true},  {323, &pub.Window323Text, true},
        {320, &pub.Window320Text, true},  {321, &pub.Window321Text, true},
        {326, &pub.Window326Text, false}, {327, &pub.Window327Text, true},
        {328, &pub.Window328Text, false}, {335, &pub.Window335Text, false},
        {400, &pub.Window400Text, false}, {404, &pub.FirmwareCrcText, false},
        {407, &pub.Window407Text, true},
    };
    for (const auto& c : cases) {
        const bool answeredEmpty = empty.contains(c.window);
        EXPECT_EQ(*c.text, answeredEmpty ? QString() : QStringLiteral("V%1").arg(c.window)) << c.window;
        EXPECT_EQ(pub.IdentificationRead.contains(c.window), c.read) << c.window;
    }
}

// A value with characters outside 32..127 (an ETX or CR inside the data among them) is not a value: the
// read ends incomplete, and the details name the window and show the value escaped. So does an answer
// that names another window every time, or a refusal.
TEST_F(ReadCalibrationTest, AValueOutsideThePrintableCodesIsRefusedWithItsWindowNamed) {
    const struct {
        const char* name;
        QByteArray answer;   // window 121's answer
        const char* details; // Latin-1
    } cases[] = {
        {"ETX inside",
         standardData(121, "a\x03"
                           "b"),
         "window 121: the value \"a\\x03b\" holds characters outside 32..127"},
        {"CR inside", standardData(121, "1\r2"),
         "window 121: the value \"1\\x0D2\" holds characters outside 32..127"},
        {"a code above 127", standardData(121, "1\xC8"),
         "window 121: the value \"1\xC8\" holds characters outside 32..127"},
        {"another window's answer", standardData(999, "135790"), "window 121: no usable answer"},
        {"refused", standardStatus('2'),
         "window 121: refused by the controller (code 50): the controller does not know the window"},
        {"disabled", standardStatus('5'), "window 121: refused by the controller (code 53): window disabled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        op.clear();
        line.writes.clear();
        line.responder = [&](const QByteArray& frame) {
            const int window = frame.mid(2, 3).toInt();
            if (window == 121) return c.answer;
            return standardData(window, "X");
        };
        pub.CustomerCode = QStringLiteral("3030");
        pub.ProgrammingOption = 2;
        CalibrationRead read;
        ReadCalibration(line, ctx, {"120", "121", "122"}, {"A", "B", "C"}, &read);
        ASSERT_EQ(op.texts(), QStringList({"Calibration reading incomplete."}));
        EXPECT_EQ(op.shown[0].details, QString::fromLatin1(c.details));
        EXPECT_FALSE(read.complete);
        EXPECT_EQ(read.params.size(), 1);
        EXPECT_EQ(pub.ProgrammingOption, 2);
    }
}
