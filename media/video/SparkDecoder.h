// The Sorenson Spark decoder: one compressed frame at a time into a 4:2:0 picture, for
// one picture size. Spark is the H.263 baseline macroblock layer (no annexes, the whole
// picture one group of blocks) under a picture header of its own, with disposable inter
// pictures that never serve as a reference and a version-dependent escape. No loop or
// post filter runs: the header's deblocking bit and option 8 are kept and never used.
//
// Pictures live in two bordered buffers (a 16-pixel border on every plane, mid-grey 127
// at creation): each frame decodes into the current one, which then becomes the
// reference unless the picture is disposable. Every read stays inside the frame's bytes;
// reading past them gives zero bits, and the frame then fails with
// kSparkDataRanOut once the whole picture has been walked.
//
// A decoder is used by one thread at a time. Before creating one the caller takes a
// `SorensonTables::acquireDecoder` reference (SparkTables.h), under the player's global
// lock, as it does around the destruction and `sparkReleaseCodeTables`.
#pragma once

#include "media/video/SparkTables.h"
#include "media/video/YuvRgbConverter.h"

#include <cstddef>
#include <cstdint>

namespace media {

enum SparkResult : int32_t {
    kSparkOk = 0,
    kSparkOutputFull = 2,
    kSparkDataRanOut = 4,
    kSparkBadSourceFormat = 6,
    kSparkBadHeader = 12,
    kSparkBadCode = 13,
    kSparkBadOption = 16,
    kSparkSizeChanged = 30,
    kSparkBadMacroblockType = 44,
    kSparkBadQuantiserChange = 47,
    kSparkBadVector = 48,
    kSparkNoState = 49,
};

enum SparkPictureType : int32_t {
    kSparkIntra = 0,
    kSparkInter = 1,
    kSparkDisposable = 2,
};

constexpr int32_t kSparkOptionDeblocking = 8;
constexpr int32_t kSparkMaxSide = 32766;

struct SparkDecoderState;

struct SparkDecoder {
    SparkDecoderState* state = nullptr;
    YuvRgbConverter* converter = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    // The last decoded picture (no planes before the first).
    YuvFrame picture;
};

struct SparkOption {
    int32_t id;
    int32_t value;
};

// Null when memory is short, a side is outside 1 … kSparkMaxSide, or the inverse
// quantisation table has not been acquired.
SparkDecoder* sparkDecoderCreate(int32_t width, int32_t height);
// Null is accepted.
void sparkDecoderDestroy(SparkDecoder* decoder);
int32_t sparkDecoderSetOption(SparkDecoder* decoder, const SparkOption& option);
// Reads the picture header only.
int32_t sparkDecoderGetFrameInfo(SparkDecoder* decoder, const uint8_t* data, size_t length, int32_t* pictureType,
                                 int32_t* width, int32_t* height);
// Decodes one frame and, given a target, converts it with convertPictureToRgb.
int32_t sparkDecodeFrame(SparkDecoder* decoder, const uint8_t* data, size_t length, const VideoFrameTarget* target);
// The last decoded picture.
const YuvFrame& sparkDecoderGetPicture(const SparkDecoder* decoder);
// Drops one count on the shared code tables; the last frees them (they are built again
// when a decoder or encoder next needs them). Answers the counts left.
int32_t sparkReleaseCodeTables();

namespace detail {

struct SparkPictureHeader {
    int32_t version = 0;
    int32_t temporalReference = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t type = 0;
    int32_t deblocking = 0;
    int32_t quantiser = 0;
};
class SparkBitReader;
// 0, or kSparkBadHeader.
int32_t readSparkPictureHeader(SparkBitReader& reader, SparkPictureHeader& header);

} // namespace detail

} // namespace media
