#include "net/rtmfp/core/BasicCrypto.h"
#include "net/rtmfp/core/SessionKey.h"

#include "net/rtmfp/util/Memory.h"
#include "net/rtmfp/util/VLU.h"
#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace RTMFP {
namespace {

using SessionKeyTest = vello::test::ProcessHeapTest;
using Bytes = std::vector<uint8_t>;

struct Settings {
    int hmacSend = 0;
    uint32_t hmacLength = 10;
    int hmacRecv = 0;
    int sseqSend = 0;
    int sseqRecv = 0;
};

struct Agreement {
    BasicCryptoKey* initiatorKey = nullptr;
    BasicCryptoKey* responderKey = nullptr;
    bool ok = false;
};

Agreement agree(BasicCryptoAdapter& initiator, BasicCryptoAdapter& responder)
{
    Agreement result;
    uint8_t* component = nullptr;
    uint32_t length = 0;
    if (!initiator.createInitiatorKeyComponent(&responder.ownCertificate(), &result.initiatorKey, &component,
                                               &length))
        return result;
    uint8_t* reply = nullptr;
    uint32_t replyLength = 0;
    const bool responded = responder.createResponderKey(&initiator.ownCertificate(), component, length,
                                                        &result.responderKey, &reply, &replyLength);
    RTMFPUtil::rtmfpFree(component);
    if (!responded)
        return result;
    result.ok = initiator.completeInitiatorKey(&responder.ownCertificate(), reply, replyLength,
                                               result.initiatorKey);
    RTMFPUtil::rtmfpFree(reply);
    return result;
}

void releaseKeys(Agreement& agreement, BasicCryptoAdapter& initiator, BasicCryptoAdapter& responder)
{
    initiator.releaseSessionKey(agreement.initiatorKey);
    responder.releaseSessionKey(agreement.responderKey);
}

// Encrypts `plain` with one key and decrypts it with the other; the result starts with
// the packet and ends with 0xff padding.
bool roundTrip(BasicCryptoKey* from, BasicCryptoKey* to, const Bytes& plain, Bytes* wire = nullptr)
{
    Bytes buffer(plain);
    buffer.resize(plain.size() + 16);
    Bytes cipher(plain.size() + 16 + 32 + 16);
    uint32_t cipherLength = 0;
    if (!from->encrypt(buffer.data(), uint32_t(plain.size()), cipher.data(), &cipherLength))
        return false;
    cipher.resize(cipherLength);
    if (wire)
        *wire = cipher;
    Bytes out(cipherLength);
    uint32_t outLength = 0;
    if (!to->decrypt(cipher.data(), cipherLength, out.data(), &outLength))
        return false;
    if (outLength < plain.size() || !std::equal(plain.begin(), plain.end(), out.begin()))
        return false;
    for (uint32_t i = uint32_t(plain.size()); i < outLength; ++i) {
        if (out[i] != 0xff)
            return false;
    }
    return true;
}

TEST_F(SessionKeyTest, InitiatorAndResponderAgreeInEveryMode)
{
    struct Case {
        bool initiatorEphemeral;
        bool responderEphemeral;
        Settings initiator;
        Settings responder;
        uint32_t initiatorSendsHmac; // the negotiated lengths
        uint32_t responderSendsHmac;
        bool initiatorSendsSseq;
        bool responderSendsSseq;
    } cases[] = {
        {false, false, {}, {}, 0, 0, false, false},
        {true, true, {}, {}, 0, 0, false, false},
        {false, true, {}, {}, 0, 0, false, false},
        {true, false, {}, {}, 0, 0, false, false},
        // The initiator always sends HMAC and sequence numbers and asks for them back.
        {false, false, {1, 10, 1, 1, 1}, {}, 10, 10, true, true},
        {true, true, {1, 16, 2, 1, 2}, {0, 8, 0, 0, 0}, 16, 8, true, true},
        // The responder requires HMAC of an initiator that can send it, and asks for
        // sequence numbers that it will not send itself.
        {true, false, {0, 12, 0, 0, 0}, {0, 20, 2, 2, 1}, 12, 0, true, false},
    };
    const Bytes plain = {0x0b, 0x01, 0x02, 0x10, 0x00, 0x03, 'a', 'b', 'c'};
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << test.initiatorEphemeral << test.responderEphemeral
                                        << test.initiator.hmacSend << test.responder.hmacRecv);
        BasicCryptoAdapter initiator(test.initiatorEphemeral, nullptr, nullptr);
        BasicCryptoAdapter responder(test.responderEphemeral, nullptr, nullptr);
        initiator.setDefaultHmac(test.initiator.hmacSend, test.initiator.hmacLength, test.initiator.hmacRecv);
        initiator.setDefaultSseq(test.initiator.sseqSend, test.initiator.sseqRecv);
        responder.setDefaultHmac(test.responder.hmacSend, test.responder.hmacLength, test.responder.hmacRecv);
        responder.setDefaultSseq(test.responder.sseqSend, test.responder.sseqRecv);
        Agreement agreement = agree(initiator, responder);
        ASSERT_TRUE(agreement.ok);
        BasicCryptoKey* i = agreement.initiatorKey;
        BasicCryptoKey* r = agreement.responderKey;
        EXPECT_EQ(i->sendHmacLength(), test.initiatorSendsHmac);
        EXPECT_EQ(r->recvHmacLength(), test.initiatorSendsHmac);
        EXPECT_EQ(r->sendHmacLength(), test.responderSendsHmac);
        EXPECT_EQ(i->recvHmacLength(), test.responderSendsHmac);
        EXPECT_EQ(i->sseqSendMode() == 1, test.initiatorSendsSseq);
        EXPECT_EQ(r->expectsSseqs(), test.initiatorSendsSseq);
        EXPECT_EQ(r->sseqSendMode() == 1, test.responderSendsSseq);
        EXPECT_EQ(i->expectsSseqs(), test.responderSendsSseq);
        for (int packet = 0; packet < 3; ++packet) {
            EXPECT_TRUE(roundTrip(i, r, plain));
            EXPECT_TRUE(roundTrip(r, i, plain));
        }
        EXPECT_FALSE(roundTrip(i, i, plain)); // each direction has its own key
        uint8_t near[32];
        uint8_t far[32];
        ASSERT_EQ(initiator.copyNearNonce(near, 32, i), 32u);
        ASSERT_EQ(responder.copyFarNonce(far, 32, r), 32u);
        EXPECT_EQ(Bytes(near, near + 32), Bytes(far, far + 32));
        ASSERT_EQ(initiator.copyFarNonce(far, 32, i), 32u);
        ASSERT_EQ(responder.copyNearNonce(near, 16, r), 16u);
        EXPECT_EQ(Bytes(near, near + 16), Bytes(far, far + 16));
        releaseKeys(agreement, initiator, responder);
    }
}

