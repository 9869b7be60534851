#include "storage/sql/DbCodec.h"

#include "platform/SystemRandom.h"

#include <mbedtls/platform_util.h>

#include <cstdlib>
#include <cstring>

namespace ovrik {
namespace {

// Page 1's header fields the codec leaves in plain: page size, file-format versions,
// reserve and payload fractions, so a file tells its layout without the key.
constexpr uint32_t plainHeaderStart = 16;
constexpr uint32_t plainHeaderEnd = 24;

DbCodecKey& slotOf(DbCodec& codec, int operation)
{
    return (operation & 1) != 0 ? codec.readKey : codec.writeKey;
}

// The nonce with its 16-bit little-endian counter in bytes 4 and 5 increased by `j`,
// wrapping without a carry: the input of keystream block j.
void counterBlock(const uint8_t nonce[16], uint32_t j, uint8_t counter[16])
{
    const uint32_t value = ((nonce[4] | (uint32_t(nonce[5]) << 8)) + j) & 0xFFFF;
    counter[4] = uint8_t(value);
    counter[5] = uint8_t(value >> 8);
}

// Keystream blocks 0 … usable/16 into `keystream` and the CBC-MAC of the payload's
// plaintext into `mac`, in one pass. The MAC is one serial chain of block encryptions;
// the keystream's are independent, and placing keystream block j beside the MAC's step j
// lets the processor run the one while the other waits. Encrypting, `page` holds the
// plaintext; decrypting (`decrypt`), `page` holds the image and each payload block is
// decrypted in place just before the MAC takes it, the MAC block after the loop. Page 1
// keeps its plain header bytes as they are.
void keystreamAndMac(const DbCodecKey& slot, const uint8_t nonce[16], uint8_t* page, uint32_t usable,
                     uint32_t pageNumber, bool decrypt, uint8_t* keystream, uint8_t mac[16])
{
    const uint32_t blocks = usable / dbCodecBlockSize;
    uint8_t header[plainHeaderEnd - plainHeaderStart];
    if (decrypt && pageNumber == 1)
        std::memcpy(header, page + plainHeaderStart, sizeof header);
    // Decrypts block j of the image in place.
    const auto decryptBlock = [&](uint32_t j) {
        uint8_t* const block = page + j * dbCodecBlockSize;
        dbCodecXor(dbCodecBlockSize, block, keystream + j * dbCodecBlockSize, block);
        if (pageNumber == 1 && j == plainHeaderStart / dbCodecBlockSize)
            std::memcpy(page + plainHeaderStart, header, sizeof header);
    };

    uint8_t counter[16];
    std::memcpy(counter, nonce, sizeof counter);
    uint8_t chain[16];
    dbCodecEncryptBlock(slot.roundKeys, nonce, chain);
    for (uint32_t j = 0; j < blocks; ++j) {
        counterBlock(nonce, j, counter);
        dbCodecEncryptBlock(slot.roundKeys, counter, keystream + j * dbCodecBlockSize);
        if (decrypt)
            decryptBlock(j);
        dbCodecXor(dbCodecBlockSize, chain, page + j * dbCodecBlockSize, chain);
        dbCodecEncryptBlock(slot.roundKeys, chain, chain);
    }
    counterBlock(nonce, blocks, counter);
    dbCodecEncryptBlock(slot.roundKeys, counter, keystream + blocks * dbCodecBlockSize);
    if (decrypt)
        decryptBlock(blocks);
    std::memcpy(mac, chain, sizeof chain);
    mbedtls_platform_zeroize(chain, sizeof chain);
    mbedtls_platform_zeroize(header, sizeof header);
}

// Sizes `scratch` for the current page size; false when memory ran out.
bool ensureScratch(DbCodec& codec)
{
    if (codec.scratch && codec.scratchPageSize >= codec.pageSize)
        return true;
    const size_t bytes = 2 * size_t(codec.pageSize) + 8;
    auto* scratch = static_cast<uint8_t*>(std::calloc(1, bytes));
    if (!scratch) {
        codec.allocFailed = true;
        return false;
    }
    if (codec.scratch) {
        mbedtls_platform_zeroize(codec.scratch, 2 * size_t(codec.scratchPageSize) + 8);
        std::free(codec.scratch);
    }
    codec.scratch = scratch;
    codec.scratchPageSize = codec.pageSize;
    codec.output = scratch + codec.pageSize + 4;
    return true;
}

bool sameBytes(const uint8_t* a, const uint8_t* b, size_t length)
{
    uint8_t difference = 0;
    for (size_t i = 0; i < length; ++i)
        difference |= a[i] ^ b[i];
    return difference == 0;
}

} // namespace

DbCodec* dbCodecNew()
{
    auto* codec = static_cast<DbCodec*>(std::calloc(1, sizeof(DbCodec)));
    if (!codec)
        return nullptr;
    mbedtls_aes_init(&codec->writeKey.roundKeys);
    mbedtls_aes_init(&codec->readKey.roundKeys);
    return codec;
}

void dbCodecKeySchedule(DbCodecKey& slot, const uint8_t* key, int length)
{
    if (!key || length <= 0) {
        slot.keyLength = 0;
        slot.noKey = true;
        return;
    }
    const int used = length < 16 ? length : 16;
    for (int i = 0; i < 16; ++i)
        slot.keyBytes[i] = key[i % used];
    slot.keyLength = uint8_t(used);
    slot.noKey = false;
    mbedtls_aes_setkey_enc(&slot.roundKeys, slot.keyBytes, 128);
}

void dbCodecCopyKey(DbCodecKey& target, const DbCodecKey& source)
{
    if (&target == &source)
        return;
    dbCodecWipeKey(target);
    target.keyLength = source.keyLength;
    target.noKey = source.noKey;
    std::memcpy(target.keyBytes, source.keyBytes, sizeof target.keyBytes);
    if (!target.noKey)
        mbedtls_aes_setkey_enc(&target.roundKeys, target.keyBytes, 128);
}

void dbCodecWipeKey(DbCodecKey& slot)
{
    mbedtls_aes_free(&slot.roundKeys);
    mbedtls_platform_zeroize(slot.keyBytes, sizeof slot.keyBytes);
    mbedtls_aes_init(&slot.roundKeys);
}

void dbCodecEncryptBlock(const mbedtls_aes_context& roundKeys, const uint8_t input[16], uint8_t output[16])
{
    // mbedtls takes the context by non-const pointer but only reads it when encrypting.
    mbedtls_aes_crypt_ecb(const_cast<mbedtls_aes_context*>(&roundKeys), MBEDTLS_AES_ENCRYPT, input, output);
}

void dbCodecCbcMac(const DbCodec& codec, int slot, const uint8_t* payload, size_t length, const uint8_t initial[16],
                   uint8_t mac[16])
{
    const mbedtls_aes_context& keys = (slot & 1) != 0 ? codec.readKey.roundKeys : codec.writeKey.roundKeys;
    uint8_t chain[16];
    dbCodecEncryptBlock(keys, initial, chain);
    for (size_t offset = 0; offset < length; offset += dbCodecBlockSize) {
        dbCodecXor(dbCodecBlockSize, chain, payload + offset, chain);
        dbCodecEncryptBlock(keys, chain, chain);
    }
    std::memcpy(mac, chain, sizeof chain);
    mbedtls_platform_zeroize(chain, sizeof chain);
}

void dbCodecXor(size_t length, const uint8_t* a, const uint8_t* b, uint8_t* out)
{
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t x;
        uint64_t y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        x ^= y;
        std::memcpy(out + i, &x, 8);
    }
    for (; i < length; i += 4) {
        uint32_t x;
        uint32_t y;
        std::memcpy(&x, a + i, 4);
        std::memcpy(&y, b + i, 4);
        x ^= y;
        std::memcpy(out + i, &x, 4);
    }
}

