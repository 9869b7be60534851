// Calls into older-engine functions on behalf of the player: a method or function with
// its arguments on the value stack, and the broadcasts to listener objects. Native
// functions and the native table's dispatchers run here, with the call depth raised
// around them; a function body is handed to the action machinery instead.
#pragma once

#include <cstdint>

namespace vello {

class Script2Host;
class ScriptAtom;
class ScriptObject;
class SObject;
struct NativeCallInfo;

class ScriptCalls {
public:
    explicit ScriptCalls(Script2Host& player)
        : m_player(player)
    {
    }
    ScriptCalls(const ScriptCalls&) = delete;
    ScriptCalls& operator=(const ScriptCalls&) = delete;

    // Calls `name` on object (the object itself for an empty name) with `argc`
    // arguments from the stack and leaves the result there; true when it queued a
    // function body, which the caller answers with abortPendingActions(1).
    bool callMethod(ScriptObject* object, SObject* target, const ScriptAtom& name, int32_t argc, bool construct,
                    ScriptObject* function, int flags, bool init);
    void callFunction(ScriptObject* object, SObject* target, const ScriptAtom& name, int32_t argc, bool construct,
                      ScriptObject* function, int flags, bool init);
    bool callMethodByName(ScriptObject* object, SObject* target, const char* name, int32_t argc, bool construct,
                          ScriptObject* function, int flags, bool init);
    // Arguments first argument first.
    bool broadcastMessage(ScriptObject* object, const ScriptAtom& event, const ScriptAtom* args, int32_t argc, bool panelCheck);
    bool broadcastByName(ScriptObject* object, const char* event, const ScriptAtom* args, int32_t argc, bool panelCheck);
    bool broadcastToGlobals(const char* path, const char* event, const ScriptAtom* args, int32_t argc, bool panelCheck,
                            bool sameDomain, const void* filter);
    // The record of the native call that runs, or null.
    NativeCallInfo* nativeCall() const { return m_nativeCall; }

private:
    Script2Host& m_player;
    NativeCallInfo* m_nativeCall = nullptr;
};

} // namespace vello