// A certificate whose static value belongs to someone else keys nothing usable: the
// impostor lacks the private key behind it.
TEST_F(SessionKeyTest, AnotherEndpointsCertificateCannotKeyASession)
{
    BasicCryptoAdapter victim(false, nullptr, nullptr);
    BasicCryptoAdapter impostor(false, nullptr, nullptr);
    BasicCryptoAdapter responder(false, nullptr, nullptr);
    BasicCryptoKey* key = nullptr;
    uint8_t* component = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(impostor.createInitiatorKeyComponent(&responder.ownCertificate(), &key, &component, &length));
    BasicCryptoKey* responderKey = nullptr;
    uint8_t* reply = nullptr;
    uint32_t replyLength = 0;
    ASSERT_TRUE(responder.createResponderKey(&victim.ownCertificate(), component, length, &responderKey, &reply,
                                             &replyLength));
    ASSERT_TRUE(impostor.completeInitiatorKey(&responder.ownCertificate(), reply, replyLength, key));
    EXPECT_FALSE(roundTrip(key, responderKey, {1, 2, 3}));
    EXPECT_FALSE(roundTrip(responderKey, key, {1, 2, 3}));
    RTMFPUtil::rtmfpFree(component);
    RTMFPUtil::rtmfpFree(reply);
    impostor.releaseSessionKey(key);
    responder.releaseSessionKey(responderKey);
}