uint8_t* dbCodecPage(DbCodec& codec, uint8_t* page, uint32_t pageNumber, int operation)
{
    if (codec.allocFailed)
        return nullptr;
    // A file not created for the codec keeps its pages plain.
    if (!dbCodecHasRoom(codec.pageSize, codec.pageSize - codec.usableSize))
        return page;
    if (!ensureScratch(codec))
        return nullptr;

    DbCodecKey& slot = slotOf(codec, operation);
    codec.passThrough = slot.noKey;
    if (slot.noKey)
        return page;

    const uint32_t usable = codec.usableSize;
    const bool encrypting = (operation & 4) != 0;
    uint8_t nonce[16];
    if (encrypting) {
        if (!platform::fillFromSystemRandom(nonce))
            return nullptr;
        std::memcpy(page + usable + dbCodecBlockSize, nonce, sizeof nonce);
    } else {
        std::memcpy(nonce, page + usable + dbCodecBlockSize, sizeof nonce);
    }

    uint8_t* keystream = codec.scratch;
    const bool fresh = (operation & 2) != 0;
    const int slotIndex = operation & 1;
    if (encrypting) {
        uint8_t* output = codec.output;
        if (fresh)
            keystreamAndMac(slot, nonce, page, usable, pageNumber, false, keystream, page + usable);
        else
            dbCodecCbcMac(codec, slotIndex, page, usable, nonce, page + usable);
        dbCodecXor(usable + dbCodecBlockSize, page, keystream, output);
        // The nonce and any reserved bytes past the codec's own travel as they are.
        std::memcpy(output + usable + dbCodecBlockSize, page + usable + dbCodecBlockSize,
                    codec.pageSize - usable - dbCodecBlockSize);
        if (pageNumber == 1)
            std::memcpy(output + plainHeaderStart, page + plainHeaderStart, plainHeaderEnd - plainHeaderStart);
        return output;
    }

    uint8_t mac[16];
    if (fresh) {
        keystreamAndMac(slot, nonce, page, usable, pageNumber, true, keystream, mac);
    } else {
        dbCodecXor(usable + dbCodecBlockSize, page, keystream, page);
        if (pageNumber == 1) {
            dbCodecXor(plainHeaderEnd - plainHeaderStart, page + plainHeaderStart, keystream + plainHeaderStart,
                       page + plainHeaderStart);
        }
        dbCodecCbcMac(codec, slotIndex, page, usable, nonce, mac);
    }
    if (!sameBytes(mac, page + usable, sizeof mac))
        std::memset(page, 0, codec.pageSize);
    return page;
}

void dbCodecSizeChanged(DbCodec& codec, uint32_t pageSize, uint32_t reservedBytes)
{
    codec.pageSize = pageSize;
    codec.usableSize = reservedBytes < pageSize ? pageSize - reservedBytes : 0;
}

void dbCodecFree(DbCodec* codec)
{
    if (!codec)
        return;
    if (codec->scratch) {
        mbedtls_platform_zeroize(codec->scratch, 2 * size_t(codec->scratchPageSize) + 8);
        std::free(codec->scratch);
    }
    mbedtls_aes_free(&codec->writeKey.roundKeys);
    mbedtls_aes_free(&codec->readKey.roundKeys);
    mbedtls_platform_zeroize(codec, sizeof(DbCodec));
    std::free(codec);
}

} // namespace ovrik
