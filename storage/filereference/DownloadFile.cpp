#include "storage/filereference/DownloadFile.h"

#include "player/host/CorePlayer.h"

#include "storage/files/FileHandle.h"
#include "storage/files/FileManager.h"

namespace vello {

namespace {

class HandleWriter final : public DownloadFileWriter {
public:
    HandleWriter(std::unique_ptr<FILEWrapper> handle, bool& written)
        : m_handle(std::move(handle))
        , m_written(written)
    {
    }
    bool write(const uint8_t* bytes, int32_t count) override
    {
        if (!m_handle || count < 0 || !m_handle->write(bytes, uint32_t(count)))
            return false;
        m_written = true;
        return true;
    }
    void remove() override { m_handle.reset(); }
    void close() override
    {
        if (m_handle)
            m_handle->flush();
        m_handle.reset();
    }

private:
    std::unique_ptr<FILEWrapper> m_handle;
    bool& m_written;
};

} // namespace

DownloadFile::DownloadFile(CorePlayer& player, std::string path, std::unique_ptr<SaveDialogResult> result)
    : m_player(player)
    , m_path(std::move(path))
    , m_result(std::move(result))
{
}

DownloadFile::~DownloadFile() = default;

OSXFileManager& DownloadFile::files()
{
    if (CTFileManager* const own = m_player.services().m_fileManager2.get())
        return *own;
    if (!m_ownFiles)
        m_ownFiles = std::make_unique<CTFileManager>();
    return *m_ownFiles;
}

std::unique_ptr<DownloadFileWriter> DownloadFile::makeWriter(const CTFileManager*)
{
    std::unique_ptr<FILEWrapper> handle =
        openFileHandle(files(), m_path, filemode::kWrite | filemode::kCreate | filemode::kTruncate);
    if (!handle)
        return nullptr;
    return std::make_unique<HandleWriter>(std::move(handle), m_written);
}

bool DownloadFile::finalize(const std::string&, const std::string&)
{
    m_kept = m_written;
    return m_kept;
}

void DownloadFile::cleanUp(const CTFileManager*)
{
    // A download that did not complete leaves no partial file behind.
    if (m_written && !m_kept)
        files().deleteFile(m_path);
}

} // namespace vello
