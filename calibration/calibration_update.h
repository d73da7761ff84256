#pragma once
// The calibration update of one parameter listing, without a window: the listing loaded twice (the
// pane that is updated and the pane that shows the file as it is on disk), the identity decoded from it,
// the read calibration merged into it line by line, the update identity written back as identity words,
// and the updated listing saved. Merged values and rewritten words are red in the updated document.
//
// Listings are plain text whose lines end CR LF; the documents hold one block per line, and a save
// writes CR LF between lines and exactly one CR LF at the end.

#include "identity_words.h"

#include <QString>
#include <QTextDocument>
#include <memory>

namespace kor {

struct Context;

inline const QString kUpdateFileName = QStringLiteral("update.txt");
// The listing could not be loaded, decoded or merged.
inline const QString kImportImpossible = QStringLiteral("Impossible to complete the calibration import");
// "Cannot write PATH: REASON": an updated listing that could not be saved.
QString CannotWriteText(const QString& path, const QString& reason);

// What the revision panels show: the identity decoded from the listing (file side), the read identity
// padded to each field's characters (update side), which update boxes differ, and which rows are shown.
// A field whose window was not read from this pump shows the listing's text on both sides and is not
// written: `read` is false for it.
struct RevisionPanel {
    IdentityTexts file;
    IdentityTexts update;
    IdentityFieldFlags differs{};
    IdentityFieldFlags visible{};
    IdentityFieldFlags read{};
    // The layout the listing's words were decoded in; they are written back in the same one.
    IdentityLayout layout = IdentityLayout::G;
    QString deviceType;
};

class CalibrationUpdate {
public:
    explicit CalibrationUpdate(const Context& ctx);

    // RichTextBox1: the listing as it will be programmed; RichTextBox2: as loaded from disk.
    QTextDocument& updated() { return *updated_; }
    QTextDocument& original() { return *original_; }

    // Loads the listing into both documents. Throws CalibrationError when it cannot be read.
    void load(const QString& path);

    // ReadRevisionPanel: search keys derived when pending, the identity decoded from the updated
    // document, the update side filled from the read identity and compared. Throws CalibrationError
    // for a listing word that is not a number or a read text longer than its field.
    RevisionPanel readRevisionPanel();

    // The two merge operations (ImportCalibration for "9806", ImportCalibrationNordax otherwise, chosen
    // by `merge()`): each named entry 0..CalEntryLast replaces its line from the comma in front of the
    // name to the end of the line; an entry without a name (one that a write record of the read list
    // counts in) is passed over. A name absent from the listing shows "Parameter "NAME" not found", sets
    // CalibrationDone to 1 and ends the merge. Returns the 0-based position of the comma of the first
    // merged line, or -1 when nothing was merged. Throws CalibrationError for a value that cannot be coded.
    int ImportCalibration();
    int ImportCalibrationNordax();
    int merge();

    // The identity words of `update` written into the updated document, in the layout the last
    // readRevisionPanel decoded (a customer code changed meanwhile does not move a word), for the fields
    // flagged in `written` only: the others keep the listing's words. MarkedValueFailed is cleared first,
    // so that one failed word does not abandon every later update of the same run. Returns false when a
    // word could not be written (MarkedValueFailed is then 1).
    bool writeIdentity(const IdentityTexts& update, const IdentityFieldFlags& written);
    // The same without a word to the operator and without touching MarkedValueFailed: what OK will write,
    // shown (and counted) as soon as the window opens. OK writes the words once more.
    void previewIdentity(const IdentityTexts& update, const IdentityFieldFlags& written);

    // The updated listing as it is saved: CR LF between lines, one final CR LF.
    QByteArray listingBytes() const;
    // Written whole or not at all. False with the reason in `error`.
    bool save(const QString& path, QString* error) const;
    // update.txt in the application folder.
    QString updateFilePath() const;

    // Lines of the updated document that differ from the listing as loaded, line by line (merged values
    // and identity words alike).
    int changedLineCount() const;
    // Marks exactly the lines that differ: red stays on (or is put on) a changed line and is taken off a
    // line that came out as it was (a word rewritten with its own value).
    void markChangedLines();

private:
    int mergeWith(bool nordax);
    IdentityLayout layout_ = IdentityLayout::G;
    QString layoutDevice_;
    IdentityTexts decoded_;
    bool decodedOnce_ = false;

    const Context& ctx_;
    std::unique_ptr<QTextDocument> updated_;
    std::unique_ptr<QTextDocument> original_;
};

// The plain text of a document with "\n" between its lines (position n is the cursor position n).
QString DocumentText(const QTextDocument& doc);

// The whole non-window update of kor-cli: load `listingPath`, merge the read calibration, keep the read
// identity (the revision dialog's OK), and save to `savePath` (the save question's Yes) or to
// update.txt (its No). Returns the saved path; empty when the update failed (CalibrationDone is then 1,
// and the operator has seen why).
QString UpdateListingWithoutWindow(const Context& ctx, const QString& listingPath, const QString& savePath);

} // namespace kor
