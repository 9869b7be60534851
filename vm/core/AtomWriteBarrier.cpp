#include "vm/core/AtomWriteBarrier.h"

#include "vm/core/Namespace.h"
#include "vm/core/OvrikScriptableObject.h"
#include "vm/core/String.h"

#include "memory/RCObject.h"

#include <type_traits>

namespace ovrik::detail {

// Objects, Strings and Namespaces all start with the memory manager's counted base, so
// every counted atom points at an RCObject. The counting goes through its static forms,
// which leave alone an object already destroyed: a collector's finalisation releases
// references in any order.
static_assert(std::is_base_of_v<Gelmo::RCObject, OvrikScriptableObject>);
static_assert(std::is_base_of_v<Gelmo::RCObject, String>);
static_assert(std::is_base_of_v<Gelmo::RCObject, Namespace>);

void retainCountedAtom(Atom atom)
{
    Gelmo::RCObject::incrementRefOf(atomPtr<Gelmo::RCObject>(atom));
}

void releaseCountedAtom(Atom atom)
{
    Gelmo::RCObject::decrementRefOf(atomPtr<Gelmo::RCObject>(atom));
}

} // namespace ovrik::detail
