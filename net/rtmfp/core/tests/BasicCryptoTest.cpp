#include "net/rtmfp/core/BasicCrypto.h"

#include "net/rtmfp/util/Memory.h"
#include "net/rtmfp/util/VLU.h"
#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace RTMFP {
namespace {

using BasicCryptoTest = vello::test::ProcessHeapTest;
using Bytes = std::vector<uint8_t>;

// One option: length, type, value.
Bytes option(uint8_t type, const Bytes& value)
{
    Bytes out;
    RTMFPUtil::Data data;
    EXPECT_TRUE(RTMFPUtil::appendOption(type, value.data(), uint32_t(value.size()), &data));
    out.assign(data.bytes(), data.bytes() + data.length());
    return out;
}

Bytes text(const char* value)
{
    return Bytes(value, value + std::strlen(value));
}

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes digest(const Bytes& bytes, size_t length)
{
    Bytes out(32);
    RTMFPUtil::sha256(bytes.data(), uint32_t(length), out.data());
    return out;
}

TEST_F(BasicCryptoTest, CertificateParsing)
{
    const Bytes marker = {0x00};
    const Bytes staticKey = {0x11, 0x22, 0x33};
    struct Case {
        const char* name;
        Bytes bytes;
        bool parses;
        size_t canonical;
        const char* hostname;
        uint8_t flags;
        std::vector<int> groups; // supported
    } cases[] = {
        {"marker ends the canonical part",
         join({option(0x0a, {}), marker, option(0x00, text("late.example"))}), true, 2, nullptr, 0x01, {}},
        {"options after the marker must be well formed", join({option(0x0a, {}), marker, Bytes{0x05, 0x00}}),
         false, 0, nullptr, 0, {}},
        {"the last hostname wins", join({option(0x00, text("one")), option(0x00, text("two"))}), true, 10, "two",
         0, {}},
        {"static key of an unknown group", option(0x1d, {7, 1, 2, 3}), true, 6, nullptr, 0x02, {}},
        {"static key for group 5", join({option(0x1d, join({{5}, staticKey}))}), true, 6, nullptr, 0x02 | 0x08, {5}},
        {"ephemeral groups", join({option(0x15, {2}), option(0x15, {14})}), true, 6, nullptr, 0x04 | 0x10, {2, 14}},
        {"types above 0x1d are skipped", option(0x30, {1, 2}), true, 4, nullptr, 0, {}},
        {"an option past the end", Bytes{0x04, 0x0a}, false, 0, nullptr, 0, {}},
        {"an unreadable group", Bytes{0x02, 0x15, 0x80}, false, 0, nullptr, 0, {}},
        {"empty", Bytes{}, true, 0, nullptr, 0, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        BasicCryptoCert certificate;
        static const uint8_t none = 0;
        ASSERT_EQ(certificate.parse(test.bytes.empty() ? &none : test.bytes.data(), uint32_t(test.bytes.size())),
                  test.parses);
        if (!test.parses)
            continue;
        EXPECT_EQ(certificate.canonicalLength(), test.canonical);
        EXPECT_EQ(certificate.optionFlags(), test.flags);
        if (test.hostname)
            ASSERT_STREQ(certificate.hostname(), test.hostname);
        else
            EXPECT_EQ(certificate.hostname(), nullptr);
        for (int group : {2, 5, 14})
            EXPECT_EQ(certificate.supportsGroup(group),
                      std::find(test.groups.begin(), test.groups.end(), group) != test.groups.end())
                << group;
        uint8_t id[32];
        ASSERT_TRUE(certificate.computePeerId(id));
        EXPECT_EQ(Bytes(id, id + 32), digest(test.bytes, test.canonical));
    }
    BasicCryptoCert certificate;
    EXPECT_FALSE(certificate.parse(nullptr, 0));
    const Bytes withKey = option(0x1d, join({{5}, staticKey}));
    ASSERT_TRUE(certificate.parse(withKey.data(), uint32_t(withKey.size())));
    uint32_t length = 0;
    const uint8_t* key = certificate.staticKey(5, &length);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(Bytes(key, key + length), staticKey);
    EXPECT_EQ(certificate.staticKey(2, nullptr), nullptr);
}

TEST_F(BasicCryptoTest, AdapterCertificatesAndGroups)
{
    BasicCryptoAdapter staticAdapter(false, nullptr, nullptr);
    BasicCryptoAdapter ephemeral(true, "host.example", nullptr);
    BasicCryptoAdapter otherEphemeral(true, nullptr, nullptr);

    // The static certificate is exactly one option: the group-2 public value.
    const BasicCryptoCert& own = staticAdapter.ownCertificate();
    EXPECT_EQ(own.optionFlags(), BasicCryptoCert::kHasStaticKeys | BasicCryptoCert::kGroup2);
    uint32_t keyLength = 0;
    ASSERT_NE(own.staticKey(2, &keyLength), nullptr);
    const uint32_t header = (own.bytes().bytes()[0] & 0x80) ? 2 : 1;
    EXPECT_EQ(own.bytes().bytes()[header], 0x1d);
    EXPECT_EQ(own.bytes().bytes()[header + 1], 2);
    EXPECT_EQ(own.bytes().length(), header + 2 + keyLength);
    EXPECT_TRUE(own.supportsGroup(2));
    EXPECT_FALSE(own.supportsGroup(5));
    EXPECT_FALSE(own.supportsGroup(14));

    const BasicCryptoCert& eph = ephemeral.ownCertificate();
    EXPECT_STREQ(eph.hostname(), "host.example");
    EXPECT_TRUE(eph.acceptsAncillary());
    for (int group : {2, 5, 14})
        EXPECT_TRUE(eph.supportsGroup(group));
    EXPECT_EQ(chooseGroup(&eph, &otherEphemeral.ownCertificate(), 2), 2);
    EXPECT_EQ(chooseGroup(&eph, &otherEphemeral.ownCertificate(), 7), 14);
    EXPECT_EQ(chooseGroup(&eph, &own, 14), 2);

    // Peer IDs and texts.
    uint8_t id[32];
    ASSERT_TRUE(own.computePeerId(id));
    const char* peerText = staticAdapter.ownIdentity().peerIdText();
    ASSERT_NE(peerText, nullptr);
    EXPECT_EQ(std::strlen(peerText), 64u);
    BasicCryptoIdentity fromText;
    ASSERT_TRUE(fromText.setPeerIdFromHex(peerText));
    uint32_t idLength = 0;
    EXPECT_EQ(Bytes(fromText.peerId(&idLength), fromText.peerId(nullptr) + 32), Bytes(id, id + 32));
    EXPECT_FALSE(fromText.setPeerIdFromHex("abc"));
    EXPECT_EQ(fromText.peerId(nullptr), nullptr);
    EXPECT_FALSE(fromText.setPeerIdFromHex("zz"));
    EXPECT_TRUE(fromText.setPeerIdFromHex("AbCd"));
    EXPECT_STREQ(fromText.peerIdText(), "abcd");

    // Comparisons and copies.
    EXPECT_EQ(staticAdapter.compareWithOwnCertificate(&own), 0);
    EXPECT_EQ(staticAdapter.compareWithOwnCertificate(nullptr), -1);
    BasicCryptoCert* copy = staticAdapter.copyCertificate(&eph);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(staticAdapter.certificatesEqual(copy, &eph));
    EXPECT_FALSE(staticAdapter.certificatesEqual(copy, &own));
    EXPECT_NE(staticAdapter.compareWithOwnCertificate(copy), 0);
    staticAdapter.releaseCertificate(copy);

    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(staticAdapter.copyOwnCertificate(&bytes, &length));
    BasicCryptoCert* parsed = staticAdapter.newCertificate(bytes, length);
    RTMFPUtil::rtmfpFree(bytes);
    ASSERT_NE(parsed, nullptr);
    EXPECT_TRUE(staticAdapter.certificatesEqual(parsed, &own));
    staticAdapter.releaseCertificate(parsed);
    EXPECT_EQ(staticAdapter.newCertificate(reinterpret_cast<const uint8_t*>("\x09\x01"), 2), nullptr);

    // Placeholder signatures.
    ASSERT_TRUE(staticAdapter.sign(reinterpret_cast<const uint8_t*>("abc"), 3, &bytes, &length));
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(bytes[0], 'X');
    RTMFPUtil::rtmfpFree(bytes);
    EXPECT_TRUE(staticAdapter.verifySignature(nullptr, 0, nullptr, 0, &own));
    EXPECT_EQ(staticAdapter.copyNearNonce(nullptr, 0, nullptr), 32u);
    uint8_t nonce[8];
    EXPECT_EQ(staticAdapter.copyFarNonce(nonce, 8, nullptr), 0u);
    EXPECT_EQ(staticAdapter.lengthConstant(), 32u);
    EXPECT_EQ(staticAdapter.hashLength(), 32u);

    // The own group address is the digest of option 0x0f with the peer ID.
    RTMFPUtil::UINT256 address;
    ASSERT_TRUE(staticAdapter.ownGroupAddress(&address));
    const Bytes discriminator = option(0x0f, Bytes(id, id + 32));
    EXPECT_EQ(discriminator.size(), 34u);
    uint8_t addressBytes[32];
    address.toBytes(addressBytes);
    EXPECT_EQ(Bytes(addressBytes, addressBytes + 32), digest(discriminator, discriminator.size()));
    EXPECT_FALSE(staticAdapter.hashToAddress(nullptr, 0, &address));
}

TEST_F(BasicCryptoTest, DiscriminatorsSelectCertificates)
{
    BasicCryptoAdapter adapter(true, "host.example", nullptr);
    BasicCryptoAdapter plain(false, "host.example", nullptr); // no 0x0a
    uint8_t id[32];
    ASSERT_TRUE(adapter.ownCertificate().computePeerId(id));
    const Bytes ancillary = option(0x0a, {});
    struct Case {
        const char* name;
        Bytes discriminator;
        bool selectsAdapter;
        bool selectsPlain;
    } cases[] = {
        {"peer ID", option(0x0f, Bytes(id, id + 32)), true, false},
        {"a shorter peer ID", option(0x0f, Bytes(id, id + 31)), false, false},
        {"hostname", option(0x00, text("host.example")), true, true},
        {"another hostname", option(0x00, text("host.other")), false, false},
        {"hostname and ancillary", join({option(0x00, text("host.example")), ancillary}), true, false},
        {"ancillary alone", ancillary, true, false},
        {"nothing", option(0x33, {1}), false, false},
        {"a marker is skipped", join({Bytes{0x00}, option(0x00, text("host.example"))}), true, true},
        {"overrun", Bytes{0x09, 0x00}, false, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(adapter.discriminatorSelectsSelf(test.discriminator.data(), uint32_t(test.discriminator.size())),
                  test.selectsAdapter);
        EXPECT_EQ(adapter.discriminatorSelectsCertificate(test.discriminator.data(),
                                                          uint32_t(test.discriminator.size()),
                                                          &plain.ownCertificate()),
                  test.selectsPlain);
    }

    // An identity writes peer ID, hostname, ancillary in that order.
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(adapter.identityDiscriminator(&adapter.ownIdentity(), &bytes, &length));
    EXPECT_EQ(Bytes(bytes, bytes + length),
              join({option(0x0f, Bytes(id, id + 32)), option(0x00, text("host.example")), ancillary}));
    RTMFPUtil::rtmfpFree(bytes);
    ASSERT_TRUE(adapter.certificateDiscriminator(&adapter.ownCertificate(), &bytes, &length));
    EXPECT_EQ(Bytes(bytes, bytes + length), option(0x0f, Bytes(id, id + 32)));
    RTMFPUtil::rtmfpFree(bytes);
    ASSERT_TRUE(adapter.identityDiscriminator(nullptr, &bytes, &length));
    EXPECT_EQ(length, 0u);
}

} // namespace
} // namespace RTMFP
