// A movie of our own played headless on the Linux host: its stage web view gets the
// Linux platform view over the stage view (found there by its tag), and the input
// script's web lines and touches drive a load, a refused scheme, the focus the stage
// view's hit test gives and takes, a page navigation and the disposal, with the events in
// order.
#include "device/webview/PlatformWebViewLinux.h"
#include "testsupport/HeadlessMovie.h"

#include "player/host/LinuxViewClient.h"
#include "player/host/StageView.h"

#include "platform/WebView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(WebViewMovieTest, AScriptedPageLoadsNavigatesAndIsDisposedOf)
{
    vello::LinuxPlayer* shown = nullptr;
    std::vector<std::string> stageSubviews;
    const playertest::HeadlessMovie movie{
        .url = "http://movies.example/webview-movie.swf",
        .path = TARMO_WEBVIEW_MOVIE,
        .runNanoseconds = 600'000'000,
        .stageViewShown = [&](vello::LinuxPlayer& player) { shown = &player; },
        // A tap on the web view, a load finished, a tap beside it, a link followed.
        .input = "@2 down 0 50 50\n@2 up 0 50 50\n@3 web finish\n@4 down 0 150 150\n@4 up 0 150 150\n"
                 "@5 web navigate http://page.test/next\n@7 web finish\n",
        .framePresented =
            [&](uint64_t frame, const platform::Image*, uint32_t) {
                if ((frame != 2 && frame != 10) || !shown || !shown->stageViewClient())
                    return;
                std::string line = "frame " + std::to_string(frame) + ":";
                for (const auto& subview : shown->stageViewClient()->stageView().subviews()) {
                    const auto* web = dynamic_cast<const platform::WebView*>(subview.get());
                    if (web && web->tag() == vello::PlatformWebViewLinux::kTag)
                        line += " web view at " + std::to_string(int(web->frame().origin.x)) + ","
                                + std::to_string(int(web->frame().origin.y));
                }
                stageSubviews.push_back(line);
            },
    };
    EXPECT_EQ(playertest::traceHeadlessMovie(movie),
              "shown\n"
              "locationChange http://page.test/\n"
              "error 3229 The protocol is not supported.: tel:5551234\n"
              "focusIn none\n"
              "complete http://page.test/\n"
              "focusOut none\n"
              "locationChanging http://page.test/next\n"
              "locationChange http://page.test/next\n"
              "complete http://page.test/next\n"
              "disposed\n");
    EXPECT_EQ(stageSubviews, (std::vector<std::string>{"frame 2: web view at 10,20", "frame 10:"}));
}

} // namespace
