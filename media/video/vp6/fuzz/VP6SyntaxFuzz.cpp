// Arbitrary bytes through the VP6 syntax layer as a picture's decoding drives it: the
// model updates of key and inter pictures, then a picture's worth of macroblocks (types
// and vector deltas on inter pictures) and their coefficient tokens in the boolean or the
// Huffman coding, from the main partition or a second one. The models carry over from
// picture to picture. Every outcome must be bounded reads, no crash and no undefined
// behaviour.
//
// Input: pictures, each behind a 2-byte big-endian length. A picture: a flag byte (bit 0
// key frame, bit 1 Huffman coefficients, bit 2 a second partition, bits 4 to 7 the
// sub-version), the macroblock columns and rows (1 to 16 each, from one byte each), the
// 2-byte offset of the second partition from the start of the data, then the data.
#include "media/video/vp6/VP6Coefficients.h"
#include "media/video/vp6/VP6Models.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace media;

struct Picture {
    bool keyFrame;
    bool huffman;
    bool separated;
    int32_t subVersion;
    int32_t columns;
    int32_t rows;
    const uint8_t* data;
    size_t length;
    size_t offset;
};

struct Decoder {
    VP6Models models;
    VP6Coefficients coefficients;
    bool started = false;

    void decode(const Picture& picture)
    {
        VP6BoolDecoder main;
        main.init(picture.data, picture.data + picture.length);
        // A stream begins with a key frame, whatever its first picture says.
        const bool keyFrame = picture.keyFrame || !started;
        started = true;
        if (keyFrame) {
            models.resetForKeyFrame();
        } else {
            models.parseMbTypeModels(main);
            models.parseVectorModels(main);
        }
        if (models.parseCoefficientModels(main, keyFrame) || keyFrame)
            coefficients.rebuildScan(models.coeffReorder, picture.subVersion);

        const size_t offset = std::min(picture.offset, picture.length);
        VP6BoolDecoder second;
        VP6BitReader huffman;
        if (picture.separated)
            second.init(picture.data + offset, picture.data + picture.length);
        if (picture.huffman) {
            coefficients.buildHuffmanTrees(models);
            const size_t from = picture.separated ? offset : 0;
            huffman.init(picture.data + from, picture.length - from);
        }
        VP6BoolDecoder& tokens = picture.separated ? second : main;

        std::vector<uint8_t> above(size_t(picture.columns) * 4, 0);
        int32_t previous = 0;
        for (int32_t row = 0; row < picture.rows; ++row) {
            uint8_t left[4] = {};
            for (int32_t column = 0; column < picture.columns; ++column) {
                if (!keyFrame) {
                    const VP6MbType type = models.parseMbType(main, (row + column) % 3, previous);
                    previous = type.type;
                    if (type.type == 2 || type.type == 6) {
                        models.parseVectorDelta(main, 0);
                        models.parseVectorDelta(main, 1);
                    }
                    for (int32_t subType : type.subTypes) {
                        if (type.type == kVP6MbTypeFourVectors && subType == 2) {
                            models.parseVectorDelta(main, 0);
                            models.parseVectorDelta(main, 1);
                        }
                    }
                }
                VP6MacroblockCoefficients out;
                if (picture.huffman) {
                    coefficients.parseMacroblockHuffman(huffman, out);
                } else {
                    uint8_t* a = &above[size_t(column) * 4];
                    VP6DcNeighbours neighbours;
                    const int32_t leftIndex[6] = {0, 0, 1, 1, 2, 3};
                    const int32_t aboveIndex[6] = {0, 1, 0, 1, 2, 3};
                    for (int32_t b = 0; b < 6; ++b) {
                        neighbours.left[b] = &left[leftIndex[b]];
                        neighbours.above[b] = &a[aboveIndex[b]];
                    }
                    coefficients.parseMacroblockBool(tokens, models, neighbours, out);
                }
                for (int32_t b = 0; b < 6; ++b) {
                    if (out.selector[b] > 64)
                        __builtin_trap();
                }
            }
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    Decoder decoder;
    size_t at = 0;
    while (at + 2 <= size) {
        const size_t length = std::min(size_t(input[at]) << 8 | input[at + 1], size - at - 2);
        const uint8_t* frame = input + at + 2;
        at += 2 + length;
        if (length < 5)
            continue;
        Picture picture;
        picture.keyFrame = frame[0] & 1;
        picture.huffman = frame[0] & 2;
        picture.separated = frame[0] & 4;
        picture.subVersion = frame[0] >> 4;
        picture.columns = 1 + frame[1] % 16;
        picture.rows = 1 + frame[2] % 16;
        picture.offset = size_t(frame[3]) << 8 | frame[4];
        picture.data = frame + 5;
        picture.length = length - 5;
        decoder.decode(picture);
    }
    return 0;
}
