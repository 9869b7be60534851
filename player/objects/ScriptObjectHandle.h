// References to movies and movie clips that may disappear at any time (the counted
// movie handle, ScriptPlayerHandle, is the security floor's: contexts hold it).
//
//   ScriptObjectHandle        what a movie-clip value points at: a weak reference to the
//                             clip's script object and the clip's target path
//   ScriptObjectStrongHandle  the one handle of a script object, which also points at
//                             it directly (taking no reference)
//   ScopeChain                a counted link of a scope chain, holding its scope object
//                             through the object's handle
#pragma once

#include "net/http/security/ScriptPlayerHandle.h"
#include "player/core/Counted.h"

#include "memory/GCObject.h"
#include "memory/RCObject.h"
#include "memory/WriteBarrier.h"

#include <cstdint>

namespace Gelmo {
class GCWeakRef;
}

namespace vello {

class ScriptObject;
class ScriptPlayer;
class ScriptThread;

class ScriptObjectHandle : public Gelmo::GCFinalizedObject {
public:
    explicit ScriptObjectHandle(ScriptObject* object);
    ~ScriptObjectHandle() override;

    // The live object, or null. Unless skipped, a movie other than the object's must
    // pass the player's access test.
    ScriptObject* getScriptObject(bool skipAccessCheck);
    const char* path() const { return m_path; }
    bool byPath() const { return m_byPath; }
    void setByPath(bool byPath) { m_byPath = byPath; }
    // The object died: the handle holds it no more (a handle by path then finds the clip
    // now at its path). The handle may already be destroyed in the same finalisation
    // pass: its memory stays until the sweep.
    TARMO_NO_SANITIZE_VPTR static void forgetObjectOf(ScriptObjectHandle* handle)
    {
        if (handle)
            handle->m_object = nullptr;
    }
    // The access byte of a clip's handle.
    void setAccessFlag(uint8_t flag) { m_accessFlag = flag; }
    uint8_t accessFlag() const { return m_accessFlag; }

private:
    Gelmo::GCWeakRef* m_object = nullptr;
    char* m_path = nullptr;
    bool m_byPath = true;
    uint8_t m_accessFlag = 0;
};

class ScriptObjectStrongHandle final : public ScriptObjectHandle {
public:
    explicit ScriptObjectStrongHandle(ScriptObject* object)
        : ScriptObjectHandle(object)
        , m_strong(object)
    {
    }
    ~ScriptObjectStrongHandle() override;

    ScriptObject* strong() const { return m_strong.value(); }
    // The same for a handle whose destructor may already have run in the same
    // finalisation pass (it then reads null).
    TARMO_NO_SANITIZE_VPTR static ScriptObject* strongOf(const ScriptObjectStrongHandle* handle)
    {
        return handle ? handle->m_strong.value() : nullptr;
    }
    // The object's destructor forgets itself here, so links that outlive it drop no
    // reference on freed memory. The handle may already be destroyed: its memory stays
    // until the sweep.
    TARMO_NO_SANITIZE_VPTR static void clearStrongOf(ScriptObjectStrongHandle* handle)
    {
        if (handle) {
            handle->m_strong = nullptr;
            forgetObjectOf(handle);
        }
    }

private:
    Gelmo::WriteBarrier<ScriptObject> m_strong;
};

class ScopeChain final : public Gelmo::RCObject {
public:
    // The longest chain a push extends.
    static constexpr int kMaxDepth = 16;

    ScopeChain(ScriptObjectStrongHandle* scope, ScopeChain* next, uintptr_t w1, uintptr_t w2);
    ~ScopeChain() override;

    // A new link of `object` in front of `next`, or `next` unchanged when its chain
    // already holds kMaxDepth links.
    static ScopeChain* push(ScriptObject* object, ScopeChain* next, uintptr_t w1, uintptr_t w2);

    ScriptObjectStrongHandle* scope() const { return m_scope.value(); }
    ScopeChain* next() const { return m_next.value(); }
    // The timeline of the first scope, from this link outwards, whose object is reachable
    // and shown by a timeline other than the `_global` pseudo-level; null when none.
    ScriptThread* findTimeline();
    uintptr_t w1() const { return m_w1; }
    uintptr_t w2() const { return m_w2; }

private:
    Gelmo::WriteBarrier<ScriptObjectStrongHandle> m_scope;
    Gelmo::WriteBarrierRC<ScopeChain> m_next;
    uintptr_t m_w1;
    // 0: the link holds one reference on its scope object.
    uintptr_t m_w2;
};

} // namespace vello
