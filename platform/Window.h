// A window: the root of a view tree, covering the screen, whose coordinates are screen
// points. Touches find their view by hit testing the visible windows.
#pragma once

#include "platform/View.h"

namespace platform {

class ViewController;

class Window : public View {
public:
    // Covers the main screen's bounds; hidden until made visible.
    Window();

    ViewController* rootViewController() const { return m_rootViewController.get(); }
    // Shows the controller's view (loading it) as the window's only root view.
    void setRootViewController(Ref<ViewController> controller);

    void makeKeyAndVisible();
    bool isKeyWindow() const;

    // The view a touch at that screen point begins in, or null.
    View* hitTestScreenPoint(Point screenPoint) { return hitTest(convertPointFromScreen(screenPoint)); }

    Responder* nextResponder() const override;

protected:
    ~Window() override;

private:
    Ref<ViewController> m_rootViewController;
};

} // namespace platform
