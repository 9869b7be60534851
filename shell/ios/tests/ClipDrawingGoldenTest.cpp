// A clip drawn by the older engine's drawing methods (id 901) as the movie starts, played
// headless as the tarmo command plays it: a solid square, a radial gradient with its focal
// point off the centre, and a square filled with a bitmap made and painted through
// BitmapData (id 1100). The software frame matches its golden; the GPU path on Mesa's
// software driver draws the same frame within the tolerance of the GPU tests (a machine
// without an OpenGL ES 2 context skips that half).
#include "shell/ios/TarmoRun.h"

#include "avm1/builtins/BitmapDataNatives.h"
#include "avm1/builtins/DrawingNatives.h"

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

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using runtime::TarmoOptions;
using runtime::TarmoRun;
using runtime::TarmoRunHooks;

// The frame the drawing shows in (the movie's first frames come before it).
constexpr uint64_t kShownFrame = 3;

// Calls of the dispatchers as a script of the root timeline makes them, SWF 8 in force.
class ScriptCalls {
public:
    explicit ScriptCalls(vello::CorePlayer& player)
        : m_player(player)
        , m_thread(static_cast<vello::ScriptThread*>(static_cast<vello::SObject*>(player.m_rootMovie->rootObject)->timeline.value()))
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
    vello::ScriptAtom array(const std::vector<double>& values)
    {
        vello::ScriptAtom atom;
        atom.setNewArray(m_player);
        for (double value : values)
            atom.object()->push(number(value), 0);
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

private:
    vello::CorePlayer& m_player;
    vello::ScriptThread* m_thread;
};

void drawTheClip(vello::CorePlayer& player)
{
    vello::runPlayerEntry(&player, [&] {
        ASSERT_NE(player.m_rootMovie, nullptr);
        auto* const root = static_cast<vello::SObject*>(player.m_rootMovie->rootObject);
        vello::SObject* const canvas = root ? root->firstChild.value() : nullptr;
        ASSERT_NE(canvas, nullptr);
        auto* const code = new (player.gc()) vello::ActionContext(player);
        code->swfVersion = 8;
        player.pushActionContext(code);
        const int kept = player.version().currentSwfVersion();
        player.version().setCurrentSwfVersion(8);

        ScriptCalls s(player);
        vello::ScriptAtom clip;
        clip.setMovieClip(canvas);
        const auto drawing = &vello::drawingNatives;
        const auto rectangle = [&](double x, double y, double w, double h) {
            s.call(drawing, 3, clip, {s.number(x), s.number(y)});
            s.call(drawing, 4, clip, {s.number(x + w), s.number(y)});
            s.call(drawing, 4, clip, {s.number(x + w), s.number(y + h)});
            s.call(drawing, 4, clip, {s.number(x), s.number(y + h)});
            s.call(drawing, 4, clip, {s.number(x), s.number(y)});
            s.call(drawing, 7, clip, {});
        };
        // A solid red square with a blue outline.
        s.call(drawing, 6, clip, {s.number(2), s.number(0x0000ff), s.number(100)});
        s.call(drawing, 1, clip, {s.number(0xff0000), s.number(100)});
        rectangle(5, 5, 30, 30);
        s.call(drawing, 6, clip, {});
        // A radial gradient, yellow to dark green, its focal point towards the right.
        vello::ScriptAtom box = s.record({{"x", 42}, {"y", 5}, {"w", 30}, {"h", 30}, {"r", 0}});
        box.object()->setMemberByName("matrixType", s.text("box"), 0);
        s.call(drawing, 2, clip,
               {s.text("radial"), s.array({0xffff00, 0x006600}), s.array({100, 100}), s.array({0, 255}), box,
                s.text("pad"), s.text("RGB"), s.number(0.6)});
        rectangle(42, 5, 30, 30);
        // A bitmap of 4 x 4 pixels, two quarters filled, repeated over a square.
        const vello::ScriptAtom bitmap =
            s.call(&vello::bitmapDataNatives, 0, s.newObject(), {s.number(4), s.number(4), s.number(0), s.number(0xff00aa00)},
                   true);
        ASSERT_EQ(bitmap.kind(), vello::ScriptAtom::kObject);
        s.call(&vello::bitmapDataNatives, 3, bitmap,
               {s.record({{"x", 0}, {"y", 0}, {"width", 2}, {"height", 2}}), s.number(0xff8800ff)});
        s.call(&vello::bitmapDataNatives, 3, bitmap,
               {s.record({{"x", 2}, {"y", 2}, {"width", 2}, {"height", 2}}), s.number(0xffffffff)});
        s.call(drawing, 11, clip,
               {bitmap, s.record({{"a", 2}, {"b", 0}, {"c", 0}, {"d", 2}, {"tx", 80}, {"ty", 5}})});
        rectangle(80, 5, 32, 32);

        player.version().setCurrentSwfVersion(kept);
        player.popActionContext();
    });
}

// Plays the movie, the clip drawn as it starts; the frame shown, recorded in `golden`.
platform::Ref<const platform::Image> play(testsupport::FrameGolden* golden, const char* renderMode)
{
    TarmoOptions options;
    options.headless = true;
    options.moviePath = TARMO_CLIP_DRAWING_MOVIE;
    options.frames = kShownFrame + 1;
    if (renderMode)
        options.renderMode = renderMode;
    TarmoRunHooks hooks;
    hooks.out = std::tmpfile();
    hooks.err = std::tmpfile();
    std::FILE* const out = hooks.out;
    std::FILE* const err = hooks.err;
    hooks.moviePlaying = [](TarmoRun& run) { drawTheClip(*run.player()); };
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

TEST(ClipDrawingGoldenTest, FillsGradientsAndBitmapFillsDrawAsTheirGoldenFrame)
{
    testsupport::FrameGolden golden(TARMO_SHELL_GOLDEN_DIR "/clip-drawing-frames.txt", "clip-drawing",
                                    TARMO_SHELL_TEST_OUTPUT);
    const auto software = play(&golden, nullptr);
    ASSERT_TRUE(software);
    golden.check();

    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    const auto gpu = play(nullptr, "gpu");
    if (!platform::GLContext::problem().empty())
        GTEST_SKIP() << "no OpenGL ES 2 context on this machine: " << platform::GLContext::problem();
    ASSERT_TRUE(gpu);
    testsupport::expectGpuFrameMatchesSoftware(*software, *gpu, "clip drawing on the GPU",
                                               std::string(TARMO_SHELL_TEST_OUTPUT) + "/clip-drawing-gpu");
}

} // namespace
