/*
 * Keeps the engineer password as a PBKDF2 record in the settings store and checks typed passwords
 * against it, with a wrong-try count and a wait that both survive a restart. set writes the record
 * and clears the count and the lock moment. check first honours a running wait, then compares the
 * derived hash with the stored one and updates the count. waitStart, remainingWait and waitSeconds
 * derive the wait from the two stored entries.
 */
#include "engineer_password_store.h"

#include "platform/clock.h"
#include "platform/settings_store.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <optional>

namespace kor {

namespace {

const QString kAlgorithm = QStringLiteral("pbkdf2-sha256");

struct Record {
    int iterations;
    QByteArray salt;
    QByteArray hash;
};

// Accepts only four '$'-separated fields: this tool's algorithm name, an iteration count of 1 to
// kMaxIterations, a non-empty salt and a hash of exactly kHashBytes. Any other text gives nullopt,
// which check reports as Unreadable.
std::optional<Record> parseRecord(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != kAlgorithm) return std::nullopt;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < 1 || iterations > EngineerPasswordStore::kMaxIterations) return std::nullopt;
    // AbortOnBase64DecodingErrors makes invalid base64 fail the decode rather than skip the bad
    // characters.
    const auto salt =
        QByteArray::fromBase64Encoding(parts[2].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const auto hash =
        QByteArray::fromBase64Encoding(parts[3].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!salt || salt.decoded.isEmpty() || !hash || hash.decoded.size() != EngineerPasswordStore::kHashBytes)
        return std::nullopt;
    return Record{iterations, salt.decoded, hash.decoded};
}

QByteArray derive(const QString& password, const QByteArray& salt, int iterations) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iterations,
                                              EngineerPasswordStore::kHashBytes);
}

