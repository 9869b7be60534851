#include "player/textfields/TextFormatRecord.h"

#include "player/core/CString.h"
#include "player/core/StringRep16.h"
#include "player/core/TextHeap.h"
#include "player/textfields/RichEdit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace vello {

namespace {

// The largest and smallest stored heights: 127 and 1 points.
constexpr int64_t kMaxHeightTwips = 2540;
constexpr int64_t kMinHeightTwips = 20;

bool endsFontName(char16_t unit)
{
    return unit < 0x20 || unit == '<' || unit == '"' || unit == '>' || unit == '\\' || unit == 0x7F;
}

bool isHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

// `value` x 20 as whole twips, halves to even, held inside the int range (NaN is 0).
int32_t pixelsToTwipsRounded(double value)
{
    const double twips = std::nearbyint(value * 20);
    if (!(twips == twips))
        return 0;
    constexpr double kMax = std::numeric_limits<int32_t>::max();
    constexpr double kMin = std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(std::clamp(twips, kMin, kMax));
}

// Pixels to twips for the paragraph distances, wrapping as 32-bit integers do.
int32_t pixelsToTwips(int32_t pixels)
{
    return static_cast<int32_t>(static_cast<uint32_t>(pixels) * 20u);
}

int32_t heightToPoints(int32_t height)
{
    return height < 0 ? static_cast<int32_t>(-static_cast<int64_t>(height) / 20) : height / 10;
}

// The 8-bit form of a record's text, freed when it goes; "" for an empty text.
class CText {
public:
    explicit CText(StringRep16* text)
        : m_text(text ? text->toCString() : nullptr)
    {
    }
    ~CText() { freeCString(m_text); }
    CText(const CText&) = delete;
    CText& operator=(const CText&) = delete;
    const char* get() const { return m_text ? m_text : ""; }

private:
    char* m_text;
};

} // namespace

// Merging one format after another: an attribute that meets a value different from the
// one it took becomes mixed, and a mixed attribute is absent for the rest of the range.
class TextFormatRecord::Merge {
public:
    explicit Merge(TextFormatRecord& record)
        : m_record(record)
    {
    }

    template <class T, class V>
    void value(uint32_t bit, T& field, V candidate)
    {
        if (m_mixed & bit)
            return;
        if (!(m_record.m_setMask & bit)) {
            field = static_cast<T>(candidate);
            m_record.m_setMask |= bit;
        } else if (field != static_cast<T>(candidate)) {
            mix(bit);
        }
    }

    void text(uint32_t bit, Gelmo::WriteBarrier<StringRep16>& field, StringRep16* candidate)
    {
        if (m_mixed & bit)
            return;
        if (!(m_record.m_setMask & bit)) {
            field = candidate;
            m_record.m_setMask |= bit;
        } else if (!StringRep16::equals(field.value(), candidate)) {
            mix(bit);
        }
    }

    void tabStops(const EParaFormat& format)
    {
        if (m_mixed & kTabStops)
            return;
        const std::vector<int32_t>& stops = format.m_tabStops;
        if (!(m_record.m_setMask & kTabStops)) {
            if (m_record.setTabStops(stops.data(), static_cast<int32_t>(stops.size())))
                return;
            // Without room for the copy the attribute cannot be reported.
            mix(kTabStops);
            return;
        }
        const bool same = m_record.m_tabStopCount == static_cast<int32_t>(stops.size())
                          && std::equal(stops.begin(), stops.end(), m_record.m_tabStops.get());
        if (!same)
            mix(kTabStops);
    }

private:
    void mix(uint32_t bit)
    {
        m_record.m_setMask &= ~bit;
        m_mixed |= bit;
    }

    TextFormatRecord& m_record;
    uint32_t m_mixed = 0;
};

