// The Calibration window and the Revision dialog, offscreen, with a scripted operator.

#include "calibration_fixture.h"

#include "calibration/calibration.h"
#include "calibration/revision.h"
#include "tests/platform/qt_print.h"

#include <QElapsedTimer>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <cstdio>

using namespace kor;
using namespace kor::test;

namespace {

using F = IdentityField;

// Each test starts from customer 7477 with a General device, three identity window texts, one read
// entry GAIN = 40000, and every identity field counted as read.
class CalibrationWindow : public CalibrationFixture {
protected:
    CalibrationWindow() {
        pub.CustomerCode = QStringLiteral("7477");
        pub.DeviceType = QStringLiteral("General");
        pub.Window319Text = QStringLiteral("PN-1");
        pub.Window323Text = QStringLiteral("SN7");
        pub.Window325Text = QStringLiteral("HW-A");
        pub.CalParamNames[0] = QStringLiteral("GAIN");
        pub.CalParamValues[0] = QStringLiteral("40000");
        // One entry: index 0 is the last.
        pub.CalEntryLast = 0;
        // As a complete NORDAX read of a general model leaves it: every identity field read.
        for (int i = 0; i < kIdentityFieldCount; ++i)
            pub.IdentificationRead.insert(IdentityWindow(fieldAt(i)));
    }
    // The identity the controller read, as the listing carries it (so no box differs).
    IdentityTexts readIdentity() const {
        // Builds the identity from the read texts field by field, so a listing made from it
        // matches what the window compares against.
        IdentityTexts t;
        for (int i = 0; i < kIdentityFieldCount; ++i)
            t[size_t(i)] = ReadIdentityText(pub, fieldAt(i));
        return t;
    }
    // A listing of the current layout at `name`, with `lines` further parameters to scroll through.
    QString listing(const IdentityTexts& identity, const QString& name = QStringLiteral("par.txt"),
                    int lines = 0) {
        // Keys are rebuilt on each call because tests change customer or device, and with them the
        // layout, between listings.
        setHeaderKeys(pub);
        QString extra;
        for (int i = 0; i < lines; ++i)
            extra += QStringLiteral("2,P%1,%1\n").arg(i);
        // Written with CRLF like a real listing, and the file's path is returned so it can be
        // opened.
        return writeFile(name, crlf(identityListing(pub, identity, extra)));
    }
    std::unique_ptr<Calibration> open(const QString& path) {
        // The password check answers with passwordAccepted. showRevision replaces the modal
        // Revision dialog: a test can script it, and otherwise it is accepted at once with OK.
        auto w = std::make_unique<Calibration>(ctx, path, [this] { return passwordAccepted; });
        w->showRevision = [this](Revision& r) {
            if (revisionScript)
                revisionScript(r);
            else
                r.onCmdOKClick();
        };
        return w;
    }
    // Box colours are detected from the style sheet text: yellow marks a changed field, grey a
    // field that was not read.
    static bool yellow(QLineEdit* box) { return box->styleSheet().contains(QLatin1String("#FFFF00")); }
    static bool grey(QLineEdit* box) { return box->styleSheet().contains(QLatin1String("#D3D3D3")); }
    // Lines of a pane that hold red text.
    static int redLines(QTextEdit* pane) {
        int n = 0;
        for (QTextBlock b = pane->document()->begin(); b.isValid(); b = b.next()) {
            bool red = false;
            for (auto it = b.begin(); !it.atEnd(); ++it)
                red = red || it.fragment().charFormat().foreground().color() == QColor(255, 0, 0);
            n += red;
        }
        return n;
    }
    QByteArray updateTxt() const {
        QFile f(dir.filePath(QStringLiteral("update.txt")));
        // A marker instead of empty bytes, so a missing file shows up plainly in a failed
        // comparison.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
    }

    // By default the password is refused.
    bool passwordAccepted = false;
    std::function<void(Revision&)> revisionScript;
};

} // namespace

