// The command line: each option alone and in pairs, what implies a headless run, and
// what is refused with the option's name.
#include "shell/ios/TarmoOptions.h"

#include "player/objects/PlayerVersion.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using runtime::parseTarmoOptions;
using runtime::TarmoOptions;

runtime::TarmoOptionsResult parse(const std::vector<std::string_view>& words)
{
    return parseTarmoOptions(words);
}

TEST(TarmoOptionsTest, EachOptionAloneAndInPairs)
{
    struct Case {
        std::vector<std::string_view> words;
        std::function<bool(const TarmoOptions&)> holds;
    };
    const std::vector<Case> cases{
        {{}, [](const TarmoOptions& o) { return !o.headless && !o.frames && !o.checksums && !o.trace; }},
        {{"--headless"}, [](const TarmoOptions& o) { return o.headless; }},
        {{"--frames", "400"}, [](const TarmoOptions& o) { return o.frames == 400u && !o.headless; }},
        {{"--png", "out"}, [](const TarmoOptions& o) { return o.pngDirectory == "out" && !o.pngEvery && o.headless; }},
        {{"--checksums"}, [](const TarmoOptions& o) { return o.checksums && o.headless; }},
        {{"--input", "a.script"}, [](const TarmoOptions& o) { return o.inputPath == "a.script" && !o.headless; }},
        {{"--movie", "m.swf"}, [](const TarmoOptions& o) { return o.moviePath == "m.swf"; }},
        {{"--wav", "s.wav"}, [](const TarmoOptions& o) { return o.wavPath == "s.wav"; }},
        {{"--trace"}, [](const TarmoOptions& o) { return o.trace && !o.headless; }},
        {{"--help"}, [](const TarmoOptions& o) { return o.help && !o.version; }},
        {{"--version"}, [](const TarmoOptions& o) { return o.version && !o.help; }},
        {{"--png", "out", "--png-every", "50"}, [](const TarmoOptions& o) { return o.pngEvery == 50; }},
        {{"--png-every", "50", "--png", "out"}, [](const TarmoOptions& o) { return o.pngEvery == 50 && o.headless; }},
        {{"--frames", "5", "--checksums"}, [](const TarmoOptions& o) { return o.frames == 5u && o.checksums; }},
        {{"--movie", "m.swf", "--input", "a"}, [](const TarmoOptions& o) { return o.moviePath == "m.swf" && o.inputPath == "a"; }},
        {{"--wav", "s.wav", "--trace"}, [](const TarmoOptions& o) { return o.wavPath == "s.wav" && o.trace; }},
        {{"--headless", "--frames", "1"}, [](const TarmoOptions& o) { return o.headless && o.frames == 1u; }},
        // The largest count there is.
        {{"--frames", "1000000000"}, [](const TarmoOptions& o) { return o.frames == TarmoOptions::kMaxCount; }},
        // A value is taken as it is, even one that looks like an option.
        {{"--movie", "--trace"}, [](const TarmoOptions& o) { return o.moviePath == "--trace" && !o.trace; }},
        // A value after an equals sign, in the option's own word.
        {{"--frames=7", "--png=out", "--png-every=2"},
         [](const TarmoOptions& o) { return o.frames == 7u && o.pngDirectory == "out" && o.pngEvery == 2u; }},
        {{"--movie=a=b.swf"}, [](const TarmoOptions& o) { return o.moviePath == "a=b.swf"; }},
        {{"-h"}, [](const TarmoOptions& o) { return o.help; }},
        {{}, [](const TarmoOptions& o) { return !o.renderMode; }},
        {{"--render-mode", "gpu"}, [](const TarmoOptions& o) { return o.renderMode == "gpu" && !o.headless; }},
        {{"--render-mode=cpu"}, [](const TarmoOptions& o) { return o.renderMode == "cpu"; }},
        {{}, [](const TarmoOptions& o) { return !o.allowProcesses && !o.allowMicrophone; }},
        {{"--allow-processes"}, [](const TarmoOptions& o) { return o.allowProcesses && !o.headless; }},
        {{}, [](const TarmoOptions& o) { return !o.allowCamera; }},
        {{"--allow-camera"}, [](const TarmoOptions& o) { return o.allowCamera && !o.headless; }},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const std::string_view word : c.words)
            name += std::string(word) + " ";
        const auto result = parse(c.words);
        ASSERT_FALSE(result.error) << name << *result.error;
        EXPECT_TRUE(c.holds(result.options)) << name;
    }
}

TEST(TarmoOptionsTest, BadOptionsAreRefusedByName)
{
    struct Case {
        std::vector<std::string_view> words;
        const char* error;
    };
    const std::vector<Case> cases{
        {{"--frames", "0"}, "--frames needs a whole number from 1 to 1000000000"},
        {{"--frames", "x"}, "--frames needs a whole number from 1 to 1000000000"},
        {{"--frames", "-3"}, "--frames needs a whole number from 1 to 1000000000"},
        {{"--frames", "12x"}, "--frames needs a whole number from 1 to 1000000000"},
        {{"--frames", "1000000001"}, "--frames needs a whole number from 1 to 1000000000"},
        {{"--frames", "99999999999999999999999"}, "--frames needs a whole number from 1 to 1000000000"},
        {{"--frames"}, "--frames needs a value"},
        {{"--png"}, "--png needs a value"},
        {{"--png", ""}, "--png needs a value"},
        {{"--png-every", "50"}, "--png-every needs --png"},
        {{"--png", "out", "--png-every", "0"}, "--png-every needs a whole number from 1 to 1000000000"},
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"game.swf"}, "unknown option 'game.swf'"},
        {{"--checksums", "-x"}, "unknown option '-x'"},
        {{"--input"}, "--input needs a value"},
        {{"--input="}, "--input needs a value"},
        {{"--frames=0"}, "--frames needs a whole number from 1 to 1000000000"},
        {{"--trace=1"}, "--trace takes no value"},
        {{"--allow-processes=yes"}, "--allow-processes takes no value"},
        {{"--bogus=1"}, "unknown option '--bogus'"},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const std::string_view word : c.words)
            name += std::string(word) + " ";
        const auto result = parse(c.words);
        ASSERT_TRUE(result.error) << name;
        EXPECT_EQ(*result.error, c.error) << name;
    }
}

TEST(TarmoOptionsTest, VersionNamesTheProgramAndThePlayer)
{
    EXPECT_EQ(runtime::tarmoVersion(), std::string("tarmo version ") + TARMO_VERSION + "\nplayer version "
                                           + vello::PlayerVersion::kVersionText + "\n");
    // Every option is in the help text.
    const std::string usage = runtime::tarmoUsage();
    for (const char* option : {"--headless", "--frames", "--png ", "--png-every", "--input", "--checksums", "--movie",
                               "--wav", "--trace", "--help", "--version"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}

} // namespace
