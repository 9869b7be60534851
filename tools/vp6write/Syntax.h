// The VP6 syntax before the coefficients, written from a plan: the model updates of a
// picture (coefficient models, macroblock-type statistics, vector models), one
// macroblock's type with its sub-types, and one vector delta. The plan names every
// symbol; nothing is chosen from pixels. Probabilities to code with come from a
// `media::VP6Models` the caller holds (read as data: none of its parsing runs here).
#pragma once

#include "media/video/vp6/VP6Models.h"
#include "tools/vp6write/BoolEncoder.h"

#include <array>
#include <optional>

namespace vp6write {

// A value replaces the model entry; none sends the entry's "keep" flag.
struct CoefficientModelUpdates {
    std::optional<uint8_t> dc[2][media::kVP6TokenNodes];
    // With `reorder`, the bands of zigzag positions 1 to 63 that change (0 to 15).
    bool reorder = false;
    std::optional<uint8_t> reorderBands[64];
    std::optional<uint8_t> run[2][media::kVP6RunNodes];
    std::optional<uint8_t> ac[2][3][media::kVP6CoefficientGroups][media::kVP6TokenNodes]; // [plane][class][group]
};
void writeCoefficientModelUpdates(BoolEncoder& encoder, const CoefficientModelUpdates& updates);

struct MbTypeModelUpdates {
    // Per context: a predefined statistics set 0 to 15, then deltas of every type's same
    // count and weight (multiples of 4: ±4 to ±24 in short codes, up to ±508 in the long).
    std::optional<uint8_t> set[media::kVP6MbTypeContexts];
    std::optional<std::array<std::array<int16_t, 2>, media::kVP6MbTypes>> deltas[media::kVP6MbTypeContexts];
};
void writeMbTypeModelUpdates(BoolEncoder& encoder, const MbTypeModelUpdates& updates);

struct VectorModelUpdates {
    std::optional<uint8_t> form[2];
    std::optional<uint8_t> sign[2];
    std::optional<uint8_t> shortTree[2][media::kVP6VectorShortNodes];
    std::optional<uint8_t> bits[2][media::kVP6VectorLongBits];
};
void writeVectorModelUpdates(BoolEncoder& encoder, const VectorModelUpdates& updates);

// A type equal to `previous` is sent as "same"; the four-vector type's sub-types (0, 2, 3
// or 4) follow it.
void writeMbType(BoolEncoder& encoder, const media::VP6Models& probabilities, int32_t context, int32_t previous,
                 const media::VP6MbType& type);
// Of component 0 (x) or 1 (y), −255 to 255: the short form below 8, the long form above.
void writeVectorDelta(BoolEncoder& encoder, const media::VP6Models& probabilities, int32_t component, int32_t delta);

} // namespace vp6write
