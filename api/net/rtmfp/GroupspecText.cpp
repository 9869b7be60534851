#include "api/net/rtmfp/GroupspecText.h"

#include "vm/core/AvmCore.h"
#include "vm/core/MathUtils.h"

#include <cmath>
#include <span>

namespace ovrik::groupspec {

namespace {

constexpr size_t kAddressDigits = 32;
// Six groups of four digits: the head an embedded IPv4 address may follow without "::".
constexpr size_t kHeadBeforeQuad = 24;

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool isHexDigit(char16_t c)
{
    return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// The run of decimal digits at `at`; its end (== at when there is none).
size_t digitsEnd(std::u16string_view text, size_t at)
{
    while (at < text.size() && isDigit(text[at]))
        ++at;
    return at;
}

std::string narrow(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char16_t c : text)
        out.push_back(char(c));
    return out;
}

// A dotted quad of decimal runs from `at`: its four runs, and its end; 0 when none
// starts there. A run takes every digit (a shorter one would leave a digit where the
// dot must be), so the first reading is the only one.
struct Quad {
    std::u16string_view numbers[4];
    size_t end = 0;
};

bool readQuad(std::u16string_view text, size_t at, Quad& quad)
{
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (at >= text.size() || text[at] != u'.')
                return false;
            ++at;
        }
        const size_t end = digitsEnd(text, at);
        if (end == at)
            return false;
        quad.numbers[i] = text.substr(at, end - at);
        at = end;
    }
    quad.end = at;
    return true;
}

// The tokens of an IPv6 address text, as the global alternation "(::)|([:\[\]])|
// (\d+\.\d+\.\d+\.\d+)|([0-9a-fA-F]+)" finds them, leftmost alternative first; other
// characters are skipped.
enum class TokenKind : uint8_t { DoubleColon, Colon, Open, Close, Quad, Hex };

struct Token {
    TokenKind kind;
    std::u16string_view text;
    Quad quad;
};

bool nextToken(std::u16string_view text, size_t& at, Token& token)
{
    while (at < text.size()) {
        const char16_t c = text[at];
        if (c == u':' && at + 1 < text.size() && text[at + 1] == u':') {
            token = {TokenKind::DoubleColon, text.substr(at, 2), {}};
            at += 2;
            return true;
        }
        if (c == u':' || c == u'[' || c == u']') {
            token = {c == u':' ? TokenKind::Colon : c == u'[' ? TokenKind::Open : TokenKind::Close,
                     text.substr(at, 1), {}};
            ++at;
            return true;
        }
        Quad quad;
        if (readQuad(text, at, quad)) {
            token = {TokenKind::Quad, text.substr(at, quad.end - at), quad};
            at = quad.end;
            return true;
        }
        if (isHexDigit(c)) {
            size_t end = at;
            while (end < text.size() && isHexDigit(text[end]))
                ++end;
            token = {TokenKind::Hex, text.substr(at, end - at), {}};
            at = end;
            return true;
        }
        ++at;
    }
    return false;
}

// A Number truncated and taken modulo 2^32, as a uint parameter receives it.
uint32_t toUint32(double value)
{
    return uint32_t(AvmCore::doubleToInt32(std::trunc(value)));
}

// The four octets of a quad, each `int(text)` handed to a uint: false when one is 256
// or more.
bool appendOctets(std::string& out, const Quad& quad)
{
    for (const std::u16string_view number : quad.numbers) {
        if (!appendHexByte(out, uint32_t(decimalToInt32(narrow(number)))))
            return false;
    }
    return true;
}

// A group of hexadecimal digits as two bytes, `parseInt(text, 16)` as an int: a value of
// 65,536 or more fails; the high byte is the quotient by 256 truncated towards zero.
Failure appendGroup(std::string& out, std::u16string_view digits)
{
    const std::string text = narrow(digits);
    const int32_t value = AvmCore::doubleToInt32(MathUtils::parseIntText(std::span<const char>(text), 16, false));
    if (value >= 65536)
        return Failure::Range;
    if (!appendHexByte(out, toUint32(double(value) / 256)) || !appendHexByte(out, uint32_t(value) & 0xFF))
        return Failure::Range;
    return Failure::None;
}

// The leftmost match of a pattern of literal characters and decimal runs (0 in
// `pattern`) in `text`; the runs' texts into `groups`.
bool findPattern(std::u16string_view text, std::u16string_view pattern, std::u16string_view* groups)
{
    for (size_t start = 0; start < text.size(); ++start) {
        size_t at = start;
        int group = 0;
        bool matched = true;
        for (const char16_t item : pattern) {
            if (item == 0) {
                const size_t end = digitsEnd(text, at);
                if (end == at) {
                    matched = false;
                    break;
                }
                groups[group++] = text.substr(at, end - at);
                at = end;
            } else if (at < text.size() && text[at] == item) {
                ++at;
            } else {
                matched = false;
                break;
            }
        }
        if (matched)
            return true;
    }
    return false;
}

} // namespace

