// What the shared implementations of the API classes were asked while their subsystems
// are not built: each stand-in appends its name and arguments, as text, so that the
// natives that forward to it can be checked. The log lives on the main thread, like
// every native.
#pragma once

#include "vm/core/Atom.h"

#include <string>
#include <vector>

namespace ovrik {

class String;

struct StandInCall {
    std::string name;
    std::vector<std::string> args;

    bool operator==(const StandInCall&) const = default;
};

std::vector<StandInCall>& standInCalls();
void recordStandInCall(std::string name, std::vector<std::string> args);

// Argument texts: a String quoted ("null" for none), an atom by its kind, a double with
// the fewest digits that read back, a Boolean as true or false.
std::string describeString(const String* s);
std::string describeAtom(Atom a);
std::string describeDouble(double d);
inline std::string describeBool(bool b) { return b ? "true" : "false"; }

} // namespace ovrik
