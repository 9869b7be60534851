#include "tools/vp6write/Tokens.h"

#include <stdexcept>
#include <string>

namespace vp6write {

namespace {

using namespace media;

constexpr int32_t kMaxMagnitude = 67 + 2047;

int32_t magnitudeOf(int32_t value)
{
    const int32_t magnitude = value < 0 ? -value : value;
    if (magnitude > kMaxMagnitude)
        throw std::invalid_argument("a coefficient's magnitude is at most 2114, not " + std::to_string(value));
    return magnitude;
}

// The token of a magnitude: itself up to 4, else its category's.
int32_t tokenOf(int32_t magnitude)
{
    if (magnitude <= 4)
        return magnitude;
    int32_t token = kVP6TokenFirstCategory;
    while (token < 10 && magnitude >= kVP6Categories[token + 1 - kVP6TokenFirstCategory].base)
        ++token;
    return token;
}

// The first index from `k` with a non-zero value, or 64.
int32_t nextValue(const BlockPlan& block, int32_t k)
{
    while (k < 64 && block.coefficients[k] == 0)
        ++k;
    return k;
}

void checkTrailingRun(const BlockPlan& block, int32_t k)
{
    if (block.trailingRun && (block.trailingRun > 72 || k + block.trailingRun < 64))
        throw std::invalid_argument("a trailing run of " + std::to_string(block.trailingRun) + " from index " +
                                    std::to_string(k) + " does not reach the end of the block");
}

// What neither coding can say.
void checkPlan(const BlockPlan& block)
{
    if (block.trailingRun && block.coefficients[63])
        throw std::invalid_argument("a block whose last value is at index 63 has no trailing run");
    if (block.dcZeroBlocks && block.coefficients[0])
        throw std::invalid_argument("a DC zero-block counter follows a DC of 0 only");
    if (block.acZeroBlocks && (nextValue(block, 1) != 64 || block.trailingRun || block.dcEnd))
        throw std::invalid_argument("a first-AC zero-block counter follows an end of block at index 1 only");
}

void writeCategory(BoolEncoder& encoder, int32_t magnitude, const uint8_t* p)
{
    const int32_t token = tokenOf(magnitude);
    encoder.encode(token >= 7, p[6]);
    if (token < 7) {
        encoder.encode(token == 6, p[7]);
    } else {
        encoder.encode(token >= 9, p[8]);
        encoder.encode(token == 8 || token == 10, token >= 9 ? p[10] : p[9]);
    }
    const VP6TokenCategory& category = kVP6Categories[token - kVP6TokenFirstCategory];
    const int32_t extra = magnitude - category.base;
    for (int32_t bit = 0; bit < category.extraBits; ++bit)
        encoder.encode((extra >> (category.extraBits - 1 - bit)) & 1, category.probabilities[bit]);
}

// From node 2 on: 1, 2, 3 or 4 by the token nodes, larger ones by the category tree;
// `categories` holds nodes 5 to 10 (the DC's come from its plain model).
void writeMagnitude(BoolEncoder& encoder, int32_t magnitude, const uint8_t* nodes, const uint8_t* categories)
{
    encoder.encode(magnitude > 1, nodes[2]);
    if (magnitude == 1)
        return;
    encoder.encode(magnitude >= 5, nodes[3]);
    if (magnitude >= 5) {
        writeCategory(encoder, magnitude, categories);
        return;
    }
    encoder.encode(magnitude >= 3, nodes[4]);
    if (magnitude >= 3)
        encoder.encode(magnitude == 4, categories[5]);
}

void writeRun(BoolEncoder& encoder, int32_t run, const uint8_t* r)
{
    encoder.encode(run >= 5, r[0]);
    if (run <= 4) {
        encoder.encode(run >= 3, r[1]);
        encoder.encode(run == 2 || run == 4, run >= 3 ? r[3] : r[2]);
        return;
    }
    encoder.encode(run >= 9, r[4]);
    if (run <= 8) {
        encoder.encode(run >= 7, r[5]);
        encoder.encode(run == 6 || run == 8, run >= 7 ? r[7] : r[6]);
        return;
    }
    for (int32_t bit = 0; bit < 6; ++bit)
        encoder.encode(((run - 9) >> bit) & 1, r[8 + bit]);
}

void writeBlockBool(BoolEncoder& encoder, const VP6Models& models, int32_t plane, uint8_t& left, uint8_t& above,
                    const BlockPlan& block)
{
    const uint8_t* c = models.coeffDcContext[plane][(left != 0) + (above != 0)];
    const int32_t dc = block.coefficients[0];
    int32_t cls = 0;
    encoder.encode(dc != 0, c[0]);
    left = above = dc != 0;
    if (dc) {
        const int32_t magnitude = magnitudeOf(dc);
        writeMagnitude(encoder, magnitude, c, models.coeffDc[plane]);
        encoder.encodeEquiprobable(dc < 0);
        cls = magnitude == 1 ? 1 : 2;
    }

    int32_t k = 1;
    while (k < 64) {
        const uint8_t* a = models.coeffAc[plane][cls][kVP6CoefficientGroup[k]];
        const bool mustBeValue = k > 1 && cls == 0;
        const int32_t next = nextValue(block, k);
        if (next > k) {
            // Zeros: a run to the next value, or the block's end.
            if (mustBeValue)
                throw std::logic_error("two runs in a row");
            encoder.encode(false, a[0]);
            if (next == 64 && !block.trailingRun) {
                encoder.encode(false, a[1]);
                return;
            }
            encoder.encode(true, a[1]);
            const int32_t run = next == 64 ? block.trailingRun : next - k;
            if (next == 64)
                checkTrailingRun(block, k);
            writeRun(encoder, run, models.coeffRun[k >= 6 ? 1 : 0]);
            k += run;
            cls = 0;
            continue;
        }
        if (!mustBeValue)
            encoder.encode(true, a[0]);
        const int32_t value = block.coefficients[k];
        const int32_t magnitude = magnitudeOf(value);
        writeMagnitude(encoder, magnitude, a, a);
        encoder.encodeEquiprobable(value < 0);
        cls = magnitude == 1 ? 1 : 2;
        ++k;
    }
}

} // namespace

void writeMacroblockBool(BoolEncoder& encoder, const VP6Models& probabilities, const VP6DcNeighbours& neighbours,
                         const MacroblockPlan& plan)
{
    for (int32_t b = 0; b < 6; ++b) {
        const BlockPlan& block = plan.blocks[b];
        if (block.dcEnd || block.dcZeroBlocks || block.acZeroBlocks)
            throw std::invalid_argument("the boolean coding has no zero-block counters");
        checkPlan(block);
        writeBlockBool(encoder, probabilities, b < 4 ? 0 : 1, *neighbours.left[b], *neighbours.above[b], block);
    }
}

HuffmanTokenWriter::HuffmanTokenWriter(const VP6Models& probabilities)
{
    VP6HuffmanTrees trees;
    trees.build(probabilities);
    for (int32_t plane = 0; plane < 2; ++plane) {
        deriveCodes(trees.dc[plane], m_dc[plane]);
        for (int32_t cls = 0; cls < 3; ++cls) {
            for (int32_t group = 0; group < kVP6HuffmanGroups; ++group)
                deriveCodes(trees.ac[plane][cls][group], m_ac[plane][cls][group]);
        }
    }
    for (int32_t table = 0; table < 2; ++table)
        deriveCodes(trees.run[table], m_run[table]);
}

void HuffmanTokenWriter::deriveCodes(const uint16_t* tree, Code* codes)
{
    // A walk from the root pair: an odd entry is a leaf, an even one the next pair.
    struct Pending {
        uint32_t index, bits;
        int32_t length;
    };
    Pending stack[64];
    int32_t top = 0;
    stack[top++] = {0, 0, 0};
    while (top > 0) {
        const Pending at = stack[--top];
        for (uint32_t bit = 0; bit < 2; ++bit) {
            const uint32_t entry = tree[at.index + bit];
            const uint32_t bits = at.bits << 1 | bit;
            if (entry & 1)
                codes[entry >> 1] = {bits, at.length + 1};
            else
                stack[top++] = {entry, bits, at.length + 1};
        }
    }
}

void HuffmanTokenWriter::writeZeroBlockCount(BitWriter& writer, int32_t count)
{
    if (count < 0 || count > 73)
        throw std::invalid_argument("a zero-block counter is 0 to 73, not " + std::to_string(count));
    if (count < 2) {
        writer.writeBits(uint32_t(count), 2);
    } else if (count < 6) {
        writer.writeBits(2, 2);
        writer.writeBits(uint32_t(count - 2), 2);
    } else if (count < 10) {
        writer.writeBits(0b110, 3);
        writer.writeBits(uint32_t(count - 6), 2);
    } else {
        writer.writeBits(0b111, 3);
        writer.writeBits(uint32_t(count - 10), 6);
    }
}

void HuffmanTokenWriter::writeMacroblock(BitWriter& writer, const MacroblockPlan& plan)
{
    for (int32_t b = 0; b < 6; ++b)
        writeBlock(writer, b < 4 ? 0 : 1, plan.blocks[b]);
}

void HuffmanTokenWriter::writeValue(BitWriter& writer, const Code* codes, int32_t value)
{
    const int32_t magnitude = magnitudeOf(value);
    const int32_t token = tokenOf(magnitude);
    writer.writeBits(codes[token].bits, codes[token].length);
    if (token >= kVP6TokenFirstCategory) {
        const VP6TokenCategory& category = kVP6Categories[token - kVP6TokenFirstCategory];
        writer.writeBits(uint32_t(magnitude - category.base), category.extraBits);
    }
    writer.writeBits(value < 0, 1);
}

void HuffmanTokenWriter::writeBlock(BitWriter& writer, int32_t plane, const BlockPlan& block)
{
    auto put = [&](const Code& code) { writer.writeBits(code.bits, code.length); };
    checkPlan(block);
    const int32_t dc = block.coefficients[0];
    const bool empty = dc == 0 && nextValue(block, 1) == 64;
    if (block.dcEnd && !empty)
        throw std::invalid_argument("a block sent as the DC's end of block has no coefficients");

    int32_t cls = 0;
    if (m_dcZeroBlocks[plane] > 0) {
        if (dc != 0 || block.dcEnd)
            throw std::invalid_argument("a counter has made this block's DC zero");
        --m_dcZeroBlocks[plane];
    } else if (block.dcEnd) {
        put(m_dc[plane][kVP6TokenEndOfBlock]);
        return;
    } else if (dc == 0) {
        put(m_dc[plane][0]);
        writeZeroBlockCount(writer, block.dcZeroBlocks);
        m_dcZeroBlocks[plane] = block.dcZeroBlocks;
    } else {
        writeValue(writer, m_dc[plane], dc);
        cls = magnitudeOf(dc) == 1 ? 1 : 2;
    }

    if (m_acZeroBlocks[plane] > 0) {
        if (nextValue(block, 1) != 64 || block.trailingRun)
            throw std::invalid_argument("a counter has ended this block at index 1");
        --m_acZeroBlocks[plane];
        return;
    }
    int32_t k = 1;
    while (k < 64) {
        const Code* codes = m_ac[plane][cls][std::min<int32_t>(kVP6CoefficientGroup[k], 3)];
        const int32_t next = nextValue(block, k);
        if (next == 64 && !block.trailingRun) {
            put(codes[kVP6TokenEndOfBlock]);
            if (k == 1) {
                writeZeroBlockCount(writer, block.acZeroBlocks);
                m_acZeroBlocks[plane] = block.acZeroBlocks;
            }
            return;
        }
        if (next > k) {
            const int32_t run = next == 64 ? block.trailingRun : next - k;
            if (next == 64)
                checkTrailingRun(block, k);
            put(codes[0]);
            const Code* runCodes = m_run[k >= 6 ? 1 : 0];
            if (run <= 8) {
                put(runCodes[run - 1]);
            } else {
                put(runCodes[8]);
                writer.writeBits(uint32_t(run - 9), 6);
            }
            k += run;
            cls = 0;
            continue;
        }
        const int32_t value = block.coefficients[k];
        writeValue(writer, codes, value);
        cls = magnitudeOf(value) == 1 ? 1 : 2;
        ++k;
    }
}

} // namespace vp6write
