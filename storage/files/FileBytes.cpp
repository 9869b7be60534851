#include "storage/files/FileBytes.h"

#include "storage/files/FileManager.h"

#include <limits>

namespace vello {

bool clampInt64ToUint32(int64_t value, uint32_t& out)
{
    if (value < 0) {
        out = 0;
        return true;
    }
    if (value > int64_t(std::numeric_limits<uint32_t>::max())) {
        out = std::numeric_limits<uint32_t>::max();
        return true;
    }
    out = uint32_t(value);
    return false;
}

bool writeFileBytes(CoreFileManager& manager, const std::string& path, const void* data, uint32_t length, int mode)
{
    uint32_t modes = filemode::kWrite | filemode::kCreate;
    if (mode == 1)
        modes |= filemode::kTruncate;
    auto file = manager.openFile(path, modes);
    if (!file)
        return false;
    bool written = file->write(data, length);
    file.reset();
    return written;
}

bool readFileBytesExactly(CoreFileManager& manager, const std::string& path, void* buffer, uint32_t length)
{
    auto file = manager.openFile(path, filemode::kRead);
    if (!file)
        return false;
    uint32_t got = 0;
    bool read = file->read(buffer, length, got);
    file.reset();
    return read && got == length;
}

} // namespace vello
