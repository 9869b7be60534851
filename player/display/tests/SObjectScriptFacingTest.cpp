// What scripts read of a node's drawing state: the node events go to, the script-2
// property getters, the text snapshot selections of static text and text pixels; and
// the rasterisers nodes paint with, over the player's pools and workers.

#include "player/core/SCharacter.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/display/Surface.h"
#include "player/movie/ScriptPlayer.h"
#include "player/objects/ScriptObject.h"
#include "render/software/RRaster.h"
#include "render/software/tests/CanvasFixture.h"

#include "memory/WorkerPool.h"
#include "platform/SpinLock.h"

#include "DisplayTestFixture.h"
#include "memory/SystemAlloc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

namespace vello {
namespace {

class SObjectScriptFacingTest : public test::DisplayTest {
protected:
    SObjectScriptFacingTest() { list = DisplayList::create(nullptr, gc()); }
    ~SObjectScriptFacingTest() override { delete list; }

    SObject* inMovie(CharacterType type, int version)
    {
        SObject* const node = typed(type);
        auto* movie = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptPlayer(&player());
        movie->swfVersion = version;
        node->character->movie = movie;
        node->setSurface(list->stageSurface);
        return node;
    }
    std::string textOf(const ScriptAtom& atom)
    {
        char* const text = atom.toCString();
        std::string out = text ? text : "";
        Gelmo::systemFree(text);
        return out;
    }

    DisplayList* list;
};

TEST_F(SObjectScriptFacingTest, NodesPaintWithTheRasterOfTheSurfaceTheyDrawInto)
{
    list->player = &player();
    SObject* onStage = inMovie(CharacterType::Shape, 10);
    render::RRaster* const stage = onStage->getRaster();
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage, list->stageRaster) << "the stage surface's raster is the list's";
    EXPECT_EQ(stage, list->stageSurface->raster());

    SObject* privately = inMovie(CharacterType::Shape, 10);
    privately->setSurface(nullptr);
    render::RRaster* const own = privately->getRaster();
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, stage);
    EXPECT_NE(privately->surface, nullptr) << "the surface is made on first use";
    EXPECT_EQ(privately->getRaster(), own) << "and its raster once";

    coreplayer::Surface* const cache = DisplayList::ensureCacheSurface(&player(), onStage);
    cache->settings.flags = coreplayer::Surface::kCacheAsBitmap;
    cache->active = true;
    EXPECT_EQ(onStage->getRaster(), cache->raster()) << "an active cache surface paints with its own";
    list->player = nullptr;
}

TEST_F(SObjectScriptFacingTest, GlyphColoursHeadTheNodesColourListOnItsRaster)
{
    list->player = &player();
    SObject* node = inMovie(CharacterType::Text, 10);
    uint32_t order = 4;
    render::RColor* grey = node->createGlyphColour(order, false);
    render::RColor* subpixel = node->createGlyphColour(order, true);
    EXPECT_EQ(grey->m_kind, render::RColor::kGlyphText);
    EXPECT_EQ(subpixel->m_kind, render::RColor::kGlyphCoverage);
    EXPECT_EQ(grey->m_raster, node->getRaster());
    EXPECT_EQ(grey->m_order, 4u);
    EXPECT_EQ(subpixel->m_order, 5u);
    EXPECT_EQ(order, 6u);
    EXPECT_EQ(node->colors, subpixel);
    EXPECT_EQ(subpixel->m_link, grey);
    // The scan-line loop's own links do not hold the node's list together.
    subpixel->m_next = subpixel;
    node->releaseRenderCache();
    EXPECT_EQ(node->colors, nullptr);
    list->player = nullptr;
}

