// The two tools with which the older engine's class library builds its built-in classes,
// dispatchers of the native table: the member installer (id 4) turns a comma-separated
// list of names into members of an object, plain functions of consecutive indexes of one
// dispatcher or getter/setter properties of consecutive index pairs; the attribute flags
// (id 1) set and clear the flags of named members, or of every member.
#pragma once

#include <cstdint>

namespace vello {

struct NativeCallInfo;

// Id 4: (object, dispatcher id, names, first index = 0); method index 1 installs
// properties, any other plain functions. A leading "6", "7", "8", "9" or "10" of a name
// is taken off and gives the member the version flags 0x80, 0x400, 0x1000, 0x2000 or
// 0x4000.
void memberInstallerNative(NativeCallInfo* call);
// Id 1: (object, names or null for every member, flags to set, flags to clear = 0); both
// 0 empty the object's "length" instead.
void attributeFlagsNative(NativeCallInfo* call);

// Puts both into the native table.
void installMemberInstaller();

} // namespace vello
