// A read-only view of a run of code units, 8-bit (Latin-1) or 16-bit, and the search
// and comparison algorithms of strings over such views.
//
// Strings keep their units in either width; every algorithm here takes two views of
// any widths and compares unit values, so an 8-bit "abc" equals a 16-bit "abc". The
// String type forwards to these with its own receivers; other text (C literals, stack
// buffers) takes part through the same views.
#pragma once

#include "vm/core/StringUnits.h"

#include "platform/Assert.h"

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>

namespace ovrik {

class UnitText {
public:
    UnitText() = default;
    UnitText(const uint8_t* units, int32_t length)
        : m_units(units), m_length(length)
    {
        TARMO_ASSERT(length >= 0 && (units || length == 0));
    }
    UnitText(const char16_t* units, int32_t length)
        : m_units(units), m_length(length), m_wide(true)
    {
        TARMO_ASSERT(length >= 0 && (units || length == 0));
    }
    // A Latin-1 text: each byte is one unit.
    static UnitText latin1(std::string_view text)
    {
        return UnitText(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
    }
    static UnitText latin1(const char* text) { return latin1(std::string_view(text)); }
    static UnitText wide(std::u16string_view text) { return UnitText(text.data(), int32_t(text.size())); }

    int32_t length() const { return m_length; }
    bool isEmpty() const { return m_length == 0; }
    // 16-bit units; otherwise 8-bit.
    bool isWide() const { return m_wide; }

    const uint8_t* units8() const
    {
        TARMO_ASSERT(!m_wide);
        return static_cast<const uint8_t*>(m_units);
    }
    const char16_t* units16() const
    {
        TARMO_ASSERT(m_wide);
        return static_cast<const char16_t*>(m_units);
    }
    std::span<const uint8_t> span8() const { return {units8(), size_t(m_length)}; }
    std::span<const char16_t> span16() const { return {units16(), size_t(m_length)}; }

    char16_t operator[](int32_t i) const
    {
        TARMO_ASSERT(i >= 0 && i < m_length);
        return m_wide ? static_cast<const char16_t*>(m_units)[i] : static_cast<const uint8_t*>(m_units)[i];
    }

    // The units from `start` to `end`, which lie within the text.
    UnitText slice(int32_t start, int32_t end) const
    {
        TARMO_ASSERT(start >= 0 && start <= end && end <= m_length);
        return m_wide ? UnitText(units16() + start, end - start)
                      : UnitText(units8() + start, end - start);
    }

    // Calls `f` with the units as a span of their own width.
    template <typename F>
    decltype(auto) visit(F&& f) const
    {
        return m_wide ? f(span16()) : f(span8());
    }

private:
    const void* m_units = nullptr;
    int32_t m_length = 0;
    bool m_wide = false;
};

namespace detail {

template <typename F>
decltype(auto) visitPair(const UnitText& a, const UnitText& b, F&& f)
{
    return a.visit([&](auto sa) { return b.visit([&](auto sb) { return f(sa, sb); }); });
}

template <typename A, typename B>
bool equalAt(std::span<const A> text, size_t pos, std::span<const B> pattern)
{
    if (pattern.empty())
        return true;
    if constexpr (std::is_same_v<A, B>) {
        return std::memcmp(text.data() + pos, pattern.data(), pattern.size() * sizeof(A)) == 0;
    } else {
        for (size_t i = 0; i < pattern.size(); ++i) {
            if (char16_t(text[pos + i]) != char16_t(pattern[i]))
                return false;
        }
        return true;
    }
}

} // namespace detail

// Unit-by-unit equality of two texts of any widths.
inline bool equalUnits(const UnitText& a, const UnitText& b)
{
    if (a.length() != b.length())
        return false;
    return detail::visitPair(a, b, [](auto sa, auto sb) { return detail::equalAt(sa, 0, sb); });
}

// Order by code unit value: negative when `a` sorts first, 0 when equal, positive when
// `b` sorts first. A proper prefix sorts first.
int32_t compareUnits(const UnitText& a, const UnitText& b);

// The first position at or after `start` where `pattern` occurs, or -1. A negative
// start counts as 0; an empty pattern is found at min(start, length).
int32_t indexOfUnits(const UnitText& text, const UnitText& pattern, int32_t start);

// The last position at or before `start` where `pattern` occurs, or -1. A negative
// start answers -1; a start beyond the last possible position counts as that position.
int32_t lastIndexOfUnits(const UnitText& text, const UnitText& pattern, int32_t start);

// The first position of `unit` in [start, end), both clamped to the text, or -1.
int32_t indexOfUnit(const UnitText& text, char16_t unit, int32_t start, int32_t end);

// The first position where `pattern` lies wholly inside [start, end), or -1. Both
// bounds are clamped to the text; an empty pattern is found at the start.
int32_t indexOfUnitsIn(const UnitText& text, const UnitText& pattern, int32_t start, int32_t end);

// Whether the text holds `pattern` at `pos`, exactly.
bool matchesAt(const UnitText& text, const UnitText& pattern, int32_t pos);

// Whether the text holds `pattern` at `pos` once both sides are mapped to upper case
// unit by unit; false when `pos` is at or beyond the text's end.
bool matchesAtIgnoreCase(const UnitText& text, const UnitText& pattern, int32_t pos);

} // namespace ovrik
