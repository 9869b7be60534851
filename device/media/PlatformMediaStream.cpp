#include "device/media/PlatformMediaStream.h"

#include "platform/FileData.h"

#include <cstring>
#include <limits>
#include <optional>
#include <utility>

namespace ovrik {

void LinuxMediaStream::setFile(std::string path)
{
    m_path = std::move(path);
    m_bytes.clear();
    m_loaded.store(false, std::memory_order_release);
}

bool LinuxMediaStream::load()
{
    if (m_loaded.load(std::memory_order_acquire))
        return true;
    if (m_path.empty())
        return false;
    std::optional<std::string> bytes = platform::readWholeFile(m_path);
    if (!bytes || bytes->size() > std::numeric_limits<uint32_t>::max())
        return false;
    m_bytes.assign(bytes->begin(), bytes->end());
    m_loaded.store(true, std::memory_order_release);
    return true;
}

bool LinuxMediaStream::read(void* destination, uint32_t offset, uint32_t size)
{
    if (offset > m_bytes.size() || m_bytes.size() - offset < size)
        return false;
    if (size > 0)
        std::memcpy(destination, m_bytes.data() + offset, size);
    return true;
}

} // namespace ovrik
