// A field's text as lines of character records: one `ELine` per laid-out line, owned by
// the field's line array. The primitives here only store what they are given; which
// characters go on which line is the line breaking's business. Also the restrict set of
// typed input and the conversions between stored code units and 8-bit text.
#pragma once

#include "player/textfields/TextFormats.h"

#include <cstdint>
#include <memory>

namespace vello {

class RichEdit;

constexpr uint16_t kLineFeed = 10;
constexpr uint16_t kCarriageReturn = 13;

inline bool isLineEnd(uint16_t code)
{
    return code == kLineFeed || code == kCarriageReturn;
}

// One piece of a laid-out line: a tab with the distance to its stop, or a run of
// non-tab characters of one format with its measured advance (device units).
struct LineSegment {
    int32_t count = 0;
    int32_t width = 0;
};

class ELine {
public:
    explicit ELine(RichEdit* owner)
        : m_owner(owner)
    {
    }
    // The line's characters leave the owner's text length.
    ~ELine();
    ELine(const ELine&) = delete;
    ELine& operator=(const ELine&) = delete;

    // Inserts `n` records at `pos` (clamped to the line), or overtypes them from `pos`
    // with `overwrite`; a line end is never overtyped. Nothing happens when the records
    // cannot be stored.
    void insertChars(int32_t pos, const EChar* records, int32_t n, bool overwrite);
    void deleteChars(int32_t pos, int32_t n);
    // The layout of the line is stale: its metrics and its segments.
    void invalidate()
    {
        m_metricsValid = false;
        m_segments.reset();
        m_segmentCount = 0;
    }

    int32_t length() const { return m_length; }
    int32_t capacity() const { return m_capacity; }
    const EChar* chars() const { return m_chars.get(); }
    EChar* chars() { return m_chars.get(); }
    const EChar& at(int32_t offset) const { return m_chars[offset]; }
    // The line's last character is LF or CR: it ends a paragraph.
    bool endsParagraph() const { return m_length > 0 && isLineEnd(m_chars[m_length - 1].code); }
    bool metricsValid() const { return m_metricsValid; }

    // Set by layout.
    bool m_metricsValid = false;
    int32_t m_ascent = 0;
    int32_t m_descent = 0;
    int32_t m_leading = 0;
    int32_t m_height = 0;
    // The horizontal layout cache; null until the line is laid out.
    std::unique_ptr<LineSegment[]> m_segments;
    int32_t m_segmentCount = 0;

private:
    RichEdit* m_owner;
    std::unique_ptr<EChar[]> m_chars;
    int32_t m_length = 0;
    int32_t m_capacity = 0;
};

// The characters typed input may add: one bit per 16-bit code.
class RestrictSet {
public:
    // An empty text restricts nothing; a leading "^" starts from everything allowed.
    // "\" makes the next character literal, "^" flips between allowing and refusing,
    // and "a-z" names a range.
    void parse(const uint16_t* text, bool active, int32_t word);
    void setBit(uint16_t code, bool on);
    void setAll(bool on);
    bool allows(uint16_t code) const;
    bool active() const { return m_active; }
    int32_t word() const { return m_word; }

private:
    static constexpr size_t kBytes = 65536 / 8;
    bool m_active = false;
    std::unique_ptr<uint8_t[]> m_bits;
    int32_t m_word = 0;
};

// 8-bit code-page text as stored code units: a byte is one unit, a lead byte of the
// double-byte code page and its trail one unit lead * 256 + trail; a lead byte that ends
// the text is dropped. `isLeadByte` is the player's double-byte test.
std::unique_ptr<uint16_t[]> codePageToUnits(const uint8_t* bytes, int32_t length, bool (*isLeadByte)(uint8_t));
// Stored code units as 8-bit text: a unit above 0xFF is two bytes, high then low;
// NUL-terminated.
std::unique_ptr<char[]> unitsToCodePage(const uint16_t* units, int32_t start, int32_t count);
// The units before the terminating 0.
int32_t unitsLength(const uint16_t* units);

} // namespace vello
