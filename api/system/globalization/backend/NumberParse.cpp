// The engine's own reading of numbers: a scan over the text with the engine's
// separators, minus sign, digits type and negative format (explicit or the locale's),
// collecting the digits as ASCII and converting them itself. The platform's parser is
// not used.
#include "api/system/globalization/backend/BackendAlloc.h"
#include "api/system/globalization/backend/NumberFormatEngine.h"
#include "api/system/globalization/backend/NumberFormatEngine_p.h"
#include "api/system/globalization/backend/NumberFormatPatterns.h"
#include "api/system/globalization/backend/TextCopy.h"

#include <cstring>

namespace globalization {

namespace {

// The sign values; a sum below 0 is a negative number.
constexpr int32_t kNoSign = 1;
constexpr int32_t kParenthesisSign = -1;
constexpr int32_t kMinusSign = -2;

bool isParseWhitespace(char16_t unit)
{
    switch (unit) {
    case 0x0020:
    case 0x00A0:
    case 0x1680:
    case 0x180E:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return unit >= 0x2000 && unit <= 0x200A;
    }
}

// The settings a parse reads, resolved once.
struct ParseSettings {
    std::u16string m_grouping;
    std::u16string m_decimal;
    std::u16string m_minus;
    int32_t m_zero = '0';
    int32_t m_negativeFormat = 1;
};

ParseSettings parseSettings(const NumberFormatEngine& engine)
{
    NumberDefaults defaults(engine);
    // A setting the locale cannot answer leaves the parse with what it has.
    BackendStatus ignored = kStatusNoError;
    const bool currency = engine.m_style == kCurrencyStyle;
    ParseSettings settings;
    settings.m_grouping =
        resolvedText(engine, defaults, currency ? kKeyCurrencyGroupingSeparator : kKeyGroupingSeparator, &ignored);
    settings.m_decimal =
        resolvedText(engine, defaults, currency ? kKeyCurrencyDecimalSeparator : kKeyDecimalSeparator, &ignored);
    settings.m_minus = resolvedText(engine, defaults, kKeyMinusSign, &ignored);
    settings.m_zero = resolvedAttribute(engine, defaults, kAttrDigitsType, &ignored);
    settings.m_negativeFormat = resolvedAttribute(engine, defaults, kAttrNegativeNumberFormat, &ignored);
    return settings;
}

// One scan of a number at a position; the digits go to a buffer of the caller's.
class NumberScan {
public:
    NumberScan(const char16_t* text, int32_t length, const ParseSettings& settings, int32_t mode, char* digits)
        : m_text(text)
        , m_length(length)
        , m_settings(settings)
        , m_mode(mode)
        , m_digits(digits)
    {
    }

    // True with the end position and the sign when a number starts at `position`.
    bool attempt(int32_t position, int32_t* end, bool* negative)
    {
        m_at = position;
        m_count = 0;
        m_sawDigit = false;
        if (m_mode == kParseNumberMode)
            skipWhitespace();
        int32_t prefixSign = kNoSign;
        if (m_mode != kParseCurrencyMode)
            prefixSign = readPrefixSign();
        readDigits(true);
        readFraction();
        int32_t sum = prefixSign + kNoSign;
        if (m_mode != kParseCurrencyMode) {
            if (!readSuffixSign(prefixSign, &sum))
                return false;
        }
        if (m_mode == kParseNumberMode)
            skipWhitespace();
        if (!m_sawDigit)
            return false;
        m_digits[m_count] = '\0';
        *end = m_at;
        *negative = sum < 0;
        return true;
    }

    const char* digits() const { return m_digits; }

private:
    bool atEnd() const { return m_at >= m_length || m_text[m_at] == 0; }

    int32_t match(int32_t position, const std::u16string& key) const
    {
        if (key.empty())
            return -1;
        return numberFoldedMatch(m_text, m_length, position, key.data(), static_cast<int32_t>(key.size()));
    }

    void skipWhitespace()
    {
        while (!atEnd() && isParseWhitespace(m_text[m_at]))
            ++m_at;
    }

    void skipBidiControl()
    {
        if (!atEnd() && isBidiControl(m_text[m_at]))
            ++m_at;
    }

    bool isSpaceAt(int32_t position) const
    {
        return position < m_length && numberFoldCodePoint(m_text[position]) == 0x20;
    }

