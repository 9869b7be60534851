// The block a load or save worker and the main thread pass back and forth: the worker
// fills it from the file or writes it out, the main thread appends it to the loaded
// array or fills it from the array being saved. Bytes move as they are.
#pragma once

#include <cstdint>
#include <memory>

namespace ovrik {
class ByteArrayObject;
}

namespace vello {

class IVelloFileAppendOnly;
class IVelloFileReadOnly;

struct TransferChunk {
    // Each worker makes two of this size.
    static constexpr uint32_t kCapacity = 524288;

    explicit TransferChunk(uint32_t size = kCapacity)
        : capacity(size)
        , buffer(new uint8_t[size])
    {
    }

    // The next piece of `file` from its position, never past its end: false (count 0)
    // when the position, the size or the read fails; true with count 0 at the end.
    bool fillFromFile(IVelloFileReadOnly& file);
    // The held bytes appended: count, or 0 when there are none or the append failed.
    uint32_t writeToFile(IVelloFileAppendOnly& file);
    // The held bytes written at the array's position (it grows as needed): count.
    uint32_t appendToByteArray(ovrik::ByteArrayObject& array);
    // Bytes from the array's position, as many as fit and are left (none when the
    // position is at or past the length): the count taken.
    uint32_t fillFromByteArray(ovrik::ByteArrayObject& array);

    uint32_t capacity;
    std::unique_ptr<uint8_t[]> buffer;
    uint32_t count = 0;
};

} // namespace vello