// RichTextBox1 holds the update, with the merged GAIN in the 7477 form, and RichTextBox2 the file
// as read. The identity boxes are padded to ten characters, as "PN-1" plus six spaces shows, and
// the update boxes are read-only.
TEST_F(CalibrationWindow, OpensWithBothPanesTheMergeAndTheProposedName) {
    auto w = open(listing(readIdentity()));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Calibration Update"));
    EXPECT_FALSE(w->loadFailed());
    EXPECT_TRUE(w->cmdOK->isEnabled());
    EXPECT_TRUE(w->RichTextBox1->toPlainText().contains(QLatin1String("2, GAIN,40000\n")));
    EXPECT_TRUE(w->RichTextBox2->toPlainText().contains(QLatin1String("2,GAIN,100\n")));
    EXPECT_EQ(w->LabelChanges->text(), QStringLiteral("1 lines changed"));
    for (int i = 0; i < kIdentityFieldCount; ++i) {
        EXPECT_FALSE(yellow(w->updateBoxes[size_t(i)])) << i;
        EXPECT_FALSE(w->updateBoxes[size_t(i)]->isEnabled());
    }
    EXPECT_EQ(w->fileBoxes[size_t(F::PartNumber)]->text(), QStringLiteral("PN-1      "));
    EXPECT_EQ(w->updateBoxes[size_t(F::PartNumber)]->objectName(), QStringLiteral("txtPartNumberUpd"));
    EXPECT_EQ(pub.CalibrationDone, 0);
    EXPECT_TRUE(op.shown.empty());
}

// Only the serial differs between file and read text, so only its box turns yellow.
TEST_F(CalibrationWindow, OneChangedCharacterTurnsItsBoxYellow) {
    IdentityTexts onFile = readIdentity();
    onFile[size_t(F::Serial)] = QStringLiteral("SN8");
    auto w = open(listing(onFile));
    for (int i = 0; i < kIdentityFieldCount; ++i)
        EXPECT_EQ(yellow(w->updateBoxes[size_t(i)]), fieldAt(i) == F::Serial) << i;
    // The changed serial number reads black on its yellow ground: its darkest pixels are the text's.
    QLineEdit* serial = w->updateBoxes[size_t(F::Serial)];
    // The box has to be shown before it can be grabbed and painted.
    w->show();
    const QImage shot = serial->grab().toImage();
    int darkest = 255;
    // A three-pixel margin skips the frame, so the darkest pixel left belongs to the text.
    for (int y = 3; y < shot.height() - 3; ++y)
        for (int x = 3; x < shot.width() - 3; ++x)
            darkest = qMin(darkest, qGray(shot.pixel(x, y)));
    EXPECT_LT(darkest, 60) << "the text is drawn pale";
}

TEST_F(CalibrationWindow, LabelsShowShortPathsWholeAndLongOnesByTheirEnd) {
    for (int length : {35, 36}) {
        // A short base under /tmp lets the path be padded to an exact length of 35 or 36.
        QTemporaryDir shortDir(QStringLiteral("/tmp/kc-XXXXXX"));
        const QString base = shortDir.path() + QLatin1Char('/');
        const QString path =
            base + QString(length - int(base.size()) - 4, QLatin1Char('a')) + QStringLiteral(".txt");
        ASSERT_EQ(path.size(), length);
        // The proposed name puts "_" and the read serial before ".txt".
        const QString proposed = path.left(length - 4) + QStringLiteral("_SN7.txt");
        QFile::copy(listing(readIdentity()), path);
        auto w = open(path);
        // A path of up to 35 characters is shown whole; at 36 the label shows "..." and the last
        // 35 characters.
        if (length == 35) {
            EXPECT_EQ(w->Label1->text(), proposed);
            EXPECT_EQ(w->Label2->text(), path);
        } else {
            EXPECT_EQ(w->Label1->text(), QStringLiteral("...") + proposed.right(35));
            EXPECT_EQ(w->Label2->text(), QStringLiteral("...") + path.right(35));
        }
    }
}

