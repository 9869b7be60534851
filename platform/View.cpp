#include "platform/View.h"

#include "platform/Assert.h"
#include "platform/RunLoop.h"
#include "platform/Timer.h"
#include "platform/ViewController.h"
#include "platform/Window.h"

#include <algorithm>

namespace platform {

View::View(const Rect& frame)
    : m_bounds{{0, 0}, frame.size}
    , m_centre(frame.centre())
{
}

View::~View()
{
    for (const Ref<View>& subview : m_subviews)
        subview->m_superview = nullptr;
    if (m_layer && m_layer->delegate() == this)
        m_layer->setDelegate(nullptr);
}

Rect View::frame() const
{
    const double halfWidth = m_bounds.size.width / 2;
    const double halfHeight = m_bounds.size.height / 2;
    const std::array<Point, 4> corners{Point{-halfWidth, -halfHeight}, Point{halfWidth, -halfHeight},
                                       Point{-halfWidth, halfHeight}, Point{halfWidth, halfHeight}};
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (size_t i = 0; i < corners.size(); ++i) {
        const Point p = m_transform.apply(corners[i]);
        minX = i ? std::min(minX, p.x) : p.x;
        minY = i ? std::min(minY, p.y) : p.y;
        maxX = i ? std::max(maxX, p.x) : p.x;
        maxY = i ? std::max(maxY, p.y) : p.y;
    }
    return makeRect(m_centre.x + minX, m_centre.y + minY, maxX - minX, maxY - minY);
}

void View::setFrame(const Rect& frame)
{
    m_centre = frame.centre();
    const Size oldSize = m_bounds.size;
    m_bounds.size = frame.size;
    resizeSubviews(oldSize);
}

void View::setBounds(const Rect& bounds)
{
    const Size oldSize = m_bounds.size;
    m_bounds = bounds;
    resizeSubviews(oldSize);
}

Layer& View::layer() const
{
    if (!m_layer) {
        m_layer = makeLayer();
        TARMO_ASSERT(m_layer);
        m_layer->setDelegate(const_cast<View*>(this));
    }
    return *m_layer;
}

Window* View::window() const
{
    const View* root = this;
    while (root->m_superview)
        root = root->m_superview;
    return dynamic_cast<Window*>(const_cast<View*>(root));
}

void View::addSubview(Ref<View> view) { insertSubview(std::move(view), m_subviews.size()); }

void View::insertSubview(Ref<View> view, size_t index)
{
    TARMO_ASSERT(view && view.get() != this);
    view->removeFromSuperview();
    view->m_superview = this;
    m_subviews.insert(m_subviews.begin() + std::min(index, m_subviews.size()), std::move(view));
}

void View::removeFromSuperview()
{
    View* superview = m_superview;
    if (!superview)
        return;
    Ref<View> keepAlive(this);
    m_superview = nullptr;
    std::erase_if(superview->m_subviews, [this](const Ref<View>& view) { return view.get() == this; });
}

View* View::hitTest(Point point)
{
    if (m_hidden || !pointInside(point))
        return nullptr;
    for (auto it = m_subviews.rbegin(); it != m_subviews.rend(); ++it) {
        View* subview = it->get();
        if (View* hit = subview->hitTest(subview->fromSuperview(point)))
            return hit;
    }
    return this;
}

AffineTransform View::toSuperviewTransform() const
{
    const Point boundsCentre = m_bounds.centre();
    return AffineTransform::translation(-boundsCentre.x, -boundsCentre.y)
        .concat(m_transform)
        .concat(AffineTransform::translation(m_centre.x, m_centre.y));
}

Point View::toSuperview(Point point) const { return toSuperviewTransform().apply(point); }

Point View::fromSuperview(Point point) const { return toSuperviewTransform().inverted().apply(point); }

Point View::convertPointToScreen(Point point) const
{
    for (const View* view = this; view; view = view->m_superview)
        point = view->toSuperview(point);
    return point;
}

Point View::convertPointFromScreen(Point point) const
{
    std::vector<const View*> chain;
    for (const View* view = this; view; view = view->m_superview)
        chain.push_back(view);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        point = (*it)->fromSuperview(point);
    return point;
}

Point View::convertPointFrom(Point point, const View* from) const
{
    const View* source = from ? from : window();
    return convertPointFromScreen(source ? source->convertPointToScreen(point) : point);
}

Point View::convertPointTo(Point point, const View* to) const
{
    const View* target = to ? to : window();
    const Point screen = convertPointToScreen(point);
    return target ? target->convertPointFromScreen(screen) : screen;
}

Rect View::convertRectFrom(const Rect& rect, const View* from) const
{
    return mapRectCorners(rect, [&](Point p) { return convertPointFrom(p, from); });
}

Rect View::convertRectTo(const Rect& rect, const View* to) const
{
    return mapRectCorners(rect, [&](Point p) { return convertPointTo(p, to); });
}

Responder* View::nextResponder() const
{
    if (m_viewController)
        return m_viewController;
    return m_superview;
}

void View::resizeSubviews(Size oldSize)
{
    if (oldSize == m_bounds.size)
        return;
    for (const Ref<View>& subview : std::vector<Ref<View>>(m_subviews))
        subview->resizeWithOldSuperviewSize(oldSize, m_bounds.size);
}

namespace {

// Shares the superview's change along one axis among the flexible parts (leading
// margin, size, trailing margin), in proportion to their current lengths, or equally
// when those are all 0.
void distribute(double delta, std::array<double, 3>& parts, const std::array<bool, 3>& flexible)
{
    double total = 0;
    int count = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (flexible[i]) {
            total += parts[i];
            ++count;
        }
    }
    if (count == 0)
        return;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (flexible[i])
            parts[i] += total > 0 ? delta * parts[i] / total : delta / count;
    }
}

} // namespace

void View::resizeWithOldSuperviewSize(Size oldSize, Size newSize)
{
    if (m_autoresizingMask == 0)
        return;
    const Rect old = frame();
    std::array<double, 3> horizontal{old.minX(), old.size.width, oldSize.width - old.maxX()};
    std::array<double, 3> vertical{old.minY(), old.size.height, oldSize.height - old.maxY()};
    distribute(newSize.width - oldSize.width, horizontal,
               {bool(m_autoresizingMask & FlexibleLeftMargin), bool(m_autoresizingMask & FlexibleWidth),
                bool(m_autoresizingMask & FlexibleRightMargin)});
    distribute(newSize.height - oldSize.height, vertical,
               {bool(m_autoresizingMask & FlexibleTopMargin), bool(m_autoresizingMask & FlexibleHeight),
                bool(m_autoresizingMask & FlexibleBottomMargin)});
    setFrame(makeRect(horizontal[0], vertical[0], horizontal[1], vertical[1]));
}

void View::animate(double duration, const std::function<void()>& changes, std::function<void(bool finished)> didStop)
{
    if (changes)
        changes();
    if (!didStop)
        return;
    Timer::schedule(RunLoop::main(), duration, false,
                    [didStop = std::move(didStop)](Timer&) { didStop(true); });
}

} // namespace platform