void TextFormatRecord::init(TextHeap* heap)
{
    m_player = heap;
    clearTabStops();
    m_font = heap->emptyString();
    m_url = heap->emptyString();
    m_target = heap->emptyString();
    m_size = m_color = 0;
    m_bold = m_italic = m_underline = 0;
    m_align = m_leftMargin = m_rightMargin = m_indent = m_blockIndent = m_leading = 0;
    m_bullet = 0;
    m_setMask = 0;
    m_display = kBlock;
    m_kerning = 0;
    m_letterSpacing = 0;
}

void TextFormatRecord::setFontName(const char16_t* text, int32_t length)
{
    int32_t n = 0;
    while (n < length && n < kMaxFontNameUnits && !endsFontName(text[n]))
        ++n;
    if (n == kMaxFontNameUnits && n < length && isHighSurrogate(text[n - 1]))
        --n;
    m_font = StringRep16::fromUTF16(*m_player, text, n, 6);
    m_setMask |= kFont;
}

bool TextFormatRecord::setTabStops(const int32_t* stops, int32_t count)
{
    std::unique_ptr<int32_t[]> copy;
    if (count > 0) {
        copy.reset(new (std::nothrow) int32_t[static_cast<size_t>(count)]);
        if (!copy)
            return false;
        std::copy(stops, stops + count, copy.get());
    }
    m_tabStops = std::move(copy);
    m_tabStopCount = std::max(count, 0);
    m_setMask |= kTabStops;
    return true;
}

void TextFormatRecord::destroy(uintptr_t data)
{
    if (auto* record = reinterpret_cast<TextFormatRecord*>(data))
        record->clearTabStops();
}

void TextFormatRecord::clearTabStops()
{
    m_tabStops.reset();
    m_tabStopCount = 0;
}

void TextFormatRecord::mergeCharFormat(Merge& merge, const ECharFormat& format, int32_t swfVersion)
{
    TextHeap& heap = *m_player;
    merge.text(kFont, m_font, StringRep16::fromCString(heap, format.fontName(swfVersion).c_str(), swfVersion));
    merge.text(kUrl, m_url, StringRep16::fromCString(heap, format.m_url.c_str(), swfVersion));
    merge.text(kTarget, m_target, StringRep16::fromCString(heap, format.m_target, swfVersion));
    const uint32_t style = format.m_styleFlags;
    merge.value(kBold, m_bold, (style & ECharFormat::kBold) != 0);
    merge.value(kItalic, m_italic, (style & ECharFormat::kItalic) != 0);
    merge.value(kUnderline, m_underline, (style & ECharFormat::kUnderline) != 0);
    merge.value(kKerning, m_kerning, (style & ECharFormat::kKerning) != 0);
    merge.value(kLetterSpacing, m_letterSpacing, format.m_letterSpacing / 20.0);
    merge.value(kSize, m_size, heightToPoints(format.m_size));
    merge.value(kColor, m_color, static_cast<int32_t>(format.m_color.argb & 0xFFFFFF));
}

void TextFormatRecord::mergeParaFormat(Merge& merge, const EParaFormat& format)
{
    merge.value(kAlign, m_align, format.m_align);
    merge.value(kLeftMargin, m_leftMargin, format.m_leftMargin / 20);
    merge.value(kRightMargin, m_rightMargin, format.m_rightMargin / 20);
    merge.value(kIndent, m_indent, format.m_indent / 20);
    merge.value(kLeading, m_leading, format.m_leading / 20);
    merge.value(kBlockIndent, m_blockIndent, format.m_blockIndent / 20);
    merge.value(kBullet, m_bullet, format.m_bullet);
    merge.tabStops(format);
}

