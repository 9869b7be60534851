#include "api/filesystem/FileClass.h"

#include "api/display-compiled/playerglobal_ids.h"

#include "player/core/CharsetTable.h"
#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/host/PlayerServices.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "storage/files/FileManager.h"

#include "vm/abc/TraitsResolution.h"
#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/StringHolders.h"
#include "vm/core/VTable.h"

namespace ovrik {

namespace pg = playerglobal;

namespace {

// The system's string encoding as a Windows code page: Linux's paths and texts are UTF-8.
constexpr uint32_t kSystemCodePage = 65001;
// Mac OS Roman, taken when the table has no name for the system's page.
constexpr uint32_t kFallbackCodePage = 10000;

std::string utf8Of(String* text)
{
    const Utf8StringHolder holder(text);
    return holder.c_str() ? std::string(holder.c_str(), size_t(holder.length())) : std::string();
}

} // namespace

// ---- The class object

FileClass::FileClass(VTable* cvtable)
    : FileReferenceClass(cvtable)
{
    PlayerToplevel* const toplevel = PlayerToplevel::of(this);
    if (ClassClosure* listEvent = toplevel->getPlayerClass(pg::cid::FileListEvent))
        slotOffsetByName(&m_directoryListingSlot, listEvent->vtable(), "DIRECTORY_LISTING");
    m_resolvePathName.set(gc(), this, core()->internConstantString("resolvePath"));
}

ScriptObject* FileClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    auto* const made = new (gc(), ivtable) FileObject(ivtable, prototype);
    made->recordCreationStack();
    made->checkFilePermission();
    return made;
}

vello::CoreFileManager& FileClass::fileManager() const
{
    auto* const player = static_cast<vello::CorePlayer*>(static_cast<PlayerAvmCore*>(core())->player());
    vello::CTFileManager* const manager = player ? player->services().m_fileManager2.get() : nullptr;
    if (!manager)
        throwIllegalOperation(errors::kFeatureNotAvailable);
    return *manager;
}

void FileClass::throwIllegalOperation(int32_t id) const
{
    ErrorClass::throwError(PlayerToplevel::of(this)->getPlayerClass(pg::cid::IllegalOperationError), id);
}

FileReferenceObject& FileClass::requireFile(FileReferenceObject* file) const
{
    if (!file)
        PlayerToplevel::of(this)->throwArgumentErrorWithName(errors::kNullArgument, "fileReference");
    return *file;
}

String* FileClass::pathResult(const std::string& path) const
{
    return core()->newStringUTF8(path.c_str(), int32_t(path.size()));
}

String* FileClass::directoryResult(bool found, const std::string& path) const
{
    if (!found)
        throwIllegalOperation(errors::kFeatureNotAvailable);
    return pathResult(path);
}

String* FileClass::initSeparator()
{
    return core()->internConstantString(separatorForTesting ? separatorForTesting : "/");
}

String* FileClass::initSystemCharset()
{
    auto* const player = static_cast<vello::CorePlayer*>(static_cast<PlayerAvmCore*>(core())->player());
    vello::CoreGlobals* const globals = player ? player->globals() : nullptr;
    // A player without globals (a bare player) reads the same constant table standalone.
    static const vello::CharacterSetHandler standalone;
    const vello::CharacterSetHandler* const table = globals ? globals->getCharacterSetHandler() : &standalone;
    const char* name = table ? table->findKeyForValue(kSystemCodePage) : nullptr;
    if (!name && table)
        name = table->findKeyForValue(kFallbackCodePage);
    if (!name)
        throwIllegalOperation(errors::kFeatureNotAvailable);
    return core()->newStringUTF8(name);
}

String* FileClass::initUserDir()
{
    std::string path;
    return directoryResult(fileManager().getUserDirectory(path), path);
}

String* FileClass::initDocumentsDir()
{
    std::string path;
    return directoryResult(fileManager().getDocumentsDirectory(path), path);
}

String* FileClass::initDesktopDir()
{
    std::string path;
    return directoryResult(fileManager().getDesktopDirectory(path), path);
}

String* FileClass::initAppDataDirRoot()
{
    std::string path;
    return directoryResult(fileManager().getApplicationSupportDirectory(path), path);
}

