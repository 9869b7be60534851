// A movie of our own of SWF 11 from a remote sandbox, played headless on the Linux host
// with its stage in a view whose holder keeps the full-screen and orientation requests,
// as the stand-alone view controller will: on its first enterFrame the document tries
// the stage's display state, source rectangle and orientations; a Timer's handler may
// not enter full screen, a mouse-up handler may.
#include "testsupport/HeadlessMovie.h"

#include "player/host/LinuxViewClient.h"

#include "platform/View.h"

#include <gtest/gtest.h>

namespace {

// Keeps what the stage view's full-screen and orientation requests ask for.
class ViewControllerStandIn final : public platform::View {
public:
    using platform::View::View;
    void setFullScreen(bool fullScreen) override { m_fullScreen = fullScreen; }
    bool isFullScreen() const override { return m_fullScreen; }
    void setOrientation(int orientation) override { m_orientation = orientation; }
    int orientation() const override { return m_orientation; }

private:
    bool m_fullScreen = false;
    int m_orientation = 1;
};

TEST(DisplayStateMovieTest, OnlyTheMouseUpHandlerEntersFullScreenAndOrientationsRoundTrip)
{
    platform::Ref<ViewControllerStandIn> holder;
    // The root movie's URL is remote, so its code runs in the remote sandbox.
    const playertest::HeadlessMovie movie{
        .url = "http://sandboxed.example/displaystate-movie.swf",
        .path = TARMO_DISPLAYSTATE_MOVIE,
        .runNanoseconds = 700'000'000,
        .stageViewShown =
            [&](vello::LinuxPlayer& player) {
                vello::LinuxViewClient& client = *player.stageViewClient();
                holder = platform::makeRef<ViewControllerStandIn>(client.window().bounds());
                client.window().addSubview(platform::Ref<platform::View>(holder.get()));
                holder->addSubview(platform::Ref<platform::View>(&client.stageView()));
            },
        // A tap on the pad at frame 12, after the timer has fired.
        .input = "@12 down 0 50 50\n@12 up 0 50 50\n",
    };
    EXPECT_EQ(playertest::traceHeadlessMovie(movie),
              "displayState normal\n"
              "displayState big 2008\n"
              "displayState null 2007\n"
              "desktop 3200\n"
              "fullScreen 200x200\n"
              "sourceRect (x=0, y=0, w=2880, h=100)\n"
              "negative null\n"
              "supported one vector: default rotatedLeft rotatedRight upsideDown\n"
              "orientation rotatedLeft rotatedLeft\n"
              "orientation rotatedRight rotatedRight\n"
              "orientation upsideDown upsideDown\n"
              "orientation default default\n"
              "deviceOrientation default\n"
              "timer 2152 normal\n"
              "mouseUp 0 fullScreen\n");
}

} // namespace
