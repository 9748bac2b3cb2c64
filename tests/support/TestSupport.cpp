/*
 * Helpers that give a test process controlled surroundings. They cover files under its private
 * home, time zone and locale for both the environment and ICU, a temporary file size limit, and a
 * dbus-daemon of its own. They also set vagrant environment variables that keep vagrant off the
 * network. The size limit and the bus undo themselves in their destructors.
 */
#include "TestSupport.h"

#include <csignal>

#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace vesk::test {

QString homePath()
{
    return QDir::homePath();
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // True only when every byte was written; an existing file is emptied first.
    return file.write(data) == data.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void setTimeZone(const QByteArray& ianaId)
{
    qputenv("TZ", ianaId);
    // TZ reaches code that reads the environment, while ICU's default zone is set separately;
    // adoptDefault takes ownership of the zone it is given.
    icu::TimeZone::adoptDefault(
        icu::TimeZone::createTimeZone(icu::UnicodeString(ianaId.constData(), -1, US_INV)));
}

void setLocale(const char* localeName)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(localeName), status);
}

ScopedFileSizeLimit::ScopedFileSizeLimit(qint64 bytes)
{
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit is saved and lowered; the hard limit stays, and the destructor restores
    // the soft limit before the old signal handler.
    m_oldSoft = qint64(limit.rlim_cur);
    limit.rlim_cur = rlim_t(bytes);
    setrlimit(RLIMIT_FSIZE, &limit);
}

ScopedFileSizeLimit::~ScopedFileSizeLimit()
{
    struct rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = rlim_t(m_oldSoft);
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, m_oldHandler);
}

PrivateSessionBus::~PrivateSessionBus()
{
    m_daemon.kill();
    m_daemon.waitForFinished();
}

QByteArray PrivateSessionBus::start(bool anyUser)
{
    // --nofork keeps the daemon as this QProcess's child so the destructor can kill it;
    // --print-address=1 writes the bus address to its standard output as one line.
    QStringList arguments{QStringLiteral("--nofork"), QStringLiteral("--print-address=1")};
    if (anyUser) {
        // The session bus's own rules, except that every user may connect.
        const QString path = homePath() + QStringLiteral("/session-bus-any-user.conf");
        if (!writeFile(
                path,
                R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)"))
            return {};
        arguments.prepend(QStringLiteral("--config-file=") + path);
    } else {
        arguments.prepend(QStringLiteral("--session"));
    }
    m_daemon.start(QStringLiteral("dbus-daemon"), arguments);
    // Waits up to 10 seconds for that line; an empty result means the daemon did not start or
    // printed nothing in time.
    if (!m_daemon.waitForStarted() ||
        !QTest::qWaitFor([this] { return m_daemon.canReadLine(); }, 10000))
        return {};
    const QByteArray address = m_daemon.readLine().trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    return address;
}

void useTestVagrantEnvironment()
{
    qputenv("VAGRANT_CHECKPOINT_DISABLE", "1");
    qputenv("VAGRANT_DISABLE_VBOXSYMLINKCREATE", "1");
    qputenv("VAGRANT_BOX_UPDATE_CHECK_DISABLE", "1");
    qputenv("VAGRANT_DEFAULT_PROVIDER", "vesk_fake");
    qputenv("VAGRANT_SERVER_URL", "http://127.0.0.1:9");
    qputenv("http_proxy", "http://127.0.0.1:9");
    qputenv("https_proxy", "http://127.0.0.1:9");
    qunsetenv("VAGRANT_HOME");
    qunsetenv("VAGRANT_CWD");
}

} // namespace vesk::test
