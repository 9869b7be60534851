// The operation script bytearray_fuzz reads, shared with the program that writes its
// seeds: an operation byte (its value modulo kOperationCount) and the operation's
// arguments, in turn, until the input ends.
#pragma once

#include <cstdint>

namespace ovrik::fuzz {

enum ByteArrayOp : uint8_t {
    kWriteInt,         // u32 value
    kWriteShort,       // u16 value
    kWriteDouble,      // u64 bits
    kWriteFloat,       // u32 bits
    kReadTyped,        // u8 kind: Boolean, Byte, UnsignedByte, Short, UnsignedShort, Int,
                       // UnsignedInt, Float, Double
    kSetEndian,        // u8: bit 0 little-endian
    kWriteText,        // u8 kind (bit 0 UTF-8 else Latin-1, bit 1 with writeUTF), u8 n, n bytes
    kReadText,         // u8 kind: readUTF, readUTFBytes, readMultiByte; u16 n
    kReadBytes,        // u16 offset, u16 length: from this array into the other one
    kWriteBytes,       // u16 offset, u16 length: from the other array into this one
    kSetPosition,      // u8 selector: bit 7 a position just below 2^32 (low four bits), else u16
    kSetLength,        // u16 length
    kUncompress,       // u8: bit 0 raw deflate, else zlib; the array is cut to 4 KB first
    kCompress,         // u8: bit 0 raw deflate, else zlib; only arrays of 4 KB at most
    kMisc,             // u8 kind: text, indexed store (u16 index, u8 value), swap the arrays
    kWriteRaw,         // u8 n, n bytes
    kOperationCount,
};

// The most bytes an array is compressed or inflated from: inflated output stays small.
inline constexpr uint32_t kMaxCompressedInput = 4096;

} // namespace ovrik::fuzz
