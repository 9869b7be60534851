// The player as the older script engine's services know it, over the movies' floor. The
// floor holds the services (conversions, lookup, calls and the global environment),
// each of which holds this floor; what the services ask of the parts above is a virtual
// operation here that the player overrides.
#pragma once

#include "player/core/TRandomFast.h"
#include "player/movie/MovieHost.h"
#include "player/objects/ScriptAtom.h"
#include "player/script2/ScriptCalls.h"
#include "player/script2/ScriptConversions.h"
#include "player/script2/ScriptGlobals.h"
#include "player/script2/ScriptLookup.h"
#include "player/script2/ScriptPaths.h"

#include <cstdint>

namespace vello {

class DoLaterNode;
class ScriptObject;
class ScriptThread;

class Script2Host : public MovieHost {
public:
    // The player whose collector holds `object`; any collected object.
    static Script2Host* fromGCObject(const void* object) { return static_cast<Script2Host*>(ObjectHost::fromGCObject(object)); }

    // ---- The older engine's services.
    // The conversions of older-engine values.
    ScriptConversions& scriptConversions() { return m_scriptConversions; }
    // Reading older-engine members and variables.
    ScriptLookup& scriptLookup() { return m_scriptLookup; }
    // Calls and broadcasts into older-engine functions.
    ScriptCalls& scriptCalls() { return m_scriptCalls; }
    // The global environment of older-engine code.
    ScriptGlobals& scriptGlobals() { return m_scriptGlobals; }
    // Target paths and variable assignment.
    ScriptPaths& scriptPaths() { return m_scriptPaths; }

    // Appends the node to the deferred-call list; false (the node stays the caller's)
    // when kMaxDeferredCalls nodes wait already (DeferredCalls.cpp).
    bool addDeferredCall(DoLaterNode* node);
    // The split point of a variable path ("a.b:c"), or null.
    const char* findPathSeparator(const char* path) const;

    // The player's own script object: a counted reference.
    ScriptAtom m_playerScriptObject;
    // Math.random's generator: each player draws its own sequence, seeded on first use.
    TRandomFast m_mathRandom;

    // ---- The native table (NativeTable.cpp).
    // The function object of the pair (id, index) into `result`: an instance of
    // "Function" whose dispatcher is the id's and whose native data is the index; in
    // constructor form it has a "prototype" whose "constructor" is the function. An id
    // the table does not have leaves `result` untouched.
    void newNativeFunction(uint32_t id, uint32_t index, bool isConstructor, ScriptAtom& result);
    // The older engine's call depth; a depth at the limit aborts the running script
    // instead (false).
    bool setCallDepth(uint32_t depth);

    // ---- What the floors below ask that the older engine's services answer
    // (Script2Host.cpp).
    // The object kernel's: the value conversions, a node's clip object, what it reads of
    // display nodes and timelines, and method calls.
    double toNumber(const ScriptAtom& value) override;
    ScriptObject* toObject(const ScriptAtom& value) override;
    bool toBoolean(const ScriptAtom& value) override { return m_scriptConversions.toBoolean(value); }
    // The bitmap store's: the text of a filter constructor's argument.
    char* filterArgumentText(const ScriptAtom& value) override { return m_scriptConversions.toString(value); }
    // The bitmap of a BitmapData object (type 27) with pixels or pending content.
    SBitmapCore* filterArgumentBitmap(const ScriptAtom& value) override;
    ScriptObject* clipObjectOf(SObject* node) override;
    ScriptObject* nodeScriptObject(const SObject* node) const override;
    int nodeSwfVersion(const SObject* node) const override;
    int32_t nodeCharacterType(const SObject* node) const override;
    ScriptThread* scopeTimelineOf(const SObject* node) const override;
    ScriptObject* resolveClipPath(const char* path) override;
    bool callMethod(ScriptObject* object, ScriptPlayer* caller, const ScriptAtom& name, int32_t argc) override;
    bool callFunctionOn(ScriptObject* self, ScriptObject* function, int32_t argc) override;
    // The sound floor's: the native of the microphone's getters.
    ScriptNativeFunction microphoneNative() const override;
    // The display list's: clip construction, instance and member names, the hit area
    // and broadcasts to the global listeners.
    void constructClip(DisplayTimeline* timeline) override;
    void makeInstanceName(ScriptAtom& out) override;
    void toName(ScriptAtom& out, const ScriptAtom& value) override { m_scriptConversions.toName(out, value); }
    void noteMemberName(StringRep16* name) override { m_scriptNames.noteMemberName(name); }
    bool hitAreaNamed() const override { return m_scriptNames.hitAreaNamed(); }
    bool getHitAreaMember(ScriptObject* object, ScriptAtom& out) override;
    bool broadcastToGlobals(const char* path, const char* event, const ScriptAtom* args, int32_t argc,
                            bool panelCheck, bool sameDomain, const void* filter) override
    {
        return m_scriptCalls.broadcastToGlobals(path, event, args, argc, panelCheck, sameDomain, filter);
    }
    // The movies': the clip a target path names from a base clip.
    SObject* clipAtPath(SObject* base, const char* path) override;

    // ---- What the services ask of the player above.
    // Tells the debugger of a script problem of `problem` kind and aborts scripts
    // (m_recursionLimitHit).
    virtual void noteScriptProblem(int problem) = 0;
    // A clip's built-in property by its number (0-21, the order of the clip property
    // names); false for a clip outside any movie or an index outside the table.
    virtual bool getClipPropertyByIndex(ScriptObject* clip, int index, ScriptAtom& out) = 0;
    // Sets built-in property `index` (the numbering of getClipPropertyByIndex) of a
    // timeline's clip from script; a host without clips sets nothing.
    virtual void setClipPropertyFromScript(ScriptThread* /*timeline*/, int /*index*/, const ScriptAtom& /*value*/) {}
    // The text fields bound to the variable `path` show the value written to it since
    // the last frame; a host without text fields has none.
    virtual void flushBoundVariable(const char* /*path*/) {}
    // Prepares the capabilities record and fills `target`.
    virtual void capabilitiesQuery(ScriptObject* target) = 0;
    // Marks the root node of each of the player's display lists changed, so that all of
    // their text is drawn again; a host without lists marks nothing.
    virtual void markEveryListRootModified() {}

protected:
    explicit Script2Host(Gelmo::GC* gc)
        : MovieHost(gc)
    {
    }

    ScriptConversions m_scriptConversions{*this};
    ScriptLookup m_scriptLookup{*this};
    ScriptCalls m_scriptCalls{*this};
    ScriptGlobals m_scriptGlobals{*this};
    ScriptPaths m_scriptPaths{*this};
};

} // namespace vello
