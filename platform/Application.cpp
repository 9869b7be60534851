#include "platform/Application.h"

#include "platform/Assert.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/Layer.h"
#include "platform/NotificationCenter.h"
#include "platform/Screen.h"
#include "platform/TextInput.h"
#include "platform/ViewController.h"
#include "platform/Window.h"

#include <algorithm>

namespace platform {

namespace {

Application* g_shared = nullptr; // not retained; main thread

} // namespace

Application* Application::shared() { return g_shared; }

Application::Application(Backend& backend)
    : m_backend(backend)
{
    g_shared = this;
}

Application::~Application()
{
    if (g_shared == this)
        g_shared = nullptr;
}

Rect Application::statusBarFrame() const { return Screen::main().statusBarFrame(); }

void Application::terminate(int code)
{
    m_exitCode = code;
    m_terminating = true;
    RunLoop::main().quit(code);
}

void Application::windowCreated(Window* window) { m_windows.push_back(window); }

void Application::windowDestroyed(Window* window)
{
    std::erase(m_windows, window);
    if (m_keyWindow == window)
        m_keyWindow = nullptr;
}

namespace {

void displayTree(View& view)
{
    if (view.isHidden())
        return;
    if (view.hasLayer())
        view.layer().displayIfNeeded();
    for (const Ref<View>& subview : std::vector<Ref<View>>(view.subviews()))
        displayTree(*subview);
}

} // namespace

void Application::displayVisibleWindows()
{
    if (m_terminated)
        return;
    for (Window* window : std::vector<Window*>(m_windows)) {
        Ref<Window> keepAlive(window);
        displayTree(*window);
    }
}

Ref<Touch> Application::beginTouch(const TouchInput& input, double timestamp)
{
    // The key window first, then the others from the newest.
    std::vector<Window*> order;
    if (m_keyWindow)
        order.push_back(m_keyWindow);
    for (auto it = m_windows.rbegin(); it != m_windows.rend(); ++it) {
        if (*it != m_keyWindow)
            order.push_back(*it);
    }
    for (Window* window : order) {
        View* view = window->isHidden() ? nullptr : window->hitTestScreenPoint(input.point);
        if (!view)
            continue;
        const bool viewHasTouch = std::any_of(m_touches.begin(), m_touches.end(),
                                              [view](const Ref<Touch>& touch) { return touch->view() == view; });
        if (viewHasTouch && !view->isMultipleTouchEnabled())
            return nullptr; // the view takes only its first finger
        return makeRef<Touch>(input.finger, Ref<View>(view), Ref<Window>(window),
                              window->convertPointFromScreen(input.point), timestamp);
    }
    return nullptr;
}

void Application::touchesArrived(TouchPhase phase, std::span<const TouchInput> touches, double timestamp)
{
    std::vector<Ref<Touch>> changed;
    for (const TouchInput& input : touches) {
        auto down = std::find_if(m_touches.begin(), m_touches.end(),
                                 [&](const Ref<Touch>& touch) { return touch->finger() == input.finger; });
        if (phase == TouchPhase::Began) {
            if (down != m_touches.end())
                continue;
            if (Ref<Touch> touch = beginTouch(input, timestamp)) {
                m_touches.push_back(touch);
                changed.push_back(std::move(touch));
            }
        } else if (down != m_touches.end()) {
            (*down)->update(phase, (*down)->window()->convertPointFromScreen(input.point), timestamp);
            changed.push_back(*down);
        }
    }
    if (changed.empty())
        return;
    deliver(phase, changed, timestamp);
    if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) {
        std::erase_if(m_touches, [&](const Ref<Touch>& touch) {
            return std::find(changed.begin(), changed.end(), touch) != changed.end();
        });
    }
}

void Application::deliver(TouchPhase phase, const std::vector<Ref<Touch>>& touches, double timestamp)
{
    // One set per view, views in the order of their first touch.
    std::vector<std::pair<Ref<View>, TouchSet>> groups;
    for (const Ref<Touch>& touch : touches) {
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto& entry) { return entry.first.get() == touch->view(); });
        if (group == groups.end()) {
            groups.emplace_back(Ref<View>(touch->view()), TouchSet());
            group = groups.end() - 1;
        }
        group->second.add(touch);
    }
    const Event event(timestamp, TouchSet(m_touches));
    for (auto& [view, set] : groups) {
        switch (phase) {
        case TouchPhase::Began:
            view->touchesBegan(set, event);
            break;
        case TouchPhase::Moved:
        case TouchPhase::Stationary:
            view->touchesMoved(set, event);
            break;
        case TouchPhase::Ended:
            view->touchesEnded(set, event);
            break;
        case TouchPhase::Cancelled:
            view->touchesCancelled(set, event);
            break;
        }
    }
}

