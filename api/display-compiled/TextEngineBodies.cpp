// The compiled members of the text engine's small classes: FontMetrics' constructor,
// which stores its arguments as they are; TabStop's, which assigns through the checking
// setters (alignment, position, token, so a bad alignment raises before the position is
// stored); and the justifiers' constructors, clones and the locale's choice of justifier.
//
// The natives they call are api/text/engine's.
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/playerglobal_ids.h"

#include "api/text/engine/TabStopObject.h"
#include "api/text/engine/TextJustifierObject.h"
#include "player/script3/PlayerToplevel.h"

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

} // namespace ovrik::playerglobal::compiled
