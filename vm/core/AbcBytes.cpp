#include "vm/core/AbcBytes.h"

#include "platform/Assert.h"
#include "vm/core/ErrorMessages.h"

namespace ovrik {

void throwCorruptABC(ErrorThrower& thrower)
{
    thrower.throwVerifyError(errors::kCorruptABC);
    TARMO_FATAL("an error thrower returned");
}

} // namespace ovrik
