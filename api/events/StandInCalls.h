// What the shared implementations of the API classes were asked while their subsystems
// are not built: each stand-in appends its name and arguments, as text, to the log of
// its object's player core (`PlayerAvmCore::standInCalls`), so that the natives that
// forward to it can be checked.
#pragma once

#include "player/script3/StandInCallLog.h"

#include "vm/core/Atom.h"

#include <string>
#include <vector>

namespace ovrik {

class ScriptObject;
class String;

// Appends the call to the log of the core `recorder` lives in; a recorder of a core that
// is no player's records nothing.
void recordStandInCall(const ScriptObject* recorder, std::string name, std::vector<std::string> args);

// Argument texts: a String quoted ("null" for none), an atom or an object by its kind, a
// double with the fewest digits that read back, a Boolean as true or false.
std::string describeString(const String* s);
std::string describeAtom(Atom a);
std::string describeObject(const ScriptObject* object);
std::string describeDouble(double d);
inline std::string describeBool(bool b) { return b ? "true" : "false"; }

} // namespace ovrik
