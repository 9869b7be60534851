// The application's start and life cycle through the delegate, over the game: the launch
// and invoke arguments, the API versions of the descriptor namespaces, the events of the
// launch in their order, a launch without a descriptor, resignation, activation and
// termination, the posted messages' wake, the last window's close, and the runtime's
// security callout.
#include "shell/ios/AppController.h"
#include "shell/ios/AppDirectories.h"
#include "api/desktop/application/ApplicationObject.h"
#include "api/display/WindowInitOptionsObject.h"
#include "api/display/WindowObject.h"
#include "shell/ios/ApplicationStart.h"
#include "shell/ios/SecurityManagerCallout.h"
#include "shell/ios/TarmoRun.h"
#include "shell/ios/TarmoRuntime.h"
#include "shell/ios/tests/CommandRun.h"

#include "api/events/EventDispatcherObject.h"
#include "api/events/EventObject.h"
#include "net/http/UrlResolution.h"
#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityContextTable.h"
#include "net/http/security/ScriptPlayerHandle.h"
#include "player/host/CTWindow.h"
#include "player/host/LinuxPlayer.h"
#include "player/movie/ScriptPlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "platform/Window.h"
#include "vm/exec/FunctionObject.h"
#include "vm/core/ClassClosure.h"
#include "vm/builtins/ErrorObject.h"
#include "vm/core/VTable.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/StringHolders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using runtime::ApplicationStart;
using runtime::CTAppController;
using runtime::TarmoOptions;
using runtime::TarmoRun;
using runtime::TarmoRunHooks;
using runtime::TarmoRuntime;

using tarmotest::outputPath;
using tarmotest::writeScript;

std::string text(const ovrik::String* string)
{
    if (!string)
        return "null";
    ovrik::Utf8StringHolder holder(string);
    return holder.c_str() ? holder.c_str() : "";
}

// A script function that writes the events it is called with into `g_log`: the type,
// and for an invoke event its arguments, for a status event its code.
std::vector<std::string>* g_log = nullptr;
// The listeners' code: the root movie's.
ovrik::PlayerCodeContext* g_context = nullptr;

class LoggingListener final : public ovrik::FunctionObject {
public:
    // No fields of its own: the function class's instances have the size of theirs.
    LoggingListener(ovrik::VTable* vtable, ovrik::ScriptObject* delegate)
        : FunctionObject(vtable, delegate, nullptr)
    {
    }
    ovrik::Atom call(int32_t argc, ovrik::Atom* argv) override
    {
        auto* event = argc > 0 && ovrik::isObject(argv[1]) ? ovrik::atomPtr<ovrik::EventObject>(argv[1]) : nullptr;
        std::string entry = event ? text(event->typeString()) : "?";
        ovrik::PlayerToplevel* toplevel = TarmoRuntime::current()->toplevel();
        if (entry == "invoke" || entry == "status") {
            const char* member = entry == "invoke" ? "arguments" : "code";
            const ovrik::Atom value =
                toplevel->getPublicProperty(argv[1], toplevel->core()->internConstantString(member));
            entry += " " + text(toplevel->core()->atomToString(value));
        }
        if (entry == "exiting" && event->get_cancelable())
            entry += " cancelable";
        if (entry == "closing" || entry == "close") {
            auto* window = dynamic_cast<ovrik::WindowObject*>(TarmoRuntime::current()->core()->mainWindow());
            entry += window && window->isClosed() ? " closed" : " open";
        }
        if (g_log)
            g_log->push_back(entry);
        return ovrik::undefinedAtom;
    }
    ovrik::CodeContext* getFunctionCodeContext() const override { return g_context; }
};

