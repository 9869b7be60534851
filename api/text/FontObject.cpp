#include "api/text/FontObject.h"

#include "api/display/LoaderObject.h"

#include "player/core/SCharacter.h"
#include "player/display/SObject.h"
#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/movie/ScriptPlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "player/textfields/EDevice.h"
#include "net/http/security/SecurityScopes.h"
#include "text/layout/CharacterMap.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/VTable.h"

#include "api/display-compiled/playerglobal_ids.h"

#include <algorithm>
#include <string>
#include <vector>

namespace ovrik {

namespace {

// The flag bits of a font definition as the dictionary keeps them.
constexpr uint8_t kBold = 0x01;
constexpr uint8_t kItalic = 0x02;
constexpr uint8_t kWideCodes = 0x04;
constexpr uint8_t kHasFontData = 0x04;
constexpr uint8_t kHasLayout = 0x80;
// The device's family names longer than this (UTF-8 bytes) are not listed.
constexpr size_t kMaxDeviceName = 256;

const char* const kStyles[4] = {"regular", "bold", "italic", "boldItalic"};

bool isFont(const vello::SCharacter* character)
{
    return character && character->type == vello::CharacterType::Font;
}

bool isCff(const vello::SCharacter* font)
{
    return font->tagCode == vello::SCharacter::kDefineFont4Tag;
}

PlayerToplevel* playerToplevelOf(const ScriptObject* object)
{
    return static_cast<PlayerToplevel*>(object->toplevel());
}

FontObject* newFont(PlayerToplevel* toplevel, ClassClosure* cls)
{
    return static_cast<FontObject*>(toplevel->constructObject(cls, ""));
}

void append(ArrayObject* array, ScriptObject* value)
{
    const Atom entry = value->atom();
    array->push(&entry, 1);
}

// The movie's font table entries: key and definition, in table order.
struct TableEntry {
    std::string key;
    vello::SCharacter* font;
};

std::vector<TableEntry> entriesOf(const vello::VarHashTable& table)
{
    std::vector<TableEntry> entries;
    table.forEachWhile(
        [](vello::HashTable::Word key, vello::HashTable::Word value, void* user) {
            auto* const out = static_cast<std::vector<TableEntry>*>(user);
            out->push_back({reinterpret_cast<const char*>(key), reinterpret_cast<vello::SCharacter*>(value)});
            return 1;
        },
        &entries);
    return entries;
}

// The movies a script-3 Loader of `movie` loaded, in the player's movie list order: a
// Loader belongs to the movie that defined its display node's record.
std::vector<vello::ScriptPlayer*> childMovies(vello::CorePlayer* player, const vello::ScriptPlayer* movie)
{
    std::vector<vello::ScriptPlayer*> children;
    if (!player)
        return children;
    for (vello::ScriptPlayer* child = player->loading().m_movieList; child; child = child->nextMovie) {
        auto* const loader = dynamic_cast<LoaderObject*>(child->loaderObject);
        const vello::SObject* const node = loader ? loader->node() : nullptr;
        if (child != movie && node && node->character && node->character->movie == movie)
            children.push_back(child);
    }
    return children;
}

} // namespace

// ---- FontClass ----

FontClass::~FontClass()
{
    m_classicFonts.clear();
    m_cffFonts.clear();
}

ScriptObject* FontClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) FontObject(ivtable, prototype);
}

ArrayObject* FontClass::registry(bool cff)
{
    Gelmo::WriteBarrierRC<ArrayObject>& table = cff ? m_cffFonts : m_classicFonts;
    if (!table.value())
        table.set(gc(), this, static_cast<ArrayClass*>(toplevel()->arrayClass())->newArray());
    return table.value();
}

