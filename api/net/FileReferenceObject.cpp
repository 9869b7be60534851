#include "api/net/FileReferenceObject.h"

#include "api/display-compiled/playerglobal_ids.h"

#include "net/http/security/SecurityContext.h"
#include "player/host/CorePlayer.h"
#include "storage/filereference/BrowseInfo.h"
#include "storage/filereference/FileReferenceManager.h"
#include "player/host/CoreGlobals.h"
#include "player/host/PlayerChecks.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ErrorClass.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/Multiname.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/StringHolders.h"
#include "vm/core/VTable.h"

namespace ovrik {

namespace pg = playerglobal;

namespace {

// The constants' names, in the order of `FileReferenceClass::Privilege`.
constexpr const char* kPrivilegeNames[] = {
    "FILE", "FILE_READ", "FILE_WRITE", "FILE_APPSTORE", "FILE_PATHACCESS", "FILE_TEMP", "FILE_WRITE_RESOURCE",
};
static_assert(std::size(kPrivilegeNames) == FileReferenceClass::kPrivilegeCount);

PlayerToplevel* playerToplevelOf(const ScriptObject* object)
{
    return static_cast<PlayerToplevel*>(object->vtable()->toplevel());
}

} // namespace

// ---- The class object

FileReferenceClass::FileReferenceClass(VTable* cvtable)
    : ClassClosure(cvtable)
{
    PlayerToplevel* const toplevel = playerToplevelOf(this);
    ClassClosure* const privileges = toplevel->resolvePlayerClass("vello.system", "SecurityPrivilege");
    if (!privileges)
        return;
    for (int32_t which = 0; which < kPrivilegeCount; which++) {
        const Multiname name(core()->findPublicNamespace(), core()->internConstantString(kPrivilegeNames[which]));
        const Atom value = toplevel->getProperty(privileges->atom(), &name, privileges->vtable());
        if (isString(value))
            m_privileges[size_t(which)].set(gc(), this, atomPtr<String>(value));
    }
}

ScriptObject* FileReferenceClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    auto* const made = new (gc(), ivtable) FileReferenceObject(ivtable, prototype);
    made->recordCreationStack();
    return made;
}

void FileReferenceClass::checkPrivilege(Privilege which)
{
    static_cast<PlayerAvmCore*>(core())->checkRuntimePermission(privilege(which));
}

// ---- The object

FileReferenceObject::FileReferenceObject(VTable* vtable, ScriptObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
    auto* const player = static_cast<vello::CorePlayer*>(static_cast<PlayerAvmCore*>(core())->player());
    if (!player)
        return;
    vello::SelfReferenceCell* cell = nullptr;
    m_reference = vello::ensureFileReferenceManager(*player).createForAS3(this, cell);
    m_selfReference.set(gc(), this, cell);
}

FileReferenceObject::~FileReferenceObject()
{
    if (vello::FileReference* const reference = std::exchange(m_reference, nullptr)) {
        if (vello::FileReferenceManager* const manager = reference->m_manager) {
            manager->remove(reference);
            manager->deactivate(reference);
        }
        // A reference the manager left behind when it went is deleted here all the same.
        delete reference;
    }
    vello::clearSelfReference(m_selfReference.value());
}

namespace {
const std::optional<std::string> kNoText;
}

const std::optional<std::string>& FileReferenceObject::filePath() const
{
    return m_reference ? m_reference->m_path : kNoText;
}

const std::optional<std::string>& FileReferenceObject::fileName() const
{
    return m_reference ? m_reference->m_name : kNoText;
}

FileReferenceClass& FileReferenceObject::referenceClass() const
{
    // A File's class and a script subclass's are not the reference's own class object.
    return *static_cast<FileReferenceClass*>(playerToplevelOf(this)->getPlayerClass(pg::cid::FileReference));
}

void FileReferenceObject::requirePath() const
{
    if (!filePath()) {
        PlayerToplevel* const toplevel = playerToplevelOf(this);
        ErrorClass::throwError(toplevel->getPlayerClass(pg::cid::IllegalOperationError), errors::kCallOutOfSequence);
    }
}

bool FileReferenceObject::callerIsApplication() const
{
    PlayerCodeContext* const caller = static_cast<PlayerAvmCore*>(core())->callingCodeContext();
    const vello::SecurityContext* const context = caller ? caller->securityContext() : nullptr;
    return context && context->getSandboxType() == vello::kSandboxApplication;
}

void FileReferenceObject::checkReadPermission()
{
    requirePath();
    const uint8_t flags = getFileFlags();
    if (flags & kFlagUpload)
        return;
    FileReferenceClass& privileges = referenceClass();
    if (flags & kFlagTemp)
        privileges.checkPrivilege(FileReferenceClass::kFileTemp);
    else if (flags & kFlagLocalStore)
        privileges.checkPrivilege(FileReferenceClass::kFileAppstore);
    else if ((flags & kFlagAppResource) && callerIsApplication())
        return;
    else
        privileges.checkPrivilege(FileReferenceClass::kFileRead);
}

void FileReferenceObject::checkWritePermission()
{
    requirePath();
    const uint8_t flags = getFileFlags();
    if (!(flags & (kFlagUpload | kFlagProgrammatic)))
        return;
    FileReferenceClass& privileges = referenceClass();
    // The application's own files need the resource privilege on top of the others.
    if (flags & kFlagAppResource)
        privileges.checkPrivilege(FileReferenceClass::kFileWriteResource);
    if (flags & kFlagTemp)
        privileges.checkPrivilege(FileReferenceClass::kFileTemp);
    else if (flags & kFlagLocalStore)
        privileges.checkPrivilege(FileReferenceClass::kFileAppstore);
    else
        privileges.checkPrivilege(FileReferenceClass::kFileWrite);
}

