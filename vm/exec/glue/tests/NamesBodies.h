// What the hand-written bodies of the gluenames block record: the runs of the counting
// script's initialiser and the environment of the last Shape method called.
#pragma once

#include <cstdint>

namespace ovrik {
class MethodEnv;
}

namespace ovrik::test {

inline int32_t countedScriptRuns = 0;
inline MethodEnv* lastShapeMethod = nullptr;

} // namespace ovrik::test
