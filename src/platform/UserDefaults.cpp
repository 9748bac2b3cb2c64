/*
 * Stores preferences in an INI file through QSettings, reading each key from the file first and
 * from the in-memory registered defaults second. The file is created owner-only before QSettings
 * opens it. Each write is synced immediately and announced with changed.
 */
#include "UserDefaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>

#include "Paths.h"

namespace vesk {

UserDefaults& UserDefaults::standard()
{
    static UserDefaults defaults(preferencesFilePath());
    return defaults;
}

namespace {

// The file names the user's documents and accounts: it is the owner's alone. QSettings keeps
// the permissions of the file it replaces, so the file is made (or mended) before it writes.
const QString& ownerOnly(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // O_NOFOLLOW makes the open fail on a symbolic link, leaving that file untouched. The 0600
    // mode applies only when the file is created, so fchmod also narrows an existing file.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
    // Returning the path lets the constructor call this in its initializer list, before QSettings
    // is created.
    return path;
}

} // namespace

UserDefaults::UserDefaults(const QString& settingsPath, QObject* parent)
    : QObject(parent),
      m_settings(std::make_unique<QSettings>(ownerOnly(settingsPath), QSettings::IniFormat))
{
}

UserDefaults::~UserDefaults() = default;

void UserDefaults::registerDefaults(const QVariantMap& defaults)
{
    // A key registered again takes the later value.
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        m_registered.insert(it.key(), it.value());
}

bool UserDefaults::registerDefaultsFromFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return false;
    // Nested JSON objects become QVariantMaps, which dictionaryForKey can read back.
    registerDefaults(document.object().toVariantMap());
    return true;
}

QVariant UserDefaults::value(const QString& key) const
{
    if (m_settings->contains(key))
        return m_settings->value(key);
    // A key missing from both layers gives an invalid QVariant, which reads as false, 0, or an
    // empty string or map.
    return m_registered.value(key);
}

bool UserDefaults::boolForKey(const QString& key) const
{
    // Example: "1" and "true" give true; "false", "yes" and "0" give false.
    const QVariant v = value(key);
    // INI files give back text; "true"/"1" mean yes.
    if (v.typeId() == QMetaType::QString)
        return v.toString() == QStringLiteral("true") || v.toString().toLongLong() != 0;
    return v.toBool();
}

qint64 UserDefaults::integerForKey(const QString& key) const
{
    return value(key).toLongLong();
}

QString UserDefaults::stringForKey(const QString& key) const
{
    return value(key).toString();
}

QVariantMap UserDefaults::dictionaryForKey(const QString& key) const
{
    return value(key).toMap();
}

void UserDefaults::setValue(const QString& key, const QVariant& value)
{
    m_settings->setValue(key, value);
    m_settings->sync();
    Q_EMIT changed(key);
}

void UserDefaults::removeObject(const QString& key)
{
    m_settings->remove(key);
    m_settings->sync();
    Q_EMIT changed(key);
}

void UserDefaults::clear()
{
    m_settings->clear();
    m_settings->sync();
}

} // namespace vesk
