// What the stand-ins of the support routines were called with.
#pragma once

#include "vm/exec/glue/Initialisers.h"

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace ovrik::test {

struct SupportCall {
    SupportCall(std::string name_, MethodEnv* env_, ScriptObject* object_ = nullptr,
                std::span<const glue::ScriptClass> classes_ = {})
        : name(std::move(name_))
        , env(env_)
        , object(object_)
        , classes(classes_)
    {
    }

    std::string name;
    MethodEnv* env = nullptr;
    ScriptObject* object = nullptr;
    std::span<const glue::ScriptClass> classes;
    // The name a definition was looked up by, and whether it was qualified by a single
    // namespace.
    std::string definitionName;
    bool qualified = false;
};
extern std::vector<SupportCall> supportCalls;
// What the stand-in of the definition lookup answers.
extern ScriptObject* definitionFound;

} // namespace ovrik::test
