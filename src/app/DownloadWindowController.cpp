#include "DownloadWindowController.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QGuiApplication>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QScreen>
#include <QShortcut>
#include <QSet>
#include <QStandardPaths>
#include <QStyle>

#include "AlertPresenter.h"
#include "HTTPRequests.h"
#include "Icons.h"
#include "SoftwareInstaller.h"
#include "Workspace.h"
#include "ui_DownloadWindowController.h"

namespace vesk {

namespace {

bool isSuccessStatus(int statusCode)
{
    return statusCode >= 200 && statusCode <= 299;
}

// Each new window steps down and right from the last, so side-by-side downloads stay visible.
QPoint nextCascadePosition(const QSize& size)
{
    static int step = 0;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    const QPoint centre = area.center() - QPoint(size.width() / 2, size.height());
    const QPoint position = centre + QPoint(28, 28) * (step % 8);
    ++step;
    return position;
}

// Where the vendors' download servers hand their files on to; a redirect to any other host,
// other than the one the download began at, is refused.
const QStringList kVendorHosts = {QStringLiteral("releases.hashicorp.com"),
                                  QStringLiteral("download.virtualbox.org")};

} // namespace

InstallerDownload InstallerDownload::virtualBox()
{
    return {QStringLiteral("Downloading VirtualBox..."),
            QStringLiteral("The VirtualBox install program is now downloading."),
            QStringLiteral("/virtualbox.pkg")};
}

InstallerDownload InstallerDownload::vagrant()
{
    return {QStringLiteral("Downloading Vagrant..."),
            QStringLiteral("The Vagrant install program is now downloading."),
            QStringLiteral("/vagrant.pkg")};
}

DownloadWindowController::DownloadWindowController(QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::DownloadWindowController>())
{
    m_ui->setupUi(this);
    setWindowFlag(Qt::Window);
    setAttribute(Qt::WA_DeleteOnClose);
    m_ui->lblIcon->setPixmap(veskIcon(QStringLiteral("vesk")).pixmap(56, 56));
    QFont titleFont = m_ui->titleTextLabel->font();
    titleFont.setWeight(QFont::DemiBold);
    m_ui->titleTextLabel->setFont(titleFont);
    m_ui->lblStatus->setForegroundRole(QPalette::PlaceholderText);
    connect(m_ui->btnCancel, &QPushButton::clicked, this, [this] {
        if (m_state == State::Failed)
            close();
        else
            cancel();
    });
    auto* closeShortcut = new QShortcut(QKeySequence::Close, this);
    connect(closeShortcut, &QShortcut::activated, this, &QWidget::close);
    setMinimumWidth(460);
    resize(minimumSizeHint().expandedTo(QSize(480, 150)));
}

namespace {

// Names chosen by downloads still on their way: two at once must not pick the same one.
QSet<QString>& reservedNames()
{
    static QSet<QString> names;
    return names;
}

} // namespace

DownloadWindowController::~DownloadWindowController()
{
    // A window that goes stops its transfers; their last reports find no window to go to.
    m_destroying = true;
    for (const QPointer<HTTPTask>& task : {m_checksumsTask, m_downloadTask}) {
        if (task)
            task->cancel();
    }
    reservedNames().remove(m_reservedName);
}

DownloadWindowController*
DownloadWindowController::startInstallerDownload(const InstallerDownload& installer,
                                                 const QString& host, const QUrl& downloadPage)
{
    auto* window = new DownloadWindowController;
    window->setWindowTitleAndDescription(installer.windowTitle, installer.description);
    window->move(nextCascadePosition(window->size()));
    window->show();
    window->raise();
    window->activateWindow();
    window->setFileURL(QUrl(host + installer.path));
    window->setOpenAfterComplete(true);
    window->m_pageOnFailure = downloadPage;
    window->beginDownload([] {});
    return window;
}

void DownloadWindowController::setWindowTitleAndDescription(const QString& title,
                                                            const QString& description)
{
    setWindowTitle(title);
    m_ui->titleTextLabel->setText(description);
}

QString DownloadWindowController::description() const
{
    return m_ui->titleTextLabel->text();
}

void DownloadWindowController::beginDownload(std::function<void()> completion)
{
    // A window downloads once; there is no retry.
    if (m_state != State::Ready)
        return;
    m_completion = std::move(completion);
    m_state = State::Downloading;
    updateStatus();
    // A file that is opened installs software: what it must be is known before it comes.
    if (m_openAfterComplete)
        fetchChecksums();
    else
        startTransfer();
}

QUrl DownloadWindowController::checksumListURL(const QUrl& file)
{
    return file.resolved(QUrl(QStringLiteral("SHA256SUMS")));
}

QByteArray DownloadWindowController::checksumFor(const QString& list, const QString& fileName)
{
    // "<64 hex digits>  name" or "<64 hex digits> *name" (binary mode), one file per line.
    static const QRegularExpression line(QStringLiteral(R"(^([0-9A-Fa-f]{64}) [ *](.+)$)"));
    QByteArray found;
    for (const QString& text : list.split(u'\n')) {
        const QRegularExpressionMatch match = line.match(text.trimmed());
        if (!match.hasMatch() || match.captured(2) != fileName)
            continue;
        const QByteArray digest = QByteArray::fromHex(match.captured(1).toLatin1());
        if (!found.isEmpty() && found != digest)
            return {};
        found = digest;
    }
    return found;
}

bool DownloadWindowController::isPackageOfType(const QString& path, const QString& type)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray start = file.read(32);
    if (type == QLatin1String("deb"))
        return start.startsWith("!<arch>\ndebian-binary");
    if (type == QLatin1String("rpm"))
        return start.startsWith("\xED\xAB\xEE\xDB");
    if (type == QLatin1String("pkg"))
        return start.startsWith("xar!");
    return false;
}

