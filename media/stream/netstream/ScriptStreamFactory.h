// How the stream command that makes a stream (203) makes the core stream of a newer-engine
// object: the newer engine's NetStream class installs the factory of its subclass, which
// lives above this folder. Without one, or for an older-engine object, the command makes
// a stream of its own kind.
#pragma once

#include <cstdint>

namespace vello {

class CorePlayer;
class NetStream;
class ScriptNetConnection;

// The core stream for `scriptObject` (the newer-engine object the peer shell stands for)
// on `owner`; null when the factory makes none for it.
using ScriptStreamFactory = NetStream* (*)(CorePlayer* player, ScriptNetConnection* owner, void* scriptObject,
                                           int32_t argument);

void installScriptStreamFactory(ScriptStreamFactory factory);
// The installed factory, or null.
ScriptStreamFactory scriptStreamFactory();

} // namespace vello
