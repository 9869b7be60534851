#include "player/script3/TextEngineErrors.h"

#include "player/script3/Script3Host.h"
#include "text/layout/Errors.h"

#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"

namespace cts {

void throwTextEngineError(uint32_t code, vello::Script3Host& player)
{
    const uint32_t kind = errorKind(code);
    if (kind == 0)
        return;
    player.raiseError(kind == kErrorMemory ? ovrik::errors::kOutOfMemory : ovrik::errors::kTextLayoutFailed);
}

} // namespace cts
