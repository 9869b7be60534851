// The SHA-256 digest (FIPS 180-4) of a byte run, for the URL and group code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vello {

// The 32-byte digest of `length` bytes at `data` (null only with a zero length).
void sha256Digest(const uint8_t* data, size_t length, uint8_t digest[32]);

} // namespace vello
