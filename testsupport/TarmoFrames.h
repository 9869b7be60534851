// Playing a movie of our own as the tarmo command does on the headless backend, for the
// drawing tests that compare its frames: each presented frame is kept and recorded in a
// frame golden. Its users link the shell (tarmo_shell).
#pragma once

#include "shell/ios/TarmoRun.h"
#include "testsupport/FrameGolden.h"

#include "platform/Image.h"
#include "platform/Ref.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <utility>

namespace testsupport {

using PresentedFrames = std::map<uint64_t, platform::Ref<const platform::Image>>;

// Plays `moviePath` for `frames` frames; the run's lines go to scratch files. The hooks
// given run as well: `framePresented` after the frame is recorded. A render mode given
// stands for the bundle's ("gpu": the GPU path).
inline PresentedFrames playHeadless(const char* moviePath, uint64_t frames, FrameGolden& golden,
                                    runtime::TarmoRunHooks hooks = {}, const char* renderMode = nullptr)
{
    runtime::TarmoOptions options;
    options.headless = true;
    options.moviePath = moviePath;
    options.frames = frames;
    if (renderMode)
        options.renderMode = renderMode;
    std::FILE* const out = std::tmpfile();
    std::FILE* const err = std::tmpfile();
    hooks.out = out;
    hooks.err = err;
    PresentedFrames presented;
    auto then = std::move(hooks.framePresented);
    hooks.framePresented = [&](runtime::TarmoRun& run, uint64_t frame, const platform::Image* image, uint32_t checksum) {
        golden.record(frame, image, checksum);
        presented[frame] = platform::Ref<const platform::Image>(image);
        if (then)
            then(run, frame, image, checksum);
    };
    {
        runtime::TarmoRun run(options, std::move(hooks));
        if (const auto refused = run.prepare())
            ADD_FAILURE() << *refused;
        else
            EXPECT_EQ(run.play(), 0);
    }
    std::fclose(out);
    std::fclose(err);
    return presented;
}

} // namespace testsupport
