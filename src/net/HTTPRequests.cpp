/*
 * Sends HTTP requests through one QNetworkAccessManager and turns each reply into callbacks for
 * text, JSON, raw bytes or a file on disk. The text, JSON, raw and download paths each make an
 * HTTPTask parented to the reply, so the caller can cancel it, and a finished handler that deletes
 * the reply later, sorts transport failures from server answers and calls the success or failure
 * callback. The guard helpers abort a reply and leave a mark in a dynamic property, which
 * transportError reads to pick a specific message. Parameters are flattened to bracketed names,
 * percent-encoded, and then put in the URL query for GET, HEAD and DELETE, or in a form body for
 * other methods. Downloads are written to a temporary file beside the destination and hashed as
 * they arrive, then verified, synced and renamed into place.
 */
#include "HTTPRequests.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <memory>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSet>
#include <QStringDecoder>
#include <QSysInfo>
#include <QTemporaryFile>
#include <QUrlQuery>

#include <unistd.h>

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include "SystemInfo.h"

namespace vesk {

namespace {

// Runs are at most this many UTF-16 code units long.
constexpr qsizetype kEncodingRun = 50;

// An invalid QVariant, or one holding nullptr, counts as null, and flattenInto then emits the name
// with no value.
bool isNullValue(const QVariant& value)
{
    return !value.isValid() || value.typeId() == QMetaType::Nullptr;
}

// Appends pairs depth first. For example, field "a" with the map {b: 1, c: [x, y]} gives a[b]=1,
// a[c][]=x and a[c][]=y, because nested("b") makes "a[b]" and list elements add "[]".
void flattenInto(const QString& field, const QVariant& value,
                 QList<QPair<QString, std::optional<QString>>>& pairs)
{
    const auto nested = [&field](const QString& key) {
        return field.isEmpty() ? key : field + u'[' + key + u']';
    };
    if (isNullValue(value)) {
        pairs.append({field, std::nullopt});
        return;
    }
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        // QVariantMap keeps its keys in ascending order already.
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            flattenInto(nested(it.key()), it.value(), pairs);
        return;
    }
    // Hash order changes from run to run, so the keys are sorted to make the output repeatable, in
    // the same order as the map case.
    case QMetaType::QVariantHash: {
        const QVariantHash hash = value.toHash();
        QStringList keys = hash.keys();
        std::sort(keys.begin(), keys.end());
        for (const QString& key : keys)
            flattenInto(nested(key), hash.value(key), pairs);
        return;
    }
    // Each element is flattened under "field[]", so a list inside a list gives names such as
    // "a[][]".
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        const QVariantList list = value.toList();
        for (const QVariant& element : list)
            flattenInto(field + QStringLiteral("[]"), element, pairs);
        return;
    }
    // Booleans become "1" and "0", not the "true" and "false" that toString would give.
    case QMetaType::Bool:
        pairs.append({field, value.toBool() ? QStringLiteral("1") : QStringLiteral("0")});
        return;
    default:
        break;
    }
    // QSet<QString> has no QMetaType enum value, so it is matched here after the switch. Its
    // sorted elements all repeat the bare field name, without "[]".
    if (value.metaType() == QMetaType::fromType<QSet<QString>>()) {
        QStringList elements = value.value<QSet<QString>>().values();
        std::sort(elements.begin(), elements.end());
        for (const QString& element : elements)
            flattenInto(field, element, pairs);
        return;
    }
    // Every other type goes through QVariant::toString, which gives an empty string for types it
    // cannot convert.
    pairs.append({field, value.toString()});
}

