// How the player makes the members whose classes other parts of the system build.
//
// Every such member is made through one factory, at the point of construction where the
// player makes it. A factory left empty makes nothing, and the player's shutdown and
// destructor skip what is null; each part fills its factory when it lands. The
// factories travel with the globals (`GlobalsFactories::playerMembers`), so a test or
// a host can swap them for its own.
#pragma once

#include <utility>

namespace Gelmo {
class GC;
}

namespace vello {

class CorePlayer;

// Types of other parts, opaque here.
class CameraInstanceManager;
class CoreMicrophoneManager;
class CrossDomainCache;
class CTFileManager;
class DisplayList;
class DisplayListManager;
class DoActionsManager;
class GradRampHashTable;
class IntervalMgr;
class PlayerDebugger;
class PolicyFileManager;
class SignedLibraryCache;
class Profiler;
class ScriptPlayer;
class SettingsManager;
class SharedObjectRegistry;
class TouchPointMap;

// `destroy` releases what `create` made (and is called only for that).
template <class T>
struct PlayerMemberFactory {
    T* (*create)(CorePlayer& player) = nullptr;
    void (*destroy)(T* member) = nullptr;
};

// Owns a member made by a factory and releases it through the factory's `destroy`.
template <class T>
class PlayerOwned {
public:
    PlayerOwned() = default;
    ~PlayerOwned() { reset(); }
    PlayerOwned(const PlayerOwned&) = delete;
    PlayerOwned& operator=(const PlayerOwned&) = delete;

    // Releases what it held, then holds what the factory makes (possibly nothing).
    void make(const PlayerMemberFactory<T>& factory, CorePlayer& player)
    {
        reset();
        if (!factory.create)
            return;
        m_destroy = factory.destroy;
        m_member = factory.create(player);
    }
    void reset()
    {
        if (T* member = std::exchange(m_member, nullptr); member && m_destroy)
            m_destroy(member);
    }

    // Holds `member` in place of what it held, which it lets go of without releasing (the
    // collector reclaims what is no longer held); the release stays the factory's.
    void replace(T* member) { m_member = member; }

    T* get() const { return m_member; }
    T* operator->() const { return m_member; }
    explicit operator bool() const { return m_member != nullptr; }

private:
    T* m_member = nullptr;
    void (*m_destroy)(T*) = nullptr;
};

// The makers, in the order the player's construction calls them.
struct PlayerFactories {
    // Outside the heap entry.
    PlayerMemberFactory<PlayerDebugger> debugger;
    PlayerMemberFactory<DisplayList> displayList;
    PlayerMemberFactory<DisplayListManager> displayLists;
    PlayerMemberFactory<Profiler> profiler;
    PlayerMemberFactory<PolicyFileManager> policyFiles;
    PlayerMemberFactory<SignedLibraryCache> signedLibraries;
    // Inside the heap entry.
    PlayerMemberFactory<TouchPointMap> touchPoints;
    // Made twice.
    PlayerMemberFactory<CTFileManager> fileManager;
    PlayerMemberFactory<ScriptPlayer> rootPlayer;
    PlayerMemberFactory<GradRampHashTable> gradRamps;
    PlayerMemberFactory<CoreMicrophoneManager> microphones;
    PlayerMemberFactory<CameraInstanceManager> cameras;
    PlayerMemberFactory<SharedObjectRegistry> sharedObjects;
    PlayerMemberFactory<SettingsManager> settings;
    PlayerMemberFactory<DoActionsManager> doActions;
    PlayerMemberFactory<CrossDomainCache> assetCache;
    PlayerMemberFactory<IntervalMgr> intervals;

    // The makers of the members that exist today: the display lists, the root movie,
    // the file managers, the host-actions manager, the interval manager, the gradient
    // ramps, the touch points, the profiler and the settings. Everything else makes
    // nothing.
    static PlayerFactories standard();
};

} // namespace vello