void FontClass::registerFont(ClassClosure* font)
{
    auto* const toplevel = playerToplevelOf(this);
    if (!font)
        toplevel->throwTypeErrorWithName(errors::kNullArgument, "font");
    Traits* const itraits = font->ivtable()->traits();
    vello::SCharacter* definition = toplevel->findCharacterDefinition(itraits, PlayerToplevel::kAnyKind);
    // The running movie's code may live in another toplevel, whose movies are asked too.
    PlayerCodeContext* const code = static_cast<PlayerAvmCore*>(core())->callingCodeContext();
    auto* const running = code ? static_cast<PlayerToplevel*>(code->toplevel()) : nullptr;
    if (!definition && running)
        definition = running->findCharacterDefinition(itraits, PlayerToplevel::kAnyKind);
    if (!isFont(definition))
        ErrorClass::throwError(toplevel->argumentErrorClass(), errors::kInvalidArgument,
                               core()->newStringLatin1("font"));
    FontObject* const made = newFont(toplevel, font);
    made->describe(definition);
    ArrayObject* const table = registry(isCff(definition));
    String* const key = made->key();
    for (uint32_t i = 0; i < table->getLength(); ++i) {
        auto* const entry = static_cast<FontObject*>(atomPtr<ScriptObject>(table->getUintProperty(i)));
        String* const entryKey = entry->key();
        if (entryKey == key || (entryKey && key && entryKey->equals(key))) {
            table->setUintProperty(i, made->atom());
            return;
        }
    }
    append(table, made);
}

void FontClass::forgetUnloadedFonts()
{
    for (bool cff : {false, true}) {
        ArrayObject* const table = registry(cff);
        ArrayObject* const kept = static_cast<ArrayClass*>(toplevel()->arrayClass())->newArray();
        for (uint32_t i = 0; i < table->getLength(); ++i) {
            auto* const entry = static_cast<FontObject*>(atomPtr<ScriptObject>(table->getUintProperty(i)));
            if (entry->classDefinition())
                append(kept, entry);
        }
        (cff ? m_cffFonts : m_classicFonts).set(gc(), this, kept);
    }
}