bool isASCII(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

// Turns any script into Latin, then Latin into ASCII, and removes whatever non-ASCII is left. If
// the transliterator cannot be created, the text comes back unchanged.
QString transliterateToASCII(const QString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> transliterator(icu::Transliterator::createInstance(
        icu::UnicodeString::fromUTF8("Any-Latin; Latin-ASCII; [:^ASCII:] Remove"), UTRANS_FORWARD,
        status));
    if (U_FAILURE(status) || !transliterator)
        return text;
    // QString and icu::UnicodeString both hold UTF-16, so the buffer is handed over with its
    // length in code units and needs no conversion.
    icu::UnicodeString unicode(reinterpret_cast<const UChar*>(text.utf16()),
                               static_cast<int32_t>(text.size()));
    transliterator->transliterate(unicode);
    return QString(reinterpret_cast<const QChar*>(unicode.getBuffer()), unicode.length());
}

// HTTP header names are compared case-insensitively, so "user-agent" from the caller counts as
// "User-Agent".
bool hasHeader(const HTTPHeaders& headers, const QByteArray& name)
{
    return std::any_of(headers.cbegin(), headers.cend(), [&name](const auto& header) {
        return header.first.compare(name, Qt::CaseInsensitive) == 0;
    });
}

// A reply with no HTTP status gives an invalid attribute, and toInt turns that into 0.
// isTransportFailure relies on this.
int statusOf(QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// These marks record why the reply was aborted. Only HTTPTask::cancel sets the cancelled mark, and
// transportError reads all three.
const char* const kCancelledProperty = "veskCancelled";
const char* const kTooLargeProperty = "veskTooLarge";
const char* const kRefusedRedirectProperty = "veskRefusedRedirect";

// With a check, each redirect is put to it before it is followed. The network layer sends the
// next request a turn of the event loop after it says where it goes, so stopping the reply
// here stops it before anything reaches the new place. (Its user-verified policy would do the
// same, but sends the second hop of a chain several times.)
void guardRedirects(QNetworkReply* reply, const HTTPRequests::RedirectCheck& check)
{
    // With no check, redirects are left as they are.
    if (!check)
        return;
    // The reply is the connection's context, so the connection goes away with the reply. The
    // refused target is stored so that the error message can name it.
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, check](const QUrl& target) {
        if (!check(target)) {
            reply->setProperty(kRefusedRedirectProperty, target);
            reply->abort();
        }
    });
}

// Uses a unit only for exact multiples: 10485760 gives "10 MiB", 2048 gives "2 KiB", and 1536
// gives "1536 bytes".
QString sizeText(qint64 bytes)
{
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return QStringLiteral("%1 MiB").arg(bytes / (1024 * 1024));
    if (bytes >= 1024 && bytes % 1024 == 0)
        return QStringLiteral("%1 KiB").arg(bytes / 1024);
    return QStringLiteral("%1 bytes").arg(bytes);
}

// A reply read into memory stops at the limit: what a server may send is not ours to choose,
// and an endless body would fill the memory before the transfer ever ended.
void limitReply(QNetworkReply* reply, qint64 limit)
{
    // The mark check makes the abort happen once, and isRunning skips replies that have already
    // ended. The limit is stored as the mark so that transportError can quote it.
    const auto stopPast = [reply, limit](qint64 bytes) {
        if (bytes > limit && reply->isRunning() && !reply->property(kTooLargeProperty).isValid()) {
            reply->setProperty(kTooLargeProperty, limit);
            reply->abort();
        }
    };
    // A declared Content-Length above the limit stops the reply before the body comes. With no
    // header the value is 0, which passes.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, stopPast] {
        stopPast(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
    });
    // Counts the bytes received so far, for bodies whose length was not declared.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [stopPast](qint64 received, qint64) { stopPast(received); });
    // What is waiting to be read counts too: a compressed body grows when it is unpacked.
    QObject::connect(reply, &QNetworkReply::readyRead, reply,
                     [reply, stopPast] { stopPast(reply->bytesAvailable()); });
}

// A refused redirect and an oversize reply both come from abort(), which looks like a cancel, so
// their marks are checked before the cancel and timeout test.
HTTPError transportError(QNetworkReply* reply)
{
    if (const QVariant target = reply->property(kRefusedRedirectProperty); target.isValid()) {
        return HTTPError{QStringLiteral("The server sent the request on to %1, which is not a "
                                        "place it may come from.")
                             .arg(target.toUrl().toDisplayString()),
                         QNetworkReply::InsecureRedirectError, statusOf(reply)};
    }
    if (const QVariant limit = reply->property(kTooLargeProperty); limit.isValid()) {
        return HTTPError{QStringLiteral("The reply was larger than %1, so it was not read.")
                             .arg(sizeText(limit.toLongLong())),
                         QNetworkReply::UnknownContentError, statusOf(reply)};
    }
    // A transfer timeout aborts the reply like a cancel does; only ours sets the mark.
    if (reply->error() == QNetworkReply::OperationCanceledError &&
        !reply->property(kCancelledProperty).toBool()) {
        // Turns milliseconds into whole seconds, rounding up: 30000 gives 30 and 1500 gives 2.
        const int seconds = (reply->request().transferTimeout() + 999) / 1000;
        return HTTPError{QStringLiteral("The request timed out: the server sent nothing for %1 "
                                        "seconds.")
                             .arg(seconds),
                         QNetworkReply::TimeoutError, statusOf(reply)};
    }
    // Any other failure keeps Qt's own text and code.
    return HTTPError{reply->errorString(), reply->error(), statusOf(reply)};
}

