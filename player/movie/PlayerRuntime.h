// The application runtime a player runs under, as the player's movies ask it.
#pragma once

#include <cstdint>

namespace vello {

class PlayerRuntime {
public:
    // The highest SWF version the runtime's content may have: a movie above it is refused
    // at its header.
    virtual int32_t contentSwfVersion() const = 0;

protected:
    ~PlayerRuntime() = default;
};

} // namespace vello
