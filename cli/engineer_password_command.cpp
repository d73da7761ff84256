// kor-cli engineer-password: sets the engineer password from standard input (never from the command line,
// which other users of the machine can read): the new one on a line of its own, after the current one when
// a password is set already.

#include "cli_command.h"
#include "cli_session.h"
#include "core/engineer_password_store.h"

#include <QTextStream>
#include <cstdio>

namespace kor::cli {

namespace {

int runEngineerPassword(CliSession& session, const QStringList&) {
    QTextStream in(stdin);
    EngineerPasswordStore store(session.settings());
    if (store.isSet()) {
        const EngineerPasswordStore::CheckResult checked = store.check(in.readLine());
        if (checked.outcome != EngineerPasswordStore::Outcome::Right) {
            session.err() << "kor-cli: engineer-password: " << store.checkMessage(checked) << Qt::endl;
            return kExitFailed;
        }
    }
    const EngineerPasswordStore::SetResult set = store.set(in.readLine());
    if (set == EngineerPasswordStore::SetResult::Saved) {
        session.out() << "engineer-password: set" << Qt::endl;
        return kExitOk;
    }
    session.err() << "kor-cli: engineer-password: " << store.setMessage(set) << Qt::endl;
    return set == EngineerPasswordStore::SetResult::TooShort ? kExitUsage : kExitFailed;
}

} // namespace

extern const CliCommand kEngineerPasswordCommand = {
    QStringLiteral("engineer-password"),
    QStringLiteral("engineer-password"),
    QStringLiteral(
        "Sets the engineer password, which guards leaving operator mode and choosing another recipe in the\n"
        "windows. Reads standard input: the current password on the first line when one is set, then the\n"
        "new one (at least 6 characters). Only a salted PBKDF2 hash is stored. Exit 0 when set, 1 for a\n"
        "wrong current password (three in a row wait 30 s) or a store that cannot be written, 64 for a\n"
        "new password too short."),
    0,
    0,
    runEngineerPassword,
};

} // namespace kor::cli
