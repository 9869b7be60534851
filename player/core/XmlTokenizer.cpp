#include "player/core/XmlTokenizer.h"

#include "player/core/CString.h"
#include "player/core/PlayerConversions.h"
#include "player/core/UtfConverters.h"
#include "player/core/VelloFileString.h"

#include "memory/TextConv.h"

#include <cstring>
#include <string>

namespace vello {

const char kPlayerEntityTable[] = "&amp\0\"quot\0'apos\0<lt\0>gt\0\xA0nbsp\0";

namespace {

// The code page that character numbers are read in under the code-page setting.
constexpr int32_t kCharacterNumberCodePage = 6;
// The longest decoded form of one entity: two bytes of code page 6 in UTF-8.
constexpr size_t kMaxDecoded = 8;

template <class Char>
bool isBlank(Char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

const char* afterPrefix(const char* s, const char* prefix)
{
    return skipPrefixNoCase(s, prefix);
}

const char16_t* afterPrefix(const char16_t* s, const char* prefix)
{
    return skipPrefixNoCase16(s, prefix);
}

// The first occurrence of an ASCII pattern, or null.
template <class Char>
const Char* findAscii(const Char* s, const char* pattern)
{
    for (; *s; ++s) {
        size_t i = 0;
        while (pattern[i] && s[i] == static_cast<Char>(pattern[i]))
            ++i;
        if (!pattern[i])
            return s;
    }
    return nullptr;
}

template <class Char>
const Char* findUnitOrEnd(const Char* s, char unit)
{
    while (*s && *s != static_cast<Char>(unit))
        ++s;
    return s;
}

// The grammar of one token, shared by both forms. The sink copies or records what the
// scan finds: `text` and `span` a whole token, `tagName`, `attribute` and
// `selfClosing` the parts of a tag; each answers 0 or the out-of-memory code.
template <class Char, class Sink>
int32_t scanTag(const Char*& cursor, int32_t swfVersion, Sink& sink)
{
    const Char* const nameStart = cursor + 1;
    const Char* q = nameStart;
    while (*q && !isBlank(*q) && *q != '>' && !(q[0] == '/' && q[1] == '>'))
        ++q;
    if (!*q || q == nameStart) {
        cursor = q;
        return XmlResult::kMalformedTag;
    }
    if (const int32_t result = sink.tagName(nameStart, q))
        return result;
    for (;;) {
        while (isBlank(*q))
            ++q;
        cursor = q;
        if (*q == '>') {
            cursor = q + 1;
            return XmlResult::kToken;
        }
        if (q[0] == '/' && q[1] == '>') {
            sink.selfClosing();
            cursor = q + 2;
            return XmlResult::kToken;
        }
        if (*q == '=' || !*q)
            return XmlResult::kMalformedTag;
        const Char* const name = q;
        while (*q && !isBlank(*q) && *q != '=' && *q != '>')
            ++q;
        const Char* const nameEnd = q;
        while (isBlank(*q))
            ++q;
        cursor = q;
        if (*q != '=')
            return XmlResult::kMalformedTag;
        ++q;
        while (isBlank(*q))
            ++q;
        cursor = q;
        if (*q != '"' && *q != '\'')
            return XmlResult::kMalformedTag;
        const Char quote = *q++;
        const Char* const value = q;
        for (; *q != quote; ++q) {
            // Below SWF 7 a value ends on its line.
            if (!*q || *q == '<' || (swfVersion < 7 && (*q == '\r' || *q == '\n'))) {
                cursor = q;
                return XmlResult::kBadAttributeValue;
            }
        }
        if (const int32_t result = sink.attribute(name, nameEnd, value, q))
            return result;
        ++q;
    }
}

template <class Char, class Sink>
int32_t scanToken(const Char*& cursor, int32_t swfVersion, bool skipWhite, Sink& sink)
{
    for (;;) {
        const Char* p = cursor;
        if (!p || !*p)
            return XmlResult::kEnd;
        if (skipWhite) {
            const Char* q = p;
            while (isBlank(*q))
                ++q;
            if (*q == '<' || !*q) {
                cursor = p = q;
                // Up to SWF 5 the empty rest is a text token of its own.
                if (!*q && swfVersion >= 6)
                    return XmlResult::kEnd;
            }
        }
        if (*p != '<') {
            const Char* const end = findUnitOrEnd(p, '<');
            cursor = end;
            return sink.text(p, end);
        }
        if (const Char* q = afterPrefix(p, "<?xml")) {
            for (;;) {
                if (!*q) {
                    cursor = q;
                    return XmlResult::kUnclosedDeclaration;
                }
                if (q[0] == '?' && q[1] == '>')
                    break;
                const Char* const afterEncoding = swfVersion >= 6 ? afterPrefix(q, "encoding=") : nullptr;
                if (!afterEncoding) {
                    ++q;
                    continue;
                }
                // The opening quote, and a name the player knows, go by unread.
                q = *afterEncoding ? afterEncoding + 1 : afterEncoding;
                if (const Char* name = afterPrefix(q, "ISO-8859-1"))
                    q = name;
                else if (const Char* name = afterPrefix(q, "Shift-JIS"))
                    q = name;
            }
            cursor = q + 2;
            return sink.span(XmlTokenType::Declaration, p, q + 2);
        }
        if (const Char* q = afterPrefix(p, "<!DOCTYPE")) {
            // An internal subset's own declarations nest inside.
            int32_t depth = 0;
            for (;; ++q) {
                if (!*q) {
                    cursor = q;
                    return XmlResult::kUnclosedDoctype;
                }
                if (*q == '<') {
                    ++depth;
                } else if (*q == '>') {
                    if (depth == 0)
                        break;
                    --depth;
                }
            }
            cursor = q + 1;
            return sink.span(XmlTokenType::Doctype, p, q + 1);
        }
        if (const Char* q = afterPrefix(p, "<![CDATA[")) {
            const Char* const close = findAscii(q, "]]>");
            if (!close)
                return XmlResult::kUnclosedCData;
            cursor = close + 3;
            return sink.span(XmlTokenType::CData, q, close);
        }
        if (const Char* q = afterPrefix(p, "<!--")) {
            const Char* const close = findAscii(q, "-->");
            if (!close)
                return XmlResult::kUnclosedComment;
            cursor = close + 3;
            continue;
        }
        return scanTag(cursor, swfVersion, sink);
    }
}

// "&" name ";" at `amp`: a character number ("#" and decimal digits, or "#x" and
// hexadecimal digits) or a name.
template <class Char>
struct EntityReference {
    const Char* name = nullptr;
    const Char* semicolon = nullptr;
    bool isNumber = false;
    uint32_t number = 0;
};

template <class Char>
bool readDigits(const Char* begin, const Char* end, uint32_t radix, uint32_t& value)
{
    if (begin == end)
        return false;
    value = 0;
    for (const Char* p = begin; p != end; ++p) {
        const int digit = *p < 128 ? digitValue36(static_cast<char16_t>(*p)) : -1;
        if (digit < 0 || static_cast<uint32_t>(digit) >= radix)
            return false;
        value = value * radix + static_cast<uint32_t>(digit);
    }
    return true;
}

// False when no ";" follows before the end of the text.
template <class Char>
bool readEntity(const Char* amp, EntityReference<Char>& entity)
{
    const Char* const semicolon = findUnitOrEnd(amp + 1, ';');
    if (!*semicolon)
        return false;
    entity.name = amp + 1;
    entity.semicolon = semicolon;
    const Char* const name = entity.name;
    const size_t length = static_cast<size_t>(semicolon - name);
    if (length >= 2 && name[0] == '#') {
        if (readDigits(name + 1, semicolon, 10, entity.number))
            entity.isNumber = true;
        else if (length >= 3 && name[1] == 'x' && readDigits(name + 2, semicolon, 16, entity.number))
            entity.isNumber = true;
    }
    return true;
}

// Decodes in place: `resolve` writes an entity's decoded units (at most kMaxDecoded)
// and answers how many, or -1 to keep it as written. A decoded form longer than what it
// stands for is kept as written too, so the text never grows.
template <class Char, class Resolve>
void decodeInPlace(Char* text, Resolve resolve)
{
    if (!text)
        return;
    Char* write = text;
    const Char* read = text;
    while (*read) {
        EntityReference<Char> entity;
        if (*read != '&' || !readEntity(read, entity)) {
            *write++ = *read++;
            continue;
        }
        Char decoded[kMaxDecoded];
        const int count = resolve(entity, decoded);
        if (count < 0 || count > entity.semicolon + 1 - read) {
            *write++ = *read++;
            continue;
        }
        std::memcpy(write, decoded, static_cast<size_t>(count) * sizeof(Char));
        write += count;
        read = entity.semicolon + 1;
    }
    *write = 0;
}

// The one or two bytes of a character number: high byte first above 255.
size_t characterNumberBytes(uint32_t number, char* out)
{
    if (number < 256) {
        out[0] = static_cast<char>(number);
        return 1;
    }
    out[0] = static_cast<char>((number >> 8) & 0xFF);
    out[1] = static_cast<char>(number & 0xFF);
    return 2;
}

std::string codePageBytesToUTF8(uint32_t number)
{
    char bytes[2];
    const size_t count = characterNumberBytes(number, bytes);
    return Gelmo::convertToUTF8(std::string_view(bytes, count),
                                static_cast<Gelmo::TextEncoding>(kCharacterNumberCodePage));
}

// A new block of n units and a NUL, or null when there is no memory.
template <class Char>
Char* copyUnits(const Char* begin, const Char* end)
{
    const size_t count = static_cast<size_t>(end - begin);
    auto* copy = static_cast<Char*>(Gelmo::systemAlloc((count + 1) * sizeof(Char), Gelmo::AllocFlags::CanFail));
    if (!copy)
        return nullptr;
    std::memcpy(copy, begin, count * sizeof(Char));
    copy[count] = 0;
    return copy;
}

// Frees a list node by node, so a tag of many attributes ends no deep chain of
// destructors.
template <class Attribute>
void freeAttributes(std::unique_ptr<Attribute>& list)
{
    while (list)
        list = std::move(list->m_next);
}

template <class Char>
bool equalsAsciiNoCase(const Char* text, const char* name)
{
    if (!text || !name)
        return false;
    for (; *name; ++text, ++name) {
        if (*text >= 128 || foldLower(static_cast<char>(*text)) != foldLower(*name))
            return false;
    }
    return !*text;
}

} // namespace

void condenseBlanks(char* text)
{
    if (!text)
        return;
    char* write = text;
    for (const char* read = text; *read;) {
        if (!isBlank(*read)) {
            *write++ = *read++;
            continue;
        }
        while (isBlank(*read))
            ++read;
        *write++ = ' ';
    }
    *write = '\0';
}

// ---- The 8-bit form.

void XmlTag::clear()
{
    if (m_text != m_inline)
        freeCString(m_text);
    m_text = nullptr;
    freeAttributes(m_attributes);
    m_type = XmlTokenType::None;
    m_selfClosing = false;
}

const char* XmlTag::getAttribute(const char* name) const
{
    for (const XmlAttribute* attribute = m_attributes.get(); attribute; attribute = attribute->m_next.get()) {
        if (stringEqualNoCase(attribute->m_name.get(), name))
            return attribute->m_value.get();
    }
    return nullptr;
}

bool XmlTag::getAttributeInt(const char* name, int32_t& out) const
{
    const char* const value = getAttribute(name);
    return value && parseIntRadix(value, out, 10, false);
}

bool XmlTag::getAttributeDouble(const char* name, double& out) const
{
    const char* const value = getAttribute(name);
    return value && parseNumber(value, out, false);
}

namespace {

// The 8-bit form's sink: every part its own decoded copy.
class CopyingSink {
public:
    CopyingSink(const XmlTokenizer& tokenizer, XmlTag& tag, const char* entities,
                char* (XmlTokenizer::*copy)(const char*, const char*, const char*, bool) const)
        : m_tokenizer(tokenizer)
        , m_tag(tag)
        , m_entities(entities)
        , m_copy(copy)
    {
    }