void FileReferenceObject::checkPathAccessPermission()
{
    requirePath();
    referenceClass().checkPrivilege(FileReferenceClass::kFilePathAccess);
}

void FileReferenceObject::checkFilePermission()
{
    referenceClass().checkPrivilege(FileReferenceClass::kFile);
}

void FileReferenceObject::setFileInfo(String* path, uint32_t flags, uint32_t redline)
{
    const Utf8StringHolder text(path);
    m_caller = static_cast<PlayerAvmCore*>(core())->callingCodeContext();
    m_redline = redline;
    vello::FileReference* const reference = m_reference;
    if (!reference)
        return;
    reference->resetFileInfo();
    if (text.c_str()) {
        const std::string utf8(text.c_str(), size_t(text.length()));
        const size_t slash = utf8.rfind('/');
        reference->setName(slash == std::string::npos ? utf8 : utf8.substr(slash + 1));
        reference->setPath(utf8);
    }
    if (reference->m_player)
        reference->fileSelected(*reference->m_player);
    reference->m_fileFlags = uint8_t(flags | kFlagsOfSetPath);
    if (vello::FileReferenceManager* const manager = reference->m_manager)
        manager->activate(reference);
}

String* FileReferenceObject::get_name()
{
    const std::optional<std::string>& text = fileName();
    if (!text) {
        PlayerToplevel* const toplevel = playerToplevelOf(this);
        ErrorClass::throwError(toplevel->getPlayerClass(pg::cid::IllegalOperationError), errors::kCallOutOfSequence);
    }
    return core()->newStringUTF8(text->c_str(), int32_t(text->size()));
}

void FileReferenceObject::throwIllegal(int32_t error) const
{
    ErrorClass::throwError(playerToplevelOf(this)->getPlayerClass(pg::cid::IllegalOperationError), error);
}

void FileReferenceObject::checkTransferAllowed(bool save)
{
    auto* const player = static_cast<vello::CorePlayer*>(static_cast<PlayerAvmCore*>(core())->player());
    if (!player || player->version().currentSwfVersion() < 10)
        throwIllegal(errors::kFeatureNotAvailable);
    vello::SecurityContext* const context = playerToplevelOf(this)->getCurrentSecurityContext();
    const vello::CoreGlobals* const globals = player->globals();
    const bool refused = player->isLocalFileReadDisabledFor(context)
                         || (globals && (save ? globals->isFileDownloadDisabledFor(context)
                                              : globals->isFileUploadDisabledFor(context)));
    if (refused) {
        if (m_reference)
            m_reference->clearBusy();
        throwIllegal(errors::kFileReferenceProhibited);
    }
}

ByteArrayObject* FileReferenceObject::get_data()
{
    auto* const player = static_cast<vello::CorePlayer*>(static_cast<PlayerAvmCore*>(core())->player());
    if (!player || player->version().currentSwfVersion() < 10)
        throwIllegal(errors::kFeatureNotAvailable);
    return m_reference ? m_reference->loadedData() : nullptr;
}

void FileReferenceObject::_load(ByteArrayObject* data)
{
    checkTransferAllowed(false);
    vello::FileReference* const reference = m_reference;
    if (!reference)
        return;
    if (!reference->setBusy(vello::FileReference::kLoadOperation))
        throwIllegal(errors::kFileReferenceBusy);
    if (!(reference->m_fileFlags & vello::FileReference::kMayLoad)
        || reference->loadState() == vello::FileReference::kTransferRunning || !reference->startLoad(data)) {
        reference->clearBusy();
        throwIllegal(errors::kCallOutOfSequence);
    }
    if (vello::FileReferenceManager* const manager = reference->m_manager)
        manager->activate(reference);
}

void FileReferenceObject::_save(ByteArrayObject* data, String* defaultFileName)
{
    checkTransferAllowed(true);
    auto* const player = static_cast<vello::CorePlayer*>(static_cast<PlayerAvmCore*>(core())->player());
    vello::FileReference* const reference = m_reference;
    if (!reference)
        return;
    if (!player->checks().isTrustedCaller(playerToplevelOf(this)->getCurrentSecurityContext()))
        throwIllegal(errors::kUserInteractionRequired);
    if (!reference->setBusy(vello::FileReference::kSaveOperation))
        throwIllegal(errors::kFileReferenceBusy);
    const Utf8StringHolder name(defaultFileName);
    const std::string defaultName = name.c_str() ? std::string(name.c_str(), size_t(name.length())) : std::string();
    if (!defaultName.empty() && !vello::isValidFileName(defaultName.c_str())) {
        reference->clearBusy();
        throwIllegal(errors::kDownloadNameProhibited);
    }
    reference->startSave(data);
    vello::FileReferenceManager& manager = vello::ensureFileReferenceManager(*player);
    if (manager.startSaveRequest(reference, defaultName) == vello::FileReferenceManager::kBrowseOpen) {
        // The writer waits at its gate: it is told to stop, and the reference is free.
        reference->setSaveDecision(false);
        reference->clearBusy();
    }
}

void FileReferenceObject::cancel()
{
    vello::FileReference* const reference = m_reference;
    if (!reference)
        return;
    reference->m_cancelled = true;
    reference->cancelUpload();
    reference->abortDownload();
    reference->stopTransfers();
    auto* const player = static_cast<vello::CorePlayer*>(static_cast<PlayerAvmCore*>(core())->player());
    if (player && player->version().currentSwfVersion() >= 10)
        reference->clearBusy();
}

String* FileReferenceObject::pathString() const
{
    const std::optional<std::string>& text = filePath();
    return text ? core()->newStringUTF8(text->c_str(), int32_t(text->size())) : nullptr;
}

} // namespace ovrik
