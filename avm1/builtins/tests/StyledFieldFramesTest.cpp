// A field of an older-engine movie played headless as the tarmo command plays it, styled
// through the native table: its style sheet object holds under "h1" a TextFormat made by
// the TextFormat constructor in red, so its HTML heading draws red; the format turned
// blue and the sheet's refresh called, the next frame draws it blue. The presented
// frames' checksums match the frame golden.
#include "shell/ios/TarmoRun.h"

#include "avm1/builtins/tests/GeometryClasses.h"

#include "player/display/SObject.h"
#include "player/host/LinuxPlayer.h"
#include "player/movie/ScriptPlayer.h"
#include "player/textfields/RichEdit.h"
#include "player/textfields/StyleSheets.h"
#include "player/textfields/TextFormatRecord.h"

#include "platform/Image.h"
#include "testsupport/TarmoFrames.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using runtime::TarmoRun;
using runtime::TarmoRunHooks;

constexpr uint32_t kTextField = 104;
constexpr uint32_t kTextFormat = 110;
constexpr uint32_t kStyleSheet = 113;

vello::SObject* headingNode(vello::LinuxPlayer& player)
{
    const vello::ScriptPlayer* const root = player.m_rootMovie;
    auto* const movieRoot = root ? static_cast<vello::SObject*>(root->rootObject) : nullptr;
    for (vello::SObject* child = movieRoot ? movieRoot->firstChild.value() : nullptr; child; child = child->nextSibling.value()) {
        if (child->depth == 1)
            return child;
    }
    return nullptr;
}

// The pixels of the field's area whose colour leans to red and to blue.
struct Tints {
    int red = 0;
    int blue = 0;
};

Tints tintsOf(const platform::Image& image)
{
    Tints tints;
    for (int32_t y = 10; y < 50 && y < int32_t(image.height()); ++y) {
        for (int32_t x = 10; x < 190 && x < int32_t(image.width()); ++x) {
            const auto rgba = image.rgbaAt(uint32_t(x), uint32_t(y));
            const int r = rgba[0];
            const int g = rgba[1];
            const int b = rgba[2];
            tints.red += r > 128 && g < 100 && b < 100;
            tints.blue += b > 128 && r < 100 && g < 100;
        }
    }
    return tints;
}

TEST(StyledFieldFramesTest, AHeadingTakesItsSheetsTextFormatAndTheRefreshRedrawsIt)
{
    testsupport::FrameGolden golden(TARMO_AVM1_GOLDEN_DIR "/styled-heading-frames.txt", "styled-heading",
                                    TARMO_AVM1_TEST_OUTPUT);
    TarmoRunHooks hooks;
    vello::ScriptObject* format = nullptr;
    vello::ScriptObject* sheet = nullptr;
    hooks.moviePlaying = [&](TarmoRun& run) {
        vello::LinuxPlayer& player = *run.player();
        vello::SObject* const node = headingNode(player);
        ASSERT_NE(node, nullptr);
        vello::test::GeometryCalls calls(player);
        // The objects are made as the movie's own code makes them: in its context.
        vello::SecurityContext* const previous = player.security().currentContext();
        player.security().setCurrentContext(player.m_rootMovie->securityContext);
        vello::ScriptObject* const field = player.clipObjectOf(node);
        calls.run(kTextField, 0, field, {}, true);
        sheet = calls.make(kStyleSheet, {});
        vello::ScriptAtom null;
        null.setNull();
        format = calls.make(kTextFormat, {null, null, calls.number(0xFF0000)});
        ASSERT_TRUE(sheet && format);
        sheet->setMemberByName("h1", vello::test::GeometryCalls::object(format), 0);
        calls.run(kTextField, 60, field, {vello::test::GeometryCalls::object(sheet)});
        calls.run(kTextField, 20, field, {calls.text("<h1>Red</h1>")});
        player.security().setCurrentContext(previous);
    };
    Tints before;
    Tints after;
    hooks.framePresented = [&](TarmoRun& run, uint64_t frame, const platform::Image* image, uint32_t) {
        vello::LinuxPlayer& player = *run.player();
        vello::test::GeometryCalls calls(player);
        if (frame == 1 && image) {
            before = tintsOf(*image);
            vello::SecurityContext* const previous = player.security().currentContext();
            player.security().setCurrentContext(player.m_rootMovie->securityContext);
            calls.run(kTextFormat, 6, format, {calls.number(0x0000FF)});
            calls.run(kStyleSheet, 100, sheet, {});
            player.security().setCurrentContext(previous);
        }
        if (frame == 2 && image)
            after = tintsOf(*image);
    };
    testsupport::playHeadless(TARMO_STYLED_HEADING_MOVIE, 2, golden, std::move(hooks));
    EXPECT_GT(before.red, 20) << "the heading draws in the sheet's red";
    EXPECT_EQ(before.blue, 0);
    EXPECT_GT(after.blue, 20) << "after the refresh, in the format's new blue";
    EXPECT_EQ(after.red, 0);
    golden.check();
}

} // namespace

