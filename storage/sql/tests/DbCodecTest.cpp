// The page codec over page buffers alone: the block function against the published AES-128
// vector, key preparation (repetition, the 16-byte cap, no key), fresh nonces, page 1's
// plain header fields, the MAC check zero-filling a wrong key's or a tampered page, the
// counter wrapping in bytes 4 and 5, and a file without room passing through. Page images
// built here from the on-disk layout decrypt as the codec's own.
#include "storage/sql/DbCodec.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace ovrik::test {
namespace {

constexpr uint32_t pageSize = 1024;
constexpr uint32_t usable = pageSize - dbCodecReserveBytes;

struct CodecDeleter {
    void operator()(DbCodec* codec) const { dbCodecFree(codec); }
};
using CodecPointer = std::unique_ptr<DbCodec, CodecDeleter>;

CodecPointer makeCodec(const std::vector<uint8_t>& key, uint32_t reserve = dbCodecReserveBytes)
{
    CodecPointer codec(dbCodecNew());
    dbCodecKeySchedule(codec->writeKey, key.empty() ? nullptr : key.data(), int(key.size()));
    dbCodecCopyKey(codec->readKey, codec->writeKey);
    dbCodecSizeChanged(*codec, pageSize, reserve);
    return codec;
}

std::vector<uint8_t> plainPage(uint8_t seed)
{
    std::vector<uint8_t> page(pageSize);
    for (uint32_t i = 0; i < pageSize; ++i)
        page[i] = uint8_t(seed + i * 7);
    return page;
}

// Encrypts a copy of `page` as the database file would get it.
std::vector<uint8_t> encrypted(DbCodec& codec, std::vector<uint8_t> page, uint32_t pageNumber)
{
    const uint8_t* image = dbCodecPage(codec, page.data(), pageNumber, DbCodecEncryptForDatabase);
    EXPECT_NE(image, nullptr);
    return std::vector<uint8_t>(image, image + pageSize);
}

std::vector<uint8_t> decrypted(DbCodec& codec, std::vector<uint8_t> image, uint32_t pageNumber)
{
    EXPECT_EQ(dbCodecPage(codec, image.data(), pageNumber, DbCodecDecrypt), image.data());
    return image;
}

bool samePayload(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    return std::memcmp(a.data(), b.data(), usable) == 0;
}

const std::vector<uint8_t> someKey = {'s', 'e', 'c', 'r', 'e', 't', '-', 'k', 'e', 'y'};

TEST(DbCodec, BlockFunctionMatchesThePublishedVector)
{
    std::array<uint8_t, 16> key;
    for (int i = 0; i < 16; ++i)
        key[size_t(i)] = uint8_t(i);
    const uint8_t plain[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                               0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    const uint8_t expected[16] = {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30,
                                  0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};
    CodecPointer codec = makeCodec(std::vector<uint8_t>(key.begin(), key.end()));
    uint8_t out[16];
    dbCodecEncryptBlock(codec->writeKey.roundKeys, plain, out);
    EXPECT_EQ(std::memcmp(out, expected, 16), 0);
}

TEST(DbCodec, KeysAreRepeatedCappedOrAbsent)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> key;
        uint8_t length;
        std::array<uint8_t, 16> bytes;
    };
    std::vector<uint8_t> seventeen(17);
    for (size_t i = 0; i < seventeen.size(); ++i)
        seventeen[i] = uint8_t(0xA0 + i);
    std::array<uint8_t, 16> firstSixteen;
    std::memcpy(firstSixteen.data(), seventeen.data(), 16);
    const Case cases[] = {
        {"three bytes repeat", {1, 2, 3}, 3, {1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1}},
        {"seventeen bytes keep sixteen", seventeen, 16, firstSixteen},
    };
    for (const Case& c : cases) {
        CodecPointer codec = makeCodec(c.key);
        EXPECT_FALSE(codec->writeKey.noKey) << c.name;
        EXPECT_EQ(codec->writeKey.keyLength, c.length) << c.name;
        EXPECT_EQ(std::memcmp(codec->writeKey.keyBytes, c.bytes.data(), 16), 0) << c.name;
        EXPECT_EQ(std::memcmp(codec->readKey.keyBytes, c.bytes.data(), 16), 0) << c.name;
    }

    DbCodecKey slot{};
    dbCodecKeySchedule(slot, nullptr, 5);
    EXPECT_TRUE(slot.noKey);
    EXPECT_EQ(slot.keyLength, 0);
    const uint8_t one = 1;
    dbCodecKeySchedule(slot, &one, 0);
    EXPECT_TRUE(slot.noKey);
}

TEST(DbCodec, PagesPassUnchangedWithoutAKeyOrWithoutRoom)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> key;
        uint32_t reserve;
    };
    const Case cases[] = {
        {"no key", {}, dbCodecReserveBytes},
        {"no reserve", someKey, 0},
        {"reserve too small", someKey, 16},
        {"usable size not a multiple of 16", someKey, 40},
    };
    for (const Case& c : cases) {
        CodecPointer codec = makeCodec(c.key, c.reserve);
        std::vector<uint8_t> page = plainPage(3);
        const std::vector<uint8_t> before = page;
        EXPECT_EQ(dbCodecPage(*codec, page.data(), 2, DbCodecEncryptForDatabase), page.data()) << c.name;
        EXPECT_EQ(dbCodecPage(*codec, page.data(), 2, DbCodecDecrypt), page.data()) << c.name;
        EXPECT_EQ(page, before) << c.name;
    }
}

