// One open file dialog of the player: pick a file, pick several (for either engine's
// FileReferenceList), pick where to save, or pick where to put a download. The manager
// holds the one open request; its per-frame step reads the answer (`collectResult`),
// sends the events (`dispatchResult`) and deletes the request.
#pragma once

#include "player/host/FileDialogs.h"

#include "storage/filereference/SelfReference.h"

#include "memory/GCRoot.h"
#include "memory/TSafeThread.h"
#include "memory/WriteBarrier.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vello {

class CorePlayer;
class FileReference;
class FileReferenceManager;
class ScriptObject;
class ScriptObjectHandle;
class ScriptPlayer;
class SecurityContext;

// What a list object of ActionScript 3 offers its browse: its file array and the caller
// recorded when the dialog opened.
class FileReferenceListLink {
public:
    virtual uint32_t fileCount() = 0;
    // The native reference of the entry at `index`, or null when it is no file reference.
    virtual FileReference* fileAt(uint32_t index) = 0;
    // Appends a new FileReference of the file at `path` (named `name`), picked by the
    // recorded caller.
    virtual void addListEntry(const std::string& path, const std::string& name) = 0;

protected:
    ~FileReferenceListLink() = default;
};

class BrowseInfo : public Gelmo::GCRoot {
public:
    enum State : int32_t {
        kMade = 0,
        kDialogOpen = 1,
        kAnswered = 2,
        kFilesPicked = 3,
        kOpenCancelled = 4,
        kDownloadPicked = 5,
        kDownloadCancelled = 6,
        kSavePicked = 7,
        kSaveCancelled = 8,
    };
    // The dialog thread's type, and how long deletion waits for it.
    static constexpr int kDialogThreadType = 117;
    static constexpr uint32_t kStopMilliseconds = 2000;
    // The dialog kind the player is asked for.
    static constexpr int32_t kOpenKind = 2;

    BrowseInfo(CorePlayer& player, SecurityContext* context);
    ~BrowseInfo() override;

    BrowseInfo(const BrowseInfo&) = delete;
    BrowseInfo& operator=(const BrowseInfo&) = delete;

    virtual void openDialog() = 0;
    virtual void waitForDialog();
    virtual void collectResult() = 0;
    virtual void dispatchResult(int32_t code, int32_t detail) = 0;
    virtual FileReference* getFileReference() const { return nullptr; }
    virtual void setFileReference(FileReference*) {}
    virtual uint32_t fileCount() const;
    virtual FileReference* fileAt(uint32_t index) const;

    // Opens the dialog and waits for it, on the dialog thread when the player wants one.
    void start();

    State state() const { return m_state; }
    CorePlayer& player() const { return *m_player; }
    SecurityContext* securityContext() const { return m_securityContext; }
    void setDefaultPath(std::string path) { m_defaultPath = std::move(path); }

protected:
    const char* defaultPathOrNull() const { return m_defaultPath.empty() ? nullptr : m_defaultPath.c_str(); }

    CorePlayer* m_player;
    SecurityContext* m_securityContext;
    std::string m_defaultPath;
    // Passed to the dialogs; nothing sets it.
    std::unique_ptr<std::string> m_dialogOptions;
    State m_state = kMade;
    Gelmo::TSafeThread m_dialogThread{kDialogThreadType};

private:
    static void waitOnThread(void* request);
};

class SingleFileBrowse final : public BrowseInfo {
public:
    SingleFileBrowse(FileReference& reference, std::unique_ptr<FileFilterTable> filters);

    void openDialog() override;
    void collectResult() override;
    void dispatchResult(int32_t code, int32_t detail) override;
    FileReference* getFileReference() const override { return m_fileReference; }
    void setFileReference(FileReference* reference) override { m_fileReference = reference; }

private:
    FileReference* m_fileReference;
    std::unique_ptr<FileFilterTable> m_filters;
};

class MultipleSelectionBrowsePlus final : public BrowseInfo {
public:
    MultipleSelectionBrowsePlus(CorePlayer& player, SecurityContext* context, SelfReferenceCell* list,
                                std::unique_ptr<FileFilterTable> filters);

    void openDialog() override;
    void collectResult() override;
    void dispatchResult(int32_t code, int32_t detail) override;
    uint32_t fileCount() const override;
    FileReference* fileAt(uint32_t index) const override;

private:
    ovrik::ScriptObject* listObject() const { return resolveSelfReference(m_list); }
    FileReferenceListLink* listLink() const;

    SelfReferenceCell* m_list;
    std::unique_ptr<FileFilterTable> m_filters;
};

class MultipleSelectionBrowseClassic final : public BrowseInfo {
public:
    MultipleSelectionBrowseClassic(CorePlayer& player, vello::ScriptObject& list,
                                   std::unique_ptr<FileFilterTable> filters);
    ~MultipleSelectionBrowseClassic() override;

    void openDialog() override;
    void collectResult() override;
    void dispatchResult(int32_t code, int32_t detail) override;

private:
    ScriptObjectHandle* m_listHandle;
    Gelmo::RCPtr<vello::ScriptObject> m_listObject;
    std::unique_ptr<FileFilterTable> m_filters;
};

// The save and download destinations: the same fields, their own cancelled states.
class DestinationBrowse : public BrowseInfo {
public:
    DestinationBrowse(FileReference& reference, std::string defaultName, State picked, State cancelled);
    ~DestinationBrowse() override;

    void openDialog() override;
    void waitForDialog() override;
    void collectResult() override;
    void dispatchResult(int32_t code, int32_t detail) override;
    FileReference* getFileReference() const override { return m_fileReference; }
    void setFileReference(FileReference* reference) override { m_fileReference = reference; }

    const std::string& chosenPath() const { return m_chosenPath; }
    std::unique_ptr<SaveDialogResult> takeResult() { return std::move(m_result); }

private:
    FileReference* m_fileReference;
    std::string m_defaultName;
    std::string m_chosenPath;
    std::unique_ptr<SaveDialogResult> m_result;
    State m_picked;
    State m_cancelled;
};

class SaveFileBrowse final : public DestinationBrowse {
public:
    SaveFileBrowse(FileReference& reference, std::string defaultName)
        : DestinationBrowse(reference, std::move(defaultName), kSavePicked, kSaveCancelled)
    {
    }
};

class DownloadFileBrowse final : public DestinationBrowse {
public:
    DownloadFileBrowse(FileReference& reference, std::string defaultName)
        : DestinationBrowse(reference, std::move(defaultName), kDownloadPicked, kDownloadCancelled)
    {
    }
};

// The starts of the open-file requests: 0 (nothing done) when a request is open or
// there is nothing to browse for, else 1.
int32_t browseFile(FileReferenceManager& manager, FileReference* reference, std::unique_ptr<FileFilterTable> filters);
int32_t browseFileList(FileReferenceManager& manager, SelfReferenceCell* list, SecurityContext* context,
                       std::unique_ptr<FileFilterTable> filters);
int32_t browseFileListAS2(FileReferenceManager& manager, vello::ScriptObject* list,
                          std::unique_ptr<FileFilterTable> filters);

// The text after the last ':' or '/'; empty when there is none or nothing follows it.
std::string lastPathComponent(const char* text);
// False when the name holds a control character (below 32) or one of / \ : * ? " < > % |.
bool isValidFileName(const char* name);

} // namespace vello
