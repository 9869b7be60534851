// The display-list node: its attribute record shared until a real change, the teardown
// of its links and references, and the rotation and scale cache of its matrix.

#include "player/display/Surface.h"
#include "player/core/SCharacter.h"
#include "player/movie/CharacterLife.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/display/DisplayList.h"
#include "player/display/NodeStandIns.h"
#include "player/display/tests/TestDecompressor.h"
#include "player/display/SObject.h"

#include "DisplayTestFixture.h"
#include "memory/GCWeakRef.h"
#include "memory/SystemAlloc.h"
#include "testsupport/CollectorFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace vello {
namespace {

using test::DisplayTest;

class SObjectTest : public DisplayTest {};

struct SetterCase {
    const char* name;
    // Writes the value the record already holds.
    std::function<void(SObject&)> same;
    // Writes another value.
    std::function<void(SObject&)> change;
    // The member the change wrote holds the new value.
    std::function<bool(const SObjectAttributes&)> changed;
};

std::vector<SetterCase> setterCases(SObject* other, Gelmo::RCObject* counted, VideoDecompressor* decoder)
{
    static DisplayAttachment* const kNone = nullptr;
    ColorTransform tinted;
    tinted.flags = ColorTransform::kHasMultiply;
    tinted.redMultiplier = 128;
    SRECT grid{20, 200, 40, 400};
    SRECT empty;
    render::rectSetEmpty(&empty);
    return {
        {"tabIndex", [](SObject& n) { n.setTabIndex(-1); }, [](SObject& n) { n.setTabIndex(3); },
         [](const SObjectAttributes& a) { return a.tabIndex == 3; }},
        {"blendMode", [](SObject& n) { n.setBlendMode(1); }, [](SObject& n) { n.setBlendMode(3); },
         [](const SObjectAttributes& a) { return a.blendMode == 3; }},
        {"ratio", [](SObject& n) { n.setRatio(0); }, [](SObject& n) { n.setRatio(40000); },
         [](const SObjectAttributes& a) { return a.ratio == 40000; }},
        {"clipDepth", [](SObject& n) { n.setClipDepth(0); }, [](SObject& n) { n.setClipDepth(9); },
         [](const SObjectAttributes& a) { return a.clipDepth == 9; }},
        {"videoFrame", [](SObject& n) { n.setVideoFrame(0); }, [](SObject& n) { n.setVideoFrame(0xFFFF); },
         [](const SObjectAttributes& a) { return a.videoFrame == 0xFFFF; }},
        {"focusRect", [](SObject& n) { n.setFocusRect(-1); }, [](SObject& n) { n.setFocusRect(1); },
         [](const SObjectAttributes& a) { return (a.flags & 3) == 1; }},
        {"colorTransform", [](SObject& n) { n.setColorTransform(ColorTransform()); },
         [tinted](SObject& n) { n.setColorTransform(tinted); },
         [](const SObjectAttributes& a) { return a.colorTransform.redMultiplier == 128; }},
        {"scale9Grid", [empty](SObject& n) { n.setScale9Grid(empty); }, [grid](SObject& n) { n.setScale9Grid(grid); },
         [](const SObjectAttributes& a) { return a.scale9Grid.xmax == 200; }},
        {"mask", [](SObject& n) { n.setMaskLink(nullptr); }, [other](SObject& n) { n.setMaskLink(other); },
         [other](const SObjectAttributes& a) { return a.mask.value() == other; }},
        {"firstChildMirror", [](SObject& n) { n.setFirstChildMirror(nullptr); },
         [other](SObject& n) { n.setFirstChildMirror(other); },
         [other](const SObjectAttributes& a) { return a.firstChildMirror.value() == other; }},
        {"auxObject", [](SObject& n) { n.setAuxObject(nullptr); }, [counted](SObject& n) { n.setAuxObject(counted); },
         [counted](const SObjectAttributes& a) { return a.auxObject.value() == counted; }},
        {"matrix3D", [](SObject& n) { n.setMatrix3D(nullptr); }, [counted](SObject& n) { n.setMatrix3D(counted); },
         [counted](const SObjectAttributes& a) { return a.matrix3D.value() == counted; }},
        {"videoSource", [](SObject& n) { n.storeVideoDecompressor(nullptr); },
         [decoder](SObject& n) { n.storeVideoDecompressor(decoder); },
         [decoder](const SObjectAttributes& a) { return a.videoSource == decoder; }},
        {"graphicsData", [](SObject& n) { n.setGraphicsData(kNone); },
         [](SObject& n) { n.setGraphicsData(new DisplayAttachment()); },
         [](const SObjectAttributes& a) { return a.graphicsData != nullptr; }},
        {"flag4", [](SObject& n) { n.setAttributeFlag4(false); }, [](SObject& n) { n.setAttributeFlag4(true); },
         [](const SObjectAttributes& a) { return (a.flags & SObjectAttributes::kFlag4) != 0; }},
    };
}

struct Counted : Gelmo::RCObject {};

TEST_F(SObjectTest, SettersShareTheDefaultRecordUntilARealChange)
{
    std::vector<uint8_t> sharedBytes(sizeof(SObjectAttributes));
    std::memcpy(sharedBytes.data(), &SObjectAttributes::shared(), sharedBytes.size());
    SObject* other = newNode();
    auto* counted = new (gc()) Counted();
    counted->incrementRef();
    const void* kept[] = {other, counted};
    Gelmo::GCRoot keep(gc(), kept, sizeof kept);

    auto* decoder = new test::TestDecompressor();
    decoder->addRef();

    for (const SetterCase& c : setterCases(other, counted, decoder)) {
        SCOPED_TRACE(c.name);
        SObject* node = newNode();
        c.same(*node);
        EXPECT_FALSE(node->hasPrivateAttributes()) << "the current value allocates nothing";
        c.change(*node);
        ASSERT_TRUE(node->hasPrivateAttributes());
        EXPECT_TRUE(c.changed(node->attr()));
        // Every other member keeps its default.
        const SObjectAttributes& a = node->attr();
        const SObjectAttributes& d = SObjectAttributes::shared();
        int differing = 0;
        differing += a.tabIndex != d.tabIndex;
        differing += a.blendMode != d.blendMode;
        differing += a.ratio != d.ratio;
        differing += a.clipDepth != d.clipDepth;
        differing += a.videoFrame != d.videoFrame;
        differing += a.flags != d.flags;
        differing += std::memcmp(&a.colorTransform, &d.colorTransform, sizeof d.colorTransform) != 0;
        differing += std::memcmp(&a.scale9Grid, &d.scale9Grid, sizeof d.scale9Grid) != 0;
        differing += a.mask.value() != nullptr;
        differing += a.firstChildMirror.value() != nullptr;
        differing += a.auxObject.value() != nullptr;
        differing += a.matrix3D.value() != nullptr;
        differing += a.videoSource != nullptr;
        differing += a.graphicsData != nullptr;
        EXPECT_EQ(differing, 1);
        delete node;
    }
    EXPECT_EQ(std::memcmp(sharedBytes.data(), &SObjectAttributes::shared(), sharedBytes.size()), 0);
    EXPECT_EQ(counted->refCount(), 1u) << "each private record released its counted members";
    EXPECT_EQ(decoder->useCount(), 1);
    counted->decrementRef();
    decoder->release();
}

TEST_F(SObjectTest, FocusRectReadsBackItsTriState)
{
    SObject* node = newNode();
    EXPECT_EQ(node->focusRect(), -1);
    node->setFocusRect(1);
    EXPECT_EQ(node->focusRect(), 1);
    node->setFocusRect(0);
    EXPECT_EQ(node->focusRect(), 0);
    node->setFocusRect(-1);
    EXPECT_EQ(node->focusRect(), -1);
    delete node;
}

TEST_F(SObjectTest, DestroyingEitherSideOfAMaskPairingClearsTheOther)
{
    for (bool destroyMask : {true, false}) {
        SCOPED_TRACE(destroyMask ? "the mask dies" : "the masked node dies");
        SObject* masked = newNode();
        SObject* mask = newNode();
        masked->setMaskLink(mask);
        mask->setMaskLink(masked);
        mask->flags |= kNodeIsMask;
        masked->flags |= kNodeIsMask;
        SObject* survivor = destroyMask ? masked : mask;
        delete (destroyMask ? mask : masked);
        EXPECT_EQ(survivor->attr().mask.value(), nullptr);
        EXPECT_EQ(survivor->flags & kNodeIsMask, 0u);
        delete survivor;
    }
}

TEST_F(SObjectTest, DestroyingANodeClearsThePlayersReferencesToIt)
{
    DisplayList* list = DisplayList::create(nullptr, gc());
    const void* kept[] = {list};
    Gelmo::GCRoot keep(gc(), kept, sizeof kept);
    SObject* root = list->root.value();

    // A list's root leaves the player's and the list's references alone.
    player().drag().m_dragNode = root;
    player().drag().m_isDragging = true;
    list->focusRectOwner = root;
    delete root;
    EXPECT_EQ(player().drag().m_dragNode, root);
    EXPECT_TRUE(player().drag().m_isDragging);
    EXPECT_EQ(list->focusRectOwner.value(), root);
    player().drag().m_dragNode = nullptr;
    player().drag().m_isDragging = false;
    list->root = nullptr;
    list->focusRectOwner = nullptr;

    // Any other node: the drag node, the focus owner and the seven input targets go.
    SObject* node = newNode();
    node->setSurface(list->stageSurface);
    player().drag().m_dragNode = node;
    player().drag().m_isDragging = true;
    list->focusRectOwner = node;
    void* PointerState::* const targets[] = {&PointerState::m_rollOverTarget, &PointerState::m_mouseDownTarget,
                                            &PointerState::m_lastClickTarget, &PointerState::m_middleMouseDownTarget,
                                            &PointerState::m_lastMiddleClickTarget, &PointerState::m_rightMouseDownTarget,
                                            &PointerState::m_lastRightClickTarget, &PointerState::m_gestureTarget};
    SObject* bystander = newNode();
    for (auto target : targets)
        player().pointer().*target = gc()->weakRefFor(node);
    player().pointer().m_lastClickTarget = gc()->weakRefFor(bystander);
    delete node;
    EXPECT_EQ(player().drag().m_dragNode, nullptr);
    EXPECT_FALSE(player().drag().m_isDragging);
    EXPECT_EQ(list->focusRectOwner.value(), nullptr);
    for (auto target : targets) {
        if (target == &PointerState::m_lastClickTarget)
            EXPECT_NE(player().pointer().*target, nullptr) << "a reference to another node stays";
        else
            EXPECT_EQ(player().pointer().*target, nullptr);
    }
    player().pointer().m_lastClickTarget = nullptr;
    player().drag().m_dragNode = nullptr;
    delete bystander;
}

TEST_F(SObjectTest, OnlyANodeThatOwnsItsCharacterFreesIt)
{
    SCharacter* owned = allocCharacter(4, nullptr);
    SCharacter* shared = allocCharacter(5, nullptr);
    SObject* owner = newNode();
    owner->setCharacter(owned);
    owner->flags |= kNodeOwnsCharacter;
    SObject* viewer = newNode();
    viewer->setCharacter(shared);
    EXPECT_EQ(viewer->characterType, int32_t(CharacterType::Shape));
    delete owner;
    delete viewer;
    // The dictionary's record is still there (the sanitizer build checks both ways).
    EXPECT_EQ(shared->id, 5);
    destroyCharacter(shared);
}

TEST_F(SObjectTest, SetModifiedMarksTheAncestorsUpToTheFirstMarkedOne)
{
    SObject* top = newNode();
    SObject* middle = newNode();
    SObject* leaf = newNode();
    adopt(top, middle);
    adopt(middle, leaf);
    leaf->setModified(kNodeChanged | kNodePositionChanged);
    EXPECT_EQ(leaf->flags, uint32_t(kNodeChanged | kNodePositionChanged));
    EXPECT_EQ(middle->flags, uint32_t(kNodeDescendantChanged));
    EXPECT_EQ(top->flags, uint32_t(kNodeDescendantChanged));
    // The walk stops at a marked ancestor.
    top->flags = 0;
    leaf->setModified(kNodeChanged);
    EXPECT_EQ(top->flags, 0u);
}

// A node whose movie has the given version.
struct VersionedNode {
    VersionedNode(SObject* node, int version)
    {
        movie.swfVersion = version;
        record = allocCharacter(1, &movie);
        node->setCharacter(record);
    }
    ~VersionedNode() { destroyCharacter(record); }
    ScriptPlayer movie;
    SCharacter* record;
};

MATRIX floatMatrix(float a, float b, float c, float d)
{
    MATRIX m;
    render::matrixIdentity(&m, render::MatrixForm::kFloat);
    m._fp = {a, b, c, d};
    return m;
}

TEST_F(SObjectTest, SetMatrixFillsTheRotationAndScaleCacheFromSwf9)
{
    struct Case {
        const char* name;
        int version;
        MATRIX matrix;
        double rotation, xScale, yScale;
    } cases[] = {
        {"SWF 8 leaves the cache", 8, floatMatrix(2, 0, 0, 1), 7, 7, 7},
        {"x stretch", 9, floatMatrix(2, 0, 0, 1), 0, 200, 100},
        {"y stretch", 10, floatMatrix(1, 0, 0, 3), 0, 100, 300},
        {"quarter turn", 10, floatMatrix(0, 1, -1, 0), 90, 100, 100},
        {"mirrored", 10, floatMatrix(1, 0, 0, -1), 0, 100, -100},
        {"mirrored and turned", 10, floatMatrix(0, 1, 1, 0), 90, 100, -100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SObject* node = newNode();
        VersionedNode versioned(node, c.version);
        node->rotation = node->xScale = node->yScale = 7;
        node->setMatrix(c.matrix);
        EXPECT_NEAR(node->rotation, c.rotation, 1e-9);
        EXPECT_NEAR(node->xScale, c.xScale, 1e-9);
        EXPECT_NEAR(node->yScale, c.yScale, 1e-9);
        node->setCharacter(nullptr);
        delete node;
    }
}

TEST_F(SObjectTest, RefreshTransformCacheAppliesNoMirroringSign)
{
    // Both matrix forms of the player give the same cache.
    SObject* node = newNode();
    render::matrixIdentity(&node->matrix, render::MatrixForm::kFixed);
    node->matrix._fixed = {0x10000, 0, 0, -0x20000};
    node->refreshTransformCache();
    EXPECT_NEAR(node->xScale, 100.0, 0.01);
    EXPECT_NEAR(node->yScale, 200.0, 0.01) << "no sign for the mirror";
    EXPECT_NEAR(node->rotation, 0.0, 0.01);
    render::matrixIdentity(&node->matrix, render::MatrixForm::kFixed);
    node->matrix._fixed = {0, 0x10000, -0x10000, 0};
    node->refreshTransformCache();
    EXPECT_NEAR(node->rotation, 90.0, 0.01);
    EXPECT_NEAR(node->xScale, 100.0, 0.01);
    EXPECT_NEAR(node->yScale, 100.0, 0.01);
    delete node;
}

// --- Finalisation in one collection ---

int g_nodeDestructors = 0;
int g_threadDestructors = 0;

struct CountedNode : SObject {
    ~CountedNode() override { ++g_nodeDestructors; }
};

struct CountedThread : ScriptThread {
    ~CountedThread() override { ++g_threadDestructors; }
};

// Allocates the pairing in the order asked for and leaves nothing of it on the stack.
__attribute__((noinline)) void makeDoomedPairing(Gelmo::GC* gc, bool nodeFirst, Gelmo::RCObject* counted)
{
    constexpr auto flags = Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers;
    CountedThread* thread = nodeFirst ? nullptr : new (gc, flags) CountedThread();
    SObject* partner = nodeFirst ? nullptr : new (gc, flags) CountedNode();
    SObject* node = new (gc, flags) CountedNode();
    if (nodeFirst) {
        partner = new (gc, flags) CountedNode();
        thread = new (gc, flags) CountedThread();
    }
    node->setCharacter(nullptr);
    partner->setCharacter(nullptr);
    node->setAuxObject(counted);
    node->setMatrix3D(counted);
    partner->setAuxObject(counted);
    node->setMaskLink(partner);
    partner->setMaskLink(node);
    partner->flags |= kNodeIsMask;
    node->timeline = thread;
    thread->rootObject = node;
}

TEST_F(SObjectTest, OneCollectionFinalisesANodeItsMaskAndItsTimelineOnceEach)
{
    auto* counted = new (gc()) Counted();
    counted->incrementRef();
    counted->incrementRef();
    const void* kept[] = {counted};
    Gelmo::GCRoot keep(gc(), kept, sizeof kept);
    for (bool nodeFirst : {true, false}) {
        SCOPED_TRACE(nodeFirst ? "node allocated first" : "node allocated last");
        g_nodeDestructors = g_threadDestructors = 0;
        makeDoomedPairing(gc(), nodeFirst, counted);
        EXPECT_EQ(counted->refCount(), 5u);
        ovrik::test::collectWithScrubbedStack(gc());
        EXPECT_EQ(g_nodeDestructors, 2);
        EXPECT_EQ(g_threadDestructors, 1);
        EXPECT_EQ(counted->refCount(), 2u) << "each counted member released once";
    }
    counted->decrementRef();
    counted->decrementRef();
}

} // namespace
} // namespace vello
