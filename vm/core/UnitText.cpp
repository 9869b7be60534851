#include "vm/core/UnitText.h"

#include <algorithm>

namespace ovrik {
namespace {

// The first position p in [from, last] with the pattern at p, or -1. The pattern is
// not empty and `last` + its length lies within the text.
template <typename A, typename B>
int32_t searchForward(std::span<const A> text, std::span<const B> pattern, int32_t from, int32_t last)
{
    const char16_t first = char16_t(pattern[0]);
    const auto rest = pattern.subspan(1);
    for (int32_t p = from; p <= last; ++p) {
        if (char16_t(text[size_t(p)]) == first && detail::equalAt(text, size_t(p) + 1, rest))
            return p;
    }
    return -1;
}

template <typename A, typename B>
int32_t searchBackward(std::span<const A> text, std::span<const B> pattern, int32_t from)
{
    const char16_t first = char16_t(pattern[0]);
    const auto rest = pattern.subspan(1);
    for (int32_t p = from; p >= 0; --p) {
        if (char16_t(text[size_t(p)]) == first && detail::equalAt(text, size_t(p) + 1, rest))
            return p;
    }
    return -1;
}

} // namespace

int32_t compareUnits(const UnitText& a, const UnitText& b)
{
    return detail::visitPair(a, b, [](auto sa, auto sb) -> int32_t {
        const size_t common = std::min(sa.size(), sb.size());
        for (size_t i = 0; i < common; ++i) {
            const int32_t d = int32_t(sa[i]) - int32_t(sb[i]);
            if (d != 0)
                return d;
        }
        return int32_t(sa.size()) - int32_t(sb.size());
    });
}

int32_t indexOfUnits(const UnitText& text, const UnitText& pattern, int32_t start)
{
    start = std::max(start, 0);
    if (pattern.isEmpty())
        return std::min(start, text.length());
    const int32_t last = text.length() - pattern.length();
    if (start > last)
        return -1;
    return detail::visitPair(text, pattern, [&](auto st, auto sp) { return searchForward(st, sp, start, last); });
}

int32_t lastIndexOfUnits(const UnitText& text, const UnitText& pattern, int32_t start)
{
    if (start < 0)
        return -1;
    if (pattern.isEmpty())
        return std::min(start, text.length());
    const int32_t from = std::min(start, text.length() - pattern.length());
    if (from < 0)
        return -1;
    return detail::visitPair(text, pattern, [&](auto st, auto sp) { return searchBackward(st, sp, from); });
}

int32_t indexOfUnit(const UnitText& text, char16_t unit, int32_t start, int32_t end)
{
    start = std::max(start, 0);
    end = std::min(end, text.length());
    return text.visit([&](auto units) -> int32_t {
        for (int32_t i = start; i < end; ++i) {
            if (char16_t(units[size_t(i)]) == unit)
                return i;
        }
        return -1;
    });
}

int32_t indexOfUnitsIn(const UnitText& text, const UnitText& pattern, int32_t start, int32_t end)
{
    start = std::max(start, 0);
    end = std::min(end, text.length());
    if (start > end)
        return -1;
    if (pattern.isEmpty())
        return start;
    const int32_t last = end - pattern.length();
    if (start > last)
        return -1;
    return detail::visitPair(text, pattern, [&](auto st, auto sp) { return searchForward(st, sp, start, last); });
}

bool matchesAt(const UnitText& text, const UnitText& pattern, int32_t pos)
{
    if (pos < 0 || pos > text.length() - pattern.length())
        return false;
    return detail::visitPair(text, pattern, [&](auto st, auto sp) { return detail::equalAt(st, size_t(pos), sp); });
}

bool matchesAtIgnoreCase(const UnitText& text, const UnitText& pattern, int32_t pos)
{
    if (pos < 0 || pos >= text.length() || pos > text.length() - pattern.length())
        return false;
    for (int32_t i = 0; i < pattern.length(); ++i) {
        if (unitToUpper(text[pos + i]) != unitToUpper(pattern[i]))
            return false;
    }
    return true;
}

} // namespace ovrik
