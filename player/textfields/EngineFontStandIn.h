// STAND-IN for the text engine's font record until the font and layout engine lands: a
// system family opened by its name, and what the device-font code asks of it (units per
// em, glyphs, advances, the fallback fonts of a character, the platform font it draws
// with). The engine's core services are not needed to open one.
#pragma once

#include "platform/Font.h"
#include "platform/Ref.h"

#include <cstdint>
#include <string_view>

namespace vello {

class EngineFont final : public platform::Object {
public:
    // The font of the system family `family` (UTF-16) in that style; null when the
    // system has no such family.
    static platform::Ref<EngineFont> openDeviceFont(std::u16string_view family, bool bold, bool italic);
    // The walk over the fallback fonts of `code` for `language` (a language tag, "zh-TW"):
    // the first whose glyph for `code` is not 0, in the style of `like`; null when none
    // has one.
    static platform::Ref<EngineFont> fallbackFont(uint32_t code, std::string_view language, const EngineFont& like);

    int32_t unitsPerEm() const { return m_font->unitsPerEm(); }
    // 0: none.
    uint32_t glyphForChar(uint32_t code) const { return m_font->glyphForCharacter(code); }
    // Font units.
    int32_t advanceWidth(uint32_t glyph) const { return m_font->unhintedAdvance(glyph); }
    // The font the drawing context is given for this record's glyphs.
    const platform::Ref<platform::Font>& platformFont() const { return m_font; }

private:
    explicit EngineFont(platform::Ref<platform::Font> font)
        : m_font(std::move(font))
    {
    }

    platform::Ref<platform::Font> m_font;
};

// The engine's face name for a family in a style; none is known yet, so callers use the
// family itself.
inline const char* deviceFaceName(const char* /*family*/, bool /*bold*/, bool /*italic*/)
{
    return nullptr;
}

} // namespace vello
