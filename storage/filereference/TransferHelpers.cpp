#include "storage/filereference/TransferHelpers.h"

#include "storage/files/FileHandle.h"

#include "vm/builtins/ByteArray.h"

#include <algorithm>

namespace vello {

bool TransferChunk::fillFromFile(IVelloFileReadOnly& file)
{
    count = 0;
    uint64_t position = 0;
    uint64_t size = 0;
    if (!file.getPosition(position) || !file.getSize(size))
        return false;
    const uint64_t left = position < size ? size - position : 0;
    const uint32_t wanted = uint32_t(std::min<uint64_t>(capacity, left));
    uint32_t got = 0;
    const bool read = file.read(buffer.get(), wanted, got);
    count = read ? got : 0;
    return read;
}

uint32_t TransferChunk::writeToFile(IVelloFileAppendOnly& file)
{
    if (count == 0)
        return 0;
    return file.append(buffer.get(), count) ? count : 0;
}

uint32_t TransferChunk::appendToByteArray(ovrik::ByteArrayObject& array)
{
    array.byteArray().write(buffer.get(), count);
    return count;
}

uint32_t TransferChunk::fillFromByteArray(ovrik::ByteArrayObject& array)
{
    ovrik::ByteArray& bytes = array.byteArray();
    const uint32_t taken = std::min(capacity, bytes.available());
    if (taken > 0)
        bytes.read(buffer.get(), taken);
    count = taken;
    return taken;
}

} // namespace vello
