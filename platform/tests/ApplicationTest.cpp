#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/NotificationCenter.h"
#include "platform/Screen.h"
#include "platform/TextInput.h"
#include "platform/Timer.h"
#include "platform/ViewController.h"
#include "platform/Window.h"
#include "platform/tests/HeadlessRun.h"

#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <vector>

namespace {

using platform::Application;
using platform::makeRect;
using platform::makeRef;
using platform::Point;
using platform::Ref;
using platform::RunLoop;
using platform::View;
using platform::Window;
using platform::testing::runHeadless;

std::string stamp(const std::string& what)
{
    return what + "@" + std::to_string(platform::monotonicNanoseconds() / 1'000'000);
}

// Records its messages with the virtual milliseconds at which they came.
class RecordingDelegate : public platform::ApplicationDelegate {
public:
    explicit RecordingDelegate(std::vector<std::string>& record)
        : m_record(record)
    {
        m_window = makeRef<Window>();
    }
    Window* window() const override { return m_window.get(); }

    bool didFinishLaunching(Application&) override
    {
        m_record.push_back(stamp("launch"));
        m_window->makeKeyAndVisible();
        if (launch)
            launch();
        return true;
    }
    void willResignActive(Application&) override { m_record.push_back(stamp("resign")); }
    void didBecomeActive(Application&) override { m_record.push_back(stamp("activate")); }
    void didReceiveMemoryWarning(Application&) override { m_record.push_back(stamp("memwarn")); }
    void willTerminate(Application&) override { m_record.push_back(stamp("terminate")); }

    std::function<void()> launch;

protected:
    std::vector<std::string>& m_record;
    Ref<Window> m_window;
};

TEST(ApplicationTest, LaunchComesBeforeTheFirstTurnAndTerminateGivesTheCode)
{
    std::vector<std::string> record;
    int turns = 0;
    RunLoop::HookId hook = 0;
    const auto run = runHeadless("", [&](Application& application) {
        auto delegate = std::make_unique<RecordingDelegate>(record);
        delegate->launch = [&] {
            hook = RunLoop::main().addDisplayHook([&] { ++turns; });
            RunLoop::main().postNextTurn([&] {
                record.push_back("next turn in turn " + std::to_string(turns + 1));
                application.terminate(3);
            });
        };
        return delegate;
    });
    RunLoop::main().removeDisplayHook(hook);
    EXPECT_EQ(run.code, 3);
    EXPECT_EQ(record, (std::vector<std::string>{"launch@0", "next turn in turn 1"}));
}

// A run's leftovers (an item posted in its last turn, a repeating timer) die with it: the next run in the process starts empty and ends at its own terminate.
TEST(ApplicationTest, ASecondRunInTheProcessStartsWithAnEmptyLoop)
{
    std::vector<std::string> record;
    const auto first = runHeadless("", [&](Application& application) {
        auto delegate = std::make_unique<RecordingDelegate>(record);
        delegate->launch = [&] {
            platform::Timer::schedule(RunLoop::main(), 0.01, true, [&](platform::Timer&) { record.push_back("first's timer"); });
            RunLoop::main().postNextTurn([&] {
                application.terminate(1);
                RunLoop::main().post([&] { record.push_back("first's last item"); });
            });
        };
        return delegate;
    });
    EXPECT_EQ(first.code, 1);
    record.clear();
    const auto second = runHeadless("", [&](Application& application) {
        auto delegate = std::make_unique<RecordingDelegate>(record);
        delegate->launch = [&] {
            RunLoop::main().postNextTurn([&] {
                record.push_back("second's item");
                application.terminate(2);
            });
        };
        return delegate;
    });
    EXPECT_EQ(second.code, 2);
    EXPECT_EQ(record, (std::vector<std::string>{"launch@0", "second's item"}));
}

TEST(ApplicationTest, LifeCycleMessagesArriveAtTheirTimesInOrder)
{
    std::vector<std::string> record;
    // The memory warning also reaches the observers of the default center, after the
    // delegate.
    platform::ObserverToken observer = platform::NotificationCenter::defaultCenter().addObserver(
        platform::kMemoryWarningNotification, nullptr, [&](const platform::Notification&) { record.push_back("observed"); });
    const auto run = runHeadless("1 resign\n2 activate\n2.5 memwarn\n3 terminate\nend 9\n", [&](Application&) {
        return std::make_unique<RecordingDelegate>(record);
    });
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(record, (std::vector<std::string>{"launch@0", "resign@1000", "activate@2000", "memwarn@2500",
                                                "observed", "terminate@3000"}));
}

TEST(ApplicationTest, ResigningPostsTheBackgroundNoticeBeforeTheDelegateHears)
{
    std::vector<std::string> record;
    platform::ObserverToken observer = platform::NotificationCenter::defaultCenter().addObserver(
        platform::kApplicationDidEnterBackgroundNotification, nullptr,
        [&](const platform::Notification&) { record.push_back(stamp("background")); });
    const auto run = runHeadless("1 resign\n2 activate\nend 3\n", [&](Application&) {
        return std::make_unique<RecordingDelegate>(record);
    });
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(record, (std::vector<std::string>{"launch@0", "background@1000", "resign@1000", "activate@2000"}));
}

TEST(ApplicationTest, OpenURLIsLoggedAndRefused)
{
    bool answer = true;
    const auto run = runHeadless("", [&](Application& application) {
        answer = application.openURL("http://example.com/x");
        return nullptr;
    });
    EXPECT_FALSE(answer);
    EXPECT_EQ(run.log, std::vector<std::string>{"openURL http://example.com/x"});
}

// Records every touch message as "phase view (x,y) t=timestamp" per touch.
class TouchView final : public View {
public:
    TouchView(const platform::Rect& frame, std::string name, std::vector<std::string>& record)
        : View(frame)
        , m_name(std::move(name))
        , m_record(record)
    {
    }