TEST(DbCodec, EveryWriteTakesAFreshNonceAndBothImagesDecrypt)
{
    CodecPointer codec = makeCodec(someKey);
    const std::vector<uint8_t> page = plainPage(9);
    const std::vector<uint8_t> first = encrypted(*codec, page, 2);
    const std::vector<uint8_t> second = encrypted(*codec, page, 2);
    EXPECT_NE(first, second);
    EXPECT_NE(std::memcmp(first.data() + usable + 16, second.data() + usable + 16, 16), 0);
    EXPECT_FALSE(samePayload(first, page));
    EXPECT_TRUE(samePayload(decrypted(*codec, first, 2), page));
    EXPECT_TRUE(samePayload(decrypted(*codec, second, 2), page));
    EXPECT_FALSE(codec->passThrough);
}

TEST(DbCodec, PageOneKeepsItsLayoutFieldsPlain)
{
    CodecPointer codec = makeCodec(someKey);
    const std::vector<uint8_t> page = plainPage(1);
    const std::vector<uint8_t> image = encrypted(*codec, page, 1);
    EXPECT_EQ(std::memcmp(image.data() + 16, page.data() + 16, 8), 0);
    int sameInFirstSixteen = 0;
    for (int i = 0; i < 16; ++i)
        sameInFirstSixteen += image[size_t(i)] == page[size_t(i)];
    EXPECT_LT(sameInFirstSixteen, 4);
    EXPECT_NE(std::memcmp(image.data() + 24, page.data() + 24, 16), 0);
    EXPECT_TRUE(samePayload(decrypted(*codec, image, 1), page));
}

TEST(DbCodec, AFailingMacGivesAZeroPage)
{
    CodecPointer codec = makeCodec(someKey);
    const std::vector<uint8_t> page = plainPage(5);
    const std::vector<uint8_t> image = encrypted(*codec, page, 3);
    const std::vector<uint8_t> zeros(pageSize, 0);

    CodecPointer other = makeCodec({'o', 't', 'h', 'e', 'r'});
    EXPECT_EQ(decrypted(*other, image, 3), zeros) << "wrong key";

    for (size_t at : {size_t(0), size_t(usable - 1), size_t(usable), size_t(usable + 16)}) {
        std::vector<uint8_t> tampered = image;
        tampered[at] ^= 0x01;
        EXPECT_EQ(decrypted(*codec, tampered, 3), zeros) << "flipped byte " << at;
    }
    EXPECT_EQ(decrypted(*codec, image, 1), zeros) << "page 1's rule on another page";
}

// The keystream block j of the on-disk layout: the nonce with bytes 4 and 5 counting.
void keystreamBlock(const DbCodec& codec, const uint8_t nonce[16], uint32_t j, uint8_t out[16])
{
    uint8_t counter[16];
    std::memcpy(counter, nonce, 16);
    const uint32_t value = (nonce[4] + (uint32_t(nonce[5]) << 8) + j) & 0xFFFF;
    counter[4] = uint8_t(value);
    counter[5] = uint8_t(value >> 8);
    dbCodecEncryptBlock(codec.writeKey.roundKeys, counter, out);
}

TEST(DbCodec, TheCounterWrapsInBytesFourAndFiveWithoutCarrying)
{
    CodecPointer codec = makeCodec(someKey);
    const std::vector<uint8_t> page = plainPage(11);
    uint8_t nonce[16] = {1, 2, 3, 4, 0xFF, 0xFF, 0x40, 8, 9, 10, 11, 12, 13, 14, 15, 16};

    std::vector<uint8_t> image(pageSize, 0);
    std::memcpy(image.data(), page.data(), usable);
    dbCodecCbcMac(*codec, 0, page.data(), usable, nonce, image.data() + usable);
    for (uint32_t j = 0; j <= usable / 16; ++j) {
        uint8_t block[16];
        keystreamBlock(*codec, nonce, j, block);
        dbCodecXor(16, image.data() + j * 16, block, image.data() + j * 16);
    }
    std::memcpy(image.data() + usable + 16, nonce, 16);
    EXPECT_TRUE(samePayload(decrypted(*codec, image, 2), page));

    // The same image read as if the counter carried into byte 6 is not the page.
    std::vector<uint8_t> carried = image;
    for (uint32_t j = 1; j <= usable / 16; ++j) {
        uint8_t wrapped[16];
        uint8_t carry[16];
        keystreamBlock(*codec, nonce, j, wrapped);
        uint8_t carriedNonce[16];
        std::memcpy(carriedNonce, nonce, 16);
        carriedNonce[6] = 0x41;
        keystreamBlock(*codec, carriedNonce, j, carry);
        dbCodecXor(16, carried.data() + j * 16, wrapped, carried.data() + j * 16);
        dbCodecXor(16, carried.data() + j * 16, carry, carried.data() + j * 16);
    }
    EXPECT_EQ(decrypted(*codec, carried, 2), std::vector<uint8_t>(pageSize, 0));
}

TEST(DbCodec, ALargerPageSizeReallocatesTheScratch)
{
    CodecPointer codec = makeCodec(someKey);
    std::vector<uint8_t> small = plainPage(2);
    ASSERT_NE(dbCodecPage(*codec, small.data(), 2, DbCodecEncryptForDatabase), nullptr);
    dbCodecSizeChanged(*codec, 4 * pageSize, dbCodecReserveBytes);
    std::vector<uint8_t> large(4 * pageSize, 0x5A);
    const uint8_t* image = dbCodecPage(*codec, large.data(), 2, DbCodecEncryptForDatabase);
    ASSERT_NE(image, nullptr);
    std::vector<uint8_t> copy(image, image + large.size());
    ASSERT_EQ(dbCodecPage(*codec, copy.data(), 2, DbCodecDecrypt), copy.data());
    EXPECT_EQ(std::memcmp(copy.data(), large.data(), 4 * pageSize - dbCodecReserveBytes), 0);
}

} // namespace
} // namespace ovrik::test
