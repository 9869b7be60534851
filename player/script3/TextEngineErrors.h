// The bridge from the text engine's error cells to ActionScript errors: what every
// text-engine native calls with its cell once the engine has returned.
#pragma once

#include <cstdint>

namespace vello {
class Script3Host;
}

namespace cts {

// Looks only at the kind (the low byte): 0 returns; 1 (memory) raises error 1000, any
// other kind error 2161, both as Error of the toplevel of the code that runs now.
void throwTextEngineError(uint32_t code, vello::Script3Host& player);

} // namespace cts