TEST_F(CalibrationWindow, AnEmptySerialNumberProposesXxx) {
    // With an empty serial the proposal uses "xxx" in its place. A "/" in the serial becomes "_",
    // so "../a" gives "par_.._a.txt".
    pub.Window323Text.clear();
    const QString path = listing(readIdentity());
    auto w = open(path);
    EXPECT_TRUE(w->Label1->text().endsWith(QLatin1String("par_xxx.txt"))) << qPrintable(w->Label1->text());
    EXPECT_EQ(ProposedListingName(QStringLiteral("/l/par.txt"), QString()), QStringLiteral("/l/par_xxx.txt"));
    EXPECT_EQ(ProposedListingName(QStringLiteral("/l/par.txt"), QStringLiteral("../a")),
              QStringLiteral("/l/par_.._a.txt"));
}

// Visible identity rows by customer and device: 9806 General shows 3, 7477 with 415 / 627 shows 7,
// and the other two cases show 12. Each row's two boxes and two labels appear or hide together.
TEST_F(CalibrationWindow, RowsShownPerCustomerAndDevice) {
    const struct {
        const char* customer;
        const char* device;
        int visible;
    } cases[] = {
        {"9806", "General", 3}, {"7477", "415 / 627", 7}, {"7477", "7QRM", 12}, {"7477", "General", 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.customer) + " " + c.device);
        pub.CustomerCode = QLatin1String(c.customer);
        pub.DeviceType = QLatin1String(c.device);
        auto w = open(listing(readIdentity()));
        // isVisible is only true once the window is shown.
        w->show();
        int visible = 0;
        for (int i = 0; i < kIdentityFieldCount; ++i) {
            const bool v = w->updateBoxes[size_t(i)]->isVisible();
            EXPECT_EQ(w->fileBoxes[size_t(i)]->isVisible(), v);
            EXPECT_EQ(w->updateLabels[size_t(i)]->isVisible(), v);
            EXPECT_EQ(w->fileLabels[size_t(i)]->isVisible(), v);
            visible += v;
        }
        EXPECT_EQ(visible, c.visible);
        if (QLatin1String(c.device) == QLatin1String("7QRM")) {
            // Shown, but both sides blank.
            EXPECT_EQ(w->updateBoxes[size_t(F::Operator)]->text(), QString(10, QLatin1Char(' ')));
            EXPECT_EQ(w->fileBoxes[size_t(F::Boundary)]->text(), QString(10, QLatin1Char(' ')));
        }
        EXPECT_TRUE(op.shown.empty());
    }
}

TEST_F(CalibrationWindow, AHeldScrollButtonMovesBothPanesTogetherAndStopsOnRelease) {
    // 400 extra lines make the panes long enough to scroll.
    auto w = open(listing(readIdentity(), QStringLiteral("par.txt"), 400));
    w->show();
    QScrollBar* one = w->RichTextBox1->verticalScrollBar();
    QScrollBar* two = w->RichTextBox2->verticalScrollBar();
    one->setValue(0);
    two->setValue(0);
    // Pressing sets ScrollHeld, and the held button keeps scrolling until release clears the flag.
    QTest::mousePress(w->cmdDown, Qt::LeftButton);
    EXPECT_TRUE(w->ScrollHeld);
    QTest::qWait(150);
    QTest::mouseRelease(w->cmdDown, Qt::LeftButton);
    EXPECT_FALSE(w->ScrollHeld);
    const int moved = one->value();
    // 150 ms of holding moves at least one line height, and the second pane follows the first
    // exactly.
    EXPECT_GE(moved, Calibration::LineHeight(w->RichTextBox1));
    EXPECT_EQ(two->value(), moved);
    // Waiting after release checks that no further step fires once the button is up.
    QTest::qWait(100);
    EXPECT_EQ(one->value(), moved);
    EXPECT_EQ(two->value(), moved);
    // A single click moves at least one line, up as well.
    QTest::mouseClick(w->cmdUp, Qt::LeftButton);
    EXPECT_LT(one->value(), moved);
    EXPECT_EQ(two->value(), one->value());
}