void TextFormatRecord::getRangeFormat(RichEdit& field, int32_t begin, int32_t end)
{
    const int32_t length = field.m_textLength;
    end = std::min(end, length);
    if (end < 0)
        return;
    begin = std::clamp(begin, 0, length);
    if (begin >= end)
        return;
    const int32_t swf = field.getSwfVersion();
    Merge merge(*this);
    int32_t lineIndex = 0;
    int32_t offset = 0;
    field.findLine(begin, &lineIndex, &offset);
    int32_t charFormat = -1;
    int32_t paraFormat = -1;
    for (int32_t remaining = end - begin; remaining > 0; ++lineIndex, offset = 0) {
        const ELine* const l = field.line(lineIndex);
        if (!l)
            break;
        for (; offset < l->length() && remaining > 0; ++offset, --remaining) {
            const EChar& c = l->at(offset);
            if (c.charFormat != charFormat) {
                charFormat = c.charFormat;
                const CTECharFormat* const format = field.getCharFormatAt(charFormat);
                mergeCharFormat(merge, format ? *format : field.m_defaultFormat, swf);
            }
            if (c.paraFormat != paraFormat) {
                paraFormat = c.paraFormat;
                const EParaFormat* const format = field.getParaFormatAt(paraFormat);
                mergeParaFormat(merge, format ? *format : field.m_defaultParaFormat);
            }
        }
    }
}

void TextFormatRecord::toCharFormat(ECharFormat& format, int32_t swfVersion) const
{
    if (isSet(kFont) && m_font.value()) {
        const CText name(m_font.value());
        format.setFontName(name.get(), swfVersion);
    }
    if (isSet(kSize)) {
        const int64_t twips = int64_t(m_size) * 20;
        format.m_size = static_cast<int32_t>(-std::clamp(twips, kMinHeightTwips, kMaxHeightTwips));
        format.invalidate();
    }
    auto style = [&](uint32_t bit, uint32_t flag, uint8_t on) {
        if (isSet(bit))
            format.m_styleFlags = on ? format.m_styleFlags | flag : format.m_styleFlags & ~flag;
    };
    style(kBold, ECharFormat::kBold, m_bold);
    style(kItalic, ECharFormat::kItalic, m_italic);
    style(kUnderline, ECharFormat::kUnderline, m_underline);
    style(kKerning, ECharFormat::kKerning, m_kerning);
    if (isSet(kLetterSpacing)) {
        format.m_letterSpacing = pixelsToTwipsRounded(m_letterSpacing);
        format.invalidate();
    }
    if (isSet(kColor))
        format.m_color.argb = 0xFF000000u | static_cast<uint32_t>(m_color);
    // A link without a text leaves the field's as it was below SWF 7.
    if (isSet(kUrl)) {
        if (StringRep16* url = m_url.value()) {
            const CText text(url);
            format.setUrl(text.get(), swfVersion >= 8);
        } else if (swfVersion >= 7) {
            format.setUrl("", true);
        }
    }
    if (isSet(kTarget)) {
        if (StringRep16* target = m_target.value()) {
            const CText text(target);
            format.setTarget(text.get());
        } else if (swfVersion >= 7) {
            format.setTarget("");
        }
    }
}

void TextFormatRecord::toParaFormat(EParaFormat& format) const
{
    if (isSet(kAlign))
        format.m_align = m_align;
    if (isSet(kLeftMargin))
        format.m_leftMargin = pixelsToTwips(m_leftMargin);
    if (isSet(kRightMargin))
        format.m_rightMargin = pixelsToTwips(m_rightMargin);
    if (isSet(kIndent))
        format.m_indent = pixelsToTwips(m_indent);
    if (isSet(kLeading))
        format.m_leading = pixelsToTwips(m_leading);
    if (isSet(kBlockIndent))
        format.m_blockIndent = pixelsToTwips(m_blockIndent);
    if (isSet(kTabStops))
        format.setTabStops(m_tabStops.get(), m_tabStopCount);
    if (isSet(kBullet))
        format.m_bullet = m_bullet != 0;
}

