#include "media/stream/containers/ByteSources.h"

#include "memory/SystemAlloc.h"
#include "storage/files/FileHandle.h"
#include "storage/files/FileManager.h"

#include <algorithm>
#include <cstring>

namespace media {

namespace {

template <class T>
void put(T* out, T value)
{
    if (out)
        *out = value;
}

// The forwarding of the file-backed sources, with the outputs of a source that has no
// file.
bool forwardSeek(vello::IVelloFileReadOnly* file, int64_t offset, int whence, int64_t* newPosition)
{
    uint64_t position = 0;
    if (!file || !file->seek(offset, whence, position)) {
        put<int64_t>(newPosition, file ? int64_t(position) : -1);
        return false;
    }
    put(newPosition, int64_t(position));
    return true;
}

bool forwardRead(vello::IVelloFileReadOnly* file, void* destination, uint32_t length, uint32_t* got)
{
    uint32_t count = 0;
    const bool ok = file && file->read(destination, length, count);
    put(got, count);
    return ok;
}

bool forwardTell(vello::IVelloFileReadOnly* file, int64_t* position)
{
    uint64_t at = 0;
    if (!file) {
        put<int64_t>(position, -1);
        return false;
    }
    const bool ok = file->getPosition(at);
    put(position, int64_t(at));
    return ok;
}

bool forwardSize(vello::IVelloFileReadOnly* file, int64_t* size)
{
    uint64_t bytes = 0;
    const bool ok = file && file->getSize(bytes);
    put(size, int64_t(bytes));
    return ok;
}

} // namespace

void* BaseIO::operator new(size_t size)
{
    return Gelmo::systemAlloc(size, Gelmo::AllocFlags::Zero);
}

void BaseIO::operator delete(void* block)
{
    Gelmo::systemFree(block);
}

void BaseIO::lock(bool restorePosition)
{
    m_lock.enter();
    if (!restorePosition)
        return;
    if (m_savedPosition == -1)
        tell(&m_savedPosition);
    else
        seekTo(m_savedPosition, SeekBegin);
}

void BaseIO::unlock(bool savePosition)
{
    if (savePosition)
        tell(&m_savedPosition);
    m_lock.leave();
}

bool BaseIO::seekTo(int64_t offset, int whence)
{
    int64_t scratch = 0;
    return seek(offset, whence, &scratch);
}

MemIO::~MemIO()
{
    for (auto& page : m_pages) {
        if (!page)
            break;
        Gelmo::systemFree(page);
        page = nullptr;
    }
}

bool MemIO::open()
{
    m_isOpen = true;
    return true;
}

bool MemIO::seek(int64_t offset, int whence, int64_t* newPosition)
{
    int64_t position = m_position;
    bool inRange = true;
    if (whence == SeekBegin)
        position = offset;
    else if (whence == SeekEnd)
        inRange = !__builtin_add_overflow(m_size, offset, &position);
    else if (whence == SeekCurrent)
        inRange = !__builtin_add_overflow(m_position, offset, &position);
    // A read below 0 would index before the page table.
    if (!inRange || position < 0) {
        put<int64_t>(newPosition, -1);
        return false;
    }
    m_position = std::min(position, m_size);
    put(newPosition, m_position);
    return true;
}

bool MemIO::read(void* destination, uint32_t length, uint32_t* got)
{
    const int64_t n = std::min(m_position + int64_t(length), m_size) - m_position;
    auto* out = static_cast<uint8_t*>(destination);
    int64_t at = m_position;
    for (int64_t left = n; left > 0;) {
        const int64_t offset = at % kPageSize;
        const int64_t piece = std::min(left, kPageSize - offset);
        std::memcpy(out, m_pages[at / kPageSize] + offset, size_t(piece));
        out += piece;
        at += piece;
        left -= piece;
    }
    m_position += std::max<int64_t>(n, 0);
    put(got, uint32_t(std::max<int64_t>(n, 0)));
    return true;
}

bool MemIO::write(const void* source, uint32_t length)
{
    if (length == 0)
        return true;
    if (m_position + int64_t(length) > kCapacity)
        return false;
    const auto* in = static_cast<const uint8_t*>(source);
    for (int64_t left = length; left > 0;) {
        const int64_t offset = m_position % kPageSize;
        const int64_t piece = std::min(left, kPageSize - offset);
        uint8_t*& page = m_pages[m_position / kPageSize];
        if (!page)
            page = static_cast<uint8_t*>(Gelmo::systemAlloc(size_t(kPageSize)));
        std::memcpy(page + offset, in, size_t(piece));
        in += piece;
        m_position += piece;
        left -= piece;
    }
    m_size = m_position;
    return true;
}

bool MemIO::tell(int64_t* position)
{
    put(position, m_position);
    return m_position >= 0;
}

bool MemIO::size(int64_t* size)
{
    put(size, m_size);
    return m_size >= 0;
}

size_t MemIO::pageCount() const
{
    return size_t(std::find(std::begin(m_pages), std::end(m_pages), nullptr) - std::begin(m_pages));
}

ReadFileIO::ReadFileIO(std::string path, vello::CoreFileManager* fileManager)
    : m_path(std::move(path))
    , m_fileManager(fileManager)
{
}

ReadFileIO::~ReadFileIO()
{
    Gelmo::CriticalSectionGuard guard(criticalSection());
    m_file.reset();
}

bool ReadFileIO::open()
{
    Gelmo::CriticalSectionGuard guard(criticalSection());
    m_file = m_fileManager ? m_fileManager->openFileForRead(m_path) : nullptr;
    return m_file != nullptr;
}

bool ReadFileIO::seek(int64_t offset, int whence, int64_t* newPosition)
{
    return forwardSeek(m_file.get(), offset, whence, newPosition);
}

bool ReadFileIO::read(void* destination, uint32_t length, uint32_t* got)
{
    return forwardRead(m_file.get(), destination, length, got);
}

bool ReadFileIO::write(const void*, uint32_t)
{
    return false;
}

bool ReadFileIO::tell(int64_t* position)
{
    return forwardTell(m_file.get(), position);
}

bool ReadFileIO::size(int64_t* size)
{
    return forwardSize(m_file.get(), size);
}

TempFileIO::TempFileIO(vello::CoreFileManager* fileManager)
    : m_fileManager(fileManager)
{
}

TempFileIO::~TempFileIO()
{
    Gelmo::CriticalSectionGuard guard(criticalSection());
    m_file.reset();
}

bool TempFileIO::open()
{
    Gelmo::CriticalSectionGuard guard(criticalSection());
    m_file = m_fileManager ? m_fileManager->createTempFile() : nullptr;
    return m_file != nullptr;
}

bool TempFileIO::seek(int64_t offset, int whence, int64_t* newPosition)
{
    return forwardSeek(m_file.get(), offset, whence, newPosition);
}

bool TempFileIO::read(void* destination, uint32_t length, uint32_t* got)
{
    return forwardRead(m_file.get(), destination, length, got);
}

bool TempFileIO::write(const void* source, uint32_t length)
{
    return m_file && m_file->write(source, length);
}

bool TempFileIO::tell(int64_t* position)
{
    return forwardTell(m_file.get(), position);
}

bool TempFileIO::size(int64_t* size)
{
    return forwardSize(m_file.get(), size);
}

} // namespace media
