// STAND-INS: the smallest forms of types that other parts of the player own, enough for
// the globals, the entry protocol and the scoped action target. Each is replaced
// whole by its owner's real type. The file managers are the files subsystem's own.
#pragma once

#include "net/http/UrlResolution.h"
#include "storage/files/FileManager.h"
#include "player/objects/ScriptObjectHandle.h"
#include "player/movie/ScriptPlayer.h"
#include "player/core/VelloString.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vello {

// STAND-IN for the network-change notices: the player's detector of changes of
// the network.
struct NetworkDetector {};

} // namespace vello
