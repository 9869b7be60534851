// The movie clip methods and SWF 8 display properties (id 900) through the native table over a
// generated movie: attaching, depths, removal limits by version, hit tests, the coordinate
// conversions, timeline control, the display properties kept in the surface record, attached
// bitmaps and dragging.
#include "avm1/builtins/ClipNatives.h"

#include "avm1/builtins/DrawingNatives.h"
#include "avm1/builtins/TransformNatives.h"

#include "avm1/builtins/tests/ClipMovieCalls.h"

#include "player/bitmaps/BitmapUse.h"
#include "player/core/SCharacter.h"
#include "player/display/DisplayList.h"
#include "player/display/Surface.h"
#include "player/host/CorePlayer.h"
#include "player/sound/MicrophoneInstance.h"
#include "player/sound/MicrophoneManager.h"
#include "player/sound/tests/MicrophoneTestSupport.h"
#include "testsupport/SecurityContexts.h"

#include <gtest/gtest.h>

#include <vector>

namespace vello {
namespace {

using namespace clip_natives;
constexpr uint32_t kClip = kClipFamily;

const char* const kMovie = R"(movie version=10 width=200 height=100 rate=12
shape box id=1
  fill solid #0000ff
  rect 0 0 20 20
end
sprite holder
end
sprite counter frames=3
  frame
  label middle
  frame
  frame
end
sprite symbol
  place box depth=1
end
export symbol=Library
place holder depth=1 name=a
place symbol depth=2 name=b x=100 y=50
place counter depth=3 name=c
frame
)";

class ClipNativesTest : public test::ClipMovieCalls {
protected:
    ClipNativesTest()
        : ClipMovieCalls(kMovie)
    {
        installClipNatives();
        installDrawingNatives();
        a = childNamed("a");
        b = childNamed("b");
        c = childNamed("c");
    }
    ~ClipNativesTest() override
    {
        // The shape hit tests left edges from the player's allocators on the nodes, which
        // outlive the player here.
        releaseRenderCaches(root);
    }
    static void releaseRenderCaches(SObject* node)
    {
        for (SObject* child = node ? node->firstChild.value() : nullptr; child; child = child->nextSibling.value())
            releaseRenderCaches(child);
        if (node)
            node->releaseRenderCache();
    }

    ScriptAtom on(SObject* node, uint32_t index, const std::vector<ScriptAtom>& args = {})
    {
        return run(kClip, index, clip(node), args);
    }
    // A library clip attached under `parent` at the script depth.
    SObject* attach(SObject* parent, const char* instance, int32_t depth)
    {
        const ScriptAtom made = on(parent, kAttachMovie, {text("Library"), text(instance), number(depth)});
        return made.kind() == ScriptAtom::kMovieClip ? made.toSObject() : nullptr;
    }
    double value(const ScriptAtom& atom) { return calls.numberOf(atom); }
    static ScriptAtom flag(bool value) { return ScriptAtom::fromWord(value ? ScriptAtom::kTrue : ScriptAtom::kFalse); }
    // An array of the values.
    ScriptAtom arrayOf(const std::vector<ScriptAtom>& values)
    {
        ScriptAtom atom;
        atom.setNewArray(player());
        for (const ScriptAtom& element : values)
            atom.object()->push(element, 0);
        return atom;
    }
    // "vello.geom.Transform" is ASconstructor(1106, 0).
    void defineTransformClass()
    {
        ScriptObject* const global = player().scriptGlobals().getSystemObject(true);
        const ScriptProperty* const velloSlot = global->findMemberByName("vello");
        ASSERT_NE(velloSlot, nullptr);
        const ScriptProperty* const geomSlot = velloSlot->m_value.object()->findMemberByName("geom");
        ASSERT_NE(geomSlot, nullptr);
        ScriptAtom function;
        player().newNativeFunction(1106, 0, true, function);
        geomSlot->m_value.object()->setMemberByName("Transform", function, 0);
        function.release();
    }
    ScriptThread* timelineOf(SObject* node) { return static_cast<ScriptThread*>(node->timeline.value()); }

