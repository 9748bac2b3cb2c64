#pragma once

#include <functional>
#include <memory>

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

class QNetworkReply;

namespace Ui {
class DownloadWindowController;
}

namespace vesk {

class HTTPTask;
struct DownloadResult;

/// What one installer download shows and fetches.
struct InstallerDownload
{
    QString windowTitle;
    QString description;
    /// Path on the download server, e.g. "/vagrant.pkg".
    QString path;

    static InstallerDownload virtualBox();
    static InstallerDownload vagrant();
};

/// A small window that downloads one file into the Downloads folder with a progress bar, and
/// opens it when it has arrived. Each download has its own window; the window deletes itself
/// when the download is over (a failed one stays to say what went wrong until it is closed).
///
/// A file that is to be opened is a package that installs software, so it is verified first:
/// its SHA-256 must be the one in the checksum list published beside it ("SHA256SUMS", over
/// https), it must be a package of the type its name says, and redirects may lead only to the
/// vendors' own hosts. Only then is it handed to the system's package installer.
class DownloadWindowController : public QWidget
{
    Q_OBJECT

public:
    enum class State { Ready, Downloading, Finished, Failed, Cancelled };

    explicit DownloadWindowController(QWidget* parent = nullptr);
    ~DownloadWindowController() override;

    /// A new window for the installer on `host` (the download server's address): shown in
    /// front, downloading, opening the file once stored. When the download fails and a
    /// `downloadPage` is given, the page is opened in the browser as the last way to get it.
    static DownloadWindowController* startInstallerDownload(const InstallerDownload& installer,
                                                            const QString& host,
                                                            const QUrl& downloadPage = QUrl());

    void setWindowTitleAndDescription(const QString& title, const QString& description);
    QString description() const;

    QUrl fileURL() const { return m_fileURL; }
    void setFileURL(const QUrl& url) { m_fileURL = url; }
    bool openAfterComplete() const { return m_openAfterComplete; }
    void setOpenAfterComplete(bool open) { m_openAfterComplete = open; }

    /// Starts fetching `fileURL` (after its checksum list, when it is to be opened);
    /// `completion` (may be empty) runs once the download is over, however it ended.
    void beginDownload(std::function<void()> completion = {});

    State state() const { return m_state; }
    /// Fraction done, 0.0 to 1.0; never goes back.
    double progress() const { return m_progress; }
    void setProgress(double fraction);
    /// Where the file was stored; empty unless the download finished.
    QString storedPath() const { return m_storedPath; }
    /// What the window says about a failed download; empty otherwise.
    QString failureText() const { return m_failureText; }

    /// The user's Downloads folder (not created when missing).
    static QString downloadsFolder();
    /// `name` in `folder`, or the first of "name-1.ext", "name-2.ext" ... that is not taken.
    static QString freeFileName(const QString& folder, const QString& name);
    /// The checksum list published beside `file`.
    static QUrl checksumListURL(const QUrl& file);
    /// The SHA-256 that a list in `sha256sum`'s format gives for `fileName`; empty when it names
    /// no such file (or names it twice, with different sums).
    static QByteArray checksumFor(const QString& list, const QString& fileName);
    /// Whether the file starts as a package of this type does ("deb", "rpm", "pkg").
    static bool isPackageOfType(const QString& path, const QString& type);
    /// Whether a transfer that began at `origin` may be sent on to `target`: over https (or to
    /// this computer), to the same host or one of the vendors' download hosts.
    static bool mayBeSentOn(const QUrl& origin, const QUrl& target);
    /// Over https, or to this computer.
    static bool isProtected(const QUrl& url);

public Q_SLOTS:
    /// Stops the download; the window goes away and nothing is opened.
    void cancel();

Q_SIGNALS:
    /// The download is over (finished, failed or cancelled); `state()` says how.
    void downloadEnded();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void fetchChecksums();
    void startTransfer();
    QString destinationFor(QNetworkReply* response);
    void install(const QString& path);
    void downloadCompleted(const DownloadResult& result);
    void fail(const QString& text);
    void updateStatus();
    void end(State state);

    std::unique_ptr<Ui::DownloadWindowController> m_ui;
    QPointer<HTTPTask> m_downloadTask;
    QPointer<HTTPTask> m_checksumsTask;
    QByteArray m_expectedDigest;
    QUrl m_fileURL;
    QUrl m_pageOnFailure;
    bool m_openAfterComplete = false;
    State m_state = State::Ready;
    bool m_destroying = false;
    double m_progress = 0.0;
    QString m_storedPath;
    QString m_failureText;
    QString m_reasonPhrase;
    QString m_reservedName;
    std::function<void()> m_completion;
};

} // namespace vesk
