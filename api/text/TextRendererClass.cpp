#include "api/text/TextRendererClass.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "player/core/StringRep16.h"
#include "player/core/UtfConverters.h"
#include "player/core/VelloString.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/display/ThreadLists.h"
#include "player/glyphs/CSMSelection.h"
#include "player/host/CorePlayer.h"
#include "player/movie/ScriptPlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/AvmCore.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/VTable.h"
#include "vm/exec/BindingOperations.h"

#include <vector>

namespace ovrik {

namespace {

constexpr int32_t kAntiAliasOn = 1;
constexpr int32_t kAntiAliasOff = 0;
constexpr int32_t kAntiAliasDefault = 999;
// Tables change for the calling code's movie from this version on.
constexpr int32_t kCallerTablesVersion = 10;

PlayerToplevel* toplevelOf(ClassClosure* cls)
{
    return static_cast<PlayerToplevel*>(cls->vtable()->toplevel());
}

// The player's 8-bit form of a script text (UTF-8).
vello::VelloString narrowText(vello::TextHeap& heap, String* text)
{
    vello::StringRep16* const units = vello::StringRep16::fromString(heap, text);
    std::vector<char> bytes(size_t(units->length()) * 3 + 1);
    const int32_t length = vello::encodeUTF16AsUTF8(units->buffer(), units->length(), bytes.data(), int32_t(bytes.size()));
    bytes[size_t(length)] = 0;
    return vello::VelloString(bytes.data());
}

int32_t styleOf(String* style)
{
    if (style->equalsLatin1("bold"))
        return saffron::kStyleBold;
    if (style->equalsLatin1("italic"))
        return saffron::kStyleItalic;
    if (style->equalsLatin1("boldItalic"))
        return saffron::kStyleBoldItalic;
    return saffron::kStyleNormal;
}

float slotNumber(ScriptObject* row, uint32_t slotId)
{
    return float(AvmCore::toNumber(getSlotAtom(row, slotId - 1)));
}

// Every display list's root redraws, so that all text is drawn again.
void redrawEveryList(vello::CorePlayer& player)
{
    vello::DisplayListManager* const lists = player.displayLists();
    if (!lists)
        return;
    vello::DisplayListManager::Cursor cursor(*lists);
    while (vello::DisplayList* list = cursor.next()) {
        if (vello::SObject* root = list->root.value())
            root->setModified(1);
    }
}

} // namespace

vello::CorePlayer* TextRendererClass::player()
{
    return static_cast<vello::CorePlayer*>(getCorePlayerOfObject(this));
}

vello::ScriptPlayer* TextRendererClass::rootMovie()
{
    vello::CorePlayer* const own = player();
    return own ? own->m_rootMovie : nullptr;
}

vello::ScriptPlayer* TextRendererClass::tableMovie()
{
    vello::CorePlayer* const own = player();
    if (!own)
        return nullptr;
    if (own->version().currentSwfVersion() < kCallerTablesVersion)
        return own->m_rootMovie;
    return toplevelOf(this)->getCurrentScriptPlayer();
}

String* TextRendererClass::get_antiAliasType()
{
    vello::ScriptPlayer* const movie = rootMovie();
    const int32_t mode = movie ? movie->m_textAntiAliasType : kAntiAliasDefault;
    const char* const name = mode == kAntiAliasOn ? "on" : mode == kAntiAliasDefault ? "default" : "off";
    return core()->internConstantString(name);
}

void TextRendererClass::set_antiAliasType(String* value)
{
    toplevelOf(this)->checkNull(value, "antialiasType");
    const int32_t mode = value->equalsLatin1("on")        ? kAntiAliasOn
                         : value->equalsLatin1("default") ? kAntiAliasDefault
                                                          : kAntiAliasOff;
    if (vello::ScriptPlayer* movie = rootMovie())
        movie->m_textAntiAliasType = mode;
}

int32_t TextRendererClass::get_maxLevel()
{
    vello::ScriptPlayer* const movie = rootMovie();
    return movie ? movie->m_textMaxLevel : 4;
}

void TextRendererClass::set_maxLevel(int32_t value)
{
    vello::ScriptPlayer* const movie = rootMovie();
    if (!movie || value == movie->m_textMaxLevel || (value != 3 && value != 4 && value != 7))
        return;
    movie->m_textMaxLevel = value;
    if (movie->rootObject)
        movie->rootObject->setModified(1);
}

String* TextRendererClass::get_displayMode()
{
    return core()->internConstantString("crt");
}

void TextRendererClass::set_displayMode(String* value)
{
    if (value)
        core()->internString(value);
}

void TextRendererClass::setAdvancedAntiAliasingTable(String* fontName, String* fontStyle, String* colorType,
                                                     ArrayObject* table)
{
    PlayerToplevel* const toplevel = toplevelOf(this);
    toplevel->checkNull(fontName, "fontName");
    toplevel->checkNull(fontStyle, "fontStyle");
    toplevel->checkNull(colorType, "colorType");
    vello::CorePlayer* const own = player();
    vello::ScriptPlayer* const movie = tableMovie();
    if (!own || !movie)
        return;
    const int32_t style = styleOf(fontStyle);
    const int32_t color = colorType->equalsLatin1("light") ? 1 : 0;
    const vello::VelloString name = narrowText(*own, fontName);
    // The font resolves its table again at its next drawing, so the new rows take effect.
    saffron::resetFontTable(movie, name.c_str(), style);
    if (table) {
        const uint32_t count = table->getLength();
        for (uint32_t i = 0; i < count; ++i) {
            if (!toplevel->isInstanceOfPlayerClass(table->getUintProperty(i), playerglobal::cid::CSMSettings)) {
                AvmCore* const c = core();
                ErrorClass::throwError(toplevel->argumentErrorClass(), errors::kParameterWrongType,
                                       c->newStringLatin1("4"), c->newStringLatin1("CSMSettings"));
            }
        }
        saffron::CSMTable* const target = movie->csmTables()->emptyTableFor(name, style);
        for (uint32_t i = 0; i < count; ++i) {
            ScriptObject* const row = atomPtr<ScriptObject>(table->getUintProperty(i));
            saffron::CSMEntry entry;
            entry.size = slotNumber(row, playerglobal::slot::CSMSettings_fontSize);
            entry.colorType = color;
            entry.insideCutoff = slotNumber(row, playerglobal::slot::CSMSettings_insideCutoff);
            entry.outsideCutoff = slotNumber(row, playerglobal::slot::CSMSettings_outsideCutoff);
            target->append(entry);
        }
    }
    redrawEveryList(*own);
}

} // namespace ovrik
