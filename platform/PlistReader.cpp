#include "platform/PlistReader.h"

#include "platform/FileData.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <charconv>
#include <limits>

namespace platform {

std::optional<bool> PlistValue::asBoolean() const
{
    if (const bool* value = std::get_if<bool>(&m_value))
        return *value;
    return std::nullopt;
}

std::optional<int64_t> PlistValue::asInteger() const
{
    if (const int64_t* value = std::get_if<int64_t>(&m_value))
        return *value;
    return std::nullopt;
}

const PlistValue* PlistValue::find(std::string_view key) const
{
    const Dictionary* entries = asDictionary();
    if (!entries)
        return nullptr;
    auto found = entries->find(key);
    return found == entries->end() ? nullptr : &found->second;
}

namespace {

std::string_view skipNumberPrefix(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    return text.substr(i);
}

} // namespace

bool PlistValue::boolValue() const
{
    if (const bool* value = std::get_if<bool>(&m_value))
        return *value;
    if (const int64_t* value = std::get_if<int64_t>(&m_value))
        return *value != 0;
    if (const std::string* text = asString()) {
        std::string_view rest = skipNumberPrefix(*text);
        while (!rest.empty() && rest.front() == '0')
            rest.remove_prefix(1);
        if (rest.empty())
            return false;
        const char c = rest.front();
        return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
    }
    return false;
}

int32_t PlistValue::intValue() const
{
    constexpr int64_t kLow = std::numeric_limits<int32_t>::min();
    constexpr int64_t kHigh = std::numeric_limits<int32_t>::max();
    if (const bool* value = std::get_if<bool>(&m_value))
        return *value ? 1 : 0;
    if (const int64_t* value = std::get_if<int64_t>(&m_value))
        return int32_t(std::clamp(*value, kLow, kHigh));
    if (const std::string* text = asString()) {
        const std::string_view digits = skipNumberPrefix(*text);
        const bool negative = digits.size() < text->size() && (*text)[text->size() - digits.size() - 1] == '-';
        int64_t magnitude = 0;
        for (char c : digits) {
            if (c < '0' || c > '9')
                break;
            magnitude = std::min<int64_t>(magnitude * 10 + (c - '0'), kHigh + 1);
        }
        return int32_t(std::clamp(negative ? -magnitude : magnitude, kLow, kHigh));
    }
    return 0;
}

namespace {

struct ParseError {
    const char* what;
    size_t offset;
};

class Parser {
public:
    explicit Parser(std::string_view text)
        : m_text(text)
    {
    }

    PlistValue document()
    {
        if (m_text.substr(0, 3) == "\xEF\xBB\xBF")
            m_pos = 3;
        skipMisc(true);
        Tag root = readTag();
        if (root.closing || root.name != "plist")
            fail("no plist element");
        PlistValue value;
        if (!root.selfClosing) {
            skipMisc(false);
            value = parseValue(readTag(), 1);
            skipMisc(false);
            expectClose("plist");
        }
        skipMisc(false);
        if (m_pos != m_text.size())
            fail("text after the plist element");
        return value;
    }

private:
    struct Tag {
        std::string_view name;
        bool closing = false;
        bool selfClosing = false;
    };

    [[noreturn]] void fail(const char* what) const { throw ParseError{what, m_pos}; }

    bool startsWith(std::string_view prefix) const { return m_text.substr(m_pos, prefix.size()) == prefix; }

    void skipPast(std::string_view terminator, const char* what)
    {
        const size_t end = m_text.find(terminator, m_pos);
        if (end == std::string_view::npos)
            fail(what);
        m_pos = end + terminator.size();
    }