TEST_F(SObjectScriptFacingTest, ScriptTargetsSkipButtonsAndEditTextsFromSwf6)
{
    ScriptObject* const object = ScriptObject::create(player(), 0);
    struct Case {
        const char* name;
        int version;
        // The chain from the node up: its own type and whether it has an object, then
        // its parent's, then its grandparent's.
        CharacterType types[3];
        bool objects[3];
        int expected;
    } cases[] = {
        {"below SWF 6 the node itself", 5, {CharacterType::Button, CharacterType::Sprite, CharacterType::Sprite},
         {true, true, true}, 0},
        {"a button is skipped", 6, {CharacterType::Button, CharacterType::Sprite, CharacterType::Sprite},
         {true, true, true}, 1},
        {"an edit text is skipped", 10, {CharacterType::EditText, CharacterType::Sprite, CharacterType::Sprite},
         {true, true, true}, 1},
        {"a node without an object is skipped", 10, {CharacterType::Shape, CharacterType::Sprite, CharacterType::Sprite},
         {false, false, true}, 2},
        {"a sprite with an object is its own target", 10, {CharacterType::Sprite, CharacterType::Sprite,
         CharacterType::Sprite}, {true, true, true}, 0},
        {"none found", 10, {CharacterType::Shape, CharacterType::Button, CharacterType::Sprite}, {false, true, false}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SObject* chain[3];
        for (int i = 0; i < 3; ++i) {
            chain[i] = inMovie(c.types[i], c.version);
            if (c.objects[i])
                chain[i]->setScriptObject(object);
        }
        adopt(chain[2], chain[1]);
        adopt(chain[1], chain[0]);
        EXPECT_EQ(chain[0]->findScriptTarget(), c.expected < 0 ? nullptr : chain[c.expected]);
        for (SObject* node : chain)
            node->setScriptObject(nullptr);
    }
}

TEST_F(SObjectScriptFacingTest, ScriptGettersReadTheDrawingState)
{
    SObject* node = inMovie(CharacterType::Sprite, 10);
    ScriptAtom out;
    out.setUndefined();
    node->setBlendMode(0);
    node->getBlendModeForScript(out);
    EXPECT_TRUE(out.isUndefined()) << "mode 0 has no name";
    for (auto [mode, name] : {std::pair{1, "normal"}, {3, "multiply"}, {15, "shader"}}) {
        node->setBlendMode(uint8_t(mode));
        node->getBlendModeForScript(out);
        EXPECT_EQ(textOf(out), name);
    }

    node->getCacheAsBitmapForScript(out);
    EXPECT_EQ(out.word(), ScriptAtom::kFalse) << "no surface";
    coreplayer::Surface* const cache = DisplayList::ensureCacheSurface(&player(), node);
    node->getCacheAsBitmapForScript(out);
    EXPECT_EQ(out.word(), ScriptAtom::kFalse) << "a surface that does not cache";
    for (uint32_t flag : {coreplayer::Surface::kCacheAsBitmap, coreplayer::Surface::kFiltersPresent}) {
        cache->settings.flags = flag;
        node->getCacheAsBitmapForScript(out);
        EXPECT_EQ(out.word(), ScriptAtom::kTrue) << flag;
    }

    ScriptAtom filters;
    filters.setUndefined();
    node->getFiltersForScript(filters);
    EXPECT_EQ(filters.tag(), ScriptAtom::kObject) << "a new array";
    filters.release();
}

TEST_F(SObjectScriptFacingTest, AMenuButtonTracksAsAMenuByDefault)
{
    for (uint8_t trackFlags : {uint8_t(0), uint8_t(1)}) {
        SObject* button = inMovie(CharacterType::Button, 8);
        button->character->area.button.trackFlags = trackFlags;
        ScriptAtom out;
        button->getButtonTrackAsMenu(out);
        EXPECT_EQ(out.word(), trackFlags ? ScriptAtom::kTrue : ScriptAtom::kFalse) << int(trackFlags);
    }
    SObject* sprite = inMovie(CharacterType::Sprite, 8);
    ScriptAtom out;
    sprite->getButtonTrackAsMenu(out);
    EXPECT_EQ(out.word(), ScriptAtom::kFalse);
}

TEST_F(SObjectScriptFacingTest, StaticTextSelectionsCountTheirCharactersAndMarkTheNode)
{
    SObject* text = inMovie(CharacterType::Text, 10);
    text->flags = 0;
    text->setTextSelectionRange(10, 2, 5, true);
    const TextSelection* selection = text->attr().textSelection;
    ASSERT_NE(selection, nullptr);
    EXPECT_EQ(selection->selectedCount, 4);
    EXPECT_EQ(selection->colour, 0xFFFFFF00u) << "opaque yellow";
    EXPECT_EQ(selection->selected[1], 0);
    EXPECT_EQ(selection->selected[5], 1);
    EXPECT_TRUE(text->flags & kNodeChanged);

    text->flags = 0;
    text->setTextSelectionRange(10, 3, 4, true);
    EXPECT_FALSE(text->flags & kNodeChanged) << "nothing changed";
    text->setTextSelectionRange(10, 8, 40, true);
    EXPECT_EQ(text->attr().textSelection->selectedCount, 6) << "the range stops at the last character";

    text->setTextSelectionColour(10, 0xFF00FF00);
    EXPECT_EQ(text->attr().textSelection, selection) << "the same count keeps the record";
    text->setTextSelectionRange(12, 0, 0, true);
    EXPECT_EQ(text->attr().textSelection->colour, 0xFF00FF00u) << "a new count keeps the colour";
    EXPECT_EQ(text->attr().textSelection->selectedCount, 1) << "and starts unselected";

    text->flags = 0;
    text->freeTextSelection();
    EXPECT_EQ(text->attr().textSelection, nullptr);
    EXPECT_TRUE(text->flags & kNodeChanged) << "selected characters disappear";

    SObject* shape = inMovie(CharacterType::Shape, 10);
    EXPECT_FALSE(shape->ensureTextSelection(4));
    shape->setTextSelectionRange(4, 0, 3, true);
    EXPECT_EQ(shape->attr().textSelection, nullptr) << "only static text has selections";
}

TEST_F(SObjectScriptFacingTest, TextPixelsTakeOffTheScrollOfCachedAncestorsUpToAPlaneIn3D)
{
    list->stageSurface->scaleLevel = 2;
    SObject* plane = inMovie(CharacterType::Sprite, 10);
    SObject* idle = inMovie(CharacterType::Sprite, 10);
    SObject* scrolled = inMovie(CharacterType::Sprite, 10);
    SObject* text = inMovie(CharacterType::EditText, 10);
    adopt(plane, idle);
    adopt(idle, scrolled);
    adopt(scrolled, text);
    coreplayer::Surface* const scrolling = DisplayList::ensureCacheSurface(&player(), scrolled);
    scrolling->settings.flags = coreplayer::Surface::kScrollRect;
    scrolling->active = true;
    scrolling->scrollMatrix.tx = 40;
    scrolling->scrollMatrix.ty = -20;
    coreplayer::Surface* const inactive = DisplayList::ensureCacheSurface(&player(), idle);
    inactive->settings.flags = coreplayer::Surface::kScrollRect;
    inactive->scrollMatrix.tx = 1000;

    render::SPOINT point{100, 100};
    text->pointToTextPixels(&point);
    EXPECT_EQ(point.x, 80) << "the scroll offset in pixels of the sampling factor";
    EXPECT_EQ(point.y, 110);

    // A plane in 3-D maps the stage point into itself and scrolls it there.
    struct Plane : DisplayObjectSeams {
        render::SPOINT globalToLocal3D(SObject* node, const render::SPOINT& point) override
        {
            mapped = node;
            return {point.x * 2, point.y * 2};
        }
        SObject* mapped = nullptr;
    } seams;
    player().displayObjectSeams().install(&seams);
    coreplayer::Surface* const layer = DisplayList::ensureCacheSurface(&player(), plane);
    layer->transform3D = std::make_unique<coreplayer::Surface3D>(layer);
    layer->settings.scrollX = 200;
    layer->settings.scrollY = -40;
    point = {100, 300};
    text->pointToTextPixels(&point);
    EXPECT_EQ(seams.mapped, plane);
    EXPECT_EQ(point.x, (2 * (100 - 20) + 200) / 20);
    EXPECT_EQ(point.y, (2 * (300 + 10) - 40) / 20);
    layer->transform3D.reset();
    player().displayObjectSeams().install(nullptr);
}

// A player that lends its rasterisers the workers of a pool of its own.
class PooledPlayer : public CorePlayer {
public:
    using CorePlayer::CorePlayer;
    Gelmo::BackgroundThreadManager* workerPool() override { return pool; }
    Gelmo::BackgroundThreadManager* pool = nullptr;
};

class SurfaceRasterTest : public test::PlayerDisplayTest<PooledPlayer> {
protected:
    SurfaceRasterTest() { player().pool = &threads; }
    ~SurfaceRasterTest() override { player().pool = nullptr; }

    // Overlapping translucent rectangles and slanted shapes over 320 x 240 pixels at
    // sampling factor 4, painted by `raster`; the canvas bytes.
    std::vector<uint8_t> paintScene(render::RRaster* raster)
    {
        render::testing::MemoryCanvas canvas(320, 240, render::kFormat32Alpha);
        std::fill(canvas.memory(), canvas.memory() + 320 * 240 * 4, uint8_t(0));
        canvas.lock(nullptr);
        raster->setCanvas(&canvas, nullptr, 4, 10, false);
        raster->resetBuckets();
        raster->m_canvasHasContent = true;
        std::deque<render::REdge> edges;
        std::vector<std::unique_ptr<render::RColor>> colours;
        const auto edge = [&](render::RColor* colour, int32_t x0, int32_t y0, int32_t x2, int32_t y2, int8_t direction) {
            render::REdge& e = edges.emplace_back();
            e.colour0 = colour;
            e.x0 = int16_t(x0);
            e.y0 = int16_t(y0);
            e.x2 = int16_t(x2);
            e.y2 = int16_t(y2);
            e.x1 = int16_t((x0 + x2) / 2);
            e.y1 = int16_t((y0 + y2) / 2);
            e.kind = 1;
            e.direction = direction;
            return &e;
        };
        for (int32_t i = 0; i < 12; ++i) {
            colours.push_back(std::make_unique<render::RColor>(raster, false));
            render::RColor* const colour = colours.back().get();
            colour->setSolid(0x80000000u | (uint32_t(i) * 0x00152b41u & 0x00ffffffu) | (i % 3 == 0 ? 0x7f000000u : 0), nullptr);
            const int32_t x = 37 * i % 900 + 3;
            const int32_t y = 71 * i % 700 + 1;
            render::REdge* const left = edge(colour, x, y, x + 7 * i, y + 260, 1);
            left->next = edge(colour, x + 330, y + 3, x + 290 - 5 * i, y + 250, -1);
            raster->addShape(left, colour, nullptr);
        }
        raster->paint();
        canvas.unlock(true);
        return std::vector<uint8_t>(canvas.memory(), canvas.memory() + 320 * 240 * 4);
    }

    platform::SpinLock lock;
    Gelmo::BackgroundThreadManager threads{lock, 5};
};

TEST_F(SurfaceRasterTest, ASurfacePaintingInBandsOnFourWorkersGivesTheBytesOfOne)
{
    if (render::lookupTables().workerSlotCount < 4)
        GTEST_SKIP() << "fewer than 4 worker slots on this machine";
    DisplayList* const list = DisplayList::create(nullptr, gc());
    list->player = &player();
    render::RRaster* const banded = list->stageSurface->raster();
    ASSERT_NE(banded, nullptr);
    EXPECT_EQ(banded->m_threadPool, &threads) << "the player's worker pool";
    EXPECT_EQ(banded->m_pools, &player().render().rasterPools()) << "and its raster pools";
    banded->m_processors = 4;

    coreplayer::Surface alone(list, &player());
    render::RRaster* const single = alone.raster();
    ASSERT_NE(single, nullptr);
    single->m_threadPool = nullptr;

    const std::vector<uint8_t> reference = paintScene(single);
    EXPECT_EQ(single->m_bands[0], nullptr) << "painted on the calling thread alone";
    EXPECT_NE(std::count(reference.begin(), reference.end(), uint8_t(0)), std::ptrdiff_t(reference.size()));
    EXPECT_EQ(paintScene(banded), reference);
    // A pool of 5 lends 4 workers a band each; the calling thread paints the last.
    EXPECT_EQ(banded->m_bands[4], nullptr);
    for (int32_t i = 0; i < 4; ++i) {
        ASSERT_NE(banded->m_bands[i], nullptr) << i;
        EXPECT_EQ(banded->m_bands[i]->m_runPool, &player().render().rasterPools().slot(i + 1).runs)
            << "band " << i << " allocates from the player's slot";
    }
    list->player = nullptr;
    delete list;
}

} // namespace
} // namespace vello
