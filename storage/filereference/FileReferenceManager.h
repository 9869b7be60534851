// The player's file references: the list of every reference, the list of those with a
// transfer or owed events, the one browse request that may be open, and the per-frame
// step that moves the request on and delivers the transfers' events. Every entry of the
// file references calls `ensureFileReferenceManager` first.
#pragma once

#include "player/host/FileDialogs.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ovrik {
class ScriptObject;
}

namespace vello {

class BrowseInfo;
class CorePlayer;
class FileReference;
class ScriptObject;

class FileReferenceManager : public FileReferenceService {
public:
    // The results of `download`.
    static constexpr int32_t kDownloadStarted = 1;
    static constexpr int32_t kDownloadRefused = 0;
    static constexpr int32_t kBrowseOpen = -1;
    static constexpr int32_t kNotHttp = -2;
    static constexpr int32_t kNoFileName = -3;
    static constexpr int32_t kInvalidFileName = -4;

    explicit FileReferenceManager(CorePlayer& player);
    ~FileReferenceManager() override;

    FileReferenceManager(const FileReferenceManager&) = delete;
    FileReferenceManager& operator=(const FileReferenceManager&) = delete;

    // The manager the base player makes.
    static std::unique_ptr<FileReferenceService> makeBase(CorePlayer& player);

    void add(FileReference* reference);
    FileReference* find(uint32_t requestId) const;
    void remove(FileReference* reference);
    void activate(FileReference* reference);
    void deactivate(FileReference* reference);
    bool isActive(const FileReference* reference) const;
    void service() override;

    // Offers the save dialog for the download of `url` (resolved against the caller's
    // origin); the download starts once a destination is picked.
    virtual int32_t download(FileReference* reference, const char* url, CorePlayer& player,
                             const std::string& defaultName);

    // Offers the save dialog for the save `startSave` began; 1 (nothing done without a
    // reference), or kBrowseOpen when another request is open.
    int32_t startSaveRequest(FileReference* reference, const std::string& defaultName);

    // A new reference of the ActionScript 3 object `object`, whose self-reference cell
    // `cell` is made when null.
    FileReference* createForAS3(ovrik::ScriptObject* object, struct SelfReferenceCell*& cell);
    // A new reference of the ActionScript 2 object, attached to it as its native data.
    FileReference* createForAS2(vello::ScriptObject* object);

    BrowseInfo* activeBrowse() const { return m_activeBrowse.get(); }
    void setActiveBrowse(std::unique_ptr<BrowseInfo> browse);
    FileReference* references() const { return m_references; }
    FileReference* active() const { return m_active; }
    CorePlayer& player() const { return m_player; }

    // A new request id from the player-wide counter.
    static uint32_t nextRequestId();

private:
    void serviceBrowse();
    void serviceActive();
    void startDownload(FileReference& reference, class DownloadFileBrowse& browse);
    // Opens a destination dialog, starting at `startPath` when it is set.
    void openDestination(std::unique_ptr<class DestinationBrowse> browse, const std::optional<std::string>& startPath);

    std::unique_ptr<BrowseInfo> m_activeBrowse;
    FileReference* m_references = nullptr;
    FileReference* m_active = nullptr;
    CorePlayer& m_player;
};

// The player's manager, made on the first call.
FileReferenceManager& ensureFileReferenceManager(CorePlayer& player);
// The player's manager, or null before the first call.
FileReferenceManager* existingFileReferenceManager(const CorePlayer& player);

// The file's size from the player's file manager; false (0 stored) when it cannot be
// asked or does not fit in 32 bits.
bool fileSize(const FileReference& reference, uint32_t& size);
// The file's four-character creator code, or none when it has none.
std::optional<std::string> creatorText(const FileReference& reference);

} // namespace vello
