// The transform block: copies with private level colour transforms, at most 24 levels,
// and the release of a block made by a walk.

#include "player/display/TransformBlock.h"

#include "memory/SystemAlloc.h"
#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

namespace vello {
namespace {

class TransformBlockTest : public test::ProcessHeapTest {};

LevelColorTransform* newLevel(int16_t redOffset, bool withBuffer)
{
    auto* level = static_cast<LevelColorTransform*>(Gelmo::systemAlloc(sizeof(LevelColorTransform), Gelmo::AllocFlags::Zero));
    level->colorTransform = ColorTransform();
    level->colorTransform.flags = ColorTransform::kHasAdd;
    level->colorTransform.redOffset = redOffset;
    level->auxiliary = withBuffer ? Gelmo::systemAlloc(64) : nullptr;
    return level;
}

TEST_F(TransformBlockTest, CopyGivesEveryLevelItsOwnColourTransform)
{
    ScopedTransformBlock source;
    ScopedTransformBlock copy;
    TransformBlock::setIdentity(&source.block(), render::MatrixForm::kFixed);
    source->layerCount = TransformBlock::kMaxLevels;
    source->stateFlags = 1;
    int marker = 0;
    for (int i = 0; i < TransformBlock::kMaxLevels; ++i) {
        source->layerId[i] = uint16_t(100 + i);
        source->blendMode[i] = uint8_t(i % 15);
        source->levelColorTransform[i] = newLevel(int16_t(i), i % 2 == 0);
        source->levelShader[i] = &marker;
    }
    TransformBlock::copy(&copy.block(), source.block());
    EXPECT_EQ(copy->layerCount, TransformBlock::kMaxLevels);
    EXPECT_EQ(copy->stateFlags, 1);
    for (int i = 0; i < TransformBlock::kMaxLevels; ++i) {
        ASSERT_NE(copy->levelColorTransform[i], nullptr);
        EXPECT_NE(copy->levelColorTransform[i], source->levelColorTransform[i]);
        EXPECT_EQ(copy->levelColorTransform[i]->colorTransform.redOffset, i);
        EXPECT_EQ(copy->layerId[i], 100 + i);
        EXPECT_EQ(copy->levelShader[i], &marker) << "shader references are shared";
    }
    copy->levelColorTransform[5]->colorTransform.redOffset = 99;
    EXPECT_EQ(source->levelColorTransform[5]->colorTransform.redOffset, 5);
}

TEST_F(TransformBlockTest, CopyWithoutALevelCopyFreesTheDestinationsOwn)
{
    ScopedTransformBlock source;
    ScopedTransformBlock destination;
    source->layerCount = 2;
    destination->layerCount = 2;
    destination->levelColorTransform[0] = newLevel(7, true);
    destination->levelColorTransform[1] = newLevel(8, false);
    source->levelColorTransform[1] = newLevel(3, false);
    TransformBlock::copy(&destination.block(), source.block());
    // The sanitizer build finds the buffer of level 0 freed with its block.
    EXPECT_EQ(destination->levelColorTransform[0], nullptr);
    ASSERT_NE(destination->levelColorTransform[1], nullptr);
    EXPECT_EQ(destination->levelColorTransform[1]->colorTransform.redOffset, 3);
}

TEST_F(TransformBlockTest, ALayerCountAbove24CopiesOnly24Levels)
{
    TransformBlock source;
    source.layerCount = 30;
    source.layerId[23] = 9;
    ScopedTransformBlock copy;
    TransformBlock::copy(&copy.block(), source);
    EXPECT_EQ(copy->layerCount, TransformBlock::kMaxLevels);
    EXPECT_EQ(copy->layerId[23], 9);
}

TEST_F(TransformBlockTest, TheIdentityBlock)
{
    ScopedTransformBlock block;
    TransformBlock::setIdentity(&block.block(), render::MatrixForm::kFloat);
    EXPECT_TRUE(render::matrixIsFloat(block->matrix));
    EXPECT_EQ(block->matrix._fp.a, 1.0f);
    EXPECT_EQ(block->matrix._fp.d, 1.0f);
    EXPECT_EQ(block->colorTransform.flags, 0u);
    EXPECT_EQ(block->colorTransform.alphaMultiplier, 256);
    EXPECT_EQ(block->layerCount, 0);
}

} // namespace
} // namespace vello
