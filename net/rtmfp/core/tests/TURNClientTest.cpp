// The TURN client against a scripted server on the endpoint's virtual clock (every
// message it writes, every answer it takes or ignores, its timers), and against coturn
// started by the test on 127.0.0.1: allocation, data both ways through the relay, the
// refresh, the allocation's end and a server that stops answering.
#include "net/rtmfp/core/TURNClient.h"

#include "net/rtmfp/core/Instance.h"
#include "platform/Socket.h"
#include "testsupport/LocalTurnServer.h"
#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace RTMFP {
namespace {

using TURNClientTest = vello::test::ProcessHeapTest;
using Bytes = std::vector<uint8_t>;
using RTMFPUtil::Object;
using RTMFPUtil::Sockaddr;

// A socket address the tests can copy.
struct Addr : Sockaddr {
    Addr() = default;
    Addr(const Addr& other)
        : Sockaddr()
    {
        setFrom(&other);
    }
    Addr& operator=(const Addr& other)
    {
        clear();
        setFrom(&other);
        return *this;
    }
};

class ClockPlatform : public IPlatformAdapter {
public:
    uint32_t getCurrentTime() override { return now; }
    void postWork(int, Object*, uintptr_t) override {}
    void requestInterfaceService(int) override {}
    bool sendPacket(const uint8_t*, uint32_t, const void*, uint32_t, int) override { return true; }
    void onShutdownComplete() override {}
    uint32_t now = 50000;
};

Addr address(int family, const Bytes& bytes, uint16_t port)
{
    Addr out;
    out.setFamily(family, false);
    std::memcpy(out.addressBytes(), bytes.data(), bytes.size());
    out.setPort(port);
    return out;
}

Addr ipv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port)
{
    return address(platform::kFamilyIpv4, {a, b, c, d}, port);
}

Addr ipv6Loopback(uint16_t port)
{
    Bytes bytes(16);
    bytes[15] = 1;
    return address(platform::kFamilyIpv6, bytes, port);
}

uint16_t read16(const uint8_t* bytes)
{
    return uint16_t((bytes[0] << 8) | bytes[1]);
}

uint32_t read32(const uint8_t* bytes)
{
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
}

struct Attribute {
    uint16_t type;
    Bytes value;
};

// A sent or received message taken apart; `valid` when its layout is a well-formed one.
struct Message {
    bool valid = false;
    uint16_t type = 0;
    Bytes transactionId;
    std::vector<Attribute> attributes;

    const Attribute* find(uint16_t wanted) const
    {
        for (const Attribute& attribute : attributes)
            if (attribute.type == wanted)
                return &attribute;
        return nullptr;
    }
    std::vector<uint16_t> types() const
    {
        std::vector<uint16_t> out;
        for (const Attribute& attribute : attributes)
            out.push_back(attribute.type);
        return out;
    }
};

Message parse(const Bytes& bytes)
{
    Message out;
    if (bytes.size() < 20 || bytes.size() % 4 || read16(&bytes[2]) != bytes.size() - 20
        || read32(&bytes[4]) != turn::kMagicCookie)
        return out;
    out.type = read16(&bytes[0]);
    out.transactionId.assign(bytes.begin() + 8, bytes.begin() + 20);
    size_t at = 20;
    while (at + 4 <= bytes.size()) {
        const uint16_t type = read16(&bytes[at]);
        const size_t length = read16(&bytes[at + 2]);
        if (at + 4 + length > bytes.size())
            return out;
        const size_t paddedLength = (length + 3) & ~size_t(3);
        for (size_t i = at + 4 + length; i < at + 4 + paddedLength; ++i)
            if (i >= bytes.size() || bytes[i] != 0)
                return out;
        out.attributes.push_back({type, Bytes(bytes.begin() + long(at) + 4, bytes.begin() + long(at + 4 + length))});
        at += 4 + paddedLength;
    }
    out.valid = at == bytes.size();
    return out;
}

// A server's message: header, the attributes (each padded), the length field set.
Bytes message(uint16_t type, const Bytes& transactionId, const std::vector<Attribute>& attributes)
{
    Bytes out{uint8_t(type >> 8), uint8_t(type), 0, 0, 0x21, 0x12, 0xA4, 0x42};
    out.insert(out.end(), transactionId.begin(), transactionId.end());
    for (const Attribute& attribute : attributes) {
        out.push_back(uint8_t(attribute.type >> 8));
        out.push_back(uint8_t(attribute.type));
        out.push_back(uint8_t(attribute.value.size() >> 8));
        out.push_back(uint8_t(attribute.value.size()));
        out.insert(out.end(), attribute.value.begin(), attribute.value.end());
        while (out.size() % 4)
            out.push_back(0);
    }
    out[2] = uint8_t((out.size() - 20) >> 8);
    out[3] = uint8_t(out.size() - 20);
    return out;
}

