// Application-level groups on the loopback harness, joined through a test server: an
// endpoint of ours that plays the server's part. It opens each client's connection
// stream (the flow a client's controller takes as its server flow), answers a client's
// server channel with the peer IDs of the earlier members of that group (message 11, or
// 27 as hints) and redirects a handshake addressed through it to the member it names.
#pragma once

#include "net/rtmfp/core/Metadata.h"
#include "net/rtmfp/core/Session.h"
#include "net/rtmfp/groups/VelloGroups.h"
#include "net/rtmfp/groups/tests/GroupHarness.h"
#include "net/rtmfp/util/Data.h"
#include "net/rtmfp/util/VLU.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace RTMFP::test {

inline std::string hexOf(const uint8_t* bytes, size_t count)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return text;
}

// One option of a specifier, as hexadecimal digits.
inline std::string specifierOption(uint32_t type, const Bytes& value = {})
{
    RTMFPUtil::Data data;
    EXPECT_TRUE(RTMFPUtil::appendOption(type, value.data(), uint32_t(value.size()), &data));
    return hexOf(data.bytes(), data.length());
}

// Every callback of a handle, in order, as a line of text.
class VelloEvents : public IVelloGroupAdapter {
public:
    void onNeighborConnect(VelloGroup*, void*, const char* address, const char* peerId) override
    {
        log.push_back(std::string("connect ") + peerId);
        addresses.push_back(address);
    }
    void onNeighborDisconnect(VelloGroup*, void*, const char*, const char* peerId) override
    {
        log.push_back(std::string("disconnect ") + peerId);
    }
    void onLocalCoverageNotify(VelloGroup*, void*) override { ++coverage; }
    void onStreamPublishNotify(VelloGroup*, void*, const char* name) override
    {
        log.push_back(std::string("publish ") + name);
    }
    void onStreamUnpublishNotify(VelloGroup*, void*, const char* name) override
    {
        log.push_back(std::string("unpublish ") + name);
    }
    void onStreamMessage(VelloGroup*, void*, const uint8_t* bytes, uint32_t length, uint64_t, uint32_t) override
    {
        log.push_back("message " + std::string(reinterpret_cast<const char*>(bytes), length));
    }
    void onStreamReset(VelloGroup*, void*) override { log.push_back("reset"); }
    void onPostingNotify(VelloGroup*, void*, const uint8_t* bytes, uint32_t length) override
    {
        postings.emplace_back(bytes, bytes + length);
    }
    void onSendToNotify(VelloGroup*, void*, const char* from, bool fromSelf, const uint8_t* bytes,
                        uint32_t length) override
    {
        sendTo.push_back({from, fromSelf, Bytes(bytes, bytes + length)});
    }
    void onFetchSendNotify(VelloGroup*, void*, uint64_t index) override
    {
        log.push_back("fetch " + std::to_string(index));
    }
    void onFetchFailed(VelloGroup*, void*, uint64_t index) override
    {
        log.push_back("failed " + std::to_string(index));
    }
    void onReplicationRequest(VelloGroup* handle, void*, uint64_t index, uint32_t id) override
    {
        log.push_back("request " + std::to_string(index));
        if (serveRequests)
            handle->writeRequestedObject(id, reinterpret_cast<const uint8_t*>("obj"), 3);
    }
    void onFetchResult(VelloGroup*, void*, uint64_t index, const uint8_t* bytes, uint32_t length) override
    {
        log.push_back("result " + std::to_string(index) + " " +
                      std::string(reinterpret_cast<const char*>(bytes), length));
    }
    size_t count(const std::string& line) const { return size_t(std::count(log.begin(), log.end(), line)); }
    size_t countPrefix(const std::string& prefix) const
    {
        return size_t(std::count_if(log.begin(), log.end(),
                                    [&](const std::string& l) { return l.compare(0, prefix.size(), prefix) == 0; }));
    }

    struct SendTo {
        std::string from;
        bool fromSelf = false;
        Bytes bytes;
    };
    std::vector<std::string> log;
    std::vector<std::string> addresses;
    std::vector<Bytes> postings;
    std::vector<SendTo> sendTo;
    int coverage = 0;
    bool serveRequests = false;
};

class TestGroupServer {
public:
    struct Client {
        size_t member = 0; // index into the net's members
        FlowRecorder* recorder = nullptr; // the client endpoint's own adapter
        SendFlow* stream = nullptr;        // the connection's stream flow, towards the client
        VelloGroupsController* controller = nullptr;
        Bytes rawPeerId;
    };

    explicit TestGroupServer(GroupNet& net) : m_net(net)
    {
        // The server speaks the group metadata by hand: its flows come to this adapter.
        m_adapter = new Adapter(this);
        net.add(900, nullptr, nullptr, m_adapter, new HandMetadata());
        m_server = net.members.size() - 1;
    }
    ~TestGroupServer()
    {
        m_adapter->owner = nullptr;
        for (RecvFlow* flow : received)
            flow->release();
        for (SendFlow* flow : opened)
            flow->release();
        for (Client& client : clients) {
            client.controller->close();
            client.controller->release();
        }
    }

