/*
 * Reads and writes Vesk documents as JSON. loadData first checks string escapes and stray
 * byte-order marks in the raw bytes, parses them with QJsonDocument, then dispatches on
 * veskVersion to loadVersion1 or loadVersion2. Both use a Reader that collects the fields into a
 * Contents and keeps only the first error, and the model changes only once every field has read
 * cleanly. dataRepresentation writes version 2 by hand through appendJsonString.
 * verifiedDataRepresentation reloads that output into a fresh model and compares its fields before
 * handing the bytes out.
 */
#include "DataModel.h"

#include <cmath>
#include <limits>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include "Utilities.h"

namespace vesk {

namespace {

// A script field or preamble whose text equals this is read and written as empty text.
const QString kNullText = QStringLiteral("(null)");

// Gives the value of one hex digit in either case, or -1 for any other character: 'b' and 'B' both
// give 11.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The four hex digits of a \u escape at `at` (just past the "u"), or -1.
int escapedUnit(const QByteArray& data, qsizetype at)
{
    if (at + 4 > data.size())
        return -1;
    int unit = 0;
    for (qsizetype i = at; i < at + 4; ++i) {
        const int digit = hexDigit(data.at(i));
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

// Qt's reader takes any backslash escape ("\q" reads as "q") and keeps a lone surrogate, which
// shows as U+FFFD on screen but is written as "?". Refuses the first and turns the second into
// U+FFFD here, in place, so that every reader of the text sees one and the same character.
// Returns the offset of an invalid escape, or -1.
qsizetype checkStringEscapes(QByteArray& data)
{
    // Scans byte by byte with a flag for being inside a string. Outside a string only a quote
    // matters, and it opens one.
    bool inString = false;
    qsizetype pendingHigh = -1; // offset of a \u escape holding a high surrogate not yet paired
    for (qsizetype i = 0; i < data.size(); ++i) {
        const char c = data.at(i);
        if (!inString) {
            inString = c == '"';
            continue;
        }
        if (c != '\\') {
            if (pendingHigh >= 0)
                data.replace(pendingHigh, 6, "\\ufffd");
            pendingHigh = -1;
            inString = c != '"';
            continue;
        }
        // A backslash as the last byte is reported at its own offset.
        if (i + 1 >= data.size())
            return i;
        const char escaped = data.at(i + 1);
        // A one-character escape must be one of the eight JSON allows; anything else is refused at
        // the backslash's offset. ++i skips the escaped character, so an escaped quote does not
        // close the string.
        if (escaped != 'u') {
            if (!QByteArrayView("\"\\/bfnrt").contains(escaped))
                return i;
            if (pendingHigh >= 0)
                data.replace(pendingHigh, 6, "\\ufffd");
            pendingHigh = -1;
            ++i;
            continue;
        }
        const int unit = escapedUnit(data, i + 2);
        if (unit < 0)
            return i;
        const bool high = unit >= 0xd800 && unit <= 0xdbff;
        const bool low = unit >= 0xdc00 && unit <= 0xdfff;
        if (low && pendingHigh < 0)
            data.replace(i, 6, "\\ufffd");
        if (pendingHigh >= 0 && !low)
            data.replace(pendingHigh, 6, "\\ufffd");
        pendingHigh = high ? i : -1;
        if (low)
            pendingHigh = -1;
        i += 5;
    }
    return -1;
}

// What a reader found in a file, checked before any of it reaches the model.
struct Contents
{
    // Absent or null text stays nullopt, which the model keeps apart from empty text.
    std::optional<QString> bootstrapShellCode;
    std::optional<QString> boxName;
    std::optional<QString> additionalVagrantCommands;
    QList<PortForward> portForwards;
    QList<SyncedFolder> syncedDirectories;
};

// Reads typed values from one JSON object and records only the first failure. Later reads still
// run and return nothing or empty lists, so callers check failed() once after all their reads.
class Reader
{
public:
    explicit Reader(const QJsonObject& object) : m_object(object) {}

    bool failed() const { return !m_error.isEmpty(); }
    QString error() const { return m_error; }

    bool has(const QString& key) const
    {
        // A key holding null counts as absent.
        return m_object.contains(key) && !m_object.value(key).isNull();
    }

    std::optional<QString> text(const QString& key)
    {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        // Text fields take only JSON strings; a number or a list fails rather than being
        // converted.
        if (!value.isString()) {
            fail(QStringLiteral("\"%1\" is not text").arg(key));
            return std::nullopt;
        }
        return value.toString();
    }

    std::optional<int> integer(const QString& key, const QString& what)
    {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        std::optional<int> number = wholeNumber(value);
        if (!number)
            fail(QStringLiteral("%1 is not a whole number").arg(what));
        return number;
    }

    // Entries are counted from 1 in messages. The first bad entry stops the list; the part read
    // before it is returned, but the callers discard it once failed() is true.
    QList<PortForward> portForwards()
    {
        QList<PortForward> list;
        const QJsonArray array = this->array(QStringLiteral("portForwards"));
        list.reserve(array.size());
        const QLatin1StringView fromKey("from");
        const QLatin1StringView toKey("to");
        qsizetype index = 0;
        for (const QJsonValue& value : array) {
            ++index;
            if (!value.isObject()) {
                fail(QStringLiteral("forwarded port %1 is not an object").arg(index));
                break;
            }
            const QJsonObject entry = value.toObject();
            const std::optional<int> from = port(entry, fromKey, index);
            const std::optional<int> to = port(entry, toKey, index);
            if (!from || !to)
                break;
            list.append(PortForward{*from, *to});
        }
        return list;
    }

    QList<SyncedFolder> syncedDirectories()
    {
        QList<SyncedFolder> list;
        const QJsonArray array = this->array(QStringLiteral("syncedDirectories"));
        list.reserve(array.size());
        const QLatin1StringView hostKey("host");
        const QLatin1StringView guestKey("guest");
        qsizetype index = 0;
        for (const QJsonValue& value : array) {
            ++index;
            if (!value.isObject()) {
                fail(QStringLiteral("synced folder %1 is not an object").arg(index));
                break;
            }
            const QJsonObject entry = value.toObject();
            const QJsonValue host = entry.value(hostKey);
            const QJsonValue guest = entry.value(guestKey);
            // Both paths must be strings; an empty string is accepted.
            if (!host.isString() || !guest.isString()) {
                fail(QStringLiteral("synced folder %1 needs the texts \"host\" and \"guest\"")
                         .arg(index));
                break;
            }
            list.append(SyncedFolder{host.toString(), guest.toString()});
        }
        return list;
    }

    // The part both format versions share.
    Contents commonContents()
    {
        Contents contents;
        contents.bootstrapShellCode = text(QStringLiteral("bootstrapShellCode"));
        contents.boxName = text(QStringLiteral("boxName"));
        contents.additionalVagrantCommands = text(QStringLiteral("additionalVagrantCommands"));
        contents.portForwards = portForwards();
        contents.syncedDirectories = syncedDirectories();
        // Only the two script fields turn kNullText into empty text; the box name keeps it as it
        // is.
        for (std::optional<QString>* field :
             {&contents.bootstrapShellCode, &contents.additionalVagrantCommands}) {
            if (*field == kNullText)
                *field = QString();
        }
        return contents;
    }

    QJsonValue value(const QString& key) const { return m_object.value(key); }

private:
    void fail(const QString& message)
    {
        if (m_error.isEmpty())
            m_error = message;
    }

    // An absent or null key gives an empty list; any value other than a list fails.
    QJsonArray array(const QString& key)
    {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined() || value.isNull())
            return {};
        if (!value.isArray()) {
            fail(QStringLiteral("\"%1\" is not a list").arg(key));
            return {};
        }
        return value.toArray();
    }

    // A port is a whole number from 0 to 65535, or text holding one.
    std::optional<int> port(const QJsonObject& entry, QLatin1StringView key, qsizetype index)
    {
        const QJsonValue value = entry.value(key);
        if (value.isUndefined() || value.isNull()) {
            fail(QStringLiteral("forwarded port %1 has no \"%2\"").arg(index).arg(key));
            return std::nullopt;
        }
        std::optional<int> number = wholeNumber(value);
        // Accepts 0 to 65535: 0 and the text "8080" pass, while 70000 and 80.5 fail.
        if (!number || *number < 0 || *number > 65535) {
            fail(QStringLiteral("forwarded port %1 has no valid \"%2\" port").arg(index).arg(key));
            return std::nullopt;
        }
        return number;
    }

    static std::optional<int> wholeNumber(const QJsonValue& value)
    {
        // A JSON number must be whole and inside int's range: 80.0 gives 80, while 80.5 and 3e9
        // give nothing.
        if (value.isDouble()) {
            const double number = value.toDouble();
            if (std::trunc(number) != number || number < std::numeric_limits<int>::min() ||
                number > std::numeric_limits<int>::max())
                return std::nullopt;
            return int(number);
        }
        if (value.isString()) {
            // The whole text is the number: Qt's conversion stops at a NUL character, so
            // "80\u0000; ..." would read as 80.
            const QString text = value.toString().trimmed();
            // Allows an optional sign, then at least one digit and nothing else. " -7 " gives -7
            // after trimming, and a lone "-" gives nothing.
            const qsizetype digitsFrom = text.startsWith(u'-') || text.startsWith(u'+') ? 1 : 0;
            if (text.size() == digitsFrom ||
                !std::all_of(text.cbegin() + digitsFrom, text.cend(),
                             [](QChar c) { return c >= u'0' && c <= u'9'; }))
                return std::nullopt;
            bool ok = false;
            // toInt still fails on digit strings past int's range, such as "99999999999".
            const int number = text.toInt(&ok, 10);
            if (ok)
                return number;
        }
        return std::nullopt;
    }

    QJsonObject m_object;
    QString m_error;
};

// `veskVersion` counts by its value: a number, or text beginning with digits; absent is 0.
qint64 versionNumber(const QJsonValue& value)
{
    // Non-finite numbers, and any beyond 1e15 either way, count as 0. Other numbers are cut toward
    // zero, so 2.9 is version 2.
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (!std::isfinite(number) || std::abs(number) > 1e15)
            return 0;
        return qint64(number);
    }
    if (value.isString()) {
        const QString text = value.toString().trimmed();
        qsizetype end = 0;
        // Reads an optional sign, then digits, stopping at 18 characters with the sign counted,
        // which keeps the result inside qint64: "2beta" is 2 and "v2" is 0.
        if (end < text.size() && (text[end] == u'-' || text[end] == u'+'))
            ++end;
        while (end < text.size() && text[end].isDigit() && end < 18)
            ++end;
        return text.left(end).toLongLong();
    }
    return 0;
}

// Appends the text as a JSON string literal, UTF-8, escaping what JSON requires.
void appendJsonString(QByteArray& out, const QString& text)
{
    // Bytes that need no escape are copied in runs. run marks the start of the pending stretch,
    // which is flushed before each escape and once at the end. UTF-8 bytes of 0x80 and above pass
    // through, so non-ASCII text is written unescaped.
    static const char hex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    out += '"';
    const char* run = utf8.constData();
    const char* const end = run + utf8.size();
    for (const char* p = run; p != end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(run, p - run);
        run = p + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xf];
        }
    }
    out.append(run, end - run);
    out += '"';
}

