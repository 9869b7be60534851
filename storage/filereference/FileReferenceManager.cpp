#include "storage/filereference/FileReferenceManager.h"
#include "storage/filereference/BrowseInfo.h"
#include "storage/filereference/DownloadFile.h"
#include "storage/filereference/FileReference.h"

#include "player/host/CorePlayer.h"
#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptObjectHandle.h"

#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityScopes.h"

#include "storage/files/FileManager.h"

#include "memory/GC.h"

#include <atomic>
#include <limits>

namespace vello {

namespace {

// The older engine's native-data kind of a file reference.
constexpr uint8_t kAS2FileReferenceKind = 41;

void deleteAS2Reference(uintptr_t data)
{
    auto* const reference = reinterpret_cast<FileReference*>(data);
    if (FileReferenceManager* const manager = reference->m_manager) {
        manager->deactivate(reference);
        manager->remove(reference);
    }
    delete reference;
}

// Unlinks `reference` from the list at `head` through `link`; true when it was there.
bool unlink(FileReference*& head, FileReference* reference, FileReference* FileReference::*link)
{
    for (FileReference** at = &head; *at; at = &((*at)->*link)) {
        if (*at == reference) {
            *at = reference->*link;
            reference->*link = nullptr;
            return true;
        }
    }
    return false;
}

std::atomic<uint32_t> g_requestIds{0};

} // namespace

FileReferenceManager::FileReferenceManager(CorePlayer& player)
    : m_player(player)
{
}

FileReferenceManager::~FileReferenceManager()
{
    m_activeBrowse.reset();
    m_active = nullptr;
    while (FileReference* const reference = m_references) {
        m_references = reference->m_next;
        reference->m_next = nullptr;
        reference->m_nextActive = nullptr;
        // The script object deletes what it still holds; its reference now has no manager.
        if (reference->m_as3Ref || reference->m_as2Handle)
            reference->orphan();
        else
            delete reference;
    }
}

std::unique_ptr<FileReferenceService> FileReferenceManager::makeBase(CorePlayer& player)
{
    return std::make_unique<FileReferenceManager>(player);
}

FileReferenceManager& ensureFileReferenceManager(CorePlayer& player)
{
    if (!player.fileReferenceManager())
        player.setFileReferenceManager(player.createFileReferenceManager(&FileReferenceManager::makeBase));
    return *static_cast<FileReferenceManager*>(player.fileReferenceManager());
}

FileReferenceManager* existingFileReferenceManager(const CorePlayer& player)
{
    return static_cast<FileReferenceManager*>(player.fileReferenceManager());
}

uint32_t FileReferenceManager::nextRequestId()
{
    return ++g_requestIds;
}

void FileReferenceManager::add(FileReference* reference)
{
    reference->m_next = m_references;
    reference->m_manager = this;
    m_references = reference;
}

FileReference* FileReferenceManager::find(uint32_t requestId) const
{
    for (FileReference* reference = m_references; reference; reference = reference->m_next) {
        if (reference->m_requestId == requestId)
            return reference;
    }
    return nullptr;
}

void FileReferenceManager::remove(FileReference* reference)
{
    unlink(m_references, reference, &FileReference::m_next);
    if (m_activeBrowse && m_activeBrowse->getFileReference() == reference)
        m_activeBrowse->setFileReference(nullptr);
}

void FileReferenceManager::activate(FileReference* reference)
{
    unlink(m_active, reference, &FileReference::m_nextActive);
    reference->m_nextActive = m_active;
    m_active = reference;
}

void FileReferenceManager::deactivate(FileReference* reference)
{
    unlink(m_active, reference, &FileReference::m_nextActive);
}

bool FileReferenceManager::isActive(const FileReference* reference) const
{
    for (const FileReference* at = m_active; at; at = at->m_nextActive) {
        if (at == reference)
            return true;
    }
    return false;
}

void FileReferenceManager::setActiveBrowse(std::unique_ptr<BrowseInfo> browse)
{
    m_activeBrowse = std::move(browse);
}

void FileReferenceManager::service()
{
    serviceBrowse();
    serviceActive();
}

void FileReferenceManager::serviceBrowse()
{
    BrowseInfo* const browse = m_activeBrowse.get();
    if (!browse)
        return;
    switch (browse->state()) {
    case BrowseInfo::kAnswered:
        browse->collectResult();
        return;
    case BrowseInfo::kFilesPicked: {
        std::unique_ptr<BrowseInfo> done = std::move(m_activeBrowse);
        done->dispatchResult(FileReference::kFilesPicked, 0);
        for (uint32_t index = 0, count = done->fileCount(); index < count; ++index) {
            if (FileReference* const picked = done->fileAt(index))
                activate(picked);
        }
        return;
    }
    case BrowseInfo::kOpenCancelled:
    case BrowseInfo::kDownloadCancelled: {
        std::unique_ptr<BrowseInfo> done = std::move(m_activeBrowse);
        done->dispatchResult(FileReference::kDialogCancelled, 0);
        return;
    }
    case BrowseInfo::kDownloadPicked: {
        std::unique_ptr<BrowseInfo> done = std::move(m_activeBrowse);
        done->dispatchResult(FileReference::kDestinationPicked, 0);
        if (FileReference* const reference = done->getFileReference())
            startDownload(*reference, static_cast<DownloadFileBrowse&>(*done));
        return;
    }
    case BrowseInfo::kSavePicked: {
        std::unique_ptr<BrowseInfo> done = std::move(m_activeBrowse);
        FileReference* const reference = done->getFileReference();
        if (reference)
            activate(reference);
        done->dispatchResult(FileReference::kDestinationPicked, 0);
        // The writer waits at its gate until now.
        if (reference)
            reference->setSaveDecision(true);
        return;
    }
    case BrowseInfo::kSaveCancelled: {
        std::unique_ptr<BrowseInfo> done = std::move(m_activeBrowse);
        FileReference* const reference = done->getFileReference();
        done->dispatchResult(FileReference::kDialogCancelled, 0);
        if (reference) {
            reference->setSaveDecision(false);
            // The next frame lets the save's hold on the object go.
            activate(reference);
        }
        return;
    }
    case BrowseInfo::kMade:
    case BrowseInfo::kDialogOpen:
        return;
    }
}

void FileReferenceManager::serviceActive()
{
    FileReference* reference = m_active;
    while (reference) {
        FileReference* const next = reference->m_nextActive;
        if (!reference->hasScriptObject()) {
            deactivate(reference);
            remove(reference);
            // An older-engine object's native data is this reference: its death deletes it.
            if (!reference->m_as2Handle)
                delete reference;
        } else {
            reference->pollUpload();
            reference->flushProgress();
            reference->serviceTransfers();
        }
        reference = next;
    }
}

FileReference* FileReferenceManager::createForAS3(ovrik::ScriptObject* object, SelfReferenceCell*& cell)
{
    auto* const reference = new PlatformFileReference(m_player);
    if (!cell)
        cell = makeSelfReference(m_player.gc(), object);
    reference->m_as3Ref = cell;
    add(reference);
    return reference;
}

FileReference* FileReferenceManager::createForAS2(vello::ScriptObject* object)
{
    auto* const reference = new PlatformFileReference(m_player);
    reference->m_as2Handle = object->getHandle();
    add(reference);
    ScriptObjectNativeRecord* const native = object->ownNativeRecord();
    native->m_nativeData = reinterpret_cast<uintptr_t>(reference);
    native->m_nativeKind = kAS2FileReferenceKind;
    native->m_nativeDestructor = &deleteAS2Reference;
    return reference;
}

int32_t FileReferenceManager::download(FileReference* reference, const char* url, CorePlayer&,
                                       const std::string& defaultName)
{
    if (!reference)
        return kDownloadStarted;
    reference->holdScriptObject();
    if (m_activeBrowse)
        return kBrowseOpen;
    const std::optional<std::string> keptPath = reference->m_path;
    reference->resetFileInfo();
    reference->bindCaller();
    SecurityContext* const caller = reference->m_securityContext;
    reference->m_url = UrlResolution();
    reference->m_url.resolveRelative(url ? url : "", caller ? &caller->getOriginUrl() : nullptr, true);
    if (reference->m_url.m_protocol != UrlResolution::kProtocolHttp)
        return kNotHttp;
    std::string fileName = defaultName;
    if (fileName.empty()) {
        fileName = lastPathComponent(url);
        fileName = fileName.substr(0, fileName.find('?'));
        if (fileName.empty())
            return kNoFileName;
        if (!isValidFileName(fileName.c_str()))
            return kInvalidFileName;
    }
    openDestination(std::make_unique<DownloadFileBrowse>(*reference, std::move(fileName)), keptPath);
    return kDownloadStarted;
}

void FileReferenceManager::openDestination(std::unique_ptr<DestinationBrowse> browse,
                                           const std::optional<std::string>& startPath)
{
    if (startPath && !startPath->empty())
        browse->setDefaultPath(*startPath);
    BrowseInfo& started = *browse;
    m_activeBrowse = std::move(browse);
    started.start();
}

int32_t FileReferenceManager::startSaveRequest(FileReference* reference, const std::string& defaultName)
{
    if (!reference)
        return kDownloadStarted;
    if (m_activeBrowse)
        return kBrowseOpen;
    const std::optional<std::string> keptPath = reference->m_path;
    reference->resetFileInfo();
    reference->bindCaller();
    reference->holdForSave();
    openDestination(std::make_unique<SaveFileBrowse>(*reference, defaultName), keptPath);
    return kDownloadStarted;
}

void FileReferenceManager::startDownload(FileReference& reference, DownloadFileBrowse& browse)
{
    const StrictModeManager scope(m_player, reference.m_securityContext);
    auto file = std::make_unique<DownloadFile>(m_player, browse.chosenPath(), browse.takeResult());
    auto* const stream = new DownloadURLStream(&m_player, &reference, browse.chosenPath().c_str(), std::move(file));
    stream->movie = reference.m_scriptPlayer.value();
    UrlStreamRequest request;
    request.url = reference.m_url;
    request.body = reference.m_postData.empty() ? nullptr : reinterpret_cast<const uint8_t*>(reference.m_postData.data());
    request.bodyLength = uint32_t(reference.m_postData.size());
    stream->open(std::move(request));
    reference.m_requestId = nextRequestId();
    reference.m_streamClientId = stream->clientId;
    SecurityContext* const caller = reference.m_securityContext;
    const std::string callerUrl = caller ? caller->getUrl().m_url.c_str() : "";
    const std::string originUrl = caller ? caller->getOriginUrl().m_url.c_str() : "";
    const std::string target = reference.m_url.m_url.c_str();
    auto* const decision = new SecurityCallbackData(m_player, caller, &DownloadURLStream::onSecurityDecision,
                                                    callerUrl.c_str(), target.c_str(), originUrl.c_str(),
                                                    target.c_str(), 1, true, false);
    decision->m_clientId = stream->clientId;
    m_player.checkSecureLoad(*decision);
    activate(&reference);
}

bool fileSize(const FileReference& reference, uint32_t& size)
{
    size = 0;
    CTFileManager* const files = reference.m_player ? reference.m_player->services().m_fileManager2.get() : nullptr;
    int64_t measured = 0;
    if (!files || !reference.m_path || !files->getFileSize(*reference.m_path, measured) || measured < 0
        || measured > int64_t(std::numeric_limits<uint32_t>::max()))
        return false;
    size = uint32_t(measured);
    return true;
}

std::optional<std::string> creatorText(const FileReference& reference)
{
    CTFileManager* const files = reference.m_player ? reference.m_player->services().m_fileManager2.get() : nullptr;
    if (!files || !reference.m_path)
        return std::nullopt;
    const uint32_t code = files->getCreatorCode(*reference.m_path);
    if (code == 0)
        return std::nullopt;
    return std::string{char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
}

} // namespace vello
