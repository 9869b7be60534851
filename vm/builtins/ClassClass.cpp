#include "vm/builtins/ClassClass.h"

#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"

namespace ovrik {

Atom ClassClass::construct(int32_t, Atom*)
{
    toplevel()->throwTypeError(errors::kNamedNotAConstructor, core()->newStringLatin1("Class$"));
}

} // namespace ovrik
