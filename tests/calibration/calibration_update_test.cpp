/*
 * Tests how read calibration values are merged into a parameter listing and how the result is
 * saved. The CalibrationImport fixture fills the program-wide read list, sets customer and device,
 * writes the listing as a CRLF file, loads it into a CalibrationUpdate and merges it. Load comes
 * before merge, and merge before save or changedLineCount. Each check compares the updated
 * document with an expected text, and the original document must stay equal to the listing.
 * Messages go to the scripted operator, whose shown list stays empty when nothing goes wrong, and
 * CalibrationDone becomes 1 when an update is abandoned.
 */
#include "calibration_fixture.h"

#include "calibration/calibration_coding.h"
#include "calibration/calibration_update.h"
#include "tests/platform/qt_print.h"

#include <QTextBlock>

using namespace kor;
using namespace kor::test;

namespace {

class CalibrationImport : public CalibrationFixture {
protected:
    // Fills the parallel name and value arrays from index 0 and sets CalEntryLast to the last
    // index filled, so three entries give 2 and an empty list gives -1. Slots past the list are
    // not cleared, so entries from an earlier call remain beyond CalEntryLast.
    void setRead(std::initializer_list<std::pair<const char*, const char*>> entries) {
        int i = 0;
        for (const auto& [name, value] : entries) {
            pub.CalParamNames[i] = QLatin1String(name);
            pub.CalParamValues[i] = QLatin1String(value);
            ++i;
        }
        pub.CalEntryLast = qint16(i - 1);
    }
    // The updated document after the merge of `customer` / `device` over `listing`.
    QString merged(const char* customer, const char* device, const QString& listing, int* first = nullptr) {
        // Customer and device are set before the update is built, because the expected texts
        // differ by both.
        pub.CustomerCode = QLatin1String(customer);
        pub.DeviceType = QLatin1String(device);
        CalibrationUpdate u(ctx);
        // The file holds CRLF breaks, as real listings do, yet the documents are compared with the
        // LF text, so loading turns each CRLF into a single line break.
        u.load(writeFile(QStringLiteral("par.txt"), crlf(listing)));
        // The merge returns the offset of the comma before the first merged name, or -1 when
        // nothing was merged.
        const int f = u.merge();
        if (first) *first = f;
        EXPECT_EQ(DocumentText(u.original()), listing); // the file side is never changed
        return DocumentText(u.updated());
    }
};

} // namespace