    SObject* a = nullptr;
    SObject* b = nullptr;
    SObject* c = nullptr;
};

TEST_F(ClipNativesTest, DepthsAreStoredPlusTheScriptOffset)
{
    SObject* const made = attach(a, "one", 5);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->depth, 16389);
    EXPECT_EQ(value(on(made, kGetDepth)), 5);
    // A clip the timeline placed reports its depth below 0.
    EXPECT_EQ(value(on(b, kGetDepth)), 2 - 16384);
}

TEST_F(ClipNativesTest, NextHighestDepthCountsScriptDepthsFromZero)
{
    EXPECT_EQ(value(on(a, kNextHighestDepth)), 0);
    ASSERT_NE(attach(a, "zero", 0), nullptr);
    ASSERT_NE(attach(a, "seven", 7), nullptr);
    EXPECT_EQ(value(on(a, kNextHighestDepth)), 8);
    // Clips the timeline placed lie below depth 0, and count as 0.
    EXPECT_EQ(value(on(root, kNextHighestDepth)), 0);
}

TEST_F(ClipNativesTest, InstanceAtDepthAndSwapDepths)
{
    SObject* const one = attach(a, "one", 1);
    SObject* const two = attach(a, "two", 2);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(on(a, kInstanceAtDepth, {number(2)}).toSObject(), two);
    EXPECT_TRUE(on(a, kInstanceAtDepth, {number(3)}).isUndefined());
    on(one, kSwapDepths, {number(2)});
    EXPECT_EQ(one->depth, 16386);
    EXPECT_EQ(two->depth, 16385);
    // By target: the clips must share their parent.
    on(one, kSwapDepths, {text("_root.a.two")});
    EXPECT_EQ(one->depth, 16385);
    EXPECT_EQ(two->depth, 16386);
    on(one, kSwapDepths, {text("_root.b")});
    EXPECT_EQ(one->depth, 16385);
    // A move to an empty depth.
    on(one, kSwapDepths, {number(9)});
    EXPECT_EQ(one->depth, 16393);
}

TEST_F(ClipNativesTest, InstanceAtDepthIsRefusedToAnotherDomainsMovie)
{
    SObject* const one = attach(a, "one", 4);
    ASSERT_NE(one, nullptr);
    SecurityContext* const elsewhere = keep(newTestContext(player(), "http://other.example/other.swf", 10));
    auto* const stranger =
            keep(new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptPlayer(&player()));
    stranger->securityContext = elsewhere;
    stranger->swfVersion = 10;
    player().security().setCurrentContext(elsewhere);
    ScriptAtom depth = number(4);
    NativeCallInfo call;
    call.m_player = &player();
    call.m_thread = stranger;
    call.m_argc = 1;
    call.m_argv = &depth;
    call.m_this = clip(a);
    call.m_index = kInstanceAtDepth;
    clipNatives(&call);
    EXPECT_TRUE(call.m_result.isUndefined());
    player().security().setCurrentContext(context);
    // The clip's own movie reaches it.
    call.m_thread = movie;
    clipNatives(&call);
    EXPECT_EQ(call.m_result.toSObject(), one);
}

TEST_F(ClipNativesTest, RemovalKeepsToScriptDepthsBelowTheVersionsLimit)
{
    on(b, kRemove);
    EXPECT_EQ(childNamed("b"), b) << "a clip the timeline placed stays";

    struct Case {
        int version;
        int32_t depth;
        bool removed;
    };
    const Case cases[] = {
            {8, 1048575, true}, // stored 1,064,959
            {8, 1048576, false}, // stored 1,064,960: the limit below SWF 9
            {9, 1048576, true},  {9, 0x7EFFFFF0 - 16385, true}, {9, 0x7EFFFFF0 - 16384, false},
    };
    for (const Case& test : cases) {
        SObject* const made = attach(a, "doomed", test.depth);
        ASSERT_NE(made, nullptr) << test.depth;
        setVersion(test.version);
        on(made, kRemove);
        setVersion(10);
        const ScriptAtom found = on(a, kInstanceAtDepth, {number(test.depth)});
        EXPECT_EQ(found.isUndefined(), test.removed) << "SWF " << test.version << " depth " << test.depth;
        on(a, kInstanceAtDepth, {number(test.depth)});
        if (!test.removed)
            DisplayList::removeChild(&player(), made, false);
    }
}

