#include "player/script2/XMLEscaping.h"

#include "player/core/StringRep16.h"
#include "player/script2/Script2Host.h"

#include "memory/GC.h"

#include <climits>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vello {

namespace {

// The entity of a unit markup gives a meaning, or an empty view.
std::u16string_view entityOf(char16_t unit)
{
    switch (unit) {
    case u'"':
        return u"&quot;";
    case u'&':
        return u"&amp;";
    case u'\'':
        return u"&apos;";
    case u'<':
        return u"&lt;";
    case u'>':
        return u"&gt;";
    default:
        return {};
    }
}

} // namespace

void escapeXMLText(Script2Host& player, StringRep16*& text)
{
    const int32_t length = text->length();
    const char16_t* units = text->buffer();
    int32_t first = 0;
    while (first < length && entityOf(units[first]).empty())
        ++first;
    if (first == length)
        return;
    std::vector<char16_t> escaped(units, units + first);
    escaped.reserve(size_t(length) + 16);
    for (int32_t i = first; i < length; ++i) {
        const std::u16string_view entity = entityOf(units[i]);
        if (entity.empty())
            escaped.push_back(units[i]);
        else
            escaped.insert(escaped.end(), entity.begin(), entity.end());
    }
    if (escaped.size() > size_t(INT32_MAX))
        Gelmo::GC::abortTooLarge();
    text = StringRep16::create(player.gc(), escaped.data(), int32_t(escaped.size()), text->codePage());
}

} // namespace vello
