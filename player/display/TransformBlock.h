// The state a walk over the display tree carries from a parent to its children: the
// accumulated matrix and colour transform and the stack of compositing layers opened
// above the node. Also the display list's root transform and the head of a place record.
#pragma once

#include "render/software/Geometry.h"

#include <cstdint>

namespace vello {

using render::ColorTransform;
using render::MATRIX;

// A level's own colour transform: a plain zero-filled block owning its auxiliary buffer.
struct LevelColorTransform {
    ColorTransform colorTransform;
    // Freed with the block; null for a copy made by a walk.
    void* auxiliary;
};

struct TransformBlock {
    static constexpr int32_t kMaxLevels = 24;

    MATRIX matrix;
    ColorTransform colorTransform;
    // Levels in the layer stack (0 to 24).
    uint8_t layerCount = 0;
    // In a display list's root transform, a set byte freezes the stage matrix; walks copy
    // it unchanged.
    uint8_t stateFlags = 0;
    uint16_t layerId[kMaxLevels] = {};
    // 0 and 1 normal, 15 shader.
    uint8_t blendMode[kMaxLevels] = {};
    LevelColorTransform* levelColorTransform[kMaxLevels] = {};
    // A level's shader interpreters when its blend mode is 15.
    void* levelShader[kMaxLevels] = {};

    // The identity block: the identity matrix of the form asked for, identity colour
    // transform, no levels, clear state.
    static void setIdentity(TransformBlock* block, render::MatrixForm form);
    // Copies `src` into `dst`, levels and their colour transforms included (at most 24
    // levels honoured; shader references copied as pointers).
    static void copy(TransformBlock* dst, const TransformBlock& src);
    // Frees the level colour transforms (buffer first, then the block) and clears the
    // shader references of levels 0 to layerCount - 1.
    static void release(TransformBlock* block);
};

// Applies a node's colour transform to a state's: a state without one takes the node's;
// otherwise multipliers multiply (8.8) and the node's offsets are scaled by the state's
// multipliers. A node without a transform leaves the state as it is.
void combineColorTransform(ColorTransform* state, const ColorTransform& node);

// A block made by a walk, on the stack of the call that made it: released on return.
class ScopedTransformBlock {
public:
    ScopedTransformBlock() = default;
    ~ScopedTransformBlock() { TransformBlock::release(&m_block); }
    ScopedTransformBlock(const ScopedTransformBlock&) = delete;
    ScopedTransformBlock& operator=(const ScopedTransformBlock&) = delete;

    TransformBlock* operator->() { return &m_block; }
    TransformBlock& block() { return m_block; }

private:
    TransformBlock m_block;
};

} // namespace vello
