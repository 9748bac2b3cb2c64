#include "DesktopSearch.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

namespace vesk {

namespace {

// Process-wide and shared by every tool search. It is read each time a bus check or a tool run
// begins, so setToolTimeout only affects checks and runs started afterwards.
int g_toolTimeout = 30000;

QString trashFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Trash");
}

// What the walk leaves out, the tools' answers leave out too: the trash, and hidden folders of
// the home folder (programs' own files, not the user's documents).
bool isUsersDocument(const QString& path)
{
    // The trailing slash keeps a sibling such as "Trash2" from being excluded.
    if (path.startsWith(trashFolder() + u'/'))
        return false;
    const QString home = QDir::homePath() + u'/';
    if (!path.startsWith(home))
        return true;
    // Only the part below home is checked. For example, "/home/u/.cache/x.pdf" splits into
    // ".cache" and "x.pdf" and is rejected, while "/home/u/Docs/x.pdf" is kept, as is any path
    // outside home.
    const QStringList parts = path.mid(home.size()).split(u'/', Qt::SkipEmptyParts);
    return std::none_of(parts.begin(), parts.end(),
                        [](const QString& part) { return part.startsWith(u'.'); });
}

// Files of the index may be gone by now or named in other letter cases; only matching names count.
QStringList matching(const QStringList& paths, const QString& suffix)
{
    QStringList kept;
    for (const QString& path : paths) {
        // Case is ignored, so with suffix ".pdf" the path "/home/u/A.PDF" is kept. Empty entries
        // and repeats are dropped, and the first occurrence keeps its place in the order.
        if (!path.isEmpty() && QFileInfo(path).fileName().endsWith(suffix, Qt::CaseInsensitive) &&
            isUsersDocument(path) && !kept.contains(path))
            kept.append(path);
    }
    return kept;
}

// A tool that printed complaints and found nothing did not answer.
bool complained(const QStringList& found, const QByteArray& errors)
{
    // An empty result with a blank stderr still counts as an answer, and any non-empty result
    // counts even when stderr has text.
    return found.isEmpty() && !errors.trimmed().isEmpty();
}

// The SPARQL clients print one file:// URL per row, with decoration that differs by version.
std::optional<QStringList> readFileUrls(const QByteArray& output, const QByteArray& errors,
                                        int exitCode)
{
    // Any non-zero exit means no answer, so the chain moves on to its next tool.
    if (exitCode != 0)
        return std::nullopt;
    QStringList found;
    for (const QByteArray& line : output.split('\n')) {
        const qsizetype at = line.indexOf("file://");
        if (at < 0)
            continue;
        // One column is asked for; URLs escape blanks but may hold commas.
        qsizetype end = at;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r')
            ++end;
        const QUrl url = QUrl::fromEncoded(line.mid(at, end - at));
        // URLs that are not local files are dropped.
        if (url.isLocalFile())
            found.append(url.toLocalFile());
    }
    if (complained(found, errors))
        return std::nullopt;
    return found;
}

std::optional<QStringList> readPathLines(const QByteArray& output, const QByteArray& errors,
                                         int exitCode)
{
    if (exitCode != 0)
        return std::nullopt;
    QStringList found;
    for (const QByteArray& line : output.split('\n')) {
        // Each trimmed line is decoded with the file-name encoding, and only absolute paths are
        // kept, so header or summary lines fall out.
        const QString path = QFile::decodeName(line.trimmed());
        if (path.startsWith(u'/'))
            found.append(path);
    }
    if (complained(found, errors))
        return std::nullopt;
    return found;
}

// locate exits with 1 both when nothing matched and when it has no database; only the second
// says why.
std::optional<QStringList> readLocate(const QByteArray& output, const QByteArray& errors,
                                      int exitCode)
{
    // Exit 0, or exit 1 with a blank stderr, is an answer, possibly an empty one. Exit 1 with a
    // message, or any higher code, is no answer.
    if (exitCode > 1 || (exitCode == 1 && !errors.trimmed().isEmpty()))
        return std::nullopt;
    QStringList found;
    // Splitting "a\0b\0" gives "a", "b" and a trailing empty entry; matching later drops the empty
    // one.
    for (const QByteArray& name : output.split('\0'))
        found.append(QFile::decodeName(name));
    return found;
}

QString sparqlQuery(const QString& suffix)
{
    // The suffix is lowered to match LCASE(?url) in the query. Backslashes are escaped before
    // quotes so that the backslash added for a quote is not doubled: '.p"d' becomes '.p\"d'.
    QString escaped = suffix.toLower();
    escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    return QStringLiteral("SELECT ?url WHERE { ?file a nfo:FileDataObject ; nie:url ?url . "
                          "FILTER(STRENDS(LCASE(?url), \"%1\")) }")
        .arg(escaped);
}

} // namespace

