#include "net/rtmfp/core/Instance.h"
#include "net/rtmfp/core/Session.h"

#include "net/rtmfp/util/Memory.h"
#include "net/rtmfp/util/VLU.h"
#include "platform/Socket.h"
#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <type_traits>
#include <string>
#include <utility>
#include <vector>

namespace RTMFP {
namespace {

using InstanceTest = vello::test::ProcessHeapTest;
using Bytes = std::vector<uint8_t>;
using RTMFPUtil::Object;
using RTMFPUtil::Sockaddr;

Bytes encoded(const Sockaddr& address)
{
    uint8_t out[32];
    return Bytes(out, out + address.encode(out));
}

struct Sent {
    Bytes bytes;
    Bytes to; // the destination as Sockaddr encodes it
    int token;
};

// A platform on a clock the test moves, keeping posted work and sent datagrams.
class TestPlatform : public IPlatformAdapter {
public:
    uint32_t getCurrentTime() override { return now; }
    void onTimersChanged() override { ++timersChanged; }
    void postWork(int kind, Object* object, uintptr_t) override { work.emplace_back(kind, object); }
    void requestInterfaceService(int token) override { services.push_back(token); }
    bool sendPacket(const uint8_t* bytes, uint32_t length, const void* address, uint32_t, int token) override
    {
        Sockaddr to;
        to.setFromSockaddr(address);
        sent.push_back(Sent{Bytes(bytes, bytes + length), encoded(to), token});
        return true;
    }
    void onShutdownComplete() override { ++shutdownReports; }