    void touchesBegan(const platform::TouchSet& touches, const platform::Event&) override { note("began", touches); }
    void touchesMoved(const platform::TouchSet& touches, const platform::Event&) override { note("moved", touches); }
    void touchesEnded(const platform::TouchSet& touches, const platform::Event&) override { note("ended", touches); }
    void touchesCancelled(const platform::TouchSet& touches, const platform::Event&) override
    {
        note("cancelled", touches);
    }

    std::vector<const platform::Touch*> seen;

private:
    ~TouchView() override = default;

    void note(const char* phase, const platform::TouchSet& touches)
    {
        std::string line = std::string(phase) + " " + m_name;
        for (const auto& touch : touches) {
            const Point p = touch->locationInView(this);
            char text[64];
            std::snprintf(text, sizeof text, " %d(%.1f,%.1f)t%.2f", touch->finger(), p.x, p.y, touch->timestamp());
            line += text;
            seen.push_back(touch.get());
        }
        m_record.push_back(line);
    }

    std::string m_name;
    std::vector<std::string>& m_record;
};

struct TouchCase {
    const char* name;
    const char* script;
    std::vector<std::string> expected;
};

TEST(ApplicationTest, TouchesReachTheViewTheyBeganIn)
{
    const std::vector<TouchCase> cases{
        {"down and up", "0.5 down 1 100 200\n0.6 up 1 100 200\n",
         {"began a 1(50.0,150.0)t0.50", "ended a 1(50.0,150.0)t0.60"}},
        {"moves stay with the view", "0.5 down 1 100 200\n0.7 move 1 10 10\n0.8 cancel 1 10 10\n",
         {"began a 1(50.0,150.0)t0.50", "moved a 1(-40.0,-40.0)t0.70", "cancelled a 1(-40.0,-40.0)t0.80"}},
        {"two downs at one time are one message", "0.5 down 1 100 200\n0.5 down 2 60 60\n0.9 up 1 1 1\n0.9 up 2 1 1\n",
         {"began a 1(50.0,150.0)t0.50 2(10.0,10.0)t0.50", "ended a 1(-49.0,-49.0)t0.90 2(-49.0,-49.0)t0.90"}},
        {"hidden top view lets it through", "0.5 down 1 300 20\n0.6 up 1 300 20\n",
         {"began z 1(300.0,20.0)t0.50", "ended z 1(300.0,20.0)t0.60"}},
        {"front view takes its own", "0.5 down 1 20 420\n0.6 up 1 20 420\n",
         {"began c 1(10.0,10.0)t0.50", "ended c 1(10.0,10.0)t0.60"}},
        {"single-touch view keeps the second finger out",
         "0.5 down 1 20 420\n0.6 down 2 25 425\n0.7 move 2 30 430\n0.8 up 2 30 430\n0.9 up 1 20 420\n",
         {"began c 1(10.0,10.0)t0.50", "ended c 1(10.0,10.0)t0.90"}},
    };
    for (const TouchCase& testCase : cases) {
        std::vector<std::string> record;
        Ref<TouchView> viewA;
        runHeadless(testCase.script, [&](Application&) {
            auto delegate = std::make_unique<RecordingDelegate>(record);
            Window* window = delegate->window();
            window->addSubview(makeRef<TouchView>(makeRect(0, 0, 320, 480), "z", record));
            viewA = makeRef<TouchView>(makeRect(50, 50, 200, 300), "a", record);
            viewA->setMultipleTouchEnabled(true);
            auto hidden = makeRef<TouchView>(makeRect(250, 0, 70, 60), "b", record);
            hidden->setHidden(true);
            auto front = makeRef<TouchView>(makeRect(10, 410, 40, 40), "c", record);
            window->addSubview(viewA);
            window->addSubview(hidden);
            window->addSubview(front);
            return delegate;
        });
        ASSERT_FALSE(record.empty()) << testCase.name;
        record.erase(record.begin()); // the launch
        EXPECT_EQ(record, testCase.expected) << testCase.name;
    }
}

TEST(ApplicationTest, TouchKeepsOneObjectFromDownToUp)
{
    std::vector<std::string> record;
    Ref<TouchView> view;
    runHeadless("0.5 down 1 100 200\n0.55 move 1 101 200\n0.6 up 1 100 200\n", [&](Application&) {
        auto delegate = std::make_unique<RecordingDelegate>(record);
        view = makeRef<TouchView>(makeRect(50, 50, 200, 300), "a", record);
        delegate->window()->addSubview(view);
        return delegate;
    });
    ASSERT_EQ(view->seen.size(), 3u);
    EXPECT_EQ(view->seen[0], view->seen[1]);
    EXPECT_EQ(view->seen[0], view->seen[2]);
}

TEST(ApplicationTest, TouchPointsGoThroughARotatedSuperview)
{
    std::vector<std::string> record;
    runHeadless("0.5 down 1 170 250\n0.6 up 1 170 250\n", [&](Application&) {
        auto delegate = std::make_unique<RecordingDelegate>(record);
        auto rotated = makeRef<View>(makeRect(0, 0, 320, 480));
        rotated->setTransform(platform::AffineTransform::rotation(std::numbers::pi / 2));
        rotated->addSubview(makeRef<TouchView>(makeRect(0, 0, 320, 480), "r", record));
        delegate->window()->addSubview(rotated);
        return delegate;
    });
    // Screen (170, 250) is (10, 10) from the centre; a quarter turn back gives (10, -10).
    EXPECT_EQ(record, (std::vector<std::string>{"launch@0", "began r 1(170.0,230.0)t0.50",
                                                "ended r 1(170.0,230.0)t0.60"}));
}

TEST(ApplicationTest, AnimationStopsAfterTheTurnsItemsAndItsDuration)
{
    std::vector<std::string> record;
    runHeadless("", [&](Application&) {
        auto delegate = std::make_unique<RecordingDelegate>(record);
        auto view = makeRef<View>(makeRect(0, 0, 10, 10));
        delegate->window()->addSubview(view);
        delegate->launch = [&record, view] {
            View::animate(0.25, [&] { view->setCentre({100, 100}); },
                          [&record](bool finished) { record.push_back(stamp(finished ? "stopped" : "cut")); });
            record.push_back(view->centre() == Point{100, 100} ? "applied" : "not applied");
            RunLoop::main().postNextTurn([&record] { record.push_back(stamp("next turn")); });
        };
        return delegate;
    });
    EXPECT_EQ(record, (std::vector<std::string>{"launch@0", "applied", "next turn@0", "stopped@250"}));
}

// Rotates to the landscapes only.
class LandscapeController final : public platform::ViewController {
public:
    explicit LandscapeController(std::vector<std::string>& record)
        : m_record(record)
    {
    }
    bool shouldAutorotateToOrientation(int orientation) const override { return orientation == 3 || orientation == 4; }
    void willRotateToOrientation(int orientation, double duration) override
    {
        m_record.push_back(stamp("will rotate " + std::to_string(orientation) + " in " + std::to_string(int(duration * 1000))));
    }
    void didRotateFromOrientation(int orientation) override
    {
        m_record.push_back(stamp("did rotate from " + std::to_string(orientation)));
    }

private:
    std::vector<std::string>& m_record;
};

TEST(ApplicationTest, DeviceRotationNotifiesAndRotatesAnAgreeingController)
{
    std::vector<std::string> record;
    platform::ObserverToken token = platform::NotificationCenter::defaultCenter().addObserver(
        platform::Device::kOrientationDidChangeNotification, nullptr, [&](const platform::Notification&) {
            record.push_back(stamp("device " + std::to_string(platform::Device::current().orientation())));
        });
    runHeadless("1 rotate 2\n2 rotate 3\n", [&](Application&) {
        auto delegate = std::make_unique<RecordingDelegate>(record);
        delegate->window()->setRootViewController(makeRef<LandscapeController>(record));
        return delegate;
    });
    EXPECT_EQ(record, (std::vector<std::string>{"launch@0", "device 2@1000", "device 3@2000", "will rotate 3 in 300@2000",
                                                "did rotate from 1@2300"}));
    platform::Device::current().setOrientation(1);
}

TEST(ApplicationTest, ApplicationFrameLeavesOutTheStatusBarUnlessHidden)
{
    runHeadless("", [&](Application& application) {
        EXPECT_EQ(platform::Screen::main().applicationFrame(), makeRect(0, 20, 320, 460));
        application.setStatusBarHidden(true);
        EXPECT_EQ(platform::Screen::main().applicationFrame(), makeRect(0, 0, 320, 480));
        return nullptr;
    });
}

} // namespace