    // A new endpoint with its connection to the server and a controller holding the
    // connection's stream as its server flow.
    Client& addClient(uint64_t seed)
    {
        auto* recorder = new FlowRecorder();
        GroupMember& member = m_net.add(seed, nullptr, nullptr, recorder);
        clients.emplace_back();
        Client& client = clients.back();
        client.member = m_net.members.size() - 1;
        client.recorder = recorder;
        client.rawPeerId.assign(member.peerId.end() - 32, member.peerId.end());
        RTMFPUtil::Sockaddr address;
        member.node->address(address);
        const RTMFPUtil::Sockaddr* list[1] = {&address};
        auto* record = new RTMPMetadata(0, 3);
        client.stream = server().node->instance->openFlowToPeer(list, 1, 0, member.peerId.data(),
                                                               uint32_t(member.peerId.size()), record, 65536, 3,
                                                               nullptr);
        record->release();
        client.controller = new VelloGroupsController(member.node->instance);
        if (!client.stream)
            return client;
        opened.push_back(client.stream);
        m_net.loop.runFor(1000);
        client.stream->write(reinterpret_cast<const uint8_t*>("x"), 1, nullptr);
        m_net.loop.runFor(1000);
        if (!recorder->received.empty())
            client.controller->setServerFlow(recorder->received.front());
        return client;
    }

    void onRecvFlowOpened(RecvFlow* flow)
    {
        flow->accept(1 << 20, nullptr, RecvFlow::kOrdered);
        flow->retain();
        received.push_back(flow);
    }
    void onRecvFlowMessage(RecvFlow* flow, const uint8_t* bytes, uint32_t length)
    {
        messages.emplace_back(bytes, bytes + length);
        byFlow.emplace_back(flow, Bytes(bytes, bytes + length));
        if (length < 1 || bytes[0] != 0x01)
            return;
        m_channels.insert(flow);
        // The join: option 16 names the group.
        const uint8_t* at = bytes + 1;
        const uint8_t* const end = bytes + length;
        uint32_t optionLength = 0;
        const size_t lengthSize = RTMFPUtil::readLength(at, &optionLength, end);
        if (!lengthSize)
            return;
        at += lengthSize;
        uint64_t type = 0;
        const size_t typeSize = RTMFPUtil::readVLU(at, &type, end);
        if (!typeSize || type != 16)
            return;
        const std::string name(reinterpret_cast<const char*>(at + typeSize), optionLength - typeSize);
        joins.push_back(name);
        Client* const joiner = clientOfSession(flow->session());
        if (!joiner)
            return;
        IMetadataAdapter* const metadata = server().node->instance->metadataAdapter();
        RTMFPUtil::Object* record = nullptr;
        if (!metadata->makeGroupValueMetadata(kVelloFlowServer, &record))
            return;
        SendFlow* answer = server().node->instance->openReturnFlow(flow, record, 65536, 3, nullptr);
        metadata->releaseMetadata(record);
        if (!answer)
            return;
        opened.push_back(answer);
        if (!answer->setReturnAssociation(flow))
            return;
        channels.push_back(answer);
        std::vector<Client*>& members = m_members[name];
        for (Client* earlier : members) {
            Bytes message;
            message.push_back(hintsOnly ? 27 : 11);
            message.insert(message.end(), earlier->rawPeerId.begin(), earlier->rawPeerId.end());
            answer->write(message.data(), uint32_t(message.size()), nullptr);
        }
        members.push_back(joiner);
    }
    // A handshake through the server for a member it knows: sent on to that member's address.
    void onUnmatchedIHello(const uint8_t* epd, uint32_t epdLength, const uint8_t* tag, uint32_t tagLength,
                           const RTMFPUtil::Sockaddr* source, int interfaceId)
    {
        for (Client& client : clients) {
            if (member(client).peerId != Bytes(epd, epd + epdLength))
                continue;
            RTMFPUtil::Sockaddr target;
            member(client).node->address(target);
            Bytes body;
            uint8_t vlu[10];
            const size_t count = RTMFPUtil::writeVLU(tagLength, vlu);
            body.insert(body.end(), vlu, vlu + count);
            body.insert(body.end(), tag, tag + tagLength);
            uint8_t encoded[19];
            const size_t encodedLength = target.encode(encoded);
            body.insert(body.end(), encoded, encoded + encodedLength);
            Bytes plain{0x0b, 0x00, 0x00, 0x71, uint8_t(body.size() >> 8), uint8_t(body.size())};
            plain.insert(plain.end(), body.begin(), body.end());
            sendStartup(plain, source, interfaceId);
            ++redirects;
            return;
        }
    }

