// The locale-dependent font fallback lists: for a script code, or for the group of a
// character, and for a locale, the device-font names to try when a font cannot show a
// character. Glyph mapping walks them through a `FallbackIterator`: the script's list
// along the locale chain (the locale, its parents, the root), then the character
// group's list along the same chain; names become fonts one at a time through the
// services' font request, and a name whose font is missing gives null, which the
// caller skips.
#pragma once

#include "text/layout/Allocator.h"
#include "text/layout/Errors.h"

#include <cstdint>

namespace cts {

struct CoreServices;
struct Font;
struct LocaleRecord;

constexpr uint32_t kFallbackScripts = 78;
constexpr uint32_t kCharGroups = 97;
// The group of a character that no fallback list covers.
constexpr uint32_t kCharGroupNone = 0xFF;

// The character's group: 0 Latin, 1 Greek, 2 Cyrillic, 5 Hebrew, 6 Arabic, 20 Thai,
// 21 Lao, 44 punctuation, 45 letterlike and number forms, 46 symbols, 47 mathematical,
// 48 OCR, 52 and 53 the radicals, 55 CJK punctuation and full-width forms, 56 kana,
// 57 Bopomofo, 58 kanbun, 60 enclosed, 61 ideographs, 96 everything from U+20000;
// kCharGroupNone for the rest.
uint32_t charGroup(uint32_t cp);

struct FallbackEntry {
    uint16_t* name;
    uint32_t length;
    FallbackEntry* next;
};

struct FallbackNode {
    const LocaleRecord* locale;
    FallbackEntry* entries;
    FallbackNode* next;
};

struct FallbackTable {
    ErrorCell error = 0;
    Allocator* allocator = nullptr;
    CoreServices* owner = nullptr;
    // Newest node first; each node's entries in the order they were added.
    FallbackNode* byScript[kFallbackScripts] = {};
    FallbackNode* byGroup[kCharGroups] = {};

    // Null with kind 1 in `err` when it cannot be allocated.
    static FallbackTable* create(Allocator* allocator, ErrorCell* err, CoreServices* owner);
    // Frees every node and entry, handing each entry to `entryCallback` first when given.
    static void destroy(FallbackTable* table, void (*entryCallback)(FallbackEntry* entry) = nullptr);

    // Appends `name` to the locale's list of the script (codes above 77 are ignored) or
    // the group; kind 1 in `err` on failure. A null locale is the root.
    void addForScript(ErrorCell* err, uint32_t script, const LocaleRecord* locale, const char* name);
    void addForGroup(ErrorCell* err, uint32_t group, const LocaleRecord* locale, const char* name);

    // The first node of `list` for `locale`, or null.
    static const FallbackNode* findNode(const FallbackNode* list, const LocaleRecord* locale);

private:
    void add(ErrorCell* err, FallbackNode** list, const LocaleRecord* locale, const char* name);
};

// Installs the phone's lists: by script and by group for the root locale, and the
// Chinese, Japanese and Korean lists of the CJK groups.
void installFallbacks(FallbackTable* table, ErrorCell* err);

class FallbackIterator {
public:
    // Null with kind 1 in `err` when it cannot be allocated.
    static FallbackIterator* open(FallbackTable* table, uint32_t script, uint32_t cp, const LocaleRecord* locale,
                                  ErrorCell* err);
    static void close(FallbackIterator* iterator);

    bool hasMore() const { return m_entry != nullptr; }
    // The name of the current candidate.
    const uint16_t* currentName(uint32_t* length) const;
    // The font of the current candidate from the services' font request (null when it
    // does not exist), moving on to the next.
    Font* next(ErrorCell* err);

private:
    // Moves to the next entry along the lists and the locale chain.
    void advance();
    const FallbackNode* currentList() const;

    FallbackTable* m_table = nullptr;
    uint32_t m_script = 0;
    uint32_t m_group = kCharGroupNone;
    const LocaleRecord* m_locale = nullptr;
    // 0 the script's list, 1 the group's, 2 done.
    uint32_t m_phase = 0;
    // The next locale of the chain to look up; null when the chain is through.
    const LocaleRecord* m_nextLocale = nullptr;
    const FallbackEntry* m_entry = nullptr;
};

} // namespace cts
