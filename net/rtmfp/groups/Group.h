// One joined peer-to-peer group on one endpoint: every member heard of, the neighbour
// relationships opening or established, the established ones in ring order, the stretch
// of the ring this endpoint answers for, and the routing of messages towards a group
// address or the next neighbour. Its events go to the application's IGroupAPIAdapter.
//
// The ring decisions themselves (coverage, estimate, nearest member, neighbour
// selection, ageing) live in GroupRing.h; this object holds the live state they run on
// and acts on their answers.
#pragma once

#include "net/rtmfp/groups/GroupRing.h"
#include "net/rtmfp/groups/Postings.h"
#include "net/rtmfp/groups/Replication.h"
#include "net/rtmfp/util/Crypto.h"
#include "net/rtmfp/util/Data.h"
#include "net/rtmfp/util/Object.h"
#include "net/rtmfp/util/Sockaddr.h"
#include "net/rtmfp/util/Timer.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace RTMFP {

class BasicCryptoCert;
class Group;
class GroupsController;
class Instance;
class MulticastStream;
class Neighbor;
class RecvCast;
class RecvFlow;
class SendCast;

// The group's events. Slots taking a stream are called by the multicast streams, the
// others receive the group and its adapter context first.
class IGroupAPIAdapter {
public:
    virtual ~IGroupAPIAdapter() = default;
    virtual void onGroupClosed(Group*, void*) {}
    // The neighbour's group address and a copy of its certificate, valid for the call.
    virtual void onNeighborConnected(Group*, void*, const RTMFPUtil::UINT256&, const BasicCryptoCert*) {}
    virtual void onNeighborDisconnected(Group*, void*, const RTMFPUtil::UINT256&, const BasicCryptoCert*) {}
    virtual void onLocalCoverageChanged(Group*, void*) {}
    // From the neighbour at that address, or from this endpoint itself (its own address).
    virtual void onRoutedMessage(Group*, void*, const RTMFPUtil::UINT256&, bool fromSelf, const uint8_t*, uint32_t)
    {
    }
    // False cancels the request.
    virtual bool onFetchSent(Group*, void*, uint64_t) { return true; }
    virtual void onFetchFailed(Group*, void*, uint64_t) {}
    virtual void onObjectRequested(Group*, void*, uint64_t, uint32_t) {}
    // True when the object was accepted.
    virtual bool onObjectReceived(Group*, void*, uint64_t, const uint8_t*, uint32_t) { return false; }
    virtual void onStreamAdded(Group*, void*, MulticastStream*) {}
    virtual void onStreamMessage(MulticastStream*, void*, const uint8_t*, uint32_t, uint64_t, uint32_t) {}
    virtual void onStreamEnded(MulticastStream*, void*, bool) {}
    virtual void onFragmentStored(MulticastStream*, void*, uint64_t) {}
    // True when a fill-in is wanted.
    virtual bool onFragmentLost(MulticastStream*, void*, uint64_t) { return false; }
    // True forwards the posting.
    virtual bool onPostingReceived(Group*, void*, const uint8_t*, uint32_t length) { return length <= 16384; }
};

// A set of network addresses: an equal address replaces the old entry, its origin
// included.
class AddressSet {
public:
    size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    const RTMFPUtil::Sockaddr& operator[](size_t index) const { return *m_entries[index]; }
    void clear() { m_entries.clear(); }
    void add(const RTMFPUtil::Sockaddr& address);
    std::vector<const RTMFPUtil::Sockaddr*> pointers() const;

private:
    std::vector<std::unique_ptr<RTMFPUtil::Sockaddr>> m_entries;
};

class Group : public RTMFPUtil::Object {
public:
    // A member heard of, with the network addresses known for it.
    class Heard : public HeardMember {
    public:
        using HeardMember::HeardMember;
        const AddressSet& addresses() const { return m_addresses; }
        void setAddresses(const RTMFPUtil::Sockaddr* addresses, size_t count, bool replace);
        Neighbor* neighborObject() const;

