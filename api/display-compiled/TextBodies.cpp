// The compiled members of the classic text package: TextFormat's constructor, which
// hands each argument that is neither null nor undefined to its property's setter, the
// constructors of the small value classes, which store their arguments in their
// variables in order, and TextField's class initialiser and the members it combines
// from its natives, the rich-text exchange among them.
//
// The exchange is an XML document: a `vellorichtext` root of version "1" holding one
// `textformat` element per run, whose attributes are the run's format properties that
// are set (in the order of `richTextFields`) and whose text is the run's characters
// between one "(" and one ")", so that white space at either end survives the parser.
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/playerglobal_module.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "api/text/TextFieldObject.h"
#include "api/text/TextFormatObject.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/builtins/XMLClass.h"
#include "vm/builtins/XMLListObject.h"
#include "vm/builtins/XMLObject.h"

#include "vm/core/AtomBoxing.h"
#include "vm/core/AvmCore.h"
#include "vm/core/Multiname.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/core/TryFrame.h"
#include "vm/core/VTable.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <algorithm>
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

String* constant(MethodEnv* env, const char* text)
{
    return env->core()->internConstantString(text);
}

XMLClass* xmlClass(MethodEnv* env)
{
    return static_cast<XMLClass*>(env->toplevel()->xmlClass());
}

// `XML(text)`: the parser's errors for malformed markup.
XMLObject* parseXML(MethodEnv* env, String* text)
{
    XMLObject* const xml = xmlClass(env)->ToXML(text ? stringAtom(text) : nullStringAtom);
    aotCheckReceiver(env, xml);
    return xml;
}

Atom xmlName(MethodEnv* env, const char* name)
{
    return stringAtom(constant(env, name));
}

// `x.@name = value`: the XML converts the value to its string form.
void setAttribute(MethodEnv* env, XMLObject* x, String* name, Atom value)
{
    Multiname attribute(env->core()->findPublicNamespace(), name, true);
    attribute.setAttr(true);
    x->setMultinameProperty(&attribute, value);
}

// The property names the exchange takes a Boolean attribute of ("true" or anything else).
bool isBooleanFormatName(String* name)
{
    return name->equalsLatin1("bold") || name->equalsLatin1("italic") || name->equalsLatin1("underline")
           || name->equalsLatin1("kerning");
}

// `richTextFields`, the class's static table.
ArrayObject* richTextFields(MethodEnv* env)
{
    ClassClosure* const cls = static_cast<PlayerToplevel*>(env->toplevel())->getPlayerClass(cid::TextField);
    const Atom names = getSlotAtom(cls, slot::TextField_static_richTextFields - 1);
    auto* const array = static_cast<ArrayObject*>(aotCoerceToGlobalType(env, names));
    aotCheckReceiver(env, array);
    return array;
}

// The element of `runs` as a TextRun: TypeError 1034 for any other value, 1009 for null.
ScriptObject* textRunAt(MethodEnv* env, ArrayObject* runs, uint32_t index)
{
    auto* const toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    ScriptObject* const run = aotCoerceObject(env, toplevel->getPlayerClassTraits(cid::TextRun), runs->getUintProperty(index));
    aotCheckReceiver(env, run);
    return run;
}

// The `textformat` element of one run: its characters bracketed and escaped, its set
// format properties as attributes.
XMLObject* runElement(MethodEnv* env, ScriptObject* run, String* raw, ArrayObject* names)
{
    AvmCore* const core = env->core();
    auto* const toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    aotCheckReceiver(env, raw);
    const double begin = AvmCore::toNumber(toplevel->getPublicProperty(run->atom(), constant(env, "beginIndex")));
    const double end = AvmCore::toNumber(toplevel->getPublicProperty(run->atom(), constant(env, "endIndex")));
    String* const characters = raw->substring(core, begin, end);
    String* const bracketed = core->concatStrings(core->concatStrings(constant(env, "("), characters), constant(env, ")"));
    String* const markup = core->concatStrings(
        core->concatStrings(constant(env, "<textformat>"), core->escapeElementValue(bracketed, true)),
        constant(env, "</textformat>"));
    XMLObject* const element = parseXML(env, markup);
    const Atom format = toplevel->getPublicProperty(run->atom(), constant(env, "textFormat"));
    for (uint32_t j = 0; j < names->getLength(); ++j) {
        String* const name = core->atomToString(names->getUintProperty(j));
        const Atom value = toplevel->getPublicProperty(format, name);
        if (!isNullOrUndefined(value))
            setAttribute(env, element, name, value);
    }
    return element;
}

