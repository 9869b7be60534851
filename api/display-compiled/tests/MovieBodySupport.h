// What the hand-written bodies of the test movies' classes share: property reads and
// listener calls through the player's toplevel, traces, and a document's named child.
#pragma once

#include "api/display/DisplayObject.h"
#include "player/core/CString.h"
#include "player/display/SObject.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/exec/MethodEnv.h"

#include <string>

namespace ovrik::testmovies {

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

// Makes `self`'s method named `method` a listener of `type` on `target`.
inline void listen(MethodEnv* env, Atom target, ScriptObject* self, const char* type, const char* method)
{
    toplevelOf(env)->callPublicMethod(target, name(env, "addEventListener"), "sa", type, read(env, self->atom(), method));
}

// The display object of the document's child named `wanted`, or null.
inline ScriptObject* child(ScriptObject* self, const char* wanted)
{
    auto* document = dynamic_cast<DisplayObject*>(self);
    vello::SObject* node = document ? document->node() : nullptr;
    for (vello::SObject* at = node ? node->firstChild.value() : nullptr; at; at = at->nextSibling.value()) {
        char* own = at->name.toCString();
        const bool match = own && std::string(own) == wanted;
        vello::freeCString(own);
        if (match)
            return DisplayObject::objectOfNode(at);
    }
    return nullptr;
}

} // namespace ovrik::testmovies
