#include "api/filesystem/FileBackgroundWork.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "api/events/EventObject.h"
#include "api/filesystem/FileClass.h"

#include "player/host/CorePlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "storage/files/FileManager.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/MethodFrame.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/TryFrame.h"
#include "vm/core/VTable.h"

#include <memory>
#include <utility>

namespace ovrik {

namespace pg = playerglobal;

namespace {

// The file manager's last error unless `succeeded`.
int32_t outcome(vello::CoreFileManager& manager, bool succeeded)
{
    return succeeded ? 0 : manager.getLastError();
}

} // namespace

// ---- The common part

FileBackgroundWork::FileBackgroundWork(FileObject* file)
    : GCRoot(file->gc(), this, sizeof(FileBackgroundWork))
    , m_filePath(file->filePath().value_or(""))
    , m_file(file)
{
}

FileBackgroundWork::~FileBackgroundWork()
{
    detach();
    m_errorCode = 0;
}

void FileBackgroundWork::detach()
{
    if (FileObject* const file = m_file.value()) {
        if (file->m_pendingWork == this)
            file->m_pendingWork = nullptr;
        m_file.clear();
    }
    m_detached.store(true);
}

void FileBackgroundWork::complete(vello::CorePlayer*)
{
    if (!m_file)
        return;
    // The File stays alive through its dispatch; a listener may start its next work.
    const Gelmo::RCPtr<FileObject> file = m_file;
    detach();
    AvmCore* const core = file->core();
    if (m_errorCode)
        file->dispatchIOErrorEvent(core->internConstantString("ioError"), false, false, m_errorCode, nullptr);
    else
        file->dispatchSimpleEvent(core->internConstantString("complete"), false, false);
}

// ---- The works

void FileDeleteBackgroundWork::run(vello::BackgroundServices& services)
{
    if (detached())
        return;
    vello::CoreFileManager& manager = *services.getFileManager();
    m_errorCode = outcome(manager, manager.deleteFile(m_filePath));
}

DirectoryDeleteBackgroundWork::DirectoryDeleteBackgroundWork(FileObject* file, bool deleteContents)
    : FileBackgroundWork(file)
    , m_deleteContents(deleteContents)
{
}

void DirectoryDeleteBackgroundWork::run(vello::BackgroundServices& services)
{
    if (detached())
        return;
    vello::CoreFileManager& manager = *services.getFileManager();
    const bool deleted = m_deleteContents ? manager.deleteDirectoryTree(m_filePath)
                                          : manager.deleteEmptyDirectory(m_filePath);
    m_errorCode = outcome(manager, deleted);
}

void MoveToTrashBackgroundWork::run(vello::BackgroundServices& services)
{
    if (detached())
        return;
    vello::CoreFileManager& manager = *services.getFileManager();
    m_errorCode = outcome(manager, manager.moveToTrash(m_filePath));
}

TransferBackgroundWork::TransferBackgroundWork(FileObject* file, std::string destinationPath, bool overwrite)
    : FileBackgroundWork(file)
    , m_destinationPath(std::move(destinationPath))
    , m_overwrite(overwrite)
{
}

void TransferBackgroundWork::run(vello::BackgroundServices& services)
{
    if (detached())
        return;
    vello::CoreFileManager& manager = *services.getFileManager();
    if (isSameOrAncestorPath(manager, m_destinationPath, m_filePath))
        m_errorCode = errors::kOverwriteContainingDirectory;
    else
        m_errorCode = outcome(manager, transfer(manager));
}

bool CopyBackgroundWork::transfer(vello::CoreFileManager& manager)
{
    return manager.copy(m_filePath, m_destinationPath, m_overwrite);
}

bool MoveBackgroundWork::transfer(vello::CoreFileManager& manager)
{
    return manager.move(m_filePath, m_destinationPath, m_overwrite);
}

DirectoryListBackgroundWork::DirectoryListBackgroundWork(FileObject* file, uint32_t childFlags,
                                                         FileObject* directoryFile)
    : FileBackgroundWork(file)
    , m_childFlags(childFlags)
    , m_directoryFile(directoryFile)
{
    // The root reaches the directory File too.
    set(this, sizeof(DirectoryListBackgroundWork));
}

void DirectoryListBackgroundWork::run(vello::BackgroundServices& services)
{
    if (detached())
        return;
    vello::CoreFileManager& manager = *services.getFileManager();
    if (!manager.exists(m_filePath)) {
        m_errorCode = errors::kFileNotFound;
        return;
    }
    vello::DirectoryEntry entry;
    std::unique_ptr<vello::IFileIterator> iterator = manager.openDirectory(m_filePath, entry);
    if (!iterator)
        return;
    for (bool more = true; more; more = manager.nextDirectoryEntry(*iterator, entry))
        m_names.push_back(entry.name);
    (void)manager.closeDirectory(std::move(iterator));
}

void DirectoryListBackgroundWork::cancel()
{
    FileBackgroundWork::cancel();
    m_directoryFile.clear();
}

void DirectoryListBackgroundWork::complete(vello::CorePlayer*)
{
    if (!m_file)
        return;
    const Gelmo::RCPtr<FileObject> file = m_file;
    auto* const core = static_cast<PlayerAvmCore*>(file->core());
    // The File's code context is the running one for the rest of the completion.
    MethodFrame context;
    if (CodeContext* const code = file->codeContext())
        context.enter(core, code);
    detach();
    if (m_errorCode) {
        file->dispatchIOErrorEvent(core->internConstantString("ioError"), false, false, m_errorCode, nullptr);
    } else {
        PlayerToplevel* const toplevel = PlayerToplevel::of(file.value());
        TryFrame frame(core);
        try {
            ArrayObject* const files = static_cast<ArrayClass*>(toplevel->arrayClass())->newArray();
            for (const std::string& name : m_names) {
                const Atom child =
                    file->newChild(m_filePath + "/" + name, file->getFileFlags(), file->getRedline())->atom();
                files->push(&child, 1);
            }
            ClassClosure* const listEvent = toplevel->getPlayerClass(pg::cid::FileListEvent);
            String* const type = *reinterpret_cast<String* const*>(reinterpret_cast<const char*>(listEvent)
                                                                   + file->fileClass().directoryListingSlot());
            auto* const event = static_cast<EventObject*>(toplevel->constructObject(listEvent, "Sbbo", type, 0, 0, files));
            file->dispatchEventFunction(event);
            frame.leave();
        } catch (const ScriptException&) {
            ExceptionRecord* const exception = frame.restoreForCatch();
            core->handleUncaughtException(exception, file->getSecurityContext(), toplevel);
        }
    }
    if (file->codeContext())
        context.exit(core);
}

// ---- The natives

FileObject::~FileObject()
{
    if (FileBackgroundWork* const work = m_pendingWork)
        work->detach();
}

void FileObject::startWork(FileBackgroundWork* work)
{
    m_pendingWork = work;
    static_cast<vello::CorePlayer*>(static_cast<PlayerAvmCore*>(core())->player())->queueBackgroundWork(work);
}

void FileObject::requireNoPendingWork()
{
    if (m_pendingWork) {
        ErrorClass::throwError(PlayerToplevel::of(this)->getPlayerClass(pg::cid::IllegalOperationError),
                               errors::kCallOutOfSequence);
    }
}

FileObject* FileObject::resolveDirectory()
{
    const Atom resolved = PlayerToplevel::of(this)->callPublicMethod(atom(), fileClass().resolvePathName(), "s", ".");
    return isObject(resolved) ? dynamic_cast<FileObject*>(atomPtr<ScriptObject>(resolved)) : nullptr;
}

void FileObject::deleteFileAsync()
{
    checkWritePermission();
    requireNoPendingWork();
    startWork(new FileDeleteBackgroundWork(this));
}

void FileObject::deleteDirectoryAsync(bool deleteDirectoryContents)
{
    checkWritePermission();
    requireNoPendingWork();
    startWork(new DirectoryDeleteBackgroundWork(this, deleteDirectoryContents));
}

void FileObject::moveToTrashAsync()
{
    checkWritePermission();
    requireNoPendingWork();
    startWork(new MoveToTrashBackgroundWork(this));
}

void FileObject::copyToAsync(FileReferenceObject* newLocation, bool overwrite)
{
    checkCopyOrMove(newLocation, false);
    requireNoPendingWork();
    startWork(new CopyBackgroundWork(this, *newLocation->filePath(), overwrite));
}

void FileObject::moveToAsync(FileReferenceObject* newLocation, bool overwrite)
{
    checkCopyOrMove(newLocation, true);
    requireNoPendingWork();
    startWork(new MoveBackgroundWork(this, *newLocation->filePath(), overwrite));
}

void FileObject::getDirectoryListingAsync()
{
    checkReadPermission();
    requireNoPendingWork();
    const uint32_t childFlags = (getFileFlags() & kFlagLocalStore) | kFlagProgrammatic;
    startWork(new DirectoryListBackgroundWork(this, childFlags, resolveDirectory()));
}

} // namespace ovrik
