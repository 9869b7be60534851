// The application-level group layer: a specifier text, as the player's group and stream
// objects hand it over, becomes membership of a group. One controller per endpoint keeps
// a manager per group id; every join makes a handle, and joins of one group id share its
// manager and its group. The group closes when its last handle leaves.
#pragma once

#include "net/rtmfp/core/Instance.h"
#include "net/rtmfp/groups/Group.h"
#include "net/rtmfp/groups/Fillin.h"
#include "net/rtmfp/groups/GroupSpecifier.h"
#include "net/rtmfp/groups/NativeMulticast.h"
#include "net/rtmfp/groups/VelloGroup.h"
#include "net/rtmfp/groups/VelloStreams.h"
#include "net/rtmfp/util/Crypto.h"
#include "net/rtmfp/util/Object.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace RTMFP {

class Instance;
class RecvFlow;
class SendFlow;
class VelloGroupManager;
class VelloGroupsController;

// The tags the manager keeps on the flows it opens or accepts: its flow metadata kinds.
enum VelloFlowKind : uint32_t {
    kVelloFlowServer = 2,      // the server channel, both ways
    kVelloFlowFillinReport = 3, // fill-in requests and reports to the server
    kVelloFlowFillin = 4,      // fill-in fragments from the server
};

// The group events of every group a controller makes: each finds the manager (the
// group's adapter context) and goes to its open handles, over a copy of the handle set
// held for the call, so a handle may close or join from inside.
class VelloGroupsGroupAPIAdapter : public IGroupAPIAdapter {
public:
    void onNeighborConnected(Group*, void* context, const RTMFPUtil::UINT256& address,
                             const BasicCryptoCert* certificate) override;
    void onNeighborDisconnected(Group*, void* context, const RTMFPUtil::UINT256& address,
                                const BasicCryptoCert* certificate) override;
    void onLocalCoverageChanged(Group*, void* context) override;
    void onRoutedMessage(Group*, void* context, const RTMFPUtil::UINT256& from, bool fromSelf, const uint8_t* bytes,
                         uint32_t length) override;
    bool onFetchSent(Group*, void* context, uint64_t index) override;
    void onFetchFailed(Group*, void* context, uint64_t index) override;
    void onObjectRequested(Group*, void* context, uint64_t index, uint32_t requestId) override;
    bool onObjectReceived(Group*, void* context, uint64_t index, const uint8_t* bytes, uint32_t length) override;
    bool onPostingReceived(Group*, void* context, const uint8_t* bytes, uint32_t length) override;
    // The group's live receive streams: each added one is published to the manager (and
    // played when filed), its messages and its end go to the manager, and a fragment lost
    // to the neighbours becomes a fill-in request.
    void onStreamAdded(Group*, void* context, MulticastStream* stream) override;
    void onStreamMessage(MulticastStream* stream, void*, const uint8_t* bytes, uint32_t length, uint64_t first,
                         uint32_t count) override;
    void onStreamEnded(MulticastStream* stream, void*, bool idle) override;
    bool onFragmentLost(MulticastStream* stream, void*, uint64_t sequence) override;
};

// What a flow of the manager's reports once the manager, or the fill-in state that owned
// it, is gone: nothing. The flows may outlive them in their sessions.
IAPIAdapter* velloDetachedFlowAdapter();

// The manager's side of the flows it opens and accepts: the server channel and fill-in.
class VelloGroupManagerAPIAdapter : public IAPIAdapter {
public:
    explicit VelloGroupManagerAPIAdapter(VelloGroupManager* manager) : m_manager(manager) {}
    void onRecvFlowOpened(RecvFlow* flow) override;
    void onRecvFlowMessage(RecvFlow* flow, void* owner, const uint8_t* bytes, uint32_t length, uint64_t,
                           uint32_t) override;
    void onRecvFlowClosed(RecvFlow* flow, void* owner, int reason) override;
    void onSendFlowClosed(SendFlow* flow, void* owner, uint32_t reason) override;

private:
    VelloGroupManager* m_manager; // not retained: the manager owns this
};

