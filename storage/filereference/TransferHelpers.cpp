#include "storage/filereference/TransferHelpers.h"

#include "storage/files/FileHandle.h"
#include "storage/files/FileManager.h"

#include "vm/builtins/ByteArray.h"

#include <algorithm>

namespace vello {

// ---- The upload body

MultipartUploadBody::MultipartUploadBody(CTFileManager* files)
    : fileManager(files)
{
}

MultipartUploadBody::~MultipartUploadBody() = default;

bool MultipartUploadBody::openFile(const std::string& path)
{
    file = fileManager ? fileManager->openFileForRead(path) : nullptr;
    return file != nullptr;
}

void MultipartUploadBody::setBufferSize(uint32_t fileSize)
{
    capacity = std::min(fileSize, kChunkBytes);
    buffer = std::make_unique<uint8_t[]>(capacity);
    position = 0;
    filled = 0;
}

uint32_t MultipartUploadBody::nextFileChunk(uint32_t maximum)
{
    if (position < filled)
        return filled - position;
    position = 0;
    filled = 0;
    uint32_t got = 0;
    if (!file || !file->read(buffer.get(), std::min(maximum, capacity), got))
        return 0;
    filled = got;
    return got;
}

// ---- The transfer chunk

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