bool appendHexByte(std::string& out, uint32_t byte)
{
    if (byte >= 256)
        return false;
    static constexpr char kDigits[] = "0123456789abcdef";
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0xF]);
    return true;
}

std::string vlu(uint32_t value)
{
    std::string text;
    do {
        uint32_t byte = value & 0x7F;
        if (!text.empty())
            byte |= 0x80;
        std::string piece;
        appendHexByte(piece, byte);
        text.insert(0, piece);
        value >>= 7;
    } while (value != 0);
    return text;
}

Ipv6Reading readIpv6(std::u16string_view address, bool portArgument)
{
    Ipv6Reading reading;
    auto fail = [&reading](Failure failure) {
        reading.failure = failure;
        return reading;
    };
    bool afterBracket = false;
    bool sawDoubleColon = false;
    bool sawColon = false;
    bool anyToken = false;
    size_t at = 0;
    Token token;
    while (nextToken(address, at, token)) {
        anyToken = true;
        switch (token.kind) {
        case TokenKind::Close:
            afterBracket = true;
            continue;
        case TokenKind::DoubleColon:
            if (sawDoubleColon)
                return fail(Failure::Range);
            sawDoubleColon = true;
            sawColon = true;
            continue;
        case TokenKind::Colon:
            sawColon = true;
            continue;
        case TokenKind::Open:
            continue;
        case TokenKind::Quad:
        case TokenKind::Hex:
            break;
        }
        if (afterBracket) {
            // The port: given twice when the argument, or an earlier port token, holds one.
            if (portArgument || reading.portInText)
                return fail(Failure::Argument);
            reading.portInText = true;
            reading.portText = narrow(token.text);
        } else if (token.kind == TokenKind::Quad) {
            if (!sawColon || (!sawDoubleColon && reading.head.size() != kHeadBeforeQuad))
                return fail(Failure::Argument);
            if (!appendOctets(reading.tail, token.quad))
                return fail(Failure::Range);
        } else {
            const Failure failure = appendGroup(sawDoubleColon ? reading.tail : reading.head, token.text);
            if (failure != Failure::None)
                return fail(failure);
        }
    }
    if (!anyToken || !sawColon)
        return fail(Failure::Argument);
    if (reading.head.size() + reading.tail.size() > kAddressDigits)
        return fail(Failure::Range);
    reading.head.append(kAddressDigits - reading.head.size() - reading.tail.size(), '0');
    return reading;
}

Ipv4Reading readIpv4(std::u16string_view address, bool portInText)
{
    // The patterns with 0 for each decimal run: bracketed first, then bare.
    static constexpr char16_t kBracketedWithPort[] = {u'[', 0, u'.', 0, u'.', 0, u'.', 0, u']', u':', 0};
    static constexpr char16_t kWithPort[] = {0, u'.', 0, u'.', 0, u'.', 0, u':', 0};
    static constexpr char16_t kBracketed[] = {u'[', 0, u'.', 0, u'.', 0, u'.', 0, u']'};
    static constexpr char16_t kBare[] = {0, u'.', 0, u'.', 0, u'.', 0};
    auto view = [](const auto& pattern) { return std::u16string_view(pattern, std::size(pattern)); };

    Ipv4Reading reading;
    std::u16string_view groups[5];
    const bool found = portInText ? findPattern(address, view(kBracketedWithPort), groups)
                                        || findPattern(address, view(kWithPort), groups)
                                  : findPattern(address, view(kBracketed), groups)
                                        || findPattern(address, view(kBare), groups);
    if (!found) {
        reading.failure = Failure::InvalidAddress;
        return reading;
    }
    for (int i = 0; i < 4; ++i) {
        if (!appendHexByte(reading.octets, uint32_t(decimalToInt32(narrow(groups[i]))))) {
            reading.failure = Failure::Range;
            return reading;
        }
    }
    if (portInText)
        reading.portText = narrow(groups[4]);
    return reading;
}

bool appendPort(std::string& out, int32_t port)
{
    const uint32_t value = uint32_t(port);
    if (value / 256 >= 256)
        return false;
    appendHexByte(out, value / 256);
    appendHexByte(out, value & 0xFF);
    return true;
}

int32_t decimalToInt32(std::string_view digits)
{
    double value = 0;
    if (!MathUtils::convertTextToDouble(std::span<const char>(digits.data(), digits.size()), value, true))
        return 0;
    return AvmCore::doubleToInt32(value);
}

} // namespace ovrik::groupspec
