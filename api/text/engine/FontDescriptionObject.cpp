#include "api/text/engine/FontDescriptionObject.h"

#include "api/text/engine/FontNameList.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "player/core/SCharacter.h"
#include "player/host/CorePlayer.h"
#include "player/movie/ScriptPlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "player/textfields/EDevice.h"
#include "text/layout/CoreServices.h"
#include "text/layout/Errors.h"

#include "vm/builtins/ErrorClass.h"
#include "vm/core/AvmCore.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/VTable.h"

#include <string>
#include <string_view>

namespace ovrik {

namespace {

constexpr EnumEntry kWeightNames[] = {{"normal", 0}, {"bold", 1}, {nullptr, 0}};
constexpr EnumEntry kPostureNames[] = {{"normal", 0}, {"italic", 1}, {nullptr, 0}};
constexpr EnumEntry kLookupNames[] = {{"device", 0}, {"embeddedCFF", 1}, {nullptr, 0}};
constexpr EnumEntry kRenderingModeNames[] = {
    {"cff", FontDescriptionRecord::kRenderCff},
    {"normal", FontDescriptionRecord::kRenderNormal},
    {nullptr, 0},
};
constexpr EnumEntry kCffHintingNames[] = {
    {"none", FontDescriptionRecord::kHintingNone},
    {"horizontalStem", FontDescriptionRecord::kHintingHorizontalStem},
    {nullptr, 0},
};

// The movie fonts' style bits.
constexpr int32_t kStyleBold = 1;
constexpr int32_t kStyleItalic = 2;

PlayerToplevel* toplevelOf(ScriptObject* object)
{
    return static_cast<PlayerToplevel*>(object->toplevel());
}

vello::CorePlayer* playerOf(const ScriptObject* object)
{
    return static_cast<vello::CorePlayer*>(getCorePlayerOfObject(object));
}

// The style bits of a weight and a posture, checked in that order.
int32_t styleOf(PlayerToplevel* toplevel, String* weight, String* posture)
{
    toplevel->checkNull(weight, "fontWeight");
    toplevel->checkNull(posture, "fontPosture");
    const int32_t bold = toplevel->enumValueFromString(kWeightNames, "fontWeight", weight);
    const int32_t italic = toplevel->enumValueFromString(kPostureNames, "fontPosture", posture);
    return (bold ? kStyleBold : 0) | (italic ? kStyleItalic : 0);
}

// The movie whose code runs now; none outside script code.
vello::ScriptPlayer* runningMovie(PlayerToplevel* toplevel)
{
    auto* const core = static_cast<PlayerAvmCore*>(toplevel->core());
    return core && core->callingCodeContext() ? toplevel->getCurrentScriptPlayer() : nullptr;
}

// The running movie's text-engine font of that name and style, when it has its data.
cts::Font* embeddedEngineFont(PlayerToplevel* toplevel, const char* name, int32_t style)
{
    vello::ScriptPlayer* const movie = runningMovie(toplevel);
    vello::SCharacter* const font = movie ? movie->findFontByStyle(name, style, true, false) : nullptr;
    return font ? font->fontEngineInstance() : nullptr;
}

// The engine's device font of a UTF-16 family in a style; null for none.
cts::Font* deviceEngineFont(cts::CoreServices* services, const char16_t* name, uint32_t length, bool bold,
                            bool italic)
{
    if (!services || !services->fontRequest || !name)
        return nullptr;
    // Held against the out-of-memory purge while the cache opens a font, without waiting:
    // when the engine is busy already (line creation asking for its fonts), the purge
    // stays away as it is.
    cts::EngineBusyGuard busy(services->engineLock);
    busy.acquire(true);
    cts::ErrorCell err = 0;
    return services->fontRequest(services->fontRequestContext, &err, reinterpret_cast<const uint16_t*>(name), length,
                                 bold, italic);
}

} // namespace

FontDescriptionRecord::FontDescriptionRecord(vello::CorePlayer* player, String* emptyName)
    : m_player(player)
    , m_fontName(emptyName)
{
}

// --- The class

ScriptObject* FontDescriptionClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) FontDescriptionObject(ivtable, prototype);
}

bool FontDescriptionClass::isFontCompatible(String* fontName, String* fontWeight, String* fontPosture)
{
    if (!fontName || fontName->length() == 0)
        return false;
    PlayerToplevel* const toplevel = toplevelOf(this);
    const int32_t style = styleOf(toplevel, fontWeight, fontPosture);
    const Utf8StringHolder name(fontName);
    return embeddedEngineFont(toplevel, name.c_str(), style) != nullptr;
}