// finish and fail report at most once per search. The first call sets m_stopped, and any later
// call, or a call after stop, does nothing. Results are stored before the signal, so handlers can
// read results().
void DesktopSearch::finish(const QStringList& results)
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_results = results;
    Q_EMIT finishedGathering();
}

void DesktopSearch::fail(const QString& reason)
{
    if (m_stopped)
        return;
    m_stopped = true;
    Q_EMIT failed(reason);
}

void DesktopSearch::setToolTimeout(int milliseconds)
{
    g_toolTimeout = milliseconds;
}

int DesktopSearch::toolTimeout()
{
    return g_toolTimeout;
}

// The order here is the order the chain tries them in. Both GNOME clients may be listed, but only
// the first Baloo client found and the first locate found.
QList<SearchTool> DesktopSearch::installedTools()
{
    const auto find = [](const char* name) {
        return QStandardPaths::findExecutable(QString::fromLatin1(name));
    };
    QList<SearchTool> tools;
    // GNOME: LocalSearch (GNOME 47 on) answers through the TinySPARQL client, older Tracker
    // through its own.
    if (const QString program = find("tinysparql"); !program.isEmpty()) {
        // The query goes to the LocalSearch bus name, and its output is read as file URLs.
        tools.append({QStringLiteral("localsearch"), program,
                      QStringLiteral("org.freedesktop.LocalSearch3"), true,
                      [](const QString& suffix) {
                          return QStringList{
                              QStringLiteral("query"), QStringLiteral("--dbus-service"),
                              QStringLiteral("org.freedesktop.LocalSearch3"), sparqlQuery(suffix)};
                      },
                      readFileUrls});
    }
    if (const QString program = find("tracker3"); !program.isEmpty()) {
        tools.append({QStringLiteral("tracker3"), program,
                      QStringLiteral("org.freedesktop.Tracker3.Miner.Files"), true,
                      [](const QString& suffix) {
                          return QStringList{QStringLiteral("sparql"),
                                             QStringLiteral("--dbus-service"),
                                             QStringLiteral("org.freedesktop.Tracker3.Miner.Files"),
                                             QStringLiteral("--query"), sparqlQuery(suffix)};
                      },
                      readFileUrls});
    }
    // KDE: Baloo splits names into words, so the extension is a word to look for.
    for (const char* name : {"baloosearch6", "baloosearch"}) {
        if (const QString program = find(name); !program.isEmpty()) {
            // Every dot is removed from the suffix, so ".pdf" becomes "pdf" and ".tar.gz" becomes
            // "targz". With no bus name, the tool runs without the bus check.
            tools.append(
                {QString::fromLatin1(name), program, QString(), true,
                 [](const QString& suffix) { return QStringList{QString(suffix).remove(u'.')}; },
                 readPathLines});
            break;
        }
    }
    for (const char* name : {"plocate", "locate"}) {
        if (const QString program = find(name); !program.isEmpty()) {
            // Base names only, any letter case, separated by NUL so that no name can split a line.
            tools.append({QString::fromLatin1(name), program, QString(), false,
                          [](const QString& suffix) {
                              // The pattern is "*" followed by the suffix, for example "*.pdf",
                              // matched against base names with case ignored.
                              return QStringList{QStringLiteral("-i"), QStringLiteral("-b"),
                                                 QStringLiteral("-0"), u'*' + suffix};
                          },
                          readLocate});
            break;
        }
    }
    return tools;
}

// Each factory holds its own copy of the tool, and nothing is built until JoinedDesktopSearch's
// constructor calls the factories. With no tools installed, the chain fails at once with an empty
// reason, and the walk alone answers.
std::unique_ptr<DesktopSearch> DesktopSearch::create()
{
    QList<Factory> steps;
    for (const SearchTool& tool : installedTools())
        steps.append([tool] { return std::make_unique<ToolDesktopSearch>(tool); });
    return std::make_unique<JoinedDesktopSearch>(
        [steps] { return std::make_unique<ChainedDesktopSearch>(steps); },
        [] { return std::make_unique<WalkDesktopSearch>(); });
}

