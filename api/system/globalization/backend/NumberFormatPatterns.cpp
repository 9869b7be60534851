#include "api/system/globalization/backend/NumberFormatPatterns.h"

#include <cstring>

namespace globalization {

namespace {

constexpr NumberPatternRow kRows[kNumberPatternRows] = {
    {"($#)", 1, 0, 0x1},    {"-$#", 1, 1, 0x20},   {"$-#", 1, 2, 0x40},   {"$#-", 1, 3, 0x4},
    {"(#$)", 1, 4, 0x2},    {"-#$", 1, 5, 0x80},   {"#-$", 1, 6, 0x10},   {"#$-", 1, 7, 0x8},
    {"-# $", 1, 8, 0x80},   {"-$ #", 1, 9, 0x20},  {"# $-", 1, 10, 0x8},  {"$ #-", 1, 11, 0x4},
    {"$ -#", 1, 12, 0x40},  {"#- $", 1, 13, 0x10}, {"($ #)", 1, 14, 0x1}, {"(# $)", 1, 15, 0x2},
    {"$#", 2, 0, 0x100},    {"#$", 2, 1, 0x200},   {"$ #", 2, 2, 0x100},  {"# $", 2, 3, 0x200},
    {"#", 4, 0, 0x300},     {"(#)", 3, 0, 0x3},    {"(# )", 3, 0, 0x3},   {"( #)", 3, 0, 0x3},
    {"-#", 3, 1, 0xE0},     {"- #", 3, 2, 0xE0},   {"#-", 3, 3, 0x1C},    {"# -", 3, 4, 0x1C},
};

// The zero digits of the scripts whose ten digits fold to ASCII.
constexpr int32_t kZeroDigits[] = {
    0x0660, 0x06F0, 0x0966, 0x09E6, 0x0A66, 0x0AE6, 0x0B66, 0x0C66, 0x0CE6,  0x0D66, 0x0E50, 0x0ED0, 0x17E0,
    0x07C0, 0x0BE6, 0x1C40, 0x1C50, 0xA620, 0xA8D0, 0xA900, 0xAA50, 0x104A0, 0x1946, 0x19D0, 0x1B50, 0x1BB0,
};

// Sixteen code points from each of these fold to U+0030-U+003F: the digit blocks whose
// digits are followed by six more signs of the script.
constexpr int32_t kSixteenBlocks[] = {0x0F20, 0x1040, 0x1090, 0x1810};

bool isSpaceUnit(int32_t folded)
{
    return folded == 0x20;
}

} // namespace

const NumberPatternRow& numberPatternRow(int32_t row)
{
    return kRows[row];
}

int32_t numberPatternFindText(const char* text)
{
    for (int32_t row = 0; row < kNumberPatternRows; ++row) {
        if (std::strcmp(kRows[row].m_text, text) == 0)
            return row;
    }
    return -1;
}

int32_t numberPatternFind(int32_t kind, int32_t index)
{
    for (int32_t row = 0; row < kNumberPatternRows; ++row) {
        if (kRows[row].m_kind == kind && kRows[row].m_index == index)
            return row;
    }
    return -1;
}

int32_t numberFoldCodePoint(int32_t c)
{
    switch (c) {
    case 0x00A0:
    case 0x202F:
    case 0x3000:
        return 0x20;
    case 0x2212:
    case 0xFE63:
    case 0xFF0D:
        return '-';
    case 0xFB29:
    case 0xFE62:
    case 0xFF0B:
        return '+';
    default:
        break;
    }
    if (c >= 0xFF01 && c <= 0xFF5E)
        return c - 0xFF01 + 0x21;
    for (int32_t zero : kZeroDigits) {
        if (c >= zero && c < zero + 10)
            return '0' + (c - zero);
    }
    for (int32_t first : kSixteenBlocks) {
        if (c >= first && c < first + 16)
            return '0' + (c - first);
    }
    return c;
}

int32_t numberCodePointAt(const char16_t* text, int32_t length, int32_t position, int32_t* units)
{
    const char16_t lead = text[position];
    if (lead >= 0xD800 && lead <= 0xDBFF && position + 1 < length) {
        const char16_t trail = text[position + 1];
        if (trail >= 0xDC00 && trail <= 0xDFFF) {
            *units = 2;
            return 0x10000 + ((lead - 0xD800) << 10) + (trail - 0xDC00);
        }
    }
    *units = 1;
    return lead;
}

int32_t numberFoldedMatch(const char16_t* text, int32_t length, int32_t position, const char16_t* key,
                          int32_t keyLength)
{
    int32_t at = position;
    int32_t k = 0;
    while (k < keyLength) {
        if (at >= length)
            return -1;
        int32_t keyUnits = 0;
        int32_t textUnits = 0;
        const int32_t want = numberFoldCodePoint(numberCodePointAt(key, keyLength, k, &keyUnits));
        const int32_t have = numberFoldCodePoint(numberCodePointAt(text, length, at, &textUnits));
        if (want != have)
            return -1;
        k += keyUnits;
        at += textUnits;
    }
    return at - position;
}

void tokenizeAffix(const char16_t* affix, int32_t length, const char16_t* minus, int32_t minusLength,
                   int32_t capacity, AffixTokens* tokens)
{
    *tokens = AffixTokens{};
    if (capacity > AffixTokens::kMaxCapacity)
        capacity = AffixTokens::kMaxCapacity;
    int32_t i = 0;
    if (length > 0 && isBidiControl(affix[0]))
        i = 1;
    const int32_t first = i;
    const int32_t last = length - 1;
    int32_t written = 0;
    bool spaceAllowed = false;
    const auto folded = [&](int32_t at) {
        int32_t units = 0;
        return numberFoldCodePoint(numberCodePointAt(affix, length, at, &units));
    };
    const auto isMinus = [&](int32_t at) {
        return minusLength > 0 && numberFoldedMatch(affix, length, at, minus, minusLength) > 0;
    };
    const auto emit = [&](char token) { tokens->m_pattern[written++] = token; };

    while (i < length && written < capacity - 1) {
        const int32_t c = folded(i);
        if (i == first || i == last) {
            if (c == '(' || c == ')') {
                emit(static_cast<char>(c));
                spaceAllowed = true;
                ++i;
                continue;
            }
            if (isSpaceUnit(c)) {
                emit(' ');
                spaceAllowed = false;
                ++i;
                continue;
            }
            if (isMinus(i)) {
                emit('-');
                i += numberFoldedMatch(affix, length, i, minus, minusLength);
                spaceAllowed = true;
                continue;
            }
        } else if (spaceAllowed && isSpaceUnit(c)) {
            emit(' ');
            spaceAllowed = false;
            ++i;
            continue;
        }
        // A currency run: everything up to the signs, parentheses or the space that
        // close the affix.
        const int32_t start = i;
        while (i < length) {
            const int32_t here = folded(i);
            if (i == last && (here == '(' || here == ')' || isSpaceUnit(here) || isMinus(i)))
                break;
            if (i != last && spaceAllowed && isSpaceUnit(here))
                break;
            ++i;
            if (length - i == 2) {
                const int32_t end = folded(last);
                if (end == '-' || end == '(' || end == ')')
                    spaceAllowed = true;
            }
        }
        if (i == start)
            ++i;  // a run always takes its first unit, so the scan moves on
        emit('$');
        tokens->m_currencyStart = start;
        tokens->m_currencyEnd = i;
    }
    tokens->m_pattern[written] = '\0';
}

} // namespace globalization
