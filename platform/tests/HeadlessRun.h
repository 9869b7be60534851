// Runs a test application on the headless backend from a script.
#pragma once

#include "platform/Application.h"
#include "platform/HeadlessBackend.h"
#include "platform/InputScript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::testing {

struct HeadlessRun {
    int code = -1;
    std::vector<std::string> log;
};

inline HeadlessRun runHeadless(std::string_view scriptText, const LoadMainInterface& load, HeadlessConfig config = {},
                               const std::function<void(HeadlessBackend&)>& after = {})
{
    HeadlessRun run;
    InputScriptResult script = parseInputScript(scriptText);
    EXPECT_FALSE(script.error) << *script.error;
    config.log = [&run](const std::string& line) { run.log.push_back(line); };
    HeadlessBackend backend(std::move(config), std::move(script.script));
    char name[] = "test";
    char* argv[] = {name, nullptr};
    run.code = applicationMain(1, argv, backend, nullptr, load);
    if (after)
        after(backend);
    return run;
}

} // namespace platform::testing