class VelloGroupManager : public RTMFPUtil::Object {
public:
    // The flags come from the options of the join that creates the manager.
    VelloGroupManager(const std::string& groupId, const char* specifier, size_t prefixLength, Group* group,
                      VelloGroupsController* controller, const GroupSpecifierReading& flags);
    ~VelloGroupManager() override;

    const std::string& groupId() const { return m_groupId; }
    Group* group() const { return m_group; }
    VelloGroupsController* controller() const { return m_controller; }
    // "G:" and the naming digits of the join that created the group.
    const std::string& specifierText() const { return m_specifierText; }
    bool isClosed() const { return m_closed; }
    bool routing() const { return m_routing; }
    bool multicast() const { return m_multicast; }
    bool objectReplication() const { return m_objectReplication; }
    bool posting() const { return m_posting; }
    bool multicastMemberUpdates() const { return m_multicastMemberUpdates; }
    size_t handleCount() const { return m_handles.size(); }
    uint32_t receiveStreamCount() const { return m_receiveStreamCount; }

    // The IP multicast datagram keys: AES-128 from the first 16 bytes of the group id's
    // digest, the MAC keyed by the naming characters.
    bool setDatagramKeys(const uint8_t digest[32], const char* specifier, size_t prefixLength);
    bool datagramKeysSet() const { return m_datagramKeysSet; }

    // Asks the server to join this group: a kind-2 flow on the server flow's session
    // carrying 0x01 and the naming characters as option 16. Once; false without a server
    // flow or when the flow cannot be opened.
    bool openServerChannel(const char* specifier, size_t prefixLength, RecvFlow* serverFlow);
    SendFlow* serverSendFlow() const { return m_serverSendFlow; }
    RecvFlow* serverRecvFlow() const { return m_serverRecvFlow; }
    // A message of the server channel: 11 introduces a member, 27 a hint; others ignored.
    void onServerMessage(const uint8_t* bytes, uint32_t length);

    // Tells the group of a peer at the server's far address: kind 0 a member to connect
    // to, 1 an explicit neighbour, 2 a hint only. False without a server flow.
    bool introducePeer(const uint8_t* peerId, uint32_t length, int kind);

    // Receive streams to open soon after the join; names arriving later are opened too.
    void queueStreamNames(const std::vector<std::vector<uint8_t>>& names);
    size_t pendingStreamNames() const { return m_pendingStreamNames.size(); }

    bool addVelloGroup(VelloGroup* handle);
    // Closes the manager when no handle remains.
    void removeVelloGroup(VelloGroup* handle);
    // Closes the group and every handle, and leaves the controller's table.
    void close();

    // The group's local coverage bounds, 64 lowercase hexadecimal digits each.
    void updateCoverage();
    const std::string& coverageFromText() const { return m_coverageFromText; }
    const std::string& coverageToText() const { return m_coverageToText; }

    // The neighbours present, address text to peer ID text.
    const std::map<std::string, std::string>& neighborIdentities() const { return m_neighborIdentities; }
    // The named receive streams of the group, each name with its streams.
    const std::map<std::string, std::set<VelloStream*>>& streamsByName() const { return m_streamsByName; }

    // The group's streams by name: its live multicast streams unless another source is
    // given (none: no stream is published, played or opened).
    void setStreamSource(IVelloStreamSource* source) { m_streamSource = source; }
    GroupStreamSource& liveStreams() { return m_liveStreams; }
    IVelloStreamSource* streamSource() const { return m_streamSource; }
    // A receive stream a peer published: filed under its name, its handles' set made,
    // its IP multicast counts started; a new name is told to every handle.
    void onStreamPublished(VelloStream* stream);
    // A message of a receive stream: fill-in accounting, waiting players attached, then
    // every attached handle told (a newly attached one reset first).
    void onStreamMessage(VelloStream* stream, const uint8_t* bytes, uint32_t length, uint64_t first,
                         uint32_t count);
    void onStreamClosed(VelloStream* stream);
    // The stream asks the server for a fragment; a failed request stops its asking.
    void onFillinRequest(VelloStream* stream, uint64_t sequence);
    FillinState* fillinState(VelloStream* stream) const;
    NativeStats* nativeStats(VelloStream* stream) const;
    bool isAttached(VelloStream* stream, VelloGroup* handle) const;
    size_t pendingFillinFlows() const { return m_pendingFillinFlows.size(); }
    IAPIAdapter* apiAdapter() { return &m_apiAdapter; }
    bool isWaiting(VelloGroup* handle) const { return m_waitingPlayers.count(handle) != 0; }

