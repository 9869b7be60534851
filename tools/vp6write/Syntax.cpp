#include "tools/vp6write/Syntax.h"

#include <stdexcept>
#include <string>

namespace vp6write {

namespace {

using namespace media;

// The keep-or-replace flag of one model entry and, on replace, its new probability.
void writeProbabilityUpdate(BoolEncoder& encoder, uint8_t updateProbability, const std::optional<uint8_t>& value)
{
    encoder.encode(value.has_value(), updateProbability);
    if (value)
        encoder.writeProbability(*value);
}

void writeStatisticsDelta(BoolEncoder& encoder, int32_t delta)
{
    encoder.encode(delta != 0, kVP6StatDeltaNonZero);
    if (delta == 0)
        return;
    const int32_t magnitude = delta < 0 ? -delta : delta;
    if (magnitude % 4 || magnitude > 4 * 127)
        throw std::invalid_argument("a statistics delta is a multiple of 4 up to 508, not " + std::to_string(delta));
    encoder.encodeEquiprobable(delta < 0);
    if (magnitude <= 8) {
        encoder.encode(false, kVP6StatDeltaLong);
        encoder.encode(magnitude == 4, kVP6StatDelta4);
        return;
    }
    encoder.encode(true, kVP6StatDeltaLong);
    const bool free = magnitude > 24;
    encoder.encode(free, kVP6StatDeltaFree);
    if (free) {
        encoder.writeBits(uint32_t(magnitude / 4), 7);
        return;
    }
    encoder.encode(magnitude == 12, kVP6StatDelta12);
    if (magnitude == 12)
        return;
    encoder.encode(magnitude == 16, kVP6StatDelta16);
    if (magnitude == 16)
        return;
    encoder.encode(magnitude == 20, kVP6StatDelta20);
}

} // namespace

void writeCoefficientModelUpdates(BoolEncoder& encoder, const CoefficientModelUpdates& updates)
{
    for (int32_t plane = 0; plane < 2; ++plane) {
        for (int32_t node = 0; node < kVP6TokenNodes; ++node)
            writeProbabilityUpdate(encoder, kVP6DcUpdate[plane][node], updates.dc[plane][node]);
    }
    encoder.encodeFlag(updates.reorder);
    if (updates.reorder) {
        for (int32_t position = 1; position < 64; ++position) {
            const std::optional<uint8_t>& band = updates.reorderBands[position];
            encoder.encode(band.has_value(), kVP6ReorderUpdate[position]);
            if (band) {
                if (*band > 15)
                    throw std::invalid_argument("a reorder band is 0 to 15");
                encoder.writeBits(*band, 4);
            }
        }
    }
    for (int32_t table = 0; table < 2; ++table) {
        for (int32_t node = 0; node < kVP6RunNodes; ++node)
            writeProbabilityUpdate(encoder, kVP6RunUpdate[table][node], updates.run[table][node]);
    }
    for (int32_t cls = 0; cls < 3; ++cls) {
        for (int32_t plane = 0; plane < 2; ++plane) {
            for (int32_t group = 0; group < kVP6CoefficientGroups; ++group) {
                for (int32_t node = 0; node < kVP6TokenNodes; ++node)
                    writeProbabilityUpdate(encoder, kVP6AcUpdate[cls][plane][group][node],
                                           updates.ac[plane][cls][group][node]);
            }
        }
    }
}

void writeMbTypeModelUpdates(BoolEncoder& encoder, const MbTypeModelUpdates& updates)
{
    for (int32_t context = 0; context < kVP6MbTypeContexts; ++context) {
        encoder.encode(updates.set[context].has_value(), kVP6MbTypeSetFlag);
        if (updates.set[context]) {
            if (*updates.set[context] >= kVP6MbTypeSets)
                throw std::invalid_argument("a statistics set is 0 to 15");
            encoder.writeBits(*updates.set[context], 4);
        }
        encoder.encode(updates.deltas[context].has_value(), kVP6MbTypeDeltaFlag);
        if (updates.deltas[context]) {
            for (const auto& pair : *updates.deltas[context]) {
                writeStatisticsDelta(encoder, pair[0]);
                writeStatisticsDelta(encoder, pair[1]);
            }
        }
    }
}

void writeVectorModelUpdates(BoolEncoder& encoder, const VectorModelUpdates& updates)
{
    for (int32_t c = 0; c < 2; ++c) {
        writeProbabilityUpdate(encoder, kVP6VectorUpdate[c][0], updates.form[c]);
        writeProbabilityUpdate(encoder, kVP6VectorUpdate[c][1], updates.sign[c]);
    }
    for (int32_t c = 0; c < 2; ++c) {
        for (int32_t node = 0; node < kVP6VectorShortNodes; ++node)
            writeProbabilityUpdate(encoder, kVP6VectorUpdate[c][2 + node], updates.shortTree[c][node]);
    }
    for (int32_t c = 0; c < 2; ++c) {
        for (int32_t bit = 0; bit < kVP6VectorLongBits; ++bit)
            writeProbabilityUpdate(encoder, kVP6VectorUpdate[c][9 + bit], updates.bits[c][bit]);
    }
}

void writeMbType(BoolEncoder& encoder, const VP6Models& probabilities, int32_t context, int32_t previous,
                 const VP6MbType& mbType)
{
    const int32_t type = mbType.type;
    if (type < 0 || type >= kVP6MbTypes)
        throw std::invalid_argument("a macroblock type is 0 to 9, not " + std::to_string(type));
    encoder.encode(type == previous, probabilities.mbTypeSame[context][previous]);
    if (type != previous) {
        const uint8_t* t = probabilities.mbTypeTree[context][previous];
        // Node 0 parts the types {0, 2, 3, 4} from {1, 5, 6, 7, 8, 9}.
        const bool right = type == 1 || type >= 5;
        encoder.encode(right, t[0]);
        if (right) {
            const bool outer = type != 1 && type != 7;
            encoder.encode(outer, t[2]);
            if (outer) {
                const bool high = type >= 8;
                encoder.encode(high, t[6]);
                encoder.encode(high ? type == 9 : type == 6, high ? t[8] : t[7]);
            } else {
                encoder.encode(type == 7, t[5]);
            }
        } else {
            const bool high = type >= 3;
            encoder.encode(high, t[1]);
            encoder.encode(high ? type == 4 : type == 2, high ? t[4] : t[3]);
        }
    }
    if (type == kVP6MbTypeFourVectors) {
        for (int32_t subType : mbType.subTypes) {
            if (subType != 0 && (subType < 2 || subType > 4))
                throw std::invalid_argument("a four-vector sub-type is 0, 2, 3 or 4, not " + std::to_string(subType));
            const uint32_t code = subType == 0 ? 0 : uint32_t(subType - 1);
            encoder.encodeEquiprobable(code >> 1);
            encoder.encodeEquiprobable(code & 1);
        }
    }
}

void writeVectorDelta(BoolEncoder& encoder, const VP6Models& probabilities, int32_t component, int32_t delta)
{
    const int32_t magnitude = delta < 0 ? -delta : delta;
    if (magnitude > kVP6MaxVectorDelta)
        throw std::invalid_argument("a vector delta is -255 to 255, not " + std::to_string(delta));
    const bool longForm = magnitude >= 8;
    encoder.encode(longForm, probabilities.vectorForm[component]);
    if (longForm) {
        const uint8_t* bits = probabilities.vectorBits[component];
        for (int32_t bit : {0, 1, 2, 7, 6, 5, 4})
            encoder.encode((magnitude >> bit) & 1, bits[bit]);
        // Without a high bit, bit 3 is known to be set and is not sent.
        if (magnitude & 0xF0)
            encoder.encode((magnitude >> 3) & 1, bits[3]);
    } else {
        const uint8_t* s = probabilities.vectorShort[component];
        const bool high = magnitude >= 4;
        encoder.encode(high, s[0]);
        if (high) {
            const bool top = magnitude >= 6;
            encoder.encode(top, s[4]);
            encoder.encode(magnitude & 1, top ? s[6] : s[5]);
        } else {
            const bool mid = magnitude >= 2;
            encoder.encode(mid, s[1]);
            encoder.encode(magnitude & 1, mid ? s[3] : s[2]);
        }
    }
    if (magnitude)
        encoder.encode(delta < 0, probabilities.vectorSign[component]);
}

} // namespace vp6write