namespace {

// Writes down the keys that reach it, and may take the first responder.
class KeyView final : public View {
public:
    KeyView(std::string name, std::vector<std::string>& record, bool takesKeys)
        : View(makeRect(0, 0, 10, 10))
        , m_name(std::move(name))
        , m_record(record)
        , m_takesKeys(takesKeys)
    {
    }
    bool canBecomeFirstResponder() const override { return m_takesKeys; }
    void keyDown(const platform::KeyInput& key) override { note("down", key); }
    void keyUp(const platform::KeyInput& key) override { note("up", key); }

private:
    ~KeyView() override = default;

    void note(const char* phase, const platform::KeyInput& key)
    {
        std::string line = m_name + " " + phase + " ";
        line += key.named == platform::NamedKey::None ? std::string(1, char(key.character))
                                                      : "#" + std::to_string(int(key.named));
        m_record.push_back(stamp(line));
    }

    std::string m_name;
    std::vector<std::string>& m_record;
    bool m_takesKeys;
};

// A window that writes down the keys the chain hands it.
class KeyWindow final : public Window {
public:
    explicit KeyWindow(std::vector<std::string>& record)
        : m_record(record)
    {
    }
    void keyDown(const platform::KeyInput&) override { m_record.push_back("window down"); }
    void keyUp(const platform::KeyInput&) override { m_record.push_back("window up"); }

private:
    ~KeyWindow() override = default;
    std::vector<std::string>& m_record;
};

class KeyDelegate final : public platform::ApplicationDelegate {
public:
    KeyDelegate(std::vector<std::string>& record, bool firstResponder, bool otherWindow)
        : m_window(makeRef<KeyWindow>(record))
        , m_firstResponder(firstResponder)
        , m_otherWindow(otherWindow)
    {
        m_view = makeRef<KeyView>("view", record, true);
        m_window->addSubview(m_view);
    }
    ~KeyDelegate() override { m_view->resignFirstResponder(); }
    Window* window() const override { return m_window.get(); }