// The file's serial OLD differs from the read SN7, so the proposal and the saved update both carry
// SN7.
TEST_F(CalibrationWindow, OkAnsweredNoWritesUpdateTxtAndPointsTheRunAtIt) {
    IdentityTexts onFile = readIdentity();
    onFile[size_t(F::Serial)] = QStringLiteral("OLD");
    auto w = open(listing(onFile));
    // No to the save question: the update goes to update.txt in the application folder, and the
    // run is pointed at it.
    op.queueAnswer(Answer::No);
    w->onCmdOKClick();
    ASSERT_EQ(op.shown.size(), 2u);
    EXPECT_EQ(op.shown[0].text, QStringLiteral("Save the file par_SN7.txt before programming?"));
    EXPECT_EQ(op.shown[0].buttons, Buttons::YesNo);
    EXPECT_EQ(op.shown[0].icon, Icon::Question);
    const QString update = dir.filePath(QStringLiteral("update.txt"));
    // No says what is programmed now.
    EXPECT_EQ(op.shown[1].text, QStringLiteral("The update is programmed from ") + update);
    EXPECT_EQ(op.shown[1].icon, Icon::Information);
    EXPECT_EQ(w->savedPath(), update);
    EXPECT_EQ(pub.ParameterFilePath, update);
    EXPECT_EQ(pub.CalibrationDone, 0);
    // The dialog ends accepted and the update is not abandoned.
    EXPECT_EQ(w->result(), QDialog::Accepted);
    QFile f(update);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QString expected = identityListing(pub, readIdentity());
    // Merged GAIN in the 7477 form: a space after the comma and the read text.
    expected.replace(QLatin1String("2,GAIN,100"), QLatin1String("2, GAIN,40000"));
    EXPECT_EQ(f.readAll(), crlf(expected));
}

TEST_F(CalibrationWindow, OkAnsweredYesSavesTheChosenFileOrAbandonsOnCancel) {
    const QString path = listing(readIdentity());
    {
        auto w = open(path);
        // Yes and a chosen name: the update is written there, with the parameters-file filter, and
        // no update.txt is made.
        op.queueAnswer(Answer::Yes);
        const QString chosen = dir.filePath(QStringLiteral("chosen.txt"));
        op.queueFile(chosen);
        w->onCmdOKClick();
        EXPECT_EQ(w->savedPath(), chosen);
        EXPECT_TRUE(QFile::exists(chosen));
        EXPECT_EQ(op.fileFilters.value(0), kFilterParametersFile);
        EXPECT_EQ(pub.CalibrationDone, 0);
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("update.txt"))));
    }
    {
        auto w = open(path);
        op.queueAnswer(Answer::Yes);
        // An empty name writes nothing and abandons nothing, so OK can be pressed again.
        op.queueFile(QString()); // an empty name: nothing written, the window stays
        w->onCmdOKClick();
        EXPECT_TRUE(w->savedPath().isEmpty());
        EXPECT_EQ(pub.CalibrationDone, 0);
        op.queueAnswer(Answer::Yes);
        // A cancelled file dialog abandons the update and rejects the window.
        op.queueFile(std::nullopt); // cancelled: abandoned
        w->onCmdOKClick();
        EXPECT_TRUE(w->savedPath().isEmpty());
        EXPECT_EQ(pub.CalibrationDone, 1);
        EXPECT_EQ(w->result(), QDialog::Rejected);
    }
}

TEST_F(CalibrationWindow, AnUpdateTxtThatCannotBeWrittenKeepsTheWindowOpen) {
    const QString path = listing(readIdentity());
    // The application folder is changed after the context was built, so update.txt cannot be
    // written.
    ctx.appFolder = dir.filePath(QStringLiteral("no/such/folder"));
    auto w = open(path);
    op.queueAnswer(Answer::No);
    w->onCmdOKClick();
    ASSERT_EQ(op.shown.size(), 2u);
    // The second message starts with "Cannot write ", nothing counts as saved, and OK stays
    // enabled for another try.
    EXPECT_TRUE(op.shown[1].text.startsWith(QLatin1String("Cannot write "))) << qPrintable(op.shown[1].text);
    EXPECT_TRUE(w->savedPath().isEmpty());
    EXPECT_EQ(pub.CalibrationDone, 0);
    EXPECT_TRUE(w->cmdOK->isEnabled());
}

