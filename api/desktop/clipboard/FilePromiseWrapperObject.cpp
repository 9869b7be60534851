#include "api/desktop/clipboard/FilePromiseWrapperObject.h"

#include "memory/GC.h"
#include "vm/core/AvmCore.h"

namespace ovrik {

FilePromiseWrapperClass::FilePromiseWrapperClass(VTable* cvtable)
    : ClassClosure(cvtable)
{
    newPlainObject();
}

ScriptObject* FilePromiseWrapperClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) FilePromiseWrapperObject(ivtable, prototype);
}

FilePromiseWrapperObject::FilePromiseWrapperObject(VTable* vtable, ScriptObject* delegate)
    : ScriptObject(vtable, delegate)
    , m_slots{}
    , m_creatorContext(core()->currentCodeContext())
{
}

FilePromiseWrapperObject::~FilePromiseWrapperObject()
{
    Gelmo::GC::clearRC(&m_slots._filePromise);
    Gelmo::GC::clearRC(&m_slots._dataSource);
    m_creatorContext = nullptr;
}

} // namespace ovrik
