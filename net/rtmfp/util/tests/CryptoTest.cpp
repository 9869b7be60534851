#include "net/rtmfp/util/Crypto.h"

#include "net/http/Sha256.h"
#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace RTMFPUtil {
namespace {

std::vector<uint8_t> fromHex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string toHex(const uint8_t* bytes, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

std::string digestOf(const std::string& message, size_t split)
{
    SHA256Context context;
    EXPECT_TRUE(context.update(message.data(), uint32_t(split)));
    EXPECT_TRUE(context.update(message.data() + split, uint32_t(message.size() - split)));
    uint8_t digest[32];
    EXPECT_TRUE(context.finish(digest));
    return toHex(digest, 32);
}

TEST(SHA256Context, PublishedDigestsOverEverySplitOfTheInput)
{
    const std::string twoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    for (size_t split = 0; split <= 3; ++split)
        EXPECT_EQ(digestOf("abc", split), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    for (size_t split = 0; split <= twoBlocks.size(); ++split)
        EXPECT_EQ(digestOf(twoBlocks, split),
                  "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1")
            << split;
    const std::string million(1000000, 'a');
    for (size_t split : {size_t(0), size_t(1), size_t(63), size_t(64), size_t(65), size_t(999999)})
        EXPECT_EQ(digestOf(million, split),
                  "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(SHA256Context, AgreesWithTheSecondImplementationOnRandomInputs)
{
    std::mt19937 random(7);
    for (int round = 0; round < 64; ++round) {
        std::vector<uint8_t> message(random() % 300);
        for (uint8_t& byte : message)
            byte = uint8_t(random());
        uint8_t ours[32];
        uint8_t theirs[32];
        ASSERT_TRUE(sha256(message.data(), uint32_t(message.size()), ours));
        vello::sha256Digest(message.data(), message.size(), theirs);
        EXPECT_EQ(toHex(ours, 32), toHex(theirs, 32));
    }
}

TEST(SHA256Context, FinishRepeatsAndInputAfterItCorrupts)
{
    SHA256Context context;
    ASSERT_TRUE(context.update("abc", 3));
    uint8_t first[32];
    uint8_t second[32];
    ASSERT_TRUE(context.finish(first));
    ASSERT_TRUE(context.finish(second));
    EXPECT_EQ(toHex(first, 32), toHex(second, 32));
    EXPECT_TRUE(context.update("x", 0)); // empty input changes nothing
    EXPECT_FALSE(context.update(nullptr, 1));
    EXPECT_FALSE(context.update("d", 1));
    EXPECT_TRUE(context.corrupted());
    EXPECT_FALSE(context.finish(first));
    SHA256Context copy;
    EXPECT_FALSE(copy.copyFrom(&context));
    context.reset();
    ASSERT_TRUE(context.update("abc", 3));
    ASSERT_TRUE(copy.copyFrom(&context));
    ASSERT_TRUE(copy.finish(first));
    EXPECT_EQ(toHex(first, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(HMACSHA256Context, PublishedCasesOneToSeven)
{
    const std::string longKey(131, char(0xaa));
    struct Case {
        std::string key;
        std::string message;
        const char* mac; // case 5 is checked on its first 128 bits
    } cases[] = {
        {std::string(20, char(0x0b)), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(20, char(0xaa)), std::string(50, char(0xdd)),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14"
                     "\x15\x16\x17\x18\x19"),
         std::string(50, char(0xcd)), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {std::string(20, char(0x0c)), "Test With Truncation", "a3b6167473100ee06e0c796c2955552b"},
        {longKey, "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {longKey,
         "This is a test using a larger than block-size key and a larger than block-size data. The key "
         "needs to be hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    for (const Case& test : cases) {
        uint8_t mac[32];
        ASSERT_TRUE(hmacSHA256(test.key.data(), uint32_t(test.key.size()), test.message.data(),
                               uint32_t(test.message.size()), mac));
        const std::string expected = test.mac;
        EXPECT_EQ(toHex(mac, 32).substr(0, expected.size()), expected);
    }
}

TEST(HMACSHA256Context, LongKeysAreTheirDigestAndMessagesNeedAReset)
{
    std::vector<uint8_t> key(100);
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = uint8_t(i * 7);
    uint8_t hashedKey[32];
    ASSERT_TRUE(sha256(key.data(), 100, hashedKey));
    uint8_t fromLong[32];
    uint8_t fromHashed[32];
    ASSERT_TRUE(hmacSHA256(key.data(), 100, "message", 7, fromLong));
    ASSERT_TRUE(hmacSHA256(hashedKey, 32, "message", 7, fromHashed));
    EXPECT_EQ(toHex(fromLong, 32), toHex(fromHashed, 32));

    HMACSHA256Context context;
    EXPECT_FALSE(context.setKey(nullptr, 4));
    ASSERT_TRUE(context.setKey(key.data(), 100));
    ASSERT_TRUE(context.update("message", 7));
    uint8_t mac[32];
    ASSERT_TRUE(context.finish(mac));
    EXPECT_EQ(toHex(mac, 32), toHex(fromLong, 32));
    EXPECT_FALSE(context.update("message", 7));
    context.reset();
    ASSERT_TRUE(context.update("mess", 4));
    ASSERT_TRUE(context.update("age", 3));
    ASSERT_TRUE(context.finish(mac));
    EXPECT_EQ(toHex(mac, 32), toHex(fromLong, 32));
}

TEST(AESContext, PublishedSingleBlocksInBothDirections)
{
    const auto plain = fromHex("00112233445566778899aabbccddeeff");
    const auto key = fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const char* expected[] = {"69c4e0d86a7b0430d8cdb78070b4c55a", "dda97ca4864cdfe06eaf70a0ec0d7191",
                              "8ea2b7ca516745bfeafc49904b496089"};
    const int rounds[] = {10, 12, 14};
    for (int code = 0; code < 3; ++code) {
        AESContext encrypt;
        AESContext decrypt;
        ASSERT_TRUE(encrypt.setKey(key.data(), code, 0));
        ASSERT_TRUE(decrypt.setKey(key.data(), code, 1));
        EXPECT_EQ(encrypt.rounds(), rounds[code]);
        EXPECT_EQ(encrypt.direction(), 0);
        EXPECT_EQ(decrypt.direction(), 1);
        uint8_t cipher[16];
        uint8_t back[16];
        ASSERT_TRUE(encrypt.encryptBlock(plain.data(), cipher));
        EXPECT_EQ(toHex(cipher, 16), expected[code]);
        ASSERT_TRUE(decrypt.decryptBlock(cipher, back));
        EXPECT_EQ(toHex(back, 16), toHex(plain.data(), 16));
        EXPECT_FALSE(decrypt.encryptBlock(plain.data(), cipher));
        EXPECT_FALSE(encrypt.decryptBlock(cipher, back));
    }
    AESContext refused;
    EXPECT_FALSE(refused.setKey(key.data(), 3, 0));
    EXPECT_FALSE(refused.setKey(nullptr, 0, 0));
    uint8_t out[16];
    EXPECT_FALSE(refused.encryptBlock(plain.data(), out));
}

TEST(AESContext, PublishedCBCChainsInOneCallAndBlockByBlock)
{
    const auto plain = fromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                               "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    const auto iv = fromHex("000102030405060708090a0b0c0d0e0f");
    struct Case {
        const char* key;
        const char* cipher;
    } cases[] = {
        {"2b7e151628aed2a6abf7158809cf4f3c",
         "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
         "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
        {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
         "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
         "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd"},
        {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
         "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
         "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
    };
    for (int code = 0; code < 3; ++code) {
        const auto key = fromHex(cases[code].key);
        AESContext encrypt;
        AESContext decrypt;
        ASSERT_TRUE(encrypt.setKey(key.data(), code, 0));
        ASSERT_TRUE(decrypt.setKey(key.data(), code, 1));
        const auto cipher = fromHex(cases[code].cipher);

        std::vector<uint8_t> chainIv = iv;
        std::vector<uint8_t> out = plain; // in place
        ASSERT_TRUE(encrypt.encryptCBC(chainIv.data(), out.data(), 4, out.data()));
        EXPECT_EQ(out, cipher);
        EXPECT_EQ(toHex(chainIv.data(), 16), toHex(cipher.data() + 48, 16));

        chainIv = iv;
        std::vector<uint8_t> stepped(64);
        for (int block = 0; block < 4; ++block)
            ASSERT_TRUE(encrypt.encryptCBC(chainIv.data(), plain.data() + 16 * block, 1,
                                           stepped.data() + 16 * block));
        EXPECT_EQ(stepped, cipher);

        chainIv = iv;
        std::vector<uint8_t> back(64);
        ASSERT_TRUE(decrypt.decryptCBC(chainIv.data(), cipher.data(), 4, back.data()));
        EXPECT_EQ(back, plain);
        EXPECT_EQ(toHex(chainIv.data(), 16), toHex(cipher.data() + 48, 16));

        chainIv = iv;
        for (int block = 0; block < 4; ++block)
            ASSERT_TRUE(decrypt.decryptCBC(chainIv.data(), cipher.data() + 16 * block, 1,
                                           back.data() + 16 * block));
        EXPECT_EQ(back, plain);

        EXPECT_TRUE(encrypt.encryptCBC(chainIv.data(), plain.data(), 0, out.data()));
        EXPECT_FALSE(encrypt.encryptCBC(nullptr, plain.data(), 1, out.data()));
        EXPECT_FALSE(encrypt.decryptCBC(chainIv.data(), cipher.data(), 1, out.data()));
    }
}

// Key material lives in the stack's own buffers.
using DiffieHellmanTest = vello::test::ProcessHeapTest;
using RandomTest = vello::test::ProcessHeapTest;

struct Group {
    int number;
    const uint8_t* prime;
    uint32_t length;
};

Group group(int number)
{
    Group result{number, nullptr, 0};
    result.prime = modpGroupPrime(number, &result.length);
    return result;
}

TEST_F(DiffieHellmanTest, PrivateKeyOneGivesTheGenerator)
{
    const Group g2 = group(2);
    ASSERT_NE(g2.prime, nullptr);
    EXPECT_EQ(g2.length, 128u);
    EXPECT_EQ(group(5).length, 192u);
    EXPECT_EQ(group(14).length, 256u);
    EXPECT_EQ(modpGroupPrime(1, nullptr), nullptr);

    DiffieHellmanContext context;
    const uint8_t one = 1;
    EXPECT_FALSE(context.setGenerator(1));
    ASSERT_TRUE(context.setPrime(g2.prime, g2.length));
    ASSERT_TRUE(context.setPrivateKey(&one, 1));
    uint32_t length = 0;
    EXPECT_EQ(context.publicKey(&length), nullptr); // no generator yet
    ASSERT_TRUE(context.setGenerator(2));
    const uint8_t* y = context.publicKey(&length);
    ASSERT_NE(y, nullptr);
    ASSERT_EQ(length, 1u);
    EXPECT_EQ(y[0], 0x02);
}

TEST_F(DiffieHellmanTest, TwoPartiesAgreeInEveryGroup)
{
    RandomNumberGenerator random;
    for (int number : {2, 5, 14}) {
        const Group g = group(number);
        DiffieHellmanContext a;
        DiffieHellmanContext b;
        for (DiffieHellmanContext* side : {&a, &b}) {
            ASSERT_TRUE(side->setGenerator(2));
            ASSERT_TRUE(side->setPrime(g.prime, g.length));
            ASSERT_TRUE(side->generatePrivateKey(32, &random));
        }
        uint32_t aLength = 0;
        uint32_t bLength = 0;
        const uint8_t* aPublic = a.publicKey(&aLength);
        const uint8_t* bPublic = b.publicKey(&bLength);
        ASSERT_NE(aPublic, nullptr);
        ASSERT_NE(bPublic, nullptr);
        ASSERT_TRUE(a.computeSharedSecret(bPublic, bLength));
        ASSERT_TRUE(b.computeSharedSecret(aPublic, aLength));
        uint32_t aSecretLength = 0;
        uint32_t bSecretLength = 0;
        const uint8_t* aSecret = a.sharedSecret(&aSecretLength);
        const uint8_t* bSecret = b.sharedSecret(&bSecretLength);
        ASSERT_EQ(aSecretLength, bSecretLength);
        EXPECT_LE(aSecretLength, g.length);
        EXPECT_NE(aSecret[0], 0); // minimal length
        EXPECT_EQ(std::memcmp(aSecret, bSecret, aSecretLength), 0) << number;

        // A new private key drops the secret.
        ASSERT_TRUE(a.generatePrivateKey(32, &random));
        EXPECT_EQ(a.sharedSecret(nullptr), nullptr);
    }
}

TEST_F(DiffieHellmanTest, WeakPeerValuesAreRefused)
{
    const Group g2 = group(2);
    RandomNumberGenerator random;
    DiffieHellmanContext context;
    ASSERT_TRUE(context.setGenerator(2));
    ASSERT_TRUE(context.setPrime(g2.prime, g2.length));
    EXPECT_FALSE(context.computeSharedSecret("\x02", 1)); // no private key yet
    ASSERT_TRUE(context.generatePrivateKey(32, &random));

    std::vector<uint8_t> pMinusTwo(g2.prime, g2.prime + g2.length);
    pMinusTwo.back() -= 2;
    const std::vector<uint8_t> fortyOnes = fromHex("ffffffffff");
    std::vector<uint8_t> typical(128);
    ASSERT_TRUE(random.fill(typical.data(), 128));
    typical[0] = 0x5a; // below the prime

    const uint8_t two = 2;
    EXPECT_FALSE(context.computeSharedSecret(&two, 1));
    EXPECT_FALSE(context.computeSharedSecret(pMinusTwo.data(), uint32_t(pMinusTwo.size())));
    EXPECT_FALSE(context.computeSharedSecret(fortyOnes.data(), uint32_t(fortyOnes.size())));
    EXPECT_FALSE(context.computeSharedSecret(g2.prime, g2.length));
    EXPECT_TRUE(context.computeSharedSecret(typical.data(), 128));
    // An early refusal keeps the earlier secret; a failed check drops it.
    EXPECT_FALSE(context.computeSharedSecret(nullptr, 0));
    EXPECT_NE(context.sharedSecret(nullptr), nullptr);
    EXPECT_FALSE(context.computeSharedSecret(&two, 1));
    EXPECT_EQ(context.sharedSecret(nullptr), nullptr);
}

TEST_F(RandomTest, KernelProviderFillsAndWeakProviderIsDeterministic)
{
    RandomNumberGenerator random;
    EXPECT_TRUE(random.provider()->isReady());
    uint8_t a[32] = {};
    uint8_t b[32] = {};
    ASSERT_TRUE(random.fill(a, 32));
    ASSERT_TRUE(random.fill(b, 32));
    EXPECT_NE(std::memcmp(a, b, 32), 0);

    auto* weak = new JunkyRandomProvider();
    weak->source().setSeed(1);
    RandomNumberGenerator fallback(weak);
    uint8_t bytes[2];
    ASSERT_TRUE(fallback.fill(bytes, 2));
    EXPECT_EQ(bytes[0], uint8_t(16807u));
    EXPECT_EQ(bytes[1], uint8_t(282475249u));
}

UINT256 fromHexWords(const std::string& hex)
{
    UINT256 value;
    const auto bytes = fromHex(std::string(64 - hex.size(), '0') + hex);
    value.fromBytes(bytes.data());
    return value;
}

TEST(UINT256, RingArithmetic)
{
    const UINT256 one = UINT256::one();
    const UINT256 max = UINT256::maximum();
    UINT256 distance;
    UINT256::ringDistance(one, max, distance);
    EXPECT_TRUE(UINT256::isEqual(distance, fromHexWords("2")));
    UINT256::ringDistance(max, one, distance);
    EXPECT_TRUE(UINT256::isEqual(distance, fromHexWords("2")));
    UINT256::ringDistance(UINT256::zero(), UINT256::half(), distance);
    EXPECT_TRUE(UINT256::isEqual(distance, UINT256::half()));

    UINT256 maxMinusNine;
    UINT256::subtract(max, fromHexWords("9"), maxMinusNine); // 2^256 - 10
    const UINT256 ten = fromHexWords("a");
    EXPECT_TRUE(UINT256::ringBetween(maxMinusNine, ten, UINT256::zero()));
    EXPECT_FALSE(UINT256::ringBetween(ten, maxMinusNine, UINT256::zero()));
    EXPECT_TRUE(UINT256::ringBetween(ten, maxMinusNine, ten));

    UINT256 sum;
    UINT256::add(max, one, sum);
    EXPECT_TRUE(sum.isZero());
    UINT256 shifted;
    UINT256::shiftRightOne(max, shifted);
    EXPECT_EQ(shifted.words()[0], 0x7FFFFFFFu);
    EXPECT_EQ(shifted.words()[7], 0xFFFFFFFFu);
    EXPECT_EQ(UINT256::compare(one, max), -1);
    EXPECT_EQ(UINT256::compare(max, one), 1);

    uint8_t bytes[32];
    maxMinusNine.toBytes(bytes);
    UINT256 back;
    back.fromBytes(bytes);
    EXPECT_TRUE(UINT256::isEqual(back, maxMinusNine));
    EXPECT_EQ(bytes[31], 0xF6);
}

TEST(UINT256, FractionsOfTheRing)
{
    UINT256 value;
    value.fromDouble(0.5);
    EXPECT_TRUE(UINT256::isEqual(value, UINT256::half()));
    EXPECT_EQ(UINT256::half().toDouble(), 0.5);
    value.fromDouble(0.25);
    EXPECT_EQ(value.words()[0], 0x40000000u);
    value.fromDouble(-1);
    EXPECT_TRUE(value.isZero());
    value.fromDouble(1);
    EXPECT_TRUE(UINT256::isEqual(value, UINT256::maximum()));
    EXPECT_LT(UINT256::maximum().toDouble(), 1.0 + 1e-12);
    EXPECT_EQ(UINT256(nullptr).toDouble(), 0.0);
}

} // namespace
} // namespace RTMFPUtil
