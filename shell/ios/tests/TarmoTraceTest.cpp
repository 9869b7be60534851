// The tarmo command's trace over a movie of our own whose module this binary links: the
// document constructor of the lookup movie traces four lines, which `--trace` puts on
// the run's error stream and which, without it, go nowhere.
#include "shell/ios/TarmoRun.h"

#include "shell/ios/tests/CommandRun.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

using runtime::TarmoRun;
using runtime::TarmoRunHooks;

using tarmotest::drain;

const std::vector<std::string> kDocumentLines = {
    "Sprite [class Sprite]",
    "C [class C]",
    "alias true [class C]",
    "BKExecute IllegalOperationError: Error #2013: Feature can only be used in Vello Authoring.",
};

TEST(TarmoTraceTest, TraceWritesTheMoviesTraceLinesToTheErrorStreamAndNothingWithoutIt)
{
    for (const bool trace : {true, false}) {
        std::vector<std::string> words = {"--headless", "--movie", TARMO_LOOKUP_MOVIE, "--frames", "3"};
        if (trace)
            words.emplace_back("--trace");
        TarmoRunHooks hooks;
        hooks.out = std::tmpfile();
        hooks.err = std::tmpfile();
        std::FILE* out = hooks.out;
        std::FILE* err = hooks.err;
        const std::vector<std::string_view> arguments(words.begin(), words.end());
        EXPECT_EQ(TarmoRun::main(arguments, hooks), 0) << "--trace " << trace;
        drain(out);
        const std::string written = drain(err);
        std::string lines;
        for (const std::string& line : kDocumentLines)
            lines += line + "\n";
        if (trace)
            EXPECT_NE(written.find(lines), std::string::npos) << written;
        else
            EXPECT_EQ(written.rfind("tarmo: 3 frames, ", 0), 0u) << written;
        // Without the trace the summary is all there is.
        EXPECT_EQ(written.find("\n") + 1 == written.size(), !trace) << written;
    }
}

} // namespace