TEST_F(ClipNativesTest, HitTests)
{
    // b's box covers (100, 50) to (120, 70) on the stage.
    struct Case {
        std::vector<double> point;
        bool shape;
        bool hit;
    };
    const Case cases[] = {
            {{110, 60}, false, true}, {{120, 70}, false, true}, {{121, 60}, false, false},
            {{110, 60}, true, true},  {{99, 60}, true, false},
    };
    for (const Case& test : cases) {
        std::vector<ScriptAtom> args = {number(test.point[0]), number(test.point[1])};
        if (test.shape)
            args.push_back(flag(true));
        const ScriptAtom result = on(b, kHitTest, args);
        EXPECT_EQ(result.unboxed().word(), flag(test.hit).word()) << test.point[0] << "," << test.point[1];
    }
    EXPECT_EQ(on(b, kHitTest, {text("_root.b")}).word(), flag(true).word());
    EXPECT_EQ(on(b, kHitTest, {text("_root.missing")}).word(), flag(false).word());
}

TEST_F(ClipNativesTest, BoundsAndByteCounts)
{
    // b's box in its own space, and in the root's.
    const ScriptAtom own = on(b, kGetBounds);
    EXPECT_EQ(calls.member(own, "xMin"), 0);
    EXPECT_EQ(calls.member(own, "xMax"), 20);
    const ScriptAtom inRoot = on(b, kGetBounds, {clip(root)});
    EXPECT_EQ(calls.member(inRoot, "xMin"), 100);
    EXPECT_EQ(calls.member(inRoot, "yMax"), 70);
    // The movie's own counts for its main timeline; a sprite's length and loaded count.
    EXPECT_GT(value(on(root, kGetBytesTotal)), 0);
    EXPECT_EQ(value(on(root, kGetBytesTotal)), movie->declaredLength);
    EXPECT_EQ(value(on(root, kGetBytesLoaded)), movie->scriptLen);
    EXPECT_EQ(value(on(b, kGetBytesTotal)), b->character->length);
    EXPECT_EQ(value(on(b, kGetBytesLoaded)), timelineOf(b)->scriptLen);

    // An image loading as the movie: the file's counts, an unknown total as 0.
    struct Case {
        int32_t kind, expected, received, total, loaded;
    };
    const int32_t savedKind = movie->contentKind;
    const int32_t savedExpected = movie->expectedLength;
    const int32_t savedReceived = movie->totalBytesReceived;
    for (const Case k : {Case{ScriptPlayer::kKindJpeg, 5000, 1200, 5000, 1200}, Case{ScriptPlayer::kKindPng, -1, 300, 0, 300},
                         Case{ScriptPlayer::kKindGif, 80, 80, 80, 80}}) {
        movie->contentKind = k.kind;
        movie->expectedLength = k.expected;
        movie->totalBytesReceived = k.received;
        EXPECT_EQ(value(on(root, kGetBytesTotal)), k.total) << k.kind;
        EXPECT_EQ(value(on(root, kGetBytesLoaded)), k.loaded) << k.kind;
    }
    movie->contentKind = savedKind;
    movie->expectedLength = savedExpected;
    movie->totalBytesReceived = savedReceived;
}

TEST_F(ClipNativesTest, PointsConvertThroughTheClipOnNumberMembersOnly)
{
    const ScriptAtom point = this->point(5, 6);
    on(b, kLocalToGlobal, {point});
    EXPECT_EQ(calls.member(point, "x"), 105);
    EXPECT_EQ(calls.member(point, "y"), 56);
    on(b, kGlobalToLocal, {point});
    EXPECT_EQ(calls.member(point, "x"), 5);
    // A text member is not converted: nothing changes.
    ScriptObject* const textual = player().newScriptObject();
    textual->setMemberByName("x", text("5"), 0);
    textual->setNumberMemberByName("y", 6);
    on(b, kLocalToGlobal, {object(textual)});
    EXPECT_EQ(calls.member(object(textual), "y"), 6);
}