    // A flow of the kind back on the client's server channel, its first message written.
    SendFlow* openBack(size_t clientIndex, uint32_t kind, const Bytes& first)
    {
        Client& client = clients[clientIndex];
        RecvFlow* channel = nullptr;
        for (RecvFlow* flow : received)
            if (flow->session() == client.stream->session() && isChannel(flow))
                channel = flow;
        if (!channel)
            return nullptr;
        IMetadataAdapter* const metadata = server().node->instance->metadataAdapter();
        RTMFPUtil::Object* record = nullptr;
        if (!metadata->makeGroupValueMetadata(kind, &record))
            return nullptr;
        SendFlow* flow = server().node->instance->openReturnFlow(channel, record, 65536, 3, nullptr);
        metadata->releaseMetadata(record);
        if (!flow)
            return nullptr;
        opened.push_back(flow);
        if (!flow->setReturnAssociation(channel) || !flow->write(first.data(), uint32_t(first.size()), nullptr))
            return nullptr;
        return flow;
    }
    bool isChannel(RecvFlow* flow) const { return m_channels.count(flow) != 0; }
    // The group value of a flow the server received (its metadata is read by hand).
    static bool kindOf(const RecvFlow* flow, uint32_t* kind)
    {
        auto* record = static_cast<RTMPMetadata*>(flow->metadata());
        return record && record->kind() == RTMPMetadata::GroupValue && record->groupValue(kind);
    }
    // The messages of the flows of that group kind, in arrival order.
    std::vector<Bytes> messagesOfKind(uint32_t kind) const
    {
        std::vector<Bytes> out;
        for (const auto& [flow, bytes] : byFlow) {
            uint32_t value = 0;
            if (kindOf(flow, &value) && value == kind)
                out.push_back(bytes);
        }
        return out;
    }

    Client* clientOfSession(Session* session)
    {
        for (Client& client : clients)
            if (client.stream && client.stream->session() == session)
                return &client;
        return nullptr;
    }

    GroupMember& server() { return m_net.members[m_server]; }
    GroupMember& member(const Client& client) { return m_net.members[client.member]; }
    std::deque<Client> clients; // stable: the group lists point into it
    std::vector<RecvFlow*> received; // retained
    std::vector<SendFlow*> channels;
    std::vector<SendFlow*> opened; // the server's references to the flows it opened
    std::vector<Bytes> messages;
    std::vector<std::pair<RecvFlow*, Bytes>> byFlow;
    std::vector<std::string> joins;
    int redirects = 0;
    bool hintsOnly = false;

private:
    // The server endpoint's own adapter, which the loop owns.
    struct Adapter : IAPIAdapter {
        explicit Adapter(TestGroupServer* server) : owner(server) {}
        void onRecvFlowOpened(RecvFlow* flow) override
        {
            if (owner)
                owner->onRecvFlowOpened(flow);
        }
        void onRecvFlowMessage(RecvFlow* flow, void*, const uint8_t* bytes, uint32_t length, uint64_t,
                               uint32_t) override
        {
            if (owner)
                owner->onRecvFlowMessage(flow, bytes, length);
        }
        void onUnmatchedIHello(const uint8_t* epd, uint32_t epdLength, const uint8_t* tag, uint32_t tagLength,
                               const RTMFPUtil::Sockaddr* source, int interfaceId) override
        {
            if (owner)
                owner->onUnmatchedIHello(epd, epdLength, tag, tagLength, source, interfaceId);
        }
        TestGroupServer* owner;
    };

    void sendStartup(Bytes plain, const RTMFPUtil::Sockaddr* to, int interfaceId)
    {
        ICryptoAdapter* crypto = server().node->crypto;
        Bytes cipher(plain.size() + 64);
        uint32_t length = uint32_t(cipher.size());
        plain.resize(plain.size() + 32);
        if (!crypto->encryptPacket(nullptr, plain.data(), uint32_t(plain.size() - 32), cipher.data(), &length))
            return;
        Bytes datagram(4);
        for (int i = 0; i < 4; ++i)
            datagram[i] = uint8_t(cipher[i] ^ cipher[i + 4]);
        datagram.insert(datagram.end(), cipher.begin(), cipher.begin() + length);
        uint8_t storage[128];
        size_t addressLength = sizeof storage;
        if (!to->copySockaddr(storage, &addressLength))
            return;
        server().node->platform->sendPacket(datagram.data(), uint32_t(datagram.size()), storage,
                                           uint32_t(addressLength), interfaceId);
    }

    GroupNet& m_net;
    Adapter* m_adapter = nullptr;
    size_t m_server = 0;
    std::map<std::string, std::vector<Client*>> m_members;
    std::set<RecvFlow*> m_channels;
};

} // namespace RTMFP::test
