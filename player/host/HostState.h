// What the player keeps of its host: the host record chain that leads to the object the
// host holds, the host's own data and hook, and the local-trust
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

struct HostState {
    // The player's window: the host record.
    HostRecord* m_window = nullptr;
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
