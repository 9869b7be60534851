// The natives of the test block gluecalls are package functions (CallBodies.cpp); like
// its compiled bodies they record their calls as the natives of gluetest do.
#pragma once

#include "vm/exec/glue/tests/TestNatives.h"

namespace ovrik::test {

// The collector's scratch top during the last call of Point's constructor.
extern void* pointScratchTop;

} // namespace ovrik::test
