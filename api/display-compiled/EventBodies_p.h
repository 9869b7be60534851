// What the compiled bodies of the event classes share: an event's toString is
// formatToString over its class's name and property names, given as C texts.
#pragma once

#include "api/display-compiled/playerglobal_compiled.h"

#include "vm/core/AvmCore.h"
#include "vm/exec/MethodEnv.h"

#include <cstddef>
#include <cstdint>

namespace ovrik::playerglobal::compiled::detail {

template <std::size_t N>
String* formatWithNames(ScriptObject* self, const char* className, const char* const (&names)[N], MethodEnv* env)
{
    AvmCore* core = env->core();
    Atom atoms[N];
    for (std::size_t i = 0; i < N; ++i)
        atoms[i] = stringAtom(core->internConstantString(names[i]));
    return Event_formatToString(self, core->internConstantString(className), atoms, uint32_t(N), nullptr, env);
}

} // namespace ovrik::playerglobal::compiled::detail