TEST_F(SessionKeyTest, DefaultKeyPacketsPadAndChecksum)
{
    BasicCryptoAdapter adapter(false, nullptr, nullptr);
    BasicCryptoKey* key = adapter.defaultSessionKey();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(adapter.defaultSessionKey(), key);
    adapter.releaseSessionKey(key);
    EXPECT_EQ(adapter.defaultSessionKey(), key);

    struct Case {
        uint32_t plainLength;
        uint32_t cipherLength;
        uint32_t outLength;
    } cases[] = {
        {1, 16, 14},  // prefix 2, padding 13
        {14, 16, 14}, // exactly one block: no padding
        {15, 32, 30},
        {30, 32, 30},
        {100, 112, 110},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.plainLength);
        Bytes buffer(test.plainLength + 15, 0x42);
        Bytes cipher(test.plainLength + 64);
        uint32_t cipherLength = 0;
        ASSERT_TRUE(adapter.encryptPacket(nullptr, buffer.data(), test.plainLength, cipher.data(), &cipherLength));
        EXPECT_EQ(cipherLength, test.cipherLength);
        Bytes out(cipherLength);
        uint32_t outLength = 0;
        ASSERT_TRUE(adapter.decryptPacket(nullptr, cipher.data(), cipherLength, out.data(), &outLength));
        EXPECT_EQ(outLength, test.outLength);
        for (uint32_t i = 0; i < outLength; ++i)
            EXPECT_EQ(out[i], i < test.plainLength ? 0x42 : 0xff) << i;
        // Every peer's default key reads it: a second adapter decrypts the same bytes.
        BasicCryptoAdapter other(true, nullptr, nullptr);
        EXPECT_TRUE(other.decryptPacket(nullptr, cipher.data(), cipherLength, out.data(), &outLength));
        // A flipped ciphertext bit breaks the checksum; a length off the block fails early.
        cipher[cipherLength - 1] ^= 0x01;
        EXPECT_FALSE(adapter.decryptPacket(nullptr, cipher.data(), cipherLength, out.data(), &outLength));
        EXPECT_FALSE(adapter.decryptPacket(nullptr, cipher.data(), cipherLength - 1, out.data(), &outLength));
    }
    // A different default key (a setting) cannot read these packets.
    const uint8_t otherKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    BasicCryptoAdapter configured(false, nullptr, nullptr, otherKey);
    Bytes buffer(20 + 15, 0x42);
    Bytes cipher(64);
    uint32_t cipherLength = 0;
    ASSERT_TRUE(adapter.encryptPacket(nullptr, buffer.data(), 20, cipher.data(), &cipherLength));
    Bytes out(cipherLength);
    uint32_t outLength = 0;
    EXPECT_FALSE(configured.decryptPacket(nullptr, cipher.data(), cipherLength, out.data(), &outLength));
}

