// The binding record the core reads the built-in block with: the block's bytes, its
// native rows indexed by method id and by class index, and its compiled module.
#pragma once

#include "vm/abc/AotModule.h"

namespace ovrik::builtin {

const PoolBindingInfo& bindingInfo();

} // namespace ovrik::builtin
