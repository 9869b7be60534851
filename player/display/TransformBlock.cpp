#include "player/display/TransformBlock.h"

#include "memory/SystemAlloc.h"

#include <algorithm>

namespace vello {

namespace {

void freeLevelCopy(LevelColorTransform*& level)
{
    if (!level)
        return;
    Gelmo::systemFree(level->auxiliary);
    Gelmo::systemFree(level);
    level = nullptr;
}

} // namespace

void TransformBlock::setIdentity(TransformBlock* block, render::MatrixForm form)
{
    render::matrixIdentity(&block->matrix, form);
    block->colorTransform = ColorTransform();
    for (int32_t i = 0; i < kMaxLevels; ++i)
        freeLevelCopy(block->levelColorTransform[i]);
    block->layerCount = 0;
    block->stateFlags = 0;
    std::fill(std::begin(block->layerId), std::end(block->layerId), uint16_t(0));
    std::fill(std::begin(block->blendMode), std::end(block->blendMode), uint8_t(0));
    std::fill(std::begin(block->levelShader), std::end(block->levelShader), nullptr);
}

void TransformBlock::copy(TransformBlock* dst, const TransformBlock& src)
{
    if (dst == &src)
        return;
    dst->matrix = src.matrix;
    dst->colorTransform = src.colorTransform;
    const int32_t count = std::min<int32_t>(src.layerCount, kMaxLevels);
    dst->layerCount = uint8_t(count);
    dst->stateFlags = src.stateFlags;
    for (int32_t i = 0; i < kMaxLevels; ++i) {
        const bool level = i < count;
        dst->layerId[i] = level ? src.layerId[i] : 0;
        dst->blendMode[i] = level ? src.blendMode[i] : 0;
        dst->levelShader[i] = level ? src.levelShader[i] : nullptr;
        const LevelColorTransform* from = level ? src.levelColorTransform[i] : nullptr;
        if (!from) {
            freeLevelCopy(dst->levelColorTransform[i]);
            continue;
        }
        LevelColorTransform*& to = dst->levelColorTransform[i];
        if (!to)
            to = static_cast<LevelColorTransform*>(Gelmo::systemAlloc(sizeof(LevelColorTransform), Gelmo::AllocFlags::Zero));
        // The destination's own buffer stays with it; only the transform is copied.
        to->colorTransform = from->colorTransform;
    }
}

void TransformBlock::release(TransformBlock* block)
{
    const int32_t count = std::min<int32_t>(block->layerCount, kMaxLevels);
    for (int32_t i = 0; i < count; ++i) {
        freeLevelCopy(block->levelColorTransform[i]);
        block->levelShader[i] = nullptr;
    }
}

} // namespace vello
