// STAND-IN until the render interface: the one call the canvases make of it. Display
// contexts answer none until it exists, and a canvas then does without it.
#pragma once

#include <cstdint>

namespace render {

class IGPURenderInterface {
public:
    virtual ~IGPURenderInterface() = default;
    // Clears the current target: the colour to `argb` (premultiplied), and the buffers
    // asked for.
    virtual void clear(uint32_t argb, bool colour, bool depth, bool stencil) = 0;
};

} // namespace render