// Qt reports HTTP error statuses (400, 418, 500 ...) as reply errors. A reply that carries a
// status is the server's answer, whatever the status; only an exchange that broke (nothing
// came, the connection dropped, a timeout, a cancel) is a transport failure.
bool isTransportFailure(QNetworkReply* reply)
{
    // NoError means the exchange succeeded, and the handler goes on to the body.
    if (reply->error() == QNetworkReply::NoError)
        return false;
    // No status means no HTTP answer arrived at all.
    if (statusOf(reply) == 0)
        return true;
    // In Qt's enum, connection errors and proxy errors sit below ContentAccessDenied, and the
    // content and server errors from there up stand for HTTP statuses. A 404 gives
    // ContentNotFoundError and status 404, so it is no failure and its body reaches the success
    // callback.
    const int code = reply->error();
    return code < QNetworkReply::ContentAccessDenied || code == QNetworkReply::ProtocolFailure;
}

} // namespace

// Top-level keys come in the map's ascending order, and each one is flattened under its own name.
QList<QPair<QString, std::optional<QString>>> flattenParameters(const QVariantMap& parameters)
{
    QList<QPair<QString, std::optional<QString>>> pairs;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        flattenInto(it.key(), it.value(), pairs);
    return pairs;
}

// Encodes the text in runs of at most kEncodingRun UTF-16 units. If the 50th unit of a run is a
// high surrogate followed by its low half, the run is cut to 49 units, so the pair is encoded
// together in the next run.
QByteArray percentEncode(const QString& text)
{
    QByteArray encoded;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype length = std::min(kEncodingRun, text.size() - start);
        // Never end a run between the two halves of a surrogate pair.
        if (start + length < text.size() && text.at(start + length - 1).isHighSurrogate() &&
            text.at(start + length).isLowSurrogate())
            --length;
        // Unreserved characters and the excluded "/" and "?" stay literal, and everything else is
        // escaped as UTF-8 bytes.
        encoded += text.mid(start, length).toUtf8().toPercentEncoding("/?");
        start += length;
    }
    return encoded;
}

// A null value gives a bare name, so {a: 1, b: null} encodes as "a=1&b".
QByteArray encodeParameters(const QVariantMap& parameters)
{
    QByteArrayList parts;
    for (const auto& [field, value] : flattenParameters(parameters)) {
        if (value)
            parts.append(percentEncode(field) + '=' + percentEncode(*value));
        else
            parts.append(percentEncode(field));
    }
    return parts.join('&');
}

// With no parameters the URL is kept as it is and the body stays empty.
EncodedRequest encodeRequest(const QByteArray& method, const QUrl& url,
                             const QVariantMap& parameters)
{
    EncodedRequest request{url, {}, false};
    if (parameters.isEmpty())
        return request;
    const QByteArray encoded = encodeParameters(parameters);
    const QByteArray upper = method.toUpper();
    // The method is uppercased first, so "get" also puts the parameters in the query.
    if (upper == "GET" || upper == "HEAD" || upper == "DELETE") {
        QByteArray full = url.toEncoded();
        const qsizetype fragment = full.indexOf('#');
        QByteArray tail;
        if (fragment >= 0) {
            tail = full.mid(fragment);
            full.truncate(fragment);
        }
        full += (url.hasQuery() ? '&' : '?') + encoded + tail;
        request.url = QUrl::fromEncoded(full);
    } else {
        // isForm tells send to add the form Content-Type unless the caller gave one.
        request.body = encoded;
        request.isForm = true;
    }
    return request;
}

