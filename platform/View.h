// Views: a rectangle of a window with its own coordinates, its layer, and its subviews.
//
// A view's bounds are its own coordinate space; its centre and affine transform place
// that space in the superview: a point p maps to centre + transform(p - bounds centre).
// The frame is derived: the box around the transformed bounds in the superview.
#pragma once

#include "platform/Geometry.h"
#include "platform/Layer.h"
#include "platform/Responder.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace platform {

class ViewController;
class Window;

class View : public Responder, public LayerDelegate {
public:
    // Which of the margins and sizes follow a change of the superview's bounds.
    enum AutoresizingMask : uint32_t {
        FlexibleLeftMargin = 1,
        FlexibleWidth = 2,
        FlexibleRightMargin = 4,
        FlexibleTopMargin = 8,
        FlexibleHeight = 16,
        FlexibleBottomMargin = 32,
    };

    explicit View(const Rect& frame = {});

    Rect frame() const;
    // Autoresizing sets the frame too, so a view that refits on a new frame overrides it.
    virtual void setFrame(const Rect& frame);
    const Rect& bounds() const { return m_bounds; }
    virtual void setBounds(const Rect& bounds);
    Point centre() const { return m_centre; }
    void setCentre(Point centre) { m_centre = centre; }
    const AffineTransform& transform() const { return m_transform; }
    void setTransform(const AffineTransform& transform) { m_transform = transform; }

    // Made on first use from `makeLayer`, with the view as its delegate.
    Layer& layer() const;
    bool hasLayer() const { return bool(m_layer); }

    const std::vector<Ref<View>>& subviews() const { return m_subviews; }
    View* superview() const { return m_superview; }
    // The window at the root of the view's tree, or null.
    Window* window() const;
    // Adds the view in front of the others (taking it from its old superview).
    void addSubview(Ref<View> view);
    // Puts it at that place among the subviews, 0 being the back.
    void insertSubview(Ref<View> view, size_t index);
    void removeFromSuperview();

    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden) { m_hidden = hidden; }
    bool isMultipleTouchEnabled() const { return m_multipleTouchEnabled; }
    void setMultipleTouchEnabled(bool enabled) { m_multipleTouchEnabled = enabled; }
    double contentScaleFactor() const { return m_contentScaleFactor; }
    void setContentScaleFactor(double scale) { m_contentScaleFactor = scale; }
    uint32_t autoresizingMask() const { return m_autoresizingMask; }
    void setAutoresizingMask(uint32_t mask) { m_autoresizingMask = mask; }
    // Red, green, blue, alpha in 0..1.
    const std::array<double, 4>& backgroundColour() const { return m_backgroundColour; }
    void setBackgroundColour(const std::array<double, 4>& colour) { m_backgroundColour = colour; }

    // The front-most visible view under the point (in this view's coordinates), or null.
    virtual View* hitTest(Point point);
    virtual bool pointInside(Point point) const { return m_bounds.contains(point); }

    // Between this view's coordinates and another view's (its window's for null).
    Point convertPointFrom(Point point, const View* from) const;
    Point convertPointTo(Point point, const View* to) const;
    Rect convertRectFrom(const Rect& rect, const View* from) const;
    Rect convertRectTo(const Rect& rect, const View* to) const;
    // Screen points, through every view and the window above this one.
    Point convertPointToScreen(Point point) const;
    Point convertPointFromScreen(Point point) const;

    void setNeedsDisplay() { layer().setNeedsDisplay(); }
    void displayLayer(Layer&) override {}

    // The controller whose view this is (not retained), or null.
    ViewController* viewController() const { return m_viewController; }
    Responder* nextResponder() const override;

    // Applies the changes at once; `didStop` (finished = true) runs on the main run loop
    // once `duration` seconds of its clock have passed, so it follows whatever the
    // current turn queued.
    static void animate(double duration, const std::function<void()>& changes,
                        std::function<void(bool finished)> didStop = {});

    // A number its owner gives the view to find it among its siblings; 0 by default.
    int64_t tag() const { return m_tag; }
    void setTag(int64_t tag) { m_tag = tag; }

protected:
    ~View() override;
    virtual Ref<Layer> makeLayer() const { return makeRef<Layer>(); }

private:
    friend class ViewController;

    // This view's point in the superview's coordinates, and back.
    Point toSuperview(Point point) const;
    Point fromSuperview(Point point) const;
    AffineTransform toSuperviewTransform() const;
    void resizeSubviews(Size oldSize);
    void resizeWithOldSuperviewSize(Size oldSize, Size newSize);

    Rect m_bounds;
    Point m_centre;
    AffineTransform m_transform;
    mutable Ref<Layer> m_layer;
    std::vector<Ref<View>> m_subviews;
    View* m_superview = nullptr;
    ViewController* m_viewController = nullptr;
    bool m_hidden = false;
    bool m_multipleTouchEnabled = false;
    double m_contentScaleFactor = 1;
    uint32_t m_autoresizingMask = 0;
    std::array<double, 4> m_backgroundColour{0, 0, 0, 0};
    int64_t m_tag = 0;
};

} // namespace platform