    int32_t text(const char* begin, const char* end)
    {
        return take(XmlTokenType::Text, (m_tokenizer.*m_copy)(begin, end, m_entities, m_tokenizer.m_condenseWhite));
    }
    int32_t span(XmlTokenType type, const char* begin, const char* end)
    {
        return take(type, copyUnits(begin, end));
    }
    int32_t tagName(const char* begin, const char* end)
    {
        return take(XmlTokenType::Tag, (m_tokenizer.*m_copy)(begin, end, m_entities, false));
    }
    void selfClosing() { m_tag.m_selfClosing = true; }
    int32_t attribute(const char* name, const char* nameEnd, const char* value, const char* valueEnd)
    {
        auto attribute = std::unique_ptr<XmlAttribute>(new (std::nothrow) XmlAttribute);
        if (!attribute)
            return XmlResult::kOutOfMemory;
        attribute->m_name.reset((m_tokenizer.*m_copy)(name, nameEnd, m_entities, false));
        attribute->m_value.reset((m_tokenizer.*m_copy)(value, valueEnd, m_entities, false));
        if (!attribute->m_name || !attribute->m_value)
            return XmlResult::kOutOfMemory;
        attribute->m_next = std::move(m_tag.m_attributes);
        m_tag.m_attributes = std::move(attribute);
        return XmlResult::kToken;
    }

private:
    // A short text moves into the tag's inline bytes.
    int32_t take(XmlTokenType type, char* text)
    {
        if (!text)
            return XmlResult::kOutOfMemory;
        const size_t length = std::strlen(text);
        if (length < XmlTag::kInlineSize) {
            std::memcpy(m_tag.m_inline, text, length + 1);
            freeCString(text);
            text = m_tag.m_inline;
        }
        m_tag.m_text = text;
        m_tag.m_type = type;
        return XmlResult::kToken;
    }

