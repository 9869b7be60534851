// The native half of vello.filesystem.File: the class object with the class-side natives
// (the separator and system character set, the standard directories, temporary items,
// the root directories, path and URL conversion, the path record's readers and the
// access checks) and the File object, a file reference whose path the class keeps.
// Paths cross into the player's file-API manager (storage/files) as UTF-8 and come back
// as new Strings.
#pragma once

#include "api/net/FileReferenceObject.h"

#include <string>

namespace vello {
class CoreFileManager;
}

namespace ovrik {

class ArrayObject;
class FileBackgroundWork;

// Whether `first`, after one canonicalisation step, is `second` (after one step too) or
// one of the directories that hold it: copying or moving onto it would overwrite a
// containing directory. Byte for byte, case-sensitive.
bool isSameOrAncestorPath(vello::CoreFileManager& manager, std::string first, std::string second);

class FileClass : public FileReferenceClass {
public:
    explicit FileClass(VTable* cvtable);

    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    // --- Natives ---

    // "/", or `separatorForTesting` where a test of the backslash branches of the compiled
    // class set it before the class's first use.
    String* initSeparator();
    static inline const char* separatorForTesting = nullptr;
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
    // An outstanding operation is detached: it dispatches nothing.
    ~FileObject() override;

    // --- Natives ---

    void _setFileInfo(String* path, uint32_t flags, uint32_t redline) { setFileInfo(path, flags, redline); }
    // The path with letter case and links resolved (unchanged when that fails);
    // IllegalOperationError 2037 without a path. Asks no permission.
    String* _getCanonicalPath();

    // --- The operations that act on files at once (FileOperations.cpp) ---
    // Each runs its check (read, write or none) first; a failure of the file manager is
    // IOError with its last error.

    bool _exists();
    bool _isDirectory();
    bool _isHidden();
    bool _isPackage();
    bool _isSymbolicLink();
    void createDirectory();
    void deleteFile();
    void deleteDirectory(bool deleteDirectoryContents);
    // There is no trash: the item is deleted.
    void moveToTrash();
    // ArgumentError 2007 "destination", IllegalOperationError 2037, the access checks,
    // then IOError 3014 onto the File itself or a directory that holds it.
    void copyTo(FileReferenceObject* newLocation, bool overwrite);
    void moveTo(FileReferenceObject* newLocation, bool overwrite);
    // One new File per entry, one level, in the system's order, with this File's flags and
    // redline; IOError 3003 for a missing path, 3007 for a file.
    ArrayObject* getDirectoryListing();
    // 0 when the volume cannot be asked.
    double get_spaceAvailable();
    void _openWithDefaultApplication();
    bool _isBlackListed();
    void _setDownloadedStatus(bool downloaded);
    bool _getDownloadedStatus();
    // This platform supplies no icons.
    Atom get_icon();
    // Detaches the outstanding operation, whose events then never come.
    void _cancel();
    // Unsupported here: each dispatches "ioError" 3230 at once and throws nothing.
    void browseForOpen(String* title, ArrayObject* typeFilter);
    void browseForOpenMultiple(String* title, ArrayObject* typeFilter);
    void browseForSave(String* title);
    void browseForDirectory(String* title);

    // --- The same operations as background work (FileBackgroundWork.cpp) ---
    // The checks of the synchronous twin, then IllegalOperationError 2037 while another
    // is outstanding; the outcome arrives as an event.

    void deleteFileAsync();
    void deleteDirectoryAsync(bool deleteDirectoryContents);
    void moveToTrashAsync();
    void copyToAsync(FileReferenceObject* newLocation, bool overwrite);
    void moveToAsync(FileReferenceObject* newLocation, bool overwrite);
    void getDirectoryListingAsync();

    // The class object and its manager for the script file API.
    FileClass& fileClass() const;
    vello::CoreFileManager& fileManager() const { return fileClass().fileManager(); }
    // A new File for `path` with `flags` and `redline`.
    FileObject* newChild(const std::string& path, uint32_t flags, uint32_t redline);
    // The checks of a copy (`move` false) or move onto `destination`, in order.
    void checkCopyOrMove(FileReferenceObject* destination, bool move);

    // The operation outstanding on the File; its own link back goes with this one.
    FileBackgroundWork* m_pendingWork = nullptr;

private:
    [[noreturn]] void throwIOError(int32_t error);
    // IOError with the manager's last error unless `succeeded`.
    void check(bool succeeded);
    const std::string& path() const { return *filePath(); }
    void dispatchBrowseError();
    // `copyTo` and `moveTo`.
    void transfer(FileReferenceObject* newLocation, bool overwrite, bool move);
    // IllegalOperationError 2037 while a work is outstanding.
    void requireNoPendingWork();
    void startWork(FileBackgroundWork* work);
    // What "resolvePath" answers for ".".
    FileObject* resolveDirectory();
};

} // namespace ovrik