    // Native IP multicast. Adopts and registers the interfaces not yet in the set; the
    // first new one of a group with member updates starts the announcements.
    void addMulticastInterfaces(const std::vector<VGNativeMulticastInterface*>& interfaces);
    size_t multicastInterfaceCount() const { return m_multicastInterfaces.size(); }
    // Our peer ID (option 26), with a solicitation (42) while the first burst lasts, to
    // every interface without a source; then the next announcement is scheduled.
    void announce();
    // A datagram from an interface of this group: length, MAC and decryption checked,
    // then its options acted on.
    void receiveDatagram(const uint8_t* bytes, uint32_t length, const RTMFPUtil::Sockaddr* from);
    // The datagram of a plaintext option list under this group's keys; false when the
    // keys are missing or it would exceed 8,192 bytes.
    bool sealDatagram(const uint8_t* plain, uint32_t length, std::vector<uint8_t>* out);
    RTMFPUtil::Timer* announceTimer() const { return m_announceTimer; }
    uint32_t announceBurst() const { return m_announceBurst; }
    uint32_t heardAnnouncements() const { return m_heardAnnouncements; }

private:
    friend class VelloGroup;
    friend class VelloGroupsGroupAPIAdapter;
    friend class VelloGroupManagerAPIAdapter;

    // Every open handle (a copy, each held for the walk).
    std::vector<VelloGroup*> openHandles() const;
    static void releaseAll(std::vector<VelloGroup*>& handles);
    void addNeighbor(const RTMFPUtil::UINT256& address, const BasicCryptoCert* certificate);
    void removeNeighbor(const RTMFPUtil::UINT256& address, const BasicCryptoCert* certificate);
    static void onStreamNamesTimer(RTMFPUtil::Timer* timer, uint32_t now, RTMFPUtil::Object* user);
    void openPendingStreams();
    // The group's live receive streams, from the group-event adapter.
    void onLiveStreamAdded(MulticastStream* stream);
    void onLiveStreamMessage(MulticastStream* stream, const uint8_t* bytes, uint32_t length, uint64_t first,
                             uint32_t count);
    void onLiveStreamEnded(MulticastStream* stream);
    bool onLiveFragmentLost(MulticastStream* stream, uint64_t sequence);
    void addWaiting(VelloGroup* handle) { m_waitingPlayers.insert(handle); }
    void removeWaiting(VelloGroup* handle) { m_waitingPlayers.erase(handle); }
    void onServerRecvFlowOpened(RecvFlow* flow);
    void onFillinMessage(RecvFlow* flow, void* owner, const uint8_t* bytes, uint32_t length);
    void onFillinFlowClosed(RecvFlow* flow, void* owner);
    void onFillinReportFlowClosed(void* owner);
    // Files a new fill-in state; false when the stream has one.
    bool addFillinState(FillinState* state);
    void forgetPendingFillinFlow(RecvFlow* flow);
    void closeFillinState(VelloStream* stream);
    // Native IP multicast's stream parts.
    void receiveNativeFragments(const std::string& name,
                                const std::vector<std::pair<const uint8_t*, uint32_t>>& fragments);
    friend class FillinState;
    static void onAnnounceTimer(RTMFPUtil::Timer* timer, uint32_t now, RTMFPUtil::Object* user);
    uint32_t randomWord();
    // Seals `length` plaintext bytes of the buffer in place, the MAC after them; the
    // datagram's length or 0.
    uint32_t sealBuffer(uint32_t length);