QByteArray userAgentHeader(const QString& name, const QString& version, const QString& system)
{
    // Builds "name/version (system)". Non-ASCII text is transliterated first, because the header
    // is sent as Latin-1 bytes.
    QString agent = name + u'/' + version + QStringLiteral(" (") + system + u')';
    if (!isASCII(agent))
        agent = transliterateToASCII(agent);
    return agent.toLatin1();
}

// Gives languages the weights q=1, 0.9 and so on down to 0.5, and stops after six entries. For
// example, ["de-DE", "en"] gives "de-DE;q=1, en;q=0.9".
QByteArray acceptLanguageHeader(const QStringList& languages)
{
    QByteArrayList entries;
    for (qsizetype n = 0; n < languages.size(); ++n) {
        // q in tenths keeps the cut exact: 1, 0.9, ... 0.5.
        const int tenths = 10 - static_cast<int>(n);
        entries.append(languages.at(n).toUtf8() +
                       ";q=" + QByteArray::number(tenths / 10.0, 'g', 1));
        if (tenths <= 5)
            break;
    }
    return entries.join(", ");
}

JSONReplyResult judgeJSONReply(int statusCode, const QString& reasonPhrase,
                               const QByteArray& contentType, const QByteArray& body)
{
    // A status outside 200–299 is a failure that uses the reason phrase, or "status" when it is
    // empty. The NoError code marks it as the server's answer, not a transport fault.
    if (statusCode < 200 || statusCode > 299) {
        const QString text =
            QStringLiteral("Request failed: %1 (%2)")
                .arg(reasonPhrase.isEmpty() ? QStringLiteral("status") : reasonPhrase)
                .arg(statusCode);
        return {std::nullopt, HTTPError{text, QNetworkReply::NoError, statusCode}};
    }
    // The MIME type is the part before ';', trimmed and lowercased: "Application/JSON;
    // charset=utf-8" gives "application/json".
    const QByteArray mimeType = contentType.split(';').value(0).trimmed().toLower();
    const bool acceptable =
        mimeType == "application/json" || mimeType == "text/json" || mimeType == "text/javascript";
    // A reply with neither a content type nor a body, such as an empty 204, is let through.
    if (!acceptable && !(mimeType.isEmpty() && body.isEmpty())) {
        const QString text = QStringLiteral("Request failed: unacceptable content-type: %1")
                                 .arg(QString::fromLatin1(mimeType));
        return {std::nullopt, HTTPError{text, QNetworkReply::NoError, statusCode}};
    }
    // An empty body, or one that is a single space, yields neither a value nor an error.
    if (body.isEmpty() || body == " ")
        return {std::nullopt, std::nullopt};
    // Wrapped in an array so that a bare string or number parses as well.
    QJsonParseError parseError;
    // A body of "42" parses as [42]. A body of "1,2" parses as [1,2], has two elements and is
    // rejected as trailing garbage.
    const QJsonDocument document = QJsonDocument::fromJson('[' + body + ']', &parseError);
    if (parseError.error != QJsonParseError::NoError || document.array().size() != 1) {
        const QString text = parseError.error != QJsonParseError::NoError
                                 ? parseError.errorString()
                                 : QStringLiteral("garbage at the end of the document");
        return {std::nullopt, HTTPError{text, QNetworkReply::NoError, statusCode}};
    }
    return {document.array().at(0), std::nullopt};
}

// The stateless decoder reports invalid bytes, and these give nullopt instead of replacement
// characters. textRequest still passes that nullopt to its success callback.
std::optional<QString> decodeUTF8(const QByteArray& body)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The reply is also the parent, so the task is destroyed along with the reply.
HTTPTask::HTTPTask(QNetworkReply* reply, QObject* parent) : QObject(parent), m_reply(reply) {}

void HTTPTask::cancel()
{
    // Only a running reply is aborted. The mark is set before abort so that transportError reports
    // Qt's cancel error, not a timeout.
    if (m_reply && m_reply->isRunning()) {
        m_reply->setProperty(kCancelledProperty, true);
        m_reply->abort();
    }
}

int HTTPTask::statusCode() const
{
    // Gives 0 before any status arrives, and when there is no reply.
    return m_reply ? statusOf(m_reply) : 0;
}

