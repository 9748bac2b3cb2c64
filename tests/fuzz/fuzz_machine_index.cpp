// The machine-index reader against Qt's JSON reader: where Qt reads the file, the same machines
// come out with the same members; where Vesk leaves something out, it says so.
#include <cstdint>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include "FuzzSupport.h"
#include "MachineIndex.h"
#include "VagrantEnvironment.h"

namespace {

std::optional<QString> stringMember(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// What Vagrant keeps in "extra_data" -> "box", or directly in "extra_data".
std::optional<QString> boxMember(const QJsonObject& entry, const QString& key)
{
    const QJsonValue extra = entry.value(QStringLiteral("extra_data"));
    if (!extra.isObject())
        return std::nullopt;
    std::optional<QString> found;
    // Members are read in file order; Qt's object no longer knows it, so only an unambiguous
    // case is compared.
    const QJsonObject extraObject = extra.toObject();
    const QJsonValue box = extraObject.value(QStringLiteral("box"));
    if (box.isObject() && extraObject.contains(key))
        return QStringLiteral("\x01ambiguous");
    if (box.isObject())
        return stringMember(box.toObject(), key);
    return stringMember(extraObject, key);
}

bool hasReplacement(const QString& text)
{
    return text.contains(QChar::ReplacementCharacter);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::useOwnHome();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 256 * 1024)
        return -1;
    const QByteArray bytes = fuzz::bytes(data, size);
    const vesk::MachineIndexReading reading = vesk::readMachineIndexData(bytes);
    if (reading.failure && (!reading.machines.isEmpty() || !reading.leftOut.isEmpty()))
        fuzz::fail("an unreadable index still gave machines");
    if (reading.failure && reading.failure->isEmpty())
        fuzz::fail("an unreadable index without a reason");
    for (const QString& id : reading.machines.ids()) {
        const vesk::VagrantEnvironmentPtr machine = reading.machines.value(id);
        if (!machine || machine->hexId() != id)
            fuzz::fail("a machine without its id:", id);
    }

    // Qt drops a U+FEFF that begins a text, taking it for a byte-order mark; written as an
    // escape it stays, as Vesk keeps it.
    QByteArray forQt = bytes;
    const QByteArray mark("\xEF\xBB\xBF");
    const qsizetype start = forQt.startsWith(mark) ? mark.size() : 0;
    forQt = forQt.left(start) + forQt.mid(start).replace(mark, "\\ufeff");
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(forQt, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return 0;
    const QJsonValue machines = document.object().value(QStringLiteral("machines"));
    if (!machines.isObject())
        return 0;
    // Nesting past 512 levels is refused here and read by Qt.
    if (reading.failure && reading.failure->contains(QStringLiteral("nested")))
        return 0;
    if (reading.failure)
        fuzz::fail("Qt reads the index, Vesk does not:", *reading.failure);

    const QJsonObject entries = machines.toObject();
    QSet<QString> expected;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it.value().isObject() && !hasReplacement(it.key()))
            expected.insert(it.key());
    }
    QSet<QString> found;
    for (const QString& id : reading.machines.ids()) {
        if (!hasReplacement(id))
            found.insert(id);
    }
    // Qt takes raw control characters inside text, which JSON (and Vagrant's reader) refuse:
    // such an entry may be left out, but then it is said.
    qsizetype unsaid = 0;
    for (const QString& id : std::as_const(expected))
        unsaid += found.contains(id) ? 0 : 1;
    if (!found.subtract(expected).isEmpty() || unsaid > reading.leftOut.size())
        fuzz::fail("not the machines Qt reads:",
                   QStringList(found.cbegin(), found.cend()).join(u'|') + QStringLiteral(" vs ") +
                       QStringList(expected.cbegin(), expected.cend()).join(u'|') +
                       QStringLiteral(" left out: ") + reading.leftOut.join(u' '));
    for (const QString& id : reading.machines.ids()) {
        if (!expected.contains(id))
            continue;
        const QJsonObject entry = entries.value(id).toObject();
        const vesk::VagrantEnvironmentPtr machine = reading.machines.value(id);
        const auto same = [](const std::optional<QString>& ours,
                             const std::optional<QString>& theirs) {
            // Text that is not UTF-8 may be replaced differently; its presence must agree.
            if (ours && theirs && (hasReplacement(*ours) || hasReplacement(*theirs)))
                return true;
            return ours == theirs;
        };
        const std::optional<QString> name = stringMember(entry, QStringLiteral("name"));
        if (!same(machine->name(), name) ||
            !same(machine->provider(), stringMember(entry, QStringLiteral("provider"))) ||
            !same(machine->stateString(), stringMember(entry, QStringLiteral("state"))))
            fuzz::fail("a machine's members differ from Qt's:", id);
        // The folder is where commands `cd` to: it must be the one the index names.
        std::optional<QString> folder = stringMember(entry, QStringLiteral("local_data_path"));
        if (folder)
            folder = vesk::deletingLastPathComponent(*folder);
        if (!same(machine->path(), folder))
            fuzz::fail("a machine's folder differs from Qt's:", id);
        for (const QString& key :
             {QStringLiteral("name"), QStringLiteral("provider"), QStringLiteral("version")}) {
            const std::optional<QString> theirs = boxMember(entry, key);
            if (theirs == QStringLiteral("\x01ambiguous"))
                continue;
            const std::optional<QString> ours = key == QStringLiteral("name") ? machine->boxName()
                                                : key == QStringLiteral("provider")
                                                    ? machine->boxProvider()
                                                    : machine->boxVersion();
            if (!same(ours, theirs))
                fuzz::fail("a machine's box differs from Qt's:", id);
        }
    }
    return 0;
}
