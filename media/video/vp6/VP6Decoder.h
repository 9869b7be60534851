// The VP6 decoder: one compressed picture at a time into planar 4:2:0 (luma and two
// quarter-size chroma planes), keeping the previous and the golden picture that later
// pictures predict from. Pictures are delivered as reconstructed, with no post-processing.
//
// The handle is the frame record the converter of YuvRgbConverter.h reads, with the
// decoder state behind it. Pictures live in three bordered buffers (48 pixels of luma
// border, 24 of chroma, replicating the edges) so that motion compensation never checks
// an edge: the current picture being decoded, the previous picture and the golden one.
// After each picture the current and previous buffers swap and the output is the new
// previous picture, so the picture last output stays readable by another thread while
// the next one decodes into the spare buffer.
//
// A handle is used by one thread at a time. The process-wide tables are built by the
// first `create`, which must not race another `create`.
#pragma once

#include "media/video/YuvRgbConverter.h"

#include <cstddef>
#include <cstdint>

namespace media {

enum VP6Result : int32_t {
    kVP6Ok = 0,
    kVP6BadHeader = 5,
    kVP6ConvertFailed = 6,
    kVP6NoPicture = 7,
};

struct VP6DecoderState;

// Called once per output with the rows [firstRow, firstRow + rows) of the picture.
using VP6PlaneReceiver = void (*)(void* receiver, int32_t firstRow, int32_t rows, const uint8_t* const planes[4],
                                  int32_t lumaStride, int32_t chromaStride);

struct VP6Decoder {
    VP6DecoderState* state = nullptr;
    YuvRgbConverter* converter = nullptr;
    // The size last output (the displayed size; the picture may be larger).
    int32_t width = 0;
    int32_t height = 0;
    // Luma, U and V of the last output; the fourth is the alpha source's luma, or null.
    const uint8_t* planes[4] = {};
    int32_t lumaStride = 0;
    int32_t chromaStride = 0;
    int32_t alphaStride = 0;

    // Null when memory is short.
    static VP6Decoder* create();
    // Null is accepted.
    static void destroy(VP6Decoder* decoder);
    // Accepted for the caller's convenience; decoding is the same either way.
    static void setOptions(VP6Decoder* decoder, int32_t deblocking, bool threaded);
    // The size of the current key-frame dimensions after parsing this picture's header (a
    // key frame with new dimensions re-dimensions the decoder). kVP6BadHeader on refusal.
    static int32_t peekFrameSize(VP6Decoder* decoder, const uint8_t* data, size_t length, int32_t unused,
                                 int32_t* width, int32_t* height);
    // kVP6NoPicture when the header is refused; the picture is then lost.
    static int32_t decodeFrame(VP6Decoder* decoder, const uint8_t* data, size_t length);
    // Points the planes at the last picture, cropped to width × height, calls the receiver
    // and, given a surface, converts the picture into it. kVP6NoPicture after a failed
    // decode or for a size larger than the picture; kVP6ConvertFailed when the conversion
    // fails.
    static int32_t outputFrame(VP6Decoder* decoder, const VideoFrameTarget* surface, int32_t width, int32_t height,
                               void* receiver, VP6PlaneReceiver receiverCallback);
    // The alpha handle's luma as last output becomes the fourth plane, and that handle's
    // decoder keeps luma only from then on. Null clears the fourth plane.
    static void setAlphaSource(VP6Decoder* decoder, VP6Decoder* alpha);
    static void getPlanes(const VP6Decoder* decoder, const uint8_t* planes[4], int32_t* lumaStride,
                          int32_t* chromaStride, int32_t* alphaStride);

    // The frame record of the last output, for the converter and the renderer's samplers.
    YuvFrame frame() const;
};

// The bordered reference buffers, for tests and tools that check the references.
enum class VP6Reference : int32_t { Previous, Golden };
struct VP6PlaneView {
    const uint8_t* data = nullptr;
    int32_t stride = 0;
    int32_t width = 0;
    int32_t height = 0;
};
// Plane 0 luma, 1 U, 2 V; an empty view before the first picture.
VP6PlaneView vp6ReferencePlane(const VP6Decoder* decoder, VP6Reference reference, int32_t plane);

} // namespace media
