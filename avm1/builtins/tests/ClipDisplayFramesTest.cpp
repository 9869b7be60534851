// Clips of an older-engine movie given their SWF 8 display properties through the movie clip
// natives (id 900) as the movie starts, played headless as the tarmo command plays it: a blur
// set as `filters` draws as the same blur the timeline placed, beside a scroll rectangle, an
// opaque background, a blend mode, a mask set by setMask and a bitmap of BitmapData (id 1100)
// attached with attachBitmap. The software frame matches its golden; the GPU path on Mesa's
// software driver draws the same frame within the tolerance of the GPU tests (a machine without
// an OpenGL ES 2 context skips that half).
#include "shell/ios/TarmoRun.h"

#include "avm1/builtins/BitmapDataNatives.h"
#include "avm1/builtins/ClipNatives.h"
#include "avm1/builtins/FilterNatives.h"

#include "player/display/ActionContext.h"
#include "player/display/SObject.h"
#include "player/host/LinuxPlayer.h"
#include "player/host/PlayerEntry.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/objects/ScriptNames.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/NativeTable.h"

#include "testsupport/FrameGolden.h"
#include "testsupport/GpuFrameCompare.h"

#include "platform/GLContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using runtime::TarmoOptions;
using runtime::TarmoRun;
using runtime::TarmoRunHooks;

// The frame the clips show in (the movie's first frames come before it).
constexpr uint64_t kShownFrame = 3;

// Calls of the dispatchers as a script of the root timeline makes them, SWF 8 in force.
class ScriptCalls {
public:
    explicit ScriptCalls(vello::CorePlayer& player)
        : m_player(player)
        , m_thread(static_cast<vello::ScriptThread*>(
                  static_cast<vello::SObject*>(player.m_rootMovie->rootObject)->timeline.value()))
    {
    }

    vello::ScriptAtom call(vello::NativeDispatcher dispatcher, uint32_t index, const vello::ScriptAtom& self,
                           std::vector<vello::ScriptAtom> args, bool construct = false)
    {
        vello::NativeCallInfo info;
        info.m_player = &m_player;
        info.m_thread = m_thread;
        info.m_argc = int32_t(args.size());
        info.m_argv = args.data();
        info.m_this = self;
        info.m_index = index;
        info.m_construct = construct ? 1 : 0;
        dispatcher(&info);
        return construct ? info.m_this : info.m_result;
    }
    vello::ScriptAtom number(double value)
    {
        vello::ScriptAtom atom;
        atom.setNumber(m_player, value);
        return atom;
    }
    vello::ScriptAtom text(const char* value)
    {
        vello::ScriptAtom atom;
        atom.setCString(m_player, value, 8);
        return atom;
    }
    vello::ScriptAtom record(const std::vector<std::pair<const char*, double>>& members)
    {
        vello::ScriptObject* const o = m_player.newScriptObject();
        for (const auto& [name, value] : members)
            o->setNumberMemberByName(name, value);
        return vello::ScriptAtom::fromWord(uintptr_t(o) | vello::ScriptAtom::kObject);
    }
    vello::ScriptAtom newObject() { return record({}); }
    vello::ScriptAtom array(const std::vector<vello::ScriptAtom>& values)
    {
        vello::ScriptAtom atom;
        atom.setNewArray(m_player);
        for (const vello::ScriptAtom& value : values)
            atom.object()->push(value, 0);
        return atom;
    }

private:
    vello::CorePlayer& m_player;
    vello::ScriptThread* m_thread;
};

vello::SObject* childNamed(vello::SObject* root, const char* name, vello::CorePlayer& player)
{
    vello::ScriptAtom key;
    player.scriptNames().makeName(key, name);
    for (vello::SObject* child = root->firstChild.value(); child; child = child->nextSibling.value()) {
        if (child->name == key)
            return child;
    }
    ADD_FAILURE() << name;
    return nullptr;
}