Bytes xorAddress(const Addr& peer, const Bytes& transactionId)
{
    uint8_t out[20];
    return Bytes(out, out + turn::encodeXorAddress(peer, transactionId.data(), out));
}

Attribute lifetime(uint32_t seconds)
{
    return {turn::kLifetime, {uint8_t(seconds >> 24), uint8_t(seconds >> 16), uint8_t(seconds >> 8), uint8_t(seconds)}};
}

Attribute errorCode(uint32_t code)
{
    return {turn::kErrorCode, {0, 0, uint8_t(code / 100), uint8_t(code % 100)}};
}

struct Received {
    Bytes bytes;
    Addr from;
    int interfaceId;
};

// An endpoint on a virtual clock with a TURN client whose adapter records everything;
// with a socket, what the client sends also goes out on it.
class Harness : public ITURNClientAdapter {
public:
    Harness()
        : platform(new ClockPlatform)
        , crypto(new BasicCryptoAdapter(false, nullptr, nullptr))
        , instance(new Instance(platform, &api, crypto, &metadata))
        , client(new SimpleTURNClient(instance, this, this))
    {
    }
    ~Harness() override
    {
        if (client)
            client->release();
        instance->release();
        crypto->release();
        platform->release();
        if (socket >= 0)
            platform::descriptorClose(socket);
    }

    void onAllocated(SimpleTURNClient* from, void* context) override
    {
        EXPECT_EQ(from, client);
        EXPECT_EQ(context, this);
        allocatedAt.push_back(platform->now);
    }
    void onServerFailed(SimpleTURNClient*, void* context) override
    {
        EXPECT_EQ(context, this);
        failedAt.push_back(platform->now);
    }
    void onReceive(SimpleTURNClient*, void*, const uint8_t* bytes, uint32_t length, const void* from, uint32_t,
                   int interfaceId) override
    {
        Received entry{Bytes(bytes, bytes + length), Addr(), interfaceId};
        entry.from.setFromSockaddr(from);
        received.push_back(std::move(entry));
    }
    void sendToServer(SimpleTURNClient*, void* context, const uint8_t* bytes, uint32_t length, const void* to,
                      uint32_t toLength) override
    {
        EXPECT_EQ(context, this);
        Addr destination;
        destination.setFromSockaddr(to);
        EXPECT_EQ(toLength, destination.addressLength());
        sent.emplace_back(Bytes(bytes, bytes + length), std::move(destination));
        sentAt.push_back(platform->now);
        if (socket >= 0)
            platform::socketSendTo(socket, bytes, length, to, toLength);
    }

    // Moves the clock by `ms`, firing what falls due on the way in due order.
    void advance(uint32_t ms)
    {
        const uint32_t end = platform->now + ms;
        for (;;) {
            instance->doTimers();
            uint32_t due = 0;
            if (!RTMFPUtil::firstDueTime(&instance->timerList(), &due) || RTMFPUtil::timeIsBefore(end, due)
                || due == platform->now)
                break;
            platform->now = RTMFPUtil::timeIsBefore(due, platform->now) ? platform->now : due;
        }
        platform->now = end;
        instance->doTimers();
    }
    void deliver(const Bytes& datagram, const Addr& from, int interfaceId = 3)
    {
        client->onServerDatagram(datagram.data(), uint32_t(datagram.size()), from.sockaddr(),
                                 uint32_t(from.addressLength()), interfaceId);
    }
    Message lastSent() const { return sent.empty() ? Message() : parse(sent.back().first); }
    // Answers the last request as `server` with a success of the given attributes.
    void answerLast(const Addr& server, std::vector<Attribute> attributes)
    {
        const Message request = lastSent();
        deliver(message(uint16_t(request.type | 0x0100), request.transactionId, attributes), server);
    }

    ClockPlatform* platform;
    BasicCryptoAdapter* crypto;
    IAPIAdapter api;
    DataMetadataAdapter metadata;
    Instance* instance;
    SimpleTURNClient* client;
    int socket = -1;
    std::vector<std::pair<Bytes, Addr>> sent;
    std::vector<uint32_t> sentAt;
    std::vector<uint32_t> allocatedAt;
    std::vector<uint32_t> failedAt;
    std::vector<Received> received;
};

const Addr kServer = ipv4(192, 0, 2, 7, 3478);
const Addr kRelayed = ipv4(198, 51, 100, 20, 50123);
const Addr kPeer = ipv4(203, 0, 113, 5, 1935);

// Starts the client towards kServer and lets its first Allocate go.
void startAndSend(Harness& harness, int family = platform::kFamilyIpv4)
{
    ASSERT_TRUE(harness.client->start(kServer.sockaddr(), family));
    harness.advance(0);
    ASSERT_EQ(harness.sent.size(), 1u);
}

