#include "MachineIndex.h"

#include <string>
#include <string_view>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Utilities.h"
#include "VagrantHome.h"

namespace vesk {

namespace {

// A JSON reader that keeps the machine index's own order of machines (QJsonObject sorts its
// keys) and reads only the members the records need. The whole document is still checked, so
// a file caught in the middle of a rewrite gives no machines at all; but one entry whose
// inside is broken is left out (and said) while the others are read, and text that is not
// UTF-8 reads as U+FFFD rather than hiding every machine.
class IndexParser
{
public:
    IndexParser(const char* begin, const char* end) : m_begin(begin), m_p(begin), m_end(end) {}

    bool parse(MachineIndexReading& reading)
    {
        m_leftOut = &reading.leftOut;
        if (m_end - m_p >= 3 && std::string_view(m_p, 3) == "\xEF\xBB\xBF")
            m_p += 3;
        skipSpace();
        if (peek() == '{') {
            if (!parseTopObject(reading.machines))
                return false;
        } else if (!skipValue()) {
            return false;
        } else {
            skipSpace();
            if (m_p == m_end)
                return fail("it is not a JSON object");
        }
        skipSpace();
        return m_p == m_end || fail();
    }

    QString error() const
    {
        if (!m_error.isEmpty())
            return m_error;
        const char* at = m_failed ? m_errorAt : m_p;
        if (at >= m_end)
            return QStringLiteral("it ends too early");
        return QStringLiteral("it is not valid JSON (byte %1)").arg(qint64(at - m_begin) + 1);
    }

private:
    static constexpr int kMaxDepth = 512;

    char peek() const { return m_p < m_end ? *m_p : '\0'; }

    void skipSpace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    bool expect(char c)
    {
        skipSpace();
        if (peek() != c)
            return fail();
        ++m_p;
        return true;
    }

    // Records where reading first went wrong; always false.
    bool fail(const char* why = nullptr)
    {
        if (!m_failed) {
            m_failed = true;
            m_errorAt = m_p;
            if (why)
                m_error = QString::fromUtf8(why);
        }
        return false;
    }

    // Steps over a broken value whose '{' is next, to its matching '}', with strings taken as
    // loosely as can be; false when the value never ends (a file cut off mid-write).
    bool skipBrokenObject()
    {
        int depth = 0;
        while (m_p < m_end) {
            const char c = *m_p++;
            if (c == '"') {
                while (m_p < m_end && *m_p != '"')
                    m_p += (*m_p == '\\' && m_end - m_p > 1) ? 2 : 1;
                if (m_p >= m_end)
                    return false;
                ++m_p;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0)
                    return c == '}';
                if (depth < 0)
                    return false;
            }
        }
        return false;
    }

    // Reads the members of an object whose '{' is next, calling member(key) with the parser
    // positioned on each value; member must consume the value.
    template <typename Member> bool parseObject(Member&& member)
    {
        if (++m_depth > kMaxDepth)
            return fail("it is nested too deeply");
        ++m_p; // '{'
        skipSpace();
        if (peek() == '}') {
            ++m_p;
            --m_depth;
            return true;
        }
        for (;;) {
            skipSpace();
            std::string_view key;
            if (peek() != '"')
                return fail();
            if (!parseString(&key))
                return false;
            // The key may live in the scratch buffer, which the value's strings reuse.
            const std::string keyCopy(key);
            m_keyLossy = m_lossy;
            if (!expect(':'))
                return false;
            skipSpace();
            if (!member(std::string_view(keyCopy)))
                return false;
            skipSpace();
            if (peek() == ',') {
                ++m_p;
                continue;
            }
            if (peek() == '}') {
                ++m_p;
                --m_depth;
                return true;
            }
            return fail();
        }
    }

    bool parseTopObject(VagrantEnvironmentDictionary& machines)
    {
        return parseObject([&](std::string_view key) {
            if (key != "machines")
                return skipValue();
            // A later "machines" replaces an earlier one, as with any JSON reader.
            machines.clear();
            // Vagrant reads a null as no machines.
            if (peek() == 'n')
                return literal("null");
            if (peek() != '{')
                return skipValue() && fail("its “machines” is not an object");
            return parseMachines(machines);
        });
    }

    bool parseMachines(VagrantEnvironmentDictionary& machines)
    {
        return parseObject([&](std::string_view key) {
            const QString id = text(key);
            const bool idLossy = m_keyLossy;
            // An id given again replaces what came before, as in Vagrant's reader: a later
            // member that is no machine takes the earlier machine away.
            machines.remove(id);
            if (peek() != '{') {
                if (!skipValue())
                    return false;
                leaveOut(id, idLossy, "it is not a machine record");
                return true;
            }
            const char* start = m_p;
            const int depth = m_depth;
            auto record = std::make_shared<VagrantEnvironment>();
            record->setHexId(id);
            if (!parseEntry(*record)) {
                // Only this machine is lost when the rest of the index reads.
                const QString why = error();
                m_p = start;
                m_depth = depth;
                if (!skipBrokenObject())
                    return false;
                m_failed = false;
                m_error.clear();
                leaveOut(id, idLossy, why);
                return true;
            }
            // Vagrant could not address a machine whose id is not the id it wrote.
            if (idLossy) {
                leaveOut(id, idLossy, "its id is not valid UTF-8");
                return true;
            }
            machines.insert(id, std::move(record));
            return true;
        });
    }

