#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include "UserDefaults.h"

namespace vesk {

/// What every declared setting has, whatever its type: the key it is stored under and what it
/// reads as while the user has not set it.
class SettingBase
{
public:
    const QString& key() const { return m_key; }
    const QVariant& declaredDefault() const { return m_default; }

    /// The default of every setting declared with one, by key: the layer below what the user
    /// set. Settings declared without one read as false, 0 or empty.
    static QVariantMap declaredDefaults();

protected:
    SettingBase(QString key, QVariant declaredDefault);
    ~SettingBase() = default;
    SettingBase(const SettingBase&) = delete;
    SettingBase& operator=(const SettingBase&) = delete;

private:
    QString m_key;
    QVariant m_default;
};

/// One preference: its key, its type and its default in one declaration, read and written
/// through the user's defaults (`UserDefaults::standard()` unless another is given, as tests
/// do). The stored form is QSettings' own, so files written before keep working.
template <typename T> class SettingValue : public SettingBase
{
public:
    explicit SettingValue(QString key)
        : SettingBase(std::move(key), QVariant()), m_declaredDefault()
    {
    }
    SettingValue(QString key, T declaredDefault)
        : SettingBase(std::move(key), QVariant::fromValue(declaredDefault)),
          m_declaredDefault(std::move(declaredDefault))
    {
    }

    T value(const UserDefaults& defaults = UserDefaults::standard()) const
    {
        return convert(defaults.value(key()));
    }
    void setValue(const T& value, UserDefaults& defaults = UserDefaults::standard()) const
    {
        defaults.setValue(key(), QVariant::fromValue(value));
    }
    /// Forgets what the user set: the default applies again.
    void reset(UserDefaults& defaults = UserDefaults::standard()) const
    {
        defaults.removeObject(key());
    }

private:
    T convert(const QVariant& stored) const
    {
        if (!stored.isValid())
            return m_declaredDefault;
        if constexpr (std::is_same_v<T, bool>) {
            // INI files give back text; "true" or a number other than 0 mean yes.
            if (stored.typeId() == QMetaType::QString)
                return stored.toString() == QLatin1String("true") ||
                       stored.toString().toLongLong() != 0;
            return stored.toBool();
        } else if constexpr (std::is_same_v<T, qint64>) {
            return stored.toLongLong();
        } else if constexpr (std::is_same_v<T, QString>) {
            return stored.toString();
        } else if constexpr (std::is_same_v<T, QStringList>) {
            return stored.toStringList();
        } else if constexpr (std::is_same_v<T, QVariantMap>) {
            return stored.toMap();
        } else if constexpr (std::is_same_v<T, QDateTime>) {
            const QDateTime date = stored.toDateTime();
            return date.isValid() ? date : m_declaredDefault;
        } else {
            return stored.value<T>();
        }
    }

    T m_declaredDefault;
};

/// Every preference Vesk keeps. The keys are the ones files have always been written with,
/// in the styles they came with.
namespace settings {

/// Show the welcome window instead of an untitled document at launch.
inline const SettingValue<bool> showWelcomeWindow{QStringLiteral("showWelcomeWindow"), true};
/// Launches so far.
inline const SettingValue<qint64> launchCount{QStringLiteral("launchCount"), 0};
/// Close an output window when its command completes.
inline const SettingValue<bool> autoCloseOutputWindow{QStringLiteral("autoCloseOutputWindow"),
                                                      false};
/// Do not warn that VirtualBox is missing.
inline const SettingValue<bool> suppressVirtualBoxNotInstalledWarning{
    QStringLiteral("kUserDefaultsSuppressVirtualBoxNotInstalledWarning"), false};
/// Do not warn that Vagrant is missing.
inline const SettingValue<bool> suppressVagrantNotInstalledWarning{
    QStringLiteral("kUserDefaultsSuppressVagrantNotInstalledWarning"), false};
/// Destroying a single machine no longer asks first.
inline const SettingValue<bool> suppressDestroyQuestion{
    QStringLiteral("kUserDefaultsSuppressDestroyQuestion")};
/// Document UUID to the highest remote revision the user chose to ignore (999999999: all).
inline const SettingValue<QVariantMap> updateIgnores{QStringLiteral("kUserDefaultsUpdateIgnores")};
/// Documents Vesk saved, which the search for updates checks wherever the desktop's index is.
inline const SettingValue<QStringList> savedDocuments{QStringLiteral("savedDocuments")};
/// The Open Recent menu, newest first.
inline const SettingValue<QStringList> recentDocuments{QStringLiteral("recentDocuments")};
/// The user subscribed to the newsletter.
inline const SettingValue<bool> newsletterSubscribed{QStringLiteral("newsletterSubscribed")};
/// The Atlas user name; removed on logout.
inline const SettingValue<QString> atlasUsername{QStringLiteral("UD_ATLAS_USERNAME")};
/// When crash logs were last looked for.
inline const SettingValue<QDateTime> lastCrashCheckTime{QStringLiteral("GBLastCrashCheckTime")};
/// When the software updater last looked for a new version (ISO 8601 text).
inline const SettingValue<QString> lastUpdateCheckTime{QStringLiteral("SULastCheckTime")};
/// The terminal SSH sessions open in, as a command line; empty: the desktop's own.
inline const SettingValue<QString> terminalCommand{QStringLiteral("terminalCommand")};
/// Vagrant's home chosen in Preferences; empty: $VAGRANT_HOME or ~/.vagrant.d.
inline const SettingValue<QString> vagrantHome{QStringLiteral("vagrantHome")};
/// The box catalogue the box picker shows; empty: the build's.
inline const SettingValue<QString> boxCatalogue{QStringLiteral("boxCatalogue")};

} // namespace settings

} // namespace vesk
