#pragma once
// config.cfg: the devices each customer may program, the read list of each device and the header
// sections whose lines are the keys of the pump's identity words in a parameter listing.
//
//   [CUSTOMER]
//   <number of customer sections, one digit>
//   [<customer name or code>]
//   <device type>,<read list file>,<header section name>      one line per device
//   ...
//   [HEADER]
//   <number of header sections, one digit>
//   [<header section name>]
//   <header lines, at most 51>
//   ...
//   [<any name>]                                             a section ends only at a line beginning with "["
//
// Lines end with CR LF (a lone LF is accepted as well). A file that does not keep to this is refused as a
// whole with one problem naming the file and, where there is one, the line; nothing is half-taken.

#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

namespace kor {

inline const QString kConfigFileName = QStringLiteral("config.cfg");

// What is wrong with a configuration file or a read list: the file, the 1-based line (0: the file as a
// whole) and what.
struct ConfigProblem {
    QString file;
    int line = 0;
    QString what;
    // "PATH, line 7: what" (or "PATH: what").
    QString text() const;
};

// The customer code a customer section stands for: NORDAX "7477", ORVELANDA "9806", TOLVEN the empty
// code; any other section is named by its code.
QString CustomerCodeOfSection(const QString& sectionName);

class ReadingConfig {
public:
    // What the OK run takes from the file for the chosen device.
    struct Device {
        QString deviceType;   // the option's caption
        QString readListFile; // second field of the first "<device type>," in the whole file, trimmed
        QString headerSection;
        QVector<QString> headerLines; // the header section's lines, first at index 0
    };

    // Reads `path` and finds the section of `customerCode`. Nothing and `problem` set when the file is
    // missing or malformed, or no section belongs to the customer.
    static std::optional<ReadingConfig> load(const QString& path, const QString& customerCode,
                                             ConfigProblem* problem);
    // The same from text (`path` names it in problems).
    static std::optional<ReadingConfig> parse(const QString& text, const QString& path,
                                              const QString& customerCode, ConfigProblem* problem);

    // The whole text of the file, as the window keeps it.
    const QString& text() const { return text_; }
    const QString& path() const { return path_; }
    // The customer's devices: one option button each.
    const QStringList& captions() const { return captions_; }
    // HeaderCount: the digit after "[HEADER]".
    int headerCount() const { return headerCount_; }
    // HeaderSectionNames: indices 0..HeaderCount; entry i is the third field of device line i + 1.
    const QStringList& headerSectionNames() const { return headerSectionNames_; }

    // Everything the OK run needs for device `index` (0-based). The read list file is looked up by the
    // first "<device type>," anywhere in the file, as the controllers' service folders have always had it
    // (a device type listed earlier under another customer lends its read list).
    std::optional<Device> device(int index, ConfigProblem* problem) const;

private:
    int lineOfPosition(qsizetype position) const;

    QString path_;
    QString text_;
    QStringList lines_;           // without their line ends
    QList<qsizetype> lineStarts_; // position of each line in text_
    QStringList captions_;
    QList<int> deviceLines_; // 0-based line index of each device line
    QStringList headerSectionNames_;
    int headerCount_ = 0;
};

} // namespace kor
