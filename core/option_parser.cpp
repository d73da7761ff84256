#include "option_parser.h"

#include "version.h"

namespace kor {

namespace {

// QCommandLineParser reads every word with a leading dash as an option. A word that is no declared option
// reaches it behind this mark (a control character no command line carries) and is an ordinary argument
// to it; the mark is taken off again in everything the parser returns.
const QChar kDataMark = QChar(0x01);

QString unmarked(const QString& word) {
    return word.startsWith(kDataMark) ? word.mid(1) : word;
}

QStringList unmarked(const QStringList& words) {
    QStringList out;
    out.reserve(words.size());
    for (const QString& w : words)
        out << unmarked(w);
    return out;
}

} // namespace

OptionParser::OptionParser(const std::vector<OptionDefinition>& definitions) : definitions_(definitions) {
    // Options anywhere; a single dash word is a short option (only the declared ones reach the parser).
    parser_.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    parser_.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    for (const OptionDefinition& s : definitions_) {
        QCommandLineOption option(s.names, s.help, s.valueName);
        parser_.addOption(option);
    }
}

bool OptionParser::declared(const QString& word) const {
    if (word.startsWith(QLatin1String("--"))) {
        const qsizetype equals = word.indexOf(QLatin1Char('='));
        const QString name = word.mid(2, equals < 0 ? -1 : equals - 2);
        for (const OptionDefinition& s : definitions_)
            if (name.size() > 1 && s.names.contains(name)) return equals < 0 || !s.valueName.isEmpty();
        return false;
    }
    if (word.size() == 2 && word[0] == QLatin1Char('-')) {
        const QString name = word.mid(1);
        for (const OptionDefinition& s : definitions_)
            if (s.names.contains(name)) return true;
    }
    return false;
}

bool OptionParser::parse(const QStringList& arguments) {
    QStringList words;
    words.reserve(arguments.size());
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& w = arguments[i];
        const bool dashWord = w.startsWith(QLatin1Char('-')) && w != QLatin1String("-") &&
                              w != QLatin1String("--") && !declared(w);
        words << (i > 0 && (dashWord || w.startsWith(kDataMark)) ? kDataMark + w : w);
    }
    error_.clear();
    missingValue_.clear();
    if (parser_.parse(words)) return true;
    // The only way a declared option goes wrong is a value option at the end of the line.
    const QStringList found = parser_.optionNames();
    if (!found.isEmpty()) {
        const QString last = found.last();
        for (const OptionDefinition& s : definitions_) {
            if (!s.names.contains(last) || s.valueName.isEmpty()) continue;
            if (parser_.values(last).size() < found.count(last)) {
                missingValue_ = s.names.first();
                error_ = QStringLiteral("%1%2 needs a value")
                             .arg(last.size() > 1 ? QStringLiteral("--") : QStringLiteral("-"), last);
                return false;
            }
        }
    }
    error_ = parser_.errorText();
    return false;
}

QStringList OptionParser::values(const QString& name) const {
    return unmarked(parser_.values(name));
}

QStringList OptionParser::positionalArguments() const {
    return unmarked(parser_.positionalArguments());
}

QString OptionParser::helpText(const std::vector<OptionDefinition>& definitions, int column) {
    QString out;
    const QString indent(column, QLatin1Char(' '));
    for (const OptionDefinition& s : definitions) {
        if (s.synopsis.isEmpty()) continue;
        QString line = QStringLiteral("  ") + s.synopsis;
        line += QString(std::max<qsizetype>(column - line.size(), 1), QLatin1Char(' '));
        const QStringList lines = s.help.split(QLatin1Char('\n'));
        out += line + lines.first() + QLatin1Char('\n');
        for (qsizetype i = 1; i < lines.size(); ++i)
            out += indent + lines[i] + QLatin1Char('\n');
    }
    return out;
}

QString OptionParser::versionText(const QString& program) {
    return program + QLatin1Char(' ') + toolVersion();
}

} // namespace kor
