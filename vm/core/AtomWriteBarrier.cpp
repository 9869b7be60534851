#include "vm/core/AtomWriteBarrier.h"

#include "vm/core/String.h"

#include "memory/RCObject.h"

namespace ovrik::detail {

// Objects and Namespaces start with the memory manager's counted base. Strings are
// counted through their own operations, which keep the same count word.

void retainCountedAtom(Atom atom)
{
    if (atomKind(atom) == kStringType)
        atomPtr<String>(atom)->incrementRef();
    else
        Gelmo::RCObject::incrementRefOf(atomPtr<Gelmo::RCObject>(atom));
}

void releaseCountedAtom(Atom atom)
{
    if (atomKind(atom) == kStringType)
        atomPtr<String>(atom)->decrementRef();
    else
        Gelmo::RCObject::decrementRefOf(atomPtr<Gelmo::RCObject>(atom));
}

} // namespace ovrik::detail