    void leaveOut(const QString& id, bool idLossy, const QString& why)
    {
        const QString shown = idLossy
                                  ? QStringLiteral("An entry")
                                  : QStringLiteral("The entry “%1”").arg(visibleText(id.left(12)));
        m_leftOut->append(
            QStringLiteral("%1 of Vagrant's machine index was left out: %2.").arg(shown, why));
    }
    void leaveOut(const QString& id, bool idLossy, const char* why)
    {
        leaveOut(id, idLossy, QString::fromUtf8(why));
    }

    bool parseEntry(VagrantEnvironment& record)
    {
        std::optional<QString> boxName, boxProvider, boxVersion, name, provider, state, path;
        const bool ok = parseObject([&](std::string_view key) {
            if (key == "name")
                return stringValue(name);
            if (key == "provider")
                return stringValue(provider);
            if (key == "state")
                return stringValue(state);
            if (key == "local_data_path")
                return stringValue(path);
            if (key == "extra_data") {
                boxName.reset();
                boxProvider.reset();
                boxVersion.reset();
                if (peek() != '{')
                    return skipValue();
                // Vagrant itself keeps the box one level down ("extra_data": {"box": {...}});
                // members directly inside "extra_data" are read too.
                auto boxMember = [&](std::string_view boxKey) {
                    if (boxKey == "name")
                        return stringValue(boxName);
                    if (boxKey == "provider")
                        return stringValue(boxProvider);
                    if (boxKey == "version")
                        return stringValue(boxVersion);
                    return skipValue();
                };
                return parseObject([&](std::string_view extraKey) {
                    if (extraKey == "box" && peek() == '{')
                        return parseObject(boxMember);
                    return boxMember(extraKey);
                });
            }
            return skipValue();
        });
        if (!ok)
            return false;
        record.setBoxName(std::move(boxName));
        record.setBoxProvider(std::move(boxProvider));
        record.setBoxVersion(std::move(boxVersion));
        record.setName(std::move(name));
        record.setProvider(std::move(provider));
        record.setStateString(std::move(state));
        if (path)
            record.setPath(deletingLastPathComponent(*path));
        return true;
    }

    // QString::fromUtf8 takes a U+FEFF that begins the text for a byte-order mark and drops
    // it; in a value it is a character like any other.
    static QString text(std::string_view utf8)
    {
        QString decoded = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
        if (utf8.substr(0, 3) == "\xEF\xBB\xBF" && !decoded.startsWith(QChar(0xFEFF)))
            decoded.prepend(QChar(0xFEFF));
        return decoded;
    }

    // A string value sets the property; any other value (null included) leaves it unset.
    bool stringValue(std::optional<QString>& target)
    {
        target.reset();
        if (peek() != '"')
            return skipValue();
        std::string_view text;
        if (!parseString(&text))
            return false;
        target = this->text(text);
        return true;
    }

    bool skipValue()
    {
        switch (peek()) {
        case '{':
            return parseObject([this](std::string_view) {
                skipSpace();
                return skipValue();
            });
        case '[':
            return skipArray();
        case '"':
            return parseString(nullptr);
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            return skipNumber();
        }
    }

    bool skipArray()
    {
        if (++m_depth > kMaxDepth)
            return fail("it is nested too deeply");
        ++m_p; // '['
        skipSpace();
        if (peek() == ']') {
            ++m_p;
            --m_depth;
            return true;
        }
        for (;;) {
            skipSpace();
            if (!skipValue())
                return false;
            skipSpace();
            if (peek() == ',') {
                ++m_p;
                continue;
            }
            if (peek() == ']') {
                ++m_p;
                --m_depth;
                return true;
            }
            return fail();
        }
    }

    bool literal(std::string_view word)
    {
        if (size_t(m_end - m_p) < word.size() || std::string_view(m_p, word.size()) != word)
            return fail();
        m_p += word.size();
        return true;
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // Numbers are only stepped over, so they are taken as loosely as Qt's reader takes them
    // ("1.", "-.5"): a number no machine needs costs no machine.
    bool skipNumber()
    {
        if (peek() == '-')
            ++m_p;
        bool digits = false;
        if (peek() == '0') {
            ++m_p;
            digits = true;
        } else {
            for (; isDigit(peek()); ++m_p)
                digits = true;
        }
        if (peek() == '.') {
            ++m_p;
            for (; isDigit(peek()); ++m_p)
                digits = true;
        }
        if (!digits)
            return false;
        if (peek() == 'e' || peek() == 'E') {
            ++m_p;
            if (peek() == '+' || peek() == '-')
                ++m_p;
            if (!isDigit(peek()))
                return false;
            while (isDigit(peek()))
                ++m_p;
        }
        return true;
    }

    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    bool hex4(unsigned& value)
    {
        if (m_end - m_p < 4)
            return false;
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexValue(m_p[i]);
            if (digit < 0)
                return false;
            value = value * 16 + unsigned(digit);
        }
        m_p += 4;
        return true;
    }

