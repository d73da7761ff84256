#pragma once
// The pump's identity inside a parameter listing: each identity field is a run of 16-bit words, two
// characters per word (first character in the high byte), each word written as decimal text directly
// behind a key. Three layouts say which key and which occurrence of it holds which word:
//   S  customer "9806": part number, serial number, HW modification level (keys 0-2, occurrences 1-15);
//   P  "415 / 627": one key per word, always its first occurrence, seven fields;
//   G  every other device: eleven keys, occurrences running on from 1 to 46 (32 for the 7QRM, which has
//      no operator, line and bench, test date, process count or boundary pressure).
// Keys come from the header section of the device's configuration: HeaderLines holds each key with the
// character the listing carries in front of it (writing), HeaderSearchKeys the same keys without it
// (reading).

#include <QString>
#include <array>
#include <vector>

class QTextDocument;

namespace kor {

struct Public;
class Operator;

enum class IdentityField {
    PartNumber,
    Serial,
    ModifLev,
    PumpModel,
    PumpSpecial,
    PumpSerialNumber,
    MechModLev,
    Operator,
    LineBench,
    TestStarting,
    ProcessNum,
    Boundary,
};
constexpr int kIdentityFieldCount = 12;
using IdentityTexts = std::array<QString, kIdentityFieldCount>;

inline IdentityField fieldAt(int i) {
    return IdentityField(i);
}
// Characters the words carry for the field: 10, 4 or 6; the process count 1, the boundary pressure 7.
int IdentityCharacters(IdentityField field);
// The read identity of the field (Window319Text for the part number, ...).
const QString& ReadIdentityText(const Public& pub, IdentityField field);
// The identification window the field is read from (319 for the part number, ...).
int IdentityWindow(IdentityField field);
// The field's window gave a value in the last reading run (IdentificationRead).
bool IdentityFieldRead(const Public& pub, IdentityField field);
// One flag per field, indexed by IdentityField.
using IdentityFieldFlags = std::array<bool, kIdentityFieldCount>;

enum class IdentityLayout { G, P, S };
// "9806" -> S; otherwise "415 / 627" -> P; otherwise G.
IdentityLayout ChooseIdentityLayout(const Public& pub);

// One identity word: where it is (key index, occurrence) and how much of the listing its writing
// replaces (span, from the full key's first character on).
struct IdentityWord {
    int key = 0;
    int occurrence = 1;
    int span = 0;
};

// A run of words that carries one field; the shared group of layout G carries the process count and the
// boundary pressure together (`shared`), process character first.
struct IdentityGroup {
    IdentityField field;
    bool shared = false;
    std::vector<IdentityWord> words;
};

// The groups of the layout in the order their words are read and written.
std::vector<IdentityGroup> IdentityGroups(IdentityLayout layout, const QString& deviceType);

// The fields the layout decodes, in table order.
std::vector<IdentityField> DecodedFields(IdentityLayout layout, const QString& deviceType);

// HeaderSearchKeys from HeaderLines when HeaderLinesPending: every non-empty entry without its first
// character; empty entries leave the previous key. Clears HeaderLinesPending.
void DeriveHeaderSearchKeys(Public& pub);

// The word written after the key at 0-based `start`: the leading digits (an optional minus sign) of the
// five characters there; a word below 10000 is followed by whatever comes next in the listing. The two
// characters are the high and the low byte of the word's 16 bits. Throws CalibrationError when the
// characters hold no number.
QString DecodeIdentityWord(const QString& text, int start);

// The file side of the revision panels: the decoded identity of `text` (every decoded field starts
// empty). In layouts S and G a listing without search key 0 shows "Parameter "KEY" not found" (the key
// without its last two characters) and leaves `boxes` as they were. Throws CalibrationError for a word
// that is not a number.
void DecodeIdentity(const QString& text, const Public& pub, Operator& op, IdentityTexts& boxes);

// Writes the update identity into `doc` with FillMarkedValue, field by field, in red. Each field's text
// is padded with blanks to 10 characters (process count and boundary pressure together to 20); the span
// of a word never reaches past the end of its line, so a word of fewer digits than the span allows never
// swallows the line break. A word that cannot be written shows "Parameter not found:" and sets
// MarkedValueFailed; the other words are still attempted. Returns false when any word failed.
bool EncodeIdentity(const IdentityTexts& update, QTextDocument& doc, Public& pub, Operator& op);

// The same in a given layout, writing only the fields flagged in `written`: the words of a group none of
// whose fields is written are left as the listing has them; in the shared group of layout G a field that
// is not written takes its characters from `file` (the identity decoded from the listing), so that its
// words come out as they were.
bool EncodeIdentity(const IdentityTexts& update, const IdentityTexts& file, const IdentityFieldFlags& written,
                    IdentityLayout layout, const QString& deviceType, QTextDocument& doc, Public& pub,
                    Operator& op);

} // namespace kor