// With `cached`, the scroll rectangle's and the opaque background's clips draw through their
// cached bitmaps as well.
void dressTheClips(vello::CorePlayer& player, bool cached)
{
    vello::runPlayerEntry(&player, [&] {
        ASSERT_NE(player.m_rootMovie, nullptr);
        auto* const root = static_cast<vello::SObject*>(player.m_rootMovie->rootObject);
        ASSERT_NE(root, nullptr);
        auto* const code = new (player.gc()) vello::ActionContext(player);
        code->swfVersion = 8;
        player.pushActionContext(code);
        const int kept = player.version().currentSwfVersion();
        player.version().setCurrentSwfVersion(8);

        ScriptCalls s(player);
        const auto clip = [&](const char* name) {
            vello::ScriptAtom atom;
            atom.setMovieClip(childNamed(root, name, player));
            return atom;
        };
        const auto clips = &vello::clipNatives;
        // The timeline's blur of 4 pixels in one pass, as a filter object.
        const vello::ScriptAtom blur =
                s.call(&vello::blurFilterNatives, 0, s.newObject(), {s.number(4), s.number(4), s.number(1)}, true);
        ASSERT_EQ(blur.kind(), vello::ScriptAtom::kObject);
        s.call(clips, 418, clip("scripted"), {s.array({blur})});
        s.call(clips, 406, clip("scrolled"), {s.record({{"x", 10}, {"y", 10}, {"width", 20}, {"height", 20}})});
        s.call(clips, 404, clip("backed"), {s.number(0x00FF00)});
        s.call(clips, 501, clip("blended"), {s.text("multiply")});
        s.call(clips, 11, clip("masked"), {s.text("_root.cutter")});
        // A bitmap of 20 x 20 pixels, blue with a white quarter, attached at depth 1.
        const vello::ScriptAtom bitmap = s.call(&vello::bitmapDataNatives, 0, s.newObject(),
                                                {s.number(20), s.number(20), s.number(0), s.number(0xff0000cc)}, true);
        ASSERT_EQ(bitmap.kind(), vello::ScriptAtom::kObject);
        s.call(&vello::bitmapDataNatives, 3, bitmap,
               {s.record({{"x", 10}, {"y", 0}, {"width", 10}, {"height", 10}}), s.number(0xffffffff)});
        s.call(clips, 25, clip("holder"), {bitmap, s.number(1), s.text("auto"), s.number(0)});
        if (cached) {
            const vello::ScriptAtom yes = vello::ScriptAtom::fromWord(vello::ScriptAtom::kTrue);
            s.call(clips, 402, clip("scrolled"), {yes});
            s.call(clips, 402, clip("backed"), {yes});
        }

        player.version().setCurrentSwfVersion(kept);
        player.popActionContext();
    });
}

// Plays the movie, the clips dressed as it starts; the frame shown, recorded in `golden`.
platform::Ref<const platform::Image> play(testsupport::FrameGolden* golden, const char* renderMode, bool cached)
{
    TarmoOptions options;
    options.headless = true;
    options.moviePath = TARMO_CLIP_DISPLAY_MOVIE;
    options.frames = kShownFrame + 1;
    if (renderMode)
        options.renderMode = renderMode;
    TarmoRunHooks hooks;
    hooks.out = std::tmpfile();
    hooks.err = std::tmpfile();
    std::FILE* const out = hooks.out;
    std::FILE* const err = hooks.err;
    hooks.moviePlaying = [cached](TarmoRun& run) { dressTheClips(*run.player(), cached); };
    platform::Ref<const platform::Image> shown;
    hooks.framePresented = [&](TarmoRun&, uint64_t frame, const platform::Image* image, uint32_t checksum) {
        if (frame != kShownFrame)
            return;
        if (golden)
            golden->record(frame, image, checksum);
        shown = platform::Ref<const platform::Image>(image);
    };
    {
        TarmoRun run(options, std::move(hooks));
        if (const auto refused = run.prepare())
            ADD_FAILURE() << *refused;
        else
            EXPECT_EQ(run.play(), 0);
    }
    std::fclose(out);
    std::fclose(err);
    return shown;
}

// The pixels at `(x, y)` and 50 pixels to the right of it differ somewhere in the square.
int differences(const platform::Image& image, uint32_t size)
{
    int count = 0;
    for (uint32_t y = 0; y < size && y < image.height(); ++y) {
        for (uint32_t x = 0; x < size && x + 50 < image.width(); ++x)
            count += image.rgbaAt(x, y) != image.rgbaAt(x + 50, y);
    }
    return count;
}

