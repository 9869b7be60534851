// How a colour's own pixels join the row buffer, shared by every kind's `buildSpan`.
//
// Blend byte 0 copies, 1 composites source-over, 2 and above runs the pixels through the
// colour transforms of the colour's group levels and blends them with that mode. The
// over rule saturates each lane at 255: a source whose colour exceeds its alpha (which
// some lossless bitmaps hold) cannot carry into the next channel.
#pragma once

#include "render/software/PixelFormats.h"

#include <cstdint>

namespace render {

class RColor;

inline void overSaturated(const RPixel& s, RPixel* d)
{
    uint32_t keep = 256u - s.a;
    auto lane = [keep](uint32_t source, uint32_t destination) {
        uint32_t v = source + ((destination * keep) >> 8);
        return uint16_t(v > 255 ? 255 : v);
    };
    d->b = lane(s.b, d->b);
    d->g = lane(s.g, d->g);
    d->r = lane(s.r, d->r);
    d->a = lane(s.a, d->a);
}

// A span's worth of intermediate pixels left unset, where an array of `RPixel` would be
// cleared on every call: each user writes every pixel before reading it.
class SpanBuffer {
public:
    RPixel* data() { return reinterpret_cast<RPixel*>(m_bytes); }

private:
    alignas(16) unsigned char m_bytes[sizeof(RPixel) * kMaxSpanPixels];
};

// Joins `source` (may be changed) into `out` by the colour's blend byte.
void joinSpan(RColor* colour, RPixel* source, RPixel* out, int32_t count);

// The `buildSpan` of kinds 0 (solid) and 7 (shader).
void buildSolidSpan(RColor* colour, int32_t x0, int32_t x1, RPixel* out);
void buildShaderSpan(RColor* colour, int32_t x0, int32_t x1, RPixel* out);

} // namespace render
