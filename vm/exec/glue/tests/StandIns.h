// What the stand-ins of the support routines were called with.
#pragma once

#include "vm/exec/glue/Initialisers.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ovrik::test {

struct SupportCall {
    std::string name;
    MethodEnv* env = nullptr;
    ScriptObject* object = nullptr;
    std::span<const glue::ScriptClass> classes;
    std::uintptr_t argument = 0;
};
extern std::vector<SupportCall> supportCalls;

} // namespace ovrik::test
