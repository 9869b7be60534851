// The character and paragraph formats of classic text fields. Every character of a field
// (`EChar`) names one entry of each of its field's two format tables by index; the
// tables keep each distinct format once (`FormatTable`, interned by the formats'
// equality).
#pragma once

#include "player/core/VelloString.h"

#include "render/software/Geometry.h"

#include "platform/Font.h"

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace vello {

class CTEDevice;
class EDevice;
class RichEdit;
class TextFieldHost;

// One character of a field's text: its code unit and the indexes of its character and
// paragraph formats.
struct EChar {
    uint16_t code = 0;
    uint16_t charFormat = 0;
    uint16_t paraFormat = 0;
};

// The longest stored font name and link, in bytes; the link target keeps at most
// `kTargetSize` - 1 bytes and its terminator.
constexpr int32_t kMaxFontNameBytes = 128;
constexpr int32_t kMaxUrlBytes = 128;
constexpr int32_t kTargetSize = 32;

// The length of the longest head of `text` (`length` bytes of UTF-8) of at most `limit`
// bytes that ends on a character boundary, so a cut name stays valid text.
int32_t utf8CutLength(const char* text, int32_t length, int32_t limit);

// A character format: font, size, style, colour and link. Sizes are twips; the three
// metrics are device units, -1 until the format is resolved on a device.
class ECharFormat {
public:
    static constexpr uint32_t kBold = 0x1;
    static constexpr uint32_t kItalic = 0x2;
    static constexpr uint32_t kUnderline = 0x8;
    // Line breaking below SWF 6 follows the double-byte rule.
    static constexpr uint32_t kDoubleByteBreaks = 0x40;
    static constexpr uint32_t kKerning = 0x100;
    // The three metrics are valid for the device the format was last resolved on.
    static constexpr uint32_t kMetricsResolved = 0x4000;

    ECharFormat() = default;
    ECharFormat(const ECharFormat& other) { copyFrom(other); }
    ECharFormat& operator=(const ECharFormat& other)
    {
        copyFrom(other);
        return *this;
    }
    virtual ~ECharFormat() = default;

    // Empties both names, then stores `name` in the slot of `swfVersion` (the native
    // code page to SWF 5, UTF-8 after), cut to 128 bytes.
    virtual void setFontName(const char* name, int32_t swfVersion);
    // Makes the format the device's current one.
    virtual void selectOnDevice(EDevice& device, int32_t swfVersion) = 0;

    void init(const char* name, int32_t size, uint32_t flags, render::SRGB color, int32_t swfVersion);
    // The whole link with `keepLength` (SWF 8 and later), else its first 128 bytes.
    void setUrl(const char* url, bool keepLength);
    // At most 31 bytes of `target`.
    void setTarget(const char* target);
    // Every field, the metrics included.
    void copyFrom(const ECharFormat& other);
    // The same font, link and look: the metrics and the resolved bit are not compared,
    // the target is compared ignoring ASCII case.
    bool equals(const ECharFormat& other) const;
    // The metrics become unknown.
    void invalidate();
    // Selects the format on `device` and takes its metrics there, unless they are known.
    void resolve(EDevice& device, int32_t swfVersion);

    // The name of the slot `swfVersion` reads.
    const VelloString& fontName(int32_t swfVersion) const { return swfVersion <= 5 ? m_fontNameNative : m_fontName; }

    VelloString m_fontNameNative;
    VelloString m_fontName;
    char m_target[kTargetSize] = {};
    VelloString m_url;
    VelloString m_auxName;
    uint32_t m_styleFlags = 0;
    render::SRGB m_color{0xff000000};
    // Negative: the font height in twips, negated.
    int32_t m_size = -1;
    int32_t m_letterSpacing = 0;
    int32_t m_ascent = -1;
    int32_t m_descent = -1;
    int32_t m_tabUnit = -1;
};

// The character format on this platform's device: it keeps the system font made for it
// (DeviceFonts.cpp) while its style flags stay those the font was made for.
class CTECharFormat final : public ECharFormat {
public:
    CTECharFormat() = default;
    CTECharFormat(const CTECharFormat& other)
        : ECharFormat(other)
    {
    }
    explicit CTECharFormat(const ECharFormat& other)
        : ECharFormat(other)
    {
    }
    // A copy never shares the platform font.
    CTECharFormat& operator=(const ECharFormat& other)
    {
        copyFrom(other);
        setPlatformFont(nullptr, 0);
        return *this;
    }
    CTECharFormat& operator=(const CTECharFormat& other) { return *this = static_cast<const ECharFormat&>(other); }

    void setFontName(const char* name, int32_t swfVersion) override;
    void selectOnDevice(EDevice& device, int32_t swfVersion) override;

    // Keeps `font`, made for the style flags `flags`; a change of font invalidates the
    // metrics.
    void setPlatformFont(platform::Ref<platform::Font> font, uint32_t flags);
    const platform::Ref<platform::Font>& currentPlatformFont() const { return m_platformFont; }
    // The device font of the format in `field` (either may be null): the one kept, else
    // the first of its comma-separated names (the generic ones mapped) that the system
    // has, else the fallback family of the field's version and language, else the system
    // font; null only when no name is valid UTF-8 and no fallback exists.
    const platform::Ref<platform::Font>& platformFont(TextFieldHost* player, RichEdit* field, int32_t swfVersion);

private:
    platform::Ref<platform::Font> m_platformFont;
    uint32_t m_platformFontFlags = 0;
};

// A paragraph format: alignment, margins, indents, leading, bullet and tab stops, with
// per-line insets set around inline images. Distances are twips, tab stops pixels.
class EParaFormat {
public:
    enum Align : int32_t { kLeft = 0, kRight = 1, kCenter = 2, kJustify = 3 };

    EParaFormat() = default;
    EParaFormat(const EParaFormat& other) { *this = other; }
    // Everything but `m_auxName`.
    EParaFormat& operator=(const EParaFormat& other);
    // The insets over this format's lines, then margins, alignment, indents, bullet, tab
    // stops and leading; `m_auxName` is not compared.
    bool operator==(const EParaFormat& other) const;
    bool operator!=(const EParaFormat& other) const { return !(*this == other); }

    // No insets, margins, indents, leading or tab stops.
    bool isDefault() const;
    // Both inset arrays become `count` zero entries.
    void resizeInsets(uint32_t count);
    // A per-line inset; the arrays grow to line + 10 entries for a line beyond them.
    void setLeftInset(uint32_t line, uint16_t value);
    void setRightInset(uint32_t line, uint16_t value);
    // The margin of line `line`: its inset when non-zero and above the margin.
    int32_t leftMarginOfLine(uint32_t line) const;
    int32_t rightMarginOfLine(uint32_t line) const;
    uint32_t lineCount() const { return static_cast<uint32_t>(m_lineLeftMargins.size()); }

    // Tab stops: "10,,30" is 10, 0 and 30; every character but digits and commas is
    // passed over.
    void parseTabStops(const char* text);
    void writeTabStops(VelloString& out) const;
    void setTabStops(const int32_t* stops, int32_t count);
    bool equalTabStops(const EParaFormat& other) const { return m_tabStops == other.m_tabStops; }

    std::vector<int32_t> m_tabStops;
    int32_t m_align = kLeft;
    std::vector<uint16_t> m_lineLeftMargins = std::vector<uint16_t>(1, 0);
    std::vector<uint16_t> m_lineRightMargins = std::vector<uint16_t>(1, 0);
    int32_t m_leftMargin = 0;
    int32_t m_rightMargin = 0;
    int32_t m_indent = 0;
    int32_t m_leading = 0;
    int32_t m_blockIndent = 0;
    bool m_bullet = false;
    VelloString m_auxName;

private:
    void growInsets(uint32_t line);
};

inline bool formatsEqual(const ECharFormat& a, const ECharFormat& b)
{
    return a.equals(b);
}
inline bool formatsEqual(const EParaFormat& a, const EParaFormat& b)
{
    return a == b;
}

// A field's table of interned formats. Entries are never removed or reordered while the
// table lives, so an index a character holds stays valid.
template <class Format>
class FormatTable {
public:
    // The index of the entry equal to `candidate`, added when there is none; -1 when the
    // table cannot grow (it stays as it was).
    int32_t intern(const Format& candidate)
    {
        for (int32_t i = 0; i < m_count; ++i) {
            if (formatsEqual(m_entries[i], candidate))
                return i;
        }
        if (m_count == m_capacity && !grow())
            return -1;
        m_entries[m_count] = candidate;
        return m_count++;
    }
    // The entry at `index`, null outside the table.
    Format* at(int32_t index) const { return index >= 0 && index < m_count ? &m_entries[index] : nullptr; }
    int32_t count() const { return m_count; }
    int32_t capacity() const { return m_capacity; }
    // Keeps the first `count` entries; only for a text that no longer uses the others.
    void cutTo(int32_t count) { m_count = count < 0 ? 0 : (count < m_count ? count : m_count); }

private:
    bool grow()
    {
        const int32_t capacity = m_capacity < 1 ? 1 : m_capacity * 2;
        std::unique_ptr<Format[]> entries(new (std::nothrow) Format[capacity]);
        if (!entries)
            return false;
        for (int32_t i = 0; i < m_count; ++i)
            entries[i] = m_entries[i];
        m_entries = std::move(entries);
        m_capacity = capacity;
        return true;
    }

    std::unique_ptr<Format[]> m_entries;
    int32_t m_count = 0;
    int32_t m_capacity = 0;
};

} // namespace vello
