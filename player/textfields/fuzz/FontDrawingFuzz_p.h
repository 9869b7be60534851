// The drawing half of edit_text_fuzz (FontDrawingFuzz.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vello::fuzz {

// The bytes as a DefineFont2 body (DefineFont3 with mode bit 0x08) drawn through an
// outline field into a canvas; the other mode bits pick the version, the raster scale,
// the height, kerning and a colour transform.
void drawFontRuns(uint8_t mode, const uint8_t* data, size_t length);

} // namespace vello::fuzz