// Registers a logging listener as the root movie's code would.
void listen(vello::CorePlayer& player, ovrik::EventDispatcherObject* target, const char* type)
{
    TarmoRuntime* runtime = TarmoRuntime::current();
    ovrik::PlayerToplevel* toplevel = runtime->toplevel();
    ovrik::ClassClosure* functionClass = toplevel->functionClass();
    ovrik::VTable* vtable = functionClass->ivtable();
    auto* listener = new (runtime->collector(), vtable) LoggingListener(vtable, functionClass->prototypePtr());
    if (!g_context)
        g_context = new (runtime->collector()) ovrik::PlayerCodeContext(player.m_rootMovie, runtime->domainEnvironment());
    ovrik::ExceptionRecord* thrown = runtime->core()->callInFrame(g_context, [&] {
        target->addListener(runtime->core()->internConstantString(type), listener, false, 0, false);
    });
    EXPECT_EQ(thrown ? text(runtime->core()->atomToString(thrown->atom())) : "", "") << type;
}

struct PlayedRun {
    int code = -1;
    std::string said;
};

PlayedRun play(TarmoOptions options, TarmoRunHooks hooks = {})
{
    options.headless = true;
    hooks.out = std::tmpfile();
    hooks.err = std::tmpfile();
    std::FILE* err = hooks.err;
    std::FILE* out = hooks.out;
    PlayedRun played;
    {
        TarmoRun run(std::move(options), std::move(hooks));
        EXPECT_FALSE(run.prepare());
        played.code = run.play();
    }
    played.said = tarmotest::drain(err);
    tarmotest::drain(out);
    return played;
}

TEST(AppControllerTest, LaunchArgumentsAndInvokeArguments)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(runtime::invokeArguments(std::nullopt, V{"a", "--", "b", "c"}), (V{"b", "c"}));
    EXPECT_EQ(runtime::invokeArguments(std::nullopt, V{"a", "b"}), V{});
    EXPECT_EQ(runtime::invokeArguments(std::string("app://x"), V{"a", "--", "b"}), V{"app://x"});
    EXPECT_EQ(runtime::launchArguments(V{"tarmo", "-RegisterForSystemEvents", "x"}, V{}), (V{"tarmo", "x"}));
    EXPECT_EQ(runtime::launchArguments(V{"tarmo"}, V{}), V{"tarmo"});
    EXPECT_EQ(runtime::launchArguments(V{"tarmo", "-psn_0_1", "y"}, V{"f.txt"}), (V{"tarmo", "f.txt"}));

    // Files before the entry are queued only after "-psn_".
    CTAppController serial({"tarmo", "-psn_0_1"});
    EXPECT_TRUE(serial.openFiles({"a.txt"}));
    EXPECT_EQ(serial.openQueue(), V{"a.txt"});
    CTAppController plain({"tarmo", "-other"});
    EXPECT_TRUE(plain.openFiles({"a.txt"}));
    EXPECT_EQ(plain.openQueue(), V{});
}

TEST(AppControllerTest, EachDescriptorNamespaceSelectsItsApiVersion)
{
    const std::vector<std::pair<const char*, int32_t>> rows{
        {"1.0", 661}, {"1.1", 661}, {"1.5", 663}, {"1.5.1", 664}, {"1.5.2", 666},
        {"1.5.3", 666}, {"2.0", 668}, {"2.5", 669}, {"2.6", 671},
    };
    for (const auto& [version, api] : rows)
        EXPECT_EQ(runtime::apiVersionForNamespace(std::string(runtime::kDescriptorNamespacePrefix) + version), api)
            << version;
    EXPECT_EQ(runtime::apiVersionForNamespace("http://tarmo.invalid/application/2.7"), 659);
    EXPECT_EQ(runtime::apiVersionForNamespace("http://tarmo.invalid/application/2.6 "), 659);
    EXPECT_EQ(runtime::apiVersionForNamespace(""), 659);
}

