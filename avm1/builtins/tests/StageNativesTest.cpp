// The Stage family (id 666) through the native table over a generated movie played headless:
// scale mode and alignment with their parsers and re-layouts, size, the show-menu switch
// with its host command, the display state under the full-screen rules, the full-screen
// source rectangle, the screen size by orientation mode and the key-window query.
#include "avm1/builtins/StageNatives.h"

#include "avm1/builtins/tests/ClipMovieCalls.h"

#include "player/display/DisplayList.h"
#include "player/display/StageState.h"
#include "player/host/CorePlayer.h"
#include "player/host/View.h"
#include "player/host/ViewClient.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vello {
namespace {

constexpr uint32_t kStage = 666;

const char* const kMovie = R"(movie version=8 width=200 height=100 rate=12
frame
)";

// A client whose full-screen state the test reads and sets.
class FullScreenClient : public coreplayer::ViewClientEmpty {
public:
    bool isFullScreen() override { return fullScreen; }
    void setFullScreen(bool on, bool) override
    {
        requests.push_back(on);
        fullScreen = on;
    }
    bool fullScreen = false;
    std::vector<bool> requests;
};

int g_layouts = 0;
void countLayout(DisplayList&, int32_t reason)
{
    EXPECT_EQ(reason, 2);
    ++g_layouts;
}

class StageNativesTest : public test::ClipMovieCalls {
protected:
    StageNativesTest()
        : ClipMovieCalls(kMovie)
    {
        installStageNatives();
        setStageRelayout(&countLayout);
        g_layouts = 0;
    }
    ~StageNativesTest() override
    {
        setStageRelayout(nullptr);
        detachView();
        player().stage().m_fullScreenSourceRect = StageState::kEmptyStageRect;
    }

    DisplayList& list() { return *movie->display; }
    ScriptAtom stage(uint32_t index, const std::vector<ScriptAtom>& args = {})
    {
        return run(kStage, index, ScriptAtom(), args);
    }
    std::string shown(const ScriptAtom& value) { return calls.textOf(value); }
    void attachView()
    {
        m_view = std::make_unique<coreplayer::View>(&player(), nullptr);
        client = new FullScreenClient;
        m_view->setClient(client);
        list().view = m_view.get();
    }
    void detachView()
    {
        list().view = nullptr;
        m_view.reset();
        client = nullptr;
    }
    coreplayer::View& view() { return *m_view; }

    // Owned by the view.
    FullScreenClient* client = nullptr;

private:
    std::unique_ptr<coreplayer::View> m_view;
};

TEST_F(StageNativesTest, ScaleModesParseIgnoringCaseAndUnknownOnesShowAll)
{
    EXPECT_EQ(shown(stage(1)), "showAll");
    const struct {
        const char* given;
        const char* read;
        int layouts;
    } cases[] = {{"NOSCALE", "noScale", 1}, {"noscale", "noScale", 1}, {"exactfit", "exactFit", 2},
                 {"showall", "showAll", 3}, {"noBorder", "noBorder", 4}, {"fill", "showAll", 5}};
    for (const auto& c : cases) {
        stage(2, {text(c.given)});
        EXPECT_EQ(shown(stage(1)), c.read) << c.given;
        EXPECT_EQ(g_layouts, c.layouts) << c.given << ": only a change lays the stage out again";
    }
    list().stageFlags = 7;
    EXPECT_EQ(shown(stage(1)), "") << "a mode out of range";
}

TEST_F(StageNativesTest, AlignmentLettersAreFoldedAndReadInTheirOwnOrder)
{
    EXPECT_EQ(shown(stage(3)), "");
    list().stageFlags = DisplayList::kNoScale;
    const struct {
        const char* given;
        const char* read;
    } cases[] = {{"tl", "LT"}, {"BRx", "RB"}, {"bltr", "LTRB"}, {"", ""}, {"zz", ""}};
    for (const auto& c : cases) {
        stage(4, {text(c.given)});
        EXPECT_EQ(shown(stage(3)), c.read) << c.given;
        EXPECT_EQ(list().stageFlags & DisplayList::kScaleModeMask, DisplayList::kNoScale) << "the mode is kept";
    }
    g_layouts = 0;
    stage(4, {text("TL")});
    stage(4, {text("lt")});
    EXPECT_EQ(g_layouts, 1) << "the same alignment again does not lay out";
}

