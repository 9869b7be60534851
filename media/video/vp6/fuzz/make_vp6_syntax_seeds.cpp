// The seed corpus of vp6_syntax_fuzz: pictures of the stream writer in the fuzz target's
// layout (see VP6SyntaxFuzz.cpp): key and inter pictures with model updates, macroblock
// types and vector deltas, and tokens in both codings, in one partition or two. The
// probabilities a picture's macroblocks are written with are those its updates leave,
// learnt by parsing the updates alone.
#include "media/video/vp6/VP6Models.h"
#include "tools/vp6write/Syntax.h"
#include "tools/vp6write/Tokens.h"

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace media;

struct PictureKind {
    bool keyFrame, huffman, separated;
    int32_t subVersion, columns, rows;
};

vp6write::MacroblockPlan randomMacroblock(std::mt19937& random)
{
    vp6write::MacroblockPlan plan;
    for (auto& block : plan.blocks) {
        if (random() % 2)
            block.coefficients[0] = int16_t(int32_t(random() % 200) - 100);
        for (int32_t k = 1 + int32_t(random() % 8); k < 64; k += 1 + int32_t(random() % 12)) {
            if (random() % 5 == 0)
                break;
            block.coefficients[k] = int16_t(int32_t(random() % 2115) * (random() % 2 ? 1 : -1));
            if (block.coefficients[k] == 0)
                block.coefficients[k] = 3;
        }
    }
    return plan;
}

// The model syntax of a picture, from `random`.
void writeUpdates(vp6write::BoolEncoder& encoder, const PictureKind& kind, uint32_t seed)
{
    std::mt19937 random(seed);
    if (!kind.keyFrame) {
        vp6write::MbTypeModelUpdates types;
        types.set[random() % 3] = uint8_t(random() % 16);
        vp6write::writeMbTypeModelUpdates(encoder, types);
        vp6write::VectorModelUpdates vectors;
        vectors.form[0] = 200;
        vectors.bits[1][3] = 90;
        vp6write::writeVectorModelUpdates(encoder, vectors);
    }
    vp6write::CoefficientModelUpdates coefficients;
    for (int32_t node = 0; node < kVP6TokenNodes; node += 2)
        coefficients.dc[random() % 2][node] = uint8_t(2 * (1 + random() % 127));
    coefficients.reorder = random() % 2;
    coefficients.reorderBands[1 + random() % 63] = uint8_t(random() % 16);
    coefficients.run[1][random() % kVP6RunNodes] = 64;
    coefficients.ac[random() % 2][random() % 3][random() % 6][random() % 11] = 18;
    vp6write::writeCoefficientModelUpdates(encoder, coefficients);
}

