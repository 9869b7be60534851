// The compiled members of the text engine's small classes: FontMetrics' constructor,
// which stores its arguments as they are; TabStop's, which assigns through the checking
// setters (alignment, position, token, so a bad alignment raises before the position is
// stored); the justifiers' constructors, clones and the locale's choice of justifier; and
// the constructors and clones of FontDescription and ElementFormat, which assign through
// the checking setters in their parameters' order (the first refused value ends the
// construction, the values before it kept).
//
// The natives they call are api/text/engine's.
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/playerglobal_ids.h"

#include "api/display/DisplayObject.h"
#include "api/events/EventDispatcherObject.h"
#include "api/text/engine/ContentElementObject.h"
#include "api/text/engine/ElementFormatObject.h"
#include "api/text/engine/FontDescriptionObject.h"
#include "api/text/engine/TabStopObject.h"
#include "api/text/engine/TextBlockObject.h"
#include "api/text/engine/TextLineObject.h"
#include "api/text/engine/TextJustifierObject.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ErrorClass.h"
#include "vm/builtins/VectorClass.h"
#include "vm/builtins/VectorObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/AvmCore.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <cstdint>
#include <iterator>
#include <utility>

namespace ovrik::playerglobal::compiled {

using glue::constructSuper;

namespace {

PlayerToplevel* playerToplevel(MethodEnv* env)
{
    return static_cast<PlayerToplevel*>(env->toplevel());
}

// A new justifier of class `cid` from its constructor's three arguments.
ScriptObject* constructJustifier(MethodEnv* env, uint32_t cid, const char* signature, String* locale,
                                 String* lineJustification, auto last)
{
    PlayerToplevel* const toplevel = playerToplevel(env);
    ScriptObject* const made =
        toplevel->constructObject(toplevel->getPlayerClass(cid), signature, locale, lineJustification, last);
    if (!made)
        aotThrowNullObjectError(toplevel);
    return made;
}

// The justifier base's constructor with the two arguments it takes.
void constructJustifierBase(MethodEnv* env, ScriptObject* self, String* locale, String* lineJustification)
{
    const Atom arguments[] = {locale ? stringAtom(locale) : nullObjectAtom,
                              lineJustification ? stringAtom(lineJustification) : nullObjectAtom};
    glue::constructSuper(env, self->atom(), arguments);
}

} // namespace

Atom FontMetrics_iinit(ScriptObject* self, ScriptObject* emBox, double strikethroughOffset,
                       double strikethroughThickness, double underlineOffset, double underlineThickness,
                       double subscriptOffset, double subscriptScale, double superscriptOffset,
                       double superscriptScale, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    constructSuper(env, self);
    aotCheckReceiver(env, self);
    AvmCore* const core = env->core();
    storeSlotAtom(self, slot::FontMetrics_emBox - 1, emBox ? emBox->atom() : nullObjectAtom);
    const std::pair<uint32_t, double> numbers[] = {
        {slot::FontMetrics_strikethroughOffset, strikethroughOffset},
        {slot::FontMetrics_strikethroughThickness, strikethroughThickness},
        {slot::FontMetrics_underlineOffset, underlineOffset},
        {slot::FontMetrics_underlineThickness, underlineThickness},
        {slot::FontMetrics_subscriptOffset, subscriptOffset},
        {slot::FontMetrics_subscriptScale, subscriptScale},
        {slot::FontMetrics_superscriptOffset, superscriptOffset},
        {slot::FontMetrics_superscriptScale, superscriptScale},
    };
    for (const auto& [slotId, value] : numbers)
        storeSlotAtom(self, slotId - 1, core->doubleToAtom(value));
    return undefinedAtom;
}

Atom TabStop_iinit(ScriptObject* self, String* alignment, double position, String* decimalAlignmentToken,
                   MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    constructSuper(env, self);
    aotCheckReceiver(env, self);
    auto* const stop = static_cast<TabStopObject*>(self);
    stop->set_alignment(alignment);
    stop->set_position(position);
    stop->set_decimalAlignmentToken(decimalAlignmentToken);
    return undefinedAtom;
}

// Scripts may not make the base class itself; its subclasses, the player's and a
// script's, pass.
Atom TextJustifier_iinit(ScriptObject* self, String* locale, String* lineJustification, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    constructSuper(env, self);
    aotCheckReceiver(env, self);
    PlayerToplevel* const toplevel = playerToplevel(env);
    if (self->traits() == toplevel->getPlayerClassTraits(cid::TextJustifier))
        toplevel->throwArgumentError(errors::kCantInstantiate, env->core()->internConstantString("TextJustifier"));
    auto* const justifier = static_cast<TextJustifierObject*>(self);
    justifier->setLocale(locale);
    justifier->set_lineJustification(lineJustification);
    return undefinedAtom;
}

ScriptObject* TextJustifier_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return nullptr;
}