    const XmlTokenizer& m_tokenizer;
    XmlTag& m_tag;
    const char* m_entities;
    char* (XmlTokenizer::*m_copy)(const char*, const char*, const char*, bool) const;
};

} // namespace

void XmlTokenizer::init(const char* text, int32_t swfVersion, bool useCodepage, bool copyText, bool skipWhite)
{
    m_copy.reset();
    if (copyText && text) {
        m_copy.reset(duplicateCString(text));
        text = m_copy.get();
    }
    m_text = text;
    m_cursor = text;
    m_skipWhite = skipWhite;
    m_swfVersion = swfVersion;
    m_codePage = swfVersion <= 5 ? kCharacterNumberCodePage : 0;
    m_useCodepage = swfVersion >= 6 && useCodepage;
    m_condenseWhite = false;
}

int32_t XmlTokenizer::next(XmlTag& tag, const char* entities)
{
    tag.clear();
    if (!m_text)
        return XmlResult::kEnd;
    CopyingSink sink(*this, tag, entities, &XmlTokenizer::copyToken);
    const int32_t result = scanToken(m_cursor, m_swfVersion, m_skipWhite, sink);
    if (result == XmlResult::kOutOfMemory)
        tag.clear();
    return result;
}

char* XmlTokenizer::copyToken(const char* begin, const char* end, const char* entities, bool condense) const
{
    char* copy = copyUnits(begin, end);
    if (!copy)
        return nullptr;
    if (condense)
        condenseBlanks(copy);
    decodeEntities(copy, entities);
    if (m_swfVersion >= 6 && m_codePage) {
        char* const converted = convertToUTF8(copy, m_codePage, false);
        freeCString(copy);
        copy = converted;
    }
    return copy;
}

void XmlTokenizer::decodeEntities(char* text, const char* entities) const
{
    decodeInPlace(text, [&](const EntityReference<char>& entity, char* out) -> int {
        if (entity.isNumber) {
            if (m_swfVersion <= 5)
                return static_cast<int>(characterNumberBytes(entity.number, out));
            if (!m_useCodepage) {
                const auto unit = static_cast<char16_t>(entity.number & 0xFFFF);
                return encodeCodePointUTF8(unit, 0, out, out + kMaxDecoded);
            }
            const std::string utf8 = codePageBytesToUTF8(entity.number);
            if (utf8.size() > kMaxDecoded)
                return -1;
            std::memcpy(out, utf8.data(), utf8.size());
            return static_cast<int>(utf8.size());
        }
        const size_t length = static_cast<size_t>(entity.semicolon - entity.name);
        for (const char* p = entities; p && *p;) {
            const char* const name = p + 1;
            const size_t nameLength = std::strlen(name);
            if (nameLength == length && stringCompareNoCaseN(name, entity.name, length) == 0) {
                out[0] = *p;
                return 1;
            }
            p = name + nameLength + 1;
        }
        return -1;
    });
}

// ---- The 16-bit form.

void XmlTag16::clear()
{
    m_start = 0;
    m_length = 0;
    m_type = XmlTokenType::None;
    m_selfClosing = false;
    m_endTag = false;
    m_hasEntities = false;
    freeAttributes(m_attributes);
}

const char16_t* XmlTag16::getAttribute(const char* name) const
{
    for (const XmlAttribute16* attribute = m_attributes.get(); attribute; attribute = attribute->m_next.get()) {
        if (equalsAsciiNoCase(attribute->m_name.get(), name))
            return attribute->m_value.get();
    }
    return nullptr;
}

namespace {

// The 16-bit form's sink: token places, and decoded copies of the attributes.
class PlaceSink {
public:
    PlaceSink(const XmlTokenizer16& tokenizer, XmlTag16& tag)
        : m_tokenizer(tokenizer)
        , m_tag(tag)
    {
    }

