/*
 * Keeps a registry of every constructed SettingBase, so declaredDefaults can gather all declared
 * defaults into one map, skipping settings declared without one.
 */
#include "Settings.h"

#include <QList>

namespace vesk {

namespace {

QList<const SettingBase*>& declared()
{
    static QList<const SettingBase*> settings;
    return settings;
}

} // namespace

SettingBase::SettingBase(QString key, QVariant declaredDefault)
    : m_key(std::move(key)), m_default(std::move(declaredDefault))
{
    declared().append(this);
}

QVariantMap SettingBase::declaredDefaults()
{
    QVariantMap defaults;
    for (const SettingBase* setting : std::as_const(declared())) {
        if (setting->declaredDefault().isValid())
            defaults.insert(setting->key(), setting->declaredDefault());
    }
    return defaults;
}

} // namespace vesk
