// Drawing an edit text: which way its text goes (device surface, outlines, straight into
// a canvas, or not at all), and the order and clips in which the text engine's lists and
// the field's own edges reach the rasteriser.

#include "player/display/DisplayList.h"
#include "player/display/DisplaySeams.h"
#include "player/display/EditTextEngine.h"
#include "player/display/tests/FlagsOnlyEngine.h"
#include "player/display/NodeStandIns.h"
#include "player/display/Scale9Map.h"
#include "player/display/SObject.h"
#include "player/display/Surface.h"
#include "player/display/TransformBlock.h"
#include "player/movie/ScriptPlayer.h"
#include "render/software/tests/RasterScene.h"

#include "DisplayTestFixture.h"

#include "render/gpu/tests/RecordingRenderInterface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vello {
namespace {

using render::RColor;
using render::testing::MemoryCanvas;
using render::testing::Scene;

// An edit text that counts the builds of its own edges.
class FieldNode : public SObject {
public:
    void buildEdges(const TransformBlock&, const Scale9Map* scale9, bool measureOnly, bool forClip) override
    {
        ++builds;
        builtWith = scale9;
        EXPECT_FALSE(measureOnly);
        EXPECT_FALSE(forClip);
    }
    int builds = 0;
    const Scale9Map* builtWith = nullptr;
};

// The text engine as the drawing sees it: which canvases take device text, what it is
// asked to draw, and whether it manages.
class RecordingText : public ClassicTextSeams {
public:
    bool acceptsDirectText(render::Canvas* canvas) override { return canvas && canvas == directCanvas; }
    bool visibleRect(SObject*, render::SRECT* out) override
    {
        *out = visible;
        return true;
    }
    bool drawIntoDeviceSurface(SObject*, const render::SRECT& rect, const render::SPOINT&) override
    {
        calls.push_back("surface");
        surfaceRect = rect;
        return draws;
    }
    bool drawOutlines(SObject*, render::RRaster*, const TransformBlock&, RColor*, render::GroupStack*) override
    {
        calls.push_back("outlines");
        return draws;
    }
    bool drawIntoCanvas(SObject*, render::RRaster*, const TextTarget& target, const render::SRECT& clip) override
    {
        calls.push_back("canvas");
        canvasClip = clip;
        EXPECT_NE(target.canvas, nullptr);
        return draws;
    }

    render::Canvas* directCanvas = nullptr;
    render::SRECT visible{};
    bool draws = true;
    std::vector<std::string> calls;
    render::SRECT surfaceRect{};
    render::SRECT canvasClip{};
};


using Gpu = render::test::RecordingRenderInterface;

struct Provider : CanvasProvider {
    render::Canvas* canvas() override { return nullptr; }
    render::IGPURenderInterface* renderInterface() override { return gpu; }
    render::IGPURenderInterface* gpu = nullptr;
};

class EditTextDrawingTest : public test::DisplayTest {
protected:
    EditTextDrawingTest()
    {
        list = DisplayList::create(nullptr, gc());
        list->player = &player();
        player().classicTextSeams().install(&text);
        TransformBlock::setIdentity(&state, render::MatrixForm::kFloat);
    }
    ~EditTextDrawingTest() override
    {
        // The lists are the scene's, not the node's.
        for (SObject* node : fields) {
            node->edges = nullptr;
            node->colors = nullptr;
        }
        player().classicTextSeams().install(nullptr);
        list->setCanvasProvider(nullptr);
        list->player = nullptr;
        delete list;
    }

