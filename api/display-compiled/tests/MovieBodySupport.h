// What the hand-written bodies of the test movies' classes share beyond the test support's
// body helpers (re-exported here): listener calls and a document's named child.
#pragma once

#include "testsupport/BodyHelpers.h"

#include "api/display/DisplayObject.h"
#include "player/core/CString.h"
#include "player/display/SObject.h"
#include "player/script3/PlayerToplevel.h"

#include <string>

namespace ovrik::testmovies {

using test::bodies::name;
using test::bodies::read;
using test::bodies::text;
using test::bodies::toplevelOf;
using test::bodies::trace;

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
