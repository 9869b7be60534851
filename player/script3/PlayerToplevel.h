// The toplevel of the player's programs: an execution toplevel that also reaches the
// classes of the player-global library, and constructs objects for the player from
// native values.
#pragma once

#include "vm/core/Atom.h"
#include "vm/exec/ExecToplevel.h"

#include <cstdarg>

namespace vello {
class ScriptPlayer;
} // namespace vello

namespace ovrik {

class AbcEnv;
class ClassClosure;
class PlayerAvmCore;
class ScriptObject;
class String;
class Traits;

class PlayerToplevel : public ExecToplevel {
public:
    static PlayerToplevel* create(PlayerAvmCore* core);

    // The ABC environment of the player-global pool its classes run in; null until the
    // pool is prepared for this toplevel.
    AbcEnv* playerGlobalEnv() const { return m_playerGlobalEnv; }
    void setPlayerGlobalEnv(AbcEnv* env) { m_playerGlobalEnv = env; }

    // The instance type of the player-global class `name` of package `uri`; null when
    // the library has no such class.
    Traits* resolvePlayerClassTraits(const char* uri, const char* name) const;
    // Its class object: the defining script run once, the class read from its global.
    // Null when the class does not exist or the pool is not prepared.
    ClassClosure* resolvePlayerClass(const char* uri, const char* name);
    // The same through any toplevel; null for one that is not the player's.
    static ClassClosure* resolvePlayerClass(Toplevel* toplevel, const char* uri, const char* name);

    // Constructs `cls` with the values that follow, one per character of `signature`:
    // 'a' an Atom, 'o' a ScriptObject* (null gives null), 's' a String* (null gives
    // null), 'i' an int32_t, 'u' a uint32_t, 'd' a double, 'b' a bool. An exception of
    // the constructor goes on to the caller.
    ScriptObject* constructObject(ClassClosure* cls, const char* signature, ...);
    ScriptObject* constructObjectV(ClassClosure* cls, const char* signature, va_list values);

    // --- Movies' script environments (ScriptEnvironments.cpp) ---
    // `receiver.name = value` in the public namespace; an exception goes on to the caller.
    void setPublicProperty(ScriptObject* receiver, String* name, Atom value);
    // Whether `value` is an instance of the player-global class `name` of package `uri`.
    bool isInstanceOfPlayerClass(Atom value, const char* uri, const char* name) const;
    // The movie of the code that runs now; SecurityError NoSecurityContext when no movie's
    // code runs.
    vello::ScriptPlayer* getCurrentScriptPlayer();

private:
    explicit PlayerToplevel(PlayerAvmCore* core);
    // The class side of the player-global class `name` of package `uri`.
    Traits* findClassTraits(const char* uri, const char* name) const;

    AbcEnv* m_playerGlobalEnv = nullptr;
};

} // namespace ovrik
