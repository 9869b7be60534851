#include "player/textfields/TextFormats.h"

#include "player/textfields/EDevice.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace vello {

namespace {

bool isContinuationByte(char byte)
{
    return (static_cast<uint8_t>(byte) & 0xc0) == 0x80;
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalIgnoringAsciiCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        if (asciiLower(*a) != asciiLower(*b))
            return false;
    }
    return *a == *b;
}

int32_t textLength(const char* text)
{
    return text ? static_cast<int32_t>(std::strlen(text)) : 0;
}

// Stores `text` in `slot`, cut to `limit` bytes on a character boundary.
void storeCut(VelloString& slot, const char* text, int32_t limit)
{
    const int32_t length = textLength(text);
    slot.assignChars(text ? text : "", utf8CutLength(text, length, limit));
}

uint16_t insetAt(const std::vector<uint16_t>& insets, uint32_t line)
{
    return line < insets.size() ? insets[line] : 0;
}

int32_t marginOfLine(const std::vector<uint16_t>& insets, uint32_t line, int32_t margin)
{
    const int32_t inset = insetAt(insets, line);
    return inset != 0 ? std::max(inset, margin) : margin;
}

} // namespace

int32_t utf8CutLength(const char* text, int32_t length, int32_t limit)
{
    if (length <= limit)
        return length;
    int32_t cut = limit;
    // The byte after the cut continues a character that began before it: the whole
    // character goes.
    while (cut > 0 && isContinuationByte(text[cut]))
        --cut;
    return cut;
}

// ---- ECharFormat ----

void ECharFormat::setFontName(const char* name, int32_t swfVersion)
{
    m_fontNameNative.clear();
    m_fontName.clear();
    if (swfVersion <= 5) {
        // Native code-page text has no UTF-8 boundaries to keep.
        m_fontNameNative.assignChars(name ? name : "", std::min(textLength(name), kMaxFontNameBytes));
    } else {
        storeCut(m_fontName, name, kMaxFontNameBytes);
    }
    invalidate();
}

void ECharFormat::init(const char* name, int32_t size, uint32_t flags, render::SRGB color, int32_t swfVersion)
{
    setFontName(name, swfVersion);
    m_size = size;
    m_styleFlags = flags;
    m_color = color;
    m_target[0] = 0;
    m_url.clear();
    m_auxName.clear();
    m_ascent = m_descent = m_tabUnit = -1;
}

void ECharFormat::setUrl(const char* url, bool keepLength)
{
    const int32_t length = textLength(url);
    m_url.assignChars(url ? url : "", keepLength ? length : utf8CutLength(url, length, kMaxUrlBytes));
    invalidate();
}

void ECharFormat::setTarget(const char* target)
{
    const int32_t length = utf8CutLength(target, textLength(target), kTargetSize - 1);
    std::memset(m_target, 0, sizeof m_target);
    if (length > 0)
        std::memcpy(m_target, target, static_cast<size_t>(length));
    invalidate();
}

void ECharFormat::copyFrom(const ECharFormat& other)
{
    if (&other == this)
        return;
    m_fontNameNative = other.m_fontNameNative;
    m_fontName = other.m_fontName;
    std::memcpy(m_target, other.m_target, sizeof m_target);
    m_url = other.m_url;
    m_auxName = other.m_auxName;
    m_styleFlags = other.m_styleFlags;
    m_color = other.m_color;
    m_size = other.m_size;
    m_letterSpacing = other.m_letterSpacing;
    m_ascent = other.m_ascent;
    m_descent = other.m_descent;
    m_tabUnit = other.m_tabUnit;
}

bool ECharFormat::equals(const ECharFormat& other) const
{
    return m_fontNameNative == other.m_fontNameNative && m_fontName == other.m_fontName
           && equalIgnoringAsciiCase(m_target, other.m_target) && m_url == other.m_url && m_auxName == other.m_auxName
           && m_size == other.m_size
           && (m_styleFlags & ~kMetricsResolved) == (other.m_styleFlags & ~kMetricsResolved)
           && m_color.argb == other.m_color.argb && m_letterSpacing == other.m_letterSpacing;
}

void ECharFormat::invalidate()
{
    m_ascent = m_descent = m_tabUnit = -1;
    m_styleFlags &= ~kMetricsResolved;
}

// ---- CTECharFormat ----

void CTECharFormat::setFontName(const char* name, int32_t swfVersion)
{
    ECharFormat::setFontName(name, swfVersion);
    setPlatformFont(nullptr, 0);
}