    private:
        AddressSet m_addresses;
    };

    enum AddPeerKind : int { kAddMember = 0, kAddExplicit = 1, kAddHint = 2 };
    enum ReceiveMode : int { kExact = 0, kNearest = 1 };
    static constexpr int32_t kPassPeriodMs = 15000;
    static constexpr int32_t kAgeingPeriodMs = 16381;

    // By the controller only; both keys are copied.
    Group(Instance* instance, GroupsController* controller, const RTMFPUtil::Data* groupKey,
          const RTMFPUtil::Data* authKey, IGroupAPIAdapter* adapter, void* adapterContext);
    ~Group() override;

    // The maintenance and ageing timers; false (none left running) when one cannot be made.
    bool startTimers();
    // Once: reports onGroupClosed, then tears down.
    void close();
    // Closes every neighbour, stops the timers and leaves the controller's table, without
    // telling the application.
    void teardown();
    bool isClosed() const { return m_closed; }

    Instance* instance() const { return m_instance; }
    GroupsController* controller() const { return m_controller; }
    void* adapterContext() const { return m_adapterContext; }
    void setAdapterContext(void* context) { m_adapterContext = context; }
    const RTMFPUtil::Data& groupKey() const { return m_groupKey; }
    const RTMFPUtil::Data* authKey() const { return m_authKey.get(); }
    int receiveMode() const { return m_receiveMode; }
    void setReceiveMode(int mode);
    void setHeardAge(int32_t ms) { m_heardAgeMs = ms; }
    int32_t heardAgeMs() const { return m_heardAgeMs; }
    bool isOverfull() const { return m_overfull; }
    size_t neighborCount() const { return m_ring.count(); }
    size_t neighborEntries() const { return m_neighbors.size(); }
    void localAddress(RTMFPUtil::UINT256& out) const;
    const RTMFPUtil::UINT256& ringAddress() const { return m_ring.localAddress(); }
    // The established neighbours clockwise from this endpoint.
    const GroupRing& ring() const { return m_ring; }
    Neighbor* ringAt(size_t index) const;
    Neighbor* findNeighbor(const uint8_t* peerId, uint32_t length) const;
    int32_t nowSecs() const;

    // Members and neighbours.
    Heard* findHeard(const uint8_t* peerId, uint32_t length, bool create);
    size_t heardCount() const { return m_heard.size(); }
    // The members in the group's order (by peer ID bytes).
    std::vector<HeardMember*> heardMembers() const;
    // Kind 0 a member learned from outside (connect now), 1 an explicit neighbour (connect
    // now, always wanted, never aged), 2 a hint (remember only). The identity is a
    // discriminator naming the peer; the addresses are platform socket addresses.
    bool addPeer(const uint8_t* identity, uint32_t identityLength, const void* const* addresses, size_t count,
                 int kind);
    bool openNeighbor(const uint8_t* peerId, uint32_t length);
    // The membership authorisation check of a hello's value on the flow's session.
    bool checkAuthorization(RecvFlow* flow, const uint8_t* bytes, uint32_t length);
    // The neighbour of the incoming main flow's peer, made and connected back when new
    // (in return to the flow only when it is accepted); with `accept` the flow becomes its
    // main receive flow.
    bool acceptNeighbor(RecvFlow* flow, bool accept);
    void onNeighborEstablished(Neighbor* neighbor);
    void onNeighborClosed(Neighbor* neighbor, bool wasEstablished);
    // A closed neighbour keeping its replication receive flow open for requested objects.
    void noteDraining(Neighbor* neighbor, bool draining);
    void onMemberReport();
    bool selectNeighbors(const RTMFPUtil::UINT256& target, bool establishedOnly, std::vector<HeardMember*>* out);
    // The addresses neighbours report seeing this endpoint at, then the added ones.
    bool collectAddresses(AddressSet* out) const;
    // A platform socket address with its 2-bit origin.
    bool addExtraAddress(const void* address, uint32_t origin);

