#include "player/host/DeviceFontCache.h"

#include "player/core/CString.h"

#include <algorithm>
#include <utility>

namespace vello {

platform::Ref<platform::Font> DeviceFontCache::findCachedFont(const char* name, float size, int32_t style)
{
    for (int32_t i = 0; i < m_count; ++i) {
        Item& item = m_items[size_t(i)];
        if (item.size != size || item.style != style || !stringEqualNoCase(item.name.c_str(), name ? name : ""))
            continue;
        // The entries before it move back by one.
        std::rotate(m_items.begin(), m_items.begin() + i, m_items.begin() + i + 1);
        return m_items.front().font;
    }
    return nullptr;
}

void DeviceFontCache::cacheFont(platform::Ref<platform::Font> font, const char* name, float size, int32_t style)
{
    if (m_count == kCapacity)
        m_items[kCapacity - 1] = Item{};
    else
        ++m_count;
    std::rotate(m_items.begin(), m_items.begin() + (m_count - 1), m_items.begin() + m_count);
    m_items.front() = Item{std::move(font), name ? name : "", size, style, nullptr};
}

int32_t DeviceFontCache::findByFont(const platform::Font* font, float size, int32_t style) const
{
    for (int32_t i = 0; i < m_count; ++i) {
        const Item& item = m_items[size_t(i)];
        if (item.font.get() == font && item.size == size && item.style == style)
            return i;
    }
    return -1;
}

void DeviceFontCache::setCachedFontValue(cts::Font* value, const platform::Font* font, float size, int32_t style)
{
    const int32_t index = findByFont(font, size, style);
    if (index >= 0)
        m_items[size_t(index)].value = value;
}

cts::Font* DeviceFontCache::cachedFontValue(const platform::Font* font, float size, int32_t style) const
{
    const int32_t index = findByFont(font, size, style);
    return index >= 0 ? m_items[size_t(index)].value : nullptr;
}

void DeviceFontCache::clear()
{
    for (Item& item : m_items)
        item = Item{};
    m_count = 0;
}

} // namespace vello
