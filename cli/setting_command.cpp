// kor-cli setting KEY [VALUE]: reads or stores one entry of the settings store's section "Settings".

#include "cli_command.h"
#include "cli_session.h"
#include "platform/settings_store.h"

namespace kor::cli {

namespace {

int runSetting(CliSession& session, const QStringList& args) {
    const QString key = args.at(0).trimmed();
    // A key with a separator would address another section (or a nested group) of the store.
    if (key.isEmpty() || key.contains(QLatin1Char('/')) || key.contains(QLatin1Char('\\'))) {
        session.err() << "kor-cli: \"" << args.at(0) << "\" is not a key of the section Settings" << Qt::endl;
        return kExitUsage;
    }
    SettingsStore& s = session.settings();
    if (args.size() == 2) {
        if (!s.set(kAppKORupgrader, key, args.at(1))) {
            session.err() << "kor-cli: setting " << key << ": " << s.errorText() << Qt::endl;
            return kExitFailed;
        }
        return kExitOk;
    }
    // Absent and empty differ: a script fills in only what nobody has chosen yet.
    if (!s.contains(kAppKORupgrader, kSectionSettings, key)) return kExitFailed;
    session.out() << s.get(kAppKORupgrader, key) << Qt::endl;
    return kExitOk;
}

} // namespace

extern const CliCommand kSettingCommand = {
    QStringLiteral("setting"),
    QStringLiteral("setting KEY [VALUE]"),
    QStringLiteral(
        "Prints the value of KEY in the section \"Settings\" of the settings store (exit 1, nothing\n"
        "printed, when it is not set), or stores VALUE under KEY: the listings (\"Program\",\n"
        "\"Parameter\"), the ticked operations (\"CFEP\", \"CEEP\", \"CRAppl\"), \"Customer\", ...\n"
        "as the windows read them."),
    1,
    2,
    runSetting,
};

} // namespace kor::cli
