#pragma once
// The command lines of kor-upgrader and kor-cli, read by QCommandLineParser with the conventions both
// tools share:
// - options stand anywhere, before or after the other arguments; "--" ends them;
// - an option with a value takes it as "--name value" or "--name=value";
// - a word with a leading dash that is none of the declared options is an ordinary argument and keeps its
//   place among them: a negative number as window data ("write-window 7 -5"), the options of a kor-cli
//   action ("program --flash FILE"), the arguments kor-upgrader hands on to its windows.
// Each tool declares its options in one table of OptionDefinition.

#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <vector>

namespace kor {

struct OptionDefinition {
    QStringList names; // without dashes: {"port"}; a one-letter name is the short form ("-h")
    QString valueName; // empty: a switch
    QString synopsis;  // the left column of --help ("--port N"); empty: not listed
    QString help;      // the right column; '\n' starts a continuation line
};

class OptionParser {
public:
    explicit OptionParser(const std::vector<OptionDefinition>& definitions);

    // `arguments` with the program's name first. False when the line cannot be read; error() says why.
    bool parse(const QStringList& arguments);
    QString error() const { return error_; }
    // The option (first name) whose value is missing, when that is what went wrong.
    QString missingValue() const { return missingValue_; }

    // The options found, in the order given (one entry per occurrence, under the name as written).
    QStringList optionNames() const { return parser_.optionNames(); }
    // The values of an option, in the order given.
    QStringList values(const QString& name) const;
    // Every argument that is not an option, in the order given.
    QStringList positionalArguments() const;

    // The --help lines of the listed options: "  " + synopsis, the help text from `column`.
    static QString helpText(const std::vector<OptionDefinition>& definitions, int column);
    // "kor-cli 1.1.9": the name and the version of the build.
    static QString versionText(const QString& program);

private:
    bool declared(const QString& word) const;

    std::vector<OptionDefinition> definitions_;
    QCommandLineParser parser_;
    QString error_;
    QString missingValue_;
};

} // namespace kor
