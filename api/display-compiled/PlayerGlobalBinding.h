// The binding record the player's core reads the player-global block with: the block's
// bytes and its compiled module.
#pragma once

#include "vm/abc/AotModule.h"

namespace ovrik::playerglobal {

const PoolBindingInfo& bindingInfo();

} // namespace ovrik::playerglobal
