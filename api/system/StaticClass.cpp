#include "api/system/StaticClass.h"

#include "vm/builtins/ErrorClass.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"

namespace ovrik {

Atom StaticClass::construct(int32_t, Atom*)
{
    ErrorClass::throwError(vtable()->toplevel()->argumentErrorClass(), errors::kCantInstantiate, traits()->name());
}

} // namespace ovrik