TEST_F(CalibrationWindow, CloseAbandonsAndAMissingParameterLeavesOnlyClose) {
    {
        auto w = open(listing(readIdentity()));
        // Close abandons the update.
        QTest::mouseClick(w->CmdClose, Qt::LeftButton);
        EXPECT_EQ(pub.CalibrationDone, 1);
    }
    pub.CalibrationDone = 0;
    // A read name that is absent from the listing stops the merge as the window opens. Only Close
    // stays enabled, and the message is the only one shown.
    pub.CalParamNames[0] = QStringLiteral("ABSENT");
    auto w = open(listing(readIdentity()));
    EXPECT_EQ(pub.CalibrationDone, 1);
    EXPECT_EQ(op.texts(), QStringList{QStringLiteral("Parameter \"ABSENT\" not found")});
    for (QWidget* c :
         {static_cast<QWidget*>(w->cmdOK), static_cast<QWidget*>(w->cmdUp), static_cast<QWidget*>(w->cmdDown),
          static_cast<QWidget*>(w->RichTextBox1), static_cast<QWidget*>(w->RichTextBox2)})
        EXPECT_FALSE(c->isEnabled());
    EXPECT_TRUE(w->CmdClose->isEnabled());
}

TEST_F(CalibrationWindow, ALoadErrorEndsTheWindowAndAbandonsTheUpdate) {
    // 9806 parses values as numbers, so this text fails the load, whereas 7477 would copy it as it
    // is.
    pub.CalParamValues[0] = QStringLiteral("not a number");
    pub.CustomerCode = QStringLiteral("9806");
    auto w = open(listing(readIdentity()));
    EXPECT_TRUE(w->loadFailed());
    EXPECT_EQ(op.texts(), QStringList{QStringLiteral("Impossible to complete the calibration import")});
    EXPECT_EQ(op.shown[0].icon, Icon::Critical);
    EXPECT_EQ(op.shown[0].details, QStringLiteral("\"not a number\" is not a number"));
    EXPECT_EQ(pub.CalibrationDone, 1);
    // exec returns Rejected at once after a failed load, without waiting for the operator.
    EXPECT_EQ(w->exec(), QDialog::Rejected); // returns at once
}

TEST_F(CalibrationWindow, AReadIdentityTextLongerThanItsFieldIsNamedInTheDetails) {
    // A controller whose test starting date reads as eight characters, where the field holds six.
    const QString path = listing(readIdentity());
    pub.Window328Text = QStringLiteral("20240115");
    auto w = open(path);
    EXPECT_TRUE(w->loadFailed());
    EXPECT_EQ(op.texts(), QStringList{QStringLiteral("Impossible to complete the calibration import")});
    EXPECT_EQ(op.shown[0].details, QStringLiteral("the read text \"20240115\" is longer than 6 characters"));
    EXPECT_EQ(pub.CalibrationDone, 1);
}

TEST_F(CalibrationWindow, AFailedWordWriteAbandonsWithoutSaving) {
    auto w = open(listing(readIdentity()));
    // The key is replaced after the window has opened, so the words of this field find no line
    // when OK writes them.
    pub.HeaderLines[6] = QStringLiteral(",NOWHERE,"); // the HW modification level's key
    // The preset 1 is expected back unchanged, so this OK's failures show up in messages and the
    // abandon flag instead.
    pub.MarkedValueFailed = 1;                        // a failure of an earlier OK does not count
    w->onCmdOKClick();
    // Five messages, one per word of the field; the update is abandoned and nothing is saved.
    EXPECT_EQ(op.texts().size(), 5); // one message per word of the field
    EXPECT_EQ(pub.MarkedValueFailed, 1);
    EXPECT_EQ(pub.CalibrationDone, 1);
    EXPECT_TRUE(w->savedPath().isEmpty());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("update.txt"))));
}

