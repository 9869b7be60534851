// Private to storage/sharedobjects: which older-engine objects the shared objects reach.
// Every object reachable from a shared object's data carries, on the shared-object list
// of its native record, one owner node per member of an owner that refers to it (an
// owner is the object holding the reference; the data object's is the shared object's
// script object). A change of a member climbs every path of owners up to the shared
// objects, marking them dirty; the array helpers of the kernel see the list and route
// their removals here.
#pragma once

#include "player/objects/OwnedObjectWatcher.h"

#include <cstddef>
#include <cstdint>
#include <unordered_set>

namespace vello {

class ScriptObject;
class SharedObjectRegistry;
class StringRep16;

class SharedObjectOwnership final : public OwnedObjectWatcher {
public:
    explicit SharedObjectOwnership(SharedObjectRegistry& registry);
    // The objects still owned lose their owner nodes and are watched no more: they may
    // outlive the player.
    ~SharedObjectOwnership() override;

    // The data object of a shared object's script object, owned by it, and everything
    // reachable from it.
    void adoptData(ScriptObject* data, ScriptObject* scriptObject);
    // The data object let go: its nested objects lose it as their owner.
    void releaseData(ScriptObject* data, ScriptObject* scriptObject);
    // The shared object's script object is watched no more.
    void releaseScriptObject(ScriptObject* scriptObject);
    // Marks the shared objects that reach `object`, whose member `member` changed.
    void markDirty(ScriptObject* object, StringRep16* member);
    // The owners of `object` (one per referring member), for tests.
    size_t ownerCount(const ScriptObject* object) const;

    // Loads and resets store without marking anything.
    class Quiet {
    public:
        explicit Quiet(SharedObjectOwnership& ownership)
            : m_ownership(ownership)
        {
            ++m_ownership.m_quiet;
        }
        ~Quiet() { --m_ownership.m_quiet; }
        Quiet(const Quiet&) = delete;
        Quiet& operator=(const Quiet&) = delete;

    private:
        SharedObjectOwnership& m_ownership;
    };

    void memberStored(ScriptObject* object, ScriptProperty* record, const ScriptAtom& previous) override;
    bool memberDeleting(ScriptObject* object, ScriptProperty* record) override;
    void objectDestroyed(ScriptObject* object) override;

private:
    // Nodes of `owner` on `child` up to the number of its members that refer to it; a
    // child that had no owner takes its own members on.
    void addOwner(ScriptObject* child, ScriptObject* owner);
    // One node of `owner` goes; a child left without owners lets go of its members.
    void removeOwner(ScriptObject* child, ScriptObject* owner);
    void adoptMembers(ScriptObject* object);
    // Whether `object` is the data of a remote shared object.
    bool isRemoteData(const ScriptObject* object) const;
    void releaseMembers(ScriptObject* object);
    // The object is owned while its list holds a node; owned objects, shared objects'
    // script objects and data objects are watched.
    void updateWatchFlag(ScriptObject* object);
    static void clearWatchFlag(ScriptObject* object);
    // Whether `owner` may still be one: an owned object or a live shared object's script
    // object. Compared by address only, so a node left naming an object that has gone
    // is passed over without being read.
    bool isLiveOwner(const ScriptObject* owner) const;

    SharedObjectRegistry& m_registry;
    // The objects whose list holds owner nodes (watched, so that their death is told
    // and the nodes naming them go with their members).
    std::unordered_set<ScriptObject*> m_owned;
    int32_t m_quiet = 0;
};

} // namespace vello