ArrayObject* FontClass::enumerateFonts(bool enumerateDeviceFonts)
{
    auto* const toplevel = playerToplevelOf(this);
    ArrayObject* const fonts = static_cast<ArrayClass*>(toplevel->arrayClass())->newArray();
    auto* const player = static_cast<vello::CorePlayer*>(getCorePlayerOfObject(this));
    // The running movie's tables, then its children's, each child before the next one's.
    std::vector<vello::ScriptPlayer*> pending;
    std::vector<const vello::ScriptPlayer*> listed;
    if (vello::ScriptPlayer* const running = toplevel->getCurrentScriptPlayer())
        pending.push_back(running);
    while (!pending.empty()) {
        vello::ScriptPlayer* const movie = pending.back();
        pending.pop_back();
        if (std::find(listed.begin(), listed.end(), movie) != listed.end())
            continue;
        listed.push_back(movie);
        for (const vello::VarHashTable* table : {&movie->fonts, &movie->font4Fonts}) {
            for (const TableEntry& entry : entriesOf(*table)) {
                FontObject* const made = newFont(toplevel, this);
                made->describe(entry.font);
                if (!made->hasName())
                    continue;
                made->setKey(core()->newStringUTF8(entry.key.data(), int32_t(entry.key.size())));
                append(fonts, made);
            }
        }
        const std::vector<vello::ScriptPlayer*> children = childMovies(player, movie);
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    forgetUnloadedFonts();
    for (bool cff : {false, true}) {
        ArrayObject* const table = registry(cff);
        for (uint32_t i = 0; i < table->getLength(); ++i)
            append(fonts, atomPtr<ScriptObject>(table->getUintProperty(i)));
    }
    if (!enumerateDeviceFonts)
        return fonts;
    vello::SecurityContext* const caller = toplevel->getCurrentSecurityContext();
    const vello::StrictModeManager strict(*player, caller);
    const vello::CoreGlobals* const globals = player->fontConfiguration();
    if (globals && globals->isDeviceFontEnumerationDisabledFor(caller))
        return fonts;
    String* const regular = core()->internConstantString("regular");
    String* const device = core()->internConstantString("device");
    for (const std::string& family : vello::copyFontFamilyNames()) {
        if (family.empty() || family.front() == '.' || family.size() > kMaxDeviceName)
            continue;
        FontObject* const made = newFont(toplevel, this);
        made->setDescription(core()->newStringUTF8(family.data(), int32_t(family.size())), regular, device);
        append(fonts, made);
    }
    return fonts;
}

// ---- FontObject ----

FontObject::FontObject(VTable* vtable, ScriptObject* delegate)
    : ScriptObject(vtable, delegate)
{
}

FontObject::~FontObject()
{
    m_key.clear();
    m_fontName.clear();
    m_fontType.clear();
    m_fontStyle.clear();
}

vello::SCharacter* FontObject::classDefinition()
{
    return playerToplevelOf(this)->findCharacterDefinition(vtable()->traits(), PlayerToplevel::kAnyKind);
}

void FontObject::describeFromClass()
{
    if (m_fontName.value() || m_fontStyle.value() || m_fontType.value())
        return;
    describe(classDefinition());
}

String* FontObject::get_fontName()
{
    describeFromClass();
    return m_fontName.value();
}

String* FontObject::get_fontStyle()
{
    describeFromClass();
    return m_fontStyle.value();
}

String* FontObject::get_fontType()
{
    describeFromClass();
    return m_fontType.value();
}

void FontObject::setDescription(String* name, String* style, String* type)
{
    m_fontName.set(gc(), this, name);
    m_fontStyle.set(gc(), this, style);
    m_fontType.set(gc(), this, type);
}

void FontObject::describe(vello::SCharacter* font)
{
    if (!isFont(font))
        return;
    const uint8_t flags = font->area.font.fontFlags;
    String* name = nullptr;
    if (isCff(font)) {
        if (!(flags & kHasFontData))
            return;
        const char* const stored = font->area.font.fontName;
        name = core()->newStringUTF8(stored && *stored ? stored : "Builtin-Notdef");
    } else {
        if (!(flags & kHasLayout))
            return;
        const char* text = nullptr;
        int32_t length = 0;
        if (!font->storedFontName(&text, &length))
            return;
        name = core()->newStringUTF8(text, length);
    }
    String* const style = core()->internConstantString(kStyles[((flags & kBold) ? 1 : 0) | ((flags & kItalic) ? 2 : 0)]);
    setDescription(name, style, core()->internConstantString(isCff(font) ? "embeddedCFF" : "embedded"));
    setKey(core()->concatStrings(core()->concatStrings(name, core()->internConstantString(" ")), style));
}

vello::SCharacter* FontObject::definitionForGlyphs()
{
    if (vello::SCharacter* const bound = classDefinition())
        return bound;
    String* const key = m_key.value();
    vello::ScriptPlayer* const movie = playerToplevelOf(this)->getCurrentScriptPlayer();
    if (!key || !movie)
        return nullptr;
    const bool cff = m_fontType.value() && m_fontType.value()->equalsLatin1("embeddedCFF");
    Utf8StringHolder text(key);
    vello::HashTable::Word value = 0;
    const vello::VarHashTable& table = cff ? movie->font4Fonts : movie->fonts;
    return text.c_str() && table.lookup(text.c_str(), &value) ? reinterpret_cast<vello::SCharacter*>(value) : nullptr;
}

bool FontObject::hasGlyphs(String* str)
{
    if (!str)
        playerToplevelOf(this)->throwTypeErrorWithName(errors::kNullArgument, "string");
    vello::SCharacter* const font = definitionForGlyphs();
    if (!isFont(font))
        return false;
    const int32_t length = str->length();
    if (isCff(font)) {
        cts::Font* const engineFont = font->fontEngineInstance();
        if (!engineFont)
            return false;
        for (int32_t i = 0; i < length; ++i) {
            cts::ErrorCell err = 0;
            const uint16_t glyph = cts::fontCharToGlyph(&err, engineFont, str->charCodeAt(i));
            // The engine answers glyph 0, the missing glyph, for a character it lacks.
            if (err || glyph == 0 || glyph == 0xFFFF)
                return false;
        }
        return true;
    }
    const int32_t glyphs = font->area.font.glyphCount;
    const int32_t codes = font->codeTableOffset();
    if (glyphs == 0 || codes < 0)
        return false;
    const bool wide = font->area.font.fontFlags & kWideCodes;
    const int64_t tableEnd = int64_t(codes) + int64_t(glyphs) * (wide ? 2 : 1);
    if (tableEnd > font->length)
        return false;
    const uint8_t* const table = font->data + codes;
    const auto codeAt = [&](int32_t i) {
        return wide ? uint32_t(table[2 * i] | table[2 * i + 1] << 8) : uint32_t(table[i]);
    };
    for (int32_t i = 0; i < length; ++i) {
        const uint32_t wanted = str->charCodeAt(i);
        int32_t low = 0;
        int32_t high = glyphs - 1;
        bool found = false;
        while (low <= high && !found) {
            const int32_t middle = low + (high - low) / 2;
            const uint32_t code = codeAt(middle);
            found = code == wanted;
            if (code < wanted)
                low = middle + 1;
            else if (code > wanted)
                high = middle - 1;
        }
        if (!found)
            return false;
    }
    return true;
}

} // namespace ovrik