// A null errorMessage means the caller does not want the text.
void setError(QString* errorMessage, const QString& message)
{
    if (errorMessage)
        *errorMessage = message;
}

} // namespace

// A new model gets a fresh UUID; loadVersion2 replaces it with the stored one when the file has
// one.
DataModel::DataModel(QObject* parent) : QObject(parent), m_UUID(UUIDString()) {}

void DataModel::setPortForwards(const QList<PortForward>& list)
{
    // The list is replaced only when it differs, but the change signal is emitted in either case.
    if (list != m_portForwards)
        m_portForwards = list;
    Q_EMIT portForwardsChanged();
}

void DataModel::setSyncedDirectories(const QList<SyncedFolder>& list)
{
    if (list != m_syncedDirectories)
        m_syncedDirectories = list;
    Q_EMIT syncedDirectoriesChanged();
}

bool DataModel::loadData(const QByteArray& data, QString* errorMessage)
{
    // Works on a copy, since both steps below may rewrite the bytes.
    QByteArray text = data;
    // Escapes are checked as the file has them, before a mark below becomes one.
    if (const qsizetype at = checkStringEscapes(text); at >= 0) {
        setError(errorMessage,
                 QStringLiteral("not JSON (invalid escape sequence at byte %1)").arg(at));
        return false;
    }
    // Qt's reader drops a U+FEFF that begins a text value, taking it for a byte-order mark;
    // written as an escape it stays. Only a mark at the very start of the file is one.
    const QByteArray bom("\xEF\xBB\xBF");
    // start is the mark's length when the data begins with one, and 0 otherwise. Every later mark
    // becomes a six-character escape, so a mark inside a text value survives parsing.
    if (const qsizetype start = text.startsWith(bom) ? bom.size() : 0;
        text.indexOf(bom, start) >= 0)
        text = text.left(start) + text.mid(start).replace(bom, "\\ufeff");
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        setError(errorMessage, QStringLiteral("not JSON (%1 at byte %2)")
                                   .arg(parseError.errorString())
                                   .arg(parseError.offset));
        return false;
    }
    if (!document.isObject()) {
        setError(errorMessage, QStringLiteral("not a Vesk document (no JSON object)"));
        return false;
    }
    const QJsonObject object = document.object();
    // veskVersion given as 2, 2.0 or "2" selects the version 2 reader.
    const qint64 version = versionNumber(object.value(QStringLiteral("veskVersion")));
    if (version == 2)
        return loadVersion2(object, errorMessage);
    if (version == 1)
        return loadVersion1(object, errorMessage);
    // versionNumber gives 0 for an absent key and also for text such as "abc", so the key's
    // presence decides which message is shown.
    if (!object.contains(QStringLiteral("veskVersion")))
        setError(errorMessage, QStringLiteral("not a Vesk document (no veskVersion)"));
    else
        setError(errorMessage, QStringLiteral("unsupported veskVersion %1").arg(version));
    return false;
}

