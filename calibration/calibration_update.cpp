/*
 * Loads a parameter listing into two text documents, one kept as read and one that is updated,
 * decodes the pump identity from the updated one into revision panels, merges the read calibration
 * values into it line by line, writes the update identity back as words, and saves it with CR LF
 * line ends. readRevisionPanel records the layout and decoded identity that writeIdentity and
 * previewIdentity later write against, so it is meant to run first. Changed lines are found by
 * pairing the blocks of the two documents by index and are coloured red.
 * UpdateListingWithoutWindow runs the whole sequence and turns any failure into CalibrationDone =
 * 1 and an empty path.
 */
#include "calibration_update.h"

#include "calibration_coding.h"
#include "core/context.h"
#include "platform/operator.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>

namespace kor {

namespace {

// markChangedLines recognises a marked line only by a fragment foreground equal to this exact
// colour.
const QColor kChangedColour(255, 0, 0);
// A carriage return that does not end a line would become a line break in a document; it is held as
// this private character, one for one, and written back as it was.
constexpr QChar kLoneCarriageReturn(0xE00D);
// Ten blanks: every box of a fresh panel starts as this, so a field that is never decoded or
// filled still compares as ten blanks.
const QString kDesignedBox = QString(10, QLatin1Char(' '));

// Both sides start blank, so fields outside the chosen layout show blanks and not empty strings.
RevisionPanel designedPanel() {
    RevisionPanel p;
    p.file.fill(kDesignedBox);
    p.update.fill(kDesignedBox);
    return p;
}

} // namespace

QString CannotWriteText(const QString& path, const QString& reason) {
    return QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + reason;
}

QString DocumentText(const QTextDocument& doc) {
    // toPlainText would turn a no-break space (0xA0 in a listing) into a blank: the raw text keeps every
    // character, with the paragraph separator between lines.
    QString text = doc.toRawText();
    // The replacement is one character for one, so each index in the returned text stays equal to
    // the cursor position that mergeWith moves a cursor to.
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

CalibrationUpdate::CalibrationUpdate(const Context& ctx)
    : ctx_(ctx), updated_(std::make_unique<QTextDocument>()), original_(std::make_unique<QTextDocument>()) {}

void CalibrationUpdate::load(const QString& path) {
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
        throw CalibrationError(QStringLiteral("%1: %2").arg(path, f.errorString()));
    // Latin-1 maps every byte to one character, so no content fails to load, and listingBytes
    // turns the characters back into the same bytes.
    QString text = QString::fromLatin1(f.readAll());
    // CR LF pairs go first; a CR left after that does not end a line, e.g. "A\rB\r\n" becomes A,
    // U+E00D, B and a newline.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), kLoneCarriageReturn);
    // Both documents get the same text, so their blocks line up one for one until an update
    // changes them.
    original_->setPlainText(text);
    updated_->setPlainText(text);
}

RevisionPanel CalibrationUpdate::readRevisionPanel() {
    Public& pub = ctx_.pub;
    DeriveHeaderSearchKeys(pub);
    RevisionPanel panel = designedPanel();
    panel.layout = ChooseIdentityLayout(pub);
    panel.deviceType = pub.DeviceType;
    // The layout and device are kept so that writeIdentity writes back in the layout decoded here,
    // even if the customer code changes in between.
    layout_ = panel.layout;
    layoutDevice_ = panel.deviceType;
    // Decoding reads the updated document; the decoded file side is also kept as decoded_, which
    // supplies shared-group fields that are not written.
    DecodeIdentity(DocumentText(*updated_), pub, ctx_.op, panel.file);
    decoded_ = panel.file;
    decodedOnce_ = true;

    using F = IdentityField;
    auto fill = [&](F f, int width) {
        // A field not read from this pump keeps the listing's words: it is shown as the listing has it.
        if (!IdentityFieldRead(pub, f)) {
            panel.update[size_t(f)] = panel.file[size_t(f)];
            return;
        }
        panel.read[size_t(f)] = true;
        const QString& read = ReadIdentityText(pub, f);
        // A read text longer than its field aborts the whole panel instead of being cut; a shorter
        // one is padded, e.g. "AB12" in a 10-character field gets six trailing blanks.
        if (read.size() > width)
            throw CalibrationError(
                QStringLiteral("the read text \"%1\" is longer than %2 characters").arg(read).arg(width));
        panel.update[size_t(f)] = read.leftJustified(width, QLatin1Char(' '));
    };
    auto mark = [&](F f) {
        // Only a read field can differ: an unread one was copied from the file side.
        panel.differs[size_t(f)] = panel.read[size_t(f)] && panel.update[size_t(f)] != panel.file[size_t(f)];
    };
    const std::array common = {F::PartNumber, F::Serial, F::ModifLev};
    const std::array pump = {F::PumpModel, F::PumpSpecial, F::PumpSerialNumber, F::MechModLev};
    const std::array bench = {F::Operator, F::LineBench, F::TestStarting, F::ProcessNum, F::Boundary};
    for (F f : common) {
        fill(f, 10);
        mark(f);
        panel.visible[size_t(f)] = true;
    }
    // This customer's layout S carries only the three common fields, so every other row stays
    // hidden with blank boxes.
    if (pub.CustomerCode == kCustomerOrvelanda) return panel;

    // This device has no bench fields: they are hidden and are neither filled nor marked.
    const bool pumpOnly = pub.DeviceType == kDevice415627;
    for (F f : pump)
        panel.visible[size_t(f)] = true;
    for (F f : bench)
        panel.visible[size_t(f)] = !pumpOnly;
    for (F f : pump)
        fill(f, IdentityCharacters(f));
    // The 7QRM shows its bench rows but does not fill them, since its identity ends before them;
    // their update side stays ten blanks and, being unread, is never marked.
    if (!pumpOnly && pub.DeviceType != kDevice7QRM)
        for (F f : bench)
            fill(f, IdentityCharacters(f));
    for (F f : pump)
        mark(f);
    if (!pumpOnly)
        for (F f : bench)
            mark(f);
    return panel;
}

int CalibrationUpdate::ImportCalibration() {
    return mergeWith(false);
}

int CalibrationUpdate::ImportCalibrationNordax() {
    return mergeWith(true);
}

// Customer kCustomerOrvelanda takes the plain merge; every other customer takes the Nordax one.
int CalibrationUpdate::merge() {
    return ctx_.pub.CustomerCode == kCustomerOrvelanda ? ImportCalibration() : ImportCalibrationNordax();
}

int CalibrationUpdate::mergeWith(bool nordax) {
    Public& pub = ctx_.pub;
    // Only the Nordax merge of the 7QRM codes values as float bits; other Nordax devices insert
    // the read text as it is, and the plain merge codes signed words.
    const bool floatBits = nordax && pub.DeviceType == kDevice7QRM;
    int first = -1;
    // Bounded by both CalEntryLast and the name list, e.g. CalEntryLast 40 with 30 names visits
    // entries 0 to 29.
    const int last = qMin(int(pub.CalEntryLast), int(pub.CalParamNames.size()) - 1);
    for (int i = 0; i <= last; ++i) {
        const QString& name = pub.CalParamNames[i];
        // CalEntryLast counts the read list's write records too, so the entries past the read records
        // have no name. Searched for, such an entry would be looked up as ",," and abandon the update,
        // or overwrite a line that is not its own: neither merge takes an entry without a name.
        if (name.isEmpty()) continue;
        // The text is read again for each entry because the previous replacement may have moved
        // later positions.
        const QString text = DocumentText(*updated_);
        // The name is searched between commas so that a name which is the start of another name
        // does not match its line.
        const qsizetype pos = text.indexOf(QLatin1Char(',') + name + QLatin1Char(','));
        if (pos < 0) {
            ctx_.op.show(QStringLiteral("Parameter \"") + name + QStringLiteral("\" not found"),
                         Icon::Critical);
            // The merge stops at once; entries already replaced stay replaced, and first still
            // tells where they begin.
            pub.CalibrationDone = 1;
            return first;
        }
        // A name without a read value is coded from an empty string.
        const QString& read = i < pub.CalParamValues.size() ? pub.CalParamValues[i] : QString();
        const QString value = nordax ? (floatBits ? FloatBitsCoding(read) : read) : SignedWordCoding(read);
        // The last line of a listing without a final line break is replaced to the end of the text.
        qsizetype eol = text.indexOf(QLatin1Char('\n'), pos);
        if (eol < 0) eol = text.size();
        // The smallest position is kept because later entries can lie earlier in the listing; a
        // replacement only moves text after itself, so the kept position stays valid.
        if (first < 0 || pos < first) first = int(pos);

        QTextCursor cursor(updated_.get());
        cursor.setPosition(int(pos));
        cursor.setPosition(int(eol), QTextCursor::KeepAnchor);
        // The line's existing character format is kept, with only the foreground turned red.
        QTextCharFormat red = cursor.charFormat();
        red.setForeground(kChangedColour);
        // Nordax lines get a blank after the leading comma, e.g. name GAIN and value 12 become ",
        // GAIN,12" there, and ",GAIN," followed by the signed-word coding of 12 otherwise.
        cursor.insertText(
            (nordax ? QStringLiteral(", ") : QStringLiteral(",")) + name + QLatin1Char(',') + value, red);
    }
    return first;
}

bool CalibrationUpdate::writeIdentity(const IdentityTexts& update, const IdentityFieldFlags& written) {
    Public& pub = ctx_.pub;
    pub.MarkedValueFailed = 0;
    // Without a prior readRevisionPanel the layout comes from the current customer and device, and
    // decoded_ still holds empty texts.
    if (!decodedOnce_) {
        layout_ = ChooseIdentityLayout(pub);
        layoutDevice_ = pub.DeviceType;
    }
    EncodeIdentity(update, decoded_, written, layout_, layoutDevice_, *updated_, pub, ctx_.op);
    // Marking after encoding also takes the red off a word line that came out as it was.
    markChangedLines();
    return pub.MarkedValueFailed == 0;
}

void CalibrationUpdate::previewIdentity(const IdentityTexts& update, const IdentityFieldFlags& written) {
    Public& pub = ctx_.pub;
    const quint8 failedBefore = pub.MarkedValueFailed;
    // A word that cannot be written is told when OK writes it, not twice.
    ScriptedOperator silent;
    EncodeIdentity(update, decoded_, written, layout_, layoutDevice_, *updated_, pub, silent);
    // Restoring the flag keeps a failure in the preview from counting as a failed write.
    pub.MarkedValueFailed = failedBefore;
    markChangedLines();
}

QByteArray CalibrationUpdate::listingBytes() const {
    QString text = DocumentText(*updated_);
    // Only an actual final line break is cut; the save adds exactly one.
    if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    text.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    // Lone carriage returns are restored only after the LF to CR LF step, so they never gain a
    // line feed.
    text.replace(kLoneCarriageReturn, QLatin1Char('\r'));
    // e.g. a document "A\nB\n" and a document "A\nB" both give "A\r\nB\r\n".
    return text.toLatin1() + "\r\n";
}

bool CalibrationUpdate::save(const QString& path, QString* error) const {
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // save leaves an existing file at path as it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error) *error = f.errorString();
        return false;
    }
    const QByteArray bytes = listingBytes();
    if (f.write(bytes) != bytes.size() || !f.commit()) {
        if (error) *error = f.errorString();
        f.cancelWriting();
        return false;
    }
    return true;
}

QString CalibrationUpdate::updateFilePath() const {
    return ctx_.runFile(kUpdateFileName);
}

int CalibrationUpdate::changedLineCount() const {
    int n = 0;
    QTextBlock b = updated_->begin();
    QTextBlock o = original_->begin();
    // Blocks are paired by index until both documents run out; each block that only one document
    // has counts as changed.
    for (; b.isValid() || o.isValid(); b = b.next(), o = o.next())
        if (!b.isValid() || !o.isValid() || b.text() != o.text()) ++n;
    return n;
}

void CalibrationUpdate::markChangedLines() {
    QTextBlock o = original_->begin();
    for (QTextBlock b = updated_->begin(); b.isValid(); b = b.next()) {
        // An updated block past the end of the original counts as changed.
        const bool changed = !o.isValid() || b.text() != o.text();
        if (o.isValid()) o = o.next();
        bool red = false;
        // A line counts as red as soon as any one of its fragments has the changed colour.
        for (auto it = b.begin(); !it.atEnd() && !red; ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            red = f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().color() == kChangedColour;
        }
        // A line already in the right state is left alone, so its format is not rewritten.
        if (changed == red) continue;
        QTextCursor cursor(b);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        QTextCharFormat f;
        if (changed) {
            f.setForeground(kChangedColour);
            cursor.mergeCharFormat(f);
        } else {
            // Only the foreground is cleared, so the line's other format properties stay.
            QTextCharFormat plain = cursor.charFormat();
            plain.clearForeground();
            cursor.setCharFormat(plain);
        }
    }
}

QString UpdateListingWithoutWindow(const Context& ctx, const QString& listingPath, const QString& savePath) {
    Public& pub = ctx.pub;
    CalibrationUpdate update(ctx);
    try {
        update.load(listingPath);
        const RevisionPanel panel = update.readRevisionPanel();
        update.merge();
        // merge reports a missing name through CalibrationDone and not through an exception.
        if (pub.CalibrationDone == 1) return QString();
        // Only the fields read from the pump are written; unread fields keep the listing's words.
        if (!update.writeIdentity(panel.update, panel.read)) {
            pub.CalibrationDone = 1;
            return QString();
        }
    } catch (const CalibrationError&) {
        ctx.op.show(kImportImpossible, Icon::Critical);
        pub.CalibrationDone = 1;
        return QString();
    }
    const QString target = savePath.isEmpty() ? update.updateFilePath() : savePath;
    QString error;
    if (!update.save(target, &error)) {
        ctx.op.show(CannotWriteText(target, error), Icon::Critical);
        pub.CalibrationDone = 1;
        return QString();
    }
    // The path is recorded only for the default update file, not for an explicit save path.
    if (savePath.isEmpty()) pub.ParameterFilePath = target;
    return target;
}

} // namespace kor
