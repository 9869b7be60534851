#include "api/text/CssScanner.h"

#include <algorithm>

namespace ovrik {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

char asciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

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

// Every "-" followed by a character goes, and that character is upper-cased; a "-" at
// the end stays.
std::string camelCase(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '-' && i + 1 < name.size()) {
            out += asciiUpper(name[i + 1]);
            ++i;
        } else {
            out += name[i];
        }
    }
    return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    }
    return true;
}

// One pass over the text. A syntax error ends the scan at once: the result would be
// nothing whatever followed.
class CssScan {
public:
    explicit CssScan(std::string_view text)
        : m_text(text)
    {
    }

    std::optional<std::vector<CssRule>> run()
    {
        while (!atEnd()) {
            CssRule rule;
            const Step selectors = readSelectors(rule);
            if (selectors == Step::Malformed)
                return std::nullopt;
            if (selectors == Step::Stop) {
                keep(std::move(rule));
                break;
            }
            if (!readDeclarations(rule))
                return std::nullopt;
            keep(std::move(rule));
            if (!atEnd() && peek() == '}')
                ++m_at;
        }
        return std::move(m_rules);
    }

private:
    enum class Step { Declarations, Stop, Malformed };

    bool atEnd() const { return m_at >= m_text.size(); }
    char peek() const { return m_text[m_at]; }

    // Blanks and "/* ... */" comments; an unterminated comment runs to the end.
    void skip()
    {
        while (!atEnd()) {
            if (isBlank(peek())) {
                ++m_at;
                continue;
            }
            if (peek() != '/' || m_at + 1 >= m_text.size() || m_text[m_at + 1] != '*')
                return;
            m_at += 2;
            while (m_at < m_text.size() && !(m_text[m_at] == '*' && m_at + 1 < m_text.size() && m_text[m_at + 1] == '/'))
                ++m_at;
            m_at = m_at < m_text.size() ? m_at + 2 : m_text.size();
        }
    }

    void plainSkip()
    {
        while (!atEnd() && isBlank(peek()))
            ++m_at;
    }

    // The selector list up to its "{"; Stop at the end of the text after a selector
    // or a ",".
    Step readSelectors(CssRule& rule)
    {
        while (true) {
            skip();
            if (atEnd())
                return Step::Stop;
            const size_t start = m_at;
            while (!atEnd() && !isBlank(peek()) && peek() != '{' && peek() != ',')
                ++m_at;
            if (atEnd())
                return Step::Malformed;
            if (rule.selectors.size() == kCssMaxSelectors)
                return Step::Malformed;
            std::string selector(m_text.substr(start, m_at - start));
            for (char& c : selector)
                c = asciiLower(c);
            rule.selectors.push_back(std::move(selector));
            skip();
            if (atEnd())
                return Step::Malformed;
            if (peek() == '{') {
                ++m_at;
                return Step::Declarations;
            }
            if (peek() != ',')
                return Step::Malformed;
            ++m_at;
        }
    }

    // The declarations up to the rule's "}" (left for the caller) or the end.
    bool readDeclarations(CssRule& rule)
    {
        while (!atEnd() && peek() != '}') {
            plainSkip();
            if (atEnd())
                return false;
            const size_t nameStart = m_at;
            while (!atEnd() && !isBlank(peek()) && peek() != ':')
                ++m_at;
            skip();
            if (atEnd() || peek() != ':')
                return false;
            const size_t colon = m_at;
            ++m_at;
            skip();
            const size_t valueStart = m_at;
            if (atEnd())
                return false;
            size_t valueEnd = m_at;
            const char first = peek();
            if (first == ';') {
                ++m_at;
            } else if (first != '}' && first != '\r' && first != '\n') {
                while (!atEnd() && peek() != ';' && peek() != '}' && peek() != '\r' && peek() != '\n')
                    ++m_at;
                if (atEnd())
                    return false;
                valueEnd = m_at;
                if (peek() == ';')
                    ++m_at;
            }
            rule.declarations.push_back(
                {camelCase(m_text.substr(nameStart, colon - nameStart)),
                 std::string(m_text.substr(valueStart, valueEnd - valueStart))});
            skip();
        }
        return true;
    }

    void keep(CssRule&& rule)
    {
        if (!rule.selectors.empty())
            m_rules.push_back(std::move(rule));
    }

    std::string_view m_text;
    size_t m_at = 0;
    std::vector<CssRule> m_rules;
};

void appendFamily(std::string& out, bool& any, std::string_view name)
{
    if (name.empty())
        return;
    if (any)
        out += ',';
    any = true;
    if (equalsIgnoringCase(name, "sans-serif"))
        out += "_sans";
    else if (equalsIgnoringCase(name, "serif"))
        out += "_serif";
    else if (equalsIgnoringCase(name, "mono"))
        out += "_typewriter";
    else
        out += name;
}

} // namespace

std::optional<std::vector<CssRule>> scanCss(std::string_view text)
{
    return CssScan(text).run();
}

std::optional<std::string> parseCssFontFamily(std::string_view family)
{
    std::string out;
    bool any = false;
    size_t at = 0;
    while (at < family.size()) {
        while (at < family.size() && isBlank(family[at]))
            ++at;
        if (at >= family.size())
            break;
        if (family[at] == '"') {
            const size_t start = at + 1;
            const size_t close = std::min(family.find('"', start), family.size());
            at = close < family.size() ? close + 1 : close;
            while (at < family.size() && isBlank(family[at]))
                ++at;
            if (at < family.size()) {
                if (family[at] != ',')
                    break;
                ++at;
            }
            appendFamily(out, any, family.substr(start, close - start));
        } else {
            const size_t comma = std::min(family.find(',', at), family.size());
            appendFamily(out, any, family.substr(at, comma - at));
            at = comma < family.size() ? comma + 1 : comma;
        }
    }
    if (!any)
        return std::nullopt;
    return out;
}

uint32_t parseCssColor(std::string_view color)
{
    if (color.empty() || color[0] != '#')
        return 0;
    uint32_t value = 0;
    size_t at = 1;
    for (int digits = 0; digits < 6 && at < color.size() && hexDigit(color[at]) >= 0; ++digits, ++at)
        value = value * 16 + uint32_t(hexDigit(color[at]));
    for (; at < color.size(); ++at) {
        if (!isBlank(color[at]))
            return 0;
    }
    return value;
}

} // namespace ovrik
