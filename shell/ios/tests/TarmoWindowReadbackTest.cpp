// The game in a window on a real X server (run under `xvfb-run`): what the window shows,
// read back from the server, has the checksums the headless run gives the same frames.
#include "shell/ios/TarmoRun.h"

#include "platform/Image.h"
#include "platform/SdlBackend.h"

#include "testsupport/X11WindowReadback.h"

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using runtime::TarmoRun;
using runtime::TarmoRunHooks;

constexpr uint64_t kFrames = 8;
// The first frames may come while the server is still mapping the window.
constexpr uint64_t kFirstReadable = 5;

std::map<uint64_t, uint32_t> playGame(bool windowed, std::vector<std::string>* failures)
{
    std::map<uint64_t, uint32_t> checksums;
    TarmoRunHooks hooks;
    hooks.out = std::tmpfile();
    hooks.err = std::tmpfile();
    hooks.framePresented = [&](TarmoRun& run, uint64_t frame, const platform::Image* image, uint32_t checksum) {
        if (!windowed) {
            checksums[frame] = checksum;
            return;
        }
        if (frame < kFirstReadable || !image)
            return;
        const auto shown = testsupport::readX11Window(static_cast<SDL_Window*>(run.window()->nativeWindow()),
                                                      image->width(), image->height());
        if (!shown) {
            failures->push_back("frame " + std::to_string(frame) + ": the window could not be read");
            return;
        }
        const auto read = platform::Image::copyOf(shown->data(), image->width(), image->height(), image->width() * 4,
                                                  platform::PixelLayout::Xrgb32);
        checksums[frame] = platform::imageChecksum(*read);
    };
    std::vector<std::string> words = {"--frames", std::to_string(kFrames)};
    if (!windowed)
        words.push_back("--headless");
    const std::vector<std::string_view> arguments(words.begin(), words.end());
    EXPECT_EQ(TarmoRun::main(arguments, std::move(hooks)), 0);
    return checksums;
}

TEST(TarmoWindowReadbackTest, TheGamesFramesInTheWindowHaveTheHeadlessChecksums)
{
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The software renderer writes the frame into the window with the X server's own
    // requests, so the server holds it once the present returns.
    setenv("SDL_RENDER_DRIVER", "software", 1);
    if (!platform::SdlBackend::available())
        GTEST_SKIP() << "no X server to show the window: " << SDL_GetError();
    const std::map<uint64_t, uint32_t> headless = playGame(false, nullptr);
    std::vector<std::string> failures;
    const std::map<uint64_t, uint32_t> shown = playGame(true, &failures);
    EXPECT_EQ(failures, std::vector<std::string>{});
    ASSERT_EQ(shown.size(), kFrames - kFirstReadable + 1);
    for (const auto& [frame, checksum] : shown)
        EXPECT_EQ(checksum, headless.at(frame)) << "frame " << frame;
}

} // namespace