    bool didFinishLaunching(Application&) override
    {
        m_window->makeKeyAndVisible();
        if (m_firstResponder)
            m_view->becomeFirstResponder();
        if (m_otherWindow) {
            // The key window is another one now: the first responder is not in it.
            m_other = makeRef<Window>();
            m_other->makeKeyAndVisible();
        }
        return true;
    }

private:
    Ref<KeyWindow> m_window;
    Ref<KeyView> m_view;
    Ref<Window> m_other;
    bool m_firstResponder;
    bool m_otherWindow;
};

TEST(ApplicationTest, KeysReachTheKeyWindowsFirstResponder)
{
    struct Case {
        const char* name;
        bool firstResponder;
        bool otherWindow;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {"the first responder takes them", true, false,
         {"view down a@500", "view up a@600", "view down #1@700", "view up #6@800"}},
        {"without one the key window takes them", false, false,
         {"window down", "window up", "window down", "window up"}},
        {"a first responder outside the key window takes none", true, true, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> record;
        runHeadless("0.5 key down a\n0.6 key up a\n0.7 key down enter\n0.8 key up space\n", [&](Application&) {
            return std::make_unique<KeyDelegate>(record, c.firstResponder, c.otherWindow);
        });
        EXPECT_EQ(record, c.expected) << c.name;
    }
}

// A window holding a text control that writes down what its delegate hears, and the
// keyboard's notices.
class EditingDelegate final : public platform::ApplicationDelegate, public platform::TextInputDelegate {
public:
    explicit EditingDelegate(std::vector<std::string>& record)
        : m_record(record)
        , m_window(makeRef<Window>())
        , m_input(makeRef<platform::TextInput>(makeRect(0, 0, 100, 20)))
    {
        m_input->setDelegate(this);
        m_window->addSubview(m_input);
        for (const char* name : {platform::kKeyboardDidShowNotification, platform::kKeyboardDidHideNotification})
            m_observers.push_back(platform::NotificationCenter::defaultCenter().addObserver(
                name, nullptr, [this](const platform::Notification& notice) {
                    const platform::Rect& frame = notice.frame;
                    m_record.push_back(notice.name + " " + std::to_string(int(frame.minY())) + " "
                                       + std::to_string(int(frame.size.width)) + "x"
                                       + std::to_string(int(frame.size.height)));
                }));
    }
    ~EditingDelegate() override
    {
        m_input->setDelegate(nullptr);
        m_input->resignFirstResponder();
    }
    Window* window() const override { return m_window.get(); }
    bool didFinishLaunching(Application&) override
    {
        m_window->makeKeyAndVisible();
        m_input->becomeFirstResponder();
        return true;
    }

    void textInputDidChange(platform::TextInput& input) override { m_record.push_back("text " + input.text()); }
    bool textInputShouldReturn(platform::TextInput& input) override
    {
        m_record.push_back("return");
        input.resignFirstResponder();
        return false;
    }
    void textInputDidEndEditing(platform::TextInput&) override { m_record.push_back("end"); }

private:
    std::vector<std::string>& m_record;
    Ref<Window> m_window;
    Ref<platform::TextInput> m_input;
    std::vector<platform::ObserverToken> m_observers;
};

TEST(ApplicationTest, ScriptedTextEditsReachTheFirstResponderTextControl)
{
    std::vector<std::string> record;
    runHeadless("0.5 keyboard 216\n1 type hello\n1.5 select 0 5\n2 type Hi\n2.5 return\n3 type lost\n"
                "3.5 keyboard hide\nend 4\n",
                [&](Application&) { return std::make_unique<EditingDelegate>(record); });
    // The default screen is 320 by 480 points.
    const std::vector<std::string> expected{"KeyboardDidShow 264 320x216", "text hello", "text Hi", "return", "end",
                                            "KeyboardDidHide 480 320x0"};
    EXPECT_EQ(record, expected) << "an edit with no text control first is dropped";
}

} // namespace