ToolDesktopSearch::ToolDesktopSearch(SearchTool tool, QObject* parent)
    : DesktopSearch(parent), m_tool(std::move(tool))
{
}

// m_runner.data() is null once the runner is gone, in which case the delete does nothing.
ToolDesktopSearch::~ToolDesktopSearch()
{
    // The tool is stopped without waiting for it.
    delete m_runner.data();
}

void ToolDesktopSearch::start(const QString& suffix)
{
    m_suffix = suffix;
    // Tools without a bus name (Baloo, locate) run straight away.
    if (m_tool.busName.isEmpty()) {
        run();
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // The failure is sent from the event loop, so the failed signal never fires while start is
        // still running.
        QTimer::singleShot(0, this, [this] {
            fail(m_tool.name + QStringLiteral(": no session bus for its index"));
        });
        return;
    }
    // Asked, not started: a search must not wake an indexer the desktop does not run.
    const QDBusMessage call =
        QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"))
        << m_tool.busName;
    // The bus check is bounded by the same tool timeout as the run itself.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, toolTimeout()), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<bool> reply = *finished;
                // If the search was stopped while the check was pending, the tool is never run.
                if (m_stopped)
                    return;
                // A bus error counts as absent too. Example message: "tracker3: its index
                // (org.freedesktop.Tracker3.Miner.Files) is not running".
                if (reply.isError() || !reply.value()) {
                    fail(m_tool.name +
                         QStringLiteral(": its index (%1) is not running").arg(m_tool.busName));
                    return;
                }
                run();
            });
}

void ToolDesktopSearch::run()
{
    // m_runner keeps what capture returns, so that stop and the destructor can delete it; its
    // callback goes to ended.
    auto* process = new QProcess;
    process->setProgram(m_tool.program);
    process->setArguments(m_tool.arguments(m_suffix));
    // A tool waiting for an index service that never comes must not hold up the others.
    m_runner = KRNTaskHelper::capture(
        process, toolTimeout(), [this](const KRNTaskHelper::Captured& run) { ended(run); }, this);
}

// The checks run in this order: start failure, timeout, crash, reader rejection, empty answer.
// Each failure names the tool, and the stderr quoted in the reader's case is cut to its first 500
// bytes.
void ToolDesktopSearch::ended(const KRNTaskHelper::Captured& run)
{
    if (m_stopped)
        return;
    if (!run.started) {
        fail(m_tool.name + QStringLiteral(" could not be started: ") + run.errorString);
        return;
    }
    if (run.timedOut) {
        fail(m_tool.name + QStringLiteral(" did not answer in time"));
        return;
    }
    if (run.crashed) {
        fail(m_tool.name + QStringLiteral(" crashed"));
        return;
    }
    const std::optional<QStringList> found = m_tool.read(run.output, run.errors, run.exitCode);
    if (!found) {
        fail(QStringLiteral("%1 failed (exit status %2): %3")
                 .arg(m_tool.name)
                 .arg(run.exitCode)
                 .arg(QString::fromLocal8Bit(run.errors.trimmed().left(500))));
        return;
    }
    // Tool output is filtered again, because indexes may list deleted, trashed or hidden files.
    const QStringList documents = matching(*found, m_suffix);
    // For tools marked this way, an empty list sends the chain on to the next tool. locate's empty
    // list is accepted as a real answer.
    if (documents.isEmpty() && m_tool.emptyIsNoAnswer) {
        fail(m_tool.name + QStringLiteral(" found nothing in the folders it indexes"));
        return;
    }
    finish(documents);
}

void ToolDesktopSearch::stop()
{
    // m_stopped is set first, so ended returns at once if it is still called while the runner is
    // being deleted.
    m_stopped = true;
    delete m_runner.data();
}

// An empty roots list means the home folder. The cancel flag is shared with the worker thread, so
// it outlives this object.
WalkDesktopSearch::WalkDesktopSearch(const QStringList& roots, QObject* parent)
    : DesktopSearch(parent), m_roots(roots.isEmpty() ? QStringList{QDir::homePath()} : roots),
      m_cancelled(std::make_shared<std::atomic_bool>(false))
{
    connect(&m_watcher, &QFutureWatcher<QStringList>::finished, this, [this] {
        // A cancelled future has no result to read. After stop, finish ignores the walk's result
        // anyway.
        if (!m_watcher.isCanceled())
            finish(m_watcher.result());
    });
}