TEST(AppControllerTest, TheLaunchLoadsTheRootMovieThenResizeStatusAndInvokeInThatOrder)
{
    std::vector<std::string> log;
    g_log = &log;
    g_context = nullptr;
    TarmoOptions options;
    options.frames = 5;
    TarmoRunHooks hooks;
    std::string rootUrl;
    hooks.playerMade = [&](TarmoRun& run) {
        TarmoRuntime* runtime = TarmoRuntime::current();
        ovrik::ApplicationObject* application = runtime->applicationObject();
        ASSERT_NE(application, nullptr);
        EXPECT_NE(application->get_applicationDescriptor(), nullptr) << "the descriptor was read";
        EXPECT_EQ(text(application->appDomainName()), "#appid/invalid.tarmo.TestApp");
        // The storage path the File resolution gave is the support folder's id folder's
        // "Local Store".
        EXPECT_EQ(text(application->storagePath()),
                  runtime::applicationStorageDirectory(runtime->core()).value_or("no storage"));
        EXPECT_TRUE(text(application->storagePath()).ends_with("/invalid.tarmo.TestApp/Local Store"));
        EXPECT_EQ(run.player()->m_rootMovie->getHandle()->kind(), vello::ScriptPlayerHandle::kRuntimeRoot);
        EXPECT_EQ(runtime->rootScriptPlayer()->getHandle()->kind(), vello::ScriptPlayerHandle::kRuntimeRoot);
        EXPECT_EQ(text(application->get_runtimeVersion()), "2.6.0.19120");
        EXPECT_EQ(application->get_runtimePatchLevel(), 19120u);
        EXPECT_TRUE(application->get_autoExit());
        ovrik::ScriptObject* second = runtime->core()->secondApplication();
        EXPECT_TRUE(second && second != application) << "the core keeps a second application object";
        EXPECT_NE(ApplicationStart::initialWindow(), nullptr);
        listen(*run.player(), application, "status");
        listen(*run.player(), application, "invoke");
        if (auto* stage = static_cast<ovrik::EventDispatcherObject*>(runtime->core()->getStage()))
            listen(*run.player(), stage, "resize");
    };
    hooks.moviePlaying = [&](TarmoRun& run) {
        rootUrl = run.player()->loading().m_rootUrl.m_url.c_str();
        EXPECT_EQ(run.player()->version().apiVersion(), 671);
    };
    const PlayedRun run = play(options, hooks);
    EXPECT_EQ(run.code, 0) << run.said;
    EXPECT_EQ(rootUrl, "app:/game.swf");
    g_log = nullptr;
    EXPECT_TRUE(ApplicationStart::launchCompleted());
    EXPECT_EQ(log, (std::vector<std::string>{"resize", "status primary", "invoke "})) << run.said;
}

TEST(AppControllerTest, TheInitialWindowObjectBindsTheShellsWindowAndStageAndHearsItsLife)
{
    std::vector<std::string> log;
    g_log = &log;
    g_context = nullptr;
    TarmoOptions options;
    options.inputPath = writeScript("window-life.script", "3 terminate\n");
    TarmoRunHooks hooks;
    ovrik::WindowObject* window = nullptr;
    hooks.playerMade = [&](TarmoRun& run) {
        ovrik::PlayerAvmCore* core = TarmoRuntime::current()->core();
        window = dynamic_cast<ovrik::WindowObject*>(core->mainWindow());
        ASSERT_NE(window, nullptr);
        vello::CTWindow* platform = ApplicationStart::initialWindow();
        ASSERT_NE(platform, nullptr);
        EXPECT_EQ(window->platformWindow(), platform);
        EXPECT_EQ(platform->scriptWindow, window);
        EXPECT_EQ(window->getStage(), core->getStage()) << "the main display list keeps its stage";
        EXPECT_NE(window->ownedWindows(), nullptr);
        EXPECT_FALSE(window->isClosed());
        // The shell's options, as the platform window carries them.
        EXPECT_EQ(platform->type, vello::WindowInitOptions::kNormal);
        EXPECT_EQ(platform->systemChrome, vello::WindowInitOptions::kChromeStandard);
        EXPECT_FALSE(platform->transparent || platform->minimizable || platform->maximizable || platform->resizable);

        // A window a script makes later binds nothing and leaves the first alone.
        ovrik::PlayerToplevel* toplevel = TarmoRuntime::current()->toplevel();
        ovrik::ScriptObject* second = nullptr;
        ovrik::ExceptionRecord* thrown = core->callInFrame(TarmoRuntime::current()->codeContext(), [&] {
            ovrik::ScriptObject* made = toplevel->constructObject(
                toplevel->getPlayerClass(ovrik::playerglobal::cid::NativeWindowInitOptions), "");
            second = toplevel->constructObject(toplevel->getPlayerClass(ovrik::playerglobal::cid::NativeWindow), "o",
                                               made);
        });
        EXPECT_EQ(thrown, nullptr);
        auto* later = dynamic_cast<ovrik::WindowObject*>(second);
        ASSERT_NE(later, nullptr);
        EXPECT_TRUE(later->isClosed());
        EXPECT_EQ(later->getStage(), nullptr);
        EXPECT_EQ(core->mainWindow(), window);
        EXPECT_EQ(platform->scriptWindow, window);
        EXPECT_EQ(window->getStage(), core->getStage());

        // Showing reaches the platform window of the bound object only.
        auto elsewhere = platform::makeRef<platform::Window>();
        elsewhere->makeKeyAndVisible();
        later->show();
        EXPECT_FALSE(platform->isActive());
        window->show();
        EXPECT_TRUE(platform->isActive());

        listen(*run.player(), window, "activate");
        listen(*run.player(), window, "closing");
        listen(*run.player(), window, "close");
        listen(*run.player(), TarmoRuntime::current()->applicationObject(), "status");
    };
    const PlayedRun run = play(options, hooks);
    g_log = nullptr;
    EXPECT_EQ(run.code, 0) << run.said;
    // The player's activation broadcast, then the launch's activation of the window before
    // the application's "primary"; the termination sends a plain "closing" while the window
    // is open, then "close" once it has closed.
    EXPECT_EQ(log, (std::vector<std::string>{"activate", "activate", "status primary", "closing open", "close closed"}))
        << run.said;
}