TEST_F(ClipNativesTest, TimelineControl)
{
    ScriptThread* const timeline = timelineOf(c);
    ASSERT_NE(timeline, nullptr);
    on(c, kStop);
    on(c, kNextFrame);
    EXPECT_EQ(timeline->curFrame, 1);
    on(c, kPrevFrame);
    EXPECT_EQ(timeline->curFrame, 0);
    on(c, kGotoAndStop, {number(3)});
    EXPECT_EQ(timeline->curFrame, 2);
    on(c, kGotoAndStop, {text("middle")});
    EXPECT_EQ(timeline->curFrame, 1);
    on(c, kGotoAndStop, {text("nowhere")});
    EXPECT_EQ(timeline->curFrame, 1);
    on(c, kGotoAndStop, {number(0)});
    EXPECT_EQ(timeline->curFrame, 1) << "frames count from 1";
    // From another clip, a target path and a label.
    on(a, kGotoAndPlay, {text("_root.c:middle")});
    EXPECT_EQ(timeline->curFrame, 1);
    EXPECT_TRUE(timeline->flags & ScriptThread::kPlaying);
    on(c, kStop);
    EXPECT_EQ(value(on(c, kSwfVersion)), 10);
}

TEST_F(ClipNativesTest, DuplicateGivesTheNewClipFromSwf6)
{
    const ScriptAtom made = on(b, kDuplicate, {text("copy"), number(3)});
    ASSERT_EQ(made.kind(), ScriptAtom::kMovieClip);
    EXPECT_EQ(made.toSObject()->depth, 16387);
    setVersion(5);
    EXPECT_TRUE(on(b, kDuplicate, {text("copy5"), number(4)}).isUndefined());
    setVersion(10);
    EXPECT_TRUE(on(root, kDuplicate, {text("rootCopy"), number(5)}).isUndefined()) << "the root is not copied";
}

TEST_F(ClipNativesTest, OpaqueBackgroundScrollRectAndCaching)
{
    EXPECT_EQ(a->attr().cacheSurface.get(), nullptr);
    EXPECT_TRUE(on(a, kGetOpaqueBackground).isUndefined());
    on(a, kSetOpaqueBackground, {number(0x00FF00)});
    ASSERT_NE(a->attr().cacheSurface.get(), nullptr);
    EXPECT_TRUE(player().render().m_hasCachedSurfaces);
    EXPECT_EQ(value(on(a, kGetOpaqueBackground)), 0x00FF00);
    EXPECT_EQ(a->attr().cacheSurface->settings.backgroundGreen, 0xFF);
    on(a, kSetOpaqueBackground, {text("0x00FF00")});
    EXPECT_TRUE(on(a, kGetOpaqueBackground).isUndefined());

    EXPECT_TRUE(on(a, kGetScrollRect).isUndefined());
    on(a, kSetScrollRect, {rect(1, 2, 30, 40)});
    const coreplayer::SurfaceSettings& settings = a->attr().cacheSurface->settings;
    EXPECT_EQ(settings.scrollX, 20);
    EXPECT_EQ(settings.scrollHeight, 800);
    const ScriptAtom read = on(a, kGetScrollRect);
    ASSERT_EQ(read.kind(), ScriptAtom::kObject);
    EXPECT_EQ(calls.member(read, "width"), 30);
    on(a, kSetScrollRect, {number(1)});
    EXPECT_TRUE(on(a, kGetScrollRect).isUndefined());

    EXPECT_EQ(on(a, kGetCacheAsBitmap).word(), flag(false).word());
    on(a, kSetCacheAsBitmap, {flag(true)});
    EXPECT_EQ(on(a, kGetCacheAsBitmap).word(), flag(true).word());
    EXPECT_TRUE(a->flags & kNodeChanged);
    EXPECT_TRUE(a->flags & kNodeScriptTransform) << "a node of a SWF 10 movie";
}