    // Ring, coverage and routing.
    void computeCoverage(RTMFPUtil::UINT256& from, RTMFPUtil::UINT256& to) const;
    void updateCoverage();
    const RTMFPUtil::UINT256& coverageFrom() const { return m_coverageFrom; }
    const RTMFPUtil::UINT256& coverageTo() const { return m_coverageTo; }
    double estimatedMemberCount() const { return m_ring.estimatedMemberCount(); }
    // False when nobody on the arc qualifies; `*chosen` null when this endpoint is nearest.
    bool findNearest(const RTMFPUtil::UINT256& target, const RTMFPUtil::UINT256& lo, const RTMFPUtil::UINT256& hi,
                     Neighbor** chosen) const;
    // 1 delivered here, 0 relayed, -1 nobody to take it, -2 closed or the send failed.
    int sendToNearest(const RTMFPUtil::UINT256& target, const RTMFPUtil::UINT256& lo, const RTMFPUtil::UINT256& hi,
                      const uint8_t* bytes, uint32_t length, const uint32_t* lifetime);
    // Mode 0 the successor, 2 every neighbour, any other the predecessor.
    int sendToNeighbor(int mode, const uint8_t* bytes, uint32_t length, const uint32_t* lifetime);
    void deliverRoutedMessage(const RTMFPUtil::UINT256& from, const uint8_t* bytes, uint32_t length);

    // The maintenance pass's parts, run by its timer.
    void connectPass();
    void pushMemberList();
    void prunePass();
    void ageHeard();

    // Postings. A local post is stored and announced to every neighbour (unless
    // `noForward`); false when closed or for null bytes of a length.
    bool post(const uint8_t* bytes, uint32_t length, bool noForward);
    // Bytes posted here (null origin) or arriving from a neighbour; false when the digest
    // fails, or when the group closed while the application looked at the posting.
    bool storePosting(const uint8_t* bytes, uint32_t length, Neighbor* origin, bool noForward);
    GroupPosting* findPostingById(const uint8_t* id, uint32_t length, bool create);
    // A neighbour announced a posting held there: queued for fetching when fetchable.
    void requestPosting(GroupPosting* posting);
    // One fetch attempt, from the first willing holder of the fetch rotation.
    void dispatchFetch(GroupPosting* posting, uint32_t now);
    int32_t announceDelay();
    const PostingStore& postings() const { return m_postings; }

    // Object replication. Ranges are inclusive.
    void setHave(uint64_t first, uint64_t last, bool add);
    void setWant(uint64_t first, uint64_t last, bool add);
    // The application's answer to a request; unknown IDs are ignored.
    void writeRequestedObject(uint32_t id, const uint8_t* bytes, uint32_t length);
    void denyRequestedObject(uint32_t id);
    void setReplicationStrategy(int strategy);
    int replicationStrategy() const { return m_replication.strategy(); }
    // From the neighbours: a request taken from one's queue (handed to the application
    // or denied at once), an object that arrived, a fetch that failed.
    void onObjectRequest(SwarmRequest* request);
    void onObjectReceived(uint64_t index, const uint8_t* bytes, uint32_t length);
    void onFetchFailed(uint64_t index, Neighbor* neighbor);
    // Whether the application wants the index requested.
    bool onFetchSent(uint64_t index);
    void rebuildRarity();
    bool wantIsEmpty() const { return m_replication.want().isEmpty(); }
    ReplicationSets& replication() { return m_replication; }
    const ReplicationSets& replication() const { return m_replication; }