void Application::keyArrived(const KeyInput& key, bool down, double)
{
    if (!m_keyWindow)
        return;
    Responder* responder = m_keyWindow;
    auto* first = dynamic_cast<View*>(Responder::firstResponder());
    if (first && (first == m_keyWindow || first->window() == m_keyWindow))
        responder = first;
    Ref<Responder> keepAlive(responder);
    if (down)
        responder->keyDown(key);
    else
        responder->keyUp(key);
}

void Application::textEditArrived(const TextEdit& edit)
{
    if (edit.kind == TextEdit::Kind::Keyboard) {
        const Size screen = m_backend.screenConfig().size;
        const double height = edit.keyboardHeight.value_or(0);
        NotificationCenter::defaultCenter().post(
            edit.keyboardHeight ? kKeyboardDidShowNotification : kKeyboardDidHideNotification, nullptr,
            makeRect(0, screen.height - height, screen.width, height));
        return;
    }
    auto* input = dynamic_cast<TextInput*>(Responder::firstResponder());
    if (!input || !m_keyWindow || input->window() != m_keyWindow)
        return;
    Ref<TextInput> keepAlive(input);
    switch (edit.kind) {
    case TextEdit::Kind::Type:
        input->typeText(edit.text);
        break;
    case TextEdit::Kind::Select:
        input->select({edit.start, edit.end >= edit.start ? edit.end - edit.start : 0});
        break;
    case TextEdit::Kind::Return:
        input->pressReturn();
        break;
    case TextEdit::Kind::Backspace:
        input->deleteBackward();
        break;
    case TextEdit::Kind::Keyboard:
        break;
    }
}

void Application::lifeCycleEvent(LifeCycleEvent event)
{
    if (event == LifeCycleEvent::Terminate) {
        if (m_delegate)
            m_delegate->willTerminate(*this);
        // What the termination tore down draws nothing more: the run ends on the last
        // frame it presented, not on an empty one of the views left behind.
        m_terminated = true;
        if (!m_terminating)
            terminate(m_exitCode);
        return;
    }
    if (!m_delegate)
        return;
    switch (event) {
    case LifeCycleEvent::ResignActive:
        NotificationCenter::defaultCenter().post(kApplicationDidEnterBackgroundNotification, this);
        m_delegate->willResignActive(*this);
        break;
    case LifeCycleEvent::BecomeActive:
        m_delegate->didBecomeActive(*this);
        break;
    case LifeCycleEvent::MemoryWarning:
        m_delegate->didReceiveMemoryWarning(*this);
        NotificationCenter::defaultCenter().post(kMemoryWarningNotification, this);
        break;
    case LifeCycleEvent::Terminate:
        break;
    }
}

void Application::deviceRotated(int orientation)
{
    Device::current().setOrientation(orientation);
    if (orientation >= 1 && orientation <= 4)
        rotateInterface(orientation);
}

void Application::rotateInterface(int orientation)
{
    ViewController* controller = m_keyWindow ? m_keyWindow->rootViewController() : nullptr;
    if (!controller || orientation == m_statusBarOrientation || !controller->shouldAutorotateToOrientation(orientation))
        return;
    Ref<ViewController> keepAlive(controller);
    const int before = m_statusBarOrientation;
    const double duration = statusBarOrientationAnimationDuration();
    controller->willRotateToOrientation(orientation, duration);
    m_statusBarOrientation = orientation;
    controller->willAnimateRotationToOrientation(orientation, duration);
    View::animate(duration, {}, [controller = Ref<ViewController>(controller), before](bool) {
        controller->didRotateFromOrientation(before);
    });
}

void Application::runEnded()
{
    if (!m_terminating)
        terminate(m_exitCode);
}

int applicationMain(int /*argc*/, char** /*argv*/, Backend& backend, const MakeApplication& makeApplication,
                    const LoadMainInterface& loadMainInterface)
{
    setProcessClock(&backend.clock());
    RunLoop& loop = RunLoop::main();
    loop.setEventSource(&backend.eventSource());
    Screen::setMain(backend.screenConfig());
    Device::setCurrent(backend.deviceConfig());

    Ref<Application> application = makeApplication ? makeApplication(backend) : makeRef<Application>(backend);
    TARMO_ASSERT(application);
    Layer::setDisplayObserver([&backend](Layer& layer) { backend.presented(layer); });
    const RunLoop::HookId hook = loop.addDisplayHook([&application] { application->displayVisibleWindows(); });
    std::unique_ptr<ApplicationDelegate> delegate = loadMainInterface ? loadMainInterface(*application) : nullptr;
    application->setDelegate(delegate.get());
    backend.attach(application.get(), loop);

    if (delegate)
        delegate->didFinishLaunching(*application);
    const int code = loop.run();

    backend.attach(nullptr, loop);
    loop.removeDisplayHook(hook);
    Layer::setDisplayObserver({});
    application->setDelegate(nullptr);
    delegate.reset();
    application = nullptr;
    // What the run left queued or scheduled belongs to it: a later run in this process
    // starts with an empty loop.
    loop.drain();
    loop.setEventSource(nullptr);
    setProcessClock(nullptr);
    return code;
}

} // namespace platform
