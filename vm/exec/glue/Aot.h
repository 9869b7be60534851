// The one header hand-written compiled C++ includes: the routines compiled code calls
// (values and coercion, property access by name and by index, class, function and
// script-global creation, lazy values, initialisers) and the frame link of a compiled
// body.
#pragma once

#include "vm/exec/CompiledMethodFrame.h"
#include "vm/exec/glue/AotCalls.h"
#include "vm/exec/glue/AotIndexAccess.h"
#include "vm/exec/glue/AotLateBound.h"
#include "vm/exec/glue/AotPropertyAccess.h"
#include "vm/exec/glue/AotValues.h"
#include "vm/exec/glue/ClassCreation.h"
#include "vm/exec/glue/FunctionCreation.h"
#include "vm/exec/glue/Initialisers.h"
#include "vm/exec/glue/LazyResolvers.h"
#include "vm/exec/glue/ScriptGlobals.h"
