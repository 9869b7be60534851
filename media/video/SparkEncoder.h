// The Sorenson Spark encoder: 24-bit or 32-bit RGB frames into the bitstream SparkDecoder
// reads, for publishing a camera. An H.263 baseline encoder with choices of its own: a
// version-1 picture header and escapes, a fixed run of disposable inter pictures after
// each inter picture, a rate control by macroblock rows with optional frame skip, a forced
// intra refresh of every macroblock within 132 codings, a small whole- and half-pixel
// motion search (off under `zeroMotion`), and an intra/inter decision by fixed
// thresholds. Every frame is reconstructed exactly as the decoder rebuilds it (the same
// inverse quantisation, transform, interpolation and reference swap), so the two stay in
// step bit for bit.
//
// An encoder is used by one thread at a time. Before creating one the caller takes a
// `SorensonTables::acquireEncoder` reference (SparkTables.h) under the player's global
// lock, and releases it after the destruction.
#pragma once

#include "media/video/SparkDecoder.h"
#include "media/video/YuvRgbConverter.h"

#include <cstdint>

namespace media {

// The parameter record, seven words in this order.
struct SparkEncoderParams {
    int32_t recordSize = 28;
    // Disposable inter pictures that follow each inter picture.
    int32_t disposableRun = 0;
    // Non-zero: the rate control may skip frames, and `minQuality` caps the quantiser.
    int32_t dropFrames = 0;
    int32_t minQuality = 0;
    // Non-zero: no motion search, every inter macroblock takes the zero vector.
    int32_t zeroMotion = 0;
    // The header's deblocking bit.
    int32_t deblockingFlag = 0;
    // A key frame under a bit budget starts from the halved average quantiser.
    int32_t intraQpFromHalf = 1;
};
static_assert(sizeof(SparkEncoderParams) == 28, "the parameter record is seven words");

struct SparkEncoderState;

struct SparkEncoder {
    SparkEncoderState* state = nullptr;
    YuvRgbConverter* converter = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

// Null when memory is short, a side is outside 1 … kSparkMaxSide, or the quantisation
// tables have not been acquired.
SparkEncoder* sparkEncoderCreate(int32_t width, int32_t height);
// Null is accepted.
void sparkEncoderDestroy(SparkEncoder* encoder);
// 0, kSparkBadOption for a record size other than 28, or kSparkNoState.
int32_t sparkEncoderGetParams(const SparkEncoder* encoder, SparkEncoderParams* params);
int32_t sparkEncoderSetParams(SparkEncoder* encoder, const SparkEncoderParams* params);

// Encodes one frame of `source` (format kVideoFrameBgr24 or kVideoFrameArgb32, at least
// the encoder's size; `flip` for rows stored bottom-up). `bytesPerFrame` 0 codes at the
// fixed `quality` (0..100). `*length` is the output's capacity in and the coded length
// out (0 for a skipped frame); `*score` is 0..100, `*pictureType` a SparkPictureType.
int32_t sparkEncodeFrame(SparkEncoder* encoder, const VideoFrameTarget& source, bool keyFrame, int32_t bytesPerFrame,
                         int32_t quality, float frameRate, uint8_t* out, int32_t* length, int32_t* score,
                         int32_t* pictureType);

// The reconstruction of the last coded frame, as a decoder of the stream has it.
YuvFrame sparkEncoderGetPicture(const SparkEncoder* encoder);

} // namespace media
