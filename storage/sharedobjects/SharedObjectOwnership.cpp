#include "storage/sharedobjects/SharedObjectOwnership_p.h"

#include "storage/sharedobjects/SharedObject.h"

#include "player/objects/ScriptObject.h"

#include <algorithm>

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

} // namespace

SharedObjectOwnership::SharedObjectOwnership(SharedObjectRegistry& registry)
    : m_registry(registry)
{
}

SharedObjectOwnership::~SharedObjectOwnership()
{
    for (const auto& [object, nodes] : m_owners)
        clearWatchFlag(object);
}

void SharedObjectOwnership::clearWatchFlag(ScriptObject* object)
{
    object->setObjectFlags(object->objectFlags() & ~ScriptObject::kWatchedByOwner);
}

void SharedObjectOwnership::adoptData(ScriptObject* data, ScriptObject* scriptObject)
{
    m_owners[data].push_back({scriptObject});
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
    const auto found = m_owners.find(const_cast<ScriptObject*>(object));
    return found == m_owners.end() ? 0 : found->second.size();
}

void SharedObjectOwnership::addOwner(ScriptObject* child, ScriptObject* owner)
{
    if (!isTrackedKind(child))
        return;
    std::vector<Node>& nodes = m_owners[child];
    const bool wasOwned = !nodes.empty();
    const int32_t wanted = membersReferring(owner, child);
    int32_t held = int32_t(std::count_if(nodes.begin(), nodes.end(), [&](const Node& node) { return node.owner == owner; }));
    for (; held < wanted; ++held)
        nodes.push_back({owner});
    if (nodes.empty()) {
        m_owners.erase(child);
        return;
    }
    updateWatchFlag(child);
    if (!wasOwned)
        adoptMembers(child);
}

void SharedObjectOwnership::removeOwner(ScriptObject* child, ScriptObject* owner)
{
    const auto found = m_owners.find(child);
    if (found == m_owners.end())
        return;
    std::vector<Node>& nodes = found->second;
    const auto node = std::find_if(nodes.begin(), nodes.end(), [&](const Node& n) { return n.owner == owner; });
    if (node != nodes.end())
        nodes.erase(node);
    if (!nodes.empty())
        return;
    m_owners.erase(found);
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
    const bool watched = m_owners.contains(object) || object->type() == kSharedObjectType
        || object->type() == kSharedObjectDataType;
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
    const auto found = m_owners.find(object);
    if (found == m_owners.end())
        return;
    // The walk inserts nothing, so the node list stays where it is.
    std::vector<Node>& nodes = found->second;
    for (size_t n = 0; n < nodes.size(); ++n) {
        if (nodes[n].visited)
            continue;
        nodes[n].visited = true;
        ScriptObject* const owner = nodes[n].owner;
        for (int32_t i = 0; i < owner->recordCount(); ++i) {
            const ScriptProperty& record = owner->records()[i];
            if (record.name() && objectValue(record.m_value) == object)
                markDirty(owner, record.name());
        }
        nodes[n].visited = false;
    }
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
    for (SharedObject* shared = m_registry.first(); shared; shared = shared->m_next) {
        if (!shared->isLocal() && shared->dataObject() == object)
            return true;
    }
    return false;
}

void SharedObjectOwnership::objectDestroyed(ScriptObject* object)
{
    // Its members' owner nodes name it: they go before its records are released.
    m_owners.erase(object);
    releaseMembers(object);
}

} // namespace vello
