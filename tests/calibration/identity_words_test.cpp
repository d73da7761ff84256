/*
 * Tests how identity texts travel through calibration listings. A word packs two characters into
 * one number, high byte first. A layout, chosen from the customer code and then the device type,
 * sets how many words are read and at which occurrence of the key. DecodeIdentity fills one box
 * per field from a listing that identityListing built. EncodeIdentity rewrites those words in
 * place in a QTextDocument. The fixture tests share pub and op from CalibrationFixture, and
 * op.shown collects each message with its text and icon. Before decoding, the tests call
 * setHeaderKeys and then DeriveHeaderSearchKeys.
 */
#include "calibration_fixture.h"

#include "calibration/calibration_coding.h"
#include "calibration/calibration_update.h"
#include "tests/platform/qt_print.h"

#include <QTextDocument>

using namespace kor;
using namespace kor::test;

namespace {

using F = IdentityField;

// Gives every field a different text, so a word read into the wrong field shows up as a mismatch.
// ProcessNum has one character and Boundary has seven, which the test further down relies on.
IdentityTexts sampleIdentity() {
    IdentityTexts t;
    t[size_t(F::PartNumber)] = QStringLiteral("PN-0012345");
    t[size_t(F::Serial)] = QStringLiteral("SN2026A001");
    t[size_t(F::ModifLev)] = QStringLiteral("HW-C");
    t[size_t(F::PumpModel)] = QStringLiteral("MODEL-77");
    t[size_t(F::PumpSpecial)] = QStringLiteral("SP1");
    t[size_t(F::PumpSerialNumber)] = QStringLiteral("PS00000042");
    t[size_t(F::MechModLev)] = QStringLiteral("MECH-B");
    t[size_t(F::Operator)] = QStringLiteral("OP17");
    t[size_t(F::LineBench)] = QStringLiteral("L2B3");
    t[size_t(F::TestStarting)] = QStringLiteral("261213");
    t[size_t(F::ProcessNum)] = QStringLiteral("7");
    t[size_t(F::Boundary)] = QStringLiteral("12.5BAR");
    return t;
}

// A decoded box holds the field at its full width IdentityCharacters(f), with trailing blanks
// included, so each expected text is padded the same way.
QString padded(const QString& s, int n) {
    return s.leftJustified(n, QLatin1Char(' '));
}

} // namespace

TEST(IdentityWord, TwoCharactersInTheHighAndLowByte) {
    // Reading starts at the given index, here just past ",K,". 16706 is 65*256 + 66: 'A' in the
    // high byte and 'B' in the low byte.
    EXPECT_EQ(DecodeIdentityWord(QStringLiteral(",K,16706\n"), 3), QStringLiteral("AB"));
    EXPECT_EQ(wordOf(QLatin1Char('A'), QLatin1Char('B')), 16706);
    // A word below 10000 reads its leading digits, whatever follows it.
    EXPECT_EQ(DecodeIdentityWord(QStringLiteral("8224\n2,X"), 0), QStringLiteral("  "));
    // 8224 is 32*256 + 32, which is two blanks. The same four digits decode alike with or without
    // text after them.
    EXPECT_EQ(DecodeIdentityWord(QStringLiteral("8224"), 0), QStringLiteral("  "));
    // A word that starts with a non-digit throws CalibrationError, and so does empty text.
    EXPECT_THROW(DecodeIdentityWord(QStringLiteral("xy123"), 0), CalibrationError);
    EXPECT_THROW(DecodeIdentityWord(QStringLiteral(""), 0), CalibrationError);
}

TEST(IdentityLayouts, ChosenByCustomerThenDevice) {
    Public pub;
    pub.CustomerCode = QStringLiteral("9806");
    pub.DeviceType = QStringLiteral("415 / 627");
    // Customer 9806 chooses S even with the device "415 / 627". Customer 7477 chooses P for that
    // device and G for "7QRM".
    EXPECT_EQ(ChooseIdentityLayout(pub), IdentityLayout::S);
    pub.CustomerCode = QStringLiteral("7477");
    EXPECT_EQ(ChooseIdentityLayout(pub), IdentityLayout::P);
    pub.DeviceType = QStringLiteral("7QRM");
    EXPECT_EQ(ChooseIdentityLayout(pub), IdentityLayout::G);

    // Returns the number of words across all groups, together with the occurrence of the last one.
    auto count = [](IdentityLayout l, const char* device) {
        int n = 0, last = 0;
        for (const auto& g : IdentityGroups(l, QLatin1String(device)))
            for (const auto& w : g.words) {
                ++n;
                last = w.occurrence;
            }
        return std::pair(n, last);
    };
    // The same layout G gives 46 words for "General" and 32 for "7QRM". In each pair the last
    // occurrence equals the word count.
    EXPECT_EQ(count(IdentityLayout::G, "General"), std::pair(46, 46));
    EXPECT_EQ(count(IdentityLayout::G, "7QRM"), std::pair(32, 32));
    EXPECT_EQ(count(IdentityLayout::S, ""), std::pair(15, 15));
    // For P only the word count is checked.
    EXPECT_EQ(count(IdentityLayout::P, "415 / 627").first, 32);
}

