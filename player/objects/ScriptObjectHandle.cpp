#include "player/objects/ScriptObjectHandle.h"

#include "player/core/CString.h"
#include "player/objects/ObjectHost.h"
#include "player/objects/ScriptObject.h"
#include "net/http/security/SecurityContext.h"

#include "memory/GC.h"
#include "memory/GCWeakRef.h"

namespace vello {

// --- ScriptObjectHandle ---

ScriptObjectHandle::ScriptObjectHandle(ScriptObject* object)
    : m_object(object->gc()->weakRefFor(object))
{
    if (SObject* timeline = object->getDisplayObject()) {
        const char* const path = object->player().nodeTargetPath(timeline, '.');
        m_path = duplicateCString(path ? path : "");
    }
}

ScriptObjectHandle::~ScriptObjectHandle()
{
    freeCString(m_path);
    m_path = nullptr;
    m_object = nullptr;
}

ScriptObject* ScriptObjectHandle::getScriptObject(bool skipAccessCheck)
{
    if (m_byPath && (!m_object || !m_object->get()) && m_path) {
        // The clip died: the one now at its path, from the root movie's root clip.
        if (ObjectHost* const player = ObjectHost::forCollector(gc()))
            return player->resolveClipPath(m_path);
    }
    if (!m_object)
        return nullptr;
    auto* const object = static_cast<ScriptObject*>(m_object->get());
    if (object && !skipAccessCheck) {
        // Only the very same context passes at once; every other case asks the player.
        ObjectHost& player = object->player();
        SecurityContext* const current = player.security().currentContext();
        if (!(current && current == object->securityContext()) && !player.canAccessObject(object, 0))
            return nullptr;
    }
    return object;
}

ScriptThread* ScopeChain::findTimeline()
{
    for (ScopeChain* link = this; link; link = link->next()) {
        ScriptObjectStrongHandle* const scope = link->scope();
        ScriptObject* const object = scope ? scope->getScriptObject(false) : nullptr;
        SObject* const display = object ? object->getDisplayObject() : nullptr;
        if (ScriptThread* const timeline = display ? object->player().scopeTimelineOf(display) : nullptr)
            return timeline;
    }
    return nullptr;
}

ScriptObjectStrongHandle::~ScriptObjectStrongHandle()
{
    m_strong = nullptr;
}

// --- ScopeChain ---

ScopeChain::ScopeChain(ScriptObjectStrongHandle* scope, ScopeChain* next, uintptr_t w1, uintptr_t w2)
    : m_scope(scope)
    , m_next(next)
    , m_w1(w1)
    , m_w2(w2)
{
}

ScopeChain::~ScopeChain()
{
    if (m_w2 == 0)
        Gelmo::RCObject::decrementRefOf(ScriptObjectStrongHandle::strongOf(m_scope.value()));
    m_w2 = 0;
    m_w1 = 0;
    m_scope = nullptr;
    m_next.clear();
}

ScopeChain* ScopeChain::push(ScriptObject* object, ScopeChain* next, uintptr_t w1, uintptr_t w2)
{
    if (next && next->next()) {
        int links = 0;
        for (ScopeChain* link = next; link; link = link->next())
            ++links;
        if (links >= kMaxDepth)
            return next;
    }
    // The reference the link's destruction drops: taken only when it will be dropped.
    if (w2 == 0)
        object->incrementRef();
    ScriptObjectStrongHandle* const handle = object->getHandle();
    return new (object->gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScopeChain(handle, next, w1, w2);
}

} // namespace vello
