#include "player/movie/FontTables.h"

#include "player/core/GlyphAlignmentTable.h"
#include "player/core/SCharacter.h"
#include "player/movie/ScriptPlayer.h"

#include "memory/SystemAlloc.h"

#include <vector>

namespace vello {

namespace {

// Drops every entry of `table` that names `font`: a freed font must not stay findable.
void forgetFont(VarHashTable& table, const SCharacter* font)
{
    struct Search {
        const SCharacter* font;
        std::vector<HashTable::Word> keys;
    } search{font, {}};
    table.forEachWhile(
        [](HashTable::Word key, HashTable::Word value, void* user) {
            auto* state = static_cast<Search*>(user);
            if (value == reinterpret_cast<HashTable::Word>(state->font))
                state->keys.push_back(key);
            return 1;
        },
        &search);
    for (HashTable::Word key : search.keys)
        table.remove(reinterpret_cast<const char*>(key));
}

} // namespace

FontZoneTable::~FontZoneTable()
{
    removeAll();
}

void FontZoneTable::freeEntry(Word, Word value)
{
    Gelmo::systemFree(reinterpret_cast<FontZoneRecord*>(value));
}

void releaseFontTables(SCharacter* character)
{
    if (!character || character->type != CharacterType::Font)
        return;
    FontFields& font = character->area.font;
    Gelmo::systemFree(font.glyphBounds);
    font.glyphBounds = nullptr;
    font.kerning.reset();
    font.zones.reset();
    font.glyphAlignment.reset();
    if (ScriptPlayer* movie = static_cast<ScriptPlayer*>(character->movie)) {
        forgetFont(movie->fonts, character);
        forgetFont(movie->font4Fonts, character);
    }
}

} // namespace vello
