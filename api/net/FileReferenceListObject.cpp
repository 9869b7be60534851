#include "api/net/FileReferenceListObject.h"
#include "api/net/FileFilterObject.h"
#include "api/net/FileReferenceObject.h"

#include "api/display-compiled/playerglobal_ids.h"

#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "net/http/security/SecurityContext.h"

#include "storage/filereference/FileReference.h"
#include "storage/filereference/FileReferenceManager.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/AvmCore.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/VTable.h"

namespace ovrik {

namespace pg = playerglobal;

ScriptObject* FileReferenceListClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) FileReferenceListObject(ivtable, prototype);
}

FileReferenceListObject::FileReferenceListObject(VTable* vtable, ScriptObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
}

FileReferenceListObject::~FileReferenceListObject()
{
    vello::clearSelfReference(m_selfReference.value());
    m_callerContext = nullptr;
    m_fileList.clear();
}

void FileReferenceListObject::rememberCaller()
{
    auto* const toplevel = static_cast<PlayerToplevel*>(this->toplevel());
    m_callerContext = toplevel->getCurrentSecurityContext();
    m_callerMovie = toplevel->getCurrentScriptPlayer();
}

bool FileReferenceListObject::browse(ArrayObject* filters)
{
    auto* const toplevel = static_cast<PlayerToplevel*>(this->toplevel());
    auto* const core = static_cast<PlayerAvmCore*>(this->core());
    auto* const player = static_cast<vello::CorePlayer*>(core->player());
    if (!player)
        return false;
    checkBrowseAllowed(toplevel, "FileReferenceList.browse");
    vello::SecurityContext* const context = toplevel->getCurrentSecurityContext();
    m_fileList.set(gc(), this, static_cast<ArrayClass*>(toplevel->arrayClass())->newArray());
    std::unique_ptr<vello::FileFilterTable> table;
    if (filters && filters->getLength() > 0)
        table = parseFileFilterArray(toplevel, filters);
    vello::FileReferenceManager& manager = vello::ensureFileReferenceManager(*player);
    if (!m_selfReference.value())
        m_selfReference.set(gc(), this, vello::makeSelfReference(gc(), this));
    rememberCaller();
    return vello::browseFileList(manager, m_selfReference.value(), context, std::move(table)) == 1;
}

uint32_t FileReferenceListObject::fileCount()
{
    ArrayObject* const list = m_fileList.value();
    return list ? list->getLength() : 0;
}

vello::FileReference* FileReferenceListObject::fileAt(uint32_t index)
{
    ArrayObject* const list = m_fileList.value();
    const Atom element = list ? list->getUintProperty(index) : undefinedAtom;
    auto* const file = isObject(element) ? dynamic_cast<FileReferenceObject*>(atomPtr<ScriptObject>(element)) : nullptr;
    return file ? file->fileReference() : nullptr;
}

void FileReferenceListObject::addListEntry(const std::string& path, const std::string& name)
{
    auto* const toplevel = static_cast<PlayerToplevel*>(this->toplevel());
    auto* const core = static_cast<PlayerAvmCore*>(this->core());
    ExceptionRecord* const thrown = core->callInFrame(codeContext(), [&] {
        ScriptObject* const made = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::FileReference), "");
        auto* const file = dynamic_cast<FileReferenceObject*>(made);
        vello::FileReference* const reference = file ? file->fileReference() : nullptr;
        if (!reference)
            return;
        reference->setCaller(m_callerContext, m_callerMovie.value());
        reference->setPath(path);
        reference->setName(name);
        if (reference->m_player)
            reference->fileSelected(*reference->m_player);
        reference->m_fileFlags = vello::FileReference::kPicked;
        if (ArrayObject* const list = m_fileList.value()) {
            const Atom entry = file->atom();
            list->push(&entry, 1);
        }
    });
    if (thrown)
        core->handleUncaughtExceptionFromDispatcher(thrown, this);
}

} // namespace ovrik