    // Multicast streams, filed by their key.
    // A new stream published here under 32 random bytes; the description, when given, is
    // encoded by the endpoint's metadata adapter and kept with the stream. Null when the
    // group is closed or the encoding or the draw fails.
    SendCast* publishStream(RTMFPUtil::Object* description);
    // The stream a metadata message names: the one filed under its key, or a new
    // receiving stream (reported to the application, its timers started). Null for
    // metadata that cannot be read.
    MulticastStream* openRecvCast(const uint8_t* metadata, uint32_t length);
    RecvCast* subscribeStream(const uint8_t* metadata, uint32_t length);
    // Null when absent or published here.
    RecvCast* findRecvCast(const uint8_t* key, uint32_t length) const;
    MulticastStream* findStream(const uint8_t* key, uint32_t length) const;
    // Only while the key files that very stream.
    void removeStream(MulticastStream* stream, const uint8_t* key, uint32_t length);
    size_t streamCount() const { return m_streams.size(); }
    // Every stream closes for good and leaves the registry.
    void closeStreams();
    // Every stream hears of the neighbour's establishment, or forgets it.
    void streamsOfferNeighbor(Neighbor* neighbor, bool established);
    IGroupAPIAdapter* adapter() const { return m_adapter; }
    // The established neighbours in ring order, each retained for the caller.
    std::vector<Neighbor*> establishedNeighbors() const { return ringSnapshot(); }

    // Bytes per second over every neighbour relationship.
    double postingSendDataRate() const;
    double postingSendControlRate() const;
    double postingReceiveDataRate() const;
    double postingReceiveControlRate() const;
    double routingSendRate() const;
    double routingReceiveRate() const;
    double replicationSendRate() const;
    double replicationReceiveRate() const;

private:
    static void onMaintenanceTimer(RTMFPUtil::Timer* timer, uint32_t now, RTMFPUtil::Object* user);
    static void onAgeingTimer(RTMFPUtil::Timer* timer, uint32_t now, RTMFPUtil::Object* user);
    static void onFetchTimer(RTMFPUtil::Timer* timer, uint32_t now, RTMFPUtil::Object* user);
    static void onAnnounceTimer(RTMFPUtil::Timer* timer, uint32_t now, RTMFPUtil::Object* user);
    static void onExpiryTimer(RTMFPUtil::Timer* timer, uint32_t now, RTMFPUtil::Object* user);
    // The established neighbours in ring order, retained for a walk that may close some.
    std::vector<Neighbor*> ringSnapshot() const;
    void endDrains();
    static std::string keyOf(const uint8_t* bytes, uint32_t length)
    {
        return std::string(reinterpret_cast<const char*>(bytes), length);
    }
    NeighborSelection selectionSettings() const;
    void cancelTimers();
    void notifyNeighbor(Neighbor* neighbor, bool connected);
    template <typename Rate>
    double sumRates(Rate rate) const;

    Instance* m_instance;
    GroupsController* m_controller;
    IGroupAPIAdapter* m_adapter;
    void* m_adapterContext;
    RTMFPUtil::Data m_groupKey;
    std::unique_ptr<RTMFPUtil::Data> m_authKey;
    std::map<std::string, Neighbor*> m_neighbors; // retained
    std::map<std::string, std::unique_ptr<Heard>> m_heard;
    GroupRing m_ring;
    AddressSet m_extraAddresses;
    int32_t m_lastPassMs;
    int m_memberReports = 0;
    int m_selectionCount = 6;
    int32_t m_heardAgeMs = 3600000;
    bool m_closed = false;
    bool m_overfull = false;
    int m_receiveMode = kNearest;
    RTMFPUtil::UINT256 m_coverageFrom;
    RTMFPUtil::UINT256 m_coverageTo;
    RTMFPUtil::Timer* m_maintenanceTimer = nullptr;
    RTMFPUtil::Timer* m_ageingTimer = nullptr;
    PostingStore m_postings;
    RTMFPUtil::Timer* m_fetchTimer = nullptr;
    RTMFPUtil::Timer* m_announceTimer = nullptr;
    RTMFPUtil::Timer* m_expiryTimer = nullptr;
    ReplicationSets m_replication;
    std::vector<Neighbor*> m_draining; // retained
    std::map<std::string, MulticastStream*> m_streams; // retained
};

} // namespace RTMFP
