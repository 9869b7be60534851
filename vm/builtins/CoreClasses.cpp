#include "vm/builtins/CoreClasses.h"

#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/VTable.h"

namespace ovrik {

XMLListClass::XMLListClass(VTable* cvtable)
    : ClassClosure(cvtable)
{
    m_slots.length = makeIntAtom(1);
    newPlainObject();
}

QNameClass::QNameClass(VTable* cvtable)
    : ClassClosure(cvtable)
{
    m_slots.length = makeIntAtom(1);
    newPlainObject();
}

XMLClass::XMLClass(VTable* cvtable)
    : ClassClosure(cvtable)
{
    m_slots.length = makeIntAtom(1);
    newPlainObject();
    m_settings = kIgnoreComments | kIgnoreProcessingInstructions | kIgnoreWhitespace | kPrettyPrinting;
    m_prettyIndent = 2;
}

} // namespace ovrik