// The East Asian justifier for a locale whose first two characters are "zh", "ja" or
// "ko" exactly, the space justifier for any other; both keep the whole locale.
ScriptObject* TextJustifier_static_getJustifierForLocale(ScriptObject* self, String* locale, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    PlayerToplevel* const toplevel = playerToplevel(env);
    if (!locale || locale->length() < 2)
        toplevel->throwArgumentError(errors::kInvalidParameter);
    const int32_t first = locale->charCodeAt(0);
    const int32_t second = locale->charCodeAt(1);
    const bool eastAsian = (first == 'z' && second == 'h') || (first == 'j' && second == 'a')
                           || (first == 'k' && second == 'o');
    AvmCore* const core = env->core();
    if (eastAsian)
        return constructJustifier(env, cid::EastAsianJustifier, "SSS", locale,
                                  core->internConstantString("allButLast"),
                                  core->internConstantString("pushInKinsoku"));
    return constructJustifier(env, cid::SpaceJustifier, "SSb", locale, core->internConstantString("unjustified"),
                              0);
}

Atom SpaceJustifier_iinit(ScriptObject* self, String* locale, String* lineJustification, bool letterSpacing,
                          MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    constructJustifierBase(env, self, locale, lineJustification);
    aotCheckReceiver(env, self);
    static_cast<SpaceJustifierObject*>(self)->set_letterSpacing(letterSpacing);
    return undefinedAtom;
}

// A copy that shares no engine record; the spacings come across unchecked.
ScriptObject* SpaceJustifier_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    auto* const original = static_cast<SpaceJustifierObject*>(self);
    auto* const copy = static_cast<SpaceJustifierObject*>(
        constructJustifier(env, cid::SpaceJustifier, "SSb", original->get_locale(),
                           original->get_lineJustification(), int(original->get_letterSpacing())));
    copy->cloneSpacing(original);
    return copy;
}

Atom EastAsianJustifier_iinit(ScriptObject* self, String* locale, String* lineJustification,
                              String* justificationStyle, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    constructJustifierBase(env, self, locale, lineJustification);
    aotCheckReceiver(env, self);
    static_cast<EastAsianJustifierObject*>(self)->set_justificationStyle(justificationStyle);
    return undefinedAtom;
}

ScriptObject* EastAsianJustifier_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    auto* const original = static_cast<EastAsianJustifierObject*>(self);
    return constructJustifier(env, cid::EastAsianJustifier, "SSS", original->get_locale(),
                              original->get_lineJustification(), original->get_justificationStyle());
}

Atom FontDescription_iinit(ScriptObject* self, String* fontName, String* fontWeight, String* fontPosture,
                           String* fontLookup, String* renderingMode, String* cffHinting, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    constructSuper(env, self);
    aotCheckReceiver(env, self);
    auto* const description = static_cast<FontDescriptionObject*>(self);
    description->set_fontName(fontName);
    description->set_fontWeight(fontWeight);
    description->set_fontPosture(fontPosture);
    description->set_fontLookup(fontLookup);
    description->set_renderingMode(renderingMode);
    description->set_cffHinting(cffHinting);
    return undefinedAtom;
}