TEST(AppControllerTest, AFirstWindowWithoutOptionsBindsThenRaisesTheNullArgument)
{
    TarmoOptions options;
    options.frames = 3;
    TarmoRunHooks hooks;
    hooks.playerMade = [&](TarmoRun&) {
        ovrik::PlayerAvmCore* core = TarmoRuntime::current()->core();
        vello::CTWindow* platform = ApplicationStart::initialWindow();
        ASSERT_NE(platform, nullptr);
        // As before the shell's window object: the platform window without a script peer.
        platform->hasScriptWindow = false;
        platform->scriptWindow = nullptr;
        core->setMainWindow(nullptr);
        ovrik::PlayerToplevel* toplevel = TarmoRuntime::current()->toplevel();
        ovrik::ScriptObject* made = nullptr;
        ovrik::ExceptionRecord* thrown = core->callInFrame(TarmoRuntime::current()->codeContext(), [&] {
            made = toplevel->constructObject(toplevel->getPlayerClass(ovrik::playerglobal::cid::NativeWindow), "o",
                                             static_cast<ovrik::ScriptObject*>(nullptr));
        });
        ASSERT_NE(thrown, nullptr);
        auto* error = dynamic_cast<ovrik::ErrorObject*>(ovrik::atomPtr<ovrik::ScriptObject>(thrown->atom()));
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(text(error->traits()->name()), "TypeError");
        EXPECT_NE(text(core->atomToString(thrown->atom())).find("2007"), std::string::npos);
        EXPECT_NE(text(core->atomToString(thrown->atom())).find("initOptions"), std::string::npos);
        auto* window = dynamic_cast<ovrik::WindowObject*>(core->mainWindow());
        ASSERT_NE(window, nullptr) << "the binding happened before the check";
        EXPECT_EQ(platform->scriptWindow, window);
        EXPECT_EQ(window->getStage(), core->getStage());
    };
    EXPECT_EQ(play(options, hooks).code, 0);
}

TEST(AppControllerTest, WithoutTheDescriptorNoMovieLoadsAndTheRunEndsWithOne)
{
    const std::filesystem::path bundle = outputPath("no-descriptor/Tarmo.app");
    std::filesystem::create_directories(bundle);
    std::filesystem::copy_file(std::filesystem::path(TARMO_BUNDLE_DIR) / "Info.plist", bundle / "Info.plist",
                               std::filesystem::copy_options::overwrite_existing);
    TarmoOptions options;
    options.frames = 5;
    TarmoRunHooks hooks;
    hooks.bundlePath = bundle.string();
    bool loaded = false;
    hooks.moviePlaying = [&](TarmoRun&) { loaded = true; };
    const PlayedRun run = play(options, hooks);
    EXPECT_EQ(run.code, 1);
    EXPECT_FALSE(loaded);
    EXPECT_NE(run.said.find("tarmo: no application descriptor at " + (bundle / "META-INF/Tarmo/application.xml").string()
                            + "\n"),
              std::string::npos)
        << run.said;
}

