// What the player keeps of its host: the host record chain that leads to the object the
// host holds, the stage's view client, the host's own data and hook, and the local-trust
// request and dialog waiting for the next frame.
#pragma once

namespace Gelmo {
class GCWeakRef;
}

namespace vello {

// The host record chain: host record -> inner record -> player-side record -> the
// object it holds weakly.
struct HostPlayerRecord {
    Gelmo::GCWeakRef* m_object = nullptr;
};
struct HostInnerRecord {
    HostPlayerRecord* m_playerRecord = nullptr;
};
struct HostRecord {
    HostInnerRecord* m_inner = nullptr;
};

// Queries of the stage's display-list view client: 1 and 0 without one.
// STAND-IN for the display list's view: that client, as these reach it.
class StageViewClient {
public:
    virtual ~StageViewClient() = default;
    virtual int queryA() = 0;
    virtual int queryB() = 0;
};

struct HostState {
    // The player's window: the host record.
    HostRecord* m_window = nullptr;
    StageViewClient* m_stageViewClient = nullptr;
    void* m_hostData = nullptr;
    void* m_platformHook = nullptr;
    // A dialog and a local-trust request wait (postTrustRequest keeps the request).
    bool m_pendingDialog = false;
    bool m_pendingTrustRequest = false;
    char* m_trustPath = nullptr;
    char* m_trustText = nullptr;
    bool m_trustFlag = false;
};

} // namespace vello