void TextFormatRecord::setRangeFormat(RichEdit& field, int32_t begin, int32_t end) const
{
    const int32_t length = field.m_textLength;
    end = std::min(end, length);
    if (end < 0)
        return;
    begin = std::clamp(begin, 0, length);
    if (begin >= end)
        return;
    const int32_t swf = field.getSwfVersion();
    int32_t lineIndex = 0;
    int32_t offset = 0;
    field.findLine(begin, &lineIndex, &offset);
    const int32_t firstLine = lineIndex;
    int32_t lastLine = lineIndex;
    // The previous character's indexes before and after the change.
    int32_t oldChar = -1;
    int32_t newChar = -1;
    int32_t oldPara = -1;
    int32_t newPara = -1;
    for (int32_t remaining = end - begin; remaining > 0; ++lineIndex, offset = 0) {
        ELine* const l = field.line(lineIndex);
        if (!l)
            break;
        lastLine = lineIndex;
        l->invalidate();
        field.m_wordWrapApplied = false;
        field.m_textWidthCache = -1;
        field.m_maxLineHeightCache = -1;
        for (; offset < l->length() && remaining > 0; ++offset, --remaining) {
            EChar& c = l->chars()[offset];
            if (c.charFormat != oldChar) {
                oldChar = c.charFormat;
                const CTECharFormat* const source = field.getCharFormatAt(oldChar);
                CTECharFormat changed;
                changed = source ? *source : field.m_defaultFormat;
                toCharFormat(changed, swf);
                const int32_t index = field.internCharFormat(changed);
                newChar = index >= 0 ? index : oldChar;
            }
            if (c.paraFormat != oldPara) {
                oldPara = c.paraFormat;
                const EParaFormat* const source = field.getParaFormatAt(oldPara);
                EParaFormat changed(source ? *source : field.m_defaultParaFormat);
                toParaFormat(changed);
                const int32_t index = field.internParaFormat(changed);
                newPara = index >= 0 ? index : oldPara;
            }
            c.charFormat = static_cast<uint16_t>(newChar);
            c.paraFormat = static_cast<uint16_t>(newPara);
        }
    }
    relayout(field, firstLine, lastLine);
}

void TextFormatRecord::relayout(RichEdit& field, int32_t firstLine, int32_t lastLine) const
{
    const int32_t from = std::max(0, firstLine - 1);
    const int32_t swf = field.getSwfVersion();
    const int32_t before = field.lineCount();
    if (swf >= 8) {
        // The touched lines, and the rest when they no longer take as many lines.
        field.relayoutFrom(from, before - lastLine);
        if (field.lineCount() != before)
            field.relayoutFrom(from, 0);
    } else if (swf == 7) {
        field.relayoutFrom(from, 0);
    } else {
        // Each line wrapped again up to the last touched one, wherever the wraps move it.
        for (int32_t i = from; i <= lastLine + (field.lineCount() - before) && i < field.lineCount();)
            i = field.wrapLinesLegacy(i, 0) + 1;
    }
}

void TextFormatRecord::getNewTextFormat(RichEdit& field)
{
    const int32_t swf = field.getSwfVersion();
    // One merge step over a record with nothing set takes every value as it is.
    m_setMask &= ~(kCharAttributes | kParaAttributes);
    Merge merge(*this);
    mergeCharFormat(merge, field.m_defaultFormat, swf);
    mergeParaFormat(merge, field.m_defaultParaFormat);
    m_setMask |= kCharAttributes | kParaAttributes;
}

void TextFormatRecord::setNewTextFormat(RichEdit& field)
{
    const int32_t swf = field.getSwfVersion();
    CTECharFormat charFormat;
    charFormat = field.m_defaultFormat;
    toCharFormat(charFormat, swf);
    EParaFormat paraFormat(field.m_defaultParaFormat);
    toParaFormat(paraFormat);
    field.m_defaultFormat = charFormat;
    field.m_defaultParaFormat = paraFormat;
    // The next selection change keeps the format set here instead of taking the caret's.
    field.m_defaultFormatFromCaret = false;
}

} // namespace vello
