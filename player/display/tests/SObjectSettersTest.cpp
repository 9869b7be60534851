// The node's setters with behaviour: the mask pairing, the cache matrix and its
// pre-render queue, and the blend mode and bitmap caching set from script-2 values.

#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/display/Surface.h"
#include "player/movie/ScriptPlayer.h"
#include "player/objects/ScriptObject.h"

#include "DisplayTestFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace vello {
namespace {

class SObjectSettersTest : public test::DisplayTest {
protected:
    SObjectSettersTest() { list = DisplayList::create(nullptr, gc()); }
    ~SObjectSettersTest() override { delete list; }

    // A node drawing into the list's stage surface, in a movie of `version`.
    SObject* listedNode(int version)
    {
        SObject* const node = typed(CharacterType::Sprite);
        auto* movie = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptPlayer(&player());
        movie->swfVersion = version;
        node->character->movie = movie;
        node->setSurface(list->stageSurface);
        return node;
    }
    ScriptAtom text(const char* value)
    {
        ScriptAtom atom;
        atom.setCString(player(), value, 10);
        return atom;
    }

    DisplayList* list;
};

constexpr int kNone = -1;
constexpr uint32_t kMaskMark = kNodeMaskChanged | kNodeChanged;

TEST_F(SObjectSettersTest, SetMaskPairsTwoNodesAndUnlinksTheirOldPartners)
{
    // Nodes 0 and 1 are masked, 2 and 3 masks. Every node has clip depth 7 and no flags
    // before the last step, so a depth that stays and a node left unmarked both show.
    struct Step {
        int node;
        int mask;
    };
    struct Expect {
        int node;
        int partner;
        bool isMask;
        uint16_t clipDepth;
        bool marked;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool answer;
        std::vector<Expect> expect;
    } cases[] = {
        {"the node as its own mask", {{0, 0}}, false, {{0, kNone, false, 7, false}}},
        {"a second node takes the mask",
         {{0, 2}, {1, 2}},
         true,
         {{0, kNone, false, 7, true}, {1, 2, false, 0, true}, {2, 1, true, 0, true}}},
        {"a new mask frees the old one",
         {{0, 2}, {0, 3}},
         true,
         {{0, 3, false, 0, true}, {2, kNone, false, 7, true}, {3, 0, true, 0, true}}},
        {"no mask unpairs both", {{0, 2}, {0, kNone}}, true, {{0, kNone, false, 0, true}, {2, kNone, false, 7, true}}},
        {"setting the same mask again keeps the pair", {{0, 2}, {0, 2}}, true,
         {{0, 2, false, 0, true}, {2, 0, true, 0, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SObject* nodes[4] = {newNode(), newNode(), newNode(), newNode()};
        auto at = [&](int index) { return index == kNone ? nullptr : nodes[index]; };
        bool answer = true;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            if (i + 1 == c.steps.size()) {
                for (SObject* node : nodes) {
                    node->flags &= kNodeIsMask;
                    node->setClipDepth(7);
                }
            }
            answer = nodes[c.steps[i].node]->setMask(at(c.steps[i].mask));
        }
        EXPECT_EQ(answer, c.answer);
        for (const Expect& e : c.expect) {
            SCOPED_TRACE(e.node);
            const SObject* node = nodes[e.node];
            EXPECT_EQ(node->attr().mask.value(), at(e.partner));
            EXPECT_EQ((node->flags & kNodeIsMask) != 0, e.isMask);
            EXPECT_EQ(node->attr().clipDepth, e.clipDepth);
            EXPECT_EQ((node->flags & kMaskMark) == kMaskMark, e.marked);
        }
        for (SObject* node : nodes)
            node->setMaskLink(nullptr);
        for (SObject* node : nodes)
            delete node;
    }
}

TEST_F(SObjectSettersTest, SetMaskRedrawsTheCacheSurfacesOfTheNodeAndItsOldPartner)
{
    SObject* masked = listedNode(10);
    SObject* mask = listedNode(10);
    ASSERT_TRUE(masked->setMask(mask));
    coreplayer::Surface* const own = DisplayList::ensureCacheSurface(&player(), masked);
    coreplayer::Surface* const partners = DisplayList::ensureCacheSurface(&player(), mask);
    ASSERT_TRUE(masked->setMask(nullptr));
    EXPECT_TRUE(own->stateFlags & coreplayer::Surface::kStateMaskChanged);
    EXPECT_TRUE(partners->stateFlags & coreplayer::Surface::kStateMaskChanged) << "the old partner redraws its cache";
    EXPECT_EQ(mask->attr().mask.value(), nullptr);
}

MATRIX floatMatrix(float a, float b, float c, float d, int32_t tx, int32_t ty)
{
    MATRIX m;
    render::matrixIdentity(&m, render::MatrixForm::kFloat);
    m._fp = {a, b, c, d};
    m.tx = tx;
    m.ty = ty;
    return m;
}

TEST_F(SObjectSettersTest, CacheAsBitmapMatrixKeepsAFloatCopyAndItsPlaceInThePreRenderQueue)
{
    SObject* node = listedNode(10);
    ScriptObject* const object = ScriptObject::create(player(), 0);
    node->setScriptObject(object);

    MATRIX fixed;
    render::matrixIdentity(&fixed, render::MatrixForm::kFixed);
    fixed._fixed = {0x20000, 0, 0, 0x8000};
    fixed.tx = 40;
    node->setCacheAsBitmapMatrix(&fixed);
    const CacheMatrixBlock* block = node->attr().cacheAsBitmapMatrix;
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(render::matrixIsFloat(block->matrix)) << "a 16.16 matrix is stored in float form";
    EXPECT_EQ(block->matrix._fp.a, 2.0f);
    EXPECT_EQ(block->matrix._fp.d, 0.5f);
    EXPECT_EQ(block->queued, 1);
    EXPECT_EQ(list->preRenderQueue.indexOf(node), 0);

    // Equal a, b, c and d: only the translation moves, and the node is not queued twice.
    const MATRIX moved = floatMatrix(2, 0, 0, 0.5f, 100, -60);
    node->setCacheAsBitmapMatrix(&moved);
    EXPECT_EQ(node->attr().cacheAsBitmapMatrix, block) << "the record stays";
    EXPECT_EQ(block->matrix.tx, 100);
    EXPECT_EQ(block->matrix.ty, -60);
    EXPECT_EQ(list->preRenderQueue.length(), 1u);

    const MATRIX turned = floatMatrix(0, 1, -1, 0, 5, 6);
    node->setCacheAsBitmapMatrix(&turned);
    EXPECT_EQ(node->attr().cacheAsBitmapMatrix->matrix._fp.b, 1.0f);

    node->setCacheAsBitmapMatrix(nullptr);
    EXPECT_EQ(node->attr().cacheAsBitmapMatrix, nullptr);
    EXPECT_EQ(list->preRenderQueue.indexOf(node), -1) << "off the pre-render queue";
    node->setScriptObject(nullptr);
}

TEST_F(SObjectSettersTest, CacheAsBitmapMatrixRedrawsAnExistingCacheSurface)
{
    SObject* node = listedNode(10);
    DisplayList::ensureCacheSurface(&player(), node);
    node->flags = 0;
    const MATRIX m = floatMatrix(1, 0, 0, 1, 0, 0);
    node->setCacheAsBitmapMatrix(&m);
    EXPECT_TRUE(node->flags & kNodeChanged);
    EXPECT_EQ(list->preRenderQueue.length(), 0u) << "without a script object the node is not queued";
}

TEST_F(SObjectSettersTest, BlendModeFromScriptTakesANameOrANumberOfANamedMode)
{
    struct Case {
        const char* name;
        int version;
        bool cached;
        ScriptAtom value;
        uint8_t mode;
        uint32_t flags;
    } cases[] = {
        {"multiply in SWF 8", 8, false, text("multiply"), 3, kNodeChanged},
        {"multiply in SWF 9", 9, false, text("multiply"), 3, kNodeChanged | kNodeScriptTransform},
        {"a cached node recomposites", 8, true, text("screen"), 4, kNodeChanged | kNodeRecomposite},
        {"a number", 8, false, ScriptAtom::fromWord(uintptr_t(12) << 3), 12, kNodeChanged},
        {"an unknown name", 9, false, text("sparkle"), 1, 0},
        {"the unnamed mode 0", 9, false, ScriptAtom::fromWord(0), 1, 0},
        {"a number past the names", 9, false, ScriptAtom::fromWord(uintptr_t(16) << 3), 1, 0},
        {"the current mode", 9, false, text("normal"), 1, 0},
        {"undefined", 9, false, ScriptAtom::fromWord(ScriptAtom::kUndefined), 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SObject* node = listedNode(c.version);
        if (c.cached)
            DisplayList::ensureCacheSurface(&player(), node);
        node->flags = 0;
        node->setBlendModeFromScript(c.value);
        EXPECT_EQ(node->attr().blendMode, c.mode);
        EXPECT_EQ(node->flags & (kNodeChanged | kNodeScriptTransform | kNodeRecomposite), c.flags);
    }
}

TEST_F(SObjectSettersTest, CacheAsBitmapFromScriptFollowsTheValuesTruth)
{
    SObject* node = listedNode(9);
    node->setCacheAsBitmapFromScript(ScriptAtom::fromWord(ScriptAtom::kUndefined));
    EXPECT_EQ(node->attr().cacheSurface, nullptr) << "undefined makes no surface";

    node->flags = 0;
    node->setCacheAsBitmapFromScript(ScriptAtom::fromWord(ScriptAtom::kTrue));
    coreplayer::Surface* const cache = node->attr().cacheSurface;
    ASSERT_NE(cache, nullptr);
    EXPECT_TRUE(cache->settings.flags & coreplayer::Surface::kCacheAsBitmap);
    EXPECT_TRUE(player().render().m_hasCachedSurfaces);
    EXPECT_EQ(node->flags & (kNodeChanged | kNodeScriptTransform), kNodeChanged | kNodeScriptTransform);

    node->flags = 0;
    node->setCacheAsBitmapFromScript(ScriptAtom::fromWord(uintptr_t(5) << 3));
    EXPECT_FALSE(node->flags & kNodeChanged) << "an unchanged flag marks nothing";

    node->setCacheAsBitmapFromScript(ScriptAtom::fromWord(0));
    EXPECT_FALSE(cache->settings.flags & coreplayer::Surface::kCacheAsBitmap) << "0 is false";
    EXPECT_TRUE(node->flags & kNodeChanged);
}

} // namespace
} // namespace vello