TEST(AppControllerTest, ActivationInvokesTerminationActsOnceAndEndsWithZero)
{
    TarmoOptions options;
    options.inputPath = writeScript("app-life.script", "2 resign\n3 resign\n4 activate\n5 activate\n6 terminate\n");
    TarmoRunHooks hooks;
    std::vector<std::string> log;
    g_log = &log;
    g_context = nullptr;
    hooks.moviePlaying = [&](TarmoRun& run) {
        ovrik::ApplicationObject* application = TarmoRuntime::current()->applicationObject();
        listen(*run.player(), application, "invoke");
        listen(*run.player(), application, "exiting");
        listen(*run.player(), application, "activate");
        listen(*run.player(), application, "deactivate");
        TarmoRuntime::current()->exitApplication(7, 0);
    };
    const PlayedRun run = play(options, hooks);
    g_log = nullptr;
    // The termination closes the window, whose close records 0 over the earlier code.
    EXPECT_EQ(run.code, 0) << run.said;
    // The launch's activation and invoke, the resignation's "deactivate", then for the one
    // activation that followed a resignation "activate" before its invoke (neither invoke
    // with arguments), then the termination's two "exiting": the window's cancelable one,
    // then the plain one.
    EXPECT_EQ(log, (std::vector<std::string>{"activate", "invoke ", "deactivate", "activate", "invoke ",
                                             "exiting cancelable", "exiting"}));
}

TEST(AppControllerTest, TerminationTwiceActsOnce)
{
    std::vector<std::string> log;
    g_log = &log;
    g_context = nullptr;
    TarmoOptions options;
    options.frames = 50;
    TarmoRunHooks hooks;
    hooks.moviePlaying = [&](TarmoRun& run) {
        listen(*run.player(), TarmoRuntime::current()->applicationObject(), "exiting");
        TarmoRuntime::current()->exitApplication(3, 0);
        CTAppController* controller = CTAppController::current();
        controller->willTerminate(*platform::Application::shared());
        controller->willTerminate(*platform::Application::shared());
        EXPECT_EQ(ApplicationStart::initialWindow(), nullptr) << "the window closed at once";
    };
    const PlayedRun run = play(options, hooks);
    g_log = nullptr;
    EXPECT_EQ(run.code, 0) << run.said;
    EXPECT_EQ(log, (std::vector<std::string>{"exiting cancelable", "exiting"}));
}

TEST(AppControllerTest, APendingDrainCoalescesASecondWake)
{
    TarmoOptions options;
    options.frames = 3;
    TarmoRunHooks hooks;
    hooks.moviePlaying = [&](TarmoRun&) {
        CTAppController* controller = CTAppController::current();
        ASSERT_NE(controller, nullptr);
        EXPECT_FALSE(controller->asyncNotificationPending());
        controller->notifyASyncMessages();
        controller->notifyASyncMessages();
        EXPECT_TRUE(controller->asyncNotificationPending());
        controller->processASyncMessages();
        EXPECT_FALSE(controller->asyncNotificationPending()) << "a post after the drain schedules a new one";
    };
    EXPECT_EQ(play(options, hooks).code, 0);
}

TEST(AppControllerTest, TheLastWindowClosedExitsWhateverTheAutoExitSetterWasGiven)
{
    for (const bool autoExit : {false, true}) {
        TarmoOptions options;
        options.frames = 3;
        TarmoRunHooks hooks;
        bool recorded = false;
        int32_t code = -1;
        hooks.moviePlaying = [&](TarmoRun&) {
            CTAppController* controller = CTAppController::current();
            // The setter is ignored: autoExit stays true.
            TarmoRuntime::current()->applicationObject()->set_autoExit(autoExit);
            controller->setInSystemInitiatedExitSequence(true);
            ApplicationStart::initialWindow()->close();
            recorded = controller->exitCodeRecorded();
            code = controller->exitCode();
            EXPECT_EQ(ApplicationStart::initialWindow(), nullptr);
        };
        play(options, hooks);
        EXPECT_TRUE(recorded) << autoExit;
        EXPECT_EQ(code, 0) << autoExit;
    }
}

