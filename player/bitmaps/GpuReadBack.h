// A bitmap's pixels read back from the GPU canvas that holds them: the bitmap store is
// the player's, the read is the canvas's compositing interface.
#pragma once

#include <cstdint>

namespace render {
class IGPUCompositing;
}

namespace vello {

class SBitmapCore;

// Gives `bitmap` a 32-bit store of `width` x `height` when it has none (locking its
// bits), and reads the canvas's pixels into it unless the store already holds the
// GPU's newest; the software copy is then current. False when the store cannot be made
// or the read fails.
bool readBackGpuCanvas(SBitmapCore& bitmap, render::IGPUCompositing& canvas, int32_t width, int32_t height);

} // namespace vello
