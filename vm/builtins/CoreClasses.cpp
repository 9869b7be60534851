#include "vm/builtins/CoreClasses.h"

#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/VTable.h"

#include "platform/Clock.h"

namespace ovrik {

MathClass::MathClass(VTable* cvtable)
    : ClassClosure(cvtable)
{
    // The seed is the wall clock in milliseconds, kept to 32 bits.
    m_randomState[0] = uint32_t(platform::wallClockMicroseconds() / 1000);
    m_randomState[1] = 0x48000000;
    m_randomState[2] = 0x7FFFFFFF;
}

QNameClass::QNameClass(VTable* cvtable)
    : ClassClosure(cvtable)
{
    m_slots.length = makeIntAtom(1);
    newPlainObject();
}

} // namespace ovrik
