// The destination of a download: the file the save dialog picked, written through a
// handle of the player's file manager (storage/files).
#pragma once

#include "player/host/DownloadUrlStream.h"
#include "player/host/FileDialogs.h"

#include <memory>
#include <string>

namespace vello {

class CorePlayer;
class OSXFileManager;

class DownloadFile final : public DownloadFileObject {
public:
    DownloadFile(CorePlayer& player, std::string path, std::unique_ptr<SaveDialogResult> result);
    ~DownloadFile() override;

    std::unique_ptr<DownloadFileWriter> makeWriter(const CTFileManager* files) override;
    bool finalize(const std::string& responseUrl, const std::string& contextUrl) override;
    void cleanUp(const CTFileManager* files) override;

private:
    OSXFileManager& files();

    CorePlayer& m_player;
    std::string m_path;
    std::unique_ptr<SaveDialogResult> m_result;
    // The manager of a player that has none of its own.
    std::unique_ptr<CTFileManager> m_ownFiles;
    bool m_written = false;
    bool m_kept = false;
};

} // namespace vello