    // An edit text of a SWF `version` movie on the stage surface, with a text engine
    // unless asked otherwise, its own drawing one rectangle of `colour` when given.
    FieldNode* field(int version = 10, bool withEngine = true, RColor* colour = nullptr)
    {
        auto* node = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) FieldNode();
        node->setCharacter(nullptr);
        SCharacter* const record = allocCharacter(1, nullptr);
        m_characters.push_back(record);
        record->type = CharacterType::EditText;
        auto* movie = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptPlayer(&player());
        movie->swfVersion = version;
        record->movie = movie;
        node->setCharacter(record);
        node->setSurface(list->stageSurface);
        if (withEngine) {
            auto* engine = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) test::FlagsOnlyEngine();
            engine->m_editFlags = engineFlags;
            node->setTextEditor(engine);
        }
        if (colour) {
            node->edges = scene.rect(colour, 0, 0, 40, 40);
            node->colors = colour;
        }
        fields.push_back(node);
        return node;
    }

    Scene scene{2, 10, 0, nullptr, 64, 64};
    DisplayList* list;
    RecordingText text;
    // The flag word of the engines `field` makes.
    uint32_t engineFlags = 0;
    ScopedTransformBlock scoped;
    TransformBlock& state = scoped.block();
    std::vector<SObject*> fields;
};

TEST_F(EditTextDrawingTest, TheFieldChoosesHowItsTextIsDrawn)
{
    MemoryCanvas direct(64, 64, render::kFormat32Alpha);
    MemoryCanvas other(64, 64, render::kFormat32Alpha);
    text.directCanvas = &direct;
    enum Target { kNone, kDirect, kOther, kNoCanvas };
    struct Case {
        const char* what;
        Target target;
        bool gpu = false;
        int version = 10;
        int16_t alpha = 256;
        bool group = false;
        bool maskClip = false;
        bool engineDraws = true;
        const char* drawn = nullptr;
    };
    const Case cases[] = {
        {"no target and nothing asking for outlines: edges only", kNone},
        {"inside a blend group: outlines", kNone, false, 10, 256, true, false, true, "outlines"},
        {"translucent from SWF 10: outlines", kNone, false, 10, 128, false, false, true, "outlines"},
        {"translucent before SWF 10 keeps device text", kOther, false, 9, 128, false, false, true, "canvas"},
        {"under a mask's clip colour: outlines", kOther, false, 10, 256, false, true, true, "outlines"},
        {"a canvas of another kind: the text goes straight into it", kOther, false, 10, 256, false, false, true,
         "canvas"},
        {"a canvas that takes direct text: outlines", kDirect, false, 10, 256, false, false, true, "outlines"},
        {"a target without a canvas: edges only", kNoCanvas},
        {"the engine not managing: edges after all", kOther, false, 10, 256, false, false, false, "canvas"},
        {"GPU over a canvas that takes direct text: a device-text surface", kDirect, true, 10, 256, false, false, true,
         "surface"},
        {"GPU over another canvas: edges only", kOther, true},
    };
    Gpu gpu;
    Provider provider;
    provider.gpu = &gpu;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        list->deviceText[0] = 1;
        list->setCanvasProvider(c.gpu ? &provider : nullptr);
        text.calls.clear();
        text.draws = c.engineDraws;
        text.visible = {3, 61, 5, 70};
        FieldNode* node = field(c.version);
        TextTarget target;
        target.canvas = c.target == kDirect ? &direct : c.target == kOther ? &other : nullptr;
        state.colorTransform.alphaMultiplier = c.alpha;
        state.colorTransform.flags = c.alpha != 256 ? ColorTransform::kHasMultiply : 0;
        render::GroupStack groups;
        groups.count = c.group ? 1 : 0;
        RColor* const mask = c.maskClip ? scene.colour(0xff000000) : nullptr;

        node->drawEditTextIntoRaster(&scene.raster, state, &groups, mask, c.target == kNone ? nullptr : &target,
                                     nullptr);
        const std::vector<std::string> expected = c.drawn ? std::vector<std::string>{c.drawn} : std::vector<std::string>{};
        EXPECT_EQ(text.calls, expected);
        EXPECT_EQ(node->builds, c.drawn && c.engineDraws ? 0 : 1) << "the field's own edges";
    }
    list->setCanvasProvider(nullptr);
    state.colorTransform = ColorTransform();

    // The GPU surface covers the visible part, whole pixels of the raster (2 units) wide,
    // inside the canvas (64 pixels, 128 units).
    EXPECT_EQ(text.surfaceRect.xmin, 2);
    EXPECT_EQ(text.surfaceRect.xmax, 62);
    EXPECT_EQ(text.surfaceRect.ymin, 4);
    EXPECT_EQ(text.surfaceRect.ymax, 70);
}