// An unlocked copy, whatever the original's lock.
ScriptObject* FontDescription_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    auto* const original = static_cast<FontDescriptionObject*>(self);
    PlayerToplevel* const toplevel = playerToplevel(env);
    ScriptObject* const copy = toplevel->constructObject(
        toplevel->getPlayerClass(cid::FontDescription), "SSSSSS", original->get_fontName(),
        original->get_fontWeight(), original->get_fontPosture(), original->get_fontLookup(),
        original->get_renderingMode(), original->get_cffHinting());
    if (!copy)
        aotThrowNullObjectError(toplevel);
    return copy;
}

Atom ElementFormat_iinit(ScriptObject* self, ScriptObject* fontDescription, double fontSize, uint32_t color,
                         double alpha, String* textRotation, String* dominantBaseline, String* alignmentBaseline,
                         double baselineShift, String* kerning, double trackingRight, double trackingLeft,
                         String* locale, String* breakOpportunity, String* digitCase, String* digitWidth,
                         String* ligatureLevel, String* typographicCase, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    constructSuper(env, self);
    aotCheckReceiver(env, self);
    PlayerToplevel* const toplevel = playerToplevel(env);
    if (!fontDescription) {
        fontDescription = toplevel->constructObject(toplevel->getPlayerClass(cid::FontDescription), "");
        if (!fontDescription)
            aotThrowNullObjectError(toplevel);
    }
    auto* const format = static_cast<ElementFormatObject*>(self);
    format->set_fontDescription(static_cast<FontDescriptionObject*>(fontDescription));
    format->set_fontSize(fontSize);
    format->set_color(color);
    format->set_alpha(alpha);
    format->set_textRotation(textRotation);
    format->set_dominantBaseline(dominantBaseline);
    format->set_alignmentBaseline(alignmentBaseline);
    format->set_baselineShift(baselineShift);
    format->set_kerning(kerning);
    format->set_trackingRight(trackingRight);
    format->set_trackingLeft(trackingLeft);
    format->set_locale(locale);
    format->set_breakOpportunity(breakOpportunity);
    format->set_digitCase(digitCase);
    format->set_digitWidth(digitWidth);
    format->set_ligatureLevel(ligatureLevel);
    format->set_typographicCase(typographicCase);
    return undefinedAtom;
}

// An unlocked copy with a copy of the font description, which its constructor locks;
// every value passes the setters again.
ScriptObject* ElementFormat_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    auto* const original = static_cast<ElementFormatObject*>(self);
    PlayerToplevel* const toplevel = playerToplevel(env);
    AvmCore* const core = env->core();
    ScriptObject* description = original->get_fontDescription();
    if (description) {
        const Atom copied = toplevel->callPublicMethod(description->atom(), core->internConstantString("clone"), "");
        description = isObject(copied) ? atomPtr<ScriptObject>(copied) : nullptr;
    }
    const auto text = [](String* value) { return value ? stringAtom(value) : nullObjectAtom; };
    // The receiver's place, then the seventeen arguments in the constructor's order.
    Atom arguments[] = {
        nullObjectAtom,
        description ? description->atom() : nullObjectAtom,
        core->doubleToAtom(original->get_fontSize()),
        core->doubleToAtom(double(original->get_color())),
        core->doubleToAtom(original->get_alpha()),
        text(original->get_textRotation()),
        text(original->get_dominantBaseline()),
        text(original->get_alignmentBaseline()),
        core->doubleToAtom(original->get_baselineShift()),
        text(original->get_kerning()),
        core->doubleToAtom(original->get_trackingRight()),
        core->doubleToAtom(original->get_trackingLeft()),
        text(original->get_locale()),
        text(original->get_breakOpportunity()),
        text(original->get_digitCase()),
        text(original->get_digitWidth()),
        text(original->get_ligatureLevel()),
        text(original->get_typographicCase()),
    };
    const Atom made = toplevel->getPlayerClass(cid::ElementFormat)->construct(int32_t(std::size(arguments) - 1),
                                                                              arguments);
    if (!isObject(made))
        aotThrowNullObjectError(toplevel);
    return atomPtr<ScriptObject>(made);
}

