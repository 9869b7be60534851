// The number-format engine's text tools: the table of the 28 affix patterns that a
// formatter's positive and negative forms are told by, the character folding every
// comparison of separators, signs and digits goes through, and the affix tokenizer that
// turns a prefix or suffix into a pattern of "(", ")", " ", "-" and "$".
#pragma once

#include <cstdint>

namespace globalization {

// The kinds of a pattern row.
enum NumberPatternKind : int32_t {
    kPatternNone = 0,
    kPatternNegativeCurrency = 1,
    kPatternPositiveCurrency = 2,
    kPatternNegativeNumber = 3,
    kPatternPlainNumber = 4,
};

// In a pattern text, $ is the currency text, - the minus sign and # the number.
struct NumberPatternRow {
    const char* m_text;
    int32_t m_kind;
    int32_t m_index;
    // Rows of two kinds that share a bit describe compatible forms.
    uint32_t m_bits;
};

inline constexpr int32_t kNumberPatternRows = 28;
const NumberPatternRow& numberPatternRow(int32_t row);
// The first row whose text equals `text`, or -1.
int32_t numberPatternFindText(const char* text);
// The first row of that kind and index, or -1.
int32_t numberPatternFind(int32_t kind, int32_t index);

// The folded form of a code point: the spaces, minus and plus forms, full-width ASCII
// and the digits of the many scripts fold to their ASCII characters.
int32_t numberFoldCodePoint(int32_t codePoint);

// The code point at `position` of a text of `length` units, a surrogate pair combined;
// `units` receives 1 or 2.
int32_t numberCodePointAt(const char16_t* text, int32_t length, int32_t position, int32_t* units);

// The units of `text` from `position` that match every code point of `key` folded, or -1
// when `text` does not start with `key` there (an empty key matches with 0 units).
int32_t numberFoldedMatch(const char16_t* text, int32_t length, int32_t position, const char16_t* key,
                          int32_t keyLength);

// The left-to-right and right-to-left embedding, override and pop controls.
inline bool isBidiControl(char16_t unit)
{
    return unit >= 0x202A && unit <= 0x202E;
}

// The pattern of one affix and the unit range of its (last) currency run.
struct AffixTokens {
    static constexpr int32_t kMaxCapacity = 64;
    char m_pattern[kMaxCapacity] = {};
    int32_t m_currencyStart = 0;
    int32_t m_currencyEnd = 0;
};

// Tokenizes `affix` (`length` units) against the minus sign; at most `capacity` - 1
// pattern characters (`capacity` from 1 to kMaxCapacity).
void tokenizeAffix(const char16_t* affix, int32_t length, const char16_t* minus, int32_t minusLength,
                   int32_t capacity, AffixTokens* tokens);

} // namespace globalization