bool DataModel::loadVersion1(const QJsonObject& object, QString* errorMessage)
{
    // Version 1 reads only the shared fields; the UUID, remote URL, preamble, revision and date
    // keep the values they had.
    Reader reader(object);
    Contents contents = reader.commonContents();
    // Nothing reaches the model until every field has read cleanly, so a failed load leaves it
    // unchanged.
    if (reader.failed()) {
        setError(errorMessage, reader.error());
        return false;
    }
    m_bootstrapShellCode = contents.bootstrapShellCode;
    m_boxName = contents.boxName;
    m_additionalVagrantCommands = contents.additionalVagrantCommands;
    setPortForwards(contents.portForwards);
    setSyncedDirectories(contents.syncedDirectories);
    return true;
}

bool DataModel::loadVersion2(const QJsonObject& object, QString* errorMessage)
{
    Reader reader(object);
    Contents contents = reader.commonContents();
    const std::optional<QString> remoteURL = reader.text(QStringLiteral("remoteURL"));
    const std::optional<QString> uuid = reader.text(QStringLiteral("UUID"));
    std::optional<QString> preamble = reader.text(QStringLiteral("preamble"));
    const std::optional<int> revision =
        reader.integer(QStringLiteral("revision"), QStringLiteral("\"revision\""));
    if (reader.failed()) {
        setError(errorMessage, reader.error());
        return false;
    }
    // As with the script fields, a preamble holding kNullText is read as empty text.
    if (preamble == kNullText)
        preamble = QString();

    m_bootstrapShellCode = contents.bootstrapShellCode;
    m_boxName = contents.boxName;
    m_additionalVagrantCommands = contents.additionalVagrantCommands;
    setPortForwards(contents.portForwards);
    setSyncedDirectories(contents.syncedDirectories);

    // The stored date is informative only; one that does not parse is simply not kept.
    const QJsonValue date = reader.value(QStringLiteral("modificationDate"));
    // A file with no date key gets GMTDate(). A null or non-text date, or text that standardDate
    // cannot read, leaves no date.
    if (date.isUndefined())
        m_modificationDate = GMTDate();
    else
        m_modificationDate = date.isString() ? standardDate(date.toString()) : std::nullopt;

    m_remoteURL = remoteURL;
    // A file without a UUID gets a freshly made one, not the UUID the model held before.
    m_UUID = uuid ? *uuid : UUIDString();
    m_preamble = preamble;
    m_revision = revision;
    return true;
}

