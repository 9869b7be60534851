// vello.net.FileReferenceList: a browse dialog that picks several files, and the
// FileReference objects of those it picked (`fileList`). The selection arrives later:
// the file reference manager (storage/filereference) fills the list through its
// `FileReferenceListLink` and sends "select" or "cancel".
#pragma once

#include "api/events/EventDispatcherObject.h"

#include "storage/filereference/BrowseInfo.h"

#include "memory/GCHiddenPointer.h"
#include "memory/WriteBarrier.h"

#include "vm/core/ClassClosure.h"

namespace vello {
class ScriptPlayer;
class SecurityContext;
} // namespace vello

namespace ovrik {

class ArrayObject;

class FileReferenceListClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class FileReferenceListObject : public EventDispatcherObject, public vello::FileReferenceListLink {
public:
    FileReferenceListObject(VTable* vtable, ScriptObject* delegate);
    ~FileReferenceListObject() override;

    ArrayObject* get_fileList() const { return m_fileList.value(); }
    // The checks in their order (networking, the administrator's settings, a user
    // action, an open dialog), a new empty list, the filters; true when the dialog was
    // started.
    bool browse(ArrayObject* filters);

    // The running code's context and movie become the list's caller.
    void rememberCaller();

    uint32_t fileCount() override;
    vello::FileReference* fileAt(uint32_t index) override;
    void addListEntry(const std::string& path, const std::string& name) override;

private:
    Gelmo::WriteBarrierRC<ArrayObject> m_fileList;
    Gelmo::WriteBarrier<vello::SelfReferenceCell> m_selfReference;
    vello::SecurityContext* m_callerContext = nullptr;
    Gelmo::GCHiddenPointer<vello::ScriptPlayer*> m_callerMovie{nullptr};
};

} // namespace ovrik