// The manager is a child of this object and is destroyed with it.
HTTPRequests::HTTPRequests(QObject* parent)
    : QObject(parent), m_manager(new QNetworkAccessManager(this))
{
}

HTTPRequests::~HTTPRequests() = default;

HTTPRequests& HTTPRequests::shared()
{
    // Created once, on the first call, and parented to the application object that exists at that
    // time.
    static HTTPRequests* instance = new HTTPRequests(QCoreApplication::instance());
    return *instance;
}

void HTTPRequests::setPreferredLanguages(const std::optional<QStringList>& languages)
{
    // Passing nullopt goes back to the system's UI languages.
    m_languages = languages;
}

QStringList HTTPRequests::preferredLanguages() const
{
    return m_languages ? *m_languages : QLocale::system().uiLanguages();
}

HTTPHeaders HTTPRequests::defaultHeaders() const
{
    // Falls back to the organization domain when the application has no name.
    QString name = QCoreApplication::applicationName();
    if (name.isEmpty())
        name = QCoreApplication::organizationDomain();
    return {{"User-Agent",
             userAgentHeader(name, QCoreApplication::applicationVersion(), systemDescription())},
            {"Accept-Language", acceptLanguageHeader(preferredLanguages())}};
}

QNetworkReply* HTTPRequests::send(const QByteArray& method, const QString& url,
                                  const QVariantMap& parameters, const HTTPHeaders& headers,
                                  int timeout, RedirectCheck redirects)
{
    const EncodedRequest encoded = encodeRequest(method, QUrl(url), parameters);
    QNetworkRequest request(encoded.url);
    request.setTransferTimeout(timeout);
    // The caller's headers are set first. A default is added only where the caller gave no header
    // of that name, so the caller can replace User-Agent or Accept-Language.
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    for (const auto& [name, value] : defaultHeaders()) {
        if (!hasHeader(headers, name))
            request.setRawHeader(name, value);
    }
    if (encoded.isForm && !hasHeader(headers, "Content-Type"))
        request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    // Only an exact "POST" uses post(). Other methods, including lowercase "post", go through
    // sendCustomRequest with the body, which is empty when the parameters went into the query.
    QNetworkReply* reply = method == "POST"
                               ? m_manager->post(request, encoded.body)
                               : m_manager->sendCustomRequest(request, method, encoded.body);
    guardRedirects(reply, redirects);
    return reply;
}

QPointer<HTTPTask> HTTPRequests::textRequest(QNetworkReply* reply, TextSuccess success,
                                             Failure failure)
{
    // The finished handler uses this object as its context. Calling deleteLater first frees the
    // reply on every path, and the reply stays readable until the handler returns.
    auto* task = new HTTPTask(reply, reply);
    limitReply(reply, kReplyLimit);
    connect(reply, &QNetworkReply::finished, this, [reply, success, failure] {
        reply->deleteLater();
        // A transport failure reaches only the failure callback. Any answer from the server,
        // whatever its status, goes to success together with that status.
        if (isTransportFailure(reply)) {
            if (failure)
                failure(transportError(reply));
            return;
        }
        if (success)
            success(decodeUTF8(reply->readAll()), statusOf(reply));
    });
    return task;
}

QPointer<HTTPTask> HTTPRequests::getText(const QString& url, TextSuccess success, Failure failure,
                                         const HTTPHeaders& headers, int timeout,
                                         RedirectCheck redirects)
{
    // GET carries no parameters, so encodeRequest leaves the URL unchanged.
    return textRequest(send("GET", url, {}, headers, timeout, std::move(redirects)),
                       std::move(success), std::move(failure));
}

QPointer<HTTPTask> HTTPRequests::postForText(const QString& url, const QVariantMap& parameters,
                                             TextSuccess success, Failure failure,
                                             const HTTPHeaders& headers, int timeout)
{
    // No redirect check is passed here, so redirects are left unguarded.
    return textRequest(send("POST", url, parameters, headers, timeout), std::move(success),
                       std::move(failure));
}