QByteArray DataModel::dataRepresentation()
{
    // normalise changes the field itself: nullopt or kNullText becomes empty text. After writing,
    // the model then holds what a reread gives, so verifiedDataRepresentation finds them equal.
    // For example, a nullopt preamble is written as "preamble":"" and read back as "".
    auto normalise = [](std::optional<QString>& field) -> const QString& {
        if (!field || *field == kNullText)
            field = QString();
        return *field;
    };

    // Written by hand: it is several times faster than building a QJsonObject, and it keeps the
    // keys in a readable order.
    QByteArray out;
    // The capacity is an estimate of 256 bytes plus 32 per forwarded port and 96 per synced
    // folder; longer text simply grows the array.
    out.reserve(256 + 32 * m_portForwards.size() + 96 * m_syncedDirectories.size());
    out += "{\"veskVersion\":2,\"bootstrapShellCode\":";
    appendJsonString(out, normalise(m_bootstrapShellCode));
    // The box name, remote URL and revision are written only when present, so their absence
    // survives a reread; the three script fields are always written.
    if (m_boxName) {
        out += ",\"boxName\":";
        appendJsonString(out, *m_boxName);
    }
    out += ",\"additionalVagrantCommands\":";
    appendJsonString(out, normalise(m_additionalVagrantCommands));

    out += ",\"portForwards\":[";
    for (qsizetype i = 0; i < m_portForwards.size(); ++i) {
        if (i)
            out += ',';
        out += "{\"from\":";
        out += QByteArray::number(m_portForwards[i].from);
        out += ",\"to\":";
        out += QByteArray::number(m_portForwards[i].to);
        out += '}';
    }
    out += "],\"syncedDirectories\":[";
    for (qsizetype i = 0; i < m_syncedDirectories.size(); ++i) {
        if (i)
            out += ',';
        out += "{\"host\":";
        appendJsonString(out, m_syncedDirectories[i].host);
        out += ",\"guest\":";
        appendJsonString(out, m_syncedDirectories[i].guest);
        out += '}';
    }
    out += "],\"modificationDate\":";
    // The date written is GMTDate() at the time of writing, not m_modificationDate.
    appendJsonString(out, standardDateString(GMTDate()));
    if (m_remoteURL) {
        out += ",\"remoteURL\":";
        appendJsonString(out, *m_remoteURL);
    }
    out += ",\"UUID\":";
    appendJsonString(out, m_UUID);
    out += ",\"preamble\":";
    appendJsonString(out, normalise(m_preamble));
    if (m_revision) {
        out += ",\"revision\":";
        out += QByteArray::number(*m_revision);
    }
    out += '}';
    return out;
}

} // namespace vesk

