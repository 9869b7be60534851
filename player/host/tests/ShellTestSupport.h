// An application on the headless backend whose delegate offers the shell's content
// window and stand-alone controller, as the tarmo command's does, and a record of what
// happened at which virtual millisecond.
#pragma once

#include "player/host/ShellDelegate.h"
#include "player/host/StandaloneViewController.h"

#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/HeadlessBackend.h"
#include "platform/InputScript.h"
#include "platform/Window.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vello::test {

class ShellTestDelegate final : public platform::ApplicationDelegate, public ShellDelegate {
public:
    explicit ShellTestDelegate(std::function<void(ShellTestDelegate&)> launch)
        : m_launch(std::move(launch))
    {
    }

    platform::Window* window() const override { return m_window.get(); }
    platform::Window* contentWindow() const override { return m_window.get(); }
    CTStandaloneViewController* controller() const override { return m_controller.get(); }
    bool inSystemInitiatedExitSequence() const override { return exitSequence; }

    bool didFinishLaunching(platform::Application&) override
    {
        m_window->makeKeyAndVisible();
        m_launch(*this);
        return true;
    }

    bool exitSequence = false;

private:
    std::function<void(ShellTestDelegate&)> m_launch;
    platform::Ref<platform::Window> m_window = platform::makeRef<platform::Window>();
    platform::Ref<CTStandaloneViewController> m_controller = platform::makeRef<CTStandaloneViewController>();
};

// Runs the script (its end bounds the run) with the delegate calling `launch` once the
// application has launched; answers the exit code.
inline int runShell(std::string_view scriptText, std::function<void(ShellTestDelegate&)> launch,
                    platform::HeadlessConfig config = {})
{
    platform::InputScriptResult script = platform::parseInputScript(scriptText);
    EXPECT_FALSE(script.error) << *script.error;
    config.log = [](const std::string&) {};
    platform::HeadlessBackend backend(std::move(config), std::move(script.script));
    return platform::applicationMain(0, nullptr, backend, nullptr, [&](platform::Application&) {
        return std::make_unique<ShellTestDelegate>(std::move(launch));
    });
}

// "what@ms" at the process clock's virtual milliseconds.
inline std::string stamped(const std::string& what)
{
    return what + "@" + std::to_string(platform::monotonicNanoseconds() / 1'000'000);
}

} // namespace vello::test
