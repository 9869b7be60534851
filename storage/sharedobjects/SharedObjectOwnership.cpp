#include "storage/sharedobjects/SharedObjectOwnership_p.h"

#include "storage/sharedobjects/SharedObject.h"

#include "player/objects/ScriptObject.h"

#include <utility>

namespace vello {

namespace {

// The older-engine object a member value designates, followed through a box.
ScriptObject* objectValue(const ScriptAtom& value)
{
    const ScriptAtom plain = value.unboxed();
    return plain.tag() == ScriptAtom::kObject ? plain.object() : nullptr;
}

// The attribute bit that hides a member from enumeration.
constexpr uint16_t kHiddenMember = 1;

// The ordinary kinds whose values are tracked: plain objects and arrays.
bool isTrackedKind(const ScriptObject* object)
{
    return object && (object->type() == 0 || object->type() == ScriptObject::kTypeArray);
}

int32_t membersReferring(const ScriptObject* owner, const ScriptObject* child)
{
    int32_t count = 0;
    for (int32_t i = 0; i < owner->recordCount(); ++i) {
        if (owner->records()[i].name() && objectValue(owner->records()[i].m_value) == child)
            ++count;
    }
    return count;
}

// The first of the object's owner nodes; reading it keeps a shared native record shared.
// Inside a collection an owned object's record may have been finalized earlier in the
// same pass; its memory, the list head included, stays until the sweep.
TARMO_NO_SANITIZE_VPTR SharedObjectListNode* ownersOf(const ScriptObject* object)
{
    return object->nativeRecord()->m_sharedObjects;
}

TARMO_NO_SANITIZE_VPTR int32_t nodesOf(const ScriptObject* child, const ScriptObject* owner)
{
    int32_t count = 0;
    for (const SharedObjectListNode* node = ownersOf(child); node; node = node->next)
        count += node->owner == owner;
    return count;
}

// A node for `owner` at the end of the list, so that the first owner stays first.
void appendNode(ScriptObject* child, ScriptObject* owner)
{
    SharedObjectListNode** link = child->getSharedObjectList();
    while (*link)
        link = &(*link)->next;
    *link = new SharedObjectListNode{owner, nullptr, false};
}

// A list that holds a node is on a private record already, which is edited in place.
TARMO_NO_SANITIZE_VPTR void removeNode(ScriptObject* child, const ScriptObject* owner)
{
    for (SharedObjectListNode** link = &child->nativeRecord()->m_sharedObjects; *link; link = &(*link)->next) {
        if ((*link)->owner == owner) {
            delete std::exchange(*link, (*link)->next);
            return;
        }
    }
}

TARMO_NO_SANITIZE_VPTR void freeNodes(ScriptObject* object)
{
    for (SharedObjectListNode* node = std::exchange(object->nativeRecord()->m_sharedObjects, nullptr); node;)
        delete std::exchange(node, node->next);
}

} // namespace

SharedObjectOwnership::SharedObjectOwnership(SharedObjectRegistry& registry)
    : m_registry(registry)
{
}

SharedObjectOwnership::~SharedObjectOwnership()
{
    for (ScriptObject* const object : m_owned) {
        freeNodes(object);
        clearWatchFlag(object);
    }
}

void SharedObjectOwnership::clearWatchFlag(ScriptObject* object)
{
    object->setObjectFlags(object->objectFlags() & ~ScriptObject::kWatchedByOwner);
}

void SharedObjectOwnership::adoptData(ScriptObject* data, ScriptObject* scriptObject)
{
    appendNode(data, scriptObject);
    updateWatchFlag(data);
    updateWatchFlag(scriptObject);
    adoptMembers(data);
}

void SharedObjectOwnership::releaseData(ScriptObject* data, ScriptObject* scriptObject)
{
    removeOwner(data, scriptObject);
    updateWatchFlag(data);
}

void SharedObjectOwnership::releaseScriptObject(ScriptObject* scriptObject)
{
    updateWatchFlag(scriptObject);
}

size_t SharedObjectOwnership::ownerCount(const ScriptObject* object) const
{
    size_t count = 0;
    for (const SharedObjectListNode* node = ownersOf(object); node; node = node->next)
        ++count;
    return count;
}

void SharedObjectOwnership::addOwner(ScriptObject* child, ScriptObject* owner)
{
    if (!isTrackedKind(child))
        return;
    const bool wasOwned = ownersOf(child) != nullptr;
    const int32_t wanted = membersReferring(owner, child);
    for (int32_t held = nodesOf(child, owner); held < wanted; ++held)
        appendNode(child, owner);
    if (!ownersOf(child))
        return;
    updateWatchFlag(child);
    if (!wasOwned)
        adoptMembers(child);
}

void SharedObjectOwnership::removeOwner(ScriptObject* child, ScriptObject* owner)
{
    // Only owned objects are read: one that was let go or has died is not.
    if (!m_owned.contains(child))
        return;
    removeNode(child, owner);
    if (ownersOf(child))
        return;
    updateWatchFlag(child);
    releaseMembers(child);
}

void SharedObjectOwnership::adoptMembers(ScriptObject* object)
{
    for (int32_t i = 0; i < object->recordCount(); ++i) {
        const ScriptProperty& record = object->records()[i];
        if (ScriptObject* const child = record.name() ? objectValue(record.m_value) : nullptr)
            addOwner(child, object);
    }
}

void SharedObjectOwnership::releaseMembers(ScriptObject* object)
{
    for (int32_t i = 0; i < object->recordCount(); ++i) {
        const ScriptProperty& record = object->records()[i];
        if (ScriptObject* const child = record.name() ? objectValue(record.m_value) : nullptr)
            removeOwner(child, object);
    }
}

void SharedObjectOwnership::updateWatchFlag(ScriptObject* object)
{
    const bool owned = ownersOf(object) != nullptr;
    if (owned)
        m_owned.insert(object);
    else
        m_owned.erase(object);
    const bool watched = owned || object->type() == kSharedObjectType || object->type() == kSharedObjectDataType;
    const uint16_t flags = object->objectFlags();
    object->setObjectFlags(watched ? flags | ScriptObject::kWatchedByOwner : flags & ~ScriptObject::kWatchedByOwner);
}

void SharedObjectOwnership::markDirty(ScriptObject* object, StringRep16* member)
{
    if (m_quiet)
        return;
    if (object->type() == kSharedObjectType) {
        if (SharedObject* const shared = m_registry.findByScriptObject(object)) {
            if (shared->isPersistentOnClient())
                shared->m_dirty = true;
            if (!shared->isLocal())
                shared->m_unsentChanges = true;
        }
    } else if (object->type() == kSharedObjectDataType && member) {
        for (int32_t i = 0; i < object->recordCount(); ++i) {
            ScriptProperty& record = object->records()[i];
            if (record.name() == member)
                record.setExtraByte(record.extraByte() | 1);
        }
    }
    // The walk adds and removes no node, so the list stays as it is while it climbs.
    for (SharedObjectListNode* node = ownersOf(object); node; node = node->next) {
        if (node->visited || !isLiveOwner(node->owner))
            continue;
        node->visited = true;
        ScriptObject* const owner = node->owner;
        for (int32_t i = 0; i < owner->recordCount(); ++i) {
            const ScriptProperty& record = owner->records()[i];
            if (record.name() && objectValue(record.m_value) == object)
                markDirty(owner, record.name());
        }
        node->visited = false;
    }
}

bool SharedObjectOwnership::isLiveOwner(const ScriptObject* owner) const
{
    // A node may outlast its owner: a timeline reset empties an owned object without
    // telling anyone, so the objects its members held keep nodes naming it after it is
    // let go, and a script object that dies inside a collection leaves its data's node.
    return m_owned.contains(const_cast<ScriptObject*>(owner)) || m_registry.findByScriptObject(owner);
}

void SharedObjectOwnership::memberStored(ScriptObject* object, ScriptProperty* record, const ScriptAtom& previous)
{
    ScriptObject* const before = objectValue(previous);
    ScriptObject* const after = objectValue(record->m_value);
    if (before != after) {
        if (before)
            removeOwner(before, object);
        if (after && object->type() != kSharedObjectType)
            addOwner(after, object);
    }
    // A removed member of remote data set again is an ordinary member once more.
    if ((record->getFlags() & kHiddenMember) && object->type() == kSharedObjectDataType
        && !record->m_value.unboxed().isUndefined() && isRemoteData(object))
        record->clearFlags(kHiddenMember);
    markDirty(object, record->name());
}

bool SharedObjectOwnership::memberDeleting(ScriptObject* object, ScriptProperty* record)
{
    markDirty(object, record->name());
    // The deletion drops the reference after this: one node goes with it.
    if (ScriptObject* const value = objectValue(record->m_value))
        removeOwner(value, object);
    if (m_quiet || object->type() != kSharedObjectDataType)
        return false;
    // A member deleted from a remote object's data stays, hidden and undefined, until
    // the server acknowledges its removal.
    if (!isRemoteData(object))
        return false;
    record->m_value.release();
    record->setFlags(kHiddenMember);
    return true;
}

bool SharedObjectOwnership::isRemoteData(const ScriptObject* object) const
{
    // The data object's first owner is its shared object's script object.
    const SharedObjectListNode* const first = ownersOf(object);
    const SharedObject* const shared = first ? m_registry.findByScriptObject(first->owner) : nullptr;
    return shared && !shared->isLocal() && shared->dataObject() == object;
}

void SharedObjectOwnership::objectDestroyed(ScriptObject* object)
{
    // Its members' owner nodes name it: they go before its records are released. Its
    // own nodes go with its native record.
    m_owned.erase(object);
    releaseMembers(object);
}

} // namespace vello