    std::string m_groupId;
    Group* m_group = nullptr; // retained
    VelloGroupsController* m_controller = nullptr; // retained
    SendFlow* m_serverSendFlow = nullptr; // retained
    RecvFlow* m_serverRecvFlow = nullptr; // retained
    VelloGroupManagerAPIAdapter m_apiAdapter{this};
    uint32_t m_receiveStreamCount = 0;
    std::string m_specifierText;
    std::vector<std::string> m_pendingStreamNames;
    RTMFPUtil::Timer* m_streamNamesTimer = nullptr; // retained
    std::set<VelloGroup*> m_handles; // retained
    std::set<VelloGroup*> m_waitingPlayers;
    std::map<std::string, std::set<VelloStream*>> m_streamsByName; // retained
    std::map<VelloStream*, std::set<VelloGroup*>> m_streamHandles;
    std::set<RecvFlow*> m_pendingFillinFlows; // retained
    std::map<VelloStream*, FillinState*> m_fillinStates; // retained
    std::map<VelloStream*, NativeStats*> m_nativeStats; // retained
    GroupStreamSource m_liveStreams;
    IVelloStreamSource* m_streamSource = nullptr;
    std::string m_coverageFromText;
    std::string m_coverageToText;
    std::map<std::string, std::string> m_neighborIdentities;
    RTMFPUtil::HMACSHA256Context m_datagramMac;
    RTMFPUtil::AESContext m_datagramEncrypt;
    RTMFPUtil::AESContext m_datagramDecrypt;
    bool m_datagramKeysSet = false;
    std::map<std::string, VGNativeMulticastInterface*> m_multicastInterfaces; // retained, by orderKey
    RTMFPUtil::Timer* m_announceTimer = nullptr; // retained
    uint32_t m_announceBurst = 0;
    uint32_t m_solicitHoldoff = 0;
    uint32_t m_heardAnnouncements = 0;
    uint8_t m_datagramBuffer[kNativeDatagramMax];
    bool m_closed = false;
    bool m_routing = false;
    bool m_multicast = false;
    bool m_objectReplication = false;
    bool m_posting = false;
    bool m_multicastMemberUpdates = false;
};

class VelloGroupsController : public RTMFPUtil::Object {
public:
    // A null endpoint is a programming error and ends the process. Without a platform
    // adapter no multicast socket is opened.
    explicit VelloGroupsController(Instance* instance, IVelloGroupsControllerAdapter* adapter = nullptr,
                                   void* adapterContext = nullptr);
    ~VelloGroupsController() override;

    // A new handle (the caller's reference), or null when the specifier is rejected or
    // the group cannot be made. Wrong authorisations only withhold a right.
    VelloGroup* joinGroup(const char* specifier, void* context, IVelloGroupAdapter* adapter);
    void close();
    // The receive flow of the connection's server stream, or null; its session is the
    // server of every group here.
    void setServerFlow(RecvFlow* flow);
    RecvFlow* serverFlow() const { return m_serverFlow; }
    // Only while the id maps to that very manager.
    void forgetManager(const std::string& groupId, VelloGroupManager* manager);
    VelloGroupManager* findManager(const std::string& groupId) const;
    size_t managerCount() const { return m_managers.size(); }
    Instance* instance() const { return m_instance; }
    // The endpoint's own peer ID, raw.
    const std::vector<uint8_t>& localPeerId() const { return m_localPeerId; }

    // The interface takes the next index (from 1) and, with a platform adapter, a socket.
    void registerMulticastInterface(VGNativeMulticastInterface* interface);
    // Closes its socket and frees its index; other interfaces keep theirs.
    void unregisterMulticastInterface(VGNativeMulticastInterface* interface);
    // A datagram the platform received on the socket of that index.
    void onMulticastDatagram(const uint8_t* bytes, uint32_t length, const void* from, uint32_t fromLength,
                             int index);
    IVelloGroupsControllerAdapter* adapter() const { return m_adapter; }
    void* adapterContext() const { return m_adapterContext; }

private:
    void closeManagers();

    Instance* m_instance = nullptr;
    VelloGroupsGroupAPIAdapter m_groupApiAdapter;
    RecvFlow* m_serverFlow = nullptr; // retained
    IVelloGroupsControllerAdapter* m_adapter = nullptr;
    void* m_adapterContext = nullptr;
    std::map<std::string, VelloGroupManager*> m_managers; // retained
    // By index less one; a freed index stays empty so the others keep theirs.
    std::vector<VGNativeMulticastInterface*> m_multicastInterfaces; // retained
    std::vector<uint8_t> m_localPeerId;
};

} // namespace RTMFP
