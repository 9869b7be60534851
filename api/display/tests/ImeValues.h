// What the input-method client of the composition tests (imevalues.as3d) was asked and
// what it answers: each member logs one line and answers the test's function.
#pragma once

#include "vm/core/Atom.h"

#include <functional>
#include <string>
#include <vector>

namespace ovrik {
class MethodEnv;
}

namespace ovrik::imevalues {

struct ClientScript {
    // "member arguments…", one line a call.
    std::vector<std::string> calls;
    // The answer of a member by its name; undefined when unset. It may throw.
    std::function<Atom(MethodEnv*, const std::string&)> answer;
};

ClientScript& clientScript();

} // namespace ovrik::imevalues