    static void appendUtf8(std::string& out, unsigned code)
    {
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xF0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3F));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    }

    // One well-formed UTF-8 sequence starting at a lead byte >= 0x80; advances past it.
    bool skipUtf8Sequence()
    {
        const auto byte = [this](qsizetype i) { return static_cast<unsigned char>(m_p[i]); };
        const unsigned char lead = byte(0);
        qsizetype length;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F; // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        if (m_end - m_p < length)
            return false;
        if (byte(1) < low || byte(1) > high)
            return false;
        for (qsizetype i = 2; i < length; ++i) {
            if (byte(i) < 0x80 || byte(i) > 0xBF)
                return false;
        }
        m_p += length;
        return true;
    }

    // Reads a string whose '"' is next. With a target, it receives the decoded UTF-8 text (a
    // view into the file, or into the scratch buffer when the string has escapes).
    bool parseString(std::string_view* text)
    {
        ++m_p; // '"'
        const char* start = m_p;
        bool escaped = false;
        m_lossy = false;
        m_scratch.clear();
        for (;;) {
            if (m_p >= m_end)
                return false;
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                if (text) {
                    if (escaped)
                        m_scratch.append(start, size_t(m_p - start));
                    *text = escaped ? std::string_view(m_scratch)
                                    : std::string_view(start, size_t(m_p - start));
                }
                ++m_p;
                return true;
            }
            // JSON wants control characters escaped; taken as they are (as Qt's reader does),
            // one of them costs no machine. Listings show them escaped.
            if (c >= 0x80) {
                // Bytes that are not UTF-8 read as U+FFFD where the text is made.
                if (!skipUtf8Sequence()) {
                    m_lossy = true;
                    ++m_p;
                }
                continue;
            }
            if (c != '\\') {
                ++m_p;
                continue;
            }
            // An escape: keep what came before it, then the character it stands for.
            m_scratch.append(start, size_t(m_p - start));
            escaped = true;
            ++m_p;
            if (m_p >= m_end)
                return false;
            const char e = *m_p++;
            switch (e) {
            case '"':
            case '\\':
            case '/':
                m_scratch += e;
                break;
            case 'b':
                m_scratch += '\b';
                break;
            case 'f':
                m_scratch += '\f';
                break;
            case 'n':
                m_scratch += '\n';
                break;
            case 'r':
                m_scratch += '\r';
                break;
            case 't':
                m_scratch += '\t';
                break;
            case 'u': {
                unsigned code;
                if (!hex4(code))
                    return false;
                // A surrogate without its other half reads as U+FFFD, as bad bytes do.
                if (code >= 0xD800 && code <= 0xDBFF) {
                    const char* next = m_p;
                    unsigned low = 0;
                    if (m_end - m_p >= 2 && m_p[0] == '\\' && m_p[1] == 'u') {
                        m_p += 2;
                        if (!hex4(low))
                            return false;
                    }
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    } else {
                        m_p = next;
                        code = 0xFFFD;
                        m_lossy = true;
                    }
                } else if (code >= 0xDC00 && code <= 0xDFFF) {
                    code = 0xFFFD;
                    m_lossy = true;
                }
                appendUtf8(m_scratch, code);
                break;
            }
            default:
                // Not an escape JSON knows: the character as it is (as Qt's reader takes it),
                // and an id that holds one is not the one Vagrant wrote.
                m_scratch += e;
                m_lossy = true;
                break;
            }
            start = m_p;
        }
    }

    const char* m_begin;
    const char* m_p;
    const char* m_end;
    int m_depth = 0;
    std::string m_scratch;
    // Whether the last string (the last key) held text that is not UTF-8.
    bool m_lossy = false;
    bool m_keyLossy = false;
    bool m_failed = false;
    const char* m_errorAt = nullptr;
    QString m_error;
    QStringList* m_leftOut = nullptr;
};

} // namespace

QString defaultPathToMachineIndex()
{
    return vagrantMachineIndexPath();
}

MachineIndexReading readMachineIndexData(const QByteArray& json)
{
    MachineIndexReading reading;
    IndexParser parser(json.constData(), json.constData() + json.size());
    if (!parser.parse(reading)) {
        reading.machines.clear();
        reading.leftOut.clear();
        reading.failure = parser.error();
    }
    return reading;
}

MachineIndexReading readMachineIndexFile(const QString& path)
{
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return {};
    QString error;
    const std::optional<QByteArray> data = readRegularFile(path, &error);
    if (!data) {
        MachineIndexReading reading;
        reading.failure = error;
        return reading;
    }
    return readMachineIndexData(*data);
}

VagrantEnvironmentDictionary parseMachineIndex(const QByteArray& json)
{
    return readMachineIndexData(json).machines;
}

VagrantEnvironmentDictionary loadMachineIndex(const QString& path)
{
    return readMachineIndexFile(path).machines;
}

} // namespace vesk
