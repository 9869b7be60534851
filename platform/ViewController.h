// View controllers: the owner of a view that is made on first use, and the one told of
// interface rotations.
#pragma once

#include "platform/Responder.h"
#include "platform/View.h"

namespace platform {

class ViewController : public Responder {
public:
    ViewController() = default;

    // Made on first use: `loadView`, then `viewDidLoad`.
    View& view();
    bool isViewLoaded() const { return bool(m_view); }
    void setView(Ref<View> view);

    // Makes the view; the default is a plain view covering the application frame.
    virtual void loadView();
    virtual void viewDidLoad() {}

    // Orientation values: 1 portrait, 2 upside down, 3 and 4 the landscapes. By default
    // only portrait.
    virtual bool shouldAutorotateToOrientation(int orientation) const { return orientation == 1; }
    virtual void willRotateToOrientation(int /*orientation*/, double /*duration*/) {}
    virtual void willAnimateRotationToOrientation(int /*orientation*/, double /*duration*/) {}
    virtual void didRotateFromOrientation(int /*orientation*/) {}

    // The view's superview (the window, for a root controller).
    Responder* nextResponder() const override;

protected:
    ~ViewController() override;

private:
    Ref<View> m_view;
};

} // namespace platform
