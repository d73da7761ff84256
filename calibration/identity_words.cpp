/*
 * Places each identity field's words in a parameter listing for the three layouts, decodes them
 * into field texts and encodes update texts back. IdentityGroups is the one table both directions
 * use: each word is a key index and an occurrence, found through HeaderSearchKeys when decoding
 * and through the full HeaderLines key when writing with FillMarkedValue. DeriveHeaderSearchKeys
 * must have run for decoding to find its keys. Each word carries two characters as the high and
 * low byte of a 16-bit value, so field widths are twice the word counts.
 */
#include "identity_words.h"

#include "calibration_coding.h"
#include "core/public.h"
#include "core/text_helpers.h"
#include "platform/operator.h"

#include <QTextDocument>

namespace kor {

namespace {

// Characters of one word, and the blanks an update field is padded to before it is cut into words.
constexpr int kWordChars = 5;
// A field of five words at two characters each fills the ten padded characters; the shared group's
// record is padded to twenty.
constexpr int kPaddedField = 10;
constexpr int kPaddedShared = 20;
// Replaced spans of the layouts (full key plus five digits for the keys the configuration ships).
constexpr int kSpanG = 14;
constexpr int kSpanS = 17;

// One key at consecutive occurrences, e.g. runOn(F::Serial, 4, 18, 5, kSpanG) gives key 4 at
// occurrences 18 to 22.
IdentityGroup runOn(IdentityField field, int key, int firstOccurrence, int words, int span,
                    bool shared = false) {
    IdentityGroup g{field, shared, {}};
    for (int i = 0; i < words; ++i)
        g.words.push_back({key, firstOccurrence + i, span});
    return g;
}

// Consecutive keys, each at its first occurrence, e.g. keyPerWord(F::PumpSpecial, 15, 2, 32) gives
// keys 15 and 16.
IdentityGroup keyPerWord(IdentityField field, int firstKey, int words, int span) {
    IdentityGroup g{field, false, {}};
    for (int i = 0; i < words; ++i)
        g.words.push_back({firstKey + i, 1, span});
    return g;
}

} // namespace

int IdentityCharacters(IdentityField field) {
    // The widths follow the word counts: two words hold 4 characters, three words 6, and the
    // shared group's 8 characters split into 1 for the process count and 7 for the boundary.
    switch (field) {
    case IdentityField::PumpSpecial:
    case IdentityField::LineBench:
        return 4;
    case IdentityField::TestStarting:
        return 6;
    case IdentityField::ProcessNum:
        return 1;
    case IdentityField::Boundary:
        return 7;
    default:
        return 10;
    }
}

const QString& ReadIdentityText(const Public& pub, IdentityField field) {
    switch (field) {
    case IdentityField::PartNumber:
        return pub.Window319Text;
    case IdentityField::Serial:
        return pub.Window323Text;
    case IdentityField::ModifLev:
        return pub.Window325Text;
    case IdentityField::PumpModel:
        return pub.Window320Text;
    case IdentityField::PumpSpecial:
        return pub.Window321Text;
    case IdentityField::PumpSerialNumber:
        return pub.Window322Text;
    case IdentityField::MechModLev:
        return pub.Window324Text;
    case IdentityField::Operator:
        return pub.Window326Text;
    case IdentityField::LineBench:
        return pub.Window327Text;
    case IdentityField::TestStarting:
        return pub.Window328Text;
    case IdentityField::ProcessNum:
        return pub.Window329Text;
    case IdentityField::Boundary:
        break;
    }
    // Boundary, and any value the switch does not name, falls through to window 335's text.
    return pub.Window335Text;
}

int IdentityWindow(IdentityField field) {
    switch (field) {
    case IdentityField::PartNumber:
        return 319;
    case IdentityField::Serial:
        return 323;
    case IdentityField::ModifLev:
        return 325;
    case IdentityField::PumpModel:
        return 320;
    case IdentityField::PumpSpecial:
        return 321;
    case IdentityField::PumpSerialNumber:
        return 322;
    case IdentityField::MechModLev:
        return 324;
    case IdentityField::Operator:
        return 326;
    case IdentityField::LineBench:
        return 327;
    case IdentityField::TestStarting:
        return 328;
    case IdentityField::ProcessNum:
        return 329;
    case IdentityField::Boundary:
        break;
    }
    // As above, Boundary and any unnamed value end here.
    return 335;
}

bool IdentityFieldRead(const Public& pub, IdentityField field) {
    // A field counts as read when its window number is in IdentificationRead.
    return pub.IdentificationRead.contains(IdentityWindow(field));
}

IdentityLayout ChooseIdentityLayout(const Public& pub) {
    // The customer is checked before the device: a kDevice415627 of customer kCustomerOrvelanda
    // still gets layout S.
    if (pub.CustomerCode == kCustomerOrvelanda) return IdentityLayout::S;
    if (pub.DeviceType == kDevice415627) return IdentityLayout::P;
    return IdentityLayout::G;
}

std::vector<IdentityGroup> IdentityGroups(IdentityLayout layout, const QString& deviceType) {
    using F = IdentityField;
    switch (layout) {
    case IdentityLayout::S:
        return {runOn(F::PartNumber, 0, 1, 5, kSpanS), runOn(F::Serial, 1, 6, 5, kSpanS),
                runOn(F::ModifLev, 2, 11, 5, kSpanS)};
    case IdentityLayout::P:
        return {keyPerWord(F::Serial, 0, 5, 20),
                keyPerWord(F::PartNumber, 5, 5, 20),
                keyPerWord(F::PumpModel, 10, 5, 25),
                keyPerWord(F::PumpSpecial, 15, 2, 32),
                keyPerWord(F::PumpSerialNumber, 17, 5, 26),
                keyPerWord(F::MechModLev, 22, 5, 22),
                keyPerWord(F::ModifLev, 27, 5, 18)};
    case IdentityLayout::G:
        break;
    }
    // Keys 0 to 6 with occurrences running on, e.g. PumpSpecial's two words at 11 and 12 and
    // Serial's five at 18 to 22.
    std::vector<IdentityGroup> g = {
        runOn(F::PartNumber, 0, 1, 5, kSpanG),   runOn(F::PumpModel, 1, 6, 5, kSpanG),
        runOn(F::PumpSpecial, 2, 11, 2, kSpanG), runOn(F::PumpSerialNumber, 3, 13, 5, kSpanG),
        runOn(F::Serial, 4, 18, 5, kSpanG),      runOn(F::MechModLev, 5, 23, 5, kSpanG),
        runOn(F::ModifLev, 6, 28, 5, kSpanG),
    };
    // The 7QRM's listing ends its identity after the HW modification level (occurrence 32).
    if (deviceType == kDevice7QRM) return g;
    g.push_back(runOn(F::Operator, 7, 33, 5, kSpanG));
    g.push_back(runOn(F::LineBench, 8, 38, 2, kSpanG));
    g.push_back(runOn(F::TestStarting, 9, 40, 3, kSpanG));
    // The four shared words take occurrences 43 to 46 and carry the process count and boundary
    // pressure together.
    g.push_back(runOn(F::ProcessNum, 10, 43, 4, kSpanG, true));
    return g;
}

std::vector<IdentityField> DecodedFields(IdentityLayout layout, const QString& deviceType) {
    std::vector<IdentityField> fields;
    for (const IdentityGroup& g : IdentityGroups(layout, deviceType)) {
        fields.push_back(g.field);
        // Boundary follows ProcessNum because both come from the shared group's words.
        if (g.shared) fields.push_back(IdentityField::Boundary);
    }
    return fields;
}

void DeriveHeaderSearchKeys(Public& pub) {
    if (!pub.HeaderLinesPending) return;
    // The key list is grown to the header list's length but never shrunk, so keys beyond it
    // survive.
    while (pub.HeaderSearchKeys.size() < pub.HeaderLines.size())
        pub.HeaderSearchKeys.append(QString());
    for (qsizetype i = 0; i < pub.HeaderLines.size(); ++i)
        if (!pub.HeaderLines[i].isEmpty()) pub.HeaderSearchKeys[i] = pub.HeaderLines[i].mid(1);
    pub.HeaderLinesPending = false;
}

QString DecodeIdentityWord(const QString& text, int start) {
    // A negative start reads from the beginning of the text.
    const QString chars = text.mid(qMax(start, 0), kWordChars);
    int n = 0;
    if (n < chars.size() && chars[n] == QLatin1Char('-')) ++n;
    const int digitsFrom = n;
    // Only ASCII digits count, so any other Unicode digit ends the number.
    while (n < chars.size() && chars[n].isDigit() && chars[n].unicode() < 128)
        ++n;
    if (n == digitsFrom)
        throw CalibrationError(QStringLiteral("the identity word \"%1\" is not a number").arg(chars));
    const int value = chars.left(n).toInt();
    // The value is cut to 16 bits, e.g. 16706 = 0x4142 gives characters 0x41 and 0x42, and -1
    // wraps to 0xFFFF, two characters of code 255.
    const auto word = quint16(value);
    return QString(QChar(word >> 8)) + QChar(word & 0xFF);
}

void DecodeIdentity(const QString& text, const Public& pub, Operator& op, IdentityTexts& boxes) {
    const IdentityLayout layout = ChooseIdentityLayout(pub);
    // Only the layout's fields are cleared; the other boxes keep their text.
    for (IdentityField f : DecodedFields(layout, pub.DeviceType))
        boxes[size_t(f)].clear();
    auto searchKey = [&](int k) {
        return k < pub.HeaderSearchKeys.size() ? pub.HeaderSearchKeys[k] : QString();
    };

    if (layout != IdentityLayout::P) {
        const QString key0 = searchKey(0);
        // Layout P skips this check, so a P listing without its keys decodes words from position
        // 0.
        if (key0.isEmpty() || !text.contains(key0, Qt::CaseInsensitive)) {
            // The key is shown without its last two characters, e.g. a seven-character key shows
            // its first five.
            op.show(QStringLiteral("Parameter \"") + key0.left(qMax(key0.size() - 2, 0)) +
                        QStringLiteral("\" not found"),
                    Icon::Critical);
            return;
        }
    }
    for (const IdentityGroup& g : IdentityGroups(layout, pub.DeviceType)) {
        QString chars;
        for (const IdentityWord& w : g.words) {
            const QString key = searchKey(w.key);
            qint32 p = 0;
            if (layout == IdentityLayout::P)
                p = key.isEmpty() ? 0 : qint32(text.indexOf(key, 0, Qt::CaseSensitive) + 1);
            else
                p = NthOccurrence(text, key, w.occurrence, 1);
            // A missing key counts as position 0: the word is taken from where the key would have ended.
            chars += DecodeIdentityWord(text, p - 1 + int(key.size()));
        }
        // The first character goes to the process count and the rest to the boundary pressure.
        if (g.shared) {
            boxes[size_t(IdentityField::ProcessNum)] += chars.left(1);
            boxes[size_t(IdentityField::Boundary)] += chars.mid(1);
        } else {
            boxes[size_t(g.field)] += chars;
        }
    }
}

bool EncodeIdentity(const IdentityTexts& update, QTextDocument& doc, Public& pub, Operator& op) {
    IdentityFieldFlags all;
    all.fill(true);
    // Every field is written in the current layout, with update also serving as the file side.
    return EncodeIdentity(update, update, all, ChooseIdentityLayout(pub), pub.DeviceType, doc, pub, op);
}

bool EncodeIdentity(const IdentityTexts& update, const IdentityTexts& file, const IdentityFieldFlags& written,
                    IdentityLayout layout, const QString& deviceType, QTextDocument& doc, Public& pub,
                    Operator& op) {
    // textOf matters only for the shared group; every other group writes update directly.
    auto textOf = [&](IdentityField f) { return written[size_t(f)] ? update[size_t(f)] : file[size_t(f)]; };
    bool allWritten = true;
    for (const IdentityGroup& g : IdentityGroups(layout, deviceType)) {
        const IdentityField process = IdentityField::ProcessNum;
        const IdentityField boundary = IdentityField::Boundary;
        // A shared group is skipped only when neither the process count nor the boundary is
        // written.
        if (g.shared ? !written[size_t(process)] && !written[size_t(boundary)] : !written[size_t(g.field)])
            continue;
        const QString text =
            g.shared ? (textOf(process) + textOf(boundary)).leftJustified(kPaddedShared, QLatin1Char(' '))
                     : update[size_t(g.field)].leftJustified(kPaddedField, QLatin1Char(' '));
        const QByteArray record = text.toLatin1();
        for (size_t i = 0; i < g.words.size(); ++i) {
            const IdentityWord& w = g.words[i];
            const QString key = w.key < pub.HeaderLines.size() ? pub.HeaderLines[w.key] : QString();
            // The listing is read again for each word, as the previous write may have changed its
            // length.
            const QString listing = doc.toPlainText();
            const qint32 p = key.isEmpty() ? 0 : NthOccurrence(listing, key, w.occurrence, 1);
            int width = w.span;
            if (p > 0) {
                // The width is cut at the line's end, e.g. a key at p = 11 on a line ending at
                // index 20 leaves 10 characters.
                const qsizetype eol = listing.indexOf(QLatin1Char('\n'), p - 1);
                const qsizetype lineLeft = (eol < 0 ? listing.size() : eol) - (p - 1);
                width = int(qMin<qsizetype>(width, lineLeft));
            }
            // The 1-based positions of the word's two characters in the record: word 0 takes 1 and
            // 2, word 4 takes 9 and 10.
            const int high = int(2 * i + 1);
            // A failed word makes the result false, but later words are still tried.
            if (FillMarkedValue(key, record, high, high + 1, w.occurrence, width, doc, pub, op) < 0)
                allWritten = false;
        }
    }
    return allWritten;
}

} // namespace kor
