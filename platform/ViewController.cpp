#include "platform/ViewController.h"

#include "platform/Assert.h"
#include "platform/Screen.h"

namespace platform {

ViewController::~ViewController() { setView(nullptr); }

View& ViewController::view()
{
    if (!m_view) {
        loadView();
        TARMO_ASSERT(m_view);
        viewDidLoad();
    }
    return *m_view;
}

void ViewController::setView(Ref<View> view)
{
    if (m_view && m_view->m_viewController == this)
        m_view->m_viewController = nullptr;
    m_view = std::move(view);
    if (m_view)
        m_view->m_viewController = this;
}

void ViewController::loadView() { setView(makeRef<View>(Screen::main().applicationFrame())); }

Responder* ViewController::nextResponder() const { return m_view ? m_view->superview() : nullptr; }

} // namespace platform