    int32_t readPrefixSign()
    {
        skipBidiControl();
        const int32_t format = m_settings.m_negativeFormat;
        if (format < 0 || format > 2)
            return kNoSign;
        const bool parenthesis = format == 0;
        const int32_t taken = parenthesis ? match(m_at, u"(") : match(m_at, m_settings.m_minus);
        if (taken <= 0)
            return kNoSign;
        m_at += taken;
        if (isSpaceAt(m_at))
            ++m_at;
        return parenthesis ? kParenthesisSign : kMinusSign;
    }

    // The ASCII digit of the code point at `position`, or -1; `units` its length.
    int32_t digitAt(int32_t position, int32_t* units) const
    {
        if (position >= m_length || m_text[position] == 0)
            return -1;
        const int32_t codePoint = numberCodePointAt(m_text, m_length, position, units);
        const int32_t folded = numberFoldCodePoint(codePoint);
        if (folded >= '0' && folded <= '9')
            return folded - '0';
        if (codePoint >= m_settings.m_zero && codePoint < m_settings.m_zero + 10)
            return codePoint - m_settings.m_zero;
        return -1;
    }

    void readDigits(bool grouped)
    {
        for (;;) {
            int32_t units = 0;
            const int32_t digit = digitAt(m_at, &units);
            if (digit < 0)
                return;
            m_digits[m_count++] = static_cast<char>('0' + digit);
            m_sawDigit = true;
            m_at += units;
            if (!grouped)
                continue;
            // One separator between digits; one that no digit follows is not the number's.
            const int32_t separator = match(m_at, m_settings.m_grouping);
            if (separator > 0 && digitAt(m_at + separator, &units) >= 0)
                m_at += separator;
        }
    }

    void readFraction()
    {
        const int32_t separator = match(m_at, m_settings.m_decimal);
        if (separator <= 0)
            return;
        m_at += separator;
        m_digits[m_count++] = '.';
        readDigits(false);
    }

    // False when an opening parenthesis has no partner.
    bool readSuffixSign(int32_t prefixSign, int32_t* sum)
    {
        skipBidiControl();
        const int32_t format = m_settings.m_negativeFormat;
        int32_t suffixSign = kNoSign;
        int32_t taken = 0;
        if (format == 0 || format == 3 || format == 4) {
            const std::u16string parenthesis = u")";
            const std::u16string& sign = format == 0 ? parenthesis : m_settings.m_minus;
            taken = match(m_at, sign);
            if (taken <= 0 && isSpaceAt(m_at)) {
                taken = match(m_at + 1, sign);
                if (taken > 0)
                    ++taken;
            }
            if (taken > 0)
                suffixSign = format == 0 ? kParenthesisSign : kMinusSign;
        }
        *sum = prefixSign + suffixSign;
        if (*sum == 0) {
            if (prefixSign == kParenthesisSign)
                return false;
            // A closing parenthesis alone is not the number's.
            *sum = prefixSign + kNoSign;
            return true;
        }
        if (taken > 0)
            m_at += taken;
        return true;
    }

