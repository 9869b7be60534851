// The compiled members of the classic text package: TextFormat's constructor, which
// hands each argument that is neither null nor undefined to its property's setter, the
// constructors of the small value classes, which store their arguments in their
// variables in order, and TextField's class initialiser and the members it combines
// from its natives.
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/playerglobal_module.h"

#include "api/text/TextFieldObject.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"

#include "vm/core/AtomBoxing.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <cstdint>
#include <initializer_list>
#include <utility>

namespace ovrik::playerglobal::compiled {

using glue::constructSuper;

namespace {

void storeSlot(ScriptObject* self, uint32_t slotId, Atom value)
{
    storeSlotAtom(self, slotId - 1, value);
}

void storeNumbers(MethodEnv* env, ScriptObject* self, std::initializer_list<std::pair<uint32_t, double>> values)
{
    AvmCore* const core = env->core();
    for (const auto& [slotId, value] : values)
        storeSlot(self, slotId, core->doubleToAtom(value));
}

Atom stringOrNull(String* text)
{
    return text ? stringAtom(text) : nullObjectAtom;
}

} // namespace

Atom TextFormat_iinit(ScriptObject* self, String* font, Atom size, Atom color, Atom bold, Atom italic,
                      Atom underline, String* url, String* target, String* align, Atom leftMargin,
                      Atom rightMargin, Atom indent, Atom leading, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    constructSuper(env, self);
    aotCheckReceiver(env, self);
    auto* const toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    AvmCore* const core = env->core();
    const std::pair<const char*, Atom> arguments[] = {
        {"font", stringOrNull(font)},
        {"size", size},
        {"color", color},
        {"bold", bold},
        {"italic", italic},
        {"underline", underline},
        {"url", stringOrNull(url)},
        {"target", stringOrNull(target)},
        {"align", stringOrNull(align)},
        {"leftMargin", leftMargin},
        {"rightMargin", rightMargin},
        {"indent", indent},
        {"leading", leading},
    };
    // `argument != null` in script: null and undefined are left out, false, 0 and ""
    // are given.
    for (const auto& [name, value] : arguments) {
        if (!isNullOrUndefined(value))
            toplevel->setPublicProperty(self, core->internConstantString(name), value);
    }
    return undefinedAtom;
}

Atom TextLineMetrics_iinit(ScriptObject* self, double x, double width, double height, double ascent, double descent,
                           double leading, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    constructSuper(env, self);
    aotCheckReceiver(env, self);
    storeNumbers(env, self,
                 {{slot::TextLineMetrics_x, x},
                  {slot::TextLineMetrics_width, width},
                  {slot::TextLineMetrics_height, height},
                  {slot::TextLineMetrics_ascent, ascent},
                  {slot::TextLineMetrics_descent, descent},
                  {slot::TextLineMetrics_leading, leading}});
    return undefinedAtom;
}

Atom TextExtent_iinit(ScriptObject* self, double width, double height, double textFieldWidth, double textFieldHeight,
                      double ascent, double descent, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    constructSuper(env, self);
    aotCheckReceiver(env, self);
    storeNumbers(env, self,
                 {{slot::TextExtent_width, width},
                  {slot::TextExtent_height, height},
                  {slot::TextExtent_textFieldWidth, textFieldWidth},
                  {slot::TextExtent_textFieldHeight, textFieldHeight},
                  {slot::TextExtent_ascent, ascent},
                  {slot::TextExtent_descent, descent}});
    return undefinedAtom;
}

Atom CSMSettings_iinit(ScriptObject* self, double fontSize, double insideCutoff, double outsideCutoff, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    constructSuper(env, self);
    aotCheckReceiver(env, self);
    storeNumbers(env, self,
                 {{slot::CSMSettings_fontSize, fontSize},
                  {slot::CSMSettings_insideCutoff, insideCutoff},
                  {slot::CSMSettings_outsideCutoff, outsideCutoff}});
    return undefinedAtom;
}

// `richTextFields`: the TextFormat properties of the rich-text exchange, in the order of
// its attributes.
Atom TextField_cinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::initSlots(env, self);
    static constexpr const char* kRichTextFields[] = {
        "font",       "size",        "color",  "bold",    "italic",      "underline",     "url",
        "target",     "align",       "leftMargin", "rightMargin", "indent", "leading", "blockIndent",
        "kerning",    "letterSpacing", "display",
    };
    AvmCore* const core = env->core();
    ArrayObject* const names = static_cast<ArrayClass*>(env->toplevel()->arrayClass())->newArray();
    for (const char* name : kRichTextFields) {
        const Atom atom = stringAtom(core->internConstantString(name));
        names->push(&atom, 1);
    }
    storeSlotAtom(self, slot::TextField_static_richTextFields - 1, names->atom());
    return undefinedAtom;
}

// `text.substring(selectionBeginIndex, selectionEndIndex)`.
String* TextField_get_selectedText(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    auto* const field = static_cast<TextFieldObject*>(self);
    String* const text = field->get_text();
    const int32_t begin = field->get_selectionBeginIndex();
    const int32_t end = field->get_selectionEndIndex();
    return text->substring(env->core(), double(begin), double(end));
}

// `replaceText(text.length, text.length, newText)`: the text goes in at the end.
Atom TextField_appendText(ScriptObject* self, String* newText, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    auto* const field = static_cast<TextFieldObject*>(self);
    const int32_t end = field->get_text()->length();
    field->replaceText(end, end, newText);
    return undefinedAtom;
}

Atom TextRun_iinit(ScriptObject* self, std::int32_t beginIndex, std::int32_t endIndex, ScriptObject* textFormat,
                   MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    constructSuper(env, self);
    aotCheckReceiver(env, self);
    Gelmo::GC* const gc = env->core()->gc();
    storeSlot(self, slot::TextRun_beginIndex, intToAtom(gc, beginIndex));
    storeSlot(self, slot::TextRun_endIndex, intToAtom(gc, endIndex));
    storeSlot(self, slot::TextRun_textFormat, textFormat ? textFormat->atom() : nullObjectAtom);
    return undefinedAtom;
}

Atom CompositionAttributeRange_iinit(ScriptObject* self, std::int32_t relativeStart, std::int32_t relativeEnd,
                                     bool selected, bool converted, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    constructSuper(env, self);
    aotCheckReceiver(env, self);
    Gelmo::GC* const gc = env->core()->gc();
    storeSlot(self, slot::CompositionAttributeRange_relativeStart, intToAtom(gc, relativeStart));
    storeSlot(self, slot::CompositionAttributeRange_relativeEnd, intToAtom(gc, relativeEnd));
    storeSlot(self, slot::CompositionAttributeRange_selected, booleanAtom(selected));
    storeSlot(self, slot::CompositionAttributeRange_converted, booleanAtom(converted));
    return undefinedAtom;
}

} // namespace ovrik::playerglobal::compiled
