#pragma once
// The per-user settings store: one INI file, sections and keys, a default on every read.
// The controller tools write the application name in two spellings ("KORRireveze", "KORupgrader");
// both address this one store, whatever their letter case.

#include <QSettings>
#include <QString>
#include <memory>

namespace kor {

inline const QString kAppKORRireveze = QStringLiteral("KORRireveze");
inline const QString kAppKORupgrader = QStringLiteral("KORupgrader");
inline const QString kSectionSettings = QStringLiteral("Settings");

class SettingsStore {
public:
    // The store lives in `iniPath`; tests give a temporary file, never the user's store.
    explicit SettingsStore(const QString& iniPath);
    // KOR_SETTINGS when set, otherwise the per-user configuration folder.
    static QString defaultPath();

    QString value(const QString& app, const QString& section, const QString& key,
                  const QString& defaultValue = QString()) const;
    // Both are written through at once; false when the store could not be written (see errorText()).
    bool setValue(const QString& app, const QString& section, const QString& key, const QString& value);
    bool remove(const QString& app, const QString& section, const QString& key);
    // Whether the entry is stored at all (an empty value is stored).
    bool contains(const QString& app, const QString& section, const QString& key) const;

    // Shorthands for section "Settings".
    QString get(const QString& app, const QString& key, const QString& defaultValue = QString()) const {
        return value(app, kSectionSettings, key, defaultValue);
    }
    bool set(const QString& app, const QString& key, const QString& v) {
        return setValue(app, kSectionSettings, key, v);
    }
    // Why the last write failed: "PATH cannot be written" or "PATH is not a settings file".
    QString errorText() const;

    QString path() const { return path_; }

private:
    static QString keyPath(const QString& app, const QString& section, const QString& key);
    QString path_;
    std::unique_ptr<QSettings> ini_;
};

} // namespace kor