// The future is not waited for: the worker keeps the flag alive through its own shared_ptr and
// stops at its next folder.
WalkDesktopSearch::~WalkDesktopSearch()
{
    // The walk holds its own copies; it only needs to hear that nobody waits any more.
    m_cancelled->store(true);
}

void WalkDesktopSearch::start(const QString& suffix)
{
    // Copies are captured, so the worker never touches this object, which may be destroyed before
    // the walk ends.
    const QStringList roots = m_roots;
    const std::shared_ptr<std::atomic_bool> cancelled = m_cancelled;
    m_watcher.setFuture(QtConcurrent::run([roots, suffix, cancelled] {
        // The walk only adds what an index missed: it gives way to everything else (on Linux
        // the idle scheduling class), and the pool's thread gets its priority back afterwards.
        QThread* thread = QThread::currentThread();
        thread->setPriority(QThread::IdlePriority);
        QStringList found = walk(roots, suffix, *cancelled);
        thread->setPriority(QThread::NormalPriority);
        return found;
    }));
}

void WalkDesktopSearch::stop()
{
    m_stopped = true;
    m_cancelled->store(true);
}

// Each root is walked depth-first using an explicit stack. Symbolic links are not followed, other
// file systems are not entered, and hidden entries are skipped. Matches come back in the order
// found, unsorted. Cancellation is checked once per folder, and a cancelled walk returns nothing,
// even what it had already found.
QStringList WalkDesktopSearch::walk(const QStringList& roots, const QString& suffix,
                                    const std::atomic_bool& cancelled)
{
    // Deleted documents are not documents to offer updates for.
    const QStringList trash{trashFolder()};
    // Comparisons are made on encoded bytes. For example, "Report.PDF" ends in ".PDF", which
    // lowers to ".pdf" and equals the encoded suffix.
    const QByteArray encodedSuffix = QFile::encodeName(suffix.toLower());
    QStringList found;
    for (const QString& root : roots) {
        struct stat rootInfo
        {
        };
        // stat follows links, so a root that is a link to a folder is still walked. Roots that are
        // missing or are not folders are skipped without error. rootInfo.st_dev marks the root's
        // file system.
        if (::stat(QFile::encodeName(root).constData(), &rootInfo) != 0 ||
            !S_ISDIR(rootInfo.st_mode))
            continue;
        // cleanPath makes folder paths comparable with the trash path. For example, "/home/u/"
        // becomes "/home/u".
        QList<QByteArray> pending{QFile::encodeName(QDir::cleanPath(root))};
        while (!pending.isEmpty()) {
            if (cancelled.load(std::memory_order_relaxed))
                return {};
            const QByteArray folder = pending.takeLast();
            // The trash is skipped only when its exact path is reached. Under default settings the
            // hidden-entry rule already excludes it, but other roots may lead into it.
            if (trash.contains(QFile::decodeName(folder)))
                continue;
            DIR* dir = ::opendir(folder.constData());
            if (!dir)
                continue;
            while (const dirent* entry = ::readdir(dir)) {
                // Hidden entries (and "." and "..") are the programs' own, not the user's.
                if (entry->d_name[0] == '.')
                    continue;
                const QByteArray path = folder + '/' + entry->d_name;
                // When d_type already reports a regular file, no lstat is made and info stays
                // zeroed. Only folders and unknown types need lstat.
                unsigned char type = entry->d_type;
                struct stat info
                {
                };
                if (type == DT_UNKNOWN || type == DT_DIR) {
                    // Not followed: links; not entered: other file systems (network shares,
                    // removable disks, the machines' own mounts).
                    if (::lstat(path.constData(), &info) != 0)
                        continue;
                    // lstat on a link reports the link itself, which maps to DT_LNK and is
                    // ignored. Sockets, pipes and devices also map to DT_LNK and are ignored.
                    type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
                }
                if (type == DT_DIR) {
                    // A folder on another device, such as a mount point, is not pushed onto the
                    // stack.
                    if (info.st_dev == rootInfo.st_dev)
                        pending.append(path);
                } else if (type == DT_REG) {
                    const QByteArray name(entry->d_name);
                    if (name.size() >= encodedSuffix.size() &&
                        name.right(encodedSuffix.size()).toLower() == encodedSuffix)
                        found.append(QFile::decodeName(path));
                }
            }
            ::closedir(dir);
        }
    }
    return found;
}

// Steps are taken from the front, one at a time, and each step is built only when its turn comes.
ChainedDesktopSearch::ChainedDesktopSearch(QList<Factory> steps, QObject* parent)
    : DesktopSearch(parent), m_steps(std::move(steps))
{
}

