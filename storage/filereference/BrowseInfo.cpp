#include "storage/filereference/BrowseInfo.h"
#include "storage/filereference/FileReferenceNatives.h"
#include "storage/filereference/FileReference.h"
#include "storage/filereference/FileReferenceManager.h"

#include "api/events/EventDispatcherObject.h"

#include "player/host/CorePlayer.h"
#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptObjectHandle.h"
#include "player/script3/PlayerAvmCore.h"

#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityScopes.h"

#include <cstring>

namespace vello {

// ---- The request

BrowseInfo::BrowseInfo(CorePlayer& player, SecurityContext* context)
    : GCRoot(player.gc(), this, sizeof(BrowseInfo))
    , m_player(&player)
    , m_securityContext(context)
{
}

BrowseInfo::~BrowseInfo()
{
    m_dialogThread.stop(kStopMilliseconds);
    m_player = nullptr;
    m_securityContext = nullptr;
}

void BrowseInfo::start()
{
    m_state = kDialogOpen;
    openDialog();
    if (m_player->useDialogThread()) {
        m_dialogThread.start(&BrowseInfo::waitOnThread, this);
        return;
    }
    m_player->enterModal();
    waitForDialog();
    m_player->leaveModal();
}

void BrowseInfo::waitOnThread(void* request)
{
    static_cast<BrowseInfo*>(request)->waitForDialog();
}

void BrowseInfo::waitForDialog()
{
    m_state = m_player->waitFileDialog() ? kAnswered : kOpenCancelled;
}

uint32_t BrowseInfo::fileCount() const
{
    return getFileReference() ? 1 : 0;
}

FileReference* BrowseInfo::fileAt(uint32_t) const
{
    return getFileReference();
}

// ---- One file

SingleFileBrowse::SingleFileBrowse(FileReference& reference, std::unique_ptr<FileFilterTable> filters)
    : BrowseInfo(*reference.m_player, reference.m_securityContext)
    , m_fileReference(&reference)
    , m_filters(std::move(filters))
{
}

void SingleFileBrowse::openDialog()
{
    m_player->openFileDialog(kOpenKind, false, m_securityContext, m_filters.get(), defaultPathOrNull(),
                             m_dialogOptions.get());
}

void SingleFileBrowse::collectResult()
{
    std::vector<std::string> paths;
    if (!m_player->getFileDialogResult(kOpenKind, paths, m_securityContext, false)) {
        m_state = kOpenCancelled;
        return;
    }
    const std::string path = paths.empty() ? std::string() : paths.front();
    if (FileReference* const reference = m_fileReference) {
        reference->resetFileInfo();
        reference->setPath(path);
        reference->setName(lastPathComponent(path.c_str()));
        reference->fileSelected(*m_player);
        reference->m_fileFlags = FileReference::kPicked;
    }
    m_state = kFilesPicked;
}

void SingleFileBrowse::dispatchResult(int32_t code, int32_t detail)
{
    if (FileReference* const reference = m_fileReference) {
        reference->releaseScriptObjects();
        reference->dispatchEvent(code, detail);
    }
}

// ---- Several files, ActionScript 3

MultipleSelectionBrowsePlus::MultipleSelectionBrowsePlus(CorePlayer& player, SecurityContext* context,
                                                         SelfReferenceCell* list,
                                                         std::unique_ptr<FileFilterTable> filters)
    : BrowseInfo(player, context)
    , m_list(list)
    , m_filters(std::move(filters))
{
}

FileReferenceListLink* MultipleSelectionBrowsePlus::listLink() const
{
    return dynamic_cast<FileReferenceListLink*>(listObject());
}

void MultipleSelectionBrowsePlus::openDialog()
{
    m_player->openFileDialog(kOpenKind, true, m_securityContext, m_filters.get(), nullptr, nullptr);
}

void MultipleSelectionBrowsePlus::collectResult()
{
    std::vector<std::string> paths;
    if (!m_player->getFileDialogResult(kOpenKind, paths, m_securityContext, true)) {
        m_state = kOpenCancelled;
        return;
    }
    m_state = kFilesPicked;
    const StrictModeManager scope(*m_player, m_securityContext);
    for (const std::string& path : paths) {
        if (FileReferenceListLink* const list = listLink())
            list->addListEntry(path, lastPathComponent(path.c_str()));
    }
}

void MultipleSelectionBrowsePlus::dispatchResult(int32_t code, int32_t)
{
    auto* const list = dynamic_cast<ovrik::EventDispatcherObject*>(listObject());
    if (!list || (code != FileReference::kFilesPicked && code != FileReference::kDialogCancelled))
        return;
    auto* const core = static_cast<ovrik::PlayerAvmCore*>(list->core());
    ovrik::String* const type =
        core->internConstantString(code == FileReference::kFilesPicked ? "select" : "cancel");
    if (ovrik::ExceptionRecord* const thrown =
            core->callInFrame(list->codeContext(), [&] { list->dispatchSimpleEvent(type, false, false); }))
        core->handleUncaughtExceptionFromDispatcher(thrown, list);
}

uint32_t MultipleSelectionBrowsePlus::fileCount() const
{
    FileReferenceListLink* const list = listLink();
    return list ? list->fileCount() : 0;
}

FileReference* MultipleSelectionBrowsePlus::fileAt(uint32_t index) const
{
    FileReferenceListLink* const list = listLink();
    return list && index < list->fileCount() ? list->fileAt(index) : nullptr;
}

// ---- Several files, ActionScript 2

MultipleSelectionBrowseClassic::MultipleSelectionBrowseClassic(CorePlayer& player, vello::ScriptObject& list,
                                                               std::unique_ptr<FileFilterTable> filters)
    : BrowseInfo(player, list.securityContext())
    , m_listHandle(list.getHandle())
    , m_listObject(&list)
    , m_filters(std::move(filters))
{
}

MultipleSelectionBrowseClassic::~MultipleSelectionBrowseClassic()
{
    m_listObject.clear();
}

void MultipleSelectionBrowseClassic::openDialog()
{
    m_player->openFileDialog(kOpenKind, true, m_securityContext, m_filters.get(), nullptr, nullptr);
}

void MultipleSelectionBrowseClassic::collectResult()
{
    std::vector<std::string> paths;
    if (!m_player->getFileDialogResult(kOpenKind, paths, m_securityContext, true)) {
        m_state = kOpenCancelled;
        return;
    }
    vello::ScriptObject* const list = m_listHandle ? m_listHandle->getScriptObject(true) : nullptr;
    if (list) {
        const StrictModeManager scope(*m_player, m_securityContext);
        for (const std::string& path : paths)
            addFileListEntryAS2(*m_player, *list, path);
    }
    m_state = kFilesPicked;
}

void MultipleSelectionBrowseClassic::dispatchResult(int32_t code, int32_t)
{
    vello::ScriptObject* const list = m_listHandle ? m_listHandle->getScriptObject(true) : nullptr;
    if (!list)
        return;
    const StrictModeManager scope(*m_player, m_securityContext);
    ScriptAtom argument;
    argument.setObject(list);
    m_player->broadcastByName(list, code == FileReference::kFilesPicked ? "onSelect" : "onCancel", &argument, 1);
}

// ---- Save and download destinations

DestinationBrowse::DestinationBrowse(FileReference& reference, std::string defaultName, State picked,
                                     State cancelled)
    : BrowseInfo(*reference.m_player, reference.m_securityContext)
    , m_fileReference(&reference)
    , m_defaultName(std::move(defaultName))
    , m_picked(picked)
    , m_cancelled(cancelled)
{
}

DestinationBrowse::~DestinationBrowse() = default;

void DestinationBrowse::openDialog()
{
    m_player->openSaveDialog(m_securityContext, m_defaultName.c_str(), defaultPathOrNull(), m_dialogOptions.get());
}

void DestinationBrowse::waitForDialog()
{
    m_state = m_player->waitSaveDialog() ? kAnswered : m_cancelled;
}

void DestinationBrowse::collectResult()
{
    m_result = m_player->getSaveDialogResult();
    if (!m_result) {
        m_state = m_cancelled;
        return;
    }
    m_chosenPath = m_result->path();
    if (FileReference* const reference = m_fileReference) {
        reference->setPath(m_chosenPath);
        reference->setName(lastPathComponent(m_chosenPath.c_str()));
        reference->fileSelected(*m_player);
        reference->m_fileFlags = FileReference::kDestination;
    }
    m_state = m_picked;
}

void DestinationBrowse::dispatchResult(int32_t code, int32_t detail)
{
    if (FileReference* const reference = m_fileReference) {
        reference->releaseScriptObjects();
        reference->dispatchEvent(code, detail);
    }
}

// ---- Starting the requests

int32_t browseFile(FileReferenceManager& manager, FileReference* reference, std::unique_ptr<FileFilterTable> filters)
{
    if (!reference || manager.activeBrowse())
        return 0;
    reference->holdScriptObject();
    reference->bindCaller();
    auto browse = std::make_unique<SingleFileBrowse>(*reference, std::move(filters));
    if (reference->m_path)
        browse->setDefaultPath(*reference->m_path);
    BrowseInfo& started = *browse;
    manager.setActiveBrowse(std::move(browse));
    started.start();
    return 1;
}

int32_t browseFileList(FileReferenceManager& manager, SelfReferenceCell* list, SecurityContext* context,
                       std::unique_ptr<FileFilterTable> filters)
{
    if (manager.activeBrowse())
        return 0;
    auto browse = std::make_unique<MultipleSelectionBrowsePlus>(manager.player(), context, list, std::move(filters));
    BrowseInfo& started = *browse;
    manager.setActiveBrowse(std::move(browse));
    started.start();
    return 1;
}

int32_t browseFileListAS2(FileReferenceManager& manager, vello::ScriptObject* list,
                          std::unique_ptr<FileFilterTable> filters)
{
    if (!list || manager.activeBrowse())
        return 0;
    auto browse = std::make_unique<MultipleSelectionBrowseClassic>(manager.player(), *list, std::move(filters));
    BrowseInfo& started = *browse;
    manager.setActiveBrowse(std::move(browse));
    started.start();
    return 1;
}

std::string lastPathComponent(const char* text)
{
    if (!text)
        return std::string();
    const char* const last = std::strrchr(text, '/');
    const char* const colon = std::strrchr(text, ':');
    const char* const cut = last && colon ? std::max(last, colon) : (last ? last : colon);
    return cut ? std::string(cut + 1) : std::string();
}

bool isValidFileName(const char* name)
{
    if (!name)
        return true;
    for (const char* c = name; *c; ++c) {
        if (uint8_t(*c) < 32 || std::strchr("/\\:*?\"<>%|", *c))
            return false;
    }
    return true;
}

} // namespace vello