TEST_F(SessionKeyTest, HmacAndSequenceNumbersGuardPackets)
{
    BasicCryptoAdapter initiator(false, nullptr, nullptr);
    BasicCryptoAdapter responder(false, nullptr, nullptr);
    initiator.setDefaultHmac(1, 10, 0);
    initiator.setDefaultSseq(1, 0);
    Agreement agreement = agree(initiator, responder);
    ASSERT_TRUE(agreement.ok);
    BasicCryptoKey* i = agreement.initiatorKey;
    BasicCryptoKey* r = agreement.responderKey;
    ASSERT_EQ(i->sendHmacLength(), 10u);
    ASSERT_TRUE(r->expectsSseqs());

    // 16 n + 10 bytes on the wire; the first packet carries sequence number 0.
    Bytes wire;
    ASSERT_TRUE(roundTrip(i, r, {1, 2, 3}, &wire));
    EXPECT_EQ(wire.size() % 16, 10u);
    Bytes out(wire.size());
    uint32_t outLength = 0;
    EXPECT_FALSE(r->decrypt(wire.data(), uint32_t(wire.size()), out.data(), &outLength)); // a replay
    EXPECT_FALSE(r->decrypt(wire.data(), uint32_t(wire.size() - 1), out.data(), &outLength));
    Bytes tampered = wire;
    tampered[0] ^= 0x80;
    EXPECT_FALSE(r->decrypt(tampered.data(), uint32_t(tampered.size()), out.data(), &outLength));
    tampered = wire;
    tampered.back() ^= 0x01;
    EXPECT_FALSE(r->decrypt(tampered.data(), uint32_t(tampered.size()), out.data(), &outLength));

    // Packets 1 to 40 are sent; 1 is held back, so a gap exists when 40 arrives and 0 to 8
    // count as seen.
    std::vector<Bytes> held(41);
    for (int n = 1; n <= 40; ++n) {
        Bytes buffer = {uint8_t(n)};
        buffer.resize(32);
        held[n].resize(64);
        uint32_t length = 0;
        ASSERT_TRUE(i->encrypt(buffer.data(), 1, held[n].data(), &length));
        held[n].resize(length);
    }
    EXPECT_EQ(i->nextSseq(), 41u);
    for (int n = 2; n <= 40; ++n)
        ASSERT_TRUE(r->decrypt(held[n].data(), uint32_t(held[n].size()), out.data(), &outLength)) << n;
    EXPECT_EQ(out[0], 40);
    EXPECT_FALSE(r->decrypt(held[1].data(), uint32_t(held[1].size()), out.data(), &outLength));
    EXPECT_FALSE(r->decrypt(held[20].data(), uint32_t(held[20].size()), out.data(), &outLength));

    // Under HMAC there is no checksum field: a sequence number of one byte and 15 packet
    // bytes fill one block exactly.
    Bytes buffer(15 + 15, 0x07);
    Bytes cipher(64);
    uint32_t length = 0;
    ASSERT_TRUE(i->encrypt(buffer.data(), 15, cipher.data(), &length));
    EXPECT_EQ(length, 16u + 10u);
    ASSERT_TRUE(r->decrypt(cipher.data(), length, out.data(), &outLength));
    EXPECT_EQ(outLength, 15u);
    // The responder was not asked for HMAC: its packets carry a checksum.
    EXPECT_EQ(r->sendHmacLength(), 0u);
    releaseKeys(agreement, initiator, responder);
}

Bytes option(uint8_t type, const Bytes& value)
{
    RTMFPUtil::Data data;
    EXPECT_TRUE(RTMFPUtil::appendOption(type, value.data(), uint32_t(value.size()), &data));
    return Bytes(data.bytes(), data.bytes() + data.length());
}

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

