#include "vm/builtins/XMLTokenizer.h"

#include "vm/core/AvmCore.h"
#include "vm/core/CompatibilityFlags.h"
#include "vm/core/String.h"

#include <string>
#include <string_view>

namespace ovrik {

namespace {

bool isWhite(char16_t unit)
{
    return unit == 9 || unit == 10 || unit == 13 || unit == 32;
}

int32_t skipWhite(const UnitText& text, int32_t pos)
{
    while (pos < text.length() && isWhite(text[pos]))
        ++pos;
    return pos;
}

// The six entities. Names are compared by their units, letter case included.
struct Entity {
    std::string_view name;
    char16_t unit;
};
constexpr Entity kEntities[] = {
    {"amp", u'&'}, {"quot", u'"'}, {"apos", u'\''}, {"lt", u'<'}, {"gt", u'>'}, {"nbsp", u'\u00A0'},
};

int32_t digitValue(char16_t unit, int32_t radix)
{
    if (unit >= u'0' && unit <= u'9')
        return unit - u'0';
    if (radix == 16 && unit >= u'a' && unit <= u'f')
        return unit - u'a' + 10;
    if (radix == 16 && unit >= u'A' && unit <= u'F')
        return unit - u'A' + 10;
    return -1;
}

// The unit a reference body (the text between "&" and ";") stands for, or -1.
int32_t decodeReference(const UnitText& body)
{
    const int32_t length = body.length();
    if (length < 2)
        return -1;
    if (body[0] == u'#') {
        // "#x" and at least one digit is hexadecimal; a capital X is no marker.
        const bool hex = length > 2 && body[1] == u'x';
        const int32_t radix = hex ? 16 : 10;
        int32_t value = 0;
        for (int32_t i = hex ? 2 : 1; i < length; ++i) {
            const int32_t digit = digitValue(body[i], radix);
            if (digit < 0)
                return -1;
            value = value * radix + digit;
            if (value >= 65536)
                return -1;
        }
        return value;
    }
    if (length > 4)
        return -1;
    for (const Entity& entity : kEntities) {
        if (equalUnits(body, UnitText::latin1(entity.name)))
            return entity.unit;
    }
    return -1;
}

void appendUnits(std::u16string& out, const UnitText& units)
{
    units.visit([&](auto span) {
        for (const auto unit : span)
            out.push_back(char16_t(unit));
    });
}

} // namespace

XMLTokenizer::XMLTokenizer(AvmCore* core, String* source)
    : core(core)
    , source(source)
{
    // Older content's text ends at its first U+0000.
    if (core->currentCompatibilityFlags()->isSet(CompatibilityFlag::XMLTokenizer))
        return;
    const int32_t nul = source->indexOfCharCode(0);
    if (nul >= 0)
        this->source = source->substring(core->strings(), 0, nul);
}

bool XMLTokenizer::nextAttribute(const XMLToken& token, uint32_t& index, String*& name, String*& value)
{
    if (uint64_t(index) + 1 >= token.attributes.length())
        return false;
    name = token.attributes.get(index);
    value = token.attributes.get(index + 1);
    index += 2;
    return true;
}

int32_t XMLTokenizer::getNext(XMLToken& token)
{
    token.text = nullptr;
    token.type = XMLToken::kNone;
    token.empty = false;
    token.attributes.clear();

    const UnitText text = source->text();
    if (position >= text.length())
        return kEnd;
    if (ignoreWhite) {
        position = skipWhite(text, position);
        if (position >= text.length())
            return kEnd;
    }
    if (text[position] == u'<')
        return readMarkup(token);

    const int32_t start = position;
    int32_t end = source->indexOfCharCode(u'<', start + 1);
    if (end < 0)
        end = text.length();
    position = end;
    String* value = decodeText(start, end, false);
    if (ignoreWhite && trimText) {
        const UnitText decoded = value->text();
        int32_t first = 0;
        int32_t last = decoded.length();
        while (first < last && isWhite(decoded[first]))
            ++first;
        while (last > first && isWhite(decoded[last - 1]))
            --last;
        if (first > 0 || last < decoded.length())
            value = value->substring(core->strings(), first, last);
    }
    token.text = value;
    token.type = XMLToken::kText;
    return kToken;
}

int32_t XMLTokenizer::readMarkup(XMLToken& token)
{
    // The forms are tried in this order; the first three ignore letter case.
    if (source->matchesLatin1IgnoreCase("<?xml ", 6, position))
        return readDelimited(token, position + 2, position + 6, "?>", XMLToken::kXMLDeclaration,
                             kUnterminatedXMLDeclaration);
    if (source->matchesLatin1IgnoreCase("<!DOCTYPE", 9, position)) {
        // An internal subset nests its own "<" and ">" pairs.
        const UnitText text = source->text();
        int32_t depth = 0;
        for (int32_t i = position + 1; i < text.length(); ++i) {
            if (text[i] == u'<') {
                ++depth;
            } else if (text[i] == u'>') {
                if (depth == 0) {
                    token.text = source->substring(core->strings(), position, i + 1);
                    token.type = XMLToken::kDoctype;
                    position = i + 1;
                    return kToken;
                }
                --depth;
            }
        }
        return kUnterminatedDoctype;
    }
    if (source->matchesLatin1IgnoreCase("<![CDATA[", 9, position))
        return readDelimited(token, position + 9, position + 9, "]]>", XMLToken::kCDATA, kUnterminatedCDATA);
    if (source->matchesLatin1("<?", 2, position))
        return readDelimited(token, position + 2, position + 2, "?>", XMLToken::kProcessingInstruction,
                             kUnterminatedProcessingInstruction);
    ++position;
    if (source->matchesLatin1("!--", 3, position))
        return readDelimited(token, position + 3, position + 3, "-->", XMLToken::kComment, kUnterminatedComment);
    return readTag(token);
}

int32_t XMLTokenizer::readDelimited(XMLToken& token, int32_t contentStart, int32_t searchFrom,
                                    const char* terminator, int32_t type, int32_t unterminated)
{
    const int32_t end = source->indexOfLatin1(terminator, searchFrom);
    if (end < 0)
        return unterminated;
    token.text = source->substring(core->strings(), contentStart, end);
    token.type = type;
    position = end + int32_t(std::char_traits<char>::length(terminator));
    return kToken;
}

int32_t XMLTokenizer::readTag(XMLToken& token)
{
    const UnitText text = source->text();
    const int32_t length = text.length();
    auto closesEmpty = [&](int32_t i) { return text[i] == u'/' && i + 1 < length && text[i + 1] == u'>'; };

    // The name: up to whitespace, ">" or "/>"; any other "/" is part of it.
    int32_t end = position;
    while (end < length && !isWhite(text[end]) && text[end] != u'>' && !closesEmpty(end))
        ++end;
    if (end >= length || end == position)
        return kMalformedElement;
    token.text = decodeText(position, end, true);
    token.type = XMLToken::kTag;
    position = end;

    for (;;) {
        position = skipWhite(text, position);
        if (position >= length)
            return kMalformedElement;
        if (closesEmpty(position)) {
            token.empty = true;
            position += 2;
            return kToken;
        }
        if (text[position] == u'>') {
            ++position;
            return kToken;
        }

        const int32_t nameStart = position;
        while (position < length && !isWhite(text[position]) && text[position] != u'=' && text[position] != u'>')
            ++position;
        const int32_t nameEnd = position;
        if (position >= length || nameEnd == nameStart)
            return kMalformedElement;
        position = skipWhite(text, position);
        if (position >= length || text[position] != u'=')
            return kMalformedElement;
        position = skipWhite(text, position + 1);
        if (position >= length)
            return kMalformedElement;
        const char16_t quote = text[position];
        if (quote != u'"' && quote != u'\'')
            return kMalformedElement;

        const int32_t valueStart = position + 1;
        int32_t valueEnd = valueStart;
        while (valueEnd < length && text[valueEnd] != quote) {
            if (text[valueEnd] == u'<')
                return kUnterminatedAttribute;
            ++valueEnd;
        }
        if (valueEnd >= length)
            return kUnterminatedAttribute;
        token.attributes.add(decodeText(nameStart, nameEnd, true));
        token.attributes.add(decodeText(valueStart, valueEnd, false));
        position = valueEnd + 1;
    }
}

String* XMLTokenizer::decodeText(int32_t start, int32_t end, bool intern)
{
    if (start >= end)
        return core->constants().empty;
    int32_t amp = source->indexOfCharCode(u'&', start, end);
    if (amp < 0)
        return intern ? core->internSubstring(source, start, end) : source->substring(core->strings(), start, end);

    // Assembled piecewise: only text with references pays for it.
    const UnitText text = source->text();
    std::u16string out;
    out.reserve(size_t(end - start));
    int32_t from = start;
    while (amp >= 0) {
        const int32_t semicolon = source->indexOfCharCode(u';', amp + 1, end);
        if (semicolon < 0)
            break;
        appendUnits(out, text.slice(from, amp));
        const int32_t unit = decodeReference(text.slice(amp + 1, semicolon));
        if (unit >= 0)
            out.push_back(char16_t(unit));
        else
            appendUnits(out, text.slice(amp, semicolon + 1));
        from = semicolon + 1;
        amp = source->indexOfCharCode(u'&', from, end);
    }
    appendUnits(out, text.slice(from, end));

    String* result = out.empty() ? core->constants().empty : core->newStringUTF16(out.data(), int32_t(out.size()));
    return intern ? core->internString(result) : result;
}

} // namespace ovrik