// One element's format: each attribute through the TextFormat setter of its name, which
// refuses a name it does not have (the class is sealed) and converts the text.
TextFormatObject* formatOfElement(MethodEnv* env, XMLObject* element)
{
    AvmCore* const core = env->core();
    auto* const toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    auto* const format = static_cast<TextFormatObject*>(
        toplevel->constructObject(toplevel->getPlayerClass(cid::TextFormat), ""));
    XMLListObject* const attributes = element->attributes();
    for (uint32_t i = 0; i < attributes->length(); ++i) {
        XMLObject* const attribute = attributes->xmlAt(i);
        String* const name = core->atomToString(attribute->localName());
        String* const value = attribute->stringForm();
        const Atom converted =
            isBooleanFormatName(name) ? booleanAtom(value->equalsLatin1("true")) : stringAtom(value);
        toplevel->setPublicProperty(format, name, converted);
    }
    return format;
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

// `getTextRuns` over the range, each run one element of the document.
String* TextField_getXMLText(ScriptObject* self, std::int32_t beginIndex, std::int32_t endIndex, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    auto* const field = static_cast<TextFieldObject*>(self);
    ArrayObject* const runs = field->getTextRuns(beginIndex, endIndex);
    String* const raw = field->getRawText();
    XMLObject* const document = parseXML(env, constant(env, "<vellorichtext version=\"1\"/>"));
    aotCheckReceiver(env, runs);
    ArrayObject* const names = richTextFields(env);
    for (uint32_t i = 0; i < runs->getLength(); ++i) {
        XMLObject* const element = runElement(env, textRunAt(env, runs, i), raw, names);
        document->appendChild(element->copy()->atom());
    }
    return document->toXMLString();
}

// Each element replaces the range (the first) or goes in after the last (the others),
// with its format; pasting clips to `maxChars` and leaves the caret after the text.
// Nothing is rolled back when an element fails.
Atom TextField_insertXMLText(ScriptObject* self, std::int32_t beginIndex, std::int32_t endIndex, String* richText,
                             bool pasting, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    auto* const field = static_cast<TextFieldObject*>(self);
    AvmCore* const core = env->core();
    XMLObject* const document = parseXML(env, richText);
    XMLListObject* const version = document->attribute(xmlName(env, "version"));
    if (version->length() != 1 || !version->xmlAt(0)->stringForm()->equalsLatin1("1"))
        ErrorClass::throwError(env->toplevel()->errorClass(), errors::kRichTextXmlInvalid);
    XMLListObject* const elements = document->child(xmlName(env, "textformat"));
    int32_t begin = std::min(beginIndex, endIndex);
    int32_t end = std::max(beginIndex, endIndex);
    const uint32_t count = elements->length();
    for (uint32_t i = 0; i < count; ++i) {
        XMLObject* const element = elements->xmlAt(i);
        aotCheckReceiver(env, element);
        TextFormatObject* const format = formatOfElement(env, element);
        String* text = core->atomToString(element->children()->atom());
        text = text->substring(core, 1, double(text->length()) - 1);
        if (field->get_maxChars() > 0 && pasting) {
            const auto room = int32_t(int64_t(field->get_maxChars()) - field->get_length() + (end - begin));
            if (room < int32_t(text->length())) {
                if (room < 1)
                    return undefinedAtom;
                text = text->substring(core, 0, room);
            }
        }
        field->replaceText(begin, end, text);
        field->setTextFormat(format, begin, begin + int32_t(text->length()));
        begin += int32_t(text->length());
        if (pasting)
            field->setSelection(begin, begin);
        end = begin;
    }
    if (count == 0)
        field->replaceText(begin, end, core->constants().empty);
    return undefinedAtom;
}

// The selection as the exchange document.
String* TextField_copyRichText(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    auto* const field = static_cast<TextFieldObject*>(self);
    return TextField_getXMLText(self, field->get_selectionBeginIndex(), field->get_selectionEndIndex(), env);
}

// The document in place of the selection; false when an Error stopped it on the way.
bool TextField_pasteRichText(ScriptObject* self, String* richText, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    AvmCore* const core = env->core();
    TryFrame guard(core);
    try {
        aotCheckReceiver(env, self);
        auto* const field = static_cast<TextFieldObject*>(self);
        TextField_insertXMLText(self, field->get_selectionBeginIndex(), field->get_selectionEndIndex(), richText, true,
                                env);
        guard.leave();
        return true;
    } catch (const ScriptException&) {
        ExceptionRecord* const thrown = guard.restoreForScriptCatch();
        if (!AvmCore::istype(thrown->atom(), env->toplevel()->errorClass()->ivtable()->traits()))
            core->throwException(thrown);
        return false;
    }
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