TEST_F(CalibrationWindow, RevisionTakesOverTheModificationLevelOnlyThroughOk) {
    pub.Window400Text = QStringLiteral("C400");
    // These texts fill the Revision dialog's rows 3 and 6.
    pub.FirmwareCrcText = QStringLiteral("1A2B");
    // OK without the password: the level as read.
    {
        auto w = open(listing(readIdentity()));
        // Without the password Modify leaves row 2, the HW level, disabled.
        Revision r(ctx, w->txtModifLevUpd, [] { return false; });
        EXPECT_EQ(r.windowTitle(), QStringLiteral("Revision"));
        EXPECT_EQ(r.txtRevision[3]->text(), QStringLiteral("C400"));
        EXPECT_EQ(r.txtRevision[6]->text(), QStringLiteral("1A2B"));
        EXPECT_EQ(r.labels[2]->text(), QStringLiteral("HW Modif. Level:"));
        r.onCmdModifyClick();
        EXPECT_FALSE(r.txtRevision[2]->isEnabled());
        r.onCmdOKClick();
        // OK writes the level to the update box as read, unpadded, and the box stays disabled.
        EXPECT_EQ(w->txtModifLevUpd->text(), QStringLiteral("HW-A"));
        EXPECT_FALSE(w->txtModifLevUpd->isEnabled());
    }
    // With the password the level can be edited; Exit takes nothing over, OK takes it.
    {
        auto w = open(listing(readIdentity()));
        // With the password Modify enables row 2.
        Revision r(ctx, w->txtModifLevUpd, [] { return true; });
        r.onCmdModifyClick();
        EXPECT_TRUE(r.txtRevision[2]->isEnabled());
        r.txtRevision[2]->setText(QStringLiteral("HW-B"));
        // Exit leaves the box as opened, padded to ten characters. The later OK still takes the
        // edited text.
        r.onCmdCloseClick();
        EXPECT_EQ(w->txtModifLevUpd->text(), QStringLiteral("HW-A      "));
        r.onCmdOKClick();
        EXPECT_EQ(w->txtModifLevUpd->text(), QStringLiteral("HW-B"));
    }
    // On a first run the dialog behind Modify sets up the customer: the level stays disabled.
    {
        // With purpose "Customer" Modify serves the customer setup and leaves the level disabled.
        // The purpose is then set to "ModLevel" for the blocks that follow.
        pub.PasswordPurpose = QStringLiteral("Customer");
        auto w = open(listing(readIdentity()));
        Revision r(ctx, w->txtModifLevUpd, [] { return true; });
        r.onCmdModifyClick();
        EXPECT_FALSE(r.txtRevision[2]->isEnabled());
        pub.PasswordPurpose = QStringLiteral("ModLevel");
    }
    // The new level goes into the listing with OK.
    {
        auto w = open(listing(readIdentity()));
        // The scripted dialog sets a new level and confirms it while the window's OK is handled,
        // before update.txt is written.
        revisionScript = [](Revision& r) {
            r.txtRevision[2]->setText(QStringLiteral("HW-Z"));
            r.onCmdOKClick();
        };
        op.queueAnswer(Answer::No);
        w->onCmdOKClick();
        // The new level differs from the file, so its box turns yellow, and its words are written
        // to the listing.
        EXPECT_TRUE(yellow(w->txtModifLevUpd));
        IdentityTexts expected = readIdentity();
        expected[size_t(F::ModifLev)] = QStringLiteral("HW-Z");
        QFile f(dir.filePath(QStringLiteral("update.txt")));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QString text = identityListing(pub, expected);
        text.replace(QLatin1String("2,GAIN,100"), QLatin1String("2, GAIN,40000"));
        EXPECT_EQ(f.readAll(), crlf(text));
    }
}

