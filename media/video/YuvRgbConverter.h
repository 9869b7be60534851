// Decoded 4:2:0 pictures to RGB: the table-driven converter both video decoders own, the
// frame record they hand out, the RGB target descriptor, and the conversions of a whole
// picture (into 32-bit ARGB), of a run of one row and of one pixel (into 32-bit or 16-bit
// pixels, for the renderer's samplers).
//
// Each of the three tables packs one sample's share of the three output components, so a
// pixel is three table reads, two additions and one saturation. A 32-bit pixel is the word
// 0xFF000000 | R << 16 | G << 8 | B in native order. The encoder's RGB to YUV tables are
// here too, since a converter's creation is what builds them.
#pragma once

#include <cstdint>

namespace media {

// BT.601 is every other value, 0 and negatives included.
enum YuvMatrix : int32_t {
    kYuvMatrixBt601 = 0,
    kYuvMatrixBt709 = 1,
    kYuvMatrixSmpte240M = 2,
    kYuvMatrixFcc = 3,
};

struct YuvRgbConverter {
    uint32_t yTable[256] = {};
    uint32_t crTable[256] = {};
    uint32_t cbTable[256] = {};
    // What the tables were last built for; -1 makes the first set-up build them.
    int32_t matrixType = -1;
    uint8_t fullRange = 0;
};

// The RGB descriptor: the target of a whole-picture conversion, and the encoder's source.
enum VideoFrameFormat : int32_t {
    kVideoFrameBgr24 = 2, // 3 bytes a pixel, B, G, R (encoder sources only)
    kVideoFrameArgb32 = 3, // 4 bytes a pixel, B, G, R, A in memory
};

struct VideoFrameTarget {
    int32_t format = kVideoFrameArgb32;
    int32_t width = 0;
    int32_t height = 0;
    // Non-zero: rows are stored bottom-up.
    int32_t flip = 0;
    int32_t rowBytes = 0;
    void* pixels = nullptr;
};

// A decoded picture as a decoder hands it out. Chroma planes are half the size both ways
// (rounded up). Semi-planar chroma (one plane of V, U pairs) is recognised by `u` being
// exactly `v` + 1. `alpha` is optional; its colours are then premultiplied.
struct YuvFrame {
    const YuvRgbConverter* converter = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    const uint8_t* y = nullptr;
    const uint8_t* u = nullptr;
    const uint8_t* v = nullptr;
    const uint8_t* alpha = nullptr;
    int32_t yStride = 0;
    int32_t uvStride = 0;
    int32_t alphaStride = 0;
};

// The 16-bit pixel layouts of the renderer.
enum Rgb16Format : int32_t {
    kRgb16x555 = 4,
    kRgb16x565 = 5, // green's lowest bit stays clear
};

constexpr int32_t kYuvConvertBadFormat = 50;

// Null when memory is short.
YuvRgbConverter* yuvConverterCreate(int32_t matrixType, bool fullRange);
void yuvConverterSetMatrix(YuvRgbConverter* converter, int32_t matrixType, bool fullRange);
// Null is accepted.
void yuvConverterDestroy(YuvRgbConverter* converter);

// 0, or kYuvConvertBadFormat for a target format other than 32-bit ARGB. No picture, no
// target pixels, or a target narrower or lower than the picture: nothing is written.
int32_t convertPictureToRgb(const YuvFrame& frame, const VideoFrameTarget& target);

// Runs start at pixel (x >> 16, y >> 16) of 16.16 coordinates and take one picture pixel
// per output pixel. A run not wholly inside the picture, or no picture, gives opaque black
// (32-bit) or zeros (16-bit). Pixels take whole-pixel coordinates.
void convertRunToRgb32(const YuvFrame& frame, int32_t x, int32_t y, int32_t count, uint32_t* out);
void convertPixelToRgb32(const YuvFrame& frame, int32_t x, int32_t y, uint32_t* out);
void convertRunToRgb16(const YuvFrame& frame, int32_t x, int32_t y, int32_t count, uint16_t* out,
                       int32_t format);
void convertPixelToRgb16(const YuvFrame& frame, int32_t x, int32_t y, uint16_t* out, int32_t format);

// The encoder's input conversion (BT.601, video range): a component is
// ((r[R] + g[G] + b[B]) >> 8) + offset, each table holding v × k rounded half away from zero.
struct RgbYuvTables {
    int32_t yR[256], yG[256], yB[256];
    int32_t uR[256], uG[256], uB[256];
    int32_t vR[256], vG[256], vB[256];
};
// Built by the first converter's creation; null before it.
const RgbYuvTables* rgbYuvTables();

} // namespace media