    const char16_t* m_text;
    int32_t m_length;
    const ParseSettings& m_settings;
    int32_t m_mode;
    char* m_digits;
    int32_t m_at = 0;
    int32_t m_count = 0;
    bool m_sawDigit = false;
};

// The value of the ASCII digit text, accumulated in doubles as the text is read.
double convertDigits(const char* digits, bool negative)
{
    double value = 0;
    const char* c = digits;
    for (; *c >= '0' && *c <= '9'; ++c)
        value = value * 10 + (*c - '0');
    if (*c == '.') {
        double fraction = 0;
        double divisor = 1;
        for (++c; *c >= '0' && *c <= '9'; ++c) {
            fraction = fraction * 10 + (*c - '0');
            divisor *= 10;
        }
        value += fraction / divisor;
    }
    // The sign bit flipped, so a negative zero comes out as such.
    return negative ? -value : value;
}

} // namespace

double numberFormatParse(const NumberFormatEngine* engine, const char16_t* text, int32_t* start, int32_t* length,
                         int32_t mode, BackendStatus* status)
{
    if (!status)
        return 0;
    *status = kStatusNoError;
    if (!engine || !text || (length && *length == 0) || (length && *length < -1) || mode < kParseNumberMode ||
        mode > kParseCurrencyMode) {
        *status = kStatusIllegalArgument;
        return 0;
    }
    const int32_t total = (!length || *length == -1) ? utf16Length(text) : *length;
    const int32_t from = start ? *start : 0;
    if (from < 0 || (total > 0 && from >= total)) {
        *status = kStatusIllegalArgument;
        return 0;
    }
    if (total == 0 || text[from] == 0) {
        *status = kStatusParseError;
        return 0;
    }
    char* digits = static_cast<char*>(backendAlloc(static_cast<size_t>(total) + 1));
    if (!digits) {
        *status = kStatusMemoryAllocation;
        return 0;
    }
    const ParseSettings settings = parseSettings(*engine);
    NumberScan scan(text, total, settings, mode, digits);
    double value = 0;
    bool found = false;
    for (int32_t position = from; position < total && text[position] != 0; ++position) {
        int32_t end = 0;
        bool negative = false;
        if (scan.attempt(position, &end, &negative)) {
            value = convertDigits(scan.digits(), negative);
            if (start)
                *start = position;
            if (length)
                *length = end;
            found = true;
            break;
        }
    }
    backendFree(digits);
    if (!found) {
        *status = kStatusParseError;
        return 0;
    }
    return value;
}

double numberFormatParseCurrency(const NumberFormatEngine* engine, const char16_t* text, int32_t length,
                                 char16_t* buffer, int32_t capacity, BackendStatus* status)
{
    if (!status)
        return 0;
    *status = kStatusNoError;
    if (!engine || !text || !buffer || length == 0 || length < -1 || capacity <= 0) {
        *status = kStatusIllegalArgument;
        return 0;
    }
    buffer[0] = 0;
    if (length == -1)
        length = utf16Length(text);
    int32_t first = 0;
    int32_t last = length;
    while (first < last && isParseWhitespace(text[first]))
        ++first;
    while (last > first && isParseWhitespace(text[last - 1]))
        --last;
    const char16_t* trimmed = text + first;
    if (first == last) {
        *status = kStatusParseError;
        return 0;
    }
    int32_t numberStart = 0;
    int32_t numberEnd = last - first;
    double value = numberFormatParse(engine, trimmed, &numberStart, &numberEnd, kParseCurrencyMode, status);
    if (statusIsFailure(status))
        return 0;

    NumberDefaults defaults(*engine);
    BackendStatus ignored = kStatusNoError;
    const std::u16string minus = resolvedText(*engine, defaults, kKeyMinusSign, &ignored);
    const int32_t minusLength = static_cast<int32_t>(minus.size());
    const char16_t* suffix = trimmed + numberEnd;
    const int32_t suffixLength = last - first - numberEnd;
    AffixTokens before;
    AffixTokens after;
    tokenizeAffix(trimmed, numberStart, minus.data(), minusLength, 8, &before);
    tokenizeAffix(suffix, suffixLength, minus.data(), minusLength, 8, &after);
    char key[2 * 8 + 2] = {};
    std::strcat(key, before.m_pattern);
    std::strcat(key, "#");
    std::strcat(key, after.m_pattern);
    const int32_t row = numberPatternFindText(key);
    if (row < 0) {
        *status = kStatusParseError;
        return 0;
    }
    const NumberPatternRow& found = numberPatternRow(row);
    const bool negative = found.m_kind == kPatternNegativeCurrency || found.m_kind == kPatternNegativeNumber;
    BackendStatus formatStatus = kStatusNoError;
    const int32_t index = resolvedAttribute(
        *engine, defaults, negative ? kAttrNegativeCurrencyFormat : kAttrPositiveCurrencyFormat, &formatStatus);
    const int32_t configured =
        statusIsFailure(&formatStatus)
            ? -1
            : numberPatternFind(negative ? kPatternNegativeCurrency : kPatternPositiveCurrency, index);
    if (configured < 0 || !(numberPatternRow(configured).m_bits & found.m_bits)) {
        *status = kStatusParseError;
        return 0;
    }
    if (negative)
        value = -value;

    tokenizeAffix(trimmed, numberStart, minus.data(), minusLength, AffixTokens::kMaxCapacity, &before);
    const char16_t* currency = trimmed + before.m_currencyStart;
    int32_t currencyLength = before.m_currencyEnd - before.m_currencyStart;
    if (before.m_currencyEnd == 0) {
        tokenizeAffix(suffix, suffixLength, minus.data(), minusLength, AffixTokens::kMaxCapacity, &after);
        currency = suffix + after.m_currencyStart;
        currencyLength = after.m_currencyEnd - after.m_currencyStart;
    }
    if (capacity < currencyLength + 1) {
        *status = kStatusBufferOverflow;
        return 0;
    }
    std::memcpy(buffer, currency, static_cast<size_t>(currencyLength) * sizeof(char16_t));
    buffer[currencyLength] = 0;
    return value;
}

} // namespace globalization