    uint32_t now = 10000;
    int timersChanged = 0;
    int shutdownReports = 0;
    std::deque<std::pair<int, Object*>> work;
    std::vector<int> services;
    std::vector<Sent> sent;
};

class TestApi : public IAPIAdapter {
public:
    void onUnmatchedIHello(const uint8_t*, uint32_t, const uint8_t* tag, uint32_t tagLength, const Sockaddr*,
                           int interfaceId) override
    {
        unmatched.emplace_back(Bytes(tag, tag + tagLength), interfaceId);
    }
    std::vector<std::pair<Bytes, int>> unmatched;
};

// A destination that counts what reaches it.
class CountingSession : public ISession {
public:
    int sendPacket(int, int, int) override { return 0; }
    BasicCryptoKey* packetKey(uint32_t, bool) override { return nullptr; }
    void onPacket(const Sockaddr*, uint32_t sessionId, int) override
    {
        ++packets;
        lastId = sessionId;
    }
    void queueEarlyPacket(const Sockaddr*, int, const uint8_t*, uint32_t) override { ++early; }
    int packets = 0;
    int early = 0;
    uint32_t lastId = 0;
};

struct Loopback : Sockaddr {
    explicit Loopback(uint16_t port);
};

Loopback::Loopback(uint16_t port)
{
    Sockaddr& address = *this;
    address.setFamily(platform::kFamilyIpv4, false);
    const uint8_t bytes[4] = {127, 0, 0, 1};
    std::memcpy(address.addressBytes(), bytes, 4);
    address.setPort(port);
}

// A datagram of the given plaintext under the default key, addressed to `sessionId`.
Bytes seal(ICryptoAdapter& crypto, Bytes plain, uint32_t sessionId)
{
    Bytes cipher(plain.size() + 64);
    uint32_t length = uint32_t(cipher.size());
    plain.resize(plain.size() + 32);
    EXPECT_TRUE(crypto.encryptPacket(nullptr, plain.data(), uint32_t(plain.size() - 32), cipher.data(), &length));
    cipher.resize(std::max<uint32_t>(length, 8));
    Bytes datagram(4);
    for (int i = 0; i < 4; ++i)
        datagram[i] = uint8_t(sessionId >> (8 * i)) ^ cipher[i] ^ cipher[i + 4];
    datagram.insert(datagram.end(), cipher.begin(), cipher.begin() + length);
    return datagram;
}

Bytes chunk(uint8_t type, const Bytes& body)
{
    Bytes out{type, uint8_t(body.size() >> 8), uint8_t(body.size())};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes prefixed(const Bytes& bytes)
{
    uint8_t vlu[10];
    const size_t count = RTMFPUtil::writeVLU(bytes.size(), vlu);
    Bytes out(vlu, vlu + count);
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

Bytes startup(const Bytes& chunks)
{
    Bytes plain{0x0b, 0x00, 0x00}; // startup mode, timestamp
    plain.insert(plain.end(), chunks.begin(), chunks.end());
    return plain;
}

// Reads a sent datagram's chunks (under the default key) as (type, body) pairs.
std::vector<std::pair<uint8_t, Bytes>> chunksOf(BasicCryptoAdapter& crypto, const Sent& sent, uint32_t* sessionId)
{
    *sessionId = readScrambledSessionId(sent.bytes.data(), uint32_t(sent.bytes.size()));
    Bytes plain(sent.bytes.size());
    uint32_t length = 0;
    std::vector<std::pair<uint8_t, Bytes>> out;
    if (!crypto.decryptPacket(nullptr, sent.bytes.data() + 4, uint32_t(sent.bytes.size() - 4), plain.data(), &length))
        return out;
    PacketBuffer reader(&crypto);
    if (!reader.takeReceived(plain.data(), length))
        return out;
    uint8_t type = 0;
    uint32_t bodyLength = 0;
    while (const uint8_t* body = reader.nextChunk(&type, &bodyLength))
        out.emplace_back(type, Bytes(body, body + bodyLength));
    return out;
}

// Ciphertext is the plaintext itself, so that any plaintext, even a lone flags byte,
// reaches the intake; a ciphertext that starts with 0xee does not decrypt.
class PlainCrypto : public BasicCryptoAdapter {
public:
    PlainCrypto()
        : BasicCryptoAdapter(false, nullptr, nullptr)
    {
    }
    bool decryptPacket(BasicCryptoKey*, const uint8_t* packet, uint32_t length, uint8_t* out,
                       uint32_t* outLength) override
    {
        if (length == 0 || packet[0] == 0xee)
            return false;
        std::memcpy(out, packet, length);
        *outLength = length;
        return true;
    }
};

Bytes sealPlain(const Bytes& plain, uint32_t sessionId)
{
    Bytes padded = plain;
    padded.resize(std::max<size_t>(plain.size(), 8));
    Bytes datagram(4);
    for (int i = 0; i < 4; ++i)
        datagram[i] = uint8_t(sessionId >> (8 * i)) ^ padded[i] ^ padded[i + 4];
    datagram.insert(datagram.end(), plain.begin(), plain.end());
    return datagram;
}

template <class Crypto = BasicCryptoAdapter> struct Endpoint {
    Endpoint()
        : crypto(makeCrypto())
        , instance(new Instance(&platform, &api, &crypto, &metadata))
    {
    }
    ~Endpoint()
    {
        instance->release();
        platform.release();
    }

    void deliver(const Bytes& datagram, const Sockaddr& from, int interfaceId = 2)
    {
        instance->onDatagram(datagram.data(), uint32_t(datagram.size()), from.sockaddr(),
                             uint32_t(from.addressLength()), interfaceId);
    }
    // Sends what the interfaces hold and runs posted work, in posting order.
    void pump()
    {
        do {
            for (int id = 2; id < 2 + interfaces; ++id)
                while (instance->serviceInterface(id)) {
                }
            while (!platform.work.empty()) {
                auto [kind, object] = platform.work.front();
                platform.work.pop_front();
                instance->runWork(kind, object);
            }
        } while (instance->noSession().queuedItems() > 0);
    }
    Bytes ownDiscriminator()
    {
        uint8_t* bytes = nullptr;
        uint32_t length = 0;
        EXPECT_TRUE(crypto.certificateDiscriminator(&crypto.ownCertificate(), &bytes, &length));
        Bytes out(bytes, bytes + length);
        RTMFPUtil::rtmfpFree(bytes);
        return out;
    }

    static Crypto makeCrypto()
    {
        if constexpr (std::is_same_v<Crypto, BasicCryptoAdapter>)
            return BasicCryptoAdapter(false, nullptr, nullptr);
        else
            return Crypto();
    }

    TestPlatform& platform = *new TestPlatform();
    TestApi api;
    Crypto crypto;
    DataMetadataAdapter metadata;
    Instance* instance;
    int interfaces = 0;
};

TEST_F(InstanceTest, DatagramIntakeFindsSessionsByIndexAndDropsWhatCannotBeRead)
{
    Endpoint<PlainCrypto> end;
    EXPECT_EQ(end.instance->addInterface(1), 2);
    EXPECT_EQ(end.instance->addInterface(3), 3);
    auto* session = new CountingSession();
    ASSERT_EQ(end.instance->addSession(session), 2);
    const Loopback from(4000);

    struct Case {
        const char* name;
        Bytes datagram;
        int packets;
        int early;
    };
    const Case cases[] = {
        {"three bytes", {0x02, 0x00, 0x00}, 0, 0},
        {"to session 2", sealPlain({0x09, 0x00, 0x00}, 2), 1, 0},
        {"unscrambled ID 1", sealPlain({0x09, 0x00, 0x00}, 1), 0, 0},
        {"never issued", sealPlain({0x09, 0x00, 0x00}, 7), 0, 0},
        {"one flags byte with a timestamp", sealPlain({0x08}, 2), 0, 0},
        {"one flags byte with an echo", sealPlain({0x04}, 2), 0, 0},
        {"one flags byte alone", sealPlain({0x01}, 2), 1, 0},
        {"undecryptable", sealPlain({0xee, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 2), 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int packets = session->packets;
        const int early = session->early;
        end.deliver(c.datagram, from);
        EXPECT_EQ(session->packets - packets, c.packets);
        EXPECT_EQ(session->early - early, c.early);
    }
    // A four-byte datagram for ID 0 selects the session-less destination, which cannot
    // decrypt nothing and ignores it.
    end.deliver({0, 0, 0, 0}, from);
    EXPECT_TRUE(end.platform.sent.empty());

    end.instance->removeSession(2);
    end.deliver(sealPlain({0x09, 0x00, 0x00}, 2), from);
    EXPECT_EQ(session->packets, 2);
    session->release();
}

TEST_F(InstanceTest, SettersRestoreTheirDefaultsAndSleepFollowsTheTimers)
{
    Endpoint<> end;
    end.instance->setKeepalivePeriod(20000);
    EXPECT_EQ(end.instance->keepalivePeriod(), 20000u);
    end.instance->setKeepalivePeriod(0);
    EXPECT_EQ(end.instance->keepalivePeriod(), 3600000u);
    end.instance->setRetransmitLimit(0);
    EXPECT_EQ(end.instance->retransmitLimit(), 120000u);

    // The one-second timer is the earliest.
    EXPECT_EQ(end.instance->howLongToSleep(false), 1000u);
    end.platform.now += 1000;
    EXPECT_EQ(end.instance->howLongToSleep(true), 0u);
    end.instance->doTimers();
    EXPECT_EQ(end.instance->seconds(), 1u);
    // An earlier timer while a wake was asked for tells the platform.
    EXPECT_EQ(end.instance->howLongToSleep(true), 1000u);
    RTMFPUtil::Timer* soon = end.instance->scheduleTimer(10, 0, [](RTMFPUtil::Timer*, uint32_t, Object*) {},
                                                         nullptr, false);
    EXPECT_EQ(end.platform.timersChanged, 1);
    EXPECT_EQ(end.instance->scheduleTimer(10, 0, nullptr, nullptr, false), nullptr);
    soon->cancel();
    soon->release();
}

TEST_F(InstanceTest, IHelloIsAnsweredWithCookieAndCertificateOrReportedWhenUnmatched)
{
    Endpoint<> end;
    end.interfaces = 2;
    end.instance->addInterface(1);
    end.instance->addInterface(3);
    const Loopback from(4001);
    const Bytes tag(16, 0x5a);

    Bytes hello = chunk(0x30, [&] {
        Bytes body = prefixed(end.ownDiscriminator());
        body.insert(body.end(), tag.begin(), tag.end());
        return body;
    }());
    end.deliver(seal(end.crypto, startup(hello), 0), from);
    end.pump();
    ASSERT_EQ(end.platform.sent.size(), 1u);
    EXPECT_TRUE(end.platform.sent[0].to == encoded(from));
    EXPECT_EQ(end.platform.sent[0].token, 1);
    uint32_t sessionId = 99;
    auto reply = chunksOf(end.crypto, end.platform.sent[0], &sessionId);
    EXPECT_EQ(sessionId, 0u);
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(reply[0].first, 0x70);
    const Bytes cookie = end.instance->makeCookie(&from, 0);
    Bytes expected = prefixed(tag);
    const Bytes cookiePart = prefixed(cookie);
    expected.insert(expected.end(), cookiePart.begin(), cookiePart.end());
    uint8_t* certificate = nullptr;
    uint32_t certificateLength = 0;
    ASSERT_TRUE(end.crypto.copyOwnCertificate(&certificate, &certificateLength));
    expected.insert(expected.end(), certificate, certificate + certificateLength);
    RTMFPUtil::rtmfpFree(certificate);
    EXPECT_EQ(reply[0].second, expected);
    EXPECT_TRUE(end.instance->isOwnCookie(cookie.data(), uint32_t(cookie.size())));

    // Not for this endpoint: reported once per IHello, nothing sent.
    Bytes other = chunk(0x30, [&] {
        Bytes body = prefixed(Bytes{0x0a, 0x03, 'o', 'n', 'e'});
        body.insert(body.end(), tag.begin(), tag.end());
        return body;
    }());
    Bytes twice = other;
    twice.insert(twice.end(), other.begin(), other.end());
    end.deliver(seal(end.crypto, startup(twice), 0), from, 3);
    end.pump();
    ASSERT_EQ(end.api.unmatched.size(), 2u);
    EXPECT_EQ(end.api.unmatched[0], std::make_pair(tag, 3));
    EXPECT_EQ(end.platform.sent.size(), 1u);

    // Forwarded: answered at the reply address on every interface; unmatched ignored.
    const Loopback reply2(4999);
    const Bytes epd = end.ownDiscriminator();
    const Bytes badEpd{0x0a, 0x03, 'o', 'n', 'e'};
    EXPECT_TRUE(end.instance->onIHello(badEpd.data(), uint32_t(badEpd.size()), tag.data(), 16, &reply2, -1, true));
    EXPECT_EQ(end.api.unmatched.size(), 2u);
    EXPECT_TRUE(end.instance->onIHello(epd.data(), uint32_t(epd.size()), tag.data(), 16, &reply2, -1, true));
    end.pump();
    ASSERT_EQ(end.platform.sent.size(), 3u);
    EXPECT_TRUE(end.platform.sent[1].to == encoded(reply2));
    EXPECT_TRUE(end.platform.sent[2].to == encoded(reply2));
    EXPECT_NE(end.platform.sent[1].token, end.platform.sent[2].token);
}

// An IIKeying body: session ID, cookie echo, certificate, component, signature.
Bytes iikeying(uint32_t initiatorId, const Bytes& cookie, BasicCryptoAdapter& initiator)
{
    Bytes body;
    for (int i = 0; i < 4; ++i)
        body.push_back(uint8_t(initiatorId >> (8 * i)));
    const Bytes c = prefixed(cookie);
    body.insert(body.end(), c.begin(), c.end());
    uint8_t* certificate = nullptr;
    uint32_t length = 0;
    EXPECT_TRUE(initiator.copyOwnCertificate(&certificate, &length));
    const Bytes cert = prefixed(Bytes(certificate, certificate + length));
    RTMFPUtil::rtmfpFree(certificate);
    body.insert(body.end(), cert.begin(), cert.end());
    const Bytes component = prefixed(Bytes{0x0d, 0x01, 0x02});
    body.insert(body.end(), component.begin(), component.end());
    body.push_back('X');
    return body;
}

TEST_F(InstanceTest, IIKeyingCookiesAreCheckedByPeriod)
{
    Endpoint<> end;
    end.interfaces = 1;
    end.instance->addInterface(1);
    BasicCryptoAdapter initiator(false, nullptr, nullptr);
    const Loopback from(4002);

    struct Case {
        const char* name;
        uint32_t issuedAt; // seconds
        bool corrupt;
        bool acceptedForVerification;
    };
    const Case cases[] = {
        {"this period", 150, false, true},
        {"the previous period", 75, false, true},
        {"two periods back", 0, false, false},
        {"a wrong hash", 150, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        end.platform.sent.clear();
        end.instance->setSeconds(c.issuedAt);
        Bytes cookie = end.instance->makeCookie(&from, 0);
        if (c.corrupt)
            cookie[0] ^= 1;
        end.instance->setSeconds(150);
        end.deliver(seal(end.crypto, startup(chunk(0x38, iikeying(0x01020304, cookie, initiator))), 0), from);
        const bool posted = !end.platform.work.empty() && end.platform.work.front().first == kWorkVerifyIIKeying;
        EXPECT_EQ(posted, c.acceptedForVerification);
        end.pump();
        if (c.acceptedForVerification) {
            EXPECT_TRUE(end.platform.sent.empty());
            continue;
        }
        ASSERT_EQ(end.platform.sent.size(), 1u);
        uint32_t sessionId = 0;
        auto reply = chunksOf(end.crypto, end.platform.sent[0], &sessionId);
        EXPECT_EQ(sessionId, 0x01020304u);
        ASSERT_EQ(reply.size(), 1u);
        EXPECT_EQ(reply[0].first, 0x79);
        Bytes expected = prefixed(cookie);
        const Bytes fresh = end.instance->makeCookie(&from, 0);
        expected.insert(expected.end(), fresh.begin(), fresh.end());
        EXPECT_EQ(reply[0].second, expected);
    }
    // A foreign cookie gets nothing.
    end.platform.sent.clear();
    end.deliver(seal(end.crypto, startup(chunk(0x38, iikeying(5, Bytes(64, 1), initiator))), 0), from);
    end.pump();
    EXPECT_TRUE(end.platform.sent.empty());
}

TEST_F(InstanceTest, MalformedIIKeyingEndsThePacket)
{
    Endpoint<> end;
    end.interfaces = 1;
    end.instance->addInterface(1);
    BasicCryptoAdapter initiator(false, nullptr, nullptr);
    const Loopback from(4003);
    const Bytes cookie = end.instance->makeCookie(&from, 0);
    const Bytes tag(16, 1);
    Bytes hello = chunk(0x30, [&] {
        Bytes body = prefixed(end.ownDiscriminator());
        body.insert(body.end(), tag.begin(), tag.end());
        return body;
    }());
    const Bytes bodies[] = {iikeying(0, cookie, initiator), Bytes{1, 0, 0}};
    for (const Bytes& body : bodies) {
        Bytes chunks = chunk(0x38, body);
        chunks.insert(chunks.end(), hello.begin(), hello.end());
        end.deliver(seal(end.crypto, startup(chunks), 0), from);
        end.pump();
        EXPECT_TRUE(end.platform.sent.empty()); // the IHello behind it was not read
    }
    // Its own certificate presented by a peer is ignored.
    end.deliver(seal(end.crypto, startup(chunk(0x38, iikeying(9, cookie, end.crypto))), 0), from);
    EXPECT_TRUE(end.platform.work.empty());
}

TEST_F(InstanceTest, ShutdownRefusesHellosAndReportsOnce)
{
    Endpoint<> end;
    end.interfaces = 1;
    end.instance->addInterface(1);
    auto* session = new CountingSession();
    end.instance->addSession(session);
    end.instance->shutdown();
    EXPECT_EQ(end.instance->sessionCount(), 0u);
    EXPECT_EQ(end.instance->addSession(session), -1);
    EXPECT_EQ(end.instance->newSession(), nullptr);
    const Bytes tag(16, 2);
    Bytes hello = chunk(0x30, [&] {
        Bytes body = prefixed(end.ownDiscriminator());
        body.insert(body.end(), tag.begin(), tag.end());
        return body;
    }());
    end.deliver(seal(end.crypto, startup(hello), 0), Loopback(4004));
    end.pump();
    end.instance->checkShutdownComplete();
    end.instance->shutdown();
    end.pump();
    EXPECT_TRUE(end.platform.sent.empty());
    EXPECT_EQ(end.platform.shutdownReports, 1);
    session->release();
}

// An endpoint that hands out another endpoint's certificate and answers hellos meant
// for it, without the private value behind that certificate.
class Impostor : public BasicCryptoAdapter {
public:
    Impostor()
        : BasicCryptoAdapter(false, nullptr, nullptr)
    {
    }
    bool copyOwnCertificate(uint8_t** outBytes, uint32_t* outLength) override
    {
        return victim->copyOwnCertificate(outBytes, outLength);
    }
    bool discriminatorSelectsSelf(const uint8_t* bytes, uint32_t length) override
    {
        return victim->discriminatorSelectsSelf(bytes, length);
    }
    BasicCryptoAdapter* victim = nullptr;
};

// Two endpoints whose datagrams the test carries between them, in order.
template <class CryptoB = BasicCryptoAdapter> struct Pair {
    Pair()
        : addressA(5001)
        , addressB(5002)
    {
        a.interfaces = b.interfaces = 1;
        a.instance->addInterface(1);
        b.instance->addInterface(1);
    }
    // Runs both endpoints until no datagram, work or due timer is left.
    void settle(uint32_t stepMs = 0)
    {
        for (int round = 0; round < 200; ++round) {
            a.instance->doTimers();
            b.instance->doTimers();
            a.pump();
            b.pump();
            if (a.platform.sent.empty() && b.platform.sent.empty() && a.platform.work.empty()
                && b.platform.work.empty() && a.instance->howLongToSleep(false) > 0
                && b.instance->howLongToSleep(false) > 0)
                return;
            carry(a, b, addressA);
            carry(b, a, addressB);
        }
    }
    template <class From, class To> void carry(From& from, To& to, const Sockaddr& fromAddress)
    {
        std::vector<Sent> sent;
        sent.swap(from.platform.sent);
        for (const Sent& datagram : sent) {
            ++carried;
            if ((drop && drop(datagram)) || (silentB && static_cast<void*>(&from) == static_cast<void*>(&b)))
                continue;
            to.deliver(datagram.bytes, fromAddress);
        }
    }
    Endpoint<> a;
    Endpoint<CryptoB> b;
    Loopback addressA;
    Loopback addressB;
    // Moves both clocks forward in small steps, running everything due on the way.
    void advance(uint32_t ms, uint32_t step = 100)
    {
        for (uint32_t done = 0; done < ms; done += step) {
            a.platform.now += step;
            b.platform.now += step;
            settle();
        }
    }
    int carried = 0;
    bool silentB = false;
    std::function<bool(const Sent&)> drop;
};

template <class From, class To> Session* openTo(From& from, To& to, const Sockaddr& address)
{
    Session* session = from.instance->newSession();
    const Bytes epd = to.ownDiscriminator();
    EXPECT_TRUE(session->open(epd.data(), uint32_t(epd.size())));
    session->addUser();
    session->addCandidateAddress(&address, 0);
    return session;
}

TEST_F(InstanceTest, TwoEndpointsOpenASessionAndExchangeAPingUnderTheSessionKeys)
{
    Pair<> pair;
    Session* initiator = openTo(pair.a, pair.b, pair.addressB);
    EXPECT_EQ(initiator->nearSessionId(), 2u);
    pair.settle();
    ASSERT_EQ(initiator->state(), kSessionOpen);
    auto* responder = static_cast<Session*>(pair.b.instance->sessionById(2));
    ASSERT_NE(responder, nullptr);
    EXPECT_EQ(responder->state(), kSessionOpen);
    EXPECT_FALSE(responder->isInitiator());

    const uint8_t payload[3] = {7, 8, 9};
    initiator->sendChunk(0x01, payload, 3);
    // The ping travels to the responder's session ID, not readable under the default key.
    ASSERT_EQ(pair.a.platform.sent.size(), 0u);
    pair.a.pump();
    ASSERT_EQ(pair.a.platform.sent.size(), 1u);
    uint32_t sessionId = 0;
    EXPECT_TRUE(chunksOf(pair.a.crypto, pair.a.platform.sent[0], &sessionId).empty());
    EXPECT_EQ(sessionId, 2u);
    pair.settle();
    EXPECT_EQ(initiator->pingReplies(), 1u);

    // The other way round: the responder pings, and the initiator does not count its own reply.
    responder->sendChunk(0x01, payload, 1);
    pair.settle();
    EXPECT_EQ(initiator->pingReplies(), 1u);
    EXPECT_EQ(responder->pingReplies(), 1u);
    initiator->release();
}

TEST_F(InstanceTest, IHellosRepeatAtGrowingIntervalsAndTheOpeningFailsAt95Seconds)
{
    Pair<> pair;
    Session* session = openTo(pair.a, pair.b, pair.addressB);
    std::vector<uint32_t> sends;
    const uint32_t start = pair.a.platform.now;
    for (uint32_t t = 0; t <= 96000; t += 500) {
        pair.a.platform.now = start + t;
        pair.a.instance->doTimers();
        pair.a.pump();
        for (size_t i = 0; i < pair.a.platform.sent.size(); ++i)
            sends.push_back(t);
        pair.a.platform.sent.clear();
        if (session->state() != kSessionOpening)
            break;
    }
    EXPECT_EQ(std::vector<uint32_t>(sends.begin(), sends.begin() + 5), (std::vector<uint32_t>{0, 1500, 4500, 9000, 15000}));
    EXPECT_EQ(session->state(), kSessionFailed);
    EXPECT_EQ(pair.a.platform.now - start, 95000u);
    EXPECT_EQ(pair.a.instance->sessionCount(), 0u);
    session->release();
}

TEST_F(InstanceTest, SimultaneousOpenKeepsOneSessionPerSide)
{
    Pair<> pair;
    Session* fromA = openTo(pair.a, pair.b, pair.addressB);
    Session* fromB = openTo(pair.b, pair.a, pair.addressA);
    pair.settle();
    // The side whose own certificate compares greater accepted the peer's IIKeying.
    const bool aGreater = pair.a.crypto.compareWithOwnCertificate(&pair.b.crypto.ownCertificate()) > 0;
    Session* winnerOpening = aGreater ? fromA : fromB;
    Session* loserOpening = aGreater ? fromB : fromA;
    EXPECT_EQ(loserOpening->state(), kSessionOpen);
    EXPECT_NE(winnerOpening->state(), kSessionOpen);
    EXPECT_EQ((aGreater ? pair.a : pair.b).instance->sessionCount(), 1u);
    EXPECT_EQ((aGreater ? pair.b : pair.a).instance->sessionCount(), 1u);
    fromA->release();
    fromB->release();
}

TEST_F(InstanceTest, ShutdownClosesOpenSessionsAndReportsOnceTheyAreGone)
{
    Pair<> pair;
    Session* initiator = openTo(pair.a, pair.b, pair.addressB);
    pair.settle();
    ASSERT_EQ(initiator->state(), kSessionOpen);
    pair.a.instance->shutdown();
    pair.settle();
    EXPECT_EQ(initiator->state(), kSessionClosed);
    EXPECT_EQ(pair.a.platform.shutdownReports, 1);
    // The peer heard the close acknowledgement and let its session go.
    EXPECT_EQ(pair.b.instance->sessionCount(), 0u);
    initiator->release();
}

TEST_F(InstanceTest, AnImpostorAnsweringForAnotherEndpointNeverCompletesTheExchange)
{
    Pair<Impostor> pair;
    BasicCryptoAdapter genuine(false, nullptr, nullptr);
    pair.b.crypto.victim = &genuine;
    Session* initiator = pair.a.instance->newSession();
    uint8_t* epd = nullptr;
    uint32_t epdLength = 0;
    ASSERT_TRUE(genuine.certificateDiscriminator(&genuine.ownCertificate(), &epd, &epdLength));
    ASSERT_TRUE(initiator->open(epd, epdLength));
    initiator->addUser();
    RTMFPUtil::rtmfpFree(epd);
    initiator->addCandidateAddress(&pair.addressB, 0);
    pair.settle();
    // The impostor answered for the other endpoint, but its RIKeying is keyed with its own
    // value, not the certificate's: nothing sealed by one side opens on the other.
    EXPECT_EQ(initiator->state(), kSessionOpen);
    const uint8_t payload[1] = {1};
    if (initiator->state() == kSessionOpen)
        initiator->sendChunk(0x01, payload, 1);
    pair.settle();
    EXPECT_EQ(initiator->pingReplies(), 0u);
    if (auto* answering = dynamic_cast<Session*>(pair.b.instance->sessionById(2))) {
        answering->sendChunk(0x01, payload, 1);
        pair.settle();
        EXPECT_EQ(answering->pingReplies(), 0u);
    }
    initiator->release();
}

TEST_F(InstanceTest, RoundTripSamplesSetTheTimeouts)
{
    Endpoint<> end;
    struct Case {
        const char* name;
        uint32_t unitsOld; // how many 4 ms units before now the echoed timestamp was
        uint32_t smoothed, variance, rto, effective;
    };
    const Case cases[] = {
        {"a first sample of 100 ms", 25, 100, 50, 301, 301},
        {"a first sample of 0", 0, 1, 0, 2, 250},
        {"an echo 32,767 units old", 32767, 200, 0, 3000, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* session = new Session(end.instance);
        const uint32_t now = 40000;
        session->onTimestampEcho((now / 4 - c.unitsOld) & 0xffff, now);
        EXPECT_EQ(session->smoothedRtt(), c.smoothed);
        EXPECT_EQ(session->rttVariance(), c.variance);
        EXPECT_EQ(session->rto(), c.rto);
        EXPECT_EQ(session->effectiveRto(), c.effective);
        session->release();
    }
    // A later sample of 200 ms is smoothed in; the same echo again counts nothing.
    auto* session = new Session(end.instance);
    session->onTimestampEcho(10000 - 25, 40000);
    session->onTimestampEcho(10000 - 50, 40000);
    EXPECT_EQ(session->rttVariance(), (100 + 3 * 50) / 4u);
    EXPECT_EQ(session->smoothedRtt(), (7 * 100 + 200) / 8u);
    session->onTimestampEcho(10000 - 50, 40000);
    EXPECT_EQ(session->smoothedRtt(), (7 * 100 + 200) / 8u);
    session->release();

    // At the initiator only the responder's mode counts: a mode-1 packet is dropped
    // before its echo is read.
    for (const uint8_t mode : {kModeInitiator, kModeResponder}) {
        SCOPED_TRACE(int(mode));
        auto* initiator = new Session(end.instance);
        ASSERT_TRUE(initiator->open(nullptr, 0));
        const uint32_t before = initiator->smoothedRtt();
        const uint32_t echo = (end.instance->currentTime() / 4 - 25) & 0xffff;
        const uint8_t plain[] = {uint8_t(mode | kFlagTimestampEcho), uint8_t(echo >> 8), uint8_t(echo)};
        ASSERT_TRUE(end.instance->packet().takeReceived(plain, sizeof plain));
        initiator->onPacket(nullptr, 2, 1);
        if (mode == kModeInitiator)
            EXPECT_EQ(initiator->smoothedRtt(), before);
        else
            EXPECT_EQ(initiator->smoothedRtt(), 100u);
        initiator->close(2);
        initiator->release();
    }
}

TEST_F(InstanceTest, KeepalivesAreAnsweredAndASilentPeerIsGivenUpAtTheRetransmitLimit)
{
    Pair<> pair;
    pair.a.instance->setKeepalivePeriod(20000);
    pair.a.instance->setRetransmitLimit(45000);
    Session* session = openTo(pair.a, pair.b, pair.addressB);
    pair.settle();
    ASSERT_EQ(session->state(), kSessionOpen);
    pair.advance(19000);
    EXPECT_EQ(session->pingReplies(), 0u);
    pair.advance(2000);
    EXPECT_EQ(session->pingReplies(), 1u);

    pair.silentB = true;
    pair.advance(20000); // the next keepalive goes unanswered
    EXPECT_EQ(session->state(), kSessionOpen);
    pair.advance(44000);
    EXPECT_EQ(session->state(), kSessionOpen);
    pair.advance(16000);
    EXPECT_NE(session->state(), kSessionOpen);
    session->release();
}

TEST_F(InstanceTest, ARepeatedIIKeyingIsAnsweredWithTheKeptRIKeying)
{
    Pair<> pair;
    int rikeyings = 0;
    pair.drop = [&](const Sent& sent) {
        uint32_t id = 0;
        auto chunks = chunksOf(pair.b.crypto, sent, &id);
        return !chunks.empty() && chunks[0].first == 0x78 && ++rikeyings == 1;
    };
    Session* session = openTo(pair.a, pair.b, pair.addressB);
    pair.settle();
    EXPECT_EQ(session->state(), kSessionKeying);
    pair.advance(1600); // the IIKeying goes again after 1.5 s
    EXPECT_EQ(rikeyings, 2);
    EXPECT_EQ(session->state(), kSessionOpen);
    EXPECT_EQ(pair.b.instance->sessionCount(), 1u);
    session->release();
}

TEST_F(InstanceTest, ACloseRequestCountsFromThePeersAddressAndThePeerLingers19Seconds)
{
    Pair<> pair;
    Session* session = openTo(pair.a, pair.b, pair.addressB);
    pair.settle();
    ASSERT_EQ(session->state(), kSessionOpen);
    auto* responder = static_cast<Session*>(pair.b.instance->sessionById(2));
    responder->retain();

    // The close request, delivered from another address, is ignored.
    Bytes request;
    pair.drop = [&](const Sent& sent) {
        if (request.empty())
            request = sent.bytes;
        return true;
    };
    session->close(0);
    EXPECT_EQ(session->state(), kSessionClosing);
    pair.settle();
    ASSERT_FALSE(request.empty());
    const Loopback elsewhere(5099);
    pair.b.deliver(request, elsewhere);
    EXPECT_EQ(responder->state(), kSessionOpen);
    pair.b.deliver(request, pair.addressA);
    EXPECT_EQ(responder->state(), kSessionClosedByPeer);
    pair.drop = nullptr;
    pair.settle();
    EXPECT_EQ(session->state(), kSessionClosed);
    EXPECT_EQ(pair.a.instance->sessionCount(), 0u);
    pair.advance(18900);
    EXPECT_EQ(pair.b.instance->sessionCount(), 1u);
    pair.advance(200);
    EXPECT_EQ(responder->state(), kSessionClosed);
    EXPECT_EQ(pair.b.instance->sessionCount(), 0u);
    responder->release();
    session->release();
}

TEST_F(InstanceTest, EarlyPacketsAreReplayedOnceKeyedAndTheThirteenthPushesOutTheFirst)
{
    Pair<> pair;
    Bytes rikeying;
    pair.drop = [&](const Sent& sent) {
        uint32_t id = 0;
        auto chunks = chunksOf(pair.b.crypto, sent, &id);
        if (!chunks.empty() && chunks[0].first == 0x78 && rikeying.empty()) {
            rikeying = sent.bytes;
            return true;
        }
        return false;
    };
    Session* session = openTo(pair.a, pair.b, pair.addressB);
    pair.settle();
    ASSERT_FALSE(rikeying.empty());
    auto* responder = static_cast<Session*>(pair.b.instance->sessionById(2));
    ASSERT_EQ(responder->state(), kSessionOpen);
    for (uint8_t i = 0; i < 13; ++i)
        responder->sendChunk(0x01, &i, 1);
    pair.settle();
    EXPECT_EQ(session->earlyPackets(), 12u);
    EXPECT_EQ(responder->pingReplies(), 0u);
    pair.a.deliver(rikeying, pair.addressB);
    pair.settle();
    EXPECT_EQ(session->state(), kSessionOpen);
    EXPECT_EQ(session->earlyPackets(), 0u);
    EXPECT_EQ(responder->pingReplies(), 12u);
    session->release();
}

TEST_F(InstanceTest, AClosingSessionRepeatsItsRequestEvery5SecondsFor90Seconds)
{
    Pair<> pair;
    Session* session = openTo(pair.a, pair.b, pair.addressB);
    pair.settle();
    ASSERT_EQ(session->state(), kSessionOpen);
    std::vector<uint32_t> requests;
    const uint32_t start = pair.a.platform.now;
    pair.drop = [&](const Sent&) {
        requests.push_back(pair.a.platform.now - start);
        return true;
    };
    pair.silentB = true;
    session->close(0);
    pair.advance(89000);
    EXPECT_EQ(session->state(), kSessionClosing);
    pair.advance(6000);
    EXPECT_EQ(session->state(), kSessionClosed);
    EXPECT_EQ(pair.a.instance->sessionCount(), 0u);
    ASSERT_EQ(requests.size(), 18u); // at 0, 5, ... 85 s
    EXPECT_EQ(requests[1], 5000u);
    EXPECT_EQ(requests.back(), 85000u);
    session->release();
}

TEST_F(InstanceTest, AnIdleSessionClosesAfter300SecondsWithRequestsEvery5SecondsFor90Seconds)
{
    Pair<> pair;
    Session* session = openTo(pair.a, pair.b, pair.addressB);
    pair.settle();
    ASSERT_EQ(session->state(), kSessionOpen);
    // The far end stays held, so only this end goes idle.
    auto* responder = static_cast<Session*>(pair.b.instance->sessionById(2));
    ASSERT_NE(responder, nullptr);
    responder->addUser();
    std::vector<uint32_t> requests;
    const uint32_t start = pair.a.platform.now;
    pair.drop = [&](const Sent&) {
        requests.push_back(pair.a.platform.now - start);
        return true;
    };
    pair.silentB = true;
    session->removeUser();
    pair.advance(299900);
    EXPECT_EQ(session->state(), kSessionOpen);
    EXPECT_TRUE(requests.empty());
    pair.advance(200);
    EXPECT_EQ(session->state(), kSessionClosing);
    pair.advance(89000);
    EXPECT_EQ(session->state(), kSessionClosing);
    pair.advance(1000);
    EXPECT_EQ(session->state(), kSessionClosed);
    ASSERT_EQ(requests.size(), 18u); // at 300, 305, ... 385 s
    EXPECT_EQ(requests.front(), 300000u);
    EXPECT_EQ(requests.back(), 385000u);
    responder->removeUser();
    session->release();
}

TEST_F(InstanceTest, AHeldSessionNeverIdlesAndAnOpeningOneNoFlowHoldsIsAborted)
{
    Pair<> pair;
    Session* held = openTo(pair.a, pair.b, pair.addressB);
    pair.settle();
    ASSERT_EQ(held->state(), kSessionOpen);
    auto* responder = static_cast<Session*>(pair.b.instance->sessionById(2));
    ASSERT_NE(responder, nullptr);
    responder->addUser();
    held->addUser();
    held->removeUser();
    pair.advance(400000, 1000);
    EXPECT_EQ(held->state(), kSessionOpen);
    // Let go while still opening: the session ends at once.
    Session* dropped = openTo(pair.b, pair.a, pair.addressA);
    dropped->removeUser();
    EXPECT_NE(dropped->state(), kSessionOpening);
    EXPECT_NE(dropped->state(), kSessionOpen);
    pair.settle();
    EXPECT_EQ(pair.b.instance->sessionCount(), 1u);
    responder->removeUser();
    held->release();
    dropped->release();
}

TEST_F(InstanceTest, AForwardedIHelloInASessionIsAnsweredAtItsReplyAddressOnEveryInterface)
{
    Pair<> pair;
    pair.b.interfaces = 2;
    pair.b.instance->addInterface(2);
    Session* session = openTo(pair.a, pair.b, pair.addressB);
    pair.settle();
    ASSERT_EQ(session->state(), kSessionOpen);
    const Loopback reply(4999);
    std::vector<int> answeredOn;
    pair.drop = [&](const Sent& sent) {
        if (!(sent.to == encoded(reply)))
            return false;
        answeredOn.push_back(sent.token);
        return true;
    };
    const struct {
        Bytes epd;
        size_t answers;
    } cases[] = {
        {pair.b.ownDiscriminator(), 2},
        {Bytes{0x0a, 0x03, 'o', 'n', 'e'}, 0}, // names someone else: ignored, not reported
    };
    for (const auto& c : cases) {
        answeredOn.clear();
        Bytes body = prefixed(c.epd);
        const Bytes address = encoded(reply);
        body.insert(body.end(), address.begin(), address.end());
        body.insert(body.end(), 16, 0x5a);
        session->sendChunk(0x0f, body.data(), uint32_t(body.size()));
        pair.settle();
        EXPECT_EQ(answeredOn.size(), c.answers);
        if (answeredOn.size() == 2) {
            EXPECT_NE(answeredOn[0], answeredOn[1]);
        }
    }
    EXPECT_TRUE(pair.b.api.unmatched.empty());
    session->release();
}

TEST_F(InstanceTest, AnInitiatorTakesOneCookieChangeAndIgnoresASecond)
{
    const struct {
        const char* name;
        int staleIIKeyings; // the responder's cookies age by two periods as these arrive
        bool opens;
    } cases[] = {
        {"one cookie change", 1, true},
        {"a second cookie change", 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pair<> pair;
        int towardsB = 0;
        pair.drop = [&](const Sent& sent) {
            // The first datagram to the responder is the IHello; the IIKeyings follow.
            if (sent.to == encoded(pair.addressB) && ++towardsB >= 2 && towardsB < 2 + c.staleIIKeyings)
                pair.b.instance->setSeconds(pair.b.instance->seconds() + 2 * Instance::kCookiePeriodSeconds);
            return false;
        };
        Session* session = openTo(pair.a, pair.b, pair.addressB);
        pair.settle();
        if (c.opens) {
            EXPECT_EQ(session->state(), kSessionOpen);
        } else {
            EXPECT_EQ(session->state(), kSessionKeying);
            pair.advance(96000, 1000);
            EXPECT_EQ(session->state(), kSessionFailed);
        }
        session->release();
    }
}

TEST_F(InstanceTest, AddressCheckRepliesAreRefusedWhenRepeatedStaleOrWronglyHashed)
{
    Pair<> pair;
    Session* session = openTo(pair.a, pair.b, pair.addressB);
    pair.settle();
    ASSERT_EQ(session->state(), kSessionOpen);
    auto* peer = static_cast<Session*>(pair.b.instance->sessionById(2));
    ASSERT_NE(peer, nullptr);
    pair.b.instance->setSeconds(1000);
    // A reply to the check the peer would have sent, as the session echoes it back.
    const auto reply = [&](uint8_t counter, uint32_t sentAt, bool corrupt) {
        Bytes body = {0, counter, uint8_t(sentAt), uint8_t(sentAt >> 8), uint8_t(sentAt >> 16), uint8_t(sentAt >> 24)};
        body.resize(6 + 32);
        EXPECT_TRUE(pair.b.instance->addressCheckHash(body.data(), &pair.addressA, body.data() + 6));
        if (corrupt)
            body.back() ^= 1;
        session->sendChunk(0x41, body.data(), uint32_t(body.size()));
        pair.settle();
    };
    const struct {
        const char* name;
        uint8_t counter;
        uint32_t sentAt;
        bool corrupt;
        uint32_t changes;
    } cases[] = {
        {"a wrong hash", 1, 1000, true, 0},
        {"sent more than 132 s ago", 1, 1000 - 133, false, 0},
        {"a good reply", 1, 1000 - 132, false, 1},
        {"the same counter again", 1, 1000, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reply(c.counter, c.sentAt, c.corrupt);
        EXPECT_EQ(peer->addressChanges(), c.changes);
    }
    session->release();
}

TEST_F(InstanceTest, RedirectEntriesAreReadByTheirFlagByte)
{
    Endpoint<> end;
    end.interfaces = 1;
    end.instance->addInterface(1);
    Session* session = end.instance->newSession();
    ASSERT_TRUE(session->open(nullptr, 0));
    const Loopback first(6000);
    session->addCandidateAddress(&first, 0);
    end.instance->doTimers();
    end.pump();
    ASSERT_FALSE(end.platform.sent.empty());
    uint32_t sessionId = 1;
    const auto hello = chunksOf(end.crypto, end.platform.sent[0], &sessionId);
    EXPECT_EQ(sessionId, 0u);
    ASSERT_EQ(hello.size(), 1u);
    ASSERT_GE(hello[0].second.size(), 16u);
    const Bytes tag(hello[0].second.end() - 16, hello[0].second.end());
    const auto redirect = [&](const Bytes& entries) {
        Bytes body = prefixed(tag);
        body.insert(body.end(), entries.begin(), entries.end());
        return chunk(0x71, body);
    };
    const Loopback redirector(7000);
    // Only bit 0x80 of the flag byte is read: 0x01 with six bytes is an IPv4 address.
    end.deliver(seal(end.crypto, startup(redirect({0x01, 127, 0, 0, 1, 0x17, 0x71})), 0), redirector, 1);
    EXPECT_EQ(session->candidateCount(), 2u);
    // An IPv6 flag with 17 bytes left ends the packet: the next chunk is not read.
    Bytes both = redirect(Bytes{0x80, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17});
    const Bytes next = redirect({0x00, 127, 0, 0, 1, 0x17, 0x72});
    both.insert(both.end(), next.begin(), next.end());
    end.deliver(seal(end.crypto, startup(both), 0), redirector, 1);
    EXPECT_EQ(session->candidateCount(), 2u);
    end.deliver(seal(end.crypto, startup(next), 0), redirector, 1);
    EXPECT_EQ(session->candidateCount(), 3u);
    session->close(2);
    session->release();
}

TEST_F(InstanceTest, CandidatesStopAt24AndAnEmptyRedirectNamesItsSender)
{
    Endpoint<> end;
    end.interfaces = 1;
    end.instance->addInterface(1);
    Session* session = end.instance->newSession();
    ASSERT_TRUE(session->open(nullptr, 0));
    const Loopback redirector(6000);
    EXPECT_TRUE(session->onRedirect(&redirector, {}));
    EXPECT_EQ(session->candidateCount(), 1u);
    for (uint16_t port = 6001; port <= 6030; ++port) {
        const Loopback candidate(port);
        session->addCandidateAddress(&candidate, 0);
    }
    EXPECT_EQ(session->candidateCount(), 24u);
    const Loopback again(6001);
    session->addCandidateAddress(&again, 0);
    EXPECT_EQ(session->candidateCount(), 24u);
    session->close(2);
    EXPECT_EQ(session->state(), kSessionFailed);
    EXPECT_FALSE(session->onRedirect(&redirector, {}));
    session->release();
}

// Hands the session a packet of its peer with the given flags (mode 1 when they name
// none: the session is a responder) and, when asked, a timestamp.
void receive(Instance* instance, Session* session, uint8_t flags, int timestamp = -1)
{
    Bytes plain{uint8_t((flags & kFlagModeMask) ? flags : flags | kModeInitiator)};
    if (timestamp >= 0) {
        plain[0] |= kFlagTimestamp;
        plain.push_back(uint8_t(timestamp >> 8));
        plain.push_back(uint8_t(timestamp));
    }
    ASSERT_TRUE(instance->packet().takeReceived(plain.data(), uint32_t(plain.size())));
    session->onPacket(nullptr, session->nearSessionId(), 2);
}

// The flags and echo a session's header gets when it is prepared now.
std::pair<uint32_t, uint32_t> header(Instance* instance, Session* session, bool updateSendTime = true)
{
    instance->packet().beginPacket(1195, false);
    instance->packet().setEcho(0);
    EXPECT_TRUE(session->prepareHeader(updateSendTime));
    return {instance->packet().packetFlags(), instance->packet().echo()};
}

TEST_F(InstanceTest, TimeCriticalPacketsKeepTheirSessionCountedUntil800MsAfterTheLast)
{
    Endpoint<> end;
    Session* first = end.instance->newSession();
    Session* second = end.instance->newSession();
    const uint32_t start = end.platform.now;
    struct Step {
        const char* name;
        uint32_t at;
        Session* session; // the session receiving a packet, or none
        uint8_t flags;
        uint32_t receivers;
    };
    const Step steps[] = {
        {"the first time-critical packet", 0, first, kFlagTimeCritical, 1},
        {"another one inside the window", 500, first, kFlagTimeCritical, 1},
        {"the first window's end moved on", 900, nullptr, 0, 1},
        {"a responder's mode at a responder", 950, second, uint8_t(kFlagTimeCritical | kModeResponder), 1},
        {"a plain packet of the second session", 980, second, 0, 1},
        {"the second session's first", 1000, second, kFlagTimeCritical, 2},
        {"just before 800 ms after the last", 1299, nullptr, 0, 2},
        {"800 ms after the first session's last", 1300, nullptr, 0, 1},
        {"800 ms after the second's", 1800, nullptr, 0, 0},
        {"a new window", 5000, first, kFlagTimeCritical, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        end.platform.now = start + step.at;
        end.instance->doTimers();
        if (step.session)
            receive(end.instance, step.session, step.flags);
        EXPECT_EQ(end.instance->timeCriticalReceivers(), step.receivers);
    }
    EXPECT_TRUE(first->receivesTimeCritical());
    EXPECT_FALSE(second->receivesTimeCritical());
    EXPECT_EQ(end.instance->timeCriticalSenders(), 0u);
    // A session that goes away inside its window no longer counts.
    first->close(2);
    EXPECT_EQ(end.instance->timeCriticalReceivers(), 0u);
    second->close(2);
    first->release();
    second->release();
}

TEST_F(InstanceTest, TimeCriticalSendingCountsTheSessionUntil800MsAfterTheLast)
{
    Endpoint<> end;
    Session* session = end.instance->newSession();
    const uint32_t start = end.platform.now;
    session->markTimeCritical(start);
    EXPECT_TRUE(session->sendsTimeCritical());
    end.platform.now = start + 600;
    session->markTimeCritical(end.platform.now);
    EXPECT_EQ(end.instance->timeCriticalSenders(), 1u);
    end.platform.now = start + 1399;
    end.instance->doTimers();
    EXPECT_EQ(end.instance->timeCriticalSenders(), 1u);
    end.platform.now = start + 1400;
    end.instance->doTimers();
    EXPECT_EQ(end.instance->timeCriticalSenders(), 0u);
    EXPECT_FALSE(session->sendsTimeCritical());
    EXPECT_EQ(end.instance->timeCriticalReceivers(), 0u);
    session->markTimeCritical(end.platform.now);
    session->close(2);
    EXPECT_EQ(end.instance->timeCriticalSenders(), 0u);
    session->release();
}

TEST_F(InstanceTest, TheReverseNoticeFollowsTheEndpointsTimeCriticalReceivers)
{
    struct Case {
        const char* name;
        int otherReceivers; // other sessions receiving time-critical data
        bool receiving;     // this session receives some
        bool sending;       // this session sends some
        bool notice;
    };
    const Case cases[] = {
        {"nobody receives", 0, false, false, false},
        {"nobody receives, this one sends", 0, false, true, false},
        {"another session receives", 1, false, false, true},
        {"another receives, this one sends", 1, false, true, false},
        {"this one alone receives", 0, true, false, true},
        {"this one alone receives and sends", 0, true, true, false},
        {"two others receive, this one sends", 2, false, true, true},
        {"this one and another receive, this one sends", 1, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Endpoint<> end;
        Session* session = end.instance->newSession();
        std::vector<Session*> others;
        for (int i = 0; i < c.otherReceivers; ++i) {
            others.push_back(end.instance->newSession());
            receive(end.instance, others.back(), kFlagTimeCritical);
        }
        if (c.receiving)
            receive(end.instance, session, kFlagTimeCritical);
        if (c.sending)
            session->markTimeCritical(end.platform.now);
        const uint32_t flags = header(end.instance, session).first;
        EXPECT_EQ(bool(flags & kFlagTimeCriticalReverse), c.notice);
        EXPECT_EQ(flags & kFlagModeMask, uint32_t(kModeResponder));
        EXPECT_EQ(flags & kFlagTimeCritical, 0u);
        for (Session* other : others) {
            other->close(2);
            other->release();
        }
        session->close(2);
        session->release();
    }
}

TEST_F(InstanceTest, AReceivedReverseNoticeRestrictsFor800Ms)
{
    Endpoint<> end;
    Session* session = end.instance->newSession();
    const uint32_t start = end.platform.now;
    EXPECT_FALSE(session->timeCriticalReverseRecent(start));
    receive(end.instance, session, kFlagTimeCriticalReverse);
    EXPECT_TRUE(session->timeCriticalReverseRecent(start + 799));
    EXPECT_FALSE(session->timeCriticalReverseRecent(start + 800));
    // A packet without the notice keeps the mark close behind, so that the wrapped clock
    // does not bring the old notice back.
    for (const uint32_t later : {0x60000000u, 0xc0000000u, 0xffffff00u}) {
        end.platform.now = start + later;
        receive(end.instance, session, 0);
    }
    EXPECT_FALSE(session->timeCriticalReverseRecent(end.platform.now));
    session->close(2);
    session->release();
}

TEST_F(InstanceTest, TheEchoCarriesTheTimestampsWaitAndIsSentOncePerValue)
{
    Endpoint<> end;
    Session* session = end.instance->newSession();
    const uint32_t start = end.platform.now;
    // Nothing to echo before the peer's first timestamp.
    EXPECT_EQ(header(end.instance, session).first & kFlagTimestampEcho, 0u);
    receive(end.instance, session, 0, 0xfff0);
    struct Step {
        const char* name;
        uint32_t at;
        int timestamp; // a packet of the peer first, -1 for none
        bool echoed;
        uint32_t echo;
    };
    const Step steps[] = {
        {"at once", 0, -1, true, 0xfff0},
        {"again at once", 0, -1, false, 0},
        {"3 ms on, the same unit", 3, -1, false, 0},
        {"100 ms on, wrapping", 100, -1, true, (0xfff0 + 25) & 0xffff},
        {"the same timestamp again does not restart its wait", 5000, 0xfff0, true, (0xfff0 + 1250) & 0xffff},
        {"a new timestamp", 6000, 0x1234, true, 0x1234},
        {"just under 32 s after it arrived", 6000 + 31999, -1, true, (0x1234 + 7999) & 0xffff},
        {"32 s after it arrived", 6000 + 32000, -1, false, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        end.platform.now = start + step.at;
        if (step.timestamp >= 0)
            receive(end.instance, session, 0, step.timestamp);
        const auto [flags, echo] = header(end.instance, session);
        EXPECT_EQ(bool(flags & kFlagTimestampEcho), step.echoed);
        EXPECT_TRUE(flags & kFlagTimestamp);
        if (step.echoed) {
            EXPECT_EQ(echo, step.echo);
        }
    }
    // The send time moves only when asked.
    EXPECT_EQ(session->lastSendTime(), end.platform.now);
    end.platform.now += 10;
    header(end.instance, session, false);
    EXPECT_EQ(session->lastSendTime(), end.platform.now - 10);
    session->close(2);
    session->release();
}

TEST_F(InstanceTest, ASessionAsksForSendingOnItsOwnInterfaceOnly)
{
    Pair<> pair;
    Session* session = openTo(pair.a, pair.b, pair.addressB);
    // Without an interface yet there is nowhere to ask.
    EXPECT_FALSE(session->requestSend(3));
    pair.settle();
    ASSERT_EQ(session->state(), kSessionOpen);
    const size_t services = pair.a.platform.services.size();
    EXPECT_TRUE(session->requestSend(3));
    EXPECT_TRUE(session->requestSend(7));
    EXPECT_FALSE(session->requestSend(8));
    EXPECT_FALSE(session->requestSend(-1));
    EXPECT_EQ(pair.a.platform.services.size(), services + 2);
    EXPECT_EQ(pair.a.platform.services.back(), 1);
    // No flow waits at any priority: nothing is asked for.
    session->requestSendAll();
    EXPECT_EQ(pair.a.platform.services.size(), services + 2);
    // Offered its turns, the session has nothing of its own to send.
    pair.a.pump();
    EXPECT_TRUE(pair.a.platform.sent.empty());
    session->release();
}

} // namespace
} // namespace RTMFP