// Fields whose windows this pump's read did not give (the standard profile reads the part number, the
// serial number and the HW level): shown with the listing's text on grey, never yellow, and their words
// are kept as the listing has them; a read field that differs is yellow and written.
TEST_F(CalibrationWindow, FieldsNotReadKeepTheListingsWords) {
    // Only windows 319, 323 and 325 count as read.
    pub.IdentificationRead = {319, 323, 325};
    IdentityTexts onFile = readIdentity();
    onFile[size_t(F::Serial)] = QStringLiteral("SN8");
    onFile[size_t(F::PumpModel)] = QStringLiteral("KP415");
    onFile[size_t(F::PumpSpecial)] = QStringLiteral("S07");
    onFile[size_t(F::Operator)] = QStringLiteral("OP01");
    // Every field outside those three is changed in the file, to show that these values are kept,
    // not overwritten.
    onFile[size_t(F::TestStarting)] = QStringLiteral("240115");
    onFile[size_t(F::ProcessNum)] = QStringLiteral("3");
    onFile[size_t(F::Boundary)] = QStringLiteral("2.50bar");
    const QString path = listing(onFile);
    auto w = open(path);
    for (int i = 0; i < kIdentityFieldCount; ++i) {
        const F f = fieldAt(i);
        const bool read = f == F::PartNumber || f == F::Serial || f == F::ModifLev;
        QLineEdit* box = w->updateBoxes[size_t(i)];
        EXPECT_EQ(yellow(box), f == F::Serial) << i;
        EXPECT_EQ(grey(box), !read) << i;
        // Unread boxes are grey, carry a tooltip and mirror the file's text. Read boxes have no
        // tooltip.
        EXPECT_EQ(box->toolTip().isEmpty(), read) << i;
        if (!read) {
            EXPECT_EQ(box->text(), w->fileBoxes[size_t(i)]->text()) << i;
        }
    }
    // The mirrored text is padded to ten characters like a file box.
    EXPECT_EQ(w->updateBoxes[size_t(F::PumpModel)]->text(), QStringLiteral("KP415     "));
    op.queueAnswer(Answer::No);
    w->onCmdOKClick();
    EXPECT_EQ(pub.CalibrationDone, 0);
    IdentityTexts expected = onFile;
    // Only the read serial SN7 replaces a file value; every other field keeps its file text.
    expected[size_t(F::Serial)] = QStringLiteral("SN7");
    QString text = identityListing(pub, expected);
    text.replace(QLatin1String("2,GAIN,100"), QLatin1String("2, GAIN,40000"));
    EXPECT_EQ(updateTxt(), crlf(text));
}

// The label counts, and the pane marks, every line in which the update differs from the listing: the
// merged values and the identity words, from the moment the window opens; the same number of lines
// differ between the listing and the update.txt that OK writes.
TEST_F(CalibrationWindow, TheChangedLinesLabelCountsEveryLineThatDiffers) {
    // Read texts for the pump model and operator, so these read fields can differ from the file.
    pub.Window320Text = QStringLiteral("KP415");
    pub.Window326Text = QStringLiteral("OP01");
    IdentityTexts onFile = readIdentity();
    // "SN7" against "SN8": only the word holding the last two characters differs.
    onFile[size_t(F::Serial)] = QStringLiteral("SN8");      // 1 word of 5 differs
    onFile[size_t(F::PumpModel)] = QStringLiteral("OTHER"); // 3
    onFile[size_t(F::Operator)] = QStringLiteral("X");      // 2
    onFile[size_t(F::PartNumber)] = pub.Window319Text;      // none
    // Twenty extra lines, so unchanged lines surround the changed ones.
    const QString path = listing(onFile, QStringLiteral("par.txt"), 20);
    auto w = open(path);
    const QString atOpen = w->LabelChanges->text();
    const int markedAtOpen = redLines(w->RichTextBox1);
    op.queueAnswer(Answer::No);
    w->onCmdOKClick();

    QFile original(path);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    // Both files end with CRLF, so splitting at '\n' gives matching lines, each with a trailing
    // CR. Equal sizes mean no line was added or lost.
    const QList<QByteArray> before = original.readAll().split('\n');
    const QList<QByteArray> after = updateTxt().split('\n');
    ASSERT_EQ(before.size(), after.size());
    int differing = 0;
    for (qsizetype i = 0; i < before.size(); ++i)
        differing += before[i] != after[i];
    // 1 for GAIN plus 1, 3 and 2 identity words: 7 lines in all.
    EXPECT_EQ(differing, 1 + 1 + 3 + 2); // GAIN and the words
    const QString label = QStringLiteral("%1 lines changed").arg(differing);
    EXPECT_EQ(atOpen, label);
    EXPECT_EQ(w->LabelChanges->text(), label);
    // At open as well as after OK, the red lines in the update pane equal the differing lines, and
    // the file pane has none.
    EXPECT_EQ(markedAtOpen, differing);
    EXPECT_EQ(redLines(w->RichTextBox1), differing);
    EXPECT_EQ(redLines(w->RichTextBox2), 0);
}

