#include "api/system/XMLTagObject.h"

#include "vm/core/AtomWriteBarrier.h"
#include "vm/core/String.h"

namespace ovrik {

ScriptObject* XMLTagClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) XMLTagObject(ivtable, prototype);
}

XMLTagObject::~XMLTagObject()
{
    m_type = 0;
    m_empty = false;
    m_value.clear();
    releaseAtomInTeardown(gc(), m_attrs);
    m_attrs = undefinedAtom;
}

void XMLTagObject::set_attrs(Atom attrs)
{
    atomWriteBarrier(gc(), this, &m_attrs, attrs);
}

} // namespace ovrik
