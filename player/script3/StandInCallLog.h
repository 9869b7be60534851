// The log of a player core's stand-ins of the API classes: each call of a shared
// implementation whose subsystem is not built yet, by name and arguments as text, so that
// the natives that forward to it can be checked. Each player core keeps one
// (`PlayerAvmCore::standInCalls`); the API classes record into it
// (api/events/StandInCalls.h).
#pragma once

#include <string>
#include <vector>

namespace ovrik {

struct StandInCall {
    std::string name;
    std::vector<std::string> args;

    bool operator==(const StandInCall&) const = default;
};

using StandInCallLog = std::vector<StandInCall>;

} // namespace ovrik