TEST_F(ClipNativesTest, TabIndexLockRootAndBlendMode)
{
    EXPECT_TRUE(on(a, kGetTabIndex).isUndefined());
    on(a, kSetTabIndex, {number(3.7)});
    EXPECT_EQ(value(on(a, kGetTabIndex)), 3);
    on(a, kSetTabIndex, {ScriptAtom()});
    EXPECT_TRUE(on(a, kGetTabIndex).isUndefined());

    // The paths of the clips below are built again once the flag changes.
    SObject* const inner = attach(a, "inner", 1);
    ASSERT_NE(inner, nullptr);
    ASSERT_NE(player().nodeTargetPath(inner, '.'), nullptr);
    ASSERT_NE(inner->targetPathCache[1], nullptr);
    on(a, kSetLockRoot, {flag(true)});
    EXPECT_EQ(on(a, kGetLockRoot).word(), flag(true).word());
    EXPECT_TRUE(a->flags & kNodeLockRoot);
    EXPECT_EQ(inner->targetPathCache[1], nullptr);
    on(a, kSetAttributeFlag4, {flag(true)});
    EXPECT_TRUE(a->attr().flags & SObjectAttributes::kFlag4);
    on(a, kSetAttributeFlag4, {number(0)});
    EXPECT_FALSE(a->attr().flags & SObjectAttributes::kFlag4);
    on(a, kSetLockRoot, {number(0)});
    EXPECT_FALSE(a->flags & kNodeLockRoot);

    EXPECT_EQ(calls.textOf(on(a, kGetBlendMode)), "normal");
    on(a, kSetBlendMode, {text("multiply")});
    EXPECT_EQ(calls.textOf(on(a, kGetBlendMode)), "multiply");
    on(a, kSetBlendMode, {number(8)});
    EXPECT_EQ(calls.textOf(on(a, kGetBlendMode)), "add");
    on(a, kSetBlendMode, {text("Multiply")});
    EXPECT_EQ(calls.textOf(on(a, kGetBlendMode)), "add") << "names compare exactly";
}

TEST_F(ClipNativesTest, FiltersRoundTripThroughTheSurface)
{
    const ScriptAtom empty = on(a, kGetFilters);
    ASSERT_EQ(empty.kind(), ScriptAtom::kObject);
    EXPECT_EQ(empty.object()->getLength(), 0u);
    const ScriptAtom blur =
            calls.run(1102, 0, player().newScriptObject(), {number(4), number(4), number(1)}, true, root);
    ASSERT_EQ(blur.kind(), ScriptAtom::kObject);
    on(a, kSetFilters, {arrayOf({blur})});
    const coreplayer::Surface* const surface = a->attr().cacheSurface;
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->filters.count, 1);
    EXPECT_TRUE(surface->settings.flags & coreplayer::Surface::kFiltersPresent);
    EXPECT_EQ(on(a, kGetCacheAsBitmap).word(), flag(true).word()) << "filters cache the clip";
    on(a, kSetFilters, {arrayOf({})});
    EXPECT_FALSE(surface->settings.flags & coreplayer::Surface::kFiltersPresent);
}

TEST_F(ClipNativesTest, TransformCopiesAnotherClipsMatrixAndColour)
{
    installTransformNatives();
    defineTransformClass();
    const ScriptAtom transform = on(b, kGetTransform);
    ASSERT_EQ(transform.kind(), ScriptAtom::kObject);
    on(a, kSetTransform, {transform});
    EXPECT_EQ(a->matrix.tx, 2000);
    EXPECT_EQ(a->matrix.ty, 1000);
    EXPECT_TRUE(a->flags & kNodeScriptTransform);
}