TEST(ClipDisplayFramesTest, ScriptDisplayPropertiesDrawAsTheirGoldenFrame)
{
    testsupport::FrameGolden golden(TARMO_AVM1_GOLDEN_DIR "/clip-display-frames.txt", "clip-display",
                                    TARMO_AVM1_TEST_OUTPUT);
    const auto software = play(&golden, nullptr, false);
    ASSERT_TRUE(software);
    // The scripted blur's clip stands 50 pixels right of the placed one.
    EXPECT_EQ(differences(*software, 50), 0) << "filters set by script draw as the placed FILTERLIST";
    golden.check();

    // The GPU path draws a scroll rectangle and an opaque background through a cached bitmap
    // only: both halves cache those two clips.
    const auto cachedSoftware = play(nullptr, nullptr, true);
    ASSERT_TRUE(cachedSoftware);
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    const auto gpu = play(nullptr, "gpu", true);
    if (!platform::GLContext::problem().empty())
        GTEST_SKIP() << "no OpenGL ES 2 context on this machine: " << platform::GLContext::problem();
    ASSERT_TRUE(gpu);
    testsupport::expectGpuFrameMatchesSoftware(*cachedSoftware, *gpu, "clip display properties on the GPU",
                                               std::string(TARMO_AVM1_TEST_OUTPUT) + "/clip-display-gpu");
}

// A clip dragged through the clip natives with its centre locked and a constraint of 20 to 100
// by 20 to 60 pixels follows the input script's pointer inside the rectangle.
TEST(ClipDisplayFramesTest, AConstrainedDragFollowsTheInputScriptsPointer)
{
    TarmoOptions options;
    options.headless = true;
    options.moviePath = TARMO_CLIP_DISPLAY_MOVIE;
    options.inputPath = TARMO_CLIP_DRAG_SCRIPT;
    options.frames = 12;
    TarmoRunHooks hooks;
    hooks.out = std::tmpfile();
    hooks.err = std::tmpfile();
    std::FILE* const out = hooks.out;
    std::FILE* const err = hooks.err;
    vello::SObject* dragged = nullptr;
    hooks.moviePlaying = [&](TarmoRun& run) {
        vello::CorePlayer& player = *run.player();
        vello::runPlayerEntry(&player, [&] {
            auto* const root = static_cast<vello::SObject*>(player.m_rootMovie->rootObject);
            dragged = childNamed(root, "blended", player);
            ASSERT_NE(dragged, nullptr);
            ScriptCalls s(player);
            vello::ScriptAtom clip;
            clip.setMovieClip(dragged);
            s.call(&vello::clipNatives, 20, clip,
                   {vello::ScriptAtom::fromWord(vello::ScriptAtom::kTrue), s.number(20), s.number(20), s.number(100),
                    s.number(60)});
        });
    };
    // Two frames after each move: the clip's position in pixels of the stage.
    std::vector<std::pair<int32_t, int32_t>> positions;
    hooks.framePresented = [&](TarmoRun&, uint64_t frame, const platform::Image*, uint32_t) {
        if (dragged && (frame == 5 || frame == 8 || frame == 11))
            positions.emplace_back(dragged->matrix.tx / 20, dragged->matrix.ty / 20);
    };
    {
        TarmoRun run(options, std::move(hooks));
        if (const auto refused = run.prepare())
            ADD_FAILURE() << *refused;
        else
            EXPECT_EQ(run.play(), 0);
    }
    std::fclose(out);
    std::fclose(err);
    ASSERT_EQ(positions.size(), 3u);
    // Inside the rectangle the clip's origin is at the pointer (to the pixel the window's scale
    // rounds to); outside, at the rectangle's nearest edges.
    EXPECT_NEAR(positions[0].first, 51, 1);
    EXPECT_NEAR(positions[0].second, 42, 1);
    EXPECT_EQ(positions[1], std::make_pair(100, 60));
    EXPECT_EQ(positions[2], std::make_pair(20, 20));
}

} // namespace
