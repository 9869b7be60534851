// The stage size scripts see and its resize notices, the stage layout from the view, the
// quality names, the automatic quality and the full-screen source rectangle.

#include "player/objects/ScriptObject.h"
#include "player/movie/ScriptPlayer.h"
#include "net/http/security/SecurityContext.h"
#include "testsupport/SecurityContexts.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplaySeams.h"
#include "player/display/LayoutSeams.h"
#include "player/display/SubDisp.h"
#include "player/display/ThreadLists.h"
#include "player/display/tests/DisplayTestFixture.h"
#include "player/host/CorePlayer.h"
#include "player/host/FramePacer.h"
#include "player/script2/ScriptServices.h"
#include "player/host/View.h"
#include "player/display/Surface.h"

#include "memory/RuntimeClocks.h"

#include <gtest/gtest.h>

#include <string>

namespace vello {
namespace {

using render::SRECT;

// A client whose rectangles and full-screen state the test sets.
struct RectClient : coreplayer::ViewClientEmpty {
    bool isFullScreen() override { return fullScreen; }
    void getStageRect(SRECT* rect) override { *rect = stageRect; }
    void getUnscaledStageRect(SRECT* rect) override { *rect = contentRect; }
    SRECT stageRect{};
    SRECT contentRect{};
    bool fullScreen = false;
};

struct RecordingView : coreplayer::View {
    RecordingView() { setClient(client); }
    void updateDisplay() override { log += "display "; }
    void invalidateDirtyRegions() override { log += "handOver "; }
    std::string log;
    RectClient* client = new RectClient;
};

struct ResizeSeams : LayoutSeams {
    void dispatchStageResize(DisplayList*) override { ++resizes; }
    int resizes = 0;
};

int g_onResize = 0;

class StageLayoutTest : public test::DisplayTest {
protected:
    StageLayoutTest()
    {
        player().layoutSeams().install(&seams);
        player().security().setCurrentContext(&context);
        player().m_displayList.make({[](CorePlayer& p) { return DisplayList::create(nullptr, p.gc()); },
                                     [](DisplayList* list) { delete list; }},
                                    player());
        player().m_displayLists.make(
            {[](CorePlayer& p) {
                 return new (p.gc(), Gelmo::GCAllocFlags::ContainsPointers) DisplayListManager(p.gc());
             },
             [](DisplayListManager* manager) { delete manager; }},
            player());
        list = player().mainDisplayList();
        list->player = &player();
        player().m_displayLists->add(list);
        // The player's root movie, which the list falls back to; the collector reaps it.
        player().m_rootPlayer.make({[](CorePlayer& p) {
                                        return new (p.gc(), Gelmo::GCAllocFlags::Zero
                                                                | Gelmo::GCAllocFlags::ContainsPointers) ScriptPlayer(&p);
                                    },
                                    [](ScriptPlayer*) {}},
                                   player());
        movie = player().m_rootPlayer.get();
        movie->frameSize = {0, 6400, 0, 9600};
        movie->numFrames = 1;
        // Long frames: the fast and slow tests keep well clear of the clock's jitter.
        movie->framePeriod = 400.0;
        list->setView(&view);
        view.client->stageRect = {0, 640, 0, 960};
        view.client->contentRect = {0, 320, 0, 480};
        listenToStageResize();
    }
    ~StageLayoutTest() override
    {
        player().layoutSeams().install(nullptr);
        player().m_displayLists->remove(list);
        player().m_displayLists.reset();
        player().m_displayList.reset();
        player().m_rootPlayer.reset();
        player().security().setCurrentContext(nullptr);
        g_onResize = 0;
    }

    // An older-engine "Stage" global whose broadcast counts "onResize".
    void listenToStageResize()
    {
        ScriptAtom key;
        player().scriptNames().makeName(key, "broadcastMessage");
        ScriptObject* const stage = player().newScriptObject();
        stage->setSecurityContext(&context);
        ScriptObject* const counter = makeNativeFunction(player(), [](Script2Host&, ScriptObject*, uintptr_t) { ++g_onResize; }, 0);
        stage->setMember(key, ScriptAtom::fromWord(uintptr_t(counter) | ScriptAtom::kObject));
        ScriptAtom stageName;
        player().scriptNames().makeName(stageName, "Stage");
        player().scriptGlobals().getSystemObject(true)->setMember(stageName, ScriptAtom::fromWord(uintptr_t(stage) | ScriptAtom::kObject));
    }

