#include "player/host/StringsFile.h"

#include "vm/core/Utf8Codec.h"

#include "platform/Utf8.h"

namespace runtime {

namespace {

class StringsParser {
public:
    explicit StringsParser(std::u16string_view text)
        : m_text(text)
    {
    }

    std::optional<StringsTable> parse()
    {
        StringsTable table;
        while (skipBlanks()) {
            std::optional<std::u16string> key = token();
            if (!key || !skipBlanks())
                return std::nullopt;
            std::u16string value = *key;
            if (m_text[m_at] == u'=') {
                ++m_at;
                std::optional<std::u16string> given = skipBlanks() ? token() : std::nullopt;
                if (!given || !skipBlanks())
                    return std::nullopt;
                value = std::move(*given);
            }
            if (m_text[m_at] != u';')
                return std::nullopt;
            ++m_at;
            table.insert_or_assign(utf8(*key), utf8(value));
        }
        if (m_failed)
            return std::nullopt;
        return table;
    }

private:
    static std::string utf8(std::u16string_view units)
    {
        return platform::utf16ToUtf8(units, platform::UnpairedSurrogates::replacedBy(platform::kReplacementCharacter));
    }

    static bool isWordCharacter(char16_t c)
    {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_'
            || c == u'$' || c == u'+' || c == u'/' || c == u':' || c == u'.' || c == u'-';
    }

    // Past blanks and comments; false at the end of the text (or in an unclosed
    // comment, which fails the parse).
    bool skipBlanks()
    {
        while (m_at < m_text.size()) {
            const char16_t c = m_text[m_at];
            if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0xFEFF) {
                ++m_at;
            } else if (c == u'/' && m_at + 1 < m_text.size() && m_text[m_at + 1] == u'*') {
                const size_t end = m_text.find(u"*/", m_at + 2);
                if (end == std::u16string_view::npos) {
                    m_failed = true;
                    m_at = m_text.size();
                    return false;
                }
                m_at = end + 2;
            } else if (c == u'/' && m_at + 1 < m_text.size() && m_text[m_at + 1] == u'/') {
                const size_t end = m_text.find(u'\n', m_at);
                m_at = end == std::u16string_view::npos ? m_text.size() : end + 1;
            } else {
                return true;
            }
        }
        return false;
    }

    std::optional<std::u16string> token()
    {
        if (m_text[m_at] == u'"')
            return quoted();
        const size_t start = m_at;
        while (m_at < m_text.size() && isWordCharacter(m_text[m_at]))
            ++m_at;
        if (m_at == start)
            return std::nullopt;
        return std::u16string(m_text.substr(start, m_at - start));
    }

    std::optional<std::u16string> quoted()
    {
        std::u16string out;
        for (++m_at; m_at < m_text.size();) {
            const char16_t c = m_text[m_at++];
            if (c == u'"')
                return out;
            if (c != u'\\') {
                out.push_back(c);
                continue;
            }
            if (m_at >= m_text.size())
                return std::nullopt;
            const char16_t escaped = m_text[m_at++];
            switch (escaped) {
            case u'n':
                out.push_back(u'\n');
                break;
            case u't':
                out.push_back(u'\t');
                break;
            case u'r':
                out.push_back(u'\r');
                break;
            case u'U':
                if (!digits(out, 4, 16))
                    return std::nullopt;
                break;
            default:
                if (escaped >= u'0' && escaped <= u'7') {
                    --m_at;
                    if (!digits(out, 3, 8))
                        return std::nullopt;
                } else {
                    out.push_back(escaped);
                }
                break;
            }
        }
        return std::nullopt;
    }

    // Exactly `count` digits of `base` make one unit.
    bool digits(std::u16string& out, int count, int base)
    {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i, ++m_at) {
            if (m_at >= m_text.size())
                return false;
            const char16_t c = m_text[m_at];
            int digit;
            if (c >= u'0' && c <= u'9')
                digit = c - u'0';
            else if (c >= u'a' && c <= u'f')
                digit = c - u'a' + 10;
            else if (c >= u'A' && c <= u'F')
                digit = c - u'A' + 10;
            else
                return false;
            if (digit >= base)
                return false;
            value = value * uint32_t(base) + uint32_t(digit);
        }
        out.push_back(char16_t(value));
        return true;
    }

    std::u16string_view m_text;
    size_t m_at = 0;
    bool m_failed = false;
};

// Strict UTF-8 as 16-bit units; none for malformed text.
std::optional<std::u16string> utf16Of(std::string_view utf8)
{
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size());
    const std::optional<ovrik::Utf8Shape> shape = ovrik::measureUtf8(bytes, ovrik::Utf8Decoding::Strict);
    if (!shape)
        return std::nullopt;
    std::u16string units(shape->units, u'\0');
    ovrik::decodeUtf8(bytes, std::span<char16_t>(units.data(), units.size()));
    return units;
}

void appendUtf16(std::vector<uint8_t>& out, std::u16string_view units)
{
    for (const char16_t unit : units) {
        out.push_back(uint8_t(unit & 0xFF));
        out.push_back(uint8_t(unit >> 8));
    }
}

void appendQuoted(std::vector<uint8_t>& out, std::string_view utf8)
{
    std::u16string units = u"\"";
    for (const char16_t unit : utf16Of(utf8).value_or(u"")) {
        if (unit == u'"' || unit == u'\\')
            units.push_back(u'\\');
        units.push_back(unit);
    }
    units.push_back(u'"');
    appendUtf16(out, units);
}

} // namespace

std::optional<StringsTable> parseStrings(std::u16string_view text)
{
    return StringsParser(text).parse();
}

std::optional<StringsTable> parseStringsFile(std::span<const uint8_t> bytes)
{
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        const std::optional<std::u16string> units =
            utf16Of(std::string_view(reinterpret_cast<const char*>(bytes.data() + 3), bytes.size() - 3));
        return units ? parseStrings(*units) : std::nullopt;
    }
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    bool littleEndian = false;
    size_t start = 0;
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        littleEndian = true;
        start = 2;
    } else if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        start = 2;
    }
    std::u16string units;
    units.reserve((bytes.size() - start) / 2);
    for (size_t at = start; at + 1 < bytes.size(); at += 2) {
        units.push_back(littleEndian ? char16_t(bytes[at] | (bytes[at + 1] << 8))
                                     : char16_t((bytes[at] << 8) | bytes[at + 1]));
    }
    return parseStrings(units);
}

std::vector<uint8_t> writeStringsFile(const StringsTable& table)
{
    std::vector<uint8_t> out = {0xFF, 0xFE};
    for (const auto& [key, value] : table) {
        appendQuoted(out, key);
        appendUtf16(out, u" = ");
        appendQuoted(out, value);
        appendUtf16(out, u";\n");
    }
    return out;
}

} // namespace runtime