// Only subclasses can be made: the player's three and a script's class derived directly.
Atom ContentElement_iinit(ScriptObject* self, ScriptObject* elementFormat, ScriptObject* eventMirror,
                          String* textRotation, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    storeSlotAtom(self, slot::ContentElement_userData - 1, undefinedAtom);
    constructSuper(env, self);
    aotCheckReceiver(env, self);
    PlayerToplevel* const toplevel = playerToplevel(env);
    if (self->traits() == toplevel->getPlayerClassTraits(cid::ContentElement))
        toplevel->throwArgumentError(errors::kCantInstantiate, env->core()->internConstantString("ContentElement"));
    auto* const element = static_cast<ContentElementObject*>(self);
    element->set_elementFormat(static_cast<ElementFormatObject*>(elementFormat));
    element->set_eventMirror(static_cast<EventDispatcherObject*>(eventMirror));
    element->set_textRotation(textRotation);
    return undefinedAtom;
}

namespace {

// The ContentElement constructor with the three arguments every subclass passes on.
void constructElementBase(MethodEnv* env, ScriptObject* self, ScriptObject* elementFormat, ScriptObject* eventMirror,
                          String* textRotation)
{
    const Atom arguments[] = {elementFormat ? elementFormat->atom() : nullObjectAtom,
                              eventMirror ? eventMirror->atom() : nullObjectAtom,
                              textRotation ? stringAtom(textRotation) : nullObjectAtom};
    glue::constructSuper(env, self->atom(), arguments);
}

} // namespace

Atom GraphicElement_iinit(ScriptObject* self, ScriptObject* graphic, double elementWidth, double elementHeight,
                          ScriptObject* elementFormat, ScriptObject* eventMirror, String* textRotation,
                          MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    constructElementBase(env, self, elementFormat, eventMirror, textRotation);
    aotCheckReceiver(env, self);
    auto* const element = static_cast<GraphicElementObject*>(self);
    element->set_elementWidth(elementWidth);
    element->set_elementHeight(elementHeight);
    element->set_graphic(static_cast<DisplayObject*>(graphic));
    return undefinedAtom;
}

Atom GroupElement_iinit(ScriptObject* self, ScriptObject* elements, ScriptObject* elementFormat,
                        ScriptObject* eventMirror, String* textRotation, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    constructElementBase(env, self, elementFormat, eventMirror, textRotation);
    aotCheckReceiver(env, self);
    static_cast<GroupElementObject*>(self)->setElements(elements);
    return undefinedAtom;
}

// The count is read again before every comparison: a child's equality cannot change it
// here, but the loop keeps the form scripts see.
int32_t GroupElement_getElementIndex(ScriptObject* self, ScriptObject* element, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    auto* const group = static_cast<GroupElementObject*>(self);
    for (int32_t i = 0; i < group->get_elementCount(); ++i) {
        if (group->getElementAt(i) == element)
            return i;
    }
    return -1;
}

Atom TextElement_iinit(ScriptObject* self, String* text, ScriptObject* elementFormat, ScriptObject* eventMirror,
                       String* textRotation, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    constructElementBase(env, self, elementFormat, eventMirror, textRotation);
    aotCheckReceiver(env, self);
    static_cast<TextElementObject*>(self)->set_text(text);
    return undefinedAtom;
}

// --- Text blocks and lines

