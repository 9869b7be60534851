// What the recording job of shadervalues.as3d is given and what it records.
#pragma once

#include "vm/core/Atom.h"

#include <string>
#include <vector>

namespace ovrik::shadervalues {

struct JobRecording {
    // The base constructor's arguments.
    std::vector<Atom> arguments;
    // The setters called, in order.
    std::vector<std::string> log;
    // The `shader` setter raises ArgumentError InvalidParameter.
    bool refuseShader = false;
};
inline JobRecording g_jobRecording;

} // namespace ovrik::shadervalues
