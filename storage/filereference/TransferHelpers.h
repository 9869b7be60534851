// The block a load or save worker and the main thread pass back and forth: the worker
// fills it from the file or writes it out, the main thread appends it to the loaded
// array or fills it from the array being saved. Bytes move as they are.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace ovrik {
class ByteArrayObject;
}

namespace vello {

class CTFileManager;
class IVelloFileAppendOnly;
class IVelloFileReadOnly;

// One upload's request body and the file it reads: the content-type text, the bytes
// before and after the file, the form boundary, and the buffer the file goes through
// in pieces. Made for one send on the main thread and gone after it.
struct MultipartUploadBody {
    // The largest piece of the file read at once.
    static constexpr uint32_t kChunkBytes = 32768;

    explicit MultipartUploadBody(CTFileManager* files);
    ~MultipartUploadBody();
    MultipartUploadBody(const MultipartUploadBody&) = delete;
    MultipartUploadBody& operator=(const MultipartUploadBody&) = delete;

    // False (no file) without a file manager or when the file does not open.
    bool openFile(const std::string& path);
    // The buffer for a file of `fileSize` bytes: the smaller of it and a chunk.
    void setBufferSize(uint32_t fileSize);
    // The bytes ready at `buffer` + `position`: what the last read left unsent, else a
    // new read of up to `maximum` bytes (0 at the end of the file or when it fails). The
    // unsent bytes are counted from what the read delivered, so a file that shrinks
    // never sends bytes that were not read.
    uint32_t nextFileChunk(uint32_t maximum);

    std::string contentType;
    std::string head;
    std::string tail;
    std::string boundary;
    std::unique_ptr<uint8_t[]> buffer;
    uint32_t capacity = 0;
    // The first unsent byte; equal to `filled` when nothing is left unsent.
    uint32_t position = 0;
    uint32_t filled = 0;
    bool unencoded = false;
    std::unique_ptr<IVelloFileReadOnly> file;
    CTFileManager* fileManager;
};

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
