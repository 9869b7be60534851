// The benchmark block's natives, in a file of their own so that the direct call is a
// real call, as it is for every native reached from another file.
#include "vm/core/ScriptObject.h"

#include <cstdint>

namespace ovrik::nativecall::natives {

std::int32_t zero(ScriptObject*)
{
    return 0;
}

double scale(ScriptObject*, std::int32_t a, double b)
{
    return a * b;
}

} // namespace ovrik::nativecall::natives