String* FileClass::initAppResourceDir()
{
    checkPrivilege(kFile);
    auto* const core = static_cast<PlayerAvmCore*>(this->core());
    PlayerAvmCore::SecurityCallout* const callout = core->securityCallout();
    String* const directory = callout ? callout->applicationDirectory() : nullptr;
    if (!directory)
        PlayerToplevel::of(this)->throwArgumentErrorWithName(errors::kNullArgument, "fileReference");
    // The path check of the application directory's reference.
    checkPrivilege(kFilePathAccess);
    return directory;
}

String* FileClass::_getAppId()
{
    String* const id = static_cast<PlayerAvmCore*>(core())->applicationId();
    return id ? id : core()->internConstantString("");
}

String* FileClass::_getPubId()
{
    String* const id = static_cast<PlayerAvmCore*>(core())->publisherId();
    return id ? id : core()->internConstantString("");
}

String* FileClass::_createTempFile()
{
    checkPrivilege(kFileWrite);
    std::string path;
    return directoryResult(fileManager().createTempFileName(path), path);
}

String* FileClass::_createTempDirectory()
{
    checkPrivilege(kFileWrite);
    std::string path;
    return directoryResult(fileManager().createTempDirectory(path), path);
}

ArrayObject* FileClass::getRootDirectories()
{
    checkPrivilege(kFileRead);
    PlayerToplevel* const toplevel = PlayerToplevel::of(this);
    ArrayObject* const roots = static_cast<ArrayClass*>(toplevel->arrayClass())->newArray();
    vello::DirectoryEntry entry;
    std::unique_ptr<vello::IFileIterator> volumes = fileManager().openVolumes(entry);
    for (bool more = volumes != nullptr; more; more = volumes->next(entry)) {
        ScriptObject* const root = toplevel->constructObject(this, "S", pathResult(entry.name));
        const Atom element = root->atom();
        roots->push(&element, 1);
    }
    return roots;
}

String* FileClass::urlFromPath(String* path)
{
    std::string url;
    if (!path || !fileManager().pathToFileURL(utf8Of(path), url))
        throwIllegalOperation(errors::kCallOutOfSequence);
    return pathResult(url);
}

String* FileClass::pathFromUrl(String* url)
{
    std::string path;
    if (!url || !fileManager().fileURLToPath(utf8Of(url), path))
        throwIllegalOperation(errors::kCallOutOfSequence);
    return pathResult(path);
}

String* FileClass::_getNativePath(FileReferenceObject* file)
{
    if (!file || !file->filePath())
        return nullptr;
    return pathResult(fileManager().getNativePath(*file->filePath()));
}

String* FileClass::_getNativePathFor(FileReferenceObject* file)
{
    return file ? file->pathString() : nullptr;
}

uint32_t FileClass::_getRedlineFor(FileReferenceObject* file)
{
    return requireFile(file).getRedline();
}

uint32_t FileClass::_getFlagsFor(FileReferenceObject* file)
{
    return requireFile(file).getFileFlags();
}

void FileClass::_checkAccessFor(FileReferenceObject* file)
{
    if (file)
        file->checkReadPermission();
    else
        checkPrivilege(kFileRead);
}

void FileClass::_checkPathAccessFor(FileReferenceObject* file)
{
    requireFile(file).checkPathAccessPermission();
}

void FileClass::_checkUpdateFor(FileReferenceObject* file)
{
    requireFile(file).checkWritePermission();
}

// ---- The object

FileObject::FileObject(VTable* vtable, ScriptObject* delegate)
    : FileReferenceObject(vtable, delegate)
{
}

String* FileObject::_getCanonicalPath()
{
    if (!filePath()) {
        ErrorClass::throwError(PlayerToplevel::of(this)->getPlayerClass(pg::cid::IllegalOperationError),
                               errors::kCallOutOfSequence);
    }
    auto* const files = static_cast<FileClass*>(PlayerToplevel::of(this)->getPlayerClass(pg::cid::File));
    std::string path = *filePath();
    // The path stays as it is when the manager cannot canonicalise it.
    if (!files->fileManager().canonicalizePath(path))
        path = *filePath();
    return core()->newStringUTF8(path.c_str(), int32_t(path.size()));
}

} // namespace ovrik