TEST_F(EditTextDrawingTest, DeviceTextGoesIntoTheCanvasInsideTheScrollingAncestors)
{
    MemoryCanvas other(64, 64, render::kFormat32Alpha);
    list->deviceText[0] = 1;
    SObject* outer = typed(CharacterType::Sprite);
    SObject* inner = typed(CharacterType::Sprite);
    FieldNode* node = field();
    adopt(outer, inner);
    adopt(inner, node);
    coreplayer::Surface* const scrolling = DisplayList::ensureCacheSurface(&player(), inner);
    scrolling->settings.flags = coreplayer::Surface::kScrollRect;
    scrolling->cacheRect = {10, 50, 20, 200};
    coreplayer::Surface* const whole = DisplayList::ensureCacheSurface(&player(), outer);
    whole->settings.flags = coreplayer::Surface::kScrollRect;
    whole->cacheRect = {30, 40, 30, 40};
    TextTarget target;
    target.canvas = &other;
    EXPECT_TRUE(node->drawTextField(&scene.raster, state, nullptr, &target, nullptr));
    EXPECT_EQ(text.canvasClip.xmin, 30);
    EXPECT_EQ(text.canvasClip.xmax, 40);
    EXPECT_EQ(text.canvasClip.ymin, 30);
    EXPECT_EQ(text.canvasClip.ymax, 40) << "both scroll rectangles cut";

    whole->settings.flags |= coreplayer::Surface::kCacheAsBitmap;
    whole->active = true;
    EXPECT_TRUE(node->drawTextField(&scene.raster, state, nullptr, &target, nullptr));
    EXPECT_EQ(text.canvasClip.xmin, 10);
    EXPECT_EQ(text.canvasClip.xmax, 50);
    EXPECT_EQ(text.canvasClip.ymin, 20);
    EXPECT_EQ(text.canvasClip.ymax, 128) << "the walk stops at a bitmap drawn whole; the canvas bounds the rest";
}