TEST_F(StageNativesTest, SizeAndTheShowMenuSwitchWithItsHostCommand)
{
    list().stageWidth = 320;
    list().stageHeight = 240;
    EXPECT_EQ(shown(stage(5)), "320");
    EXPECT_EQ(shown(stage(7)), "240");
    EXPECT_EQ(shown(stage(9)), "true");
    stage(10, {calls.number(0)});
    stage(10, {calls.number(0)});
    EXPECT_EQ(shown(stage(9)), "false");
    stage(10, {text("yes")});
    EXPECT_EQ(player().hostCommands,
              (std::vector<std::string>{"FSCommand:showmenu false", "FSCommand:showmenu true"}));
}

TEST_F(StageNativesTest, UnlistedIndexesLeaveTheResultUndefined)
{
    for (uint32_t index : {0u, 6u, 8u, 103u, 105u, 107u})
        EXPECT_TRUE(stage(index, {calls.number(1)}).isUndefined()) << index;
    EXPECT_TRUE(stage(11).isUndefined()) << "no view";
}

TEST_F(StageNativesTest, FullScreenNeedsTheAllowedByte)
{
    attachView();
    EXPECT_EQ(shown(stage(11)), "normal");
    player().stage().m_fullScreenAllowed = false;
    stage(12, {text("fullScreen")});
    EXPECT_TRUE(client->requests.empty());
    player().stage().m_fullScreenAllowed = true;
    stage(12, {text("FULLSCREEN")});
    EXPECT_EQ(shown(stage(11)), "fullScreen");
    stage(12, {text("other")});
    stage(12, {text("Normal")});
    EXPECT_EQ(client->requests, (std::vector<bool>{true, false}));
    EXPECT_EQ(shown(stage(11)), "normal");
}

TEST_F(StageNativesTest, TheSourceRectangleIsEmptyForANegativeSizeAndFixedInFullScreen)
{
    EXPECT_EQ(shown(stage(100)), "null");
    stage(101, {rect(10, 20, 100, 50)});
    const ScriptAtom source = stage(100);
    EXPECT_EQ(calls.member(source, "xMin"), 10);
    EXPECT_EQ(calls.member(source, "xMax"), 110);
    EXPECT_EQ(calls.member(source, "yMin"), 20);
    EXPECT_EQ(calls.member(source, "yMax"), 70);

    attachView();
    client->fullScreen = true;
    stage(101, {rect(0, 0, 5, 5)});
    EXPECT_EQ(calls.member(stage(100), "xMax"), 110) << "not settable in full screen";
    client->fullScreen = false;
    stage(101, {rect(0, 0, -10, 5)});
    EXPECT_EQ(shown(stage(100)), "null");
}

TEST_F(StageNativesTest, TheScreenSizeFollowsTheOrientationMode)
{
    player().screenWidth = 1024;
    player().screenHeight = 768;
    EXPECT_EQ(shown(stage(102)), "768") << "no view: as the screen is";
    EXPECT_EQ(shown(stage(104)), "1024");
    attachView();
    const struct {
        int32_t mode;
        const char* first;
        const char* second;
    } cases[] = {{coreplayer::View::kAspectAsScreen, "768", "1024"},
                 {coreplayer::View::kAspectPortrait, "1024", "768"},
                 {coreplayer::View::kAspectLandscape, "768", "1024"}};
    for (const auto& c : cases) {
        view().setFullScreenAspect(c.mode);
        EXPECT_EQ(shown(stage(102)), c.first) << c.mode;
        EXPECT_EQ(shown(stage(104)), c.second) << c.mode;
    }
    view().setFullScreenAspect(5);
    EXPECT_TRUE(stage(102).isUndefined());
}

TEST_F(StageNativesTest, WithoutAWindowThePlayerIsNotTheKeyWindow)
{
    EXPECT_EQ(shown(stage(106)), "false");
}

} // namespace
} // namespace vello