std::vector<uint8_t> writePicture(VP6Models& models, const PictureKind& kind, uint32_t seed)
{
    // The models these updates leave, from the updates alone.
    vp6write::BoolEncoder scratch;
    writeUpdates(scratch, kind, seed);
    const std::vector<uint8_t> updateBytes = scratch.finish();
    VP6BoolDecoder decoder;
    decoder.init(updateBytes.data(), updateBytes.data() + updateBytes.size());
    if (kind.keyFrame) {
        models.resetForKeyFrame();
    } else {
        models.parseMbTypeModels(decoder);
        models.parseVectorModels(decoder);
    }
    (void)models.parseCoefficientModels(decoder, kind.keyFrame);

    std::mt19937 random(seed + 1);
    vp6write::BoolEncoder main, second;
    vp6write::BitWriter bits;
    vp6write::HuffmanTokenWriter huffman(models);
    writeUpdates(main, kind, seed);
    vp6write::BoolEncoder& tokens = kind.separated ? second : main;
    std::vector<uint8_t> above(size_t(kind.columns) * 4, 0);
    int32_t previous = 0;
    for (int32_t row = 0; row < kind.rows; ++row) {
        uint8_t left[4] = {};
        for (int32_t column = 0; column < kind.columns; ++column) {
            if (!kind.keyFrame) {
                VP6MbType type;
                type.type = int32_t(random() % 10);
                if (type.type == kVP6MbTypeFourVectors) {
                    static constexpr int32_t kSubTypes[4] = {0, 2, 3, 4};
                    for (int32_t& subType : type.subTypes)
                        subType = kSubTypes[random() % 4];
                }
                vp6write::writeMbType(main, models, (row + column) % 3, previous, type);
                previous = type.type;
                if (type.type == 2 || type.type == 6) {
                    vp6write::writeVectorDelta(main, models, 0, int32_t(random() % 511) - 255);
                    vp6write::writeVectorDelta(main, models, 1, int32_t(random() % 15) - 7);
                }
                for (int32_t subType : type.subTypes) {
                    if (type.type == kVP6MbTypeFourVectors && subType == 2) {
                        vp6write::writeVectorDelta(main, models, 0, int32_t(random() % 31) - 15);
                        vp6write::writeVectorDelta(main, models, 1, int32_t(random() % 31) - 15);
                    }
                }
            }
            const vp6write::MacroblockPlan plan = randomMacroblock(random);
            if (kind.huffman) {
                huffman.writeMacroblock(bits, plan);
            } else {
                uint8_t* a = &above[size_t(column) * 4];
                VP6DcNeighbours neighbours;
                const int32_t leftIndex[6] = {0, 0, 1, 1, 2, 3};
                const int32_t aboveIndex[6] = {0, 1, 0, 1, 2, 3};
                for (int32_t b = 0; b < 6; ++b) {
                    neighbours.left[b] = &left[leftIndex[b]];
                    neighbours.above[b] = &a[aboveIndex[b]];
                }
                vp6write::writeMacroblockBool(tokens, models, neighbours, plan);
            }
        }
    }
    std::vector<uint8_t> data = main.finish();
    const size_t offset = data.size();
    if (kind.huffman) {
        const std::vector<uint8_t> coefficientBytes = bits.finish();
        data.insert(data.end(), coefficientBytes.begin(), coefficientBytes.end());
    } else if (kind.separated) {
        const std::vector<uint8_t> coefficientBytes = second.finish();
        data.insert(data.end(), coefficientBytes.begin(), coefficientBytes.end());
    }
    std::vector<uint8_t> picture = {
        uint8_t((kind.keyFrame ? 1 : 0) | (kind.huffman ? 2 : 0) | (kind.separated ? 4 : 0) | kind.subVersion << 4),
        uint8_t(kind.columns - 1), uint8_t(kind.rows - 1), uint8_t(offset >> 8), uint8_t(offset)};
    picture.insert(picture.end(), data.begin(), data.end());
    std::vector<uint8_t> framed = {uint8_t(picture.size() >> 8), uint8_t(picture.size())};
    framed.insert(framed.end(), picture.begin(), picture.end());
    return framed;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::string directory = argv[1];
    struct Seed {
        const char* name;
        std::vector<PictureKind> pictures;
    };
    // Huffman pictures take their bits from a second partition; a Huffman reader over the
    // whole picture would start inside the model updates.
    const Seed seeds[] = {
        {"key_bool", {{true, false, false, 6, 4, 3}}},
        {"key_bool_separated", {{true, false, true, 8, 5, 2}}},
        {"key_huffman", {{true, true, true, 7, 3, 3}}},
        {"sequence", {{true, false, false, 0, 4, 4}, {false, false, true, 0, 4, 4}, {false, true, true, 0, 4, 4}}},
        {"inter_types", {{true, true, true, 8, 2, 2}, {false, false, false, 8, 8, 6}}},
    };
    uint32_t seed = 1;
    for (const Seed& s : seeds) {
        VP6Models models;
        std::vector<uint8_t> bytes;
        for (const PictureKind& kind : s.pictures) {
            const std::vector<uint8_t> picture = writePicture(models, kind, seed++);
            bytes.insert(bytes.end(), picture.begin(), picture.end());
        }
        if (!writeFile(directory + "/" + s.name, bytes)) {
            std::fprintf(stderr, "%s: cannot write %s/%s\n", argv[0], directory.c_str(), s.name);
            return 1;
        }
    }
    return 0;
}
