#include "settings_store.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace kor {

SettingsStore::SettingsStore(const QString& iniPath)
    : path_(iniPath), ini_(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)) {
    QDir().mkpath(QFileInfo(iniPath).absolutePath());
}

QString SettingsStore::defaultPath() {
    const QString env = qEnvironmentVariable("KOR_SETTINGS");
    if (!env.isEmpty()) return env;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/KOR/KORupgrader.ini");
}

QString SettingsStore::keyPath(const QString& app, const QString& section, const QString& key) {
    // Both spellings of the application name (any letter case) are one store; another name would be a
    // store of its own.
    const QString a = app.toLower();
    const bool ours = a == kAppKORRireveze.toLower() || a == kAppKORupgrader.toLower();
    return (ours ? QString() : a + QLatin1Char('-')) + section + QLatin1Char('/') + key;
}

QString SettingsStore::value(const QString& app, const QString& section, const QString& key,
                             const QString& defaultValue) const {
    ini_->sync(); // another process (kor-cli, a test) may have written meanwhile
    return ini_->value(keyPath(app, section, key), defaultValue).toString();
}

bool SettingsStore::setValue(const QString& app, const QString& section, const QString& key,
                             const QString& v) {
    ini_->setValue(keyPath(app, section, key), v);
    // QSettings keeps a value it could not write in memory and says nothing: the status tells.
    ini_->sync();
    return ini_->status() == QSettings::NoError;
}

QString SettingsStore::errorText() const {
    if (ini_->status() == QSettings::FormatError) return path_ + QStringLiteral(" is not a settings file");
    return path_ + QStringLiteral(" cannot be written");
}

bool SettingsStore::contains(const QString& app, const QString& section, const QString& key) const {
    ini_->sync();
    return ini_->contains(keyPath(app, section, key));
}

bool SettingsStore::remove(const QString& app, const QString& section, const QString& key) {
    ini_->remove(keyPath(app, section, key));
    ini_->sync();
    return ini_->status() == QSettings::NoError;
}

} // namespace kor
