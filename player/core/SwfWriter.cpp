#include "player/core/SwfWriter.h"

#include "memory/SystemAlloc.h"
#include "platform/Assert.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace vello {

namespace {

constexpr int64_t kDoublingLimit = 65536; // above this, grow linearly by this much
constexpr int64_t kMinimumCapacity = 256;
constexpr int64_t kShortfallSlack = 1024;
constexpr int32_t kShortHeaderMaxBody = 62;
constexpr uint32_t kLongLengthMarker = 63;
// A straight-edge record stores its field width less 2 in 4 bits, so a delta needs at
// most 17 bits: magnitudes up to 65535.
constexpr int32_t kLargestEdgeDelta = 65535;

int significantBits(uint32_t magnitude)
{
    int bits = 0;
    while (magnitude) {
        ++bits;
        magnitude >>= 1;
    }
    return bits;
}

uint32_t magnitudeOf(int32_t value)
{
    return value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
}

uint32_t lowBits(uint32_t value, int32_t n)
{
    return n >= 32 ? value : value & ((1u << n) - 1u);
}

} // namespace

SwfWriter::~SwfWriter()
{
    Gelmo::systemFree(m_data);
}

int64_t SwfWriter::grownCapacity(int64_t capacity, int64_t need)
{
    int64_t grown = capacity <= kDoublingLimit ? std::max(capacity * 2, kMinimumCapacity) : capacity + kDoublingLimit;
    if (grown < need)
        grown = need + kShortfallSlack;
    return grown;
}

bool SwfWriter::ensureRoom(int32_t extra)
{
    const int64_t need = static_cast<int64_t>(m_length) + extra;
    if (need <= m_capacity)
        return true;
    const int64_t grown = grownCapacity(m_capacity, need);
    if (extra < 0 || grown > std::numeric_limits<int32_t>::max())
        return false;
    auto* block = static_cast<uint8_t*>(Gelmo::systemAlloc(static_cast<size_t>(grown), Gelmo::AllocFlags::CanFail));
    if (!block)
        return false;
    if (m_length)
        std::memcpy(block, m_data, static_cast<size_t>(m_length));
    Gelmo::systemFree(m_data);
    m_data = block;
    m_capacity = static_cast<int32_t>(grown);
    return true;
}

bool SwfWriter::reserve(int32_t n)
{
    return ensureRoom(n);
}

void SwfWriter::writeUI8(uint8_t value)
{
    if (!ensureRoom(1))
        return;
    m_data[m_length++] = value;
}

void SwfWriter::writeUI16(uint16_t value)
{
    if (!ensureRoom(2))
        return;
    putUI16At(m_length, value);
    m_length += 2;
}

void SwfWriter::writeBytes(const uint8_t* bytes, int32_t n)
{
    if (n <= 0 || !ensureRoom(n))
        return;
    std::memcpy(m_data + m_length, bytes, static_cast<size_t>(n));
    m_length += n;
}

void SwfWriter::putUI16At(int32_t position, uint16_t value)
{
    m_data[position] = static_cast<uint8_t>(value);
    m_data[position + 1] = static_cast<uint8_t>(value >> 8);
}

void SwfWriter::putUI32At(int32_t position, uint32_t value)
{
    putUI16At(position, static_cast<uint16_t>(value));
    putUI16At(position + 2, static_cast<uint16_t>(value >> 16));
}

void SwfWriter::writeBits(uint32_t value, int32_t n)
{
    if (n <= 0)
        return;
    if (n > 32)
        n = 32;
    uint32_t bits = lowBits(value, n);
    while (n > m_bitsLeft) {
        n -= m_bitsLeft;
        m_bitBuffer |= lowBits(bits >> n, m_bitsLeft);
        writeUI8(static_cast<uint8_t>(m_bitBuffer));
        m_bitBuffer = 0;
        m_bitsLeft = 8;
    }
    m_bitsLeft -= n;
    m_bitBuffer |= lowBits(bits, n) << m_bitsLeft;
}

void SwfWriter::flushBits()
{
    if (m_bitsLeft < 8)
        writeUI8(static_cast<uint8_t>(m_bitBuffer));
    m_bitBuffer = 0;
    m_bitsLeft = 8;
}

void SwfWriter::writeRect(const render::SRECT& rect)
{
    m_bitBuffer = 0;
    m_bitsLeft = 8;
    uint32_t largest = std::max(std::max(magnitudeOf(rect.xmin), magnitudeOf(rect.xmax)),
                                std::max(magnitudeOf(rect.ymin), magnitudeOf(rect.ymax)));
    int32_t nbits = std::max(significantBits(largest) + 1, 15);
    // The 5-bit width field cannot describe 32-bit fields; the loaders' rectangles are
    // image sizes in twips, far below that.
    TARMO_ASSERT(nbits <= 31);
    writeBits(static_cast<uint32_t>(nbits), 5);
    writeBits(static_cast<uint32_t>(rect.xmin), nbits);
    writeBits(static_cast<uint32_t>(rect.xmax), nbits);
    writeBits(static_cast<uint32_t>(rect.ymin), nbits);
    writeBits(static_cast<uint32_t>(rect.ymax), nbits);
    if (m_bitsLeft < 8)
        writeUI8(static_cast<uint8_t>(m_bitBuffer));
}

void SwfWriter::writeStraightEdge(int32_t delta, bool vertical)
{
    // A zero move has no record of its own (its encoding would be malformed), and a move
    // longer than one record can hold is split so the outline still closes.
    while (delta > kLargestEdgeDelta) {
        writeOneStraightEdge(kLargestEdgeDelta, vertical);
        delta -= kLargestEdgeDelta;
    }
    while (delta < -kLargestEdgeDelta) {
        writeOneStraightEdge(-kLargestEdgeDelta, vertical);
        delta += kLargestEdgeDelta;
    }
    if (delta != 0)
        writeOneStraightEdge(delta, vertical);
}

void SwfWriter::writeOneStraightEdge(int32_t delta, bool vertical)
{
    const int32_t width = significantBits(magnitudeOf(delta)) + 1;
    writeBits(1, 1); // edge
    writeBits(1, 1); // straight
    writeBits(static_cast<uint32_t>(width - 2), 4);
    writeBits(0, 1); // not a general line
    writeBits(vertical ? 1 : 0, 1);
    writeBits(static_cast<uint32_t>(delta), width);
}

bool SwfWriter::beginTag(int32_t tagCode, bool longHeader)
{
    const int32_t headerSize = longHeader ? 6 : 2;
    if (!ensureRoom(headerSize))
        return false;
    m_tagCode = tagCode;
    m_tagStart = m_length;
    m_longHeader = longHeader;
    std::memset(m_data + m_length, 0, static_cast<size_t>(headerSize));
    m_length += headerSize;
    return true;
}

void SwfWriter::finishTag()
{
    const int32_t headerSize = m_longHeader ? 6 : 2;
    const int32_t bodyLength = m_length - m_tagStart - headerSize;
    TARMO_ASSERT(bodyLength >= 0);
    const uint32_t codeField = static_cast<uint32_t>(m_tagCode) << 6;
    if (m_longHeader) {
        putUI16At(m_tagStart, static_cast<uint16_t>(codeField | kLongLengthMarker));
        putUI32At(m_tagStart + 2, static_cast<uint32_t>(bodyLength));
    } else {
        TARMO_ASSERT(bodyLength <= kShortHeaderMaxBody);
        putUI16At(m_tagStart, static_cast<uint16_t>(codeField | static_cast<uint32_t>(bodyLength)));
    }
    m_tagCode = 0;
}

} // namespace vello
