// The program's entry point. On the target it hands control to the application
// framework; here it runs the tarmo command: the options, one run of the game (or the
// movie named) in a window or headless, and the summary.
#include "shell/ios/TarmoRun.h"

#include <string_view>
#include <vector>

int main(int argc, char** argv)
{
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return runtime::TarmoRun::main(arguments);
}