bool DownloadWindowController::isProtected(const QUrl& url)
{
    if (url.scheme() == QLatin1String("https"))
        return true;
    // Nothing between here and this computer's own server can change what it sends. Only a
    // loopback address itself: a name such as "localhost" is looked up, and may lead elsewhere.
    return url.scheme() == QLatin1String("http") && QHostAddress(url.host()).isLoopback();
}

bool DownloadWindowController::mayBeSentOn(const QUrl& origin, const QUrl& target)
{
    return isProtected(target) && (target.host().compare(origin.host(), Qt::CaseInsensitive) == 0 ||
                                   kVendorHosts.contains(target.host().toLower()));
}

void DownloadWindowController::fetchChecksums()
{
    const QUrl list = checksumListURL(m_fileURL);
    const QString address = m_fileURL.toDisplayString();
    if (!isProtected(list)) {
        fail(tr("%1\nIts checksum list can only be trusted over https, and %2 is not; nothing "
                "was downloaded.")
                 .arg(address, list.toDisplayString()));
        return;
    }
    QPointer<DownloadWindowController> self(this);
    const QUrl origin = m_fileURL;
    m_checksumsTask = HTTPRequests::shared().getText(
        list.toString(),
        [self, list, address](const std::optional<QString>& text, int statusCode) {
            if (!self || self->m_destroying)
                return;
            self->m_checksumsTask = nullptr;
            if (self->m_state != State::Downloading)
                return;
            const QString name = self->m_fileURL.fileName();
            if (!isSuccessStatus(statusCode)) {
                self->fail(tr("%1\nIts checksum list %2 could not be read: the server answered "
                              "%3. Nothing was downloaded.")
                               .arg(address, list.toDisplayString())
                               .arg(statusCode));
                return;
            }
            self->m_expectedDigest = checksumFor(text.value_or(QString()), name);
            if (self->m_expectedDigest.isEmpty()) {
                self->fail(tr("%1\nIts checksum list %2 gives no checksum for %3, so it cannot "
                              "be verified. Nothing was downloaded.")
                               .arg(address, list.toDisplayString(), name));
                return;
            }
            self->startTransfer();
        },
        [self, list, address](const HTTPError& error) {
            if (!self || self->m_destroying)
                return;
            self->m_checksumsTask = nullptr;
            if (error.networkError == QNetworkReply::OperationCanceledError) {
                if (self->m_state == State::Downloading)
                    self->end(State::Cancelled);
                return;
            }
            self->fail(tr("%1\nIts checksum list %2 could not be read: %3\nNothing was "
                          "downloaded.")
                           .arg(address, list.toDisplayString(), error.message));
        },
        {}, HTTPRequests::kDefaultTimeout,
        [origin](const QUrl& target) { return mayBeSentOn(origin, target); });
}

