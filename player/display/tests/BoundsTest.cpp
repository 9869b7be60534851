// The bounds of a node's drawing: local bounds by SWF version, morph shapes, text fields,
// script-drawn vector data, hit areas of script-3 buttons and pixel bounds.

#include "player/display/Surface.h"
#include "player/movie/ScriptPlayer.h"
#include "player/display/DisplayList.h"
#include "player/display/GraphicsData.h"
#include "player/display/LayoutSeams.h"
#include "player/display/NodeStandIns.h"
#include "CountingTextEngine.h"
#include "player/display/SObject.h"
#include "player/display/SubDisp.h"

#include "DisplayTestFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace vello {
namespace {

using render::SRECT;

void expectRect(const SRECT& actual, const SRECT& expected, const char* what)
{
    EXPECT_EQ(actual.xmin, expected.xmin) << what;
    EXPECT_EQ(actual.xmax, expected.xmax) << what;
    EXPECT_EQ(actual.ymin, expected.ymin) << what;
    EXPECT_EQ(actual.ymax, expected.ymax) << what;
}

MATRIX identity()
{
    MATRIX m;
    render::matrixIdentity(&m, render::MatrixForm::kFixed);
    return m;
}

struct ButtonStates : LayoutSeams {
    SObject* buttonState(SObject*, ButtonState state) override
    {
        return state == ButtonState::kHitTest ? hit : state == ButtonState::kUp ? up : nullptr;
    }
    SObject* hit = nullptr;
    SObject* up = nullptr;
};

class BoundsTest : public test::DisplayTest {
protected:
    BoundsTest() { list = DisplayList::create(nullptr, gc()); }
    ~BoundsTest() override { delete list; }

    ScriptPlayer* movieOfVersion(int version)
    {
        auto* movie = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptPlayer(&player());
        movie->swfVersion = version;
        return movie;
    }
    // A node of `type` from a movie of `version`, with both character rectangles.
    SObject* shown(CharacterType type, int version, const SRECT& strokes, const SRECT& edges)
    {
        SObject* node = typed(type);
        render::matrixIdentity(&node->matrix, render::MatrixForm::kFixed);
        node->character->movie = movieOfVersion(version);
        node->character->bounds = strokes;
        node->character->edgeBounds = edges;
        return node;
    }
    // The node's attribute record owns the data.
    GraphicsData* drawOn(SObject* node)
    {
        auto* data = new GraphicsData(node);
        node->setGraphicsData(data);
        return data;
    }
    // Placed under the list's root, drawing into the stage surface.
    void place(SObject* node)
    {
        adopt(list->root.value(), node);
        node->setSurface(list->stageSurface);
    }