class IdentityDecoding : public CalibrationFixture {};

// Decoding a listing written from an identity gives that identity back, in every layout.
TEST_F(IdentityDecoding, ReadsEveryLayoutsWordsIntoTheFileBoxes) {
    // Lists the fields each customer and device decodes. A field left out of a case must keep its
    // "stale" box.
    const struct {
        const char* customer;
        const char* device;
        std::vector<F> fields;
    } cases[] = {
        {"7477",
         "General",
         {F::PartNumber, F::Serial, F::ModifLev, F::PumpModel, F::PumpSpecial, F::PumpSerialNumber,
          F::MechModLev, F::Operator, F::LineBench, F::TestStarting, F::ProcessNum, F::Boundary}},
        {"7477",
         "7QRM",
         {F::PartNumber, F::Serial, F::ModifLev, F::PumpModel, F::PumpSpecial, F::PumpSerialNumber,
          F::MechModLev}},
        {"7477",
         "415 / 627",
         {F::PartNumber, F::Serial, F::ModifLev, F::PumpModel, F::PumpSpecial, F::PumpSerialNumber,
          F::MechModLev}},
        {"9806", "General", {F::PartNumber, F::Serial, F::ModifLev}},
    };
    const IdentityTexts identity = sampleIdentity();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.customer) + " " + c.device);
        pub.CustomerCode = QLatin1String(c.customer);
        pub.DeviceType = QLatin1String(c.device);
        setHeaderKeys(pub);
        DeriveHeaderSearchKeys(pub);
        const QString text = identityListing(pub, identity);
        IdentityTexts boxes;
        // Filling the boxes with "stale" shows which boxes a decode leaves alone.
        boxes.fill(QStringLiteral("stale"));
        DecodeIdentity(text, pub, op, boxes);
        // The second run must end with the same boxes as the first, so a decode does not add to
        // what an earlier one left.
        DecodeIdentity(text, pub, op, boxes); // twice: each run starts the boxes empty
        for (int i = 0; i < kIdentityFieldCount; ++i) {
            const F f = fieldAt(i);
            const bool decoded = std::find(c.fields.begin(), c.fields.end(), f) != c.fields.end();
            EXPECT_EQ(boxes[i],
                      decoded ? padded(identity[i], IdentityCharacters(f)) : QStringLiteral("stale"))
                << i;
        }
        // A listing built from the same keys decodes without any message.
        EXPECT_TRUE(op.shown.empty());
    }
}

TEST_F(IdentityDecoding, ProcessCountOneCharacterBoundaryPressureSeven) {
    pub.DeviceType = QStringLiteral("General");
    setHeaderKeys(pub);
    DeriveHeaderSearchKeys(pub);
    IdentityTexts boxes;
    DecodeIdentity(identityListing(pub, sampleIdentity()), pub, op, boxes);
    // These are compared with the raw sample, without padding: one and seven characters already
    // fill these two fields.
    EXPECT_EQ(boxes[size_t(F::ProcessNum)], QStringLiteral("7"));
    EXPECT_EQ(boxes[size_t(F::Boundary)], QStringLiteral("12.5BAR"));
}

TEST_F(IdentityDecoding, MissingFirstKeyIsReportedAndDecodesNothing) {
    pub.DeviceType = QStringLiteral("General");
    setHeaderKeys(pub);
    DeriveHeaderSearchKeys(pub);
    IdentityTexts boxes;
    boxes.fill(QStringLiteral("kept"));
    // This listing holds no identity key at all, only a bare number and a VREF line.
    DecodeIdentity(QStringLiteral("512\n2,VREF,4096\n"), pub, op, boxes);
    ASSERT_EQ(op.shown.size(), 1u);
    // The search key without its last two characters.
    EXPECT_EQ(op.shown[0].text, QStringLiteral("Parameter \"ID_WOR\" not found"));
    // A missing first key shows a Critical message, and it is the only message.
    EXPECT_EQ(op.shown[0].icon, Icon::Critical);
    for (const QString& b : boxes)
        EXPECT_TRUE(b.isEmpty()); // emptied before the key was looked for
}

