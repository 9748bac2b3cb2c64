/*
 * Keeps a list model of the Vagrant boxes installed in a boxes folder, up to date without polling.
 * The constructor reads the folder once, then starts a file-system watcher whose callback only
 * starts a zero-interval single-shot timer, so a burst of events handled in one pass of the event
 * loop leads to a single reload. reload rereads the whole folder with read and resets the model
 * only when the result differs, then emits reloaded. setBoxesFolder drops the old watcher before
 * making one for the new folder, and rereads it.
 */
#include "InstalledBoxes.h"

#include <algorithm>
#include <exception>

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QVersionNumber>

#include "CDEvents.h"
#include "Utilities.h"
#include "VagrantHome.h"

namespace vesk {

namespace {

// Vagrant writes "/" in box names as this in folder names.
const QString kSlash = QStringLiteral("-VAGRANTSLASH-");
const QString kMetadata = QStringLiteral("metadata.json");
// Changes come in bursts while a box is unpacked; one reading after the burst is enough.
constexpr double kLatency = 0.3;

QStringList subfolders(const QString& path)
{
    return QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Readable, QDir::Name);
}

// QVersionNumber orders numeric versions; when the two parse alike, as "v1" and "v2" both do (to
// an empty version), plain text order decides, so "v2" still comes first.
bool versionIsNewer(const QString& a, const QString& b)
{
    const QVersionNumber va = QVersionNumber::fromString(a);
    const QVersionNumber vb = QVersionNumber::fromString(b);
    if (va != vb)
        return va > vb;
    return a > b;
}

} // namespace

// m_boxes is filled before the watcher starts, so rows exist even when watching fails.
InstalledBoxes::InstalledBoxes(const QString& boxesFolder, QObject* parent)
    : QAbstractListModel(parent), m_folder(boxesFolder)
{
    m_boxes = read(m_folder);
    // One reading for a whole batch of events.
    m_reloadTimer.setSingleShot(true);
    m_reloadTimer.setInterval(0);
    connect(&m_reloadTimer, &QTimer::timeout, this, &InstalledBoxes::reload);
    watch();
}

// Setting the same folder again changes nothing and keeps the current watcher.
void InstalledBoxes::setBoxesFolder(const QString& folder)
{
    if (folder == m_folder)
        return;
    m_folder = folder;
    // The old watcher goes first so no event from the old folder can start a reload afterwards.
    m_watcher.reset();
    m_watchError.clear();
    watch();
    reload();
}

// When the watcher cannot be made, the exception's text is kept for watchError and m_watcher stays
// empty; the list then changes only on an explicit reload.
void InstalledBoxes::watch()
{
    try {
        m_watcher = std::make_unique<CDEvents>(
            QList<QUrl>{QUrl::fromLocalFile(m_folder)},
            [this](CDEvents*, const CDEvent&) { m_reloadTimer.start(); }, nullptr,
            kCDEventsSinceEventNow, kLatency, false, QList<QUrl>{},
            kCDEventsDefaultEventStreamFlags);
    } catch (const std::exception& error) {
        m_watchError = QString::fromLocal8Bit(error.what());
    }
}

InstalledBoxes::~InstalledBoxes() = default;

InstalledBoxes& InstalledBoxes::shared()
{
    // A function-local static, so the list is made once, on the first call.
    static InstalledBoxes* boxes = new InstalledBoxes;
    return *boxes;
}

QString InstalledBoxes::defaultBoxesFolder()
{
    return vagrantHome() + QStringLiteral("/boxes");
}

QList<InstalledBox> InstalledBoxes::read(const QString& folder)
{
    QList<InstalledBox> boxes;
    for (const QString& entry : subfolders(folder)) {
        InstalledBox box;
        box.name = QString(entry).replace(kSlash, QStringLiteral("/"));
        // Joined by hand: QDir::filePath takes a name that begins with ":" for a Qt resource.
        const QString boxFolder = folder + u'/' + entry;
        for (const QString& version : subfolders(boxFolder)) {
            const QString versionFolder = boxFolder + u'/' + version;
            QStringList providers;
            // version/provider, or version/architecture/provider since boxes have architectures.
            for (const QString& child : subfolders(versionFolder)) {
                const QString childFolder = versionFolder + u'/' + child;
                // A child holding metadata.json is a provider; any other child is taken as an
                // architecture whose own children are the providers.
                if (QFileInfo(childFolder + u'/' + kMetadata).isFile()) {
                    providers.append(child);
                    continue;
                }
                for (const QString& grandchild : subfolders(childFolder)) {
                    if (QFileInfo(childFolder + u'/' + grandchild + u'/' + kMetadata).isFile())
                        providers.append(grandchild);
                }
            }
            // A version folder with no provider holding metadata.json is left out, and a box left
            // with no versions is dropped below.
            if (providers.isEmpty())
                continue;
            box.versions.append(version);
            // A provider shared by several versions or architectures is listed once.
            for (const QString& provider : providers) {
                if (!box.providers.contains(provider))
                    box.providers.append(provider);
            }
        }
        if (box.versions.isEmpty())
            continue;
        std::sort(box.versions.begin(), box.versions.end(), versionIsNewer);
        box.providers.sort();
        boxes.append(box);
    }
    // Names are ordered case-insensitively, so "alpine/x" and "Alpine/y" stand together.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(boxes.begin(), boxes.end(),
              [&collator](const InstalledBox& a, const InstalledBox& b) {
                  return collator.compare(a.name, b.name) < 0;
              });
    return boxes;
}

QString InstalledBoxes::describe(const InstalledBox& box)
{
    return visibleText(box.name) + QStringLiteral(" — ") +
           visibleText(box.versions.join(QStringLiteral(", "))) + QStringLiteral(" · ") +
           visibleText(box.providers.join(QStringLiteral(", ")));
}

void InstalledBoxes::reload()
{
    QList<InstalledBox> boxes = read(m_folder);
    // An unchanged folder resets no view and emits nothing.
    if (boxes == m_boxes)
        return;
    beginResetModel();
    m_boxes = std::move(boxes);
    endResetModel();
    Q_EMIT reloaded();
}

int InstalledBoxes::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_boxes.size());
}

QVariant InstalledBoxes::data(const QModelIndex& index, int role) const
{
    // An index past the end, as a view may hold after a reset, gets an empty value.
    if (!index.isValid() || index.row() >= m_boxes.size())
        return {};
    const InstalledBox& box = m_boxes[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return describe(box);
    case Qt::EditRole:
    // Editing and NameRole give the bare name, which is what a completer inserts.
    case NameRole:
        return box.name;
    case Qt::ToolTipRole:
        return QStringLiteral("%1\nVersions: %2\nProviders: %3")
            .arg(visibleText(box.name), box.versions.join(QStringLiteral(", ")),
                 box.providers.join(QStringLiteral(", ")));
    default:
        return {};
    }
}

} // namespace vesk
