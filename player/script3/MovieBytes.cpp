#include "player/script3/MovieBytes.h"

#include "player/core/SParserBuffer.h"

#include "vm/builtins/ByteArray.h"

namespace ovrik {

namespace {

void releaseRecord(void* record)
{
    static_cast<vello::SParserBuffer*>(record)->release();
}

bool insideRecord(const vello::SParserBuffer& record, const uint8_t* bytes, uint32_t count)
{
    if (!record.data || !bytes || bytes < record.data)
        return false;
    const uint64_t offset = uint64_t(bytes - record.data);
    return offset + count <= uint64_t(record.readableEnd());
}

} // namespace

void viewMovieBytes(ByteArray& array, vello::SParserBuffer* record, const uint8_t* bytes, uint32_t count)
{
    if (!record || !record->owned || !insideRecord(*record, bytes, count)) {
        copyMovieBytes(array, bytes, count);
        return;
    }
    // The array takes over this count and gives it back through the hook.
    record->addRef();
    array.attachSharedBuffer(record, &releaseRecord, bytes, count);
    array.setPosition(0);
}

void copyMovieBytes(ByteArray& array, const uint8_t* bytes, uint32_t count)
{
    if (bytes && count > 0)
        array.write(bytes, count);
    array.setPosition(0);
}

} // namespace ovrik