    int32_t text(const char16_t* begin, const char16_t* end)
    {
        place(XmlTokenType::Text, begin, end);
        for (const char16_t* p = begin; p != end; ++p)
            m_tag.m_hasEntities = m_tag.m_hasEntities || *p == '&';
        return XmlResult::kToken;
    }
    int32_t span(XmlTokenType type, const char16_t* begin, const char16_t* end)
    {
        place(type, begin, end);
        return XmlResult::kToken;
    }
    int32_t tagName(const char16_t* begin, const char16_t* end)
    {
        place(XmlTokenType::Tag, begin, end);
        m_tag.m_endTag = *begin == '/';
        return XmlResult::kToken;
    }
    void selfClosing() { m_tag.m_selfClosing = true; }
    int32_t attribute(const char16_t* name, const char16_t* nameEnd, const char16_t* value, const char16_t* valueEnd)
    {
        auto attribute = std::unique_ptr<XmlAttribute16>(new (std::nothrow) XmlAttribute16);
        if (!attribute)
            return XmlResult::kOutOfMemory;
        attribute->m_name.reset(copyUnits(name, nameEnd));
        attribute->m_value.reset(copyUnits(value, valueEnd));
        if (!attribute->m_name || !attribute->m_value)
            return XmlResult::kOutOfMemory;
        m_tokenizer.decodeEntities(attribute->m_name.get());
        m_tokenizer.decodeEntities(attribute->m_value.get());
        attribute->m_next = std::move(m_tag.m_attributes);
        m_tag.m_attributes = std::move(attribute);
        return XmlResult::kToken;
    }

private:
    void place(XmlTokenType type, const char16_t* begin, const char16_t* end)
    {
        m_tag.m_type = type;
        m_tag.m_start = static_cast<int32_t>(begin - m_tokenizer.m_text);
        m_tag.m_length = static_cast<int32_t>(end - begin);
    }

