#include "tools/vp6write/Picture.h"

#include "media/video/vp6/VP6BoolDecoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <random>
#include <stdexcept>

namespace vp6write {

namespace {

using namespace media;

// The reference of each macroblock type: 0 none, 1 previous, 2 golden.
constexpr int32_t kTypeReference[kVP6MbTypes] = {1, 0, 1, 1, 1, 2, 2, 1, 2, 2};
constexpr int32_t kPositions[12][2] = {{0, -1}, {-1, 0}, {-1, -1}, {1, -1}, {0, -2}, {-2, 0},
                                       {-2, -1}, {-1, -2}, {1, -2}, {2, -1}, {-2, -2}, {2, -2}};

void writeModelUpdates(BoolEncoder& encoder, const PicturePlan& plan)
{
    if (!plan.header.keyFrame) {
        writeMbTypeModelUpdates(encoder, plan.typeUpdates);
        writeVectorModelUpdates(encoder, plan.vectorUpdates);
    }
    writeCoefficientModelUpdates(encoder, plan.coefficientUpdates);
}

void writeFilterInformation(BoolEncoder& main, const PictureHeader& h, bool keyFrame, int32_t subVersion)
{
    if (keyFrame) {
        main.encodeFlag(h.filterMode == 2);
        if (h.filterMode == 2) {
            main.writeBits(uint32_t(h.varianceThreshold), 5);
            main.writeBits(uint32_t(h.maxVectorBits), 3);
        } else {
            main.encodeFlag(h.filterMode == 1);
        }
        if (subVersion >= 8)
            main.writeBits(uint32_t(h.filterSelect), 4);
        return;
    }
    main.encodeFlag(h.filterMode == 2);
    if (h.filterMode == 2) {
        main.writeBits(uint32_t(h.varianceThreshold), 5);
        main.writeBits(uint32_t(h.maxVectorBits), 3);
    } else {
        main.encodeFlag(h.filterMode == 1);
    }
    main.writeBits(uint32_t(h.filterSelect), 4);
}

} // namespace

int32_t StreamWriter::vector(int32_t row, int32_t column, int32_t component) const
{
    return m_vectors[2 * size_t(cell(row, column)) + size_t(component)];
}

int32_t StreamWriter::candidates(int32_t row, int32_t column, int32_t reference, int32_t found[2][2],
                                 int32_t& index) const
{
    found[0][0] = found[0][1] = found[1][0] = found[1][1] = 0;
    index = 12;
    int32_t count = 0;
    for (int32_t i = 0; i < 12 && count < 2; ++i) {
        const int32_t at = cell(row + kPositions[i][1], column + kPositions[i][0]);
        if (kTypeReference[m_types[size_t(at)]] != reference)
            continue;
        const int32_t x = m_vectors[2 * size_t(at)], y = m_vectors[2 * size_t(at) + 1];
        if (x == 0 && y == 0)
            continue;
        if (count == 0) {
            found[0][0] = x;
            found[0][1] = y;
            index = i;
            count = 1;
        } else if (x != found[0][0] || y != found[0][1]) {
            found[1][0] = x;
            found[1][1] = y;
            count = 2;
        }
    }
    return count == 0 ? 1 : count == 1 ? 2 : 0;
}

void StreamWriter::writeMacroblockMode(BoolEncoder& main, int32_t row, int32_t column, const MacroblockCoding& coding,
                                       int32_t& previous)
{
    int32_t found[2][2];
    int32_t index;
    const int32_t context = candidates(row, column, 1, found, index);
    const VP6MbType& type = coding.type;
    writeMbType(main, m_models, context, previous, type);
    previous = type.type;
    const int32_t at = cell(row, column);
    m_types[size_t(at)] = uint8_t(type.type);
    int32_t v[2] = {0, 0};
    const auto withDelta = [&](const int32_t* delta) {
        for (int32_t c = 0; c < 2; ++c) {
            const int32_t base = index <= 1 ? found[0][c] : 0;
            const int32_t d = coding.aimed ? delta[c] - base : delta[c];
            writeVectorDelta(main, m_models, c, d);
            v[c] = base + d;
        }
    };
    switch (type.type) {
    case 2:
        withDelta(coding.delta[0]);
        break;
    case 6:
        candidates(row, column, 2, found, index);
        withDelta(coding.delta[0]);
        break;
    case 3:
    case 4:
        v[0] = found[type.type - 3][0];
        v[1] = found[type.type - 3][1];
        break;
    case 8:
    case 9:
        candidates(row, column, 2, found, index);
        v[0] = found[type.type - 8][0];
        v[1] = found[type.type - 8][1];
        break;
    case kVP6MbTypeFourVectors:
        for (int32_t b = 0; b < 4; ++b) {
            const int32_t sub = type.subTypes[b];
            if (sub == 2) {
                withDelta(coding.delta[b]);
            } else if (sub == 3 || sub == 4) {
                v[0] = found[sub - 3][0];
                v[1] = found[sub - 3][1];
            } else {
                v[0] = v[1] = 0;
            }
        }
        break;
    default:
        break;
    }
    m_vectors[2 * size_t(at)] = int16_t(v[0]);
    m_vectors[2 * size_t(at) + 1] = int16_t(v[1]);
}

std::vector<uint8_t> StreamWriter::write(const PicturePlan& plan)
{
    const PictureHeader& h = plan.header;
    if (!h.keyFrame && !m_started)
        throw std::invalid_argument("an inter picture needs a key frame before it");
    if (h.keyFrame) {
        m_subVersion = h.subVersion;
        m_filterHeader = h.filterHeader;
        if (h.columns != m_columns || h.rows != m_rows || !m_started) {
            m_columns = h.columns;
            m_rows = h.rows;
            m_vectors.assign(2 * size_t(m_columns + 6) * size_t(m_rows + 6), 0);
        }
        m_types.assign(size_t(m_columns + 6) * size_t(m_rows + 6), 1);
        m_started = true;
    }
    if (plan.macroblocks.size() != size_t(m_columns) * size_t(m_rows))
        throw std::invalid_argument("a picture plan has one macroblock per macroblock of the picture");
    const bool offsetPresent = h.separated || m_filterHeader == 0;
    if (h.useHuffman && !offsetPresent)
        throw std::invalid_argument("Huffman tokens need a partition of their own");

    // The models these updates leave, from the updates alone.
    {
        BoolEncoder scratch;
        writeModelUpdates(scratch, plan);
        const std::vector<uint8_t> bytes = scratch.finish();
        VP6BoolDecoder decoder;
        decoder.init(bytes.data(), bytes.data() + bytes.size());
        if (h.keyFrame) {
            m_models.resetForKeyFrame();
        } else {
            m_models.parseMbTypeModels(decoder);
            m_models.parseVectorModels(decoder);
        }
        (void)m_models.parseCoefficientModels(decoder, h.keyFrame);
    }

    BoolEncoder main;
    if (h.keyFrame) {
        main.writeBits(uint32_t(h.rows), 8);
        main.writeBits(uint32_t(h.columns), 8);
        main.writeBits(uint32_t(h.rows), 8);
        main.writeBits(uint32_t(h.columns), 8);
        main.writeBits(0, 2);
        if (h.filterHeader != 0)
            writeFilterInformation(main, h, true, h.subVersion);
    } else {
        main.encodeFlag(h.goldenRefresh);
        if (m_filterHeader != 0) {
            main.encodeFlag(h.deblockEdges != 0);
            if (h.deblockEdges != 0)
                main.encodeFlag(h.deblockEdges == 3);
            if (m_subVersion > 7) {
                main.encodeFlag(h.filterInfo);
                if (h.filterInfo)
                    writeFilterInformation(main, h, false, m_subVersion);
            }
        }
    }
    main.encodeFlag(h.useHuffman);
    writeModelUpdates(main, plan);

    BoolEncoder second;
    BitWriter bits;
    HuffmanTokenWriter huffman(m_models);
    BoolEncoder& tokens = offsetPresent ? second : main;
    std::vector<uint8_t> above(size_t(m_columns) * 4, 0);
    int32_t previous = 0;
    size_t next = 0;
    for (int32_t row = 0; row < m_rows; ++row) {
        uint8_t left[4] = {};
        for (int32_t column = 0; column < m_columns; ++column) {
            const MacroblockCoding& coding = plan.macroblocks[next++];
            if (!h.keyFrame) {
                writeMacroblockMode(main, row, column, coding, previous);
            } else {
                const int32_t at = cell(row, column);
                m_vectors[2 * size_t(at)] = m_vectors[2 * size_t(at) + 1] = 0;
            }
            if (h.useHuffman) {
                huffman.writeMacroblock(bits, coding.tokens);
                continue;
            }
            uint8_t* a = &above[size_t(column) * 4];
            VP6DcNeighbours neighbours;
            constexpr int32_t kLeft[6] = {0, 0, 1, 1, 2, 3};
            constexpr int32_t kAbove[6] = {0, 1, 0, 1, 2, 3};
            for (int32_t b = 0; b < 6; ++b) {
                neighbours.left[b] = &left[kLeft[b]];
                neighbours.above[b] = &a[kAbove[b]];
            }
            writeMacroblockBool(tokens, m_models, neighbours, coding.tokens);
        }
    }

    BitWriter header;
    header.writeBits(h.keyFrame ? 0 : 1, 1);
    header.writeBits(uint32_t(h.quantizer), 6);
    header.writeBits(h.separated ? 1 : 0, 1);
    if (h.keyFrame) {
        header.writeBits(uint32_t(h.subVersion), 5);
        header.writeBits(uint32_t(h.filterHeader), 2);
        header.writeBits(0, 1);
    }
    const std::vector<uint8_t> mainBytes = main.finish();
    const size_t headerBytes = (h.keyFrame ? 2 : 1) + (offsetPresent ? 2 : 0);
    const size_t offset = headerBytes + mainBytes.size();
    if (offsetPresent) {
        if (offset > 0xFFFF)
            throw std::invalid_argument("the coefficient partition starts beyond a 16-bit offset");
        header.writeBits(uint32_t(offset), 16);
    }
    std::vector<uint8_t> picture = header.finish();
    picture.insert(picture.end(), mainBytes.begin(), mainBytes.end());
    if (offsetPresent) {
        const std::vector<uint8_t> partition = h.useHuffman ? bits.finish() : second.finish();
        picture.insert(picture.end(), partition.begin(), partition.end());
    }
    return picture;
}

std::vector<uint8_t> alphaPacket(const std::vector<uint8_t>& colour, const std::vector<uint8_t>& alpha)
{
    const size_t size = colour.size();
    // Sized once and filled in place: growing a three-byte vector trips g++ 12's bounds
    // warning at -O3.
    std::vector<uint8_t> packet(3 + size + alpha.size());
    packet[0] = uint8_t(size >> 16);
    packet[1] = uint8_t(size >> 8);
    packet[2] = uint8_t(size);
    std::copy(colour.begin(), colour.end(), packet.begin() + 3);
    std::copy(alpha.begin(), alpha.end(), packet.begin() + 3 + std::ptrdiff_t(size));
    return packet;
}

namespace {

BlockPlan randomBlock(std::mt19937& random, bool intra, int32_t subVersion)
{
    // Values small enough that no picture saturates: the transforms' 16-bit limits are
    // not what these streams are for.
    BlockPlan block;
    if (random() % 3)
        block.coefficients[0] = int16_t(int32_t(random() % (intra ? 9 : 5)) - (intra ? 4 : 2));
    for (int32_t k = 1 + int32_t(random() % 6); k < 64; k += 1 + int32_t(random() % 10)) {
        if (random() % 4 == 0)
            break;
        int32_t value = int32_t(random() % 3) + 1;
        if (random() % 16 == 0)
            value += int32_t(random() % 6);
        block.coefficients[k] = int16_t(random() % 2 ? value : -value);
    }
    // Up to sub-version 6 a block that ends at index 1 takes the DC-only transform and one
    // that ends at 10 the reduced one, both without that last coefficient; the plans keep
    // clear of those endings (a test pins them).
    if (subVersion <= 6) {
        int32_t last = 63;
        while (last > 0 && block.coefficients[last] == 0)
            --last;
        if (last == 1 || last == 10)
            block.coefficients[11] = 1;
    }
    return block;
}

} // namespace

PicturePlan seededPlan(uint32_t seed, int32_t index, const PlanKind& kind)
{
    std::mt19937 random(seed * 7919u + uint32_t(index));
    PicturePlan plan;
    PictureHeader& h = plan.header;
    h.keyFrame = index % 10 == 0;
    h.quantizer = int32_t(24 + random() % 40);
    h.separated = kind.separated;
    h.useHuffman = kind.useHuffman && (index % 3 != 1);
    h.subVersion = kind.subVersion;
    h.filterHeader = kind.filterHeader;
    h.columns = kind.columns;
    h.rows = kind.rows;
    const int32_t mode = (index / 2) % 3;
    h.filterMode = mode;
    h.filterInfo = index % 4 != 3;
    h.varianceThreshold = mode == 2 ? int32_t(random() % 4) : 0;
    // A vector-length limit of 0 means none; libavcodec reads it as 2 quarter pixels, so
    // the plans keep clear of it (a test pins ours).
    h.maxVectorBits = mode == 2 ? int32_t(1 + random() % 4) : 0;
    h.filterSelect = int32_t(random() % 16);
    h.goldenRefresh = !h.keyFrame && index % 5 == 2;
    h.deblockEdges = int32_t(random() % 4);
    if (index % 7 == 3)
        plan.coefficientUpdates.dc[0][int32_t(random() % kVP6TokenNodes)] = uint8_t(2 + 2 * (random() % 120));
    if (!h.keyFrame && index % 6 == 1)
        plan.typeUpdates.set[random() % 3] = uint8_t(random() % 16);

    const int32_t columns = kind.columns, rows = kind.rows;
    plan.macroblocks.resize(size_t(columns) * size_t(rows));
    // Vectors are aimed at small values (within six pixels), and the candidates copy
    // those, so every vector stays well inside the allowed area.
    const auto aim = [&] { return int32_t(random() % 49) - 24; };
    for (int32_t row = 0; row < rows; ++row) {
        for (int32_t column = 0; column < columns; ++column) {
            MacroblockCoding& coding = plan.macroblocks[size_t(row) * size_t(columns) + size_t(column)];
            const int32_t type = h.keyFrame ? 1 : int32_t(random() % 10);
            coding.type.type = type;
            coding.aimed = true;
            if (type == kVP6MbTypeFourVectors) {
                static constexpr int32_t kSubTypes[4] = {0, 2, 3, 4};
                for (int32_t b = 0; b < 4; ++b)
                    coding.type.subTypes[b] = kSubTypes[random() % 4];
            }
            for (auto& d : coding.delta) {
                d[0] = aim();
                d[1] = aim();
            }
            for (int32_t b = 0; b < 6; ++b)
                coding.tokens.blocks[b] = randomBlock(random, h.keyFrame || type == 1, kind.subVersion);
        }
    }
    return plan;
}

} // namespace vp6write
