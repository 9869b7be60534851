#include "player/host/PlayerStandIns.h"

#include "platform/Paths.h"

namespace vello {

namespace {

class InputFileReadOnly final : public IVelloFileReadOnly {
public:
    bool open(const std::string& path) { return m_file.open(path); }
    bool read(uint8_t* buffer, int32_t capacity, int32_t& count) override
    {
        const int64_t read = m_file.read(buffer, size_t(capacity < 0 ? 0 : capacity));
        count = read < 0 ? 0 : int32_t(read);
        return read >= 0;
    }
    int64_t size() const override { return m_file.size(); }

private:
    platform::InputFile m_file;
};

} // namespace

bool CTFileManager::applicationSupportDirectory(std::string& path) const
{
    path = platform::expandTilde(platform::applicationSupportDirectory());
    return !path.empty();
}

bool CTFileManager::currentDirectory(std::string& path) const
{
    const std::string bundle = bundleDirectory();
    if (bundle.empty() || bundle.find('/') == std::string::npos)
        return false;
    path = platform::directoryOf(bundle);
    return true;
}

std::unique_ptr<IVelloFileReadOnly> CTFileManager::openForReading(const std::string& path) const
{
    auto file = std::make_unique<InputFileReadOnly>();
    if (!file->open(path))
        return nullptr;
    return file;
}

bool OSXFileManager::colonPathToPosix(const char* path, std::string& posix)
{
    if (!path || !*path)
        return false;
    if (*path == '/') {
        posix = path;
        return true;
    }
    posix = "/";
    for (const char* at = path; *at; ++at)
        posix += *at == ':' ? '/' : *at;
    return true;
}

} // namespace vello