TEST_F(SessionKeyTest, KeyComponentReading)
{
    const Bytes hmac = option(0x1a, {0x02, 10});
    const Bytes sseq = option(0x1e, {0x02});
    struct Case {
        const char* name;
        Bytes component;
        bool reads;
        int group;
    } cases[] = {
        {"ephemeral value", join({option(0x0d, {2, 5, 6, 7}), hmac, sseq}), true, 2},
        {"static group in any order", join({sseq, hmac, option(0x1d, {14})}), true, 14},
        {"markers and unknown types are skipped", join({Bytes{0x00}, option(0x33, {1}), option(0x1d, {5})}), true,
         5},
        {"two group options", join({option(0x0d, {2, 5}), option(0x0d, {2, 6})}), false, 0},
        {"a static and an ephemeral group", join({option(0x1d, {2}), option(0x0d, {2, 6})}), false, 0},
        {"an unknown group", option(0x0d, {7, 5}), false, 0},
        {"HMAC length 3", option(0x1a, {0x04, 3}), false, 0},
        {"HMAC length 33", option(0x1a, {0x02, 33}), false, 0},
        {"HMAC length without sending", option(0x1a, {0x01, 10}), false, 0},
        {"HMAC without a length", option(0x1a, {0x04}), false, 0},
        {"empty HMAC option", option(0x1a, {}), false, 0},
        {"empty sequence option", option(0x1e, {}), false, 0},
        {"an option past the end", Bytes{0x05, 0x1e, 0x00}, false, 0},
        {"an unreadable type", Bytes{0x01, 0x80}, false, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        KeyComponentInfo info;
        ASSERT_EQ(readKeyComponent(test.component.data(), uint32_t(test.component.size()), &info), test.reads);
        if (test.reads) {
            ASSERT_NE(info.group, nullptr);
            EXPECT_EQ(info.group->groupId, test.group);
        }
    }
    KeyComponentInfo info;
    const Bytes ephemeral = option(0x0d, {2, 5, 6, 7});
    ASSERT_TRUE(readKeyComponent(ephemeral.data(), uint32_t(ephemeral.size()), &info));
    ASSERT_EQ(info.publicValueLength, 3u);
    EXPECT_EQ(info.publicValue[0], 5);
    EXPECT_EQ(findGroup(5)->privateKeyLength, 32u);
    EXPECT_EQ(findGroup(14)->privateKeyLength, 48u);
    EXPECT_EQ(findGroup(3), nullptr);
}

TEST_F(SessionKeyTest, RefusedNegotiations)
{
    // A responder that requires HMAC refuses an initiator that never sends it.
    {
        BasicCryptoAdapter initiator(false, nullptr, nullptr);
        BasicCryptoAdapter responder(false, nullptr, nullptr);
        initiator.setDefaultHmac(2, 0, 0);
        responder.setDefaultHmac(0, 10, 2);
        Agreement agreement = agree(initiator, responder);
        EXPECT_FALSE(agreement.ok);
        EXPECT_EQ(agreement.responderKey, nullptr);
        releaseKeys(agreement, initiator, responder);
    }
    // An initiator that requires sequence numbers refuses a responder that will not send them.
    {
        BasicCryptoAdapter initiator(false, nullptr, nullptr);
        BasicCryptoAdapter responder(false, nullptr, nullptr);
        initiator.setDefaultSseq(0, 2);
        responder.setDefaultSseq(2, 0);
        Agreement agreement = agree(initiator, responder);
        EXPECT_FALSE(agreement.ok);
        releaseKeys(agreement, initiator, responder);
    }
    // A static initiator needs a responder that supports group 2.
    {
        BasicCryptoAdapter initiator(false, nullptr, nullptr);
        BasicCryptoCert groupFiveOnly;
        const Bytes bytes = option(0x15, {5});
        ASSERT_TRUE(groupFiveOnly.parse(bytes.data(), uint32_t(bytes.size())));
        BasicCryptoKey* key = nullptr;
        uint8_t* component = nullptr;
        uint32_t length = 0;
        EXPECT_FALSE(initiator.createInitiatorKeyComponent(&groupFiveOnly, &key, &component, &length));
        EXPECT_EQ(key, nullptr);
    }
    // Parameters: send mode 2 forces no HMAC, a length of 0 otherwise becomes 10.
    BasicCryptoKey key;
    key.setHmacParameters(16, 2, 0);
    EXPECT_EQ(key.sendHmacLength(), 0u);
    key.setHmacParameters(0, 0, 0);
    EXPECT_EQ(key.sendHmacLength(), 10u);
    EXPECT_FALSE(key.computeKeys(nullptr, 0, 0));
}

} // namespace
} // namespace RTMFP