QPointer<HTTPTask> HTTPRequests::postForJSON(const QString& url, const QVariantMap& parameters,
                                             JSONSuccess success, Failure failure,
                                             const HTTPHeaders& headers, int timeout)
{
    // Built like textRequest, but judgeJSONReply decides the outcome. A non-2xx status, a wrong
    // content type or bad JSON goes to failure with the status attached.
    QNetworkReply* reply = send("POST", url, parameters, headers, timeout);
    auto* task = new HTTPTask(reply, reply);
    limitReply(reply, kReplyLimit);
    connect(reply, &QNetworkReply::finished, this, [reply, success, failure] {
        reply->deleteLater();
        if (isTransportFailure(reply)) {
            if (failure)
                failure(transportError(reply));
            return;
        }
        const JSONReplyResult result = judgeJSONReply(
            statusOf(reply),
            reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(),
            reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), reply->readAll());
        if (result.error) {
            if (failure)
                failure(*result.error);
        } else if (success) {
            success(result.value);
        }
    });
    return task;
}

namespace {

// One download on its way to disk: written in the destination's own folder, so that putting it
// in place is a rename on one file system, never a copy that can fail halfway.
struct DownloadFile
{
    // Makes sure prepare asks for the destination and opens the file only once.
    bool asked = false;
    QString destination;
    std::unique_ptr<QTemporaryFile> file;
    // The first open or write error. Once it is set, later writes are skipped, and finished
    // reports it.
    QString error;
    // Hashes exactly the bytes that were written, so the digest matches the file's content.
    QCryptographicHash digest{QCryptographicHash::Sha256};

    // Straight to the descriptor: a buffered write would only fail later, and say less.
    bool writeAll(const QByteArray& chunk)
    {
        // With no file, the body is only drained and each write succeeds. After an error, nothing
        // more is written.
        if (!file || !error.isEmpty())
            return error.isEmpty();
        const char* data = chunk.constData();
        qsizetype left = chunk.size();
        while (left > 0) {
            // Partial writes loop until the chunk is done, EINTR retries, and a write of zero
            // bytes is reported as ENOSPC.
            const ssize_t written = ::write(file->handle(), data, size_t(left));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                error = QString::fromLocal8Bit(std::strerror(written < 0 ? errno : ENOSPC));
                return false;
            }
            digest.addData(QByteArrayView(data, written));
            data += written;
            left -= written;
        }
        return true;
    }

    // Writes the rest, syncs, has the body verified, and renames it into place: why that
    // failed, else empty. A verifier's refusal is also put in `rejection`.
    QString finish(const QByteArray& rest, const HTTPRequests::Verify& verify, QString& rejection)
    {
        // An empty destination, meaning the body was read and dropped, ends here as an error.
        if (destination.isEmpty())
            return QStringLiteral("No destination for the downloaded file");
        if (!writeAll(rest))
            return error;
        // Flushes the data to disk before the rename, so the file that appears in place is
        // complete.
        if (::fsync(file->handle()) != 0)
            return QString::fromLocal8Bit(std::strerror(errno));
        // Judged while it is still the temporary file: a body turned down goes with it.
        if (verify) {
            rejection = verify(digest.result(), file->fileName());
            if (!rejection.isEmpty())
                return rejection;
        }
        // An existing file is never overwritten, and the temporary file is removed instead.
        if (QFileInfo::exists(destination))
            return QStringLiteral("A file named \"%1\" already exists").arg(destination);
        file->close();
        if (!file->rename(destination))
            return file->errorString();
        // Without this, destroying the QTemporaryFile would delete the file it has just renamed.
        file->setAutoRemove(false);
        return {};
    }
};

} // namespace