namespace vesk {

// Writes the document, loads the bytes into a fresh model and compares every field written except
// the date. Bytes that would open differently are not returned.
std::optional<QByteArray> DataModel::verifiedDataRepresentation(QString* errorMessage)
{
    QByteArray data = dataRepresentation();
    DataModel reread;
    QString reason;
    // A reload that fails carries the parser's reason inside the message.
    if (!reread.loadData(data, &reason)) {
        setError(errorMessage, QStringLiteral("it would not open again (%1)").arg(reason));
        return std::nullopt;
    }
    const struct
    {
        bool same;
        const char* what;
    } values[] = {
        {reread.m_bootstrapShellCode == m_bootstrapShellCode, "the provisioning script"},
        {reread.m_boxName == m_boxName, "the box name"},
        {reread.m_additionalVagrantCommands == m_additionalVagrantCommands,
         "the additional Vagrantfile lines"},
        {reread.m_portForwards == m_portForwards, "the forwarded ports"},
        {reread.m_syncedDirectories == m_syncedDirectories, "the synced folders"},
        {reread.m_UUID == m_UUID, "the document's UUID"},
        {reread.m_remoteURL == m_remoteURL, "the remote URL"},
        {reread.m_preamble == m_preamble, "the preamble"},
        {reread.m_revision == m_revision, "the revision"},
    };
    // The first field that differs names the message, and the fields after it are not checked.
    for (const auto& value : values) {
        if (!value.same) {
            setError(
                errorMessage,
                QStringLiteral("%1 would not read back as it is").arg(QLatin1String(value.what)));
            return std::nullopt;
        }
    }
    return data;
}

} // namespace vesk