namespace {

[[noreturn]] void throwInvalidParameter(MethodEnv* env, const char* parameter)
{
    playerToplevel(env)->throwArgumentError(errors::kInvalidParameter,
                                            env->core()->internConstantString(parameter));
}

// A new Vector.<TabStop> of new stops copied from `source`, its length read again before
// every element; a null element raises TypeError 1009.
ScriptObject* copiedTabStops(MethodEnv* env, ScriptObject* source)
{
    PlayerToplevel* const toplevel = playerToplevel(env);
    auto* const from = dynamic_cast<VectorBaseObject*>(source);
    if (!from)
        aotThrowNullObjectError(toplevel);
    ClassClosure* const stops = toplevel->getPlayerClass(cid::TabStop);
    ObjectVectorObject* const copy = VectorClass::of(toplevel)->newVector(stops, 0);
    for (uint32_t i = 0; i < from->length(); ++i) {
        const Atom entry = from->getUintProperty(i);
        if (!isObject(entry))
            aotThrowNullObjectError(toplevel);
        auto* const stop = dynamic_cast<TabStopObject*>(atomPtr<ScriptObject>(entry));
        if (!stop)
            aotThrowNullObjectError(toplevel);
        ScriptObject* const made = toplevel->constructObject(stops, "SnS", stop->get_alignment(), stop->get_position(),
                                                             stop->get_decimalAlignmentToken());
        if (!made)
            aotThrowNullObjectError(toplevel);
        copy->setUintProperty(copy->length(), made->atom());
    }
    return copy;
}

// The checks both factories make of the previous line and the width.
void checkLineArguments(MethodEnv* env, TextBlockObject* block, ScriptObject* previousLine, double width,
                        bool forceFit)
{
    if (previousLine) {
        auto* const previous = static_cast<TextLineObject*>(previousLine);
        if (previous->validity() != TextLineObject::kValid)
            throwInvalidParameter(env, "previousLine");
        if (previous->get_textBlock() != block)
            throwInvalidParameter(env, "previousLine");
    }
    auto* const lines = static_cast<TextLineClass*>(playerToplevel(env)->getPlayerClass(cid::TextLine));
    if ((width < 0 && !forceFit) || width > double(lines->m_slots.MAX_LINE_WIDTH))
        throwInvalidParameter(env, "width");
}

} // namespace

Atom TextBlock_iinit(ScriptObject* self, ScriptObject* content, ScriptObject* tabStops, ScriptObject* textJustifier,
                     String* lineRotation, String* baselineZero, int32_t bidiLevel, bool applyNonLinearFontScaling,
                     ScriptObject* baselineFontDescription, double baselineFontSize, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    storeSlotAtom(self, slot::TextBlock_userData - 1, undefinedAtom);
    constructSuper(env, self);
    aotCheckReceiver(env, self);
    auto* const block = static_cast<TextBlockObject*>(self);
    if (content)
        block->set_content(static_cast<ContentElementObject*>(content));
    if (tabStops)
        TextBlock_set_tabStops(self, tabStops, env);
    if (!textJustifier)
        textJustifier = TextJustifier_static_getJustifierForLocale(
            playerToplevel(env)->getPlayerClass(cid::TextJustifier), env->core()->internConstantString("en"), env);
    TextBlock_set_textJustifier(self, textJustifier, env);
    block->set_lineRotation(lineRotation);
    if (baselineZero && baselineZero->length() > 0)
        block->set_baselineZero(baselineZero);
    block->set_bidiLevel(bidiLevel);
    block->set_applyNonLinearFontScaling(applyNonLinearFontScaling);
    if (baselineFontDescription) {
        block->set_baselineFontDescription(static_cast<FontDescriptionObject*>(baselineFontDescription));
        block->set_baselineFontSize(baselineFontSize);
    }
    return undefinedAtom;
}

// A new copy on every read.
ScriptObject* TextBlock_get_textJustifier(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    TextJustifierObject* const justifier = static_cast<TextBlockObject*>(self)->getTextJustifier();
    if (!justifier)
        aotThrowNullObjectError(env->toplevel());
    const Atom copy = playerToplevel(env)->callPublicMethod(justifier->atom(), env->core()->internConstantString("clone"), "");
    return isObject(copy) ? atomPtr<ScriptObject>(copy) : nullptr;
}

// The block keeps a copy no script holds; the native refuses null (a clone that failed too).
Atom TextBlock_set_textJustifier(ScriptObject* self, ScriptObject* value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    ScriptObject* copy = nullptr;
    if (value) {
        const Atom made = playerToplevel(env)->callPublicMethod(value->atom(), env->core()->internConstantString("clone"), "");
        copy = isObject(made) ? atomPtr<ScriptObject>(made) : nullptr;
    }
    static_cast<TextBlockObject*>(self)->setTextJustifier(dynamic_cast<TextJustifierObject*>(copy));
    return undefinedAtom;
}

