/*
 * Checks a JSON update feed over HTTP and reports whether a newer version exists. A check starts
 * either on request or from a single-shot timer, which paces automatic checks by the last check
 * time stored in user defaults. startCheck keeps at most one request in flight. finishCheck
 * classifies the reply, records the check time, rearms the timer and emits checkFinished. The feed
 * must be a JSON object with a valid "version" string and an http or https "url". Versions compare
 * by their numeric parts first, then by suffix.
 */
#include "SoftwareUpdater.h"

#include <algorithm>
#include <limits>

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include "ApplicationInfo.h"
#include "BuildConfig.h"
#include "ServiceAddresses.h"
#include "Settings.h"
#include "UserDefaults.h"

namespace vesk {

namespace {

// A feed is a few dozen bytes; anything far larger is not one.
constexpr qint64 kMaximumFeedSize = 64 * 1024;
// When this expires, Qt aborts the transfer, and finishCheck reads that abort as
// OperationCanceledError.
constexpr int kTransferTimeoutMs = 30000;

// numbers holds the dotted parts with trailing zeros removed, so "1.2.0" equals "1.2". suffix
// keeps its leading '-', '+' or '~'.
struct Version
{
    QList<quint64> numbers;
    QString suffix;
};

std::optional<Version> parseVersion(const QString& text)
{
    // Accepts an optional v, dotted groups of one to nine digits each, and an optional suffix. For
    // example, "v2.10.0-beta" gives numbers [2, 10] and suffix "-beta". Nine digits keep each part
    // far inside quint64.
    static const QRegularExpression pattern(
        QStringLiteral("^[vV]?(\\d{1,9}(?:\\.\\d{1,9})*)([-+~][0-9A-Za-z.\\-+~]*)?$"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    Version version;
    const QStringList parts = match.captured(1).split(u'.');
    for (const QString& part : parts)
        version.numbers.append(part.toULongLong());
    // At least one number is kept, so "0.0" becomes [0].
    while (version.numbers.size() > 1 && version.numbers.last() == 0)
        version.numbers.removeLast();
    version.suffix = match.captured(2);
    return version;
}

} // namespace

SoftwareUpdater::SoftwareUpdater(UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_feedUrl(QUrl(serviceAddress(Service::UpdateFeed))),
      m_currentVersion(applicationVersion())
{
    // Registration lets UpdateCheckResult travel through queued signal connections.
    qRegisterMetaType<vesk::UpdateCheckResult>();
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SoftwareUpdater::checkForUpdatesInBackground);
}

SoftwareUpdater::~SoftwareUpdater()
{
    // Disconnecting first keeps finishCheck from running on a half-destroyed object when abort
    // emits finished.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

SoftwareUpdater& SoftwareUpdater::sharedUpdater()
{
    static SoftwareUpdater updater(UserDefaults::standard());
    return updater;
}

void SoftwareUpdater::setAutomaticallyChecksForUpdates(bool automatic)
{
    m_automatic = automatic;
    scheduleNextCheck();
}

void SoftwareUpdater::setUpdateCheckInterval(int seconds)
{
    // Clamped so a zero or negative interval becomes one second.
    m_interval = std::max(1, seconds);
    scheduleNextCheck();
}

void SoftwareUpdater::checkForUpdates()
{
    startCheck(true);
}

void SoftwareUpdater::checkForUpdatesInBackground()
{
    startCheck(false);
}

std::optional<QDateTime> SoftwareUpdater::lastUpdateCheckDate() const
{
    const QDateTime date =
        QDateTime::fromString(settings::lastUpdateCheckTime.value(m_defaults), Qt::ISODateWithMs);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

std::optional<QDateTime> SoftwareUpdater::nextScheduledCheck() const
{
    if (!m_timer.isActive())
        return std::nullopt;
    return QDateTime::currentDateTimeUtc().addMSecs(m_timer.remainingTime());
}

void SoftwareUpdater::startCheck(bool userInitiated)
{
    m_timer.stop();
    if (m_reply) {
        // One request at a time; a user who asks during a background check sees its result.
        if (userInitiated && !m_userInitiated) {
            m_userInitiated = true;
            Q_EMIT checkStarted(true);
        }
        return;
    }
    // A build without a feed has nothing to ask: no request goes anywhere.
    if (m_feedUrl.isEmpty())
        return;
    m_userInitiated = userInitiated;
    // Reset for each request. The progress handler sets it before aborting, so finishCheck can
    // tell an oversized feed from a timeout.
    m_tooLarge = false;
    if (!m_network)
        m_network = new QNetworkAccessManager(this);

    QNetworkRequest request(m_feedUrl);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QString(applicationName() + u'/' + m_currentVersion));
    request.setRawHeader("Accept", "application/json");
    // Bypassing the cache makes each check see the server's current feed.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(kTransferTimeoutMs);
    m_reply = m_network->get(request);
    connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
        // The m_reply test ignores a progress signal that arrives after finishCheck has cleared
        // the pointer.
        if (received > kMaximumFeedSize && m_reply) {
            m_tooLarge = true;
            m_reply->abort();
        }
    });
    connect(m_reply, &QNetworkReply::finished, this, &SoftwareUpdater::finishCheck);
    Q_EMIT checkStarted(userInitiated);
}

void SoftwareUpdater::finishCheck()
{
    // Cleared first so that scheduleNextCheck, called below, sees no request in flight and arms
    // the timer.
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    reply->deleteLater();
    const bool userInitiated = m_userInitiated;
    m_userInitiated = false;

    UpdateCheckResult result;
    result.currentVersion = m_currentVersion;
    // The status is 0 when no HTTP answer arrived; the network error decides then.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Order matters here. The size limit is tested before cancellation because its abort is also a
    // cancel. A non-200 status such as 404 is reported as a status before the generic error text
    // is used.
    if (m_tooLarge) {
        result.error = tr("The update information is too large.");
    } else if (reply->error() == QNetworkReply::OperationCanceledError) {
        result.error = tr("The update server did not answer in time.");
    } else if (status != 0 && status != 200) {
        result.error = tr("The update server answered with status %1.").arg(status);
    } else if (reply->error() != QNetworkReply::NoError) {
        result.error = reply->errorString();
    } else {
        result = evaluateFeed(reply->readAll(), m_currentVersion);
    }

    // The time is stored even after a failure, so a failing server is asked again only after a
    // full interval.
    settings::lastUpdateCheckTime.setValue(
        QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs), m_defaults);
    scheduleNextCheck();
    Q_EMIT checkFinished(result, userInitiated);
}

void SoftwareUpdater::scheduleNextCheck()
{
    m_timer.stop();
    // No timer runs while a request is in flight; finishCheck calls back here when the request
    // ends.
    if (!m_automatic || m_reply || m_feedUrl.isEmpty())
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::optional<QDateTime> last = lastUpdateCheckDate();
    if (!last) {
        // The clock starts with the first launch, so a fresh install stays quiet at first.
        last = now;
        settings::lastUpdateCheckTime.setValue(now.toString(Qt::ISODateWithMs), m_defaults);
    }
    const qint64 delay = millisecondsUntilNextCheck(*last, now, m_interval);
    // QTimer takes int milliseconds, so delays beyond about 24.8 days are cut to that maximum.
    m_timer.start(int(std::min<qint64>(delay, std::numeric_limits<int>::max())));
}

int SoftwareUpdater::compareVersions(const QString& a, const QString& b)
{
    const std::optional<Version> left = parseVersion(a);
    const std::optional<Version> right = parseVersion(b);
    if (!left || !right)
        return int(left.has_value()) - int(right.has_value());
    const qsizetype count = std::max(left->numbers.size(), right->numbers.size());
    for (qsizetype i = 0; i < count; ++i) {
        // Missing parts count as 0, so "1.2" against "1.2.1" compares 0 with 1 and gives -1.
        const quint64 l = left->numbers.value(i, 0);
        const quint64 r = right->numbers.value(i, 0);
        if (l != r)
            return l < r ? -1 : 1;
    }
    // A plain release outranks any suffixed build of the same numbers, so "1.2" beats "1.2-beta".
    // Two suffixes compare as plain text, so "-rc10" sorts before "-rc2".
    if (left->suffix.isEmpty() != right->suffix.isEmpty())
        return left->suffix.isEmpty() ? 1 : -1;
    const int order = QString::compare(left->suffix, right->suffix);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

bool SoftwareUpdater::isValidVersion(const QString& version)
{
    return parseVersion(version).has_value();
}

UpdateCheckResult SoftwareUpdater::evaluateFeed(const QByteArray& body,
                                                const QString& currentVersion)
{
    UpdateCheckResult result;
    result.currentVersion = currentVersion;
    const QString unreadable = tr("The update information could not be read.");
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        result.error = unreadable;
        return result;
    }
    const QJsonObject feed = document.object();
    const QJsonValue version = feed.value(QStringLiteral("version"));
    const QJsonValue url = feed.value(QStringLiteral("url"));
    // Every malformed case returns the same message, and the status is left at its default.
    if (!version.isString() || !isValidVersion(version.toString()) || !url.isString()) {
        result.error = unreadable;
        return result;
    }
    // Only web pages are opened from what a server sends.
    const QUrl page(url.toString(), QUrl::StrictMode);
    // A page without a host, or with any scheme other than http or https (file:, for example), is
    // refused.
    if (!page.isValid() || page.host().isEmpty() ||
        (page.scheme() != QStringLiteral("https") && page.scheme() != QStringLiteral("http"))) {
        result.error = unreadable;
        return result;
    }
    result.latestVersion = version.toString().trimmed();
    result.downloadPage = page;
    // Only a strictly newer feed version counts as an update; an equal or older one reads as up to
    // date.
    result.status = compareVersions(result.latestVersion, currentVersion) > 0
                        ? UpdateCheckResult::Status::UpdateAvailable
                        : UpdateCheckResult::Status::UpToDate;
    return result;
}

qint64 SoftwareUpdater::millisecondsUntilNextCheck(const QDateTime& last, const QDateTime& now,
                                                   int interval)
{
    // For example, an interval of 86400 with the last check 10 hours ago gives 14 hours. An
    // overdue check gives 0, so the timer fires at once.
    const qint64 elapsed = last.msecsTo(now);
    if (elapsed < 0) // the clock went back: wait a whole interval from now
        return qint64(interval) * 1000;
    return std::max<qint64>(0, qint64(interval) * 1000 - elapsed);
}

} // namespace vesk
