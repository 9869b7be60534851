// The program's entry point. On the target it hands control to the application
// framework; here it runs the tarmo command: the options, one run of the game (or the
// movie named) in a window or headless, and the summary.
#include "shell/ios/TarmoRun.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

int main(int argc, char** argv)
{
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    runtime::TarmoRunHooks hooks;
    hooks.exitFollows = true;
    const int status = runtime::TarmoRun::main(arguments, std::move(hooks));
    // The run left its player, globals and heap to the exit, so no destructor or exit
    // handler runs after it; the streams, a pipe's buffer among them, are flushed here.
    std::fflush(nullptr);
    std::_Exit(status);
}