void CTECharFormat::selectOnDevice(EDevice& device, int32_t swfVersion)
{
    if (auto* platform = dynamic_cast<CTEDevice*>(&device))
        platform->setFormat(*this, swfVersion);
}

void CTECharFormat::setPlatformFont(platform::Ref<platform::Font> font, uint32_t flags)
{
    if (font.get() == m_platformFont.get())
        return;
    m_platformFont = std::move(font);
    m_platformFontFlags = flags;
    invalidate();
}

// ---- EParaFormat ----

EParaFormat& EParaFormat::operator=(const EParaFormat& other)
{
    if (&other == this)
        return *this;
    m_align = other.m_align;
    m_leftMargin = other.m_leftMargin;
    m_rightMargin = other.m_rightMargin;
    m_lineLeftMargins = other.m_lineLeftMargins;
    m_lineRightMargins = other.m_lineRightMargins;
    m_indent = other.m_indent;
    m_blockIndent = other.m_blockIndent;
    m_bullet = other.m_bullet;
    m_leading = other.m_leading;
    m_tabStops = other.m_tabStops;
    return *this;
}

bool EParaFormat::operator==(const EParaFormat& other) const
{
    // Over this format's lines; a line the other format has no inset for counts as 0.
    for (uint32_t line = 0; line < lineCount(); ++line) {
        if (m_lineLeftMargins[line] != insetAt(other.m_lineLeftMargins, line)
            || insetAt(m_lineRightMargins, line) != insetAt(other.m_lineRightMargins, line))
            return false;
    }
    return m_leftMargin == other.m_leftMargin && m_rightMargin == other.m_rightMargin && m_align == other.m_align
           && m_indent == other.m_indent && m_blockIndent == other.m_blockIndent && m_bullet == other.m_bullet
           && m_tabStops == other.m_tabStops && m_leading == other.m_leading;
}

bool EParaFormat::isDefault() const
{
    auto zero = [](uint16_t inset) { return inset == 0; };
    return std::all_of(m_lineLeftMargins.begin(), m_lineLeftMargins.end(), zero)
           && std::all_of(m_lineRightMargins.begin(), m_lineRightMargins.end(), zero) && m_leftMargin == 0
           && m_rightMargin == 0 && m_indent == 0 && m_blockIndent == 0 && m_leading == 0 && m_tabStops.empty();
}

void EParaFormat::resizeInsets(uint32_t count)
{
    m_lineLeftMargins.assign(count, 0);
    m_lineRightMargins.assign(count, 0);
}

void EParaFormat::growInsets(uint32_t line)
{
    if (line < lineCount())
        return;
    m_lineLeftMargins.resize(line + 10, 0);
    m_lineRightMargins.resize(line + 10, 0);
}

void EParaFormat::setLeftInset(uint32_t line, uint16_t value)
{
    growInsets(line);
    m_lineLeftMargins[line] = value;
}

void EParaFormat::setRightInset(uint32_t line, uint16_t value)
{
    growInsets(line);
    m_lineRightMargins[line] = value;
}

void EParaFormat::parseTabStops(const char* text)
{
    m_tabStops.clear();
    if (!text || !*text)
        return;
    m_tabStops.push_back(0);
    for (const char* c = text; *c; ++c) {
        if (*c == ',') {
            m_tabStops.push_back(0);
        } else if (*c >= '0' && *c <= '9') {
            // A run of digits beyond the range stays at the largest stop instead of
            // wrapping round.
            int32_t& stop = m_tabStops.back();
            const int64_t value = int64_t(stop) * 10 + (*c - '0');
            stop = value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
        }
    }
}

void EParaFormat::writeTabStops(VelloString& out) const
{
    out.clear();
    for (size_t i = 0; i < m_tabStops.size(); ++i) {
        if (i > 0)
            out.appendChar(',');
        out.appendInt(m_tabStops[i], 10);
    }
}

void EParaFormat::setTabStops(const int32_t* stops, int32_t count)
{
    m_tabStops.clear();
    if (stops && count > 0)
        m_tabStops.assign(stops, stops + count);
}

int32_t EParaFormat::leftMarginOfLine(uint32_t line) const
{
    return marginOfLine(m_lineLeftMargins, line, m_leftMargin);
}

int32_t EParaFormat::rightMarginOfLine(uint32_t line) const
{
    return marginOfLine(m_lineRightMargins, line, m_rightMargin);
}

} // namespace vello
