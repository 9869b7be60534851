#include "api/net/FileReferenceObject.h"

#include "api/display-compiled/playerglobal_ids.h"

#include "net/http/security/SecurityContext.h"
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
}

FileReferenceClass& FileReferenceObject::referenceClass() const
{
    // A File's class and a script subclass's are not the reference's own class object.
    return *static_cast<FileReferenceClass*>(playerToplevelOf(this)->getPlayerClass(pg::cid::FileReference));
}

void FileReferenceObject::requirePath() const
{
    if (!m_record.path) {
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
    const uint8_t flags = m_record.fileFlags;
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
    const uint8_t flags = m_record.fileFlags;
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
    m_record.path.reset();
    m_record.name.reset();
    m_record.caller = static_cast<PlayerAvmCore*>(core())->callingCodeContext();
    if (text.c_str()) {
        const std::string utf8(text.c_str(), size_t(text.length()));
        const size_t slash = utf8.rfind('/');
        m_record.name = slash == std::string::npos ? utf8 : utf8.substr(slash + 1);
        m_record.path = utf8;
    }
    m_redline = redline;
    m_record.fileFlags = uint8_t(flags | kFlagsOfSetPath);
}

String* FileReferenceObject::pathString() const
{
    return m_record.path ? core()->newStringUTF8(m_record.path->c_str(), int32_t(m_record.path->size())) : nullptr;
}

} // namespace ovrik
