// The input layout of db_codec_page_fuzz, shared by the target and its seed writer: a mode
// byte (bits 0 and 1 the page size 512 << n, bit 2 page 1 rather than page 2, bits 3 and 4
// the reserve 32, 48, 64 or 0), a key length byte (0 to 31), the key, then the page image
// read from a file (cut or padded with zeros to the page size).
#pragma once

#include <cstdint>

namespace ovrik::fuzz {

inline uint32_t fuzzPageSize(uint8_t mode)
{
    return 512u << (mode & 3);
}

inline uint32_t fuzzPageNumber(uint8_t mode)
{
    return (mode & 4) != 0 ? 1 : 2;
}

inline uint32_t fuzzReserve(uint8_t mode)
{
    static constexpr uint32_t reserves[] = {32, 48, 64, 0};
    return reserves[(mode >> 3) & 3];
}

inline int fuzzKeyLength(uint8_t byte)
{
    return byte % 32;
}

} // namespace ovrik::fuzz
