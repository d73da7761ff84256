#pragma once
// The engineer password: it guards the settings of a production station, so that an operator cannot leave
// operator mode or choose another recipe. Only a salted, slow hash is stored (PBKDF2 with HMAC-SHA-256 of
// Qt's QPasswordDigestor, a random 16-byte salt per password); the password itself is never written. The
// stored record names algorithm, iteration count, salt and hash, so that the count can be raised later
// without invalidating a password already set:
//
//     pbkdf2-sha256$200000$SALT_BASE64$HASH_BASE64
//
// Three wrong tries in a row refuse every try for 30 s. The count of wrong tries and the moment of the
// third are kept in the settings store too, so that restarting the tool neither resets the count nor ends
// the wait. Once the wait has passed, the count starts again from zero. A wait recorded as starting later
// than now (the clock was set back) starts again now: it never lasts longer than its 30 s. An empty entry is
// no try: it can never be right (an empty password cannot be set) and an Enter pressed too early should not
// cost one.

#include <QString>

#include <optional>

namespace kor {

class SettingsStore;

// Application KORupgrader, section "Production".
inline const QString kSectionProduction = QStringLiteral("Production");
inline const QString kEngineerPasswordKey = QStringLiteral("EngineerPassword");
inline const QString kEngineerPasswordWrongTriesKey = QStringLiteral("EngineerPasswordWrongTries");
inline const QString kEngineerPasswordLockedSinceKey = QStringLiteral("EngineerPasswordLockedSince");

class EngineerPasswordStore {
public:
    // Iterations for a password set now: 0.4 to 0.5 s per try on a busy two-core PC, which an engineer
    // hardly notices and which costs a guesser with a copy of the settings file a great deal. A stored
    // record keeps its own count.
    static constexpr int kIterations = 200000;
    // A record whose count lies outside this range is not ours (an edited file): refused, so that no
    // count can hang the tool.
    static constexpr int kMaxIterations = 10000000;
    static constexpr int kSaltBytes = 16;
    static constexpr int kHashBytes = 32; // SHA-256
    static constexpr int kMinLength = 6;
    static constexpr int kMaxWrongTries = 3;
    static constexpr int kLockSeconds = 30;

    // `iterations`: the count for passwords set through this object (tests of the tries and the wait take
    // a small one, so that they spend no seconds hashing; a check always takes the record's own count).
    explicit EngineerPasswordStore(SettingsStore& settings, int iterations = kIterations);

    // A password is stored (a record that cannot be read counts as set: it must not let anyone choose a
    // new one).
    bool isSet() const;

    enum class SetResult { Saved, TooShort, NotSaved };
    // Stores a new password (and clears the count of wrong tries). NotSaved when the store cannot be
    // written: settings().errorText() says why.
    SetResult set(const QString& password);

    enum class Outcome {
        Right,      // the count of wrong tries starts again
        Wrong,      // triesLeft more before the wait
        WrongWait,  // the third wrong try in a row: the wait begins now
        Waiting,    // refused unchecked: waitSeconds remain of the wait
        Empty,      // nothing typed: not counted
        NotSet,     // no password stored
        Unreadable, // the stored record is not one this tool writes
    };
    struct CheckResult {
        Outcome outcome;
        int triesLeft = 0;   // Wrong
        int waitSeconds = 0; // WrongWait, Waiting: whole seconds, rounded up
    };
    CheckResult check(const QString& password);

    // Seconds of the wait still to go (0: none), rounded up.
    int waitSeconds() const;

    // The text an operator reads for the outcome of a check (empty for Right).
    QString checkMessage(const CheckResult& result) const;
    // The text for a refused set (empty for Saved).
    QString setMessage(SetResult result) const;

    SettingsStore& settings() const { return settings_; }

private:
    // When the running wait began (nullopt: none), on the time line that outlives the program.
    std::optional<double> waitStart() const;
    double remainingWait() const;
    SettingsStore& settings_;
    int iterations_;
};

} // namespace kor
