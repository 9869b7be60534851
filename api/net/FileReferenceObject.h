// The native half of vello.net.FileReference: the native file reference the player's
// manager makes for it (storage/filereference) with its path, name and flags, the code
// that set a File's path, the redline, and the privilege tests every file operation runs
// before it touches a file. The class object keeps the seven file permissions' names,
// read once from vello.system.SecurityPrivilege.
#pragma once

#include "vm/core/ClassClosure.h"

#include "api/events/EventDispatcherObject.h"

#include "memory/WriteBarrier.h"

#include "storage/filereference/FileReference.h"

#include "api/display-compiled/playerglobal_slots.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace ovrik {

class ArrayObject;
class ByteArrayObject;
class URLRequestObject;
class PlayerCodeContext;
class String;

class FileReferenceClass : public ClassClosure {
public:
    // The privileges in the order the class keeps them.
    enum Privilege : int32_t {
        kFile,
        kFileRead,
        kFileWrite,
        kFileAppstore,
        kFilePathAccess,
        kFileTemp,
        kFileWriteResource,
        kPrivilegeCount,
    };

    explicit FileReferenceClass(VTable* cvtable);

    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    // The constant's value (a String), or null when SecurityPrivilege has none.
    String* privilege(Privilege which) const { return m_privileges[size_t(which)].value(); }
    // Asks the runtime whether the running code holds `which`; a refusal is thrown.
    void checkPrivilege(Privilege which);

    playerglobal::slots::FileReference_class m_slots;

private:
    std::array<Gelmo::WriteBarrierRC<String>, kPrivilegeCount> m_privileges;
};

class FileReferenceObject : public EventDispatcherObject {
public:
    // Bits of the record's flags the privilege tests read.
    static constexpr uint8_t kFlagUpload = 0x01;
    static constexpr uint8_t kFlagProgrammatic = 0x08;
    static constexpr uint8_t kFlagLocalStore = 0x10;
    static constexpr uint8_t kFlagTemp = 0x20;
    static constexpr uint8_t kFlagAppResource = 0x40;
    // A path set by script or a listing always has these.
    static constexpr uint8_t kFlagsOfSetPath = 0x0F;

    // The native reference comes from the player's file reference manager.
    FileReferenceObject(VTable* vtable, ScriptObject* delegate);
    ~FileReferenceObject() override;

    // The privilege tests: IllegalOperationError 2037 without a path (but for the "file"
    // test), then the privilege the flags select; a refusal is the runtime's error.
    void checkReadPermission();
    void checkWritePermission();
    void checkPathAccessPermission();
    void checkFilePermission();

    // The record takes `path` (UTF-8 of it; its name the last component), the calling
    // code, `flags` with 0x0F added and `redline`.
    void setFileInfo(String* path, uint32_t flags, uint32_t redline);
    uint32_t getRedline() const { return m_redline; }
    uint8_t getFileFlags() const { return m_reference ? m_reference->m_fileFlags : 0; }
    // The UTF-8 native path and its last component; none until one is set.
    const std::optional<std::string>& filePath() const;
    const std::optional<std::string>& fileName() const;
    // The code that set the path; its movie is the caller's.
    PlayerCodeContext* caller() const { return m_caller; }
    // The native reference; null only for an object made without a player.
    vello::FileReference* fileReference() const { return m_reference; }

    // The picked file's name; IllegalOperationError 2037 when there is none.
    String* get_name();
    // Opens the dialog that picks one file; false when another dialog is open.
    bool browse(ArrayObject* typeFilter);
    // Offers the save dialog, then fetches the request's URL into the picked file.
    void download(URLRequestObject* request, String* defaultFileName);
    // Sends the picked file to the request's URL as a multipart form; the file's bytes
    // alone as the request body.
    void upload(URLRequestObject* request, String* uploadDataFieldName, bool testUpload);
    void uploadUnencoded(URLRequestObject* request);
    // The picked file's size, times, creator code and type.
    double get_size();
    ScriptObject* get_creationDate();
    ScriptObject* get_modificationDate();
    String* get_creator();
    String* get_type();
    // The loaded array once a load completed, else null (movies of version 10 on).
    ByteArrayObject* get_data();
    // Reads the picked file into `data`; writes `data` to a file the user picks.
    void _load(ByteArrayObject* data);
    void _save(ByteArrayObject* data, String* defaultFileName);
    // Ends whatever runs: the download, both transfers, the busy claim.
    void cancel();

    // The path as a String, or null without one.
    String* pathString() const;

private:
    FileReferenceClass& referenceClass() const;
    void requirePath() const;
    bool callerIsApplication() const;
    [[noreturn]] void throwIllegal(int32_t error) const;
    // Runs `body`; what it throws frees the busy claim first.
    template <class Body>
    void releasingClaimOnThrow(Body&& body);
    // One of the picked file's times as a Date; IOError when it has none.
    ScriptObject* fileTime(bool creation);
    // The checks every load and save starts with: version 10 on, and the settings.
    void checkTransferAllowed(bool save);
    // IllegalOperationError 2086 when the settings refuse the caller local reads, or
    // uploads (downloads) from its host.
    void checkNetworkTransferAllowed(vello::CorePlayer& player, vello::SecurityContext* context, bool upload) const;
    // ArgumentError 2127 for a ByteArray as the request's data.
    void refuseByteArrayData(URLRequestObject& request) const;
    // The request's body as text, up to its first zero byte.
    static std::string postDataText(URLRequestObject& request);
    // The body both uploads share: the checks in order, then the request settings.
    void sendFile(URLRequestObject* request, String* fieldName, bool testUpload, bool unencoded);

    vello::FileReference* m_reference = nullptr;
    // The reference's way back to this object, cleared when it dies.
    Gelmo::WriteBarrier<vello::SelfReferenceCell> m_selfReference;
    PlayerCodeContext* m_caller = nullptr;
    uint32_t m_redline = 0;
};

// A file time in milliseconds as a Date's time value: NaN beyond the Date range or when
// not finite, else truncated toward zero (never -0).
double fileDateTime(double milliseconds);

} // namespace ovrik
