// Vagrant's boxes folder as Vesk reads it: every line of the input is a folder path below it,
// "box/version/provider" or "box/version/architecture/provider", with Vagrant's metadata.json
// at its end. Whatever the names, each box with a complete version is listed once under the
// name Vagrant gave it, and its row shows no control character.
#include <algorithm>
#include <cstdint>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QSet>

#include "FuzzSupport.h"
#include "InstalledBoxes.h"

namespace {

QTemporaryDir* folders = nullptr;

bool usableSegment(const QByteArray& segment)
{
    // Hidden folders are not Vagrant's.
    return !segment.isEmpty() && !segment.startsWith('.') && !segment.contains('/') &&
           !segment.contains('\0') && segment.size() < 200 &&
           QString::fromUtf8(segment).toUtf8() == segment; // Vagrant writes UTF-8 names
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::useOwnHome();
    // In memory where there is a tmpfs: thousands of folders a second.
    const QString base =
        QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    folders = new QTemporaryDir(base + QStringLiteral("/vesk-fuzz-XXXXXX"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return -1;
    const QString root = folders->filePath(QStringLiteral("boxes"));
    QDir(root).removeRecursively();
    QDir().mkpath(root);

    // box folder -> whether one of its versions is complete
    QMap<QString, bool> made;
    int lines = 0;
    for (const QByteArray& line : fuzz::bytes(data, size).split('\n')) {
        if (++lines > 12)
            break;
        const QList<QByteArray> segments = line.split('\t');
        if (segments.size() < 2 || segments.size() > 4)
            continue;
        if (!std::all_of(segments.begin(), segments.end(), usableSegment))
            continue;
        QString path = root;
        for (const QByteArray& segment : segments)
            path += u'/' + QString::fromUtf8(segment);
        if (!QDir().mkpath(path))
            continue;
        const QString box = QString::fromUtf8(segments.first());
        made[box] = made.value(box);
        // Only box/version/provider and box/version/architecture/provider hold a box.
        if (segments.size() >= 3) {
            QFile metadata(path + QStringLiteral("/metadata.json"));
            if (metadata.open(QIODevice::WriteOnly))
                made[box] = true;
        }
    }

    const QList<vesk::InstalledBox> boxes = vesk::InstalledBoxes::read(root);
    QSet<QString> expected;
    for (auto it = made.cbegin(); it != made.cend(); ++it) {
        if (it.value())
            expected.insert(
                QString(it.key()).replace(QStringLiteral("-VAGRANTSLASH-"), QStringLiteral("/")));
    }
    QSet<QString> listed;
    for (const vesk::InstalledBox& box : boxes) {
        if (listed.contains(box.name))
            fuzz::fail("a box listed twice:", box.name);
        listed.insert(box.name);
        if (box.versions.isEmpty() || box.providers.isEmpty())
            fuzz::fail("a box without a version or provider:", box.name);
        for (const QChar c : vesk::InstalledBoxes::describe(box)) {
            if (c.unicode() < 0x20 || c.unicode() == 0x7f ||
                (c.unicode() >= 0x80 && c.unicode() < 0xa0))
                fuzz::fail("a control character in a box's row");
        }
    }
    if (listed != expected)
        fuzz::fail("not the boxes that are there:",
                   QStringList(listed.cbegin(), listed.cend()).join(u'|') + QStringLiteral(" vs ") +
                       QStringList(expected.cbegin(), expected.cend()).join(u'|'));
    return 0;
}