    test::TestSecurityContexts contexts{player()};
    SecurityContext& context = *contexts.make(kSandboxRemote, 10);
    ResizeSeams seams;
    RecordingView view;
    DisplayList* list = nullptr;
    ScriptPlayer* movie = nullptr;
};

TEST_F(StageLayoutTest, TheStageSizeFollowsTheViewBelowApi669OrWithoutScaling)
{
    struct Case {
        const char* what;
        int32_t api;
        uint32_t mode;
    };
    for (const Case& c : {Case{"old API, show all", 660, DisplayList::kShowAll},
                          Case{"new API, no scale", 673, DisplayList::kNoScale}}) {
        player().version().setApiVersion(c.api);
        list->stageFlags = c.mode;
        list->stageWidth = 0;
        list->stageHeight = 0;
        seams.resizes = 0;
        g_onResize = 0;
        list->updateStageSize();
        EXPECT_EQ(list->stageWidth, 640) << c.what;
        EXPECT_EQ(list->stageHeight, 960) << c.what;
        EXPECT_EQ(seams.resizes, 1) << c.what << ": the first computation notifies";
        EXPECT_EQ(g_onResize, 1) << c.what;
        list->updateStageSize();
        EXPECT_EQ(seams.resizes, 1) << c.what << ": the same size again";
        EXPECT_EQ(g_onResize, 1) << c.what;

        view.client->stageRect = {0, 480, 0, 800};
        player().stage().m_suppressResize = true;
        list->updateStageSize();
        EXPECT_EQ(list->stageWidth, 480) << c.what;
        EXPECT_EQ(seams.resizes, 1) << c.what << ": suppressed";
        player().stage().m_suppressResize = false;
        view.client->stageRect = {0, 640, 0, 960};
    }

    // Off full screen at another content scale the content rectangle counts.
    list->contentScale = 2.0f;
    list->updateStageSize();
    EXPECT_EQ(list->stageWidth, 320);
    view.client->fullScreen = true;
    list->updateStageSize();
    EXPECT_EQ(list->stageWidth, 640);
}

TEST_F(StageLayoutTest, AScalingStageFromApi669KeepsTheMovieSize)
{
    player().version().setApiVersion(669);
    for (uint32_t mode : {DisplayList::kShowAll, DisplayList::kNoBorder, DisplayList::kExactFit}) {
        list->stageFlags = mode;
        list->updateStageSize();
        EXPECT_EQ(list->stageWidth, 320) << mode;
        EXPECT_EQ(list->stageHeight, 480) << mode;
        view.client->stageRect = {0, 1000, 0, 1000};
        list->updateStageSize();
        EXPECT_EQ(list->stageWidth, 320) << mode << ": a resize changes nothing";
        view.client->stageRect = {0, 640, 0, 960};
    }
    EXPECT_EQ(seams.resizes, 0);
    EXPECT_EQ(g_onResize, 0);
}

TEST_F(StageLayoutTest, TheLayoutBuildsTheMatrixAndRedrawsAsAsked)
{
    player().version().setRootSwfVersion(7);
    player().stage().m_quality = 0;
    list->updateStageLayout(1);
    EXPECT_EQ(list->baseTransform.matrix._fixed.a, 6554);
    EXPECT_EQ(view.log, "display ");
    list->updateStageLayout(2);
    list->updateStageLayout(0);
    EXPECT_EQ(view.log, "display handOver ");

    // Quality bytes: from SWF 8 the best flag smooths and low quality marks the list.
    struct Case {
        int version;
        int32_t quality;
        bool best;
        int32_t frames;
        uint8_t qualityByte;
        uint8_t smoothing;
    };
    for (const Case& c : {Case{8, 0, false, 1, 1, 0}, Case{8, 2, true, 1, 0, 1}, Case{7, 2, false, 2, 1, 0},
                          Case{7, 2, true, 2, 0, 0}, Case{7, 2, false, 1, 0, 0}}) {
        player().version().setRootSwfVersion(c.version);
        player().stage().m_quality = c.quality;
        player().stage().m_bestQuality = c.best;
        movie->numFrames = c.frames;
        list->updateStageLayout(0);
        EXPECT_EQ(list->quality, c.qualityByte) << c.version << " " << c.quality << " " << c.best;
        EXPECT_EQ(list->smoothing, c.smoothing) << c.version << " " << c.quality << " " << c.best;
    }

    // A full-screen source rectangle replaces the stage, without scaling or alignment.
    player().stage().m_quality = 0;
    player().version().setRootSwfVersion(7);
    view.client->fullScreen = true;
    player().stageQuality().setFullScreenSourceRect(100, 4100, 0, 100);
    EXPECT_EQ(player().stage().m_fullScreenSourceRect.xmax, 2980) << "4,000 wide becomes 2,880";
    EXPECT_EQ(player().stage().m_fullScreenSourceRect.ymax, 100);
    EXPECT_EQ(list->baseTransform.matrix._fixed.a, 0x10000 / 20) << "no scale: 1/20 pixel per twip";
    EXPECT_EQ(list->baseTransform.matrix.tx, -100) << "the origin at the negated source offset";
}

TEST_F(StageLayoutTest, QualityNamesSetQualityBestAndAutomatic)
{
    struct Case {
        const char* name;
        int32_t quality;
        bool best;
        bool automatic;
    };
    for (const Case& c : {Case{"low", 0, false, false}, Case{"Medium", 1, false, false}, Case{"HIGH", 2, false, false},
                          Case{"autolow", 0, false, true}, Case{"AUTOMEDIUM", 1, false, true},
                          Case{"AutoHigh", 2, false, true}, Case{"best", 2, true, false}}) {
        player().stageQuality().setQualityByName(c.name);
        EXPECT_EQ(player().stage().m_quality, c.quality) << c.name;
        EXPECT_EQ(player().stage().m_bestQuality, c.best) << c.name;
        EXPECT_EQ(player().stage().m_autoQuality, c.automatic) << c.name;
    }
    EXPECT_EQ(list->stageSurface->scaleLevel, 4) << "the stage was laid out at the new level";
    view.log.clear();
    player().stageQuality().setQualityByName("SUPERB");
    player().stageQuality().setQualityByName(nullptr);
    EXPECT_EQ(player().stage().m_quality, 2);
    EXPECT_TRUE(player().stage().m_bestQuality);
    EXPECT_EQ(view.log, "") << "an unknown name lays nothing out";
}

TEST_F(StageLayoutTest, AutomaticQualityMovesOnlyBetweenLowAndHigh)
{
    FramePacer& pacer = *player().pacing().framePacer();
    const auto frames = [&](int count, double elapsed, int32_t framesToAdvance = 1) {
        for (int i = 0; i < count; ++i) {
            pacer.m_tickTime = double(Gelmo::timerMilliseconds64()) - elapsed;
            player().pacing().m_framesToAdvance = framesToAdvance;
            player().stageQuality().recordFrameStatistics();
        }
    };

    player().stageQuality().setQualityByName("AUTOMEDIUM");
    EXPECT_EQ(player().stage().m_quality, 1);
    player().stage().m_qualitySamples = 0;
    frames(11, 0);
    EXPECT_EQ(player().stage().m_quality, 1) << "no switch before more than ten samples";
    frames(1, 0);
    EXPECT_EQ(player().stage().m_quality, 2) << "fast frames raise medium to high";
    EXPECT_EQ(player().stage().m_qualitySamples, 1);
    EXPECT_EQ(list->stageSurface->scaleLevel, 4) << "every display list was laid out again";

    // Late frames, and frames that advance more than one, drop high to low.
    frames(5, 1000);
    frames(5, 0, 2);
    EXPECT_EQ(player().stage().m_quality, 2);
    frames(1, 1000);
    EXPECT_EQ(player().stage().m_quality, 0) << "never to medium";
    EXPECT_EQ(list->stageSurface->scaleLevel, 1);
    frames(10, 0);
    EXPECT_EQ(player().stage().m_quality, 0);
    frames(1, 0);
    EXPECT_EQ(player().stage().m_quality, 2);

    // A fixed quality stays put whatever the counters say.
    player().stageQuality().setQualityByName("LOW");
    frames(50, 0);
    EXPECT_EQ(player().stage().m_quality, 0);
}

} // namespace
} // namespace vello