TEST_F(EditTextDrawingTest, TheTextPathNeedsTheListsDeviceTextAndAFieldWithoutEmbeddedFonts)
{
    MemoryCanvas other(64, 64, render::kFormat32Alpha);
    TextTarget target;
    target.canvas = &other;
    struct Case {
        const char* what;
        uint8_t deviceText;
        uint32_t engineFlags;
        bool engine;
        bool tried;
    } cases[] = {
        {"the list draws no device text", 0, 0, true, false},
        {"embedded fonts", 1, 0x100, true, false},
        {"no text engine", 1, 0, false, false},
        {"device text", 1, 0x400, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        list->deviceText[0] = c.deviceText;
        engineFlags = c.engineFlags;
        text.calls.clear();
        FieldNode* node = field(10, c.engine);
        node->drawEditTextIntoRaster(&scene.raster, state, nullptr, nullptr, &target, nullptr);
        EXPECT_EQ(text.calls.size(), c.tried ? 1u : 0u);
        EXPECT_EQ(node->builds, c.tried ? 0 : 1);
    }

    // Unclipped, a raster whose canvas takes direct text is the target itself.
    list->deviceText[0] = 1;
    engineFlags = 0;
    text.directCanvas = &scene.canvas;
    text.calls.clear();
    field()->drawEditTextIntoRaster(&scene.raster, state, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(text.calls, std::vector<std::string>{"outlines"});
}

TEST_F(EditTextDrawingTest, TheEnginesListsAndTheFieldsEdgesReachTheRasterInOrder)
{
    RColor* const words = scene.colour(0xff0000ff);
    RColor* const own = scene.colour(0xff00ff00);
    RColor* const clip = scene.colour(0xff000000);
    Scale9Map grid;
    grid.init(&player(), state.matrix);
    FieldNode* node = field(10, true, own);
    EditTextEngine* const engine = node->attr().textEditor.value();
    engine->m_backgroundEdges.edges = scene.rect(words, 4, 4, 20, 20);
    engine->m_backgroundEdges.colors = words;
    node->drawEditTextIntoRaster(&scene.raster, state, nullptr, clip, nullptr, &grid);
    EXPECT_EQ(node->builds, 1);
    EXPECT_EQ(node->builtWith, &grid) << "the edges are built with the scale-9 mapping";
    EXPECT_EQ(words->m_clipParent, clip);
    EXPECT_EQ(own->m_clipParent, clip);
    EXPECT_LT(words->m_order >> 16, own->m_order >> 16) << "the background first, the node's edges after it";

    // A text clip: unclipped it ends the clip chain, and the node's edges paint through it.
    RColor* const highlight = scene.colour(0xffffff00);
    engine->m_overlayEdges.edges = scene.rect(highlight, 4, 4, 10, 10);
    engine->m_overlayEdges.colors = highlight;
    node->drawEditTextIntoRaster(&scene.raster, state, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(words->m_clipParent, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(highlight->m_clipParent), render::kClipChainEnd);
    EXPECT_EQ(own->m_clipParent, highlight);
    EXPECT_LT(words->m_order >> 16, highlight->m_order >> 16);
    EXPECT_LT(highlight->m_order >> 16, own->m_order >> 16);

    // Without a text engine, or with the GPU, nothing goes to the raster.
    const uint32_t layer = scene.raster.m_layer;
    FieldNode* bare = field(10, false, scene.colour(0xff808080));
    bare->drawEditTextIntoRaster(&scene.raster, state, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(bare->builds, 1);
    Gpu gpu;
    Provider provider;
    provider.gpu = &gpu;
    list->setCanvasProvider(&provider);
    node->drawEditTextIntoRaster(&scene.raster, state, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(node->builds, 3) << "the GPU draws the edges it built";
    EXPECT_EQ(scene.raster.m_layer, layer);
}

// An embedded-font field's engine draws when the node builds for a frame; on the GPU it
// draws through the render interface, so a measuring build (a hit test's) does not ask it
// to draw, where in software it builds the edges the test reads.
TEST_F(EditTextDrawingTest, OnTheGpuAMeasuringBuildDoesNotDrawTheField)
{
    auto* node = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject();
    SCharacter* const record = allocCharacter(2, nullptr);
    m_characters.push_back(record);
    record->type = CharacterType::EditText;
    auto* movie = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptPlayer(&player());
    movie->swfVersion = 10;
    record->movie = movie;
    node->setCharacter(record);
    node->setSurface(list->stageSurface);
    auto* engine = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) test::FlagsOnlyEngine();
    engine->m_editFlags = EditTextEngine::kUseOutlines;
    node->setTextEditor(engine);
    node->buildEdges(state, nullptr, true, false);
    EXPECT_EQ(engine->draws, 1) << "software measures by drawing";
    Gpu gpu;
    Provider provider;
    provider.gpu = &gpu;
    list->setCanvasProvider(&provider);
    node->buildEdges(state, nullptr, true, false);
    EXPECT_EQ(engine->draws, 1) << "no drawing outside a frame";
    node->buildEdges(state, nullptr, false, false);
    EXPECT_EQ(engine->draws, 2) << "a frame's build draws";
    list->setCanvasProvider(nullptr);
    node->releaseRenderCache();
}

} // namespace
} // namespace vello
