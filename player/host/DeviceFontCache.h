// The host's small cache of device fonts, most recently used first: four entries, the
// least recently used one released when a fifth arrives. The device-text code asks it
// before making a font, and keeps the text engine's device font of each with it (the
// engine's services own those).
#pragma once

#include "platform/Font.h"
#include "platform/Ref.h"

#include <array>
#include <cstdint>
#include <string>

namespace cts {
struct Font;
}

namespace vello {

class DeviceFontCache {
public:
    static constexpr int32_t kCapacity = 4;

    // The first entry of that family name (compared ignoring letter case), exactly that
    // size and that style, moved to the front; none without one.
    platform::Ref<platform::Font> findCachedFont(const char* name, float size, int32_t style);
    // A new front entry without a value.
    void cacheFont(platform::Ref<platform::Font> font, const char* name, float size, int32_t style);
    // The entry of that very font, size and style, in place: its value (the text
    // engine's device font) set, or answered (null without one).
    void setCachedFontValue(cts::Font* value, const platform::Font* font, float size, int32_t style);
    cts::Font* cachedFontValue(const platform::Font* font, float size, int32_t style) const;

    int32_t count() const { return m_count; }
    // Every entry released.
    void clear();

private:
    struct Item {
        platform::Ref<platform::Font> font;
        std::string name;
        float size = 0;
        int32_t style = 0;
        cts::Font* value = nullptr;
    };

    // The index of the first entry of that font, size and style, or -1.
    int32_t findByFont(const platform::Font* font, float size, int32_t style) const;

    std::array<Item, kCapacity> m_items;
    int32_t m_count = 0;
};

} // namespace vello