TEST_F(ClipNativesTest, MaskAndAttachedBitmap)
{
    EXPECT_EQ(on(a, kSetMask, {text("_root.b")}).word(), flag(true).word());
    EXPECT_EQ(a->attr().mask.value(), b);
    EXPECT_EQ(on(a, kSetMask, {ScriptAtom::fromWord(ScriptAtom::kNull)}).word(), flag(true).word());
    EXPECT_EQ(a->attr().mask.value(), nullptr);

    ScriptObject* const pixels = bitmap(4, 3);
    ASSERT_NE(pixels, nullptr);
    struct Case {
        const char* snapping;
        int32_t expected;
    };
    const Case cases[] = {
            {"ALWAYS", BitmapUse::kSnapAlways}, {"never", BitmapUse::kSnapNever}, {"sometimes", BitmapUse::kSnapAuto}};
    int32_t depth = 0;
    for (const Case& test : cases) {
        on(a, kAttachBitmap, {object(pixels), number(depth), text(test.snapping), flag(true)});
        SObject* node = nullptr;
        for (SObject* child = a->firstChild.value(); child; child = child->nextSibling.value()) {
            if (child->depth == depth + 16384)
                node = child;
        }
        ASSERT_NE(node, nullptr) << test.snapping;
        ASSERT_EQ(node->characterType, int32_t(CharacterType::ScriptBitmap));
        const BitmapUse* const use = node->character->area.scriptBitmap.use;
        EXPECT_EQ(use->m_pixelSnapping, test.expected) << test.snapping;
        EXPECT_TRUE(use->m_smoothing);
        EXPECT_EQ(use->m_user, node);
        EXPECT_EQ(node->character->bounds.xmax, 80);
        EXPECT_EQ(node->character->bounds.ymax, 60);
        ++depth;
    }
    // Without a depth, or with no bitmap, nothing is placed.
    on(a, kAttachBitmap, {object(pixels)});
    on(a, kAttachBitmap, {text("nothing"), number(10)});
    EXPECT_TRUE(on(a, kInstanceAtDepth, {number(10)}).isUndefined());
}

TEST_F(ClipNativesTest, AttachAudioRegistersTheClipWithAMicrophone)
{
    mictest::HandInputs inputs;
    MicrophoneDevice device{0, 50, false, nullptr};
    device.setCaptureInputs(&inputs);
    // The player's instances, as its set-up would make them.
    CoreMicrophoneManager own(player());
    ASSERT_EQ(player().services().m_microphones.get(), nullptr);
    player().services().m_microphones.replace(&own);
    CoreMicrophoneManager* const microphones = &own;
    auto* const microphone = new MicrophoneInstance(player(), &device);
    microphones->addInstance(microphone);
    ScriptThread* const timeline = timelineOf(c);
    ASSERT_NE(timeline, nullptr);
    EXPECT_EQ(microphone->consumerWeight(), 0);
    on(c, kAttachAudio, {object(microphone->avm1Object())});
    EXPECT_EQ(microphone->consumerWeight(), 1) << "the clip's timeline listens";
    EXPECT_NE(timeline->coreSpeaker.get(), nullptr) << "the clip's sound player was started";
    // An object that is no microphone changes nothing; a non-object detaches.
    on(c, kAttachAudio, {object(player().newScriptObject())});
    EXPECT_EQ(microphone->consumerWeight(), 1);
    on(c, kAttachAudio, {flag(false)});
    EXPECT_EQ(microphone->consumerWeight(), 0);
    // Attached again, the clip's removal ends the registration.
    SObject* const made = attach(a, "listener", 3);
    ASSERT_NE(made, nullptr);
    on(made, kAttachAudio, {object(microphone->avm1Object())});
    EXPECT_EQ(microphone->consumerWeight(), 1);
    on(made, kRemove);
    EXPECT_EQ(microphone->consumerWeight(), 0) << "a removed clip's timeline no longer listens";
    microphones->clear();
    player().services().m_microphones.replace(nullptr);
    // The speaker dies before the player it plays for (the clips outlive it here).
    timeline->dropCoreSpeaker();
}

TEST_F(ClipNativesTest, ConstrainedDragFollowsThePointer)
{
    // b at (100, 50) is held by its origin inside 90..110 by 40..60.
    on(b, kStartDrag, {flag(true), number(90), number(40), number(110), number(60)});
    struct Case {
        int32_t x, y;
        int32_t expectX, expectY;
    };
    const Case moves[] = {{95, 45, 95, 45}, {300, 20, 110, 40}, {0, 80, 90, 60}};
    for (const Case& move : moves) {
        render::SPOINT pointer{move.x * 20, move.y * 20};
        player().dragMove(&pointer);
        EXPECT_EQ(b->matrix.tx, move.expectX * 20) << move.x;
        EXPECT_EQ(b->matrix.ty, move.expectY * 20) << move.y;
    }
    on(b, kStopDrag);
    render::SPOINT pointer{20 * 20, 20 * 20};
    player().dragMove(&pointer);
    EXPECT_EQ(b->matrix.tx, 90 * 20) << "no drag after stopDrag";
}

} // namespace
} // namespace vello
