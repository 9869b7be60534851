// Groups of endpoints on the loopback harness: every endpoint's crypto adapter draws from
// a seeded generator, so peer IDs, ring positions and the controllers' draws repeat from
// run to run; every endpoint joins the same group with a recording event adapter.
#pragma once

#include "net/rtmfp/core/BasicCrypto.h"
#include "net/rtmfp/core/Metadata.h"
#include "net/rtmfp/flows/RecvFlow.h"
#include "net/rtmfp/flows/SendFlow.h"
#include "net/rtmfp/groups/Group.h"
#include "net/rtmfp/groups/GroupsController.h"
#include "net/rtmfp/groups/Neighbor.h"
#include "net/rtmfp/util/Memory.h"

#include "testsupport/RtmfpLoopback.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace RTMFP::test {

using Bytes = std::vector<uint8_t>;
using RTMFPUtil::UINT256;

// splitmix64: a repeatable byte source for keys and the controllers' seeds.
class SeededRandom : public RTMFPUtil::IRandomNumberGenerator {
public:
    explicit SeededRandom(uint64_t seed)
        : m_state(seed)
    {
    }
    bool fill(void* buffer, uint32_t length) override
    {
        auto* out = static_cast<uint8_t*>(buffer);
        for (uint32_t k = 0; k < length; ++k) {
            if (m_used == 8) {
                uint64_t z = (m_state += 0x9e3779b97f4a7c15ull);
                z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
                z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
                m_word = z ^ (z >> 31);
                m_used = 0;
            }
            out[k] = uint8_t(m_word >> (8 * m_used++));
        }
        return true;
    }

private:
    uint64_t m_state;
    uint64_t m_word = 0;
    int m_used = 8;
};

// Accepts every flow the endpoint's own adapter hears of and counts what happens to its
// flows. The flows are not held: the sessions keep them while the test looks.
class FlowRecorder : public IAPIAdapter {
public:
    void onRecvFlowOpened(RecvFlow* flow) override
    {
        flow->accept(1 << 20, nullptr, RecvFlow::kOrdered);
        received.push_back(flow);
    }
    void onRecvFlowMessage(RecvFlow*, void*, const uint8_t* bytes, uint32_t length, uint64_t, uint32_t) override
    {
        messages.emplace_back(bytes, bytes + length);
    }
    void onSendFlowClosed(SendFlow* flow, void*, uint32_t) override { sendClosed.push_back(flow); }
    bool sawClose(const SendFlow* flow) const
    {
        return std::find(sendClosed.begin(), sendClosed.end(), flow) != sendClosed.end();
    }
    std::vector<RecvFlow*> received;
    std::vector<Bytes> messages;
    std::vector<const SendFlow*> sendClosed;
};

// Stands between the controller and one flow, keeping the messages it hands on.
class FlowSpy : public IAPIAdapter {
public:
    explicit FlowSpy(IAPIAdapter* inner)
        : m_inner(inner)
    {
    }
    void onRecvFlowMessage(RecvFlow* flow, void* owner, const uint8_t* bytes, uint32_t length, uint64_t seq,
                           uint32_t count) override
    {
        messages.emplace_back(bytes, bytes + length);
        m_inner->onRecvFlowMessage(flow, owner, bytes, length, seq, count);
    }
    void onRecvFlowClosed(RecvFlow* flow, void* owner, int reason) override
    {
        m_inner->onRecvFlowClosed(flow, owner, reason);
    }
    bool onSendFlowWritable(SendFlow* flow, void* owner) override { return m_inner->onSendFlowWritable(flow, owner); }
    void onSendFlowClosed(SendFlow* flow, void* owner, uint32_t reason) override
    {
        m_inner->onSendFlowClosed(flow, owner, reason);
    }
    std::vector<Bytes> messages;

private:
    IAPIAdapter* m_inner;
};

// Writes group metadata but keeps every flow it receives to the endpoint's own adapter,
// as an endpoint with no groups layer that speaks its messages by hand.
class HandMetadata : public RTMPMetadataAdapter {
public:
    HandMetadata()
        : RTMPMetadataAdapter(false)
    {
    }
    bool groupValue(RTMFPUtil::Object*, uint32_t*) override { return false; }
};

