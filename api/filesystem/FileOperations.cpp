// The File's operations that act on files and return when they are done, on the main
// thread with the player's file-API manager: kind tests, directories, copy, move,
// deletion, listings, free space, the downloaded mark, cancelling, and the browse
// dialogs this platform does not have.
#include "api/filesystem/FileBackgroundWork.h"
#include "api/filesystem/FileClass.h"

#include "api/display-compiled/playerglobal_ids.h"

#include "net/http/security/SecurityContext.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "storage/files/FileManager.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/VTable.h"

#include <memory>
#include <string>

namespace ovrik {

namespace pg = playerglobal;

namespace {

// The directory that holds `path`; `path` itself when it has none.
std::string parentPath(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return path;
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace

bool isSameOrAncestorPath(vello::CoreFileManager& manager, std::string first, std::string second)
{
    // Whether a step succeeds does not matter: a path it cannot resolve stays as it is.
    (void)manager.canonicalizeStep(first);
    (void)manager.canonicalizeStep(second);
    while (first.size() < second.size()) {
        std::string parent = parentPath(second);
        if (parent.size() >= second.size())
            return false;
        second = std::move(parent);
    }
    return first == second;
}

FileClass& FileObject::fileClass() const
{
    return *static_cast<FileClass*>(PlayerToplevel::of(this)->getPlayerClass(pg::cid::File));
}

void FileObject::throwIOError(int32_t error)
{
    toplevel()->throwIOError(error);
}

void FileObject::check(bool succeeded)
{
    if (!succeeded)
        throwIOError(fileManager().getLastError());
}

FileObject* FileObject::newChild(const std::string& path, uint32_t flags, uint32_t redline)
{
    ScriptObject* const made = PlayerToplevel::of(this)->constructObject(&fileClass(), "");
    auto* const child = static_cast<FileObject*>(made);
    child->setFileInfo(core()->newStringUTF8(path.c_str(), int32_t(path.size())), flags, redline);
    return child;
}

bool FileObject::_exists()
{
    checkReadPermission();
    return fileManager().exists(path());
}

bool FileObject::_isDirectory()
{
    checkReadPermission();
    return fileManager().isDirectory(path());
}

bool FileObject::_isHidden()
{
    checkReadPermission();
    return fileManager().isHidden(path());
}

bool FileObject::_isPackage()
{
    checkReadPermission();
    return fileManager().isPackage(path());
}

bool FileObject::_isSymbolicLink()
{
    checkReadPermission();
    return fileManager().isSymbolicLink(path());
}

void FileObject::createDirectory()
{
    checkWritePermission();
    check(fileManager().createDirectory(path()));
}

void FileObject::deleteFile()
{
    checkWritePermission();
    check(fileManager().deleteFile(path()));
}

void FileObject::deleteDirectory(bool deleteDirectoryContents)
{
    checkWritePermission();
    vello::CoreFileManager& manager = fileManager();
    check(deleteDirectoryContents ? manager.deleteDirectoryTree(path()) : manager.deleteEmptyDirectory(path()));
}

void FileObject::moveToTrash()
{
    checkWritePermission();
    check(fileManager().moveToTrash(path()));
}

void FileObject::checkCopyOrMove(FileReferenceObject* destination, bool move)
{
    if (!destination)
        toplevel()->throwArgumentErrorWithName(errors::kNullArgument, "destination");
    if (!destination->filePath()) {
        ErrorClass::throwError(PlayerToplevel::of(this)->getPlayerClass(pg::cid::IllegalOperationError),
                               errors::kCallOutOfSequence);
    }
    if (move)
        checkWritePermission();
    else
        checkReadPermission();
    fileClass()._checkUpdateFor(destination);
}

void FileObject::copyTo(FileReferenceObject* newLocation, bool overwrite)
{
    transfer(newLocation, overwrite, false);
}

void FileObject::moveTo(FileReferenceObject* newLocation, bool overwrite)
{
    transfer(newLocation, overwrite, true);
}

void FileObject::transfer(FileReferenceObject* newLocation, bool overwrite, bool move)
{
    checkCopyOrMove(newLocation, move);
    vello::CoreFileManager& manager = fileManager();
    const std::string& destination = *newLocation->filePath();
    if (isSameOrAncestorPath(manager, destination, path()))
        throwIOError(errors::kOverwriteContainingDirectory);
    check(move ? manager.move(path(), destination, overwrite) : manager.copy(path(), destination, overwrite));
}

ArrayObject* FileObject::getDirectoryListing()
{
    checkReadPermission();
    vello::CoreFileManager& manager = fileManager();
    if (!manager.exists(path()))
        throwIOError(errors::kFileNotFound);
    if (!manager.isDirectory(path()))
        throwIOError(errors::kNotADirectory);
    ArrayObject* const files = static_cast<ArrayClass*>(PlayerToplevel::of(this)->arrayClass())->newArray();
    vello::DirectoryEntry entry;
    std::unique_ptr<vello::IFileIterator> iterator = manager.openDirectory(path(), entry);
    if (!iterator)
        return files;
    // Copied: a child's construction may run script, which may change this File's path.
    const std::string directory = path();
    for (bool more = true; more; more = manager.nextDirectoryEntry(*iterator, entry)) {
        const Atom child = newChild(directory + "/" + entry.name, getFileFlags(), getRedline())->atom();
        files->push(&child, 1);
    }
    (void)manager.closeDirectory(std::move(iterator));
    return files;
}

double FileObject::get_spaceAvailable()
{
    checkReadPermission();
    double free = 0;
    return fileManager().getSpaceAvailable(path(), free) ? free : 0;
}

void FileObject::_openWithDefaultApplication()
{
    vello::CoreFileManager& manager = fileManager();
    check(filePath() && manager.openWithDefaultApplication(path()));
}

bool FileObject::_isBlackListed()
{
    return filePath() && fileManager().isBlackListed(path());
}

void FileObject::_setDownloadedStatus(bool downloaded)
{
    vello::SecurityContext* const context = PlayerToplevel::of(this)->getCurrentSecurityContext();
    const std::string url = context ? context->getUrl().m_url.c_str() : "";
    check(fileManager().setDownloadedStatus(filePath().value_or(""), "", url, downloaded));
}

bool FileObject::_getDownloadedStatus()
{
    return fileManager().getDownloadedStatus(filePath().value_or(""));
}

Atom FileObject::get_icon()
{
    checkReadPermission();
    return nullObjectAtom;
}

void FileObject::_cancel()
{
    // The reference's own browse, upload or download: none is ever pending here, as this
    // platform offers none of them.
    if (FileBackgroundWork* const work = m_pendingWork)
        work->detach();
}

void FileObject::dispatchBrowseError()
{
    dispatchIOErrorEvent(core()->internConstantString("ioError"), false, false, errors::kBrowseUnsupported, nullptr);
}

void FileObject::browseForOpen(String*, ArrayObject*)
{
    dispatchBrowseError();
}

void FileObject::browseForOpenMultiple(String*, ArrayObject*)
{
    dispatchBrowseError();
}

void FileObject::browseForSave(String*)
{
    dispatchBrowseError();
}

void FileObject::browseForDirectory(String*)
{
    dispatchBrowseError();
}

} // namespace ovrik
