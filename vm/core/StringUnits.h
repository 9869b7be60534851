// Code-unit operations of strings: case mapping of one unit, recognition of texts that
// spell array indexes or small integers, and the length of a zero-terminated 16-bit text.
//
// They work on plain code units, 8-bit (Latin-1) or 16-bit, so the String type can
// forward to them and add its flag caches on top.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace ovrik {

// Exclusive upper bound of a small integer, the 29-bit range an int atom holds for
// non-negative values.
inline constexpr uint32_t kSmallIntLimit = 1u << 28;

namespace detail {
char16_t unitToUpperBeyondLatin1(char16_t unit);
char16_t unitToLowerBeyondLatin1(char16_t unit);
} // namespace detail

// The upper-case unit of `unit`. Units below 255 follow ISO 8859-1 (a-z and E0-FE
// except F7 move 32 down; B5 and DF stay); the rest follow fixed range rules and a
// pair table. Unassigned units inside a rule's range are mapped too.
inline char16_t unitToUpper(char16_t unit)
{
    if (unit < 0xFF) {
        const bool lower = (unit >= u'a' && unit <= u'z') || (unit >= 0xE0 && unit != 0xF7);
        return lower ? char16_t(unit - 32) : unit;
    }
    return detail::unitToUpperBeyondLatin1(unit);
}

// The lower-case unit of `unit`: the mirror of unitToUpper (A-Z and C0-DE except D7
// move 32 up below 255).
inline char16_t unitToLower(char16_t unit)
{
    if (unit < 0xFF) {
        const bool upper = (unit >= u'A' && unit <= u'Z') || (unit >= 0xC0 && unit <= 0xDE && unit != 0xD7);
        return upper ? char16_t(unit + 32) : unit;
    }
    return detail::unitToLowerBeyondLatin1(unit);
}

namespace detail {

// The value of 1 to 10 decimal digits without a leading zero (a lone "0" excepted), or
// nothing. 64 bits hold any ten-digit value.
template <typename Unit>
std::optional<uint64_t> parseCanonicalDecimal(std::span<const Unit> units)
{
    if (units.empty() || units.size() > 10)
        return std::nullopt;
    if (units[0] == Unit('0') && units.size() > 1)
        return std::nullopt;
    uint64_t value = 0;
    for (const Unit unit : units) {
        if (unit < Unit('0') || unit > Unit('9'))
            return std::nullopt;
        value = value * 10 + (unit - Unit('0'));
    }
    return value;
}

template <typename Unit>
std::optional<uint32_t> parseArrayIndex(std::span<const Unit> units)
{
    // 2^32 - 1 is the largest array length, so the largest index is one less.
    const std::optional<uint64_t> value = parseCanonicalDecimal(units);
    if (!value || *value >= 0xFFFFFFFFull)
        return std::nullopt;
    return uint32_t(*value);
}

template <typename Unit>
std::optional<int32_t> parseSmallInt(std::span<const Unit> units)
{
    const std::optional<uint64_t> value = parseCanonicalDecimal(units);
    if (!value || *value >= kSmallIntLimit)
        return std::nullopt;
    return int32_t(*value);
}

} // namespace detail

// The array index a text spells: 1 to 10 decimal digits, no leading zero unless the
// text is "0", a value below 2^32 - 1. Nothing for any other text.
inline std::optional<uint32_t> parseArrayIndex(std::span<const uint8_t> units)
{
    return detail::parseArrayIndex(units);
}
inline std::optional<uint32_t> parseArrayIndex(std::span<const char16_t> units)
{
    return detail::parseArrayIndex(units);
}

// The small integer a text spells: digits as for an array index, a value below 2^28.
inline std::optional<int32_t> parseSmallInt(std::span<const uint8_t> units)
{
    return detail::parseSmallInt(units);
}
inline std::optional<int32_t> parseSmallInt(std::span<const char16_t> units)
{
    return detail::parseSmallInt(units);
}

// The number of units before the first zero unit.
size_t wideLength(const char16_t* text);

} // namespace ovrik
