// What the hand-written bodies of the tests' own movies keep doing: the player's toplevel
// of a method, interned names, public properties read by name, values as UTF-8 text, and
// trace lines to the player's trace output.
#pragma once

#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/exec/MethodEnv.h"

#include <string>

namespace ovrik::test::bodies {

inline PlayerToplevel* toplevelOf(MethodEnv* env)
{
    return static_cast<PlayerToplevel*>(env->toplevel());
}

inline String* name(MethodEnv* env, const char* text)
{
    return env->core()->internConstantString(text);
}

inline Atom read(MethodEnv* env, Atom object, const char* property)
{
    return toplevelOf(env)->getPublicProperty(object, name(env, property));
}

inline std::string text(MethodEnv* env, Atom value)
{
    Utf8StringHolder holder(env->core()->atomToString(value));
    return holder.c_str() ? holder.c_str() : "";
}

inline void trace(MethodEnv* env, const std::string& line)
{
    auto* core = static_cast<PlayerAvmCore*>(env->core());
    core->traceLine(core->newStringLatin1(line.c_str()));
}

} // namespace ovrik::test::bodies