// Every byte is compared whatever the first difference, so the time taken tells nothing of how much of a
// guess was right.
bool equalInConstantTime(const QByteArray& a, const QByteArray& b) {
    // A derived hash always has kHashBytes, and parseRecord already requires the stored hash to
    // have that size.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Seconds on a time line that outlives the program, because the wait must survive a restart: the wall
// clock, or the test's clock while one is installed.
double persistentSeconds() {
    if (Clock::source()) return Clock::seconds();
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

} // namespace

// The clamp keeps the count for new records inside the range parseRecord accepts, so a record
// written here can always be read back. A count of 0 becomes 1.
EngineerPasswordStore::EngineerPasswordStore(SettingsStore& settings, int iterations)
    : settings_(settings), iterations_(std::clamp(iterations, 1, kMaxIterations)) {}

bool EngineerPasswordStore::isSet() const {
    // Only emptiness is tested here, not the form of the record.
    return !settings_.value(kAppKORupgrader, kSectionProduction, kEngineerPasswordKey).isEmpty();
}

EngineerPasswordStore::SetResult EngineerPasswordStore::set(const QString& password) {
    if (password.size() < kMinLength) return SetResult::TooShort;
    // A fresh salt is drawn for every set, so the same password never gives the same stored hash
    // twice.
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(salt.begin(), salt.end());
    const QString record = kAlgorithm + QLatin1Char('$') + QString::number(iterations_) + QLatin1Char('$') +
                           QString::fromLatin1(salt.toBase64()) + QLatin1Char('$') +
                           QString::fromLatin1(derive(password, salt, iterations_).toBase64());
    // The count and the lock moment are cleared only after the record has been saved. When saving
    // fails, any running wait stays.
    if (!settings_.setValue(kAppKORupgrader, kSectionProduction, kEngineerPasswordKey, record))
        return SetResult::NotSaved;
    settings_.remove(kAppKORupgrader, kSectionProduction, kEngineerPasswordWrongTriesKey);
    settings_.remove(kAppKORupgrader, kSectionProduction, kEngineerPasswordLockedSinceKey);
    return SetResult::Saved;
}

std::optional<double> EngineerPasswordStore::waitStart() const {
    const int tries =
        settings_.value(kAppKORupgrader, kSectionProduction, kEngineerPasswordWrongTriesKey).toInt();
    // A wait exists only once the count has reached kMaxWrongTries and the lock moment parses as a
    // number. A missing or garbled moment means no wait.
    if (tries < kMaxWrongTries) return std::nullopt;
    bool ok = false;
    const double since =
        settings_.value(kAppKORupgrader, kSectionProduction, kEngineerPasswordLockedSinceKey).toDouble(&ok);
    if (!ok) return std::nullopt;
    return since;
}

double EngineerPasswordStore::remainingWait() const {
    const std::optional<double> since = waitStart();
    if (!since) return 0;
    // Example: locked at 1000.0 and now 1012.4 gives 1000 + 30 − 1012.4 = 17.6 s, which
    // waitSeconds rounds up to 18. The clamp gives 0 once the 30 s are over.
    return std::clamp(*since + kLockSeconds - persistentSeconds(), 0.0, double(kLockSeconds));
}

int EngineerPasswordStore::waitSeconds() const {
    return int(std::ceil(remainingWait()));
}

EngineerPasswordStore::CheckResult EngineerPasswordStore::check(const QString& password) {
    const QString stored = settings_.value(kAppKORupgrader, kSectionProduction, kEngineerPasswordKey);
    if (stored.isEmpty()) return {Outcome::NotSet};
    // Without resetting the lock moment to now, a moment in the future would keep the clamp at 30
    // s until the clock caught up, and the wait would last far longer.
    if (const std::optional<double> since = waitStart(); since && *since > persistentSeconds())
        settings_.setValue(kAppKORupgrader, kSectionProduction, kEngineerPasswordLockedSinceKey,
                           QString::number(persistentSeconds(), 'f', 3));
    // The wait is tested before the empty entry, so a locked store answers even an empty entry
    // with the wait.
    if (const int wait = waitSeconds(); wait > 0) return {Outcome::Waiting, 0, wait};
    if (password.isEmpty()) return {Outcome::Empty};
    const std::optional<Record> record = parseRecord(stored);
    if (!record) return {Outcome::Unreadable};

    int tries = settings_.value(kAppKORupgrader, kSectionProduction, kEngineerPasswordWrongTriesKey).toInt();
    // After a wait, the stored count still holds kMaxWrongTries, so it starts again from zero
    // here. A negative count from an edited file starts from zero too.
    if (tries >= kMaxWrongTries || tries < 0) tries = 0; // the wait is over
    if (equalInConstantTime(derive(password, record->salt, record->iterations), record->hash)) {
        settings_.remove(kAppKORupgrader, kSectionProduction, kEngineerPasswordWrongTriesKey);
        settings_.remove(kAppKORupgrader, kSectionProduction, kEngineerPasswordLockedSinceKey);
        return {Outcome::Right};
    }
    ++tries;
    settings_.setValue(kAppKORupgrader, kSectionProduction, kEngineerPasswordWrongTriesKey,
                       QString::number(tries));
    if (tries < kMaxWrongTries) return {Outcome::Wrong, kMaxWrongTries - tries};
    // The third wrong try in a row stores the lock moment and reports the whole kLockSeconds.
    settings_.setValue(kAppKORupgrader, kSectionProduction, kEngineerPasswordLockedSinceKey,
                       QString::number(persistentSeconds(), 'f', 3));
    return {Outcome::WrongWait, 0, kLockSeconds};
}

QString EngineerPasswordStore::checkMessage(const CheckResult& result) const {
    switch (result.outcome) {
    case Outcome::Right:
        return QString();
    case Outcome::Wrong:
        return result.triesLeft == 1 ? QStringLiteral("Wrong password. 1 try left.")
                                     : QStringLiteral("Wrong password. %1 tries left.").arg(result.triesLeft);
    case Outcome::WrongWait:
    case Outcome::Waiting:
        return QStringLiteral("Three wrong passwords: wait %1 s, then try again.").arg(result.waitSeconds);
    case Outcome::Empty:
        return QStringLiteral("Type the engineer password, then press OK.");
    case Outcome::NotSet:
        return QStringLiteral("No engineer password is set yet.");
    case Outcome::Unreadable:
        // The message names the key and the path of the store, because set and check cannot repair
        // an unreadable record.
        return QStringLiteral("The stored engineer password cannot be read. Remove the entry \"%1\" from %2, "
                              "then set a new password.")
            .arg(kEngineerPasswordKey, settings_.path());
    }
    return QString();
}

QString EngineerPasswordStore::setMessage(SetResult result) const {
    switch (result) {
    case SetResult::Saved:
        return QString();
    case SetResult::TooShort:
        return QStringLiteral("The engineer password needs at least %1 characters.").arg(kMinLength);
    case SetResult::NotSaved:
        return QStringLiteral("The engineer password could not be saved: %1.").arg(settings_.errorText());
    }
    return QString();
}

} // namespace kor
