// A text format as scripts of both engines see it: a set of optional character and
// paragraph attributes, each either set (its bit in `m_setMask`) or absent. It is the
// bridge to a field's formats: it reads the attributes a range of text has in common,
// applies its set attributes to a range, and reads or replaces the format of new text.
//
// The record lives inside a collected object (a text format object of either engine),
// whose collector its strings live in; they are stored through write barriers.
#pragma once

#include "memory/WriteBarrier.h"

#include <cstdint>
#include <memory>

namespace vello {

class ECharFormat;
class EParaFormat;
class RichEdit;
class StringRep16;
class TextHeap;

class TextFormatRecord {
public:
    // The bits of `m_setMask`.
    static constexpr uint32_t kFont = 0x1;
    static constexpr uint32_t kSize = 0x2;
    static constexpr uint32_t kColor = 0x4;
    static constexpr uint32_t kBold = 0x8;
    static constexpr uint32_t kItalic = 0x10;
    static constexpr uint32_t kUnderline = 0x20;
    static constexpr uint32_t kUrl = 0x40;
    static constexpr uint32_t kTarget = 0x80;
    static constexpr uint32_t kAlign = 0x100;
    static constexpr uint32_t kLeftMargin = 0x200;
    static constexpr uint32_t kRightMargin = 0x400;
    static constexpr uint32_t kIndent = 0x800;
    static constexpr uint32_t kLeading = 0x1000;
    static constexpr uint32_t kBlockIndent = 0x2000;
    static constexpr uint32_t kTabStops = 0x4000;
    static constexpr uint32_t kBullet = 0x8000;
    static constexpr uint32_t kKerning = 0x20000;
    static constexpr uint32_t kLetterSpacing = 0x40000;
    static constexpr uint32_t kCharAttributes = 0xFF | kKerning | kLetterSpacing;
    static constexpr uint32_t kParaAttributes = 0xFF00;

    enum Display : int32_t { kBlock = 0, kInline = 1, kNone = 2, kOtherDisplay = 3 };

    // The longest font name, in UTF-16 units.
    static constexpr int32_t kMaxFontNameUnits = 64;

    TextFormatRecord() = default;
    TextFormatRecord(const TextFormatRecord&) = delete;
    TextFormatRecord& operator=(const TextFormatRecord&) = delete;

    // Nothing set, numbers 0, the three strings `heap`'s empty text, no tab stops.
    void init(TextHeap* heap);
    // The clean-up of an older-engine text format object whose native data is a record
    // in collected memory: the record lets its heap memory go (the collector takes the
    // rest). Null data is accepted; it needs no player, so it may run as the collector
    // ends.
    static void destroy(uintptr_t data);
    // The name is the longest head of `text` (NUL-terminated) without '<', '"', '>',
    // '\', DEL or a control character, at most 64 units and never half a surrogate
    // pair; sets the font bit.
    void setFontName(const char16_t* text, int32_t length);
    // A copy of `count` stops (pixels); sets the tab-stop bit. False, with nothing
    // changed, when the copy cannot be made.
    bool setTabStops(const int32_t* stops, int32_t count);
    // Frees the stops; the bit stays as it is.
    void clearTabStops();
    const int32_t* tabStops() const { return m_tabStops.get(); }
    int32_t tabStopCount() const { return m_tabStopCount; }

    // Merges the formats of characters [begin, end) (clamped to the text) into the
    // record: an attribute that differs anywhere in the range ends absent.
    void getRangeFormat(RichEdit& field, int32_t begin, int32_t end);
    // Applies the set attributes to characters [begin, end) (clamped) and lays the
    // text out again as the field's SWF version does.
    void setRangeFormat(RichEdit& field, int32_t begin, int32_t end) const;
    // Every attribute set, from the field's formats of new text.
    void getNewTextFormat(RichEdit& field);
    // The set attributes into the field's formats of new text, which stop following the
    // caret.
    void setNewTextFormat(RichEdit& field);
    // The set attributes into an engine format, as a field of `swfVersion` stores them.
    void toCharFormat(ECharFormat& format, int32_t swfVersion) const;
    void toParaFormat(EParaFormat& format) const;

    bool isSet(uint32_t bit) const { return (m_setMask & bit) != 0; }

    TextHeap* m_player = nullptr;
    Gelmo::WriteBarrier<StringRep16> m_font;
    int32_t m_size = 0;
    int32_t m_color = 0;
    Gelmo::WriteBarrier<StringRep16> m_url;
    Gelmo::WriteBarrier<StringRep16> m_target;
    uint8_t m_bold = 0;
    uint8_t m_italic = 0;
    uint8_t m_underline = 0;
    // 0 left, 1 right, 2 center, 3 justify.
    int32_t m_align = 0;
    // Pixels.
    int32_t m_leftMargin = 0;
    int32_t m_rightMargin = 0;
    int32_t m_indent = 0;
    int32_t m_blockIndent = 0;
    int32_t m_leading = 0;
    uint8_t m_bullet = 0;
    uint32_t m_setMask = 0;
    // Has no bit: every record has a display.
    int32_t m_display = kBlock;
    uint8_t m_kerning = 0;
    double m_letterSpacing = 0;

private:
    class Merge;

    void mergeCharFormat(Merge& merge, const ECharFormat& format, int32_t swfVersion);
    void mergeParaFormat(Merge& merge, const EParaFormat& format);
    void relayout(RichEdit& field, int32_t firstLine, int32_t lastLine) const;

    std::unique_ptr<int32_t[]> m_tabStops;
    int32_t m_tabStopCount = 0;
};

} // namespace vello