ChainedDesktopSearch::~ChainedDesktopSearch() = default;

void ChainedDesktopSearch::start(const QString& suffix)
{
    m_suffix = suffix;
    next();
}

void ChainedDesktopSearch::next()
{
    // The previous step is handed to the event loop for deletion, along with its children such as
    // pending watchers.
    if (m_current)
        m_current.release()->deleteLater();
    // Once the steps run out, the failure joins every step's reason, one per line, in the order
    // tried. With no steps at all, the reason is empty.
    if (m_steps.isEmpty()) {
        fail(m_failures.join(u'\n'));
        return;
    }
    m_current = m_steps.takeFirst()();
    // The answering step's source is recorded before finish, so handlers see which tool answered.
    connect(m_current.get(), &DesktopSearch::finishedGathering, this, [this] {
        m_source = m_current->source();
        finish(m_current->results());
    });
    connect(m_current.get(), &DesktopSearch::failed, this, [this](const QString& reason) {
        m_failures.append(reason);
        // The next source starts from the event loop, not from inside this one's signal.
        QTimer::singleShot(0, this, [this] {
            if (!m_stopped)
                next();
        });
    });
    m_current->start(m_suffix);
}

// Only the running step is stopped; the steps still waiting are never built.
void ChainedDesktopSearch::stop()
{
    m_stopped = true;
    if (m_current)
        m_current->stop();
}

// Both searches exist from construction on. Index failures are not stored here, because failures()
// reads them from the chain.
JoinedDesktopSearch::JoinedDesktopSearch(const Factory& index, const Factory& walk, QObject* parent)
    : DesktopSearch(parent), m_index(index()), m_walk(walk())
{
    connect(m_index.get(), &DesktopSearch::finishedGathering, this, [this] {
        m_indexAnswered = true;
        ended();
    });
    connect(m_index.get(), &DesktopSearch::failed, this, [this] { ended(); });
    connect(m_walk.get(), &DesktopSearch::finishedGathering, this, [this] {
        m_walkAnswered = true;
        ended();
    });
    connect(m_walk.get(), &DesktopSearch::failed, this, [this](const QString& reason) {
        m_walkFailure = {reason};
        ended();
    });
}

JoinedDesktopSearch::~JoinedDesktopSearch() = default;

void JoinedDesktopSearch::start(const QString& suffix)
{
    // The count is set before either search starts, because either one may report during its own
    // start: a chain with no tools fails inside start.
    m_pending = 2;
    m_index->start(suffix);
    m_walk->start(suffix);
}

void JoinedDesktopSearch::stop()
{
    m_stopped = true;
    m_index->stop();
    m_walk->stop();
}

// When both searches answered, their sources are joined by " + ", index first. Otherwise the
// source is the one that answered.
QString JoinedDesktopSearch::source() const
{
    if (m_indexAnswered && m_walkAnswered)
        return m_index->source() + QStringLiteral(" + ") + m_walk->source();
    return m_indexAnswered ? m_index->source() : m_walk->source();
}

// Only a chain keeps its reasons, which is always the case for searches built by create. The
// walk's reason, if any, comes after the chain's.
QStringList JoinedDesktopSearch::failures() const
{
    const auto* chain = qobject_cast<const ChainedDesktopSearch*>(m_index.get());
    return (chain ? chain->failures() : QStringList()) + m_walkFailure;
}

void JoinedDesktopSearch::ended()
{
    // Merging waits for both searches, so the combined answer comes only when the slower one
    // reports.
    if (--m_pending > 0)
        return;
    // If both searches failed, every reason is reported together, the chain's first.
    if (!m_indexAnswered && !m_walkAnswered) {
        fail(failures().join(u'\n'));
        return;
    }
    QStringList joined;
    QSet<QString> seen;
    // Index results come first, then the walk's. Paths are cleaned before deduplication, so
    // "/home/u//a.pdf" and "/home/u/a.pdf" count once.
    for (const DesktopSearch* search : {m_index.get(), m_walk.get()}) {
        if (search == m_index.get() ? !m_indexAnswered : !m_walkAnswered)
            continue;
        for (const QString& path : search->results()) {
            const QString clean = QDir::cleanPath(path);
            if (!seen.contains(clean)) {
                seen.insert(clean);
                joined.append(clean);
            }
        }
    }
    // After stop, this call does nothing, because finish checks m_stopped.
    finish(joined);
}

} // namespace vesk