QPointer<HTTPTask> HTTPRequests::download(const QUrl& url, Progress progress,
                                          Destination destination, DownloadCompletion completion,
                                          int timeout, RedirectCheck redirects, Verify verify)
{
    // Unlike send, this path adds no default headers and has no size limit, because the body
    // streams to disk. The three handlers below share one DownloadFile.
    QNetworkRequest request(url);
    request.setTransferTimeout(timeout);
    QNetworkReply* reply = m_manager->get(request);
    guardRedirects(reply, redirects);
    auto* task = new HTTPTask(reply, reply);
    auto state = std::make_shared<DownloadFile>();

    // Asked once the final response's headers are in (its body is about to come).
    auto prepare = [reply, state, destination] {
        if (state->asked)
            return;
        state->asked = true;
        // The destination callback gets the reply, so it can decide from the final status or
        // headers. An empty answer means the body is not stored.
        state->destination = destination ? destination(reply) : QString();
        if (state->destination.isEmpty())
            return; // not stored: the body is read and dropped
        const QFileInfo target(state->destination);
        // The temporary file goes in the destination's folder: /d/box.tar becomes
        // /d/.box.tar.part- followed by a unique suffix.
        state->file =
            std::make_unique<QTemporaryFile>(target.absolutePath() + QStringLiteral("/.") +
                                             target.fileName() + QStringLiteral(".part-XXXXXX"));
        // A failed open is stored, so writes are refused and finished reports the error.
        if (!state->file->open())
            state->error = state->file->errorString();
    };

    connect(reply, &QNetworkReply::readyRead, this, [reply, state, prepare] {
        // Each chunk is drained as it arrives. A failed write aborts the transfer, and finished
        // then reports the write error.
        prepare();
        const QByteArray chunk = reply->readAll();
        if (!state->writeAll(chunk))
            reply->abort();
    });
    connect(reply, &QNetworkReply::downloadProgress, this,
            [progress](qint64 received, qint64 total) {
                // Progress is reported only when the total size is known. It is clamped because
                // received can exceed total.
                if (progress && total > 0)
                    progress(std::clamp(double(received) / double(total), 0.0, 1.0));
            });
    connect(
        reply, &QNetworkReply::finished, this, [this, reply, state, prepare, completion, verify] {
            reply->deleteLater();
            DownloadResult result;
            result.statusCode = statusOf(reply);
            // A failure caused by this code's own abort after a write error is not counted as
            // broken. A reply that ends with no readyRead still gets prepare here.
            const bool broken = isTransportFailure(reply) && state->error.isEmpty();
            if (!broken)
                prepare();
            result.destinationPath = state->destination;
            // The checks run in this order: write errors, then transport errors, and then finish,
            // which writes any bytes still unread.
            if (!state->error.isEmpty()) {
                result.error =
                    HTTPError{state->error, QNetworkReply::UnknownContentError, result.statusCode};
            } else if (broken) {
                result.error = transportError(reply);
            } else {
                QString rejection;
                const QString reason = state->finish(reply->readAll(), verify, rejection);
                if (!rejection.isEmpty()) {
                    result.rejection = rejection;
                    result.error =
                        HTTPError{rejection, QNetworkReply::UnknownContentError, result.statusCode};
                } else if (reason.isEmpty()) {
                    result.storedPath = state->destination;
                    result.sha256 = state->digest.result();
                } else {
                    result.error =
                        HTTPError{reason, QNetworkReply::UnknownContentError, result.statusCode};
                    // Emitted for any failure inside finish except a verifier's refusal, including
                    // an fsync failure, an existing destination and a failed rename.
                    Q_EMIT downloadMoveFailed(state->file ? state->file->fileName() : QString(),
                                              state->destination, reason);
                }
            }
            // Whatever did not reach its place is removed with the temporary file.
            state->file.reset();
            // By now the temporary file is gone, unless it was renamed into place.
            if (completion)
                completion(result);
        });
    return task;
}

QPointer<HTTPTask> HTTPRequests::rawPost(const QUrl& url, const QByteArray& body,
                                         const HTTPHeaders& headers, RawFinished finished,
                                         Failure failure, int timeout)
{
    // The body and headers are sent exactly as given, with no default headers, no form
    // Content-Type and no redirect check.
    QNetworkRequest request(url);
    request.setTransferTimeout(timeout);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply* reply = m_manager->post(request, body);
    auto* task = new HTTPTask(reply, reply);
    limitReply(reply, kReplyLimit);
    connect(reply, &QNetworkReply::finished, this, [reply, finished, failure] {
        reply->deleteLater();
        if (isTransportFailure(reply)) {
            if (failure)
                failure(transportError(reply));
            return;
        }
        // Any HTTP answer reaches finished with its status and raw body, as long as it stays
        // within kReplyLimit.
        if (finished)
            finished(statusOf(reply), reply->readAll());
    });
    return task;
}

} // namespace vesk
