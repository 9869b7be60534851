#include "storage/files/FileHandle.h"

#include "storage/files/FileManager.h"

#include <cerrno>
#include <limits>

namespace vello {

using platform::FileDescriptor;

namespace filemode {

bool isValid(uint32_t modes)
{
    constexpr uint32_t kKnown = kRead | kWrite | kCreate | kTruncate | kAppend | kTemporary;
    if ((modes & ~kKnown) != 0 || (modes & (kRead | kWrite)) == 0)
        return false;
    return (modes & (kCreate | kTruncate | kAppend | kTemporary)) == 0 || (modes & kWrite) != 0;
}

} // namespace filemode

bool VelloFileBase::write(const void* data, uint32_t length)
{
    if (!hasFreeSpace()) {
        refuseForSpace();
        return false;
    }
    return writeAt(data, length);
}

bool VelloFileBase::append(const void* data, uint32_t length)
{
    if (!hasFreeSpace()) {
        refuseForSpace();
        return false;
    }
    return appendAt(data, length);
}

bool VelloFileBase::hasFreeSpace()
{
    double free = 0;
    double total = 0;
    if (!m_manager->getVolumeSpace(getPath(), free, total))
        free = total = 0;
    return total / 100 < free;
}

FILEWrapper::FILEWrapper(CoreFileManager* manager, std::unique_ptr<FileDescriptor> handle, std::string path)
    : VelloFileBase(manager)
    , m_handle(std::move(handle))
    , m_path(std::move(path))
{
}

FILEWrapper::~FILEWrapper()
{
    m_handle->close();
    if (m_deleteOnClose)
        (void)platform::unlinkItem(m_path);
}

bool FILEWrapper::measure()
{
    int error = 0;
    const std::optional<uint64_t> length = m_handle->seekToEnd(error);
    if (!length) {
        m_lastError = fileerror::kIOError;
        return false;
    }
    m_size = m_handleOffset = *length;
    return true;
}

bool FILEWrapper::getPosition(uint64_t& position)
{
    position = m_position;
    return true;
}

bool FILEWrapper::getSize(uint64_t& size)
{
    size = m_size;
    return true;
}

bool FILEWrapper::seek(int64_t offset, int whence, uint64_t& newPosition)
{
    m_lastError = 0;
    const uint64_t base = whence == 0 ? m_position : whence == 1 ? 0 : m_size;
    const bool outside = offset < 0 ? uint64_t(0) - uint64_t(offset) > base
                                    : uint64_t(offset) > std::numeric_limits<uint64_t>::max() - base;
    if (outside) {
        m_position = newPosition = 0;
        return fail(fileerror::kIOError);
    }
    m_position = newPosition = base + uint64_t(offset);
    return true;
}

bool FILEWrapper::read(void* buffer, uint32_t length, uint32_t& got)
{
    const bool resync = m_lastError != 0 || m_handleOffset != m_position;
    m_lastError = 0;
    got = 0;
    if (m_position >= m_size)
        return true;
    if (resync && !moveHandleTo(m_position))
        return fail(fileerror::kIOError);
    int error = 0;
    const int64_t count = m_handle->read(buffer, length, error);
    if (count < 0)
        return fail(errnoToFileError(error));
    m_position += uint64_t(count);
    m_handleOffset += uint64_t(count);
    got = uint32_t(count);
    return true;
}

bool FILEWrapper::writeAt(const void* data, uint32_t length)
{
    const bool resync = m_lastError != 0 || m_handleOffset != m_position;
    m_lastError = 0;
    if (m_size < m_position) {
        if (m_handle->truncate(m_position) != 0 || !moveHandleTo(m_position))
            return fail(fileerror::kIOError);
    } else if (resync && !moveHandleTo(m_position)) {
        return fail(fileerror::kIOError);
    }
    if (const int error = m_handle->writeAll(data, length)) {
        // The handle's offset is no longer known.
        m_handleOffset = std::numeric_limits<uint64_t>::max();
        return fail(error == ENOSPC || error == EDQUOT ? fileerror::kInsufficientSpace : fileerror::kIOError);
    }
    m_position += length;
    int error = 0;
    const std::optional<uint64_t> end = m_handle->seekToEnd(error);
    if (!end)
        return fail(fileerror::kIOError);
    m_size = m_handleOffset = *end;
    return true;
}

bool FILEWrapper::appendAt(const void* data, uint32_t length)
{
    m_lastError = 0;
    int error = 0;
    const std::optional<uint64_t> end = m_handle->seekToEnd(error);
    if (!end)
        return fail(fileerror::kIOError);
    m_position = m_handleOffset = *end;
    return writeAt(data, length);
}

bool FILEWrapper::truncate()
{
    m_lastError = 0;
    // The handle is put at the cut too, so the next read or write needs no move.
    if (m_handle->truncate(m_position) != 0 || !moveHandleTo(m_position))
        return fail(fileerror::kIOError);
    m_size = m_position;
    return true;
}

bool FILEWrapper::flush()
{
    m_lastError = 0;
    (void)m_handle->sync();
    return true;
}

void FILEWrapper::refuseForSpace()
{
    m_lastError = fileerror::kInsufficientSpace;
}

bool FILEWrapper::fail(int32_t error)
{
    m_lastError = error;
    return false;
}

bool FILEWrapper::moveHandleTo(uint64_t offset)
{
    int error = 0;
    if (!m_handle->seekTo(offset, error))
        return false;
    m_handleOffset = offset;
    return true;
}

std::unique_ptr<FILEWrapper> openFileHandle(OSXFileManager& manager, const std::string& path, uint32_t modes)
{
    if (!filemode::isValid(modes))
        return nullptr;
    std::string target = path;
    if ((modes & filemode::kTemporary) && !manager.createTempFilePath(target))
        return nullptr;
    const bool exists = platform::fileAttributes(target, true).has_value();
    if ((modes & filemode::kTruncate) && exists) {
        FileDescriptor truncating;
        if (truncating.open(target, FileDescriptor::Access::Write) != 0 || truncating.truncate(0) != 0)
            return nullptr;
    }
    if ((modes & filemode::kCreate) && !exists && platform::makeEmptyFile(target) != 0) {
        manager.setLastError(fileerror::kIOError);
        return nullptr;
    }
    const std::optional<platform::FileAttributes> found = platform::fileAttributes(target, true);
    if (!found) {
        manager.setLastError(fileerror::kDoesNotExist);
        return nullptr;
    }
    // The system opens a directory for reading as readily as a file; no handle serves one.
    if (found->type == platform::FileAttributes::Type::Directory) {
        manager.setLastError(fileerror::kNotAFile);
        return nullptr;
    }
    const bool reads = modes & filemode::kRead;
    const bool writes = modes & filemode::kWrite;
    auto handle = std::make_unique<FileDescriptor>();
    const auto access = reads && writes ? FileDescriptor::Access::ReadWrite
                        : reads         ? FileDescriptor::Access::Read
                                        : FileDescriptor::Access::Write;
    if (handle->open(target, access) != 0) {
        if ((reads && !platform::isReadable(target)) || (writes && !platform::isWritable(target)))
            manager.setLastError(fileerror::kAccessDenied);
        return nullptr;
    }
    auto wrapper = std::make_unique<FILEWrapper>(&manager, std::move(handle), std::move(target));
    // Placing an append handle at the end needs no step here: the wrapper measures the
    // length, which leaves the descriptor there, and its position starts at 0 either way.
    (void)wrapper->measure();
    return wrapper;
}

} // namespace vello
