// The pixel services the bitmap-data operations and the software filters share: a
// uniform view of a copy source that is a canvas or a decoded library bitmap, the fill
// of a canvas rectangle, and the clipping of a source and a destination rectangle.
//
// Canvases of bitmap data hold 32-bit words 0xAARRGGBB: format 7 opaque (alpha 0xFF),
// format 8 with the colour premultiplied by alpha.
#pragma once

#include "render/software/Geometry.h"

#include <cstdint>

namespace render {
class Canvas;
}

namespace vello {

class SBitmapCore;

// A transient descriptor: made, locked, read and released by one operation.
struct PixelSource {
    // The canvas's size and format.
    void initFromCanvas(render::Canvas* canvas);
    // The bitmap's size and its format as a canvas format (its 5-5-5 stays 4, its 32-bit
    // pixels are 8 with alpha and 7 without, others 0: no copy source), locked until
    // `release`.
    void initFromBitmap(SBitmapCore* bitmap);
    bool hasPixels() const;
    // Locks a canvas for `rect`; a bitmap needs nothing more.
    bool lock(const render::SRECT& rect);
    void unlock();
    // Ends the lock `initFromBitmap` took.
    void release();
    // While locked: the address of pixel (rect.xmin, rect.ymin) and the bytes from one
    // row to the one below it. A bitmap is decoded first when it has to be.
    const uint8_t* rowAddress(const render::SRECT& rect, int32_t* outStride);

    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_format = 0;
    render::Canvas* m_canvas = nullptr;
    SBitmapCore* m_bitmap = nullptr;
};

// Writes a ready-made pixel word into `rect` of a 32-bit canvas, clipped to it, without
// blending; false when nothing was written.
bool fillCanvasRect(render::Canvas* canvas, const render::SRECT& rect, uint32_t word);

// Clips a source rectangle against (0, 0, sourceWidth, sourceHeight) and a destination
// rectangle of the same size against the destination canvas, each side of one moving the
// same side of the other; false, leaving both, when nothing is left.
bool clipCopyRects(int32_t sourceWidth, int32_t sourceHeight, const render::Canvas* destCanvas,
                   render::SRECT& sourceRect, render::SRECT& destRect);

// Copies `rect` of one canvas to `point` of another through the copy kernel, on the
// calling thread: a plain copy with `replace`, else blended over what is there.
void copyCanvasRect(render::Canvas* source, const render::SRECT& rect, render::Canvas* dest, render::SPOINT point,
                    bool replace);

// `point` extended by the size of `size`, saturated to 32 bits.
render::SRECT rectAtPoint(render::SPOINT point, const render::SRECT& size);

} // namespace vello
