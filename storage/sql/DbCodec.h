// The page codec of keyed database files: AES-128 in counter mode with a fresh nonce per
// written page and a CBC-MAC of the plaintext, both kept in 32 bytes the engine reserves
// at the end of every page. It works on page buffers alone; `DbCodecVfs.h` puts it
// between the engine and the disk. The block function and key expansion are mbedtls's.
//
// On-disk page (P the page size, R ≥ 32 the reserve, U = P − R a multiple of 16): bytes
// 0 … U − 1 the payload XORed with keystream blocks 0 … U/16 − 1 (page 1 keeps bytes 16
// to 23, the header's page-size, version, reserve and payload-fraction fields, in plain);
// U … U + 15 the MAC XORed with keystream block U/16; U + 16 … U + 31 the nonce in plain.
// Keystream block j encrypts the nonce with its bytes 4 and 5, a 16-bit little-endian
// counter, increased by j modulo 65536; nothing carries into byte 6.
#pragma once

#include <mbedtls/aes.h>

#include <cstddef>
#include <cstdint>

namespace ovrik {

inline constexpr uint32_t dbCodecReserveBytes = 32;
inline constexpr uint32_t dbCodecBlockSize = 16;

// The operation codes of `dbCodecPage`: bit 0 selects `readKey` (clear: `writeKey`), bit 1
// asks for a fresh keystream, bit 2 encrypts for writing (clear: decrypts after reading).
enum DbCodecOperation : int {
    DbCodecDecrypt = 3,
    DbCodecEncryptForDatabase = 6,
    DbCodecEncryptForJournal = 7,
};

// One key slot. `roundKeys` is mbedtls's expansion of `keyBytes`; it points into itself,
// so a slot is copied with `dbCodecCopyKey`, never by assignment.
struct DbCodecKey {
    // The number of key bytes given, capped at 16; 0 when the slot has no key.
    uint8_t keyLength;
    // Pages pass through a slot that was given no key.
    bool noKey;
    mbedtls_aes_context roundKeys;
    uint8_t keyBytes[16];
};

// The codec state of one database file, allocated zero-filled by `dbCodecNew`.
struct DbCodec {
    // Encrypts pages for the database file; the key `dbCodecGetKey` hands out.
    DbCodecKey writeKey;
    // Decrypts pages read back and encrypts journal pages: a copy of `writeKey` outside a
    // re-encryption, the old key during one.
    DbCodecKey readKey;
    // Whether the last transform's slot had no key.
    bool passThrough;
    // The scratch buffer could not be allocated: every later transform fails.
    bool allocFailed;
    // As last reported; 32 bits since the engine's largest page, 65536 bytes, does not fit
    // in 16.
    uint32_t pageSize;
    uint32_t usableSize;
    // 2 × `scratchPageSize` + 8 bytes: the keystream from offset 0 and, from
    // `scratchPageSize` + 4, `output`, the encrypted copy of a page being written.
    uint8_t* scratch;
    uint8_t* output;
    // The page size `scratch` was sized for; a larger one reported later reallocates it.
    uint32_t scratchPageSize;
};

// A zero-filled codec with both slots empty, or null when memory ran out.
DbCodec* dbCodecNew();

// Fills `slot` from `key`: a null key or a length of 0 or less marks it `noKey`; a short key
// is repeated to 16 bytes and bytes after the 16th are ignored.
void dbCodecKeySchedule(DbCodecKey& slot, const uint8_t* key, int length);

// Makes `target` the same key as `source` (its own round keys, expanded again).
void dbCodecCopyKey(DbCodecKey& target, const DbCodecKey& source);

// Wipes a slot's key bytes and round keys.
void dbCodecWipeKey(DbCodecKey& slot);

// One AES-128 encryption of a 16-byte block.
void dbCodecEncryptBlock(const mbedtls_aes_context& roundKeys, const uint8_t input[16], uint8_t output[16]);

// The CBC-MAC of `length` bytes (a multiple of 16) under the slot (0 `writeKey`, 1
// `readKey`), its chaining value starting as the encryption of `initial`.
void dbCodecCbcMac(const DbCodec& codec, int slot, const uint8_t* payload, size_t length, const uint8_t initial[16],
                   uint8_t mac[16]);

// out = a XOR b; `length` is a multiple of 4.
void dbCodecXor(size_t length, const uint8_t* a, const uint8_t* b, uint8_t* out);

// Transforms one page of `pageSize` bytes. Encrypting draws a nonce, writes it into the
// reserved bytes of `page` (which keeps its plaintext payload) and returns `output`,
// valid until the next transform; decrypting works in place and returns `page`, zero-filled
// when its MAC fails. Null when the scratch buffer or a nonce could not be had. A file
// without room for the codec, or a slot without a key, passes `page` through unchanged.
uint8_t* dbCodecPage(DbCodec& codec, uint8_t* page, uint32_t pageNumber, int operation);

// Takes the page size and reserve the engine now uses.
void dbCodecSizeChanged(DbCodec& codec, uint32_t pageSize, uint32_t reservedBytes);

// Frees the scratch buffer, wipes the whole codec (both keys) and frees it.
void dbCodecFree(DbCodec* codec);

// Whether a file with this page size and reserve has room for the codec.
constexpr bool dbCodecHasRoom(uint32_t pageSize, uint32_t reservedBytes)
{
    return reservedBytes >= dbCodecReserveBytes && reservedBytes < pageSize
        && (pageSize - reservedBytes) % dbCodecBlockSize == 0;
}

} // namespace ovrik
