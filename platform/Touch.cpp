#include "platform/Touch.h"

#include "platform/Window.h"

#include <algorithm>

namespace platform {

Touch::Touch(int finger, Ref<View> view, Ref<Window> window, Point windowPoint, double timestamp)
    : m_finger(finger)
    , m_view(std::move(view))
    , m_window(std::move(window))
    , m_location(windowPoint)
    , m_previousLocation(windowPoint)
    , m_timestamp(timestamp)
{
}

Touch::~Touch() = default;

Point Touch::locationInView(const View* view) const
{
    return view ? view->convertPointFrom(m_location, m_window.get()) : m_location;
}

Point Touch::previousLocationInView(const View* view) const
{
    return view ? view->convertPointFrom(m_previousLocation, m_window.get()) : m_previousLocation;
}

void Touch::update(TouchPhase phase, Point windowPoint, double timestamp)
{
    m_phase = phase;
    m_previousLocation = m_location;
    m_location = windowPoint;
    m_timestamp = timestamp;
}

bool TouchSet::contains(const Touch* touch) const
{
    return std::any_of(m_touches.begin(), m_touches.end(), [touch](const Ref<Touch>& t) { return t.get() == touch; });
}

} // namespace platform
