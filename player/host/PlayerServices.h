// The player's service managers and the slots of the services this host does not have
// yet: what the player makes through its factories at construction, releases in a fixed
// order at shutdown, and otherwise only hands out. Reached through `CorePlayer::services()`.
#pragma once

#include "player/host/ExternalInterfaceServices.h"
#include "player/host/FileDialogs.h"
#include "player/host/LocalConnectionService.h"
#include "player/host/PlayerFactories.h"
#include "player/host/PlayerStandIns.h"
#include "player/host/PlayerSupport.h"

#include "memory/GCRoot.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vello {

class CorePlayer;
class PlayerDebugger;
class ScriptObject;
class ScriptObjectHandle;

// A connect in progress of an older-engine XML socket, in the player's list in creation
// order (the transport is net/sockets/XMLSocketTransport.h): its deadline on the
// millisecond tick, a failure held back until then, and a weak handle of the object. A
// root of the collector over itself, so that the handle stays.
struct SocketRecord : Gelmo::GCRoot {
    explicit SocketRecord(Gelmo::GC* gc)
        : GCRoot(gc, this, sizeof(SocketRecord))
    {
    }
    uint32_t deadline = 0;
    bool failedOnce = false;
    bool timedOut = false;
    ScriptObjectHandle* object = nullptr;
    std::unique_ptr<SocketRecord> next;
};

// The player's shader job manager as the tick and the shutdown know it; the display API
// makes it on the first job's start (api/display/ShaderJobManager.h).
class ShaderJobService {
public:
    virtual ~ShaderJobService() = default;
    // The per-frame service: finishes the jobs whose bands are all done, in queue order.
    virtual void serviceFrame() = 0;
    // Drops the queued jobs unfinished and joins the workers.
    virtual void shutdown() = 0;
};

// The player's RTMP connections as the tick and the shutdown know them; the connection
// layer makes it at the first connect (net/rtmp/NetConnectionNatives.h).
class NetConnectionService {
public:
    virtual ~NetConnectionService() = default;
    // The per-frame service: transports whose threads have ended are destroyed.
    virtual void serviceFrame() = 0;
    // Every connection closed and deleted, then every transport waited for.
    virtual void shutdown() = 0;
    // A movie unloads: the connections it made close.
    virtual void closeForOwner(uint32_t ownerId) = 0;
    // The earliest time a playing stream's next picture is due (4,294,967,295 when no
    // stream qualifies), and the number of streams playing video.
    virtual double earliestStreamDeadline() = 0;
    virtual int32_t countActiveStreams() = 0;
    // The remoting road: what a request of kind 0x200 brings for the packet its holder
    // object (type 24) carries, each reaching the packet only while one of the player's
    // connections still lists it. Its bytes, its end (the answer parsed and routed), its
    // failure with the HTTP status (0 for none), its refusal from SWF 7 on (the requesting
    // and the refused URL), and the idle time-out a connection gives its requests.
    virtual void remotingData(ScriptObject* holder, const uint8_t* bytes, int32_t count) = 0;
    virtual void remotingFinished(ScriptObject* holder) = 0;
    virtual void remotingFailed(ScriptObject* holder, int32_t httpStatus) = 0;
    virtual void remotingRefused(ScriptObject* holder, const char* requesterUrl, const char* targetUrl) = 0;
    virtual bool remotingIdleTimeout(ScriptObject* holder, double& seconds) = 0;
};

struct PlayerServices {
    PlayerOwned<PlayerDebugger> m_ownedDebugger;
    PlayerOwned<GradRampHashTable> m_gradRamps;
    PlayerOwned<IntervalMgr> m_intervals;
    std::unique_ptr<ShaderJobService> m_shaderJobs;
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
    PlayerOwned<SharedObjectRegistry> m_sharedObjects;
    void* m_netConnectionIO = nullptr;
    // Made on the first file reference operation.
    std::unique_ptr<FileReferenceService> m_fileReferences;
    // The managers of the shared and the per-user local-connection mailbox, made on first
    // need; the teardown destroys them.
    std::unique_ptr<LocalConnectionService> m_localConnections;
    std::unique_ptr<LocalConnectionService> m_localConnections2;
    PlayerOwned<CrossDomainCache> m_assetCache;
    void* m_crossDomainCache2 = nullptr;
    // The external-interface record, made on first request (`externalInterfaceState`).
    std::unique_ptr<ExternalInterfaceState> m_externalInterface;
    PlayerOwned<CTFileManager> m_fileManager;
    PlayerOwned<CTFileManager> m_fileManager2;
    std::unique_ptr<NetworkDetector> m_networkDetector;
    // The XML sockets' connects in progress, and their per-frame time-out pass (set by
    // the transport with the first record).
    std::unique_ptr<SocketRecord> m_socketRecords;
    void (*m_serviceSocketRecords)(CorePlayer& player) = nullptr;
    // The camera instances' pass of the tick, set by the factory that makes `m_cameras`;
    // true when some instance took a frame.
    bool (*m_serviceCameras)(CorePlayer& player) = nullptr;
    // The RTMP connections, made at the first connect.
    std::unique_ptr<NetConnectionService> m_rtmpConnections;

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
