#include "vm/builtins/CoreClasses.h"

#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/VTable.h"

namespace ovrik {

QNameClass::QNameClass(VTable* cvtable)
    : ClassClosure(cvtable)
{
    m_slots.length = makeIntAtom(1);
    newPlainObject();
}

} // namespace ovrik