// On a first run Modify in the revision dialog takes a customer code. The update that is open keeps the
// layout its words were read in (a code of layout S would put its words over those of layout G); the
// code takes effect when the window closes, and the operator is told so.
TEST_F(CalibrationWindow, ACustomerCodeTypedAtModifyTakesEffectAfterTheUpdate) {
    // With this purpose Modify runs the customer setup, which here sets the code to 9806.
    pub.PasswordPurpose = QStringLiteral("Customer");
    IdentityTexts onFile = readIdentity();
    onFile[size_t(F::Serial)] = QStringLiteral("OLD");
    const QString path = listing(onFile);
    Calibration w(ctx, path, [this] {
        pub.CustomerCode = QStringLiteral("9806"); // what the dialog "Customer Settings" does
        return true;
    });
    // Modify and then OK inside the dialog, as the operator would do during the window's OK.
    w.showRevision = [](Revision& r) {
        r.onCmdModifyClick();
        r.onCmdOKClick();
    };
    op.queueAnswer(Answer::No);
    w.onCmdOKClick();
    EXPECT_EQ(pub.CalibrationDone, 0);
    EXPECT_TRUE(
        op.texts().contains(QStringLiteral("The customer code \"9806\" takes effect after this update.")))
        << qPrintable(op.texts().join(" | "));
    // The new code remains in the program-wide state after the window, while the listing was
    // written in the 7477 layout.
    EXPECT_EQ(pub.CustomerCode, QStringLiteral("9806"));
    // The expected text is built in the old layout, since the update kept the layout its words
    // were read in.
    pub.CustomerCode = QStringLiteral("7477"); // the layout the listing was made in
    QString text = identityListing(pub, readIdentity());
    text.replace(QLatin1String("2,GAIN,100"), QLatin1String("2, GAIN,40000"));
    EXPECT_EQ(updateTxt(), crlf(text));
}

// A figure, not a check: how many lines a held scroll button moves in one second
// (scripts/bench_calibration_scroll.sh runs it).
TEST_F(CalibrationWindow, DISABLED_ScrollRateFigure) {
    // 2000 extra lines, so one second of holding cannot reach the end.
    auto w = open(listing(readIdentity(), QStringLiteral("par.txt"), 2000));
    w->show();
    QScrollBar* one = w->RichTextBox1->verticalScrollBar();
    QScrollBar* two = w->RichTextBox2->verticalScrollBar();
    QElapsedTimer held;
    QTest::mousePress(w->cmdDown, Qt::LeftButton);
    held.start();
    QTest::qWait(1000);
    QTest::mouseRelease(w->cmdDown, Qt::LeftButton);
    const double seconds = double(held.elapsed()) / 1000.0;
    // Scroll positions are in pixels and are turned into lines by dividing by the pane's line
    // height.
    const int line = Calibration::LineHeight(w->RichTextBox1);
    std::printf("scroll: %d lines in %.3f s held (%.1f lines/s); panes at %d and %d lines\n",
                one->value() / line, seconds, one->value() / line / seconds, one->value() / line,
                two->value() / line);
    std::fflush(stdout);
}
