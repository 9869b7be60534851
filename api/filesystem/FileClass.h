// The native half of vello.filesystem.File: the class object with the class-side natives
// (the separator and system character set, the standard directories, temporary items,
// the root directories, path and URL conversion, the path record's readers and the
// access checks) and the File object, a file reference whose path the class keeps.
// Paths cross into the player's file-API manager (storage/files) as UTF-8 and come back
// as new Strings.
#pragma once

#include "api/net/FileReferenceObject.h"

namespace vello {
class CoreFileManager;
}

namespace ovrik {

class ArrayObject;

class FileClass : public FileReferenceClass {
public:
    explicit FileClass(VTable* cvtable);

    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    // --- Natives ---

    String* initSeparator();
    // The name the character-set table gives the system's string encoding (Mac OS Roman
    // when it gives none); IllegalOperationError 2014 when it has no name at all.
    String* initSystemCharset();
    // The standard directories; IllegalOperationError 2014 when the manager names none.
    String* initUserDir();
    String* initDocumentsDir();
    String* initDesktopDir();
    String* initAppDataDirRoot();
    // The application's directory, after the "file" and "filePathAccess" permissions.
    String* initAppResourceDir();
    String* _getAppId();
    String* _getPubId();
    // A new empty file or directory of a unique name in the temporary directory, after
    // the "fileWrite" permission; IllegalOperationError 2014 when none can be made.
    String* _createTempFile();
    String* _createTempDirectory();
    // One File per volume root, after the "fileRead" permission.
    ArrayObject* getRootDirectories();
    // IllegalOperationError 2037 when the path or URL does not convert.
    String* urlFromPath(String* path);
    String* pathFromUrl(String* url);
    String* _getNativePath(FileReferenceObject* file);
    String* _getNativePathFor(FileReferenceObject* file);
    // ArgumentError 2007 naming "fileReference" for a null file.
    uint32_t _getRedlineFor(FileReferenceObject* file);
    uint32_t _getFlagsFor(FileReferenceObject* file);
    // The file's read check; without a file the "fileRead" permission.
    void _checkAccessFor(FileReferenceObject* file);
    void _checkPathAccessFor(FileReferenceObject* file);
    void _checkUpdateFor(FileReferenceObject* file);

    // Where FileListEvent's class keeps DIRECTORY_LISTING, and the name "resolvePath":
    // what a directory listing made natively uses.
    uint32_t directoryListingSlot() const { return m_directoryListingSlot; }
    String* resolvePathName() const { return m_resolvePathName.value(); }

    // The player's manager for the script file API.
    vello::CoreFileManager& fileManager() const;

    playerglobal::slots::File_class m_fileSlots;

private:
    [[noreturn]] void throwIllegalOperation(int32_t id) const;
    FileReferenceObject& requireFile(FileReferenceObject* file) const;
    String* pathResult(const std::string& path) const;
    // `path` of a directory query, or IllegalOperationError 2014 when there is none.
    String* directoryResult(bool found, const std::string& path) const;

    uint32_t m_directoryListingSlot = 0;
    Gelmo::WriteBarrierRC<String> m_resolvePathName;
};

class FileObject : public FileReferenceObject {
public:
    FileObject(VTable* vtable, ScriptObject* delegate);

    // --- Natives ---

    void _setFileInfo(String* path, uint32_t flags, uint32_t redline) { setFileInfo(path, flags, redline); }
    // The path with letter case and links resolved (unchanged when that fails);
    // IllegalOperationError 2037 without a path. Asks no permission.
    String* _getCanonicalPath();
};

} // namespace ovrik