void DownloadWindowController::startTransfer()
{
    QPointer<DownloadWindowController> self(this);
    const QUrl origin = m_fileURL;
    HTTPRequests::RedirectCheck redirects;
    HTTPRequests::Verify verify;
    if (m_openAfterComplete) {
        redirects = [origin](const QUrl& target) { return mayBeSentOn(origin, target); };
        // Judged before it gets the package's name in Downloads, where a click would open it.
        verify = [expected = m_expectedDigest, type = QFileInfo(origin.fileName()).suffix()](
                     const QByteArray& sha256, const QString& path) {
            if (sha256 != expected)
                return tr("The file that came does not match the checksum published for it.");
            if (!isPackageOfType(path, type))
                return tr("The file that came is not a .%1 package.").arg(type);
            return QString();
        };
    }
    m_downloadTask = HTTPRequests::shared().download(
        m_fileURL,
        [self](double fraction) {
            if (self && !self->m_destroying)
                self->setProgress(fraction);
        },
        [self](QNetworkReply* response) {
            return self && !self->m_destroying ? self->destinationFor(response) : QString();
        },
        [self](const DownloadResult& result) {
            if (self && !self->m_destroying)
                self->downloadCompleted(result);
        },
        HTTPRequests::kDefaultTimeout, redirects, verify);
}

void DownloadWindowController::setProgress(double fraction)
{
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (fraction <= m_progress)
        return;
    m_progress = fraction;
    m_ui->progressIndicator->setValue(int(fraction * m_ui->progressIndicator->maximum() + 0.5));
    updateStatus();
}

void DownloadWindowController::updateStatus()
{
    if (m_state == State::Failed)
        return;
    const QString source =
        m_fileURL.host().isEmpty() ? m_fileURL.toDisplayString() : m_fileURL.host();
    if (m_progress <= 0.0)
        m_ui->lblStatus->setText(tr("Connecting to %1…").arg(source));
    else
        m_ui->lblStatus->setText(tr("%1% from %2").arg(int(m_progress * 100)).arg(source));
}

void DownloadWindowController::cancel()
{
    if (m_state == State::Downloading && m_checksumsTask) {
        m_checksumsTask->cancel();
        return;
    }
    if (m_state == State::Downloading && m_downloadTask) {
        // The transfer reports its end through the completion, which closes the window.
        m_downloadTask->cancel();
        return;
    }
    if (m_state == State::Ready || m_state == State::Downloading)
        end(State::Cancelled);
}

QString DownloadWindowController::downloadsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

QString DownloadWindowController::freeFileName(const QString& folder, const QString& name)
{
    const QDir directory(folder);
    auto taken = [](const QString& path) {
        const QFileInfo info(path);
        return info.exists() || info.isSymLink() || reservedNames().contains(path);
    };
    QString candidate = directory.filePath(name);
    if (!taken(candidate))
        return candidate;
    const QFileInfo info(name);
    QString base = info.completeBaseName();
    QString suffix = info.suffix();
    if (base.isEmpty()) {
        base = name;
        suffix.clear();
    }
    for (int number = 1;; ++number) {
        candidate = directory.filePath(base + QLatin1Char('-') + QString::number(number) +
                                       (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix));
        if (!taken(candidate))
            return candidate;
    }
}

QString DownloadWindowController::destinationFor(QNetworkReply* response)
{
    m_reasonPhrase =
        response->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().trimmed();
    // An error page is not the file asked for: it is not stored at all.
    if (!isSuccessStatus(response->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()))
        return {};
    // The name is ours, from the address asked for: neither the server's suggestion nor where
    // a redirect led decides what the file is called or what it is taken for. An earlier
    // download of the same name stays as it is; this one gets a name of its own.
    const QString name = m_fileURL.fileName();
    reservedNames().remove(m_reservedName);
    m_reservedName =
        freeFileName(downloadsFolder(), name.isEmpty() ? QStringLiteral("download") : name);
    reservedNames().insert(m_reservedName);
    return m_reservedName;
}

