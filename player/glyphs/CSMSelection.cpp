#include "player/glyphs/CSMSelection.h"

#include "player/core/SCharacter.h"
#include "player/display/DisplayHost.h"
#include "player/display/DisplayMovie.h"
#include "player/display/DisplayTimeline.h"
#include "player/display/SObject.h"
#include "player/glyphs/CSMSettings.h"
#include "player/objects/ScriptAtom.h"
#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptProperty.h"

#include <climits>
#include <memory>

namespace saffron {

namespace {

constexpr uint16_t kDefineFont4 = 91;
constexpr int32_t kFontStyleBits = 0x03;
// The small-text mark of the font tables' keys.
constexpr int32_t kSmallTextMark = 0x40;
constexpr int32_t kLightThreshold = 20000;
// Font kinds (the alignment zones' table hint).
constexpr int32_t kKindThin = 0;
constexpr int32_t kKindMedium = 1;
constexpr int32_t kKindThick = 2;

CSMTable* findIn(const CSMTables* tables, const vello::VelloString& name, int32_t style)
{
    return tables ? tables->find(name, style) : nullptr;
}

const char* kindTableName(int32_t kind)
{
    switch (kind) {
    case kKindMedium:
        return "Arial";
    case kKindThick:
        return "Arial Black";
    case kKindThin:
        return "Courier New";
    default:
        return "default";
    }
}

// A member read as a number when it holds one; anything else leaves `*out`.
void readNumberMember(vello::ScriptObject* object, const char* name, float* out)
{
    vello::ScriptProperty* const record = object->findMemberByName(name);
    if (!record)
        return;
    const vello::ScriptAtom value =
        record->m_value.tag() == vello::ScriptAtom::kBox ? record->m_value.boxedValue() : record->m_value;
    if (value.tag() == vello::ScriptAtom::kInteger)
        *out = float(value.intValue());
    else if (value.tag() == vello::ScriptAtom::kNumber && value.pointer())
        *out = float(value.numberValue());
}

vello::ScriptObject* objectOf(const vello::ScriptAtom& value)
{
    return value.kind() == vello::ScriptAtom::kObject ? static_cast<vello::ScriptObject*>(value.untaggedPointer())
                                                      : nullptr;
}

} // namespace

CSMTable* tableForFont(const CSMTables& builtin, const vello::DisplayMovie* movie, const vello::VelloString& name,
                       const vello::SCharacter* font)
{
    if (!font)
        return nullptr;
    if (font->tagCode == kDefineFont4)
        return builtin.find("Arial", kStyleNormal);
    const CSMTables* const own = movie ? movie->m_csmTables : nullptr;
    const int32_t style = font->area.font.fontFlags & kFontStyleBits;
    if (CSMTable* table = findIn(own, name, style))
        return table;
    if (CSMTable* table = builtin.find(name, style))
        return table;
    if (CSMTable* table = findIn(own, name, kStyleNormal))
        return table;
    if (CSMTable* table = builtin.find(name, kStyleNormal))
        return table;
    return builtin.find(kindTableName(font->area.font.csmTableHint), kStyleNormal);
}

CSMTable* fontTable(const CSMTables& builtin, const vello::DisplayMovie* movie, const vello::VelloString& name,
                    vello::SCharacter* font)
{
    if (!font)
        return nullptr;
    uint64_t& kept = font->area.font.csmTableSerial;
    if (CSMTable* const table = CSMTable::bySerial(kept))
        return table;
    CSMTable* const table = tableForFont(builtin, movie, name, font);
    kept = table ? table->serial() : 0;
    return table;
}

int32_t colorTypeOf(render::SRGB colour)
{
    const int32_t blue = int32_t(colour.argb & 0xff);
    const int32_t green = int32_t((colour.argb >> 8) & 0xff);
    const int32_t red = int32_t((colour.argb >> 16) & 0xff);
    return 11 * blue + 59 * green + 30 * red > kLightThreshold ? 1 : 0;
}

CSMEntry selectCutoffs(const CSMTable& table, const vello::SObject* object, const CSMTables* builtin,
                       render::SRGB colour, float size, const CSMSettings* settings)
{
    const int32_t colorType = colorTypeOf(colour);
    const CSMEntry* lower = nullptr;
    const CSMEntry* upper = nullptr;
    table.findEntries(object, builtin, size, colorType, &lower, &upper);
    if (!lower && !upper)
        table.findEntries(object, builtin, size, 1 - colorType, &lower, &upper);
    // With no entry at all the default entry stands in (interpolateCutoffs' fallback).
    CSMEntry result;
    CSMTable::interpolateCutoffs(settings, size, &result, lower, upper);
    return result;
}

vello::SCharacter* resetFontTable(vello::DisplayMovie* movie, const char* name, int32_t style)
{
    auto* const player = movie ? dynamic_cast<vello::DisplayHost*>(movie->bitmapHost()) : nullptr;
    if (!player || !name)
        return nullptr;
    vello::SCharacter* font = player->findMovieFont(movie, name, kStyleNormal, false);
    if (!font)
        font = player->findMovieFont(movie, name, style, true);
    if (!font)
        font = player->findMovieFont(movie, name, style | kSmallTextMark, true);
    if (font && font->type == vello::CharacterType::Font)
        font->area.font.csmTableSerial = 0;
    return font;
}

void setAdvancedAntiAliasingTableFromObjects(vello::DisplayMovie* movie, const vello::VelloString& name, int32_t style,
                                             int32_t colorType, const vello::ScriptAtom& table)
{
    if (!movie)
        return;
    const int32_t version = movie->swfVersion != 0 ? movie->swfVersion : movie->getSwfVersion();
    if (version > 8)
        resetFontTable(movie, name.c_str(), style);
    // The movie's set, made on first use; its reset deletes it.
    if (!movie->m_csmTables)
        movie->m_csmTables = std::make_unique<CSMTables>().release();
    CSMTable* const target = movie->m_csmTables->emptyTableFor(name, style);
    vello::ScriptObject* const rows = objectOf(table);
    if (!rows)
        return;
    const uint32_t length = rows->getLength();
    bool appended = false;
    for (uint32_t i = 0; i < length && i <= uint32_t(INT32_MAX); ++i) {
        vello::ScriptAtom element;
        rows->getElementAt(int32_t(i), element);
        vello::ScriptObject* const row = objectOf(element);
        if (!row)
            continue;
        CSMEntry entry;
        readNumberMember(row, "fontSize", &entry.size);
        readNumberMember(row, "insideCutoff", &entry.insideCutoff);
        readNumberMember(row, "outsideCutoff", &entry.outsideCutoff);
        entry.unit = 1.0f;
        entry.colorType = colorType;
        target->append(entry);
        appended = true;
    }
    vello::DisplayTimeline* const timeline = movie->movieTimeline();
    if (appended && timeline && timeline->rootObject)
        timeline->rootObject->setModified(1);
}

} // namespace saffron