void allocate(Harness& harness, std::vector<Attribute> extra = {lifetime(600)})
{
    startAndSend(harness);
    const Message request = harness.lastSent();
    std::vector<Attribute> attributes{{turn::kXorRelayedAddress, xorAddress(kRelayed, request.transactionId)}};
    attributes.insert(attributes.end(), extra.begin(), extra.end());
    harness.answerLast(kServer, attributes);
    ASSERT_EQ(harness.allocatedAt.size(), 1u);
}

TEST_F(TURNClientTest, RequestsCarryTheirAttributesAndCountedTransactionIds)
{
    struct Case {
        const char* name;
        int family;
        const char* software;
        std::vector<uint16_t> attributes;
    };
    const Case cases[] = {
        {"IPv4 relay", platform::kFamilyIpv4, nullptr, {turn::kRequestedTransport}},
        {"IPv6 relay", platform::kFamilyIpv6, nullptr, {turn::kRequestedTransport, turn::kRequestedAddressFamily}},
        {"IPv4 with software", platform::kFamilyIpv4, "Quenby Vello Player; 1.0",
         {turn::kRequestedTransport, turn::kSoftware}},
        {"IPv6 with software", platform::kFamilyIpv6, "odd",
         {turn::kRequestedTransport, turn::kRequestedAddressFamily, turn::kSoftware}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness harness;
        ASSERT_TRUE(harness.client->setSoftware(c.software));
        startAndSend(harness, c.family);
        harness.advance(5000);
        harness.advance(5000);
        ASSERT_EQ(harness.sent.size(), 3u);
        EXPECT_EQ(harness.sentAt, (std::vector<uint32_t>{50000, 55000, 60000}));
        uint64_t previous = 0;
        for (size_t i = 0; i < harness.sent.size(); ++i) {
            const Message request = parse(harness.sent[i].first);
            ASSERT_TRUE(request.valid);
            EXPECT_TRUE(harness.sent[i].second.isEqual(&kServer));
            EXPECT_EQ(request.type, turn::kAllocateRequest);
            EXPECT_EQ(request.types(), c.attributes);
            EXPECT_EQ(request.find(turn::kRequestedTransport)->value, (Bytes{0x11, 0, 0, 0}));
            if (const Attribute* family = request.find(turn::kRequestedAddressFamily)) {
                EXPECT_EQ(family->value, (Bytes{0x02, 0, 0, 0}));
            }
            if (c.software) {
                EXPECT_EQ(request.find(turn::kSoftware)->value, Bytes(c.software, c.software + std::strlen(c.software)));
            }
            const uint8_t* id = request.transactionId.data();
            EXPECT_EQ(read32(id), read32(id + 4));
            const uint64_t counter = (uint64_t(read32(id)) << 32) | read32(id + 8);
            if (i) {
                EXPECT_EQ(counter, previous + 1);
            }
            previous = counter;
        }
    }
}

TEST_F(TURNClientTest, SuccessLifetimeSetsTheNextRefresh)
{
    struct Case {
        const char* name;
        std::vector<Attribute> attributes;
        uint32_t refreshAfter;
    };
    const Case cases[] = {
        {"LIFETIME 600", {lifetime(600)}, 526000},
        {"LIFETIME 3600", {lifetime(3600)}, 3151000},
        {"LIFETIME 7200", {lifetime(7200)}, 3151000},
        {"LIFETIME 1", {lifetime(1)}, 1000},
        {"no LIFETIME", {}, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness harness;
        allocate(harness, c.attributes);
        harness.advance(c.refreshAfter - 1);
        EXPECT_EQ(harness.sent.size(), 1u);
        harness.advance(1);
        ASSERT_EQ(harness.sent.size(), 2u);
        const Message refresh = harness.lastSent();
        EXPECT_EQ(refresh.type, turn::kRefreshRequest);
        EXPECT_TRUE(refresh.attributes.empty());
        // Unanswered, it repeats every 5000 ms; answered, it moves by the lifetime again.
        harness.advance(5000);
        EXPECT_EQ(harness.sent.size(), 3u);
        harness.answerLast(kServer, c.attributes);
        harness.advance(c.refreshAfter - 1);
        EXPECT_EQ(harness.sent.size(), 3u);
        harness.advance(1);
        EXPECT_EQ(harness.sent.size(), 4u);
        EXPECT_TRUE(harness.failedAt.empty());
    }
}

TEST_F(TURNClientTest, AllocationReportsTheRelayedAddressOnce)
{
    Harness harness;
    allocate(harness);
    EXPECT_TRUE(harness.client->isAllocated());
    uint8_t buffer[64];
    size_t length = sizeof buffer;
    ASSERT_TRUE(harness.client->relayedAddress(buffer, &length));
    Addr relayed;
    relayed.setFromSockaddr(buffer);
    EXPECT_TRUE(relayed.isEqual(&kRelayed));
    EXPECT_EQ(length, kRelayed.addressLength());
    size_t small = length - 1;
    EXPECT_FALSE(harness.client->relayedAddress(buffer, &small));

    // A second success, to a repeated Allocate, reschedules but does not report again.
    harness.advance(526000);
    const Message refresh = harness.lastSent();
    Bytes secondId = refresh.transactionId;
    harness.deliver(message(turn::kAllocateSuccess, secondId, {lifetime(60)}), kServer);
    EXPECT_EQ(harness.allocatedAt.size(), 1u);
    const size_t before = harness.sent.size();
    harness.advance(53000 - 1);
    EXPECT_EQ(harness.sent.size(), before);
    harness.advance(1);
    EXPECT_EQ(harness.sent.size(), before + 1);
}

TEST_F(TURNClientTest, UnansweredRequestsFailAfterThirtyNineSeconds)
{
    struct Case {
        const char* name;
        bool allocateFirst;
        std::optional<uint32_t> error; // each request answered with this error
    };
    const Case cases[] = {
        {"silent server", false, std::nullopt},
        {"error 437 to every Allocate", false, 437},
        {"refresh never answered", true, std::nullopt},
        {"refresh answered with 400", true, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness harness;
        if (c.allocateFirst) {
            allocate(harness);
            harness.advance(526000);
        } else {
            startAndSend(harness);
        }
        const uint32_t firstUnanswered = harness.platform->now;
        const size_t before = harness.sent.size();
        for (int step = 0; step < 8; ++step) {
            if (c.error) {
                const Message request = harness.lastSent();
                harness.deliver(message(uint16_t(request.type | 0x0110), request.transactionId, {errorCode(*c.error)}),
                                kServer);
            }
            harness.advance(step == 7 ? 4000 - 1 : 5000);
        }
        EXPECT_TRUE(harness.failedAt.empty());
        EXPECT_EQ(harness.sent.size(), before + 7);
        for (size_t i = before; i < harness.sent.size(); ++i)
            EXPECT_EQ(parse(harness.sent[i].first).type,
                      c.allocateFirst ? turn::kRefreshRequest : turn::kAllocateRequest);
        harness.advance(1);
        EXPECT_EQ(harness.failedAt, (std::vector<uint32_t>{firstUnanswered + 39000}));
        EXPECT_FALSE(harness.client->isAllocated());
        size_t length = 64;
        uint8_t buffer[64];
        EXPECT_FALSE(harness.client->relayedAddress(buffer, &length));
        // The failure ends nothing on the server: the allocation is taken as lost.
        EXPECT_EQ(harness.sent.size(), before + 7);
        harness.advance(60000);
        EXPECT_EQ(harness.sent.size(), before + 7);
        EXPECT_EQ(harness.failedAt.size(), 1u);
    }
}

TEST_F(TURNClientTest, NonStunDatagramsFromTheServerPassUnchanged)
{
    struct Case {
        const char* name;
        Bytes datagram;
    };
    Bytes wellFormed = message(turn::kAllocateSuccess, Bytes(12, 1), {});
    Bytes topBit = wellFormed;
    topBit[0] = 0x80;
    Bytes secondBit = wellFormed;
    secondBit[0] = 0x40;
    Bytes oddLength = message(turn::kDataIndication, Bytes(12, 1), {{0x8000, {1, 2, 3, 4}}});
    oddLength[3] = 6;
    Bytes noCookie = wellFormed;
    noCookie[4] = 0x22;
    const Case cases[] = {
        {"first byte 0x80", topBit},
        {"first byte 0x40", secondBit},
        {"19 bytes", Bytes(wellFormed.begin(), wellFormed.begin() + 19)},
        {"length not a multiple of 4", oddLength},
        {"no magic cookie", noCookie},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness harness;
        startAndSend(harness);
        harness.deliver(c.datagram, kServer, 7);
        ASSERT_EQ(harness.received.size(), 1u);
        EXPECT_EQ(harness.received[0].bytes, c.datagram);
        EXPECT_TRUE(harness.received[0].from.isEqual(&kServer));
        EXPECT_EQ(harness.received[0].interfaceId, 7);
        // From anywhere but the server the same datagram goes nowhere.
        harness.deliver(c.datagram, ipv4(192, 0, 2, 7, 3479));
        EXPECT_EQ(harness.received.size(), 1u);
        EXPECT_TRUE(harness.allocatedAt.empty());
    }
}

TEST_F(TURNClientTest, MalformedAndForgedAnswersAreIgnored)
{
    struct Case {
        const char* name;
        // The answer to the first Allocate, given its transaction ID.
        Bytes (*answer)(const Bytes& id);
        bool fromServer;
    };
    const Case cases[] = {
        {"attribute running 2 bytes past the message",
         [](const Bytes& id) {
             Bytes out = message(turn::kAllocateSuccess, id, {lifetime(600)});
             out[20 + 3] = 6;
             return out;
         },
         true},
        {"length field past the datagram",
         [](const Bytes& id) {
             Bytes out = message(turn::kAllocateSuccess, id, {lifetime(600)});
             out[3] = uint8_t(out[3] + 4);
             return out;
         },
         true},
        {"relayed address of family 3",
         [](const Bytes& id) {
             return message(turn::kAllocateSuccess, id, {{turn::kXorRelayedAddress, {0, 3, 1, 2, 3, 4, 5, 6}}});
         },
         true},
        {"IPv6 relayed address of 19 bytes",
         [](const Bytes& id) {
             Bytes value(19);
             value[1] = 2;
             return message(turn::kAllocateSuccess, id, {{turn::kXorRelayedAddress, value}});
         },
         true},
        {"success with an error code",
         [](const Bytes& id) { return message(turn::kAllocateSuccess, id, {errorCode(508)}); }, true},
        {"transaction ID never issued",
         [](const Bytes& id) {
             Bytes forged = id;
             forged[11] ^= 0x01;
             return message(turn::kAllocateSuccess, forged, {lifetime(600)});
         },
         true},
        {"next transaction ID, not yet issued",
         [](const Bytes& id) {
             Bytes next = id;
             for (int i = 11; i >= 8 && ++next[size_t(i)] == 0; --i) {
             }
             return message(turn::kAllocateSuccess, next, {lifetime(600)});
         },
         true},
        {"right ID from another address",
         [](const Bytes& id) { return message(turn::kAllocateSuccess, id, {lifetime(600)}); }, false},
        {"refresh success while unallocated",
         [](const Bytes& id) { return message(turn::kRefreshSuccess, id, {lifetime(600)}); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness harness;
        startAndSend(harness);
        const Bytes id = harness.lastSent().transactionId;
        harness.deliver(c.answer(id), c.fromServer ? kServer : ipv4(192, 0, 2, 8, 3478));
        EXPECT_TRUE(harness.allocatedAt.empty());
        EXPECT_FALSE(harness.client->isAllocated());
        EXPECT_TRUE(harness.received.empty());
        // Nothing moved: the next Allocate goes 5000 ms after the first.
        harness.advance(5000);
        EXPECT_EQ(harness.sent.size(), 2u);
        EXPECT_EQ(harness.lastSent().type, turn::kAllocateRequest);
    }
}

TEST_F(TURNClientTest, AnswersToAnEarlierStartNoLongerCount)
{
    Harness harness;
    startAndSend(harness);
    const Bytes oldId = harness.lastSent().transactionId;
    ASSERT_TRUE(harness.client->start(kServer.sockaddr(), platform::kFamilyIpv4));
    harness.advance(0);
    ASSERT_EQ(harness.sent.size(), 2u);
    harness.deliver(message(turn::kAllocateSuccess, oldId, {lifetime(600)}), kServer);
    EXPECT_TRUE(harness.allocatedAt.empty());
    harness.answerLast(kServer, {lifetime(600)});
    EXPECT_EQ(harness.allocatedAt.size(), 1u);
}

TEST_F(TURNClientTest, SendIndicationsCarryThePeerAndTheData)
{
    struct Case {
        const char* name;
        Addr peer;
        Bytes data;
    };
    const Case cases[] = {
        {"IPv4 peer", kPeer, {1, 2, 3, 4, 5}},
        {"IPv6 peer", ipv6Loopback(40000), {9, 8, 7, 6}},
        {"empty datagram", kPeer, {}},
        {"1200 bytes", kPeer, Bytes(1200, 0x5a)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness harness;
        EXPECT_FALSE(harness.client->sendIndication(c.data.data(), uint32_t(c.data.size()), &c.peer));
        allocate(harness);
        const size_t before = harness.sent.size();
        ASSERT_TRUE(harness.client->sendIndication(c.data.empty() ? nullptr : c.data.data(), uint32_t(c.data.size()),
                                                   &c.peer));
        ASSERT_EQ(harness.sent.size(), before + 1);
        const Message indication = harness.lastSent();
        ASSERT_TRUE(indication.valid);
        EXPECT_EQ(indication.type, turn::kSendIndication);
        EXPECT_EQ(indication.types(), (std::vector<uint16_t>{turn::kXorPeerAddress, turn::kData}));
        Addr decoded;
        const Bytes& value = indication.find(turn::kXorPeerAddress)->value;
        ASSERT_TRUE(turn::decodeXorAddress(value.data(), uint32_t(value.size()), indication.transactionId.data(),
                                           decoded));
        EXPECT_TRUE(decoded.isEqual(&c.peer));
        EXPECT_EQ(indication.find(turn::kData)->value, c.data);

        // The Data indication back is handed over with the peer's address.
        harness.deliver(message(turn::kDataIndication, Bytes(12, 0x33),
                                {{turn::kXorPeerAddress, xorAddress(c.peer, Bytes(12, 0x33))}, {turn::kData, c.data}}),
                        kServer, 5);
        ASSERT_EQ(harness.received.size(), 1u);
        EXPECT_EQ(harness.received[0].bytes, c.data);
        EXPECT_TRUE(harness.received[0].from.isEqual(&c.peer));
        EXPECT_EQ(harness.received[0].interfaceId, 5);
    }
}

TEST_F(TURNClientTest, SendIndicationRefusals)
{
    Harness harness;
    allocate(harness);
    const size_t before = harness.sent.size();
    const Bytes big(65533, 1);
    EXPECT_FALSE(harness.client->sendIndication(big.data(), 65533, &kPeer));
    // 65532 bytes pass the length rule but leave no room for the attributes' headers.
    EXPECT_FALSE(harness.client->sendIndication(big.data(), 65532, &kPeer));
    EXPECT_FALSE(harness.client->sendIndication(nullptr, 4, &kPeer));
    EXPECT_FALSE(harness.client->sendIndication(big.data(), 4, nullptr));
    EXPECT_EQ(harness.sent.size(), before);
    EXPECT_TRUE(harness.client->sendIndication(big.data(), 65516, &kPeer));
    EXPECT_EQ(harness.sent.back().first.size(), 65552u);
}

TEST_F(TURNClientTest, DataIndicationsNeedBothPeerAndData)
{
    Harness harness;
    allocate(harness);
    const Bytes id(12, 0x44);
    harness.deliver(message(turn::kDataIndication, id, {{turn::kData, {1, 2}}}), kServer);
    harness.deliver(message(turn::kDataIndication, id, {{turn::kXorPeerAddress, xorAddress(kPeer, id)}}), kServer);
    EXPECT_TRUE(harness.received.empty());
    harness.deliver(message(turn::kDataIndication, id, {{turn::kData, {}}, {turn::kXorPeerAddress, xorAddress(kPeer, id)}}),
                    kServer);
    ASSERT_EQ(harness.received.size(), 1u);
    EXPECT_TRUE(harness.received[0].bytes.empty());
}

TEST_F(TURNClientTest, CloseEndsTheAllocationAndShutdownIsFinal)
{
    Harness harness;
    allocate(harness);
    harness.client->close();
    const Message ending = harness.lastSent();
    EXPECT_EQ(ending.type, turn::kRefreshRequest);
    ASSERT_EQ(ending.attributes.size(), 1u);
    EXPECT_EQ(ending.attributes[0].type, turn::kLifetime);
    EXPECT_EQ(ending.attributes[0].value, (Bytes{0, 0, 0, 0}));
    EXPECT_FALSE(harness.client->isAllocated());
    const size_t afterClose = harness.sent.size();
    harness.client->close();
    harness.advance(100000);
    EXPECT_EQ(harness.sent.size(), afterClose);
    EXPECT_TRUE(harness.failedAt.empty());

    // Allocated again, shut down: the allocation ends and `start` fails from then on.
    ASSERT_TRUE(harness.client->start(kServer.sockaddr(), platform::kFamilyIpv4));
    harness.advance(0);
    harness.answerLast(kServer, {lifetime(600)});
    EXPECT_EQ(harness.allocatedAt.size(), 2u);
    harness.client->shutdown();
    EXPECT_EQ(harness.lastSent().find(turn::kLifetime)->value, (Bytes{0, 0, 0, 0}));
    EXPECT_FALSE(harness.client->start(kServer.sockaddr(), platform::kFamilyIpv4));
    const size_t afterShutdown = harness.sent.size();
    harness.advance(100000);
    EXPECT_EQ(harness.sent.size(), afterShutdown);
}

TEST_F(TURNClientTest, StartRefusals)
{
    Harness harness;
    EXPECT_FALSE(harness.client->start(kServer.sockaddr(), platform::kFamilyUnspecified));
    uint8_t unknownFamily[32] = {};
    EXPECT_FALSE(harness.client->start(unknownFamily, platform::kFamilyIpv4));
    EXPECT_TRUE(harness.client->start(nullptr, platform::kFamilyIpv4));
    harness.advance(10000);
    EXPECT_TRUE(harness.sent.empty());
    // Before any start every datagram is dropped.
    harness.deliver(message(turn::kAllocateSuccess, Bytes(12, 0), {}), kServer);
    harness.deliver(Bytes{0x80, 1, 2}, kServer);
    EXPECT_TRUE(harness.received.empty());
    EXPECT_TRUE(harness.allocatedAt.empty());

    // An IPv6 server is addressed as such.
    const Addr server6 = ipv6Loopback(3478);
    ASSERT_TRUE(harness.client->start(server6.sockaddr(), platform::kFamilyIpv4));
    harness.advance(0);
    ASSERT_EQ(harness.sent.size(), 1u);
    EXPECT_TRUE(harness.sent[0].second.isEqual(&server6));
    EXPECT_EQ(harness.sent[0].second.family(), platform::kFamilyIpv6);
}

TEST_F(TURNClientTest, SoftwareTextLimit)
{
    struct Case {
        size_t length;
        bool accepted;
    };
    for (const Case c : {Case{0, true}, Case{1, true}, Case{1024, true}, Case{1025, false}}) {
        SCOPED_TRACE(c.length);
        Harness harness;
        ASSERT_TRUE(harness.client->setSoftware("earlier"));
        const std::string text(c.length, 's');
        EXPECT_EQ(harness.client->setSoftware(text.c_str()), c.accepted);
        startAndSend(harness);
        const Message request = harness.lastSent();
        const Attribute* software = request.find(turn::kSoftware);
        if (c.accepted && c.length) {
            ASSERT_NE(software, nullptr);
            EXPECT_EQ(software->value, Bytes(text.begin(), text.end()));
        } else {
            EXPECT_EQ(software, nullptr);
        }
    }
}

TEST_F(TURNClientTest, RefreshIntervals)
{
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 1000}, {8, 8000}, {600, 526000}, {3600, 3151000},
                                                   {3601, 3151000}, {0xffffffff, 3151000}};
    for (const auto& [seconds, ms] : cases)
        EXPECT_EQ(turn::refreshIntervalMs(seconds), ms) << seconds;
}

// ---- Against coturn.

int udpSocketOnLoopback(Addr& bound)
{
    const int descriptor = platform::socketCreate(platform::kFamilyIpv4, platform::kDatagramSocket, 0);
    const Addr any = ipv4(127, 0, 0, 1, 0);
    if (descriptor < 0 || platform::socketBind(descriptor, any.sockaddr(), any.addressLength()) != 0)
        return -1;
    platform::SocketStorage local;
    platform::socketLocalName(descriptor, local);
    bound.setFromSockaddr(local.bytes);
    return descriptor;
}

// The next datagram on the socket within `timeoutMs`, with its sender.
std::optional<std::pair<Bytes, Addr>> receiveWithin(int descriptor, int timeoutMs)
{
    platform::ReadinessEntry entry{descriptor, false};
    bool interrupted = false;
    if (platform::waitReadable(&entry, 1, timeoutMs, interrupted) != 1)
        return std::nullopt;
    uint8_t buffer[65536];
    platform::SocketStorage from;
    const int count = platform::socketReceiveFrom(descriptor, buffer, sizeof buffer, from);
    if (count < 0)
        return std::nullopt;
    Addr sender;
    sender.setFromSockaddr(from.bytes);
    return std::make_pair(Bytes(buffer, buffer + count), sender);
}

class LiveTurn : public vello::test::ProcessHeapTest {
protected:
    void SetUp() override
    {
        if (!vello::test::LocalTurnServer::installed())
            GTEST_SKIP() << "coturn's turnserver is not installed (scripts/setup.sh installs it)";
        server.emplace();
        ASSERT_TRUE(server->ready()) << server->log();
        serverAddress = ipv4(127, 0, 0, 1, uint16_t(server->port()));
        Addr local;
        harness.socket = udpSocketOnLoopback(local);
        ASSERT_GE(harness.socket, 0);
    }

    // Feeds what the server sends to the client until `done` or `timeoutMs` of real time.
    template <class Done> bool pumpUntil(Done done, int timeoutMs = 3000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            if (auto datagram = receiveWithin(harness.socket, int(left.count()))) {
                fromServer.push_back(parse(datagram->first));
                harness.deliver(datagram->first, datagram->second, 3);
            }
        }
        return true;
    }
    void allocateLive()
    {
        ASSERT_TRUE(harness.client->setSoftware("Quenby Vello Player; test"));
        ASSERT_TRUE(harness.client->start(serverAddress.sockaddr(), platform::kFamilyIpv4));
        harness.advance(0);
        ASSERT_TRUE(pumpUntil([&] { return !harness.allocatedAt.empty(); })) << server->log();
        uint8_t buffer[64];
        size_t length = sizeof buffer;
        ASSERT_TRUE(harness.client->relayedAddress(buffer, &length));
        relayed.setFromSockaddr(buffer);
    }

    std::optional<vello::test::LocalTurnServer> server;
    Addr serverAddress;
    Harness harness;
    Addr relayed;
    std::vector<Message> fromServer;
};

TEST_F(LiveTurn, AllocatesAndCarriesDatagramsBothWays)
{
    allocateLive();
    ASSERT_EQ(relayed.family(), platform::kFamilyIpv4);
    EXPECT_EQ(relayed.addressBytes()[0], 127);
    EXPECT_NE(relayed.port(), 0);
    EXPECT_NE(relayed.port(), server->port());

    Addr peerAddress;
    const int peer = udpSocketOnLoopback(peerAddress);
    ASSERT_GE(peer, 0);
    // Peer to relay: a Data indication from the peer's address.
    const Bytes hello{'h', 'e', 'l', 'l', 'o', 0, 0xff};
    ASSERT_EQ(platform::socketSendTo(peer, hello.data(), hello.size(), relayed.sockaddr(), relayed.addressLength()),
              int(hello.size()));
    ASSERT_TRUE(pumpUntil([&] { return !harness.received.empty(); })) << server->log();
    EXPECT_EQ(harness.received[0].bytes, hello);
    EXPECT_TRUE(harness.received[0].from.isEqual(&peerAddress));
    EXPECT_EQ(harness.received[0].interfaceId, 3);

    // Client to peer: a Send indication arriving from the relayed address.
    const Bytes answer(300, 0xa5);
    ASSERT_TRUE(harness.client->sendIndication(answer.data(), uint32_t(answer.size()), &peerAddress));
    auto atPeer = receiveWithin(peer, 3000);
    ASSERT_TRUE(atPeer) << "the relay did not carry the Send indication\n" << server->log();
    EXPECT_EQ(atPeer->first, answer);
    EXPECT_TRUE(atPeer->second.isEqual(&relayed));
    platform::descriptorClose(peer);
}

TEST_F(LiveTurn, RefreshesAndEndsTheAllocation)
{
    allocateLive();
    const Message* granted = nullptr;
    for (const Message& m : fromServer)
        if (m.type == turn::kAllocateSuccess)
            granted = &m;
    ASSERT_NE(granted, nullptr);
    ASSERT_NE(granted->find(turn::kLifetime), nullptr);
    const uint32_t seconds = read32(granted->find(turn::kLifetime)->value.data());
    const size_t before = harness.sent.size();
    harness.advance(turn::refreshIntervalMs(seconds));
    ASSERT_EQ(harness.sent.size(), before + 1);
    const Bytes refreshId = harness.lastSent().transactionId;
    ASSERT_TRUE(pumpUntil([&] {
        return !fromServer.empty() && fromServer.back().type == turn::kRefreshSuccess
            && fromServer.back().transactionId == refreshId;
    })) << server->log();
    // Answered: nothing more until the next interval, and no failure.
    harness.advance(45000);
    EXPECT_EQ(harness.sent.size(), before + 1);
    EXPECT_TRUE(harness.failedAt.empty());

    harness.client->close();
    const Message ending = harness.lastSent();
    ASSERT_EQ(ending.type, turn::kRefreshRequest);
    EXPECT_EQ(ending.find(turn::kLifetime)->value, (Bytes{0, 0, 0, 0}));
    ASSERT_TRUE(pumpUntil([&] {
        return !fromServer.empty() && fromServer.back().transactionId == ending.transactionId;
    })) << server->log();
    EXPECT_EQ(fromServer.back().type, turn::kRefreshSuccess);
    // The server confirms the end: the allocation's remaining lifetime is 0.
    const Attribute* remaining = fromServer.back().find(turn::kLifetime);
    ASSERT_NE(remaining, nullptr);
    EXPECT_EQ(read32(remaining->value.data()), 0u);
    EXPECT_FALSE(harness.client->isAllocated());
}

TEST_F(LiveTurn, StoppedServerFailsThirtyNineSecondsAfterTheFirstUnansweredRequest)
{
    allocateLive();
    const Message* granted = nullptr;
    for (const Message& m : fromServer)
        if (m.type == turn::kAllocateSuccess)
            granted = &m;
    ASSERT_NE(granted, nullptr);
    const uint32_t seconds = read32(granted->find(turn::kLifetime)->value.data());
    server->stop();
    harness.advance(turn::refreshIntervalMs(seconds));
    const uint32_t firstUnanswered = harness.platform->now;
    const size_t before = harness.sent.size();
    harness.advance(39000 - 1);
    EXPECT_FALSE(pumpUntil([&] { return harness.client->isAllocated() == false; }, 100));
    EXPECT_TRUE(harness.failedAt.empty());
    EXPECT_EQ(harness.sent.size(), before + 7);
    harness.advance(1);
    EXPECT_EQ(harness.failedAt, (std::vector<uint32_t>{firstUnanswered + 39000}));
    EXPECT_FALSE(harness.client->isAllocated());
}

} // namespace
} // namespace RTMFP