ScriptObject* TextBlock_get_tabStops(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    ScriptObject* const stops = static_cast<TextBlockObject*>(self)->getTabStops();
    return stops ? copiedTabStops(env, stops) : nullptr;
}

Atom TextBlock_set_tabStops(ScriptObject* self, ScriptObject* value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    static_cast<TextBlockObject*>(self)->setTabStops(value ? copiedTabStops(env, value) : nullptr);
    return undefinedAtom;
}

ScriptObject* TextBlock_createTextLine(ScriptObject* self, ScriptObject* previousLine, double width,
                                       double lineStartOffset, bool forceFit, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    auto* const block = static_cast<TextBlockObject*>(self);
    if (!block->get_content())
        return nullptr;
    checkLineArguments(env, block, previousLine, width, forceFit);
    if (width == 0 && !forceFit)
        return nullptr;
    return block->DoCreateTextLine(static_cast<TextLineObject*>(previousLine), width, lineStartOffset, forceFit,
                                   nullptr);
}

ScriptObject* TextBlock_recreateTextLine(ScriptObject* self, ScriptObject* textLine, ScriptObject* previousLine,
                                         double width, double lineStartOffset, bool forceFit, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    auto* const block = static_cast<TextBlockObject*>(self);
    if (!textLine)
        throwInvalidParameter(env, "textLine");
    if (previousLine) {
        auto* const previous = static_cast<TextLineObject*>(previousLine);
        if (previous->validity() != TextLineObject::kValid || previous->get_textBlock() != block
            || previousLine == textLine)
            throwInvalidParameter(env, "previousLine");
    }
    checkLineArguments(env, block, nullptr, width, forceFit);
    auto* const line = static_cast<TextLineObject*>(textLine);
    line->m_slots.userData = nullObjectAtom;
    return block->DoCreateTextLine(static_cast<TextLineObject*>(previousLine), width, lineStartOffset, forceFit,
                                   line);
}

Atom TextLineMirrorRegion_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    constructSuper(env, self);
    aotCheckReceiver(env, self);
    return undefinedAtom;
}

Atom TextLine_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    storeSlotAtom(self, slot::TextLine_userData - 1, undefinedAtom);
    constructSuper(env, self);
    aotCheckReceiver(env, self);
    return undefinedAtom;
}

ScriptObject* TextLine_getMirrorRegion(ScriptObject* self, ScriptObject* mirror, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    auto* const regions = dynamic_cast<VectorBaseObject*>(static_cast<TextLineObject*>(self)->get_mirrorRegions());
    if (!regions)
        aotThrowNullObjectError(env->toplevel());
    for (uint32_t i = 0; i < regions->length(); ++i) {
        const Atom entry = regions->getUintProperty(i);
        if (!isObject(entry))
            aotThrowNullObjectError(env->toplevel());
        auto* const region = static_cast<TextLineMirrorRegionObject*>(atomPtr<ScriptObject>(entry));
        if (region->get_mirror() == mirror)
            return region;
    }
    return nullptr;
}

Atom TextLine_flushAtomData(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return undefinedAtom;
}

namespace {

[[noreturn]] void throwNotImplemented(MethodEnv* env)
{
    PlayerToplevel* const toplevel = playerToplevel(env);
    ErrorClass::throwError(toplevel->getPlayerClass(cid::IllegalOperationError),
                           errors::kTextLineMemberNotImplemented);
}

} // namespace

Atom TextLine_set_focusRect(ScriptObject* self, Atom, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    throwNotImplemented(env);
}

Atom TextLine_set_tabChildren(ScriptObject* self, bool, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    throwNotImplemented(env);
}

Atom TextLine_set_tabEnabled(ScriptObject* self, bool, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    throwNotImplemented(env);
}

Atom TextLine_set_tabIndex(ScriptObject* self, int32_t, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    throwNotImplemented(env);
}

Atom TextLine_set_contextMenu(ScriptObject* self, ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    throwNotImplemented(env);
}

} // namespace ovrik::playerglobal::compiled
