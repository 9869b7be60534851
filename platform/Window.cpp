#include "platform/Window.h"

#include "platform/Application.h"
#include "platform/Screen.h"
#include "platform/ViewController.h"

namespace platform {

Window::Window()
    : View(Screen::main().bounds())
{
    setHidden(true);
    if (Application* application = Application::shared())
        application->windowCreated(this);
}

Window::~Window()
{
    if (Application* application = Application::shared())
        application->windowDestroyed(this);
}

void Window::setRootViewController(Ref<ViewController> controller)
{
    if (m_rootViewController && m_rootViewController->isViewLoaded())
        m_rootViewController->view().removeFromSuperview();
    m_rootViewController = std::move(controller);
    if (m_rootViewController)
        addSubview(Ref<View>(&m_rootViewController->view()));
}

void Window::makeKeyAndVisible()
{
    setHidden(false);
    if (Application* application = Application::shared())
        application->setKeyWindow(this);
}

bool Window::isKeyWindow() const
{
    const Application* application = Application::shared();
    return application && application->keyWindow() == this;
}

Responder* Window::nextResponder() const { return Application::shared(); }

} // namespace platform
