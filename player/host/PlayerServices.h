// The player's service managers and the slots of the services this host does not have
// yet: what the player makes through its factories at construction, releases in a fixed
// order at shutdown, and otherwise only hands out. Reached through `CorePlayer::services()`.
#pragma once

#include "player/host/ExternalInterfaceServices.h"
#include "player/host/PlayerFactories.h"
#include "player/host/PlayerStandIns.h"
#include "player/host/PlayerSupport.h"

#include <memory>
#include <vector>

namespace vello {

class BackgroundWorkStandIn;
class PlayerDebugger;
struct NetConnectionStandIn;

struct PlayerServices {
    PlayerOwned<PlayerDebugger> m_ownedDebugger;
    PlayerOwned<GradRampHashTable> m_gradRamps;
    PlayerOwned<IntervalMgr> m_intervals;
    void* m_shaderJobs = nullptr;
    // The background work manager, made on first use; its message queue owns it.
    BackgroundWorkStandIn* m_backgroundWork = nullptr;
    std::unique_ptr<EditTextTable> m_editTexts;
    PlayerOwned<Profiler> m_profiler;
    PlayerOwned<PolicyFileManager> m_policyFiles;
    // Its folder is opened on the first load that asks it.
    PlayerOwned<SignedLibraryCache> m_signedLibraries;
    void* m_requestHead = nullptr;
    void* m_requestTail = nullptr;
    void* m_requestCursor = nullptr;
    void* m_clipboards[2] = {};
    PlayerOwned<TouchPointMap> m_touchPoints;
    PlayerOwned<CameraInstanceManager> m_cameras;
    PlayerOwned<CoreMicrophoneManager> m_microphones;
    PlayerOwned<SharedObjectList> m_sharedObjects;
    // The player's remoting connections (stand-ins for remoting).
    std::vector<NetConnectionStandIn*> m_netConnections;
    void* m_netConnectionIO = nullptr;
    void* m_fileReferences = nullptr;
    void* m_localConnections = nullptr;
    void* m_localConnections2 = nullptr;
    PlayerOwned<CrossDomainCache> m_assetCache;
    void* m_crossDomainCache2 = nullptr;
    // The external-interface record, made on first request (`externalInterfaceState`).
    std::unique_ptr<ExternalInterfaceState> m_externalInterface;
    PlayerOwned<CTFileManager> m_fileManager;
    PlayerOwned<CTFileManager> m_fileManager2;
    std::unique_ptr<NetworkDetector> m_networkDetector;
    void* m_xmlSockets = nullptr;

    // Made on first use.
    ExternalInterfaceState& externalInterface(CorePlayer& player)
    {
        if (!m_externalInterface)
            m_externalInterface = std::make_unique<ExternalInterfaceState>(player);
        return *m_externalInterface;
    }
    NetworkDetector& networkDetector()
    {
        if (!m_networkDetector)
            m_networkDetector = std::make_unique<NetworkDetector>();
        return *m_networkDetector;
    }
};

} // namespace vello