TEST_F(CalibrationImport, ReplacesEachLineFromTheCommaBeforeTheName) {
    const QString listing = QStringLiteral("512\n2,VREF,4096\n2,GAIN,100\n4,OFFS,7\n2,VE,250\n");
    // Each case traces values through one encoding: 9806 writes a 16-bit signed word, so 40000
    // becomes 40000 - 65536 = -25536 and 65535 becomes -1. 7477 and 3030 keep the read text and
    // put a space after the comma in front of the name. The 7QRM device under 7477 writes yet
    // another number form for both values.
    const struct {
        const char* customer;
        const char* device;
        const char* gain;
        const char* expected;
    } cases[] = {
        {"9806", "General", "40000", "512\n2,VREF,4096\n2,GAIN,-25536\n4,OFFS,12\n2,VE,250\n"},
        {"7477", "General", "40000", "512\n2,VREF,4096\n2, GAIN,40000\n4, OFFS,12\n2,VE,250\n"},
        {"3030", "415 / 627", "40000", "512\n2,VREF,4096\n2, GAIN,40000\n4, OFFS,12\n2,VE,250\n"},
        {"7477", "7QRM", "100", "512\n2,VREF,4096\n2, GAIN,1065353216\n4, OFFS,1039516303\n2,VE,250\n"},
        {"9806", "7QRM", "65535", "512\n2,VREF,4096\n2,GAIN,-1\n4,OFFS,12\n2,VE,250\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.customer) + " " + c.device);
        // OFFS reads 12 in every case, so only GAIN varies between the rows.
        setRead({{"GAIN", c.gain}, {"OFFS", "12"}});
        int first = 0;
        EXPECT_EQ(merged(c.customer, c.device, listing, &first), QLatin1String(c.expected));
        // For this listing that is the position of ",GAIN,", the first line the merge replaces.
        EXPECT_EQ(first, listing.indexOf(QLatin1String(",GAIN,")));
        EXPECT_TRUE(op.shown.empty());
        // 0 means the update was not abandoned.
        EXPECT_EQ(pub.CalibrationDone, 0);
    }
}

TEST_F(CalibrationImport, FirstLineOnlyEmptyNamesAndTheLastLineWithoutABreak) {
    // The empty name in the middle must match nothing, and LAST after it must still be merged.
    setRead({{"GAIN", "5"}, {"", "9"}, {"LAST", "3"}});
    // A name in two lines is merged into the first; the last line has no line break.
    const QString listing = QStringLiteral("512\n2,GAIN,1\n2,GAIN,2\n2,LAST,0");
    // Only the first GAIN line takes the value and the second keeps 2. LAST sits on the final line
    // without a break, is still found and replaced, and no break is added after it.
    EXPECT_EQ(merged("7477", "General", listing), QStringLiteral("512\n2, GAIN,5\n2,GAIN,2\n2, LAST,3"));
    EXPECT_TRUE(op.shown.empty());
    // The 9806 merge passes over it too: a line of two adjacent commas is not its line.
    EXPECT_EQ(merged("9806", "General", QStringLiteral("512\n2,GAIN,1\n2,,0\n2,LAST,0\n")),
              QStringLiteral("512\n2,GAIN,5\n2,,0\n2,LAST,3\n"));
    EXPECT_TRUE(op.shown.empty());
}

// A read list with a write record ("[501,7]" among the reads of a GP 300) counts one entry more than it
// has read records: the last entry up to CalEntryLast has neither name nor value. Both merges take the
// four values, the last one included, and the update goes on.
TEST_F(CalibrationImport, TheEntryOfAWriteRecordIsNotMerged) {
    const QString listing = QStringLiteral(
        "512\n2,VREF,4096\n2,CAL_P_GAIN,0\n2,CAL_P_OFFSET,0\n2,CAL_TEMP_GAIN,0\n2,CAL_TEMP_OFFSET,0\n");
    const struct {
        const char* customer;
        const char* expected;
    } cases[] = {
        {"9806", "512\n2,VREF,4096\n2,CAL_P_GAIN,2\n2,CAL_P_OFFSET,250\n2,CAL_TEMP_GAIN,1\n"
                 "2,CAL_TEMP_OFFSET,-1\n"},
        {"7477", "512\n2,VREF,4096\n2, CAL_P_GAIN,1.5\n2, CAL_P_OFFSET,250\n2, CAL_TEMP_GAIN,0.875\n"
                 "2, CAL_TEMP_OFFSET,65535\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.customer);
        // The fixture lives across the loop, so the operator's messages and the abandon flag are
        // reset for each customer.
        op.clear();
        pub.CalibrationDone = 0;
        // Four read records and one empty entry for the write record, so CalEntryLast is 4.
        setRead({{"CAL_P_GAIN", "1.5"},
                 {"CAL_P_OFFSET", "250"},
                 {"CAL_TEMP_GAIN", "0.875"},
                 {"CAL_TEMP_OFFSET", "65535"},
                 {"", ""}});
        EXPECT_EQ(pub.CalEntryLast, 4);
        // Under 9806 each value is rounded and stored as a signed word: 1.5 gives 2, 0.875 gives 1
        // and 65535 gives -1. Under 7477 the read texts go in unchanged.
        EXPECT_EQ(merged(c.customer, "GP 300", listing), QLatin1String(c.expected));
        EXPECT_TRUE(op.shown.empty()) << qPrintable(op.texts().join(QStringLiteral(" | ")));
        EXPECT_EQ(pub.CalibrationDone, 0);
    }
}

TEST_F(CalibrationImport, AMissingNameStopsTheMergeAndAbandonsTheUpdate) {
    setRead({{"GAIN", "5"}, {"ABSENT", "1"}, {"VE", "3"}});
    // GAIN comes before ABSENT and is merged, while VE after it keeps 0: the merge stops at the
    // first name the listing lacks.
    EXPECT_EQ(merged("7477", "General", QStringLiteral("512\n2,GAIN,1\n2,VE,0\n")),
              QStringLiteral("512\n2, GAIN,5\n2,VE,0\n"));
    ASSERT_EQ(op.shown.size(), 1u);
    EXPECT_EQ(op.shown[0].text, QStringLiteral("Parameter \"ABSENT\" not found"));
    EXPECT_EQ(op.shown[0].icon, Icon::Critical);
    // 1 marks the update as abandoned.
    EXPECT_EQ(pub.CalibrationDone, 1);
}

TEST_F(CalibrationImport, NothingMergedLeavesNoFirstLine) {
    // -1 means the read list is empty, so the loop over entries never runs.
    pub.CalEntryLast = -1;
    int first = 0;
    EXPECT_EQ(merged("7477", "General", QStringLiteral("512\n2,GAIN,1\n"), &first),
              QStringLiteral("512\n2,GAIN,1\n"));
    EXPECT_EQ(first, -1);
    // One entry with an empty name matches no line, so again no first line is reported.
    setRead({{"", "1"}});
    merged("7477", "General", QStringLiteral("512\n2,GAIN,1\n"), &first);
    EXPECT_EQ(first, -1);
}

TEST_F(CalibrationImport, AValueThatIsNotANumberIsAnError) {
    setRead({{"GAIN", "n/a"}});
    // 9806 parses each value as a number, and text that does not parse throws instead of being
    // written.
    EXPECT_THROW(merged("9806", "General", QStringLiteral("512\n2,GAIN,1\n")), CalibrationError);
}

TEST_F(CalibrationImport, MergedLinesAreRedAndCounted) {
    setRead({{"GAIN", "5"}, {"OFFS", "6"}});
    pub.CustomerCode = QStringLiteral("7477");
    CalibrationUpdate u(ctx);
    // VE lies between GAIN and OFFS and is not in the read list, so the count of 2 covers only
    // changed lines, not the span between them.
    u.load(writeFile(QStringLiteral("par.txt"), "512\r\n2,GAIN,1\r\n2,VE,3\r\n2,OFFS,0\r\n"));
    EXPECT_EQ(u.changedLineCount(), 0);
    u.merge();
    EXPECT_EQ(u.changedLineCount(), 2);
    // Block 1 is the GAIN line. Its first fragment, the leading "2", keeps the plain format, and
    // the fragment after it, from the comma on, is red.
    const QTextBlock gain = u.updated().findBlockByNumber(1);
    EXPECT_EQ(gain.begin().fragment().text(), QStringLiteral("2"));
    EXPECT_EQ((++gain.begin()).fragment().charFormat().foreground().color(), QColor(255, 0, 0));
}

TEST_F(CalibrationImport, TheSavedListingEndsWithExactlyOneLineBreak) {
    // A save always writes CRLF. A final line without a break gets one, a trailing empty line that
    // is present is kept, and an LF file is written back with CRLF.
    const struct {
        const char* file;
        const char* saved;
    } cases[] = {
        {"512\r\n2,GAIN,1\r\n", "512\r\n2, GAIN,7\r\n"},
        {"512\r\n2,GAIN,1", "512\r\n2, GAIN,7\r\n"},
        {"512\r\n2,GAIN,1\r\n\r\n", "512\r\n2, GAIN,7\r\n\r\n"},
        {"512\n2,GAIN,1\n", "512\r\n2, GAIN,7\r\n"},
        // Every other byte as it was: a no-break space, a lone CR, a character of the upper half.
        {"512 \xA0x\r\n2,GAIN,1\r\n2,N\xE9\r,5\r\n", "512 \xA0x\r\n2, GAIN,7\r\n2,N\xE9\r,5\r\n"},
    };
    // 7477 keeps the read text, so every case expects "2, GAIN,7".
    setRead({{"GAIN", "7"}});
    pub.CustomerCode = QStringLiteral("7477");
    for (const auto& c : cases) {
        // A new update per case, so each file is loaded from scratch.
        CalibrationUpdate u(ctx);
        u.load(writeFile(QStringLiteral("par.txt"), c.file));
        u.merge();
        const QString out = dir.filePath(QStringLiteral("out.txt"));
        QString error;
        ASSERT_TRUE(u.save(out, &error)) << qPrintable(error);
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray(c.saved)) << c.file;
    }
}

TEST_F(CalibrationImport, AFailedSaveLeavesNoFileAndSaysWhy) {
    setRead({{"GAIN", "7"}});
    CalibrationUpdate u(ctx);
    u.load(writeFile(QStringLiteral("par.txt"), "512\r\n2,GAIN,1\r\n"));
    QString error;
    // The folder does not exist, so the write fails, and the reason comes back through the error
    // string rather than an exception.
    EXPECT_FALSE(u.save(dir.filePath(QStringLiteral("no/such/folder/out.txt")), &error));
    EXPECT_FALSE(error.isEmpty());
    // Loading a file that is not there throws CalibrationError.
    EXPECT_THROW(u.load(dir.filePath(QStringLiteral("absent.txt"))), CalibrationError);
}

// The update without a window: merge, identity as read, update.txt in the application folder.
TEST_F(CalibrationImport, UpdateWithoutWindowWritesUpdateTxt) {
    // 9806 General fixes both the layout of the header keys and the signed-word encoding, which
    // turns GAIN 40000 into -25536.
    pub.CustomerCode = QStringLiteral("9806");
    pub.DeviceType = QStringLiteral("General");
    setHeaderKeys(pub);
    setRead({{"GAIN", "40000"}});
    pub.Window319Text = QStringLiteral("PN1");
    pub.Window323Text = QStringLiteral("SN2");
    pub.Window325Text = QStringLiteral("C");
    // These are window numbers. Only the part number, serial and HW level are read, so only those
    // three fields are expected to change.
    pub.IdentificationRead = {319, 323, 325};
    // With empty identity texts each identity word holds two padding spaces, 32 * 256 + 32 = 8224.
    const QString listing = identityListing(pub, IdentityTexts());
    const QString path = writeFile(QStringLiteral("par.txt"), crlf(listing));
    const QString saved = UpdateListingWithoutWindow(ctx, path, QString());
    EXPECT_EQ(saved, dir.filePath(QStringLiteral("update.txt")));
    // The run's parameter file now points at update.txt, not at the chosen listing.
    EXPECT_EQ(pub.ParameterFilePath, saved);
    IdentityTexts identity;
    identity[size_t(IdentityField::PartNumber)] = QStringLiteral("PN1");
    identity[size_t(IdentityField::Serial)] = QStringLiteral("SN2");
    identity[size_t(IdentityField::ModifLev)] = QStringLiteral("C");
    QString expected = identityListing(pub, identity);
    // The identity words now carry the read texts, and GAIN goes from 100 to -25536.
    expected.replace(QLatin1String("2,GAIN,100"), QLatin1String("2,GAIN,-25536"));
    QFile f(saved);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), crlf(expected));
    QFile original(path);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(original.readAll(), crlf(listing)); // the chosen listing is untouched
    EXPECT_EQ(pub.CalibrationDone, 0);
}
