// kor-cli recipe create|show|pin: an approved recipe made from program's job options, printed, or chosen as
// the station's.

#include "cli_command.h"
#include "cli_session.h"
#include "core/engineer_password_store.h"
#include "core/run_log.h"
#include "program_job.h"
#include "unit/recipe.h"

#include <QDateTime>
#include <QFileInfo>

namespace kor::cli {

namespace {

// Every refusal exits kExitUsage with the "kor-cli: recipe: " prefix on standard error.
int refuse(CliSession& session, const QString& why) {
    session.err() << "kor-cli: recipe: " << why << Qt::endl;
    return kExitUsage;
}

// The recipe's fields as "key: value" lines, then its file's own SHA-256.
void printRecipe(CliSession& session, const QString& path, const Recipe& recipe, const QString& sha256) {
    QTextStream& out = session.out();
    out << "recipe: " << QFileInfo(path).absoluteFilePath() << "\n";
    for (const QByteArray& line : recipe.text().split('\n')) {
        const qsizetype eq = line.indexOf(" = ");
        if (line.startsWith('#') || eq < 0) continue;
        out << QString::fromUtf8(line.left(eq)) << ": " << QString::fromUtf8(line.mid(eq + 3)) << "\n";
    }
    out << "sha256: " << sha256 << Qt::endl;
}

// args is taken by value because the recipe's own options are removed from it. Only the first
// occurrence of each option is taken, and the rest is passed to programJob, which refuses anything
// that is not program's. For example, "--name X --out f --flash a.s19" gives name X, out f and the
// job arguments ["--flash", "a.s19"].
int create(CliSession& session, QStringList args) {
    QString name, out, revision = QStringLiteral("1"), approvedBy;
    // The recipe's own options; the rest are program's.
    for (const auto& [option, target] :
         {std::pair{"--name", &name}, std::pair{"--out", &out}, std::pair{"--revision", &revision},
          std::pair{"--approved-by", &approvedBy}}) {
        const qsizetype i = args.indexOf(QLatin1String(option));
        if (i < 0) continue;
        // An option given as the last argument has no value and is refused.
        if (i + 1 >= args.size()) return refuse(session, QStringLiteral("%1 needs a value").arg(option));
        *target = args[i + 1];
        // The option and its value are removed together, so a repeated --name stays behind and
        // programJob refuses it.
        args.remove(i, 2);
    }
    if (name.isEmpty() || out.isEmpty())
        return refuse(session, QStringLiteral("create needs --name NAME and --out FILE"));
    UnitJob job;
    QString wrong;
    if (!programJob(session.cliOptions(), args, job, &wrong))
        return refuse(session, wrong + " (kor-cli --help)");
    // checkJob's error, when present, is turned into text by the session's words.
    if (const auto error = checkJob(job)) return refuse(session, session.words().jobError(*error));
    std::optional<Recipe> recipe = Recipe::ofJob(job, &wrong);
    if (!recipe) return refuse(session, wrong);
    recipe->name = name;
    recipe->revision = revision;
    recipe->approvedBy = approvedBy.isEmpty() ? RecipeApprover() : approvedBy;
    recipe->approvedAt = QDateTime::currentDateTimeUtc();
    // The milliseconds are dropped, so approved_at holds whole seconds.
    recipe->approvedAt.setTime(QTime(recipe->approvedAt.time().hour(), recipe->approvedAt.time().minute(),
                                     recipe->approvedAt.time().second()));
    if (!recipe->write(out, &wrong)) return refuse(session, wrong);
    // The printed SHA-256 is that of the file as written, not of the recipe's text in memory.
    printRecipe(session, out, *recipe, fileSha256(out));
    return kExitOk;
}

// "create" takes all remaining arguments. "show" and "pin" need exactly one FILE, and anything
// else is refused with the list of forms.
int runRecipe(CliSession& session, const QStringList& args) {
    const QString what = args.value(0);
    if (what == QLatin1String("create")) return create(session, args.mid(1));
    if ((what == QLatin1String("show") || what == QLatin1String("pin")) && args.size() == 2) {
        QString wrong, sha;
        std::optional<Recipe> recipe;
        if (what == QLatin1String("show")) {
            recipe = Recipe::read(args[1], &wrong, &sha);
        } else {
            // Choosing the station's recipe is the engineer's: with a password set, it comes first on
            // standard input.
            EngineerPasswordStore store(session.settings());
            // The password is read from the first line of standard input only when one is set. A
            // wrong one exits kExitFailed (1), not kExitUsage.
            if (store.isSet()) {
                QTextStream in(stdin);
                const EngineerPasswordStore::CheckResult checked = store.check(in.readLine());
                if (checked.outcome != EngineerPasswordStore::Outcome::Right) {
                    session.err() << "kor-cli: recipe: " << store.checkMessage(checked) << Qt::endl;
                    return kExitFailed;
                }
            }
            recipe = PinStationRecipe(session.settings(), args[1], &wrong, &sha);
        }
        if (!recipe) return refuse(session, wrong);
        // Prints the path as given, made absolute by printRecipe, with the SHA-256 that reading or
        // pinning returned.
        printRecipe(session, args[1], *recipe, sha);
        return kExitOk;
    }
    return refuse(session, QStringLiteral("create, show FILE or pin FILE (kor-cli --help)"));
}

} // namespace

// The action's name, synopsis and help text, with runRecipe as the handler.
extern const CliCommand kRecipeCommand = {
    QStringLiteral("recipe"),
    QStringLiteral("recipe create --name NAME --out FILE [--revision R] [--approved-by NAME] [program's job "
                   "options] | recipe show FILE | recipe pin FILE"),
    QStringLiteral(
        "An approved recipe: one update pinned for a production line, a text file of \"key = value\" lines\n"
        "(name, revision, customer, device_type, each listing with its SHA-256, the operations, the\n"
        "calibration kept or as listed, approved_by, approved_at). create makes FILE (never replacing\n"
        "one) from program's job options (--flash, --eeprom, --hv-flash, --hv-run, --run, --vref, --ve and\n"
        "--verify, --keep-calibration, --customer, --device-type), hashing each listing now; show prints\n"
        "one; pin chooses it as the station's recipe (the setting keeps its SHA-256: edited afterwards, it\n"
        "is refused until pinned again; with an engineer password set, it is read first from standard\n"
        "input, exit 1 when wrong). Each prints \"KEY: VALUE\" per field and last \"sha256: HEX\", the\n"
        "recipe file's own. kor-cli --recipe FILE program runs a recipe; program with no job at all runs "
        "the\n"
        "station's. Exit 64 for a wrong command line or a file that is not a recipe."),
    1,
    64,
    runRecipe,
};

} // namespace kor::cli
