// What the older engine's connection code shares between its files: members by name,
// texts in the movie's encoding, and handlers called by name.
#pragma once

#include "player/core/CString.h"
#include "player/host/CorePlayer.h"
#include "player/objects/ScriptNames.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/ScriptCalls.h"
#include "player/script2/ScriptConversions.h"
#include "player/script2/ScriptLookup.h"

#include <cstring>
#include <string>
#include <strings.h>

namespace vello::netscript {

inline bool beginsWithNoCase(const char* text, const char* prefix)
{
    return text && strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

inline ScriptAtom objectWord(ScriptObject* object)
{
    return ScriptAtom::fromWord(uintptr_t(object) | ScriptAtom::kObject);
}

inline int textVersion(CorePlayer& player)
{
    return player.version().currentSwfVersion();
}

inline std::string textOf(CorePlayer& player, const ScriptAtom& value)
{
    const OwnedCString text(player.scriptConversions().toString(value));
    return text ? text.get() : "";
}

inline void setMember(CorePlayer& player, ScriptObject* object, const char* name, const ScriptAtom& value,
               uint16_t flags = 0)
{
    ScriptAtom key;
    player.scriptNames().makeName(key, name);
    object->setMember(key, value, flags);
    key.release();
}

inline void setTextMember(CorePlayer& player, ScriptObject* object, const char* name, const char* text)
{
    ScriptAtom value;
    value.setCString(player, text, textVersion(player));
    setMember(player, object, name, value);
    value.release();
}

inline bool getMember(CorePlayer& player, ScriptObject* object, const char* name, ScriptAtom& out)
{
    return player.scriptLookup().getPropertyByName(object, name, out, 0, nullptr);
}

inline void deleteMember(CorePlayer& player, ScriptObject* object, const char* name)
{
    ScriptAtom key;
    player.scriptNames().makeName(key, name);
    object->deleteMember(key);
    key.release();
}

inline bool isText(const ScriptAtom& value)
{
    const ScriptAtom plain = value.unboxed();
    return (plain.tag() == ScriptAtom::kString || plain.tag() == ScriptAtom::kName) && plain.pointer();
}

// Calls the handler `name` of `object` with the `argc` values on the stack when it is a
// function; false (the values dropped) when there is none. The result stays on the stack
// for the caller.
inline bool callHandler(CorePlayer& player, ScriptObject* object, const char* name, int32_t argc)
{
    ScriptAtom method;
    const bool found = object && getMember(player, object, name, method);
    const ScriptAtom plain = method.unboxed();
    const bool callable = found && plain.tag() == ScriptAtom::kObject && plain.object() && plain.object()->isFunction();
    method.release();
    if (!callable) {
        for (int32_t i = 0; i < argc; ++i) {
            ScriptAtom dropped = player.stack().pop();
            dropped.release();
        }
        return false;
    }
    if (player.scriptCalls().callMethodByName(object, nullptr, name, argc, false, nullptr, 0, false))
        player.abortPendingActions(1);
    return true;
}

// The "System" member of the global object when it is an object, else the global.
inline ScriptObject* findSystemObject(CorePlayer& player)
{
    ScriptObject* const global = player.scriptGlobals().globalObject();
    ScriptAtom system;
    ScriptObject* found = global;
    if (global && getMember(player, global, "System", system)) {
        const ScriptAtom plain = system.unboxed();
        if (plain.tag() == ScriptAtom::kObject && plain.object())
            found = plain.object();
    }
    system.release();
    return found;
}

} // namespace vello::netscript
