/*
 * Turns config.cfg text into a ReadingConfig: the text is split into lines, each with its start
 * position, then the [CUSTOMER] block, its digit count and the [HEADER] section count are checked,
 * and the device lines of the section matching the customer code are collected. Every structural
 * fault inside parse throws a Refusal, which is caught once and turned into a ConfigProblem, so a
 * config is returned whole or not at all. device() then works on the kept text and lines,
 * reporting its problems the same way without throwing.
 */
#include "reading_config.h"

#include "core/bounded_file.h"
#include "core/public.h"

namespace kor {

namespace {

const QString kCustomerSection = QStringLiteral("[CUSTOMER]");
const QString kHeaderSection = QStringLiteral("[HEADER]");

// Thrown only inside parse's try block, which is the one place it is caught.
struct Refusal {
    int line; // 1-based, 0: the file
    QString what;
};

[[noreturn]] void refuse(int lineIndex, const QString& what) {
    // Turns a 0-based line index into the 1-based line of ConfigProblem; -1 means the file as a
    // whole and becomes 0.
    throw Refusal{lineIndex < 0 ? 0 : lineIndex + 1, what};
}

bool isSectionLine(const QString& line) {
    return line.startsWith(QLatin1Char('['));
}

// The count lines hold one character, a digit; only that character counts ("12" reads as 1).
int countDigit(const QString& line, int lineIndex, const QString& what, int first) {
    // An empty line gives a null QChar, which is no digit, so it is refused like any non-digit.
    const QChar c = line.isEmpty() ? QChar() : line.at(0);
    // `first` is the smallest digit allowed: parse passes 1 for customer sections and 0 for header
    // sections, so "0" after [CUSTOMER] is refused.
    if (!c.isDigit() || c.digitValue() < first)
        refuse(lineIndex, QStringLiteral("the number of %1 must be one digit from %2 to 9, not \"%3\"")
                              .arg(what)
                              .arg(first)
                              .arg(line));
    return c.digitValue();
}

QString sectionName(const QString& line) {
    const qsizetype close = line.indexOf(QLatin1Char(']'));
    // The text between "[" and the first "]": "[NORDAX] x" gives "NORDAX"; with no "]" it is
    // everything after "[".
    return line.mid(1, close < 0 ? -1 : close - 1);
}

} // namespace

QString ConfigProblem::text() const {
    if (line > 0) return QStringLiteral("%1, line %2: %3").arg(file).arg(line).arg(what);
    return QStringLiteral("%1: %2").arg(file, what);
}

QString CustomerCodeOfSection(const QString& sectionName) {
    if (sectionName == QLatin1String("NORDAX")) return QStringLiteral("7477");
    if (sectionName == QLatin1String("ORVELANDA")) return QStringLiteral("9806");
    if (sectionName == QLatin1String("TOLVEN")) return QString();
    // Any other section name is compared with the customer code as it stands.
    return sectionName;
}

std::optional<ReadingConfig> ReadingConfig::load(const QString& path, const QString& customerCode,
                                                 ConfigProblem* problem) {
    const BoundedRead file = ReadBoundedFile(path);
    if (!file.ok) {
        if (problem) *problem = ConfigProblem{path, file.line, file.reason};
        return std::nullopt;
    }
    // Single-byte text, as the service folders write it.
    return parse(QString::fromLatin1(file.text), path, customerCode, problem);
}

std::optional<ReadingConfig> ReadingConfig::parse(const QString& text, const QString& path,
                                                  const QString& customerCode, ConfigProblem* problem) {
    ReadingConfig c;
    c.path_ = path;
    c.text_ = text;
    qsizetype start = 0;
    // The `<=` and the break on the last piece keep a final empty line after a trailing LF:
    // "a\r\nb\n" gives lines "a", "b", "" starting at 0, 3 and 5.
    while (start <= text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        const bool last = end < 0;
        if (last) end = text.size();
        QString line = text.mid(start, end - start);
        // Dropping the CR lets section lines be compared exactly, e.g. with "[CUSTOMER]", whether
        // lines end in CR LF or LF.
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        c.lines_ << line;
        c.lineStarts_ << start;
        if (last) break;
        start = end + 1;
    }
    const QStringList& lines = c.lines_;

    try {
        // "[CUSTOMER]" is the first section of the file.
        int customerLine = -1;
        for (int i = 0; i < lines.size() && customerLine < 0; ++i) {
            // Lines before [CUSTOMER] are tolerated only if they hold no "[" at all, anywhere in
            // the line.
            if (lines[i].contains(QLatin1Char('[')) && lines[i] != kCustomerSection)
                refuse(i, QStringLiteral("the file must begin with the section [CUSTOMER]"));
            if (lines[i] == kCustomerSection) customerLine = i;
        }
        if (customerLine < 0) refuse(-1, QStringLiteral("no section [CUSTOMER]"));
        if (customerLine + 1 >= lines.size())
            refuse(customerLine, QStringLiteral("no count after [CUSTOMER]"));
        const int customers =
            countDigit(lines[customerLine + 1], customerLine + 1, QStringLiteral("customer sections"), 1);

        int headerLine = -1;
        // The first line exactly equal to "[HEADER]" after the count line ends the customer block.
        for (int i = customerLine + 2; i < lines.size() && headerLine < 0; ++i)
            if (lines[i] == kHeaderSection) headerLine = i;
        if (headerLine < 0) refuse(-1, QStringLiteral("no section [HEADER]"));

        // The customer sections: every section line between the count and [HEADER].
        QList<int> customerSections;
        for (int i = customerLine + 2; i < headerLine; ++i) {
            // Inside the customer block, only empty lines may come before the first section line.
            if (isSectionLine(lines[i]))
                customerSections << i;
            else if (customerSections.isEmpty() && !lines[i].isEmpty())
                refuse(i, QStringLiteral("a device line before the first customer section"));
        }
        if (customerSections.size() != customers)
            refuse(customerLine + 1,
                   QStringLiteral("%1 customer sections announced, %2 found before [HEADER]")
                       .arg(customers)
                       .arg(customerSections.size()));

        if (headerLine + 1 >= lines.size()) refuse(headerLine, QStringLiteral("no count after [HEADER]"));
        c.headerCount_ =
            countDigit(lines[headerLine + 1], headerLine + 1, QStringLiteral("header sections"), 0);
        // Header sections, then the line beginning with "[" that ends the last of them.
        int headerSections = 0;
        int lastSectionLine = -1;
        // Every line beginning with "[" up to the end of the file is counted, so a count of N
        // needs N + 1 section lines: with count 2, [A], [B], [END] gives 3, and [END] only closes
        // [B].
        for (int i = headerLine + 2; i < lines.size(); ++i) {
            if (!isSectionLine(lines[i])) continue;
            ++headerSections;
            lastSectionLine = i;
        }
        if (headerSections == 0 || headerSections - 1 != c.headerCount_) {
            // Exactly N section lines means the closing line is what is missing, so the last
            // section line is named instead of the count.
            if (headerSections == c.headerCount_ && lastSectionLine >= 0)
                refuse(lastSectionLine, QStringLiteral("the last header section is not followed by a line "
                                                       "beginning with \"[\""));
            refuse(headerLine + 1,
                   QStringLiteral("%1 header sections announced, %2 found (the last section line only ends "
                                  "the one before it)")
                       .arg(c.headerCount_)
                       .arg(qMax(0, headerSections - 1)));
        }

        // The active customer's section.
        int section = -1;
        for (const int i : customerSections) {
            // The first matching section is taken: code "7477" selects [NORDAX], and the empty
            // code selects [TOLVEN].
            if (CustomerCodeOfSection(sectionName(lines[i])) == customerCode) {
                section = i;
                break;
            }
        }
        if (section < 0)
            refuse(-1, QStringLiteral("no customer section for the customer code \"%1\"").arg(customerCode));

        c.headerSectionNames_ = QStringList();
        // Indices 0..headerCount, all empty, so each device line's index n can be written
        // directly.
        for (int i = 0; i <= c.headerCount_; ++i)
            c.headerSectionNames_ << QString();
        // Device lines run up to the next section line; a blank line among them has no comma and
        // is refused.
        for (int i = section + 1; i < lines.size() && !isSectionLine(lines[i]); ++i) {
            const QString& line = lines[i];
            const qsizetype first = line.indexOf(QLatin1Char(','));
            const qsizetype second = first < 0 ? -1 : line.indexOf(QLatin1Char(','), first + 1);
            if (second < 0)
                refuse(i, QStringLiteral("a device line is: device type,read list file,header section"));
            const int n = int(c.captions_.size());
            // At most headerCount + 1 device lines fit into headerSectionNames_.
            if (n > c.headerCount_)
                refuse(i, QStringLiteral("more device lines than header section names (%1) can hold")
                              .arg(c.headerCount_ + 1));
            c.captions_ << line.left(first);
            // The third field is everything after the second comma, untrimmed, commas included.
            c.headerSectionNames_[n] = line.mid(second + 1);
            c.deviceLines_ << i;
        }
    } catch (const Refusal& r) {
        if (problem) *problem = ConfigProblem{path, r.line, r.what};
        return std::nullopt;
    }
    return c;
}

// Index of the last line starting at or before `position`, found by a linear scan; a position
// before the text gives 0.
int ReadingConfig::lineOfPosition(qsizetype position) const {
    int line = 0;
    for (int i = 0; i < lineStarts_.size() && lineStarts_[i] <= position; ++i)
        line = i;
    return line;
}

std::optional<ReadingConfig::Device> ReadingConfig::device(int index, ConfigProblem* problem) const {
    // Turns indices into lines the way refuse does, but returns an empty result instead of
    // throwing.
    auto fail = [&](int lineIndex, const QString& what) -> std::optional<Device> {
        if (problem) *problem = ConfigProblem{path_, lineIndex < 0 ? 0 : lineIndex + 1, what};
        return std::nullopt;
    };
    if (index < 0 || index >= captions_.size()) return fail(-1, QStringLiteral("no device type chosen"));
    Device d;
    d.deviceType = captions_[index];
    d.headerSection = headerSectionNames_.value(index);

    const QString marker = d.deviceType + QLatin1Char(',');
    // The search covers the whole text, so the first "<type>," may lie in another section, and the
    // match need not begin a line.
    const qsizetype at = text_.indexOf(marker);
    if (at < 0)
        return fail(deviceLines_[index],
                    QStringLiteral("the device type \"%1\" is nowhere followed by \",\"").arg(d.deviceType));
    const qsizetype from = at + marker.size();
    const qsizetype to = text_.indexOf(QLatin1Char(','), from);
    const QString field = to < 0 ? QString() : text_.mid(from, to - from);
    // The read list field must end at a comma on the same line as the marker.
    if (to < 0 || field.contains(QLatin1Char('\n')) || field.contains(QLatin1Char('\r')))
        return fail(lineOfPosition(at),
                    QStringLiteral("no read list file after \"%1\" on this line").arg(marker));
    d.readListFile = field.trimmed();
    if (d.readListFile.isEmpty())
        return fail(lineOfPosition(at),
                    QStringLiteral("an empty read list file name after \"%1\"").arg(marker));

    const QString header = QLatin1Char('[') + d.headerSection + QLatin1Char(']');
    int headerLine = -1;
    // The first line exactly equal to "[name]" anywhere in the file is taken as the header
    // section.
    for (int i = 0; i < lines_.size() && headerLine < 0; ++i)
        if (lines_[i] == header) headerLine = i;
    if (headerLine < 0)
        return fail(deviceLines_[index], QStringLiteral("the header section %1 does not occur").arg(header));
    int i = headerLine + 1;
    for (; i < lines_.size() && !isSectionLine(lines_[i]); ++i) {
        // Once kHeaderLineCount lines are kept, one more line of the section refuses the device.
        if (d.headerLines.size() == kHeaderLineCount)
            return fail(headerLine, QStringLiteral("the header section %1 has more than %2 lines")
                                        .arg(header)
                                        .arg(kHeaderLineCount));
        d.headerLines << lines_[i];
    }
    // A header section that runs to the end of the file is refused: it must be closed by a line
    // beginning with "[".
    if (i >= lines_.size())
        return fail(headerLine, QStringLiteral("the header section %1 is not followed by a line beginning "
                                               "with \"[\"")
                                    .arg(header));
    return d;
}

} // namespace kor