TEST(AppControllerTest, TheSecurityCalloutsPermissionsAndAppUrls)
{
    TarmoOptions options;
    options.frames = 2;
    TarmoRunHooks hooks;
    hooks.moviePlaying = [&](TarmoRun& run) {
        TarmoRuntime* runtime = TarmoRuntime::current();
        runtime::SecurityManagerCallout* callout = runtime->securityCallout();
        ASSERT_NE(callout, nullptr);
        ovrik::PlayerAvmCore* core = runtime->core();
        auto str = [&](const char* t) { return core->newStringUTF8(t); };
        vello::SecurityContext* application = runtime->contentSandbox();
        ASSERT_NE(application, nullptr);
        EXPECT_EQ(application->getSandboxType(), vello::kSandboxApplication);
        ASSERT_NE(application->getSecurityDomain(0), nullptr);
        EXPECT_TRUE(application->getSecurityDomain(0)->inUse()) << "the content's domain is marked";
        vello::UrlResolution remoteUrl;
        remoteUrl.setUrl("http://remote.invalid/a.swf", vello::UrlResolution::kUtf8Mode, false);
        vello::SecurityContext* remote = run.player()->securityContexts().getContextForUrl(remoteUrl, 10);
        ASSERT_NE(remote, nullptr);
        vello::SecurityContext* own = runtime->applicationSandbox();

        EXPECT_EQ(callout->checkRuntimePermission(str("fileRead"), application), nullptr);
        ovrik::ExceptionRecord* refused = callout->checkRuntimePermission(str("clipboard"), application);
        ASSERT_NE(refused, nullptr);
        auto* error = dynamic_cast<ovrik::ErrorObject*>(ovrik::atomPtr<ovrik::ScriptObject>(refused->atom()));
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(text(error->traits()->name()), "SecurityError");
        EXPECT_EQ(text(core->atomToString(runtime->toplevel()->getPublicProperty(refused->atom(), str("message")))),
                  "clipboard");
        EXPECT_NE(callout->checkRuntimePermission(str("file"), remote), nullptr);
        if (own && own->getSandboxType() == vello::kSandboxRuntime) {
            EXPECT_EQ(callout->checkRuntimePermission(str("anything"), own), nullptr);
        }

        struct Case {
            const char* url;
            const char* base;
            const char* answer;
        };
        const std::vector<Case> cases{
            {"images/a.png", "app:/swf/main.swf", "app:/swf/images/a.png"},
            {"/x.png", "app:/swf/main.swf", "app:/x.png"},
            {"page.html?x=1", "app:/dir/index.html", "app:/dir/page.html?x=1"},
            {"http://x/a.png", "app:/dir/index.html", "null"},
            {"a.png", "http://host/dir/index.html", "null"},
            {"../../etc/passwd", "app:/a/b.swf", "null"},
            {"../c.png", "app-storage:/a/b.swf", "app-storage:/c.png"},
        };
        for (const Case& c : cases)
            EXPECT_EQ(text(callout->resolveAppUrl(str(c.url), str(c.base))), c.answer) << c.url << " on " << c.base;
        EXPECT_EQ(text(callout->canonicalAppUrl(str("APP:/x"))), "app:/x");
        EXPECT_EQ(text(callout->canonicalAppUrl(str("http://x/y"))), "null");
        EXPECT_EQ(text(callout->getApplicationId()), "invalid.tarmo.TestApp");
        EXPECT_EQ(text(callout->getApplicationHash()), "");
        EXPECT_FALSE(callout->isPublisherIDDeprecated());
        EXPECT_TRUE(text(callout->getSharedSupportPath()).ends_with("/Quenby/Tarmo"));
    };
    EXPECT_EQ(play(options, hooks).code, 0);
}

} // namespace
