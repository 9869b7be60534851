// What a part above the kernel watches of the members of objects it owns: the shared
// objects keep their data objects and everything reachable from them marked
// (`ScriptObject::kWatchedByOwner`), and are told of every store into and deletion from
// such an object, so that a change marks the shared objects that reach it. The player
// installs the watcher on its floor (`ObjectHost::setOwnedObjectWatcher`).
#pragma once

namespace vello {

class ScriptObject;
class ScriptProperty;
class ScriptAtom;

class OwnedObjectWatcher {
public:
    virtual ~OwnedObjectWatcher() = default;
    // `record` of `object` took a new value; `previous` is the word it held (still
    // readable: a reap runs only at set points).
    virtual void memberStored(ScriptObject* object, ScriptProperty* record, const ScriptAtom& previous) = 0;
    // Before `record` of `object` is deleted: true keeps the member (the watcher has
    // made it what it stands for instead).
    virtual bool memberDeleting(ScriptObject* object, ScriptProperty* record) = 0;
    // `object` is destroyed: its owner records go.
    virtual void objectDestroyed(ScriptObject* object) = 0;
    // The array helpers remove member `name` of an object that is a shared object's
    // data (type 20, or on a shared object's list) through here, so that the shared
    // objects record the removal; true when it was deleted. A plain deletion by default:
    // its store notices reach the owners as every deletion's do.
    virtual bool deleteSharedMember(ScriptObject* object, const ScriptAtom& name);
};

} // namespace vello