    DisplayList* list;
};

constexpr SRECT kStrokes{-10, 110, -10, 60};
constexpr SRECT kEdges{0, 100, 0, 50};

TEST_F(BoundsTest, EdgeBoundsNeedSwf8AndTheStrokesOtherwise)
{
    struct Case {
        int version;
        int32_t selector;
        SRECT expected;
    };
    for (const Case& c : {Case{7, SObject::kEdgeBounds, kStrokes}, Case{7, SObject::kStrokeBounds, kStrokes},
                          Case{8, SObject::kEdgeBounds, kEdges}, Case{8, SObject::kStrokeBounds, kStrokes}}) {
        SObject* node = shown(CharacterType::Sprite, c.version, kStrokes, kEdges);
        SRECT out;
        node->updateBounds(c.selector, &out);
        expectRect(out, c.expected, ("version " + std::to_string(c.version)).c_str());

        // Vector data answers instead of the character, under its owner's version.
        GraphicsData* data = drawOn(node);
        data->lineStyle(2, 0, 100, false, 0, 0);
        data->lineTo(1000, 500, true);
        node->updateBounds(c.selector, &out);
        const bool edges = c.selector == SObject::kEdgeBounds && c.version >= 8;
        expectRect(out, edges ? data->geometryBounds() : data->strokeBounds(), "vector data");
    }
    SObject* none = newNode();
    SRECT out;
    none->updateBounds(SObject::kStrokeBounds, &out);
    EXPECT_TRUE(render::rectIsEmpty(out)) << "no character";
    none->calcCharacterBounds(identity(), &out);
    EXPECT_TRUE(render::rectIsEmpty(out));
}

TEST_F(BoundsTest, MorphShapesInterpolateAtTheirRatio)
{
    for (int version : {7, 8}) {
        SObject* morph = shown(CharacterType::MorphShape, version, {0, 100, 0, 100}, {10, 90, 10, 90});
        morph->character->area.morph.endBounds = {200, 400, 100, 300};
        morph->character->area.morph.endEdgeBounds = {210, 390, 110, 290};
        struct Case {
            uint16_t ratio;
            SRECT expected;
        };
        for (const Case& c : {Case{0, {0, 100, 0, 100}}, Case{32768, {100, 250, 50, 200}},
                              Case{65535, {200, 400, 100, 300}}}) {
            morph->setRatio(c.ratio);
            SRECT out;
            morph->calcCharacterBounds(identity(), &out);
            expectRect(out, c.expected, ("ratio " + std::to_string(c.ratio)).c_str());
        }
    }
}

TEST_F(BoundsTest, ATextFieldIsOneDevicePixelWiderThanItsText)
{
    SObject* field = shown(CharacterType::EditText, 10, {0, 0, 0, 0}, {0, 0, 0, 0});
    auto* engine = test::CountingTextEngine::linkedTo(field);
    engine->m_bounds = {0, 400, 0, 200};
    SRECT local;
    field->updateBounds(SObject::kStrokeBounds, &local);
    expectRect(local, {0, 400, 0, 200}, "the engine's bounds");

    for (int32_t level : {1, 2}) {
        list->stageSurface->scaleLevel = level;
        field->setSurface(list->stageSurface);
        MATRIX half;
        render::matrixSetScaleFixed(0x8000, 0x8000, &half);
        SRECT device;
        field->calcCharacterBounds(half, &device);
        expectRect(device, {-level, 200 + level, -level, 100 + level}, "grown by a pixel");
    }
    EXPECT_EQ(engine->boundsNotices, 2u);
    field->setTextEditor(nullptr);
    SRECT untouched{1, 2, 3, 4};
    field->updateBounds(SObject::kStrokeBounds, &untouched);
    expectRect(untouched, {1, 2, 3, 4}, "without an engine nothing is written");
}

TEST_F(BoundsTest, RefreshedVectorDataThatRendersEmptyKeepsItsBounds)
{
    for (int version : {9, 10}) {
        SObject* sprite = shown(CharacterType::Sprite, version, kStrokes, kEdges);
        GraphicsData* data = drawOn(sprite);
        // A mitre joint asks for the drawing to be measured; the segment after the line
        // is gone draws nothing.
        data->lineStyle(5, 0, 100, false, 0x20, 768);
        data->lineStyle(0, 0, 100, true, 0, 0);
        data->lineTo(1000, 1000, true);
        ASSERT_TRUE(data->miterFlag()) << version;
        SRECT out;
        sprite->updateBounds(SObject::kStrokeBounds, &out);
        expectRect(out, {0, 1000, 0, 1000}, "empty rendering");
        EXPECT_FALSE(data->miterFlag()) << version;

        // A mitred line is measured as drawn.
        data->lineStyle(5, 0, 100, false, 0x20, 768);
        data->lineTo(2000, 1000, true);
        const SRECT kept = data->strokeBounds();
        sprite->updateBounds(SObject::kStrokeBounds, &out);
        EXPECT_FALSE(data->miterFlag()) << version;
        EXPECT_NE(out.xmax, kept.xmax) << "measured rather than kept, version " << version;
        EXPECT_GE(out.xmax, 2000) << version;
    }
}

TEST_F(BoundsTest, AScript3ButtonWithoutAHitTestStateHasNoHitArea)
{
    ButtonStates seams;
    player().layoutSeams().install(&seams);
    SObject* button = shown(CharacterType::Button, 10, kStrokes, kEdges);
    button->character->movie->actionScript3 = true;
    SRECT out;
    button->getHitAreaBounds(&out, SObject::kHitArea);
    EXPECT_TRUE(render::rectIsEmpty(out)) << "in no display list";
    place(button);
    button->getHitAreaBounds(&out, SObject::kHitArea);
    EXPECT_TRUE(render::rectIsEmpty(out)) << "no hit-test state";

    SObject* hit = shown(CharacterType::Shape, 10, {0, 100, 0, 100}, {0, 100, 0, 100});
    SObject* up = shown(CharacterType::Shape, 10, {0, 40, 0, 40}, {0, 40, 0, 40});
    seams.hit = hit;
    seams.up = up;
    button->matrix.tx = 1000;
    button->getHitAreaBounds(&out, SObject::kHitArea);
    expectRect(out, {1000, 1100, 0, 100}, "the hit-test state on the stage");
    button->getHitAreaBounds(&out, SObject::kShownStates);
    expectRect(out, {1000, 1040, 0, 40}, "the shown states");
    player().layoutSeams().install(nullptr);
}

TEST_F(BoundsTest, PixelBoundsCoverTheDrawingAndTheChildren)
{
    render::matrixSetScaleFixed(0x10000 / 20, 0x10000 / 20, &list->baseTransform.matrix);
    SObject* empty = newNode();
    render::matrixIdentity(&empty->matrix, render::MatrixForm::kFixed);
    place(empty);
    SRECT out;
    empty->getPixelBounds(&out);
    expectRect(out, {0, 0, 0, 0}, "nothing drawn at the origin");

    SObject* parent = newNode();
    render::matrixIdentity(&parent->matrix, render::MatrixForm::kFixed);
    parent->matrix.tx = 400;
    place(parent);
    SObject* child = shown(CharacterType::Shape, 10, {0, 200, 0, 100}, {0, 200, 0, 100});
    render::matrixIdentity(&child->matrix, render::MatrixForm::kFixed);
    adopt(parent, child);
    parent->getPixelBounds(&out);
    expectRect(out, {20, 30, 0, 5}, "the child's bounds in pixels");
}

} // namespace
} // namespace vello