bool FontDescriptionClass::isDeviceFontCompatible(String* fontName, String* fontWeight, String* fontPosture)
{
    PlayerToplevel* const toplevel = toplevelOf(this);
    toplevel->checkNull(fontName, "fontName");
    const int32_t style = styleOf(toplevel, fontWeight, fontPosture);
    vello::CorePlayer* const player = playerOf(this);
    const Utf16StringHolder name(fontName);
    // The device cache keeps the fonts it makes: nothing is held here to release.
    return deviceEngineFont(player ? player->textEngineServices() : nullptr, name.units(), uint32_t(name.length()),
                            style & kStyleBold, style & kStyleItalic)
           != nullptr;
}

// --- The object

FontDescriptionObject::FontDescriptionObject(VTable* vtable, ScriptObject* delegate)
    : ScriptObject(vtable, delegate)
    , m_record(playerOf(this), core()->strings().emptyString())
{
}

void FontDescriptionObject::checkUnlocked()
{
    if (m_locked) {
        PlayerToplevel* const toplevel = toplevelOf(this);
        ErrorClass::throwError(toplevel->getPlayerClass(playerglobal::cid::IllegalOperationError),
                               errors::kFontDescriptionLocked);
    }
}

void FontDescriptionObject::set_fontName(String* value)
{
    checkUnlocked();
    toplevelOf(this)->checkNull(value, "fontName");
    m_record.m_fontName.set(gc(), this, value);
}

String* FontDescriptionObject::get_fontWeight()
{
    return core()->internConstantString(m_record.m_bold ? "bold" : "normal");
}

void FontDescriptionObject::set_fontWeight(String* value)
{
    checkUnlocked();
    m_record.m_bold = uint8_t(toplevelOf(this)->enumValueFromString(kWeightNames, "fontWeight", value));
}

String* FontDescriptionObject::get_fontPosture()
{
    return core()->internConstantString(m_record.m_italic ? "italic" : "normal");
}

void FontDescriptionObject::set_fontPosture(String* value)
{
    checkUnlocked();
    m_record.m_italic = uint8_t(toplevelOf(this)->enumValueFromString(kPostureNames, "fontPosture", value));
}

String* FontDescriptionObject::get_fontLookup()
{
    return core()->internConstantString(m_record.m_embeddedCFF ? "embeddedCFF" : "device");
}

void FontDescriptionObject::set_fontLookup(String* value)
{
    checkUnlocked();
    m_record.m_embeddedCFF = uint8_t(toplevelOf(this)->enumValueFromString(kLookupNames, "fontLookup", value));
}

String* FontDescriptionObject::get_renderingMode()
{
    const int32_t code = m_record.m_renderingMode;
    return code == FontDescriptionRecord::kRenderCff || code == FontDescriptionRecord::kRenderNormal
               ? core()->internConstantString(kRenderingModeNames[code].text)
               : nullptr;
}

void FontDescriptionObject::set_renderingMode(String* value)
{
    checkUnlocked();
    m_record.m_renderingMode = toplevelOf(this)->enumValueFromString(kRenderingModeNames, "renderingMode", value);
}

String* FontDescriptionObject::get_cffHinting()
{
    const int32_t code = m_record.m_cffHinting;
    return code == FontDescriptionRecord::kHintingNone || code == FontDescriptionRecord::kHintingHorizontalStem
               ? core()->internConstantString(kCffHintingNames[code].text)
               : nullptr;
}

void FontDescriptionObject::set_cffHinting(String* value)
{
    checkUnlocked();
    m_record.m_cffHinting = toplevelOf(this)->enumValueFromString(kCffHintingNames, "cffHinting", value);
}

void FontDescriptionObject::set_locked(bool value)
{
    checkUnlocked();
    m_locked = value;
}

// --- The engine font of a description

cts::Font* findTextEngineFont(PlayerToplevel* toplevel, const FontDescriptionRecord* record)
{
    auto* const core = static_cast<PlayerAvmCore*>(toplevel->core());
    vello::CorePlayer* const player =
        record && record->m_player ? record->m_player : static_cast<vello::CorePlayer*>(core->player());
    cts::CoreServices* const services = player ? player->textEngineServices() : nullptr;
    if (record && record->m_fontName.value()) {
        const Utf8StringHolder text(record->m_fontName.value());
        const int32_t style = (record->m_bold ? kStyleBold : 0) | (record->m_italic ? kStyleItalic : 0);
        for (const std::string_view listed : splitFontNames(text.c_str() ? text.c_str() : "")) {
            const std::string name(listed);
            cts::Font* found = nullptr;
            if (record->m_embeddedCFF) {
                found = embeddedEngineFont(toplevel, name.c_str(), style);
            } else {
                const Utf16StringHolder family(
                    core->newStringUTF8(vello::mapGenericFontNameTextEngine(name.c_str())));
                found = deviceEngineFont(services, family.units(), uint32_t(family.length()), record->m_bold,
                                         record->m_italic);
            }
            if (found)
                return found;
        }
    }
    if (!services)
        return nullptr;
    cts::ErrorCell err = 0;
    return services->getBuiltinFont(&err);
}

} // namespace ovrik
