// The tarmo command run in process as `main` runs it, with what it printed captured, and
// the readings of what it printed.
#pragma once

#include "shell/ios/TarmoRun.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarmotest {

// What a command printed, and its exit code.
struct Command {
    int code = -1;
    std::string out;
    std::string err;
};

// Everything written to `file`, which is closed.
inline std::string drain(std::FILE* file)
{
    std::rewind(file);
    std::string text;
    char buffer[4096];
    while (const size_t got = std::fread(buffer, 1, sizeof buffer, file))
        text.append(buffer, got);
    std::fclose(file);
    return text;
}

// The lines of a text, without their newlines.
inline std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        result.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return result;
}

// The summary without its wall time, the one thing two runs may disagree on.
inline std::string withoutWallTime(const std::string& text)
{
    return std::regex_replace(text, std::regex(R"([0-9.]+ wall s)"), "wall s");
}

// Runs the command line `words` with `hooks`, its output and errors going to files of
// its own.
inline Command runCommand(const std::vector<std::string>& words, runtime::TarmoRunHooks hooks = {})
{
    hooks.out = std::tmpfile();
    hooks.err = std::tmpfile();
    std::FILE* out = hooks.out;
    std::FILE* err = hooks.err;
    const std::vector<std::string_view> arguments(words.begin(), words.end());
    Command command;
    command.code = runtime::TarmoRun::main(arguments, std::move(hooks));
    command.out = drain(out);
    command.err = drain(err);
    return command;
}

#ifdef TARMO_SHELL_TEST_OUTPUT
// A file of the test's own under the build tree, its folder made.
inline std::string outputPath(const std::string& name)
{
    const std::filesystem::path path = std::filesystem::path(TARMO_SHELL_TEST_OUTPUT) / "output" / name;
    std::filesystem::create_directories(path.parent_path());
    return path.string();
}

// An input script of the test's own, written there.
inline std::string writeScript(const std::string& name, const std::string& text)
{
    const std::string path = outputPath(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}
#endif

} // namespace tarmotest
