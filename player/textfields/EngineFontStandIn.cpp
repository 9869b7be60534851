#include "player/textfields/EngineFontStandIn.h"

#include "platform/Utf8.h"

#include <map>
#include <string>
#include <tuple>

namespace vello {

namespace {

// The size the records open their fonts at; the device scales font units itself.
constexpr double kRecordSize = 12;

} // namespace

platform::Ref<EngineFont> EngineFont::openDeviceFont(std::u16string_view family, bool bold, bool italic)
{
    const std::string name = platform::utf16ToUtf8(family, platform::UnpairedSurrogates::replacedBy(platform::kReplacementCharacter));
    platform::Ref<platform::Font> font = platform::Font::named(name, kRecordSize, bold, italic);
    if (!font)
        return nullptr;
    return platform::Ref<EngineFont>(new EngineFont(std::move(font)));
}

platform::Ref<EngineFont> EngineFont::fallbackFont(uint32_t code, std::string_view language, const EngineFont& like)
{
    // Asking the system sorts every installed face: the answer is kept for the process,
    // per character, language and style.
    using Key = std::tuple<uint32_t, std::string, bool, bool>;
    static std::map<Key, platform::Ref<EngineFont>> found;
    const bool bold = like.m_font->isBold();
    const bool italic = like.m_font->isItalic();
    const Key key{code, std::string(language), bold, italic};
    if (auto known = found.find(key); known != found.end())
        return known->second;
    platform::Ref<EngineFont> result;
    for (const std::string& family : platform::FontCatalog::fallbackFamilies(code, language)) {
        platform::Ref<platform::Font> font = platform::Font::named(family, kRecordSize, bold, italic);
        if (font && font->glyphForCharacter(code) != 0) {
            result = platform::Ref<EngineFont>(new EngineFont(std::move(font)));
            break;
        }
    }
    found.emplace(key, result);
    return result;
}

} // namespace vello