void DownloadWindowController::downloadCompleted(const DownloadResult& result)
{
    m_downloadTask = nullptr;
    reservedNames().remove(std::exchange(m_reservedName, QString()));
    const QString address = m_fileURL.toDisplayString();
    if (result.error && result.error->networkError == QNetworkReply::OperationCanceledError) {
        end(State::Cancelled);
    } else if (result.error && result.error->networkError == QNetworkReply::InsecureRedirectError) {
        fail(tr("%1\n%2 Nothing was saved or opened.").arg(address, result.error->message));
    } else if (result.rejection) {
        fail(tr("%1\n%2 It was not kept, and nothing was opened.").arg(address, *result.rejection));
    } else if (result.statusCode != 0 && !isSuccessStatus(result.statusCode)) {
        const QString status = m_reasonPhrase.isEmpty()
                                   ? QString::number(result.statusCode)
                                   : tr("%1 (%2)").arg(result.statusCode).arg(m_reasonPhrase);
        fail(tr("%1\nThe server answered %2; nothing was saved or opened.").arg(address, status));
    } else if (result.error && result.destinationPath.isEmpty()) {
        fail(tr("%1\nThe download failed: %2").arg(address, result.error->message));
    } else if (result.error || !result.storedPath) {
        fail(tr("The download could not be saved as %1: %2")
                 .arg(QDir::toNativeSeparators(result.destinationPath),
                      result.error ? result.error->message : tr("unknown error")));
    } else {
        m_storedPath = *result.storedPath;
        if (m_openAfterComplete)
            install(m_storedPath);
        end(State::Finished);
    }
}

void DownloadWindowController::install(const QString& path)
{
    // The system's package installer, which shows what it installs and asks; the desktop's
    // handler for the (verified) package where there is no such service.
    if (!SoftwareInstaller::installsSystemPackages()) {
        Workspace::shared().openFile(path);
        return;
    }
    SoftwareInstaller::installPackageFile(
        path, [path](SoftwareInstaller::Outcome outcome, const QString& error) {
            if (outcome == SoftwareInstaller::Outcome::Unavailable) {
                Workspace::shared().openFile(path);
            } else if (outcome == SoftwareInstaller::Outcome::Failed) {
                // The installer said no for a reason of its own: the user hears it, and the
                // package is not handed to another program that would try again unasked.
                Alert alert;
                alert.icon = QMessageBox::Warning;
                alert.messageText = tr("The package could not be installed.");
                alert.informativeText =
                    tr("The software installer said: %1\nThe package is kept at %2.")
                        .arg(error, QDir::toNativeSeparators(path));
                alert.buttons = {tr("OK")};
                AlertPresenter::present(nullptr, alert);
            }
        });
}

void DownloadWindowController::fail(const QString& text)
{
    // The server had no package for this system: the vendor's page has the other ways to get it.
    const bool openPage = m_pageOnFailure.isValid();
    m_failureText = openPage ? text + tr("\nThe download page is open in your browser: %1")
                                          .arg(m_pageOnFailure.toString())
                             : text;
    // The window stays: the user asked for this file and should learn why it did not come.
    m_ui->lblIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(56, 56));
    m_ui->titleTextLabel->setText(tr("The download did not complete."));
    m_ui->progressIndicator->hide();
    m_ui->lblStatus->setForegroundRole(QPalette::WindowText);
    m_ui->lblStatus->setText(m_failureText);
    m_ui->btnCancel->setText(tr("Close"));
    m_ui->btnCancel->setDefault(true);
    // Grow to show the whole message.
    layout()->activate();
    resize(width(), std::max(height(), layout()->totalHeightForWidth(width())));
    if (openPage)
        Workspace::shared().openUrl(m_pageOnFailure);
    end(State::Failed);
}

void DownloadWindowController::end(State state)
{
    m_state = state;
    std::function<void()> completion = std::exchange(m_completion, {});
    QPointer<DownloadWindowController> self(this);
    if (state != State::Failed)
        close();
    if (self)
        Q_EMIT downloadEnded();
    if (completion)
        completion();
}

void DownloadWindowController::closeEvent(QCloseEvent* event)
{
    // Closing the window of a running download stops it.
    if (m_state == State::Downloading)
        cancel();
    QWidget::closeEvent(event);
}

} // namespace vesk