    void skipSpace()
    {
        while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos])))
            ++m_pos;
    }

    // White space, comments and, in the prolog, processing instructions and the
    // document type.
    void skipMisc(bool prolog)
    {
        for (;;) {
            skipSpace();
            if (startsWith("<!--"))
                skipPast("-->", "unterminated comment");
            else if (prolog && startsWith("<?"))
                skipPast("?>", "unterminated processing instruction");
            else if (prolog && startsWith("<!DOCTYPE"))
                skipPast(">", "unterminated document type");
            else
                return;
        }
    }

    Tag readTag()
    {
        if (m_pos >= m_text.size() || m_text[m_pos] != '<')
            fail("element expected");
        ++m_pos;
        Tag tag;
        if (m_pos < m_text.size() && m_text[m_pos] == '/') {
            tag.closing = true;
            ++m_pos;
        }
        const size_t nameStart = m_pos;
        while (m_pos < m_text.size() && (std::isalnum(static_cast<unsigned char>(m_text[m_pos])) || m_text[m_pos] == '_'))
            ++m_pos;
        tag.name = m_text.substr(nameStart, m_pos - nameStart);
        if (tag.name.empty())
            fail("element name expected");
        // Attributes are read over; a quoted value may hold '>'.
        char quote = 0;
        for (; m_pos < m_text.size(); ++m_pos) {
            const char c = m_text[m_pos];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                tag.selfClosing = m_text[m_pos - 1] == '/';
                ++m_pos;
                if (tag.closing && tag.selfClosing)
                    fail("malformed closing tag");
                return tag;
            }
        }
        fail("unterminated tag");
    }

    void expectClose(std::string_view name)
    {
        const Tag tag = readTag();
        if (!tag.closing || tag.name != name)
            fail("mismatched closing tag");
    }

    // Character data up to the next element, with entities and CDATA sections.
    std::string readText()
    {
        std::string text;
        while (m_pos < m_text.size()) {
            if (startsWith("<![CDATA[")) {
                m_pos += 9;
                const size_t end = m_text.find("]]>", m_pos);
                if (end == std::string_view::npos)
                    fail("unterminated CDATA section");
                text.append(m_text.substr(m_pos, end - m_pos));
                m_pos = end + 3;
            } else if (startsWith("<!--")) {
                skipPast("-->", "unterminated comment");
            } else if (m_text[m_pos] == '<') {
                break;
            } else if (m_text[m_pos] == '&') {
                appendEntity(text);
            } else {
                text.push_back(m_text[m_pos++]);
            }
        }
        return text;
    }

    void appendEntity(std::string& text)
    {
        const size_t end = m_text.find(';', m_pos);
        if (end == std::string_view::npos || end - m_pos > 12)
            fail("unterminated entity");
        const std::string_view name = m_text.substr(m_pos + 1, end - m_pos - 1);
        m_pos = end + 1;
        static constexpr std::pair<std::string_view, char> kNamed[] = {
            {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
        for (const auto& [entity, c] : kNamed) {
            if (name == entity) {
                text.push_back(c);
                return;
            }
        }
        if (name.size() < 2 || name[0] != '#')
            fail("unknown entity");
        const bool hex = name[1] == 'x' || name[1] == 'X';
        const std::string_view digits = name.substr(hex ? 2 : 1);
        uint32_t code = 0;
        const auto [rest, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
        if (digits.empty() || error != std::errc() || rest != digits.data() + digits.size() || code == 0
            || code > 0x10FFFF || isSurrogate(code))
            fail("bad character reference");
        appendUtf8(text, code);
    }

    // The text of a leaf element whose opening tag was read.
    std::string leafText(const Tag& tag)
    {
        if (tag.selfClosing)
            return {};
        std::string text = readText();
        expectClose(tag.name);
        return text;
    }

    PlistValue parseValue(const Tag& tag, unsigned depth)
    {
        if (tag.closing)
            fail("value expected");
        if (tag.name == "dict" || tag.name == "array") {
            if (depth > PlistReader::kMaxDepth)
                fail("nesting too deep");
            return tag.name == "dict" ? parseDictionary(tag, depth) : parseArray(tag, depth);
        }
        if (tag.name == "string")
            return PlistValue::string(leafText(tag));
        if (tag.name == "integer")
            return parseInteger(leafText(tag));
        if (tag.name == "true" || tag.name == "false") {
            if (!leafText(tag).empty())
                fail("text in a boolean");
            return PlistValue::boolean(tag.name == "true");
        }
        if (tag.name == "real" || tag.name == "date" || tag.name == "data") {
            leafText(tag);
            return {};
        }
        fail("unknown element");
    }

    // Reads the children of a container up to its closing tag, handing each opening tag
    // to `child`.
    template <typename Child>
    void readChildren(const Tag& container, Child child)
    {
        if (container.selfClosing)
            return;
        for (;;) {
            skipMisc(false);
            const Tag tag = readTag();
            if (tag.closing) {
                if (tag.name != container.name)
                    fail("mismatched closing tag");
                return;
            }
            child(tag);
        }
    }

    PlistValue parseDictionary(const Tag& tag, unsigned depth)
    {
        PlistValue::Dictionary entries;
        readChildren(tag, [&](const Tag& keyTag) {
            if (keyTag.name != "key")
                fail("key expected");
            std::string key = leafText(keyTag);
            skipMisc(false);
            entries.insert_or_assign(std::move(key), parseValue(readTag(), depth + 1));
        });
        return PlistValue::dictionary(std::move(entries));
    }

    PlistValue parseArray(const Tag& tag, unsigned depth)
    {
        PlistValue::Array items;
        readChildren(tag, [&](const Tag& item) { items.push_back(parseValue(item, depth + 1)); });
        return PlistValue::array(std::move(items));
    }

    PlistValue parseInteger(std::string_view text)
    {
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
            text.remove_prefix(1);
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
            text.remove_suffix(1);
        if (!text.empty() && text.front() == '+')
            text.remove_prefix(1);
        int64_t value = 0;
        const auto [rest, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || error != std::errc() || rest != text.data() + text.size())
            fail("bad integer");
        return PlistValue::integer(value);
    }

    std::string_view m_text;
    size_t m_pos = 0;
};

} // namespace

PlistReadResult PlistReader::read(std::string_view document)
{
    try {
        return {Parser(document).document(), {}};
    } catch (const ParseError& error) {
        return {{}, std::string(error.what) + " at byte " + std::to_string(error.offset)};
    }
}

PlistReadResult PlistReader::read(std::span<const uint8_t> document)
{
    return read(std::string_view(reinterpret_cast<const char*>(document.data()), document.size()));
}

PlistReadResult PlistReader::readFile(const std::string& path)
{
    const std::optional<std::string> contents = readWholeFile(path);
    if (!contents)
        return {{}, "cannot read " + path};
    return read(std::string_view(*contents));
}

PlistValue PlistReader::readDictionaryFile(const std::string& path)
{
    if (!isRegularFile(path))
        return PlistValue::dictionary({});
    PlistReadResult result = readFile(path);
    if (result.error.empty() && !result.value.asDictionary())
        result.error = "the top value is not a dictionary";
    if (result.error.empty())
        return std::move(result.value);
    std::fprintf(stderr, "tarmo: %s: %s\n", path.c_str(), result.error.c_str());
    return PlistValue::dictionary({});
}

} // namespace platform
