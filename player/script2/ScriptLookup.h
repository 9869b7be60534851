// Reading older-engine values for the rest of the player: a member of an object or
// clip (prototype chain, getters, "__resolve", the built-in clip names and a clip's
// children), a variable seen from a timeline, a frame target and a variable's text.
#pragma once

#include <cstdint>

namespace vello {

class Script2Host;
class ScriptAtom;
class ScriptObject;
class ScriptProperty;
class ScriptThread;
class SObject;
struct ScriptWatch;

class ScriptLookup {
public:
    explicit ScriptLookup(Script2Host& player)
        : m_player(player)
    {
    }
    ScriptLookup(const ScriptLookup&) = delete;
    ScriptLookup& operator=(const ScriptLookup&) = delete;

    // Lookup flags: bit 0 allows "__resolve", bit 1 asks for the owner.
    static constexpr int kLookupResolve = 1;
    static constexpr int kLookupOwner = 2;
    bool getProperty(ScriptObject* object, const ScriptAtom& name, ScriptAtom& out, int flags, ScriptAtom* owner);
    bool getPropertyStrict(ScriptObject* object, const ScriptAtom& name, ScriptAtom& out, int flags, ScriptAtom* owner);
    bool getPropertyByName(ScriptObject* object, const char* name, ScriptAtom& out, int flags, ScriptAtom* owner);
    // The form of the active movie's case rule.
    bool getMember(ScriptObject* object, const ScriptAtom& name, ScriptAtom& out, int flags, ScriptAtom* owner);
    bool getVariable(ScriptThread* timeline, const ScriptAtom& name, ScriptAtom& out, ScriptAtom* owner, int flags);
    // New heap texts (freeCString); null when the variable does not exist.
    char* getVariableString(ScriptThread* timeline, const ScriptAtom& name);
    char* getVariableStringByName(ScriptThread* timeline, const char* name);
    // The engine's write of a member: the accessor of the name (the object's own, else
    // one a prototype carries) calls its setter with the value, and a read-only one
    // keeps what it has; any other member takes the value.
    void setProperty(ScriptObject* object, const ScriptAtom& name, const ScriptAtom& value);
    // The clip of a path's target part (base, the root's clip by default, for none),
    // with `nameOut` after the separator; null when the target does not resolve.
    SObject* splitVariablePath(const char* path, SObject* base, const char** nameOut);
    // The timeline of a goto target and its 0-based frame; null when it fails.
    ScriptThread* findFrameTarget(const char* spec, ScriptThread* base, int32_t& frame);
    // A clip's variable path for text-field bindings, a new heap text.
    char* textVariablePath(ScriptObject* object, const ScriptAtom& name);
    // A member `record` of a clip's object bound to a text field takes the text the field
    // shows now, so a read sees what the user typed.
    void refreshBoundTextVariable(ScriptObject* object, ScriptProperty* record);
    char* targetPathOfClip(SObject* clip, const char* name);

private:
    // The member walk behind getProperty (strict: getPropertyStrict).
    bool lookupMember(ScriptObject* object, const ScriptAtom& name, ScriptAtom& out, int flags, ScriptAtom* owner, bool strict);
    // Calls the getter (no argument) or setter of an accessor entry on `self`, the result
    // in `out`; false, calling nothing, when the function is none or nests too deep.
    bool runAccessor(ScriptObject* self, ScriptWatch& entry, const ScriptAtom& function, const ScriptAtom* argument,
                     bool strict, ScriptAtom& out);
    // The accessor entry of `name` on `object` itself, or null.
    ScriptWatch* accessorOf(ScriptObject* object, const ScriptAtom& name);
    // The names a clip answers itself ("_global", "_parent", "_root", "_levelN", its
    // children, its built-in properties).
    enum class ClipNameAnswer { kContinue, kFound, kRefused };
    ClipNameAnswer clipName(ScriptObject* clip, const ScriptAtom& name, ScriptAtom& out, bool access, bool strict);
    // "scroll" and "maxscroll" of an object standing for a text-field variable: the bound
    // field's lines from 1. False when the name is another or no field is bound.
    bool boundTextScroll(ScriptObject* object, const ScriptAtom& name, ScriptAtom& out, bool strict);

    Script2Host& m_player;
};

} // namespace vello
