// Finding a movie's embedded font by name and style: the exact key, the other styles in
// fallback order, the movies it imports from and its script-3 font classes.

#include "player/movie/ScriptPlayer.h"
#include "player/movie/MovieHost.h"

#include <algorithm>
#include <string>

namespace vello {

namespace {

constexpr int32_t kStyleMask = 3;
// The small-text mark: part of the key, never substituted.
constexpr int32_t kSmallTextMark = 0x40;
constexpr int32_t kFirstSubstitutingVersion = 9;
constexpr int32_t kFallbackAttempts = 3;

const char* const kStyleWords[4] = {"regular", "bold", "italic", "boldItalic"};

SCharacter* lookupFont(const VarHashTable& table, const char* name, int32_t style)
{
    std::string key(1, char(32 + (style & kStyleMask) + (style & kSmallTextMark)));
    key += name;
    HashTable::Word value = 0;
    return table.lookup(key.c_str(), &value) ? reinterpret_cast<SCharacter*>(value) : nullptr;
}

} // namespace

int32_t MovieHost::fontStyleFallback(int32_t style, int32_t attempt)
{
    static constexpr int32_t kTable[4][3] = {{1, 2, 3}, {0, 3, 2}, {0, 3, 1}, {0, 1, 2}};
    if (style < 0 || style > 3 || attempt < 0 || attempt > 2)
        return style;
    return kTable[style][attempt];
}

SCharacter* MovieHost::findMovieFont(DisplayMovie* movie, const char* name, int32_t style, bool substitute)
{
    return movie ? static_cast<ScriptPlayer*>(movie)->findFontByStyle(name, style, false, substitute) : nullptr;
}

SCharacter* ScriptPlayer::findFontByStyle(const char* name, int32_t style, bool font4, bool substitute)
{
    std::vector<const ScriptPlayer*> visited;
    return findFont(name, style, font4, substitute, visited);
}

SCharacter* ScriptPlayer::findFont(const char* name, int32_t style, bool font4, bool substitute,
                                   std::vector<const ScriptPlayer*>& visited)
{
    // Two movies that import from each other would send the lookup round for ever.
    if (!name || std::find(visited.begin(), visited.end(), this) != visited.end())
        return nullptr;
    visited.push_back(this);
    const VarHashTable& table = font4 ? font4Fonts : fonts;
    if (SCharacter* exact = lookupFont(table, name, style))
        return exact;
    const int32_t version = swfVersion != 0 ? swfVersion : getSwfVersion();
    const int32_t mark = style & kSmallTextMark;
    if (substitute && version >= kFirstSubstitutingVersion) {
        for (int32_t attempt = 0; attempt < kFallbackAttempts; ++attempt) {
            if (SCharacter* found = lookupFont(table, name, MovieHost::fontStyleFallback(style & kStyleMask, attempt) | mark))
                return found;
        }
    }
    if (version >= kFirstSubstitutingVersion) {
        struct Search {
            const char* name;
            int32_t style;
            bool font4;
            bool substitute;
            std::vector<const ScriptPlayer*>* visited;
            SCharacter* found;
        } search{name, style & (kStyleMask | kSmallTextMark), font4, substitute, &visited, nullptr};
        importSources.forEachWhile(
            [](HashTable::Word key, HashTable::Word, void* user) {
                auto* state = static_cast<Search*>(user);
                state->found = reinterpret_cast<ScriptPlayer*>(key)->findFont(state->name, state->style, state->font4,
                                                                               state->substitute, *state->visited);
                return state->found ? 0 : 1;
            },
            &search);
        if (search.found)
            return search.found;
    }
    if (actionScript3 && splayer) {
        int32_t classStyle = style & kStyleMask;
        for (int32_t attempt = 0;; ++attempt) {
            const std::string className = std::string(name) + ' ' + kStyleWords[classStyle];
            if (SCharacter* found = splayer->findFontClassCharacter(this, className.c_str(), font4))
                return found;
            if (!substitute || attempt == kFallbackAttempts)
                return nullptr;
            classStyle = MovieHost::fontStyleFallback(style & kStyleMask, attempt);
        }
    }
    return nullptr;
}

SCharacter* ScriptThread::findFontByStyle(const char* name, int32_t style, bool font4)
{
    SCharacter* font = player ? player->findFontByStyle(name, style, font4, true) : nullptr;
    if (!font && altPlayer)
        font = altPlayer->findFontByStyle(name, style, font4, true);
    return font;
}

} // namespace vello