TEST_F(IdentityDecoding, SearchKeysAreDerivedOnlyWhenPending) {
    pub.HeaderLines[0] = QStringLiteral(",ABC,");
    pub.HeaderLinesPending = true;
    DeriveHeaderSearchKeys(pub);
    // The leading comma of the header line is dropped to form the search key.
    EXPECT_EQ(pub.HeaderSearchKeys.value(0), QStringLiteral("ABC,"));
    EXPECT_FALSE(pub.HeaderLinesPending);
    pub.HeaderLines[0] = QString(); // an empty entry leaves the previous key
    pub.HeaderLines[1] = QStringLiteral(",XY,");
    // HeaderLinesPending was cleared by the call above, so nothing is derived and key 1 stays
    // empty even though HeaderLines[1] is set.
    DeriveHeaderSearchKeys(pub);
    EXPECT_TRUE(pub.HeaderSearchKeys.value(1).isEmpty());
    pub.HeaderLinesPending = true;
    DeriveHeaderSearchKeys(pub);
    // With the flag set again, entry 0 is empty and keeps "ABC,", while entry 1 is derived as
    // "XY,".
    EXPECT_EQ(pub.HeaderSearchKeys.value(0), QStringLiteral("ABC,"));
    EXPECT_EQ(pub.HeaderSearchKeys.value(1), QStringLiteral("XY,"));
}

class IdentityEncoding : public CalibrationFixture {};

// Writing an identity over a listing of another one, then decoding it, gives the written identity; the
// lines around the words are untouched and no word swallows a line break.
TEST_F(IdentityEncoding, WrittenWordsDecodeToTheUpdateIdentity) {
    for (const char* device : {"General", "7QRM", "415 / 627"}) {
        for (const char* customer : {"7477", "9806"}) {
            SCOPED_TRACE(std::string(customer) + " " + device);
            pub.CustomerCode = QLatin1String(customer);
            pub.DeviceType = QLatin1String(device);
            setHeaderKeys(pub);
            DeriveHeaderSearchKeys(pub);
            IdentityTexts blank; // words of two blanks: 8224, four digits
            QTextDocument doc(identityListing(pub, blank));
            // The block count is kept so the test can check that no line break is added or
            // removed.
            const int lines = doc.blockCount();
            const IdentityTexts identity = sampleIdentity();
            // The counter starts at zero and must stay there when every word finds its place.
            pub.MarkedValueFailed = 0;
            EXPECT_TRUE(EncodeIdentity(identity, doc, pub, op));
            EXPECT_EQ(pub.MarkedValueFailed, 0);
            EXPECT_EQ(doc.blockCount(), lines);
            // The whole text must equal a listing built straight from the identity: only the word
            // values change.
            EXPECT_EQ(doc.toPlainText(), identityListing(pub, identity));
            // ... and back to blanks: five digits become four.
            EXPECT_TRUE(EncodeIdentity(blank, doc, pub, op));
            EXPECT_EQ(doc.toPlainText(), identityListing(pub, blank));
            EXPECT_TRUE(op.shown.empty());
        }
    }
}

TEST_F(IdentityEncoding, AWordThatCannotBeWrittenIsReportedAndTheOthersStillWritten) {
    // Customer 9806 chooses layout S, which has 15 words.
    pub.CustomerCode = QStringLiteral("9806");
    setHeaderKeys(pub);
    IdentityTexts identity = sampleIdentity();
    // Only ten words in the listing: the HW modification level (occurrences 11-15) has nowhere to go.
    const QString full = identityListing(pub, IdentityTexts());
    QStringList lines = full.split(QLatin1Char('\n'));
    QStringList cut;
    int words = 0;
    for (const QString& l : lines)
        if (!l.contains(kKeyS) || ++words <= 10) cut << l;
    QTextDocument doc(cut.join(QLatin1Char('\n')));
    // One word that cannot be written makes the whole encoding return false.
    EXPECT_FALSE(EncodeIdentity(identity, doc, pub, op));
    // The counter rises once here, although five words have no place.
    EXPECT_EQ(pub.MarkedValueFailed, 1);
    // One message for each unplaced word, occurrences 11 to 15.
    ASSERT_EQ(op.shown.size(), 5u);
    EXPECT_EQ(op.shown[0].text, QStringLiteral("Parameter not found:\r\n,IDENT_WORD,\r\n    "));
    // The part and serial numbers are written all the same.
    QStringList expected;
    words = 0;
    // The expected text is cut in the same way from the full identity listing, so the first ten
    // words must hold the written values.
    for (const QString& l : identityListing(pub, identity).split(QLatin1Char('\n')))
        if (!l.contains(kKeyS) || ++words <= 10) expected << l;
    EXPECT_EQ(doc.toPlainText(), expected.join(QLatin1Char('\n')));
}