    const XmlTokenizer16& m_tokenizer;
    XmlTag16& m_tag;
};

constexpr const char* kBuiltInEntities16[] = {"lt", "gt", "amp", "quot", "apos", "nbsp"};
constexpr char16_t kBuiltInValues16[] = {u'<', u'>', u'&', u'"', u'\'', 0xA0};

} // namespace

void XmlTokenizer16::init(const char16_t* text, int32_t swfVersion, bool useCodepage, bool skipWhite)
{
    m_text = text;
    m_cursor = text;
    m_swfVersion = swfVersion;
    m_useCodepage = swfVersion >= 6 && useCodepage;
    m_skipWhite = skipWhite;
}

int32_t XmlTokenizer16::next(XmlTag16& tag)
{
    tag.clear();
    if (!m_text)
        return XmlResult::kEnd;
    PlaceSink sink(*this, tag);
    const int32_t result = scanToken(m_cursor, m_swfVersion, m_skipWhite, sink);
    if (result == XmlResult::kOutOfMemory)
        tag.clear();
    return result;
}

void XmlTokenizer16::decodeEntities(char16_t* text) const
{
    decodeInPlace(text, [&](const EntityReference<char16_t>& entity, char16_t* out) -> int {
        if (entity.isNumber) {
            if (!m_useCodepage) {
                out[0] = static_cast<char16_t>(entity.number & 0xFFFF);
                return 1;
            }
            const std::string utf8 = codePageBytesToUTF8(entity.number);
            const int32_t units = utf8ToUTF16(utf8.data(), static_cast<int32_t>(utf8.size()), out,
                                              static_cast<int32_t>(kMaxDecoded));
            return units > 0 ? units : -1;
        }
        const size_t length = static_cast<size_t>(entity.semicolon - entity.name);
        for (size_t i = 0; i < std::size(kBuiltInEntities16); ++i) {
            const char* const name = kBuiltInEntities16[i];
            if (std::strlen(name) != length)
                continue;
            size_t j = 0;
            while (j < length && entity.name[j] == static_cast<char16_t>(name[j]))
                ++j;
            if (j == length) {
                out[0] = kBuiltInValues16[i];
                return 1;
            }
        }
        return -1;
    });
}

} // namespace vello