// Records the group's events. With `forward` a routed message from a neighbour (its first
// 32 bytes the target) goes on towards its target, as the application layer does.
class GroupEvents : public IGroupAPIAdapter {
public:
    struct Routed {
        UINT256 from;
        bool fromSelf = false;
        Bytes bytes;
    };
    void onGroupClosed(Group*, void*) override { ++closed; }
    void onNeighborConnected(Group*, void*, const UINT256&, const BasicCryptoCert* cert) override
    {
        ++connected;
        certificates += cert ? 1 : 0;
    }
    void onNeighborDisconnected(Group*, void*, const UINT256&, const BasicCryptoCert*) override { ++disconnected; }
    void onLocalCoverageChanged(Group*, void*) override { ++coverageChanges; }
    void onRoutedMessage(Group* group, void*, const UINT256& from, bool fromSelf, const uint8_t* bytes,
                         uint32_t length) override
    {
        Routed entry;
        entry.from.setFrom(from);
        entry.fromSelf = fromSelf;
        entry.bytes.assign(bytes, bytes + length);
        routed.push_back(std::move(entry));
        if (forward && !fromSelf && length >= 32) {
            UINT256 target;
            target.fromBytes(bytes);
            group->sendToNearest(target, UINT256::zero(), UINT256::maximum(), bytes, length, nullptr);
        }
    }
    bool onPostingReceived(Group* group, void* context, const uint8_t* bytes, uint32_t length) override
    {
        postings.emplace_back(bytes, bytes + length);
        return IGroupAPIAdapter::onPostingReceived(group, context, bytes, length);
    }
    // Objects are served from `objects` (absent ones denied) unless `holdRequests`, which
    // keeps the requests for the test to answer.
    void onObjectRequested(Group* group, void*, uint64_t index, uint32_t id) override
    {
        requests.push_back({index, id});
        if (holdRequests)
            return;
        auto found = objects.find(index);
        if (found == objects.end())
            group->denyRequestedObject(id);
        else
            group->writeRequestedObject(id, found->second.data(), uint32_t(found->second.size()));
    }
    // With `shareReceived` an accepted object is served on, as an application that
    // keeps what it receives does.
    bool onObjectReceived(Group* group, void*, uint64_t index, const uint8_t* bytes, uint32_t length) override
    {
        received.emplace_back(index, Bytes(bytes, bytes + length));
        if (acceptObjects && shareReceived) {
            objects[index] = received.back().second;
            group->setHave(index, index, true);
        }
        return acceptObjects;
    }
    void onFetchFailed(Group*, void*, uint64_t index) override { failed.push_back(index); }
    size_t deliveries() const
    {
        return size_t(std::count_if(routed.begin(), routed.end(), [](const Routed& r) { return r.fromSelf; }));
    }
    int closed = 0;
    int connected = 0;
    int certificates = 0;
    int disconnected = 0;
    int coverageChanges = 0;
    bool forward = false;
    std::vector<Routed> routed;
    std::vector<Bytes> postings;
    std::map<uint64_t, Bytes> objects;
    bool holdRequests = false;
    bool acceptObjects = true;
    bool shareReceived = false;
    std::vector<std::pair<uint64_t, uint32_t>> requests;
    std::vector<std::pair<uint64_t, Bytes>> received;
    std::vector<uint64_t> failed;
};

struct GroupMember {
    vello::test::RtmfpLoopback::Node* node = nullptr;
    std::unique_ptr<GroupEvents> events;
    Group* group = nullptr; // retained
    UINT256 address;
    Bytes peerId;
    bool alive = true;
};

class GroupNet {
public:
    GroupNet(size_t count, uint64_t seed, const char* groupName = "ring", const char* authKey = nullptr)
    {
        members.reserve(count + 4);
        for (size_t k = 0; k < count; ++k)
            add(seed * 1000 + k, groupName, authKey);
    }
    ~GroupNet()
    {
        for (auto& member : members)
            RTMFPUtil::releaseNullable(member.group);
    }

    // The API adapter (null: the default) and metadata adapter (null: the RTMP one) are
    // taken over.
    GroupMember& add(uint64_t seed, const char* groupName, const char* authKey, IAPIAdapter* api = nullptr,
                     IMetadataAdapter* metadata = nullptr)
    {
        auto* random = new SeededRandom(seed);
        auto* crypto = new BasicCryptoAdapter(false, nullptr, random);
        random->release();
        members.emplace_back();
        GroupMember& member = members.back();
        member.node = &loop.addEndpoint(crypto, api, metadata ? metadata : new RTMPMetadataAdapter(false));
        member.events = std::make_unique<GroupEvents>();
        crypto->ownGroupAddress(&member.address);
        uint8_t* bytes = nullptr;
        uint32_t length = 0;
        crypto->certificateDiscriminator(&crypto->ownCertificate(), &bytes, &length);
        member.peerId.assign(bytes, bytes + length);
        RTMFPUtil::rtmfpFree(bytes);
        if (groupName) {
            member.group = member.node->instance->joinGroup(groupName, authKey, member.events.get(), nullptr);
            if (member.group)
                member.group->retain();
        }
        return member;
    }

    // Member `from` learns of member `to` and its address, and connects.
    bool introduce(size_t from, size_t to, int kind = Group::kAddMember)
    {
        RTMFPUtil::Sockaddr address;
        members[to].node->address(address);
        const void* list[1] = {address.sockaddr()};
        return members[from].group->addPeer(members[to].peerId.data(), uint32_t(members[to].peerId.size()), list, 1,
                                            kind);
    }

    // The other live members, clockwise from member `index`.
    std::vector<size_t> clockwiseFrom(size_t index) const
    {
        std::vector<size_t> order;
        for (size_t k = 0; k < members.size(); ++k)
            if (k != index && members[k].alive)
                order.push_back(k);
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            UINT256 da;
            UINT256 db;
            UINT256::subtract(members[a].address, members[index].address, da);
            UINT256::subtract(members[b].address, members[index].address, db);
            return UINT256::isLess(da, db);
        });
        return order;
    }

    // The live member nearest the target (ring distance), optionally only those in nearest
    // mode.
    size_t nearestTo(const UINT256& target, bool nearestModeOnly) const
    {
        size_t best = members.size();
        UINT256 bestDistance = UINT256::maximum();
        for (size_t k = 0; k < members.size(); ++k) {
            if (!members[k].alive || (nearestModeOnly && members[k].group->receiveMode() != Group::kNearest))
                continue;
            UINT256 distance;
            UINT256::ringDistance(target, members[k].address, distance);
            if (best == members.size() || UINT256::isLess(distance, bestDistance)) {
                best = k;
                bestDistance.setFrom(distance);
            }
        }
        return best;
    }

    size_t indexOfAddress(const UINT256& address) const
    {
        for (size_t k = 0; k < members.size(); ++k)
            if (UINT256::isEqual(members[k].address, address))
                return k;
        return members.size();
    }

    // Before the loop: the endpoints still report to the members' adapters as they go.
    std::vector<GroupMember> members;
    vello::test::RtmfpLoopback loop;
};

} // namespace RTMFP::test
