// Touches: one `Touch` per finger from the moment it goes down until it lifts, the sets
// of them a responder receives per phase, and the event that carries them.
#pragma once

#include "platform/Geometry.h"
#include "platform/Ref.h"

#include <vector>

namespace platform {

class View;
class Window;

enum class TouchPhase : int {
    Began = 0,
    Moved = 1,
    Stationary = 2,
    Ended = 3,
    Cancelled = 4,
};

class Touch final : public Object {
public:
    Touch(int finger, Ref<View> view, Ref<Window> window, Point windowPoint, double timestamp);
    ~Touch() override;

    // The point in that view's coordinates (the window's for null), through every
    // transform between.
    Point locationInView(const View* view) const;
    Point previousLocationInView(const View* view) const;

    // Seconds of the process clock at the last change.
    double timestamp() const { return m_timestamp; }
    TouchPhase phase() const { return m_phase; }
    int finger() const { return m_finger; }
    int tapCount() const { return 1; }
    // The view the touch began in; it keeps the touch for every phase.
    View* view() const { return m_view.get(); }
    Window* window() const { return m_window.get(); }

    // The backend's update for the next phase (the application's dispatch only).
    void update(TouchPhase phase, Point windowPoint, double timestamp);

private:
    const int m_finger;
    const Ref<View> m_view;
    const Ref<Window> m_window; // the window the touch began in
    Point m_location;
    Point m_previousLocation;
    double m_timestamp;
    TouchPhase m_phase = TouchPhase::Began;
};

class TouchSet {
public:
    TouchSet() = default;
    explicit TouchSet(std::vector<Ref<Touch>> touches)
        : m_touches(std::move(touches))
    {
    }

    size_t size() const { return m_touches.size(); }
    bool empty() const { return m_touches.empty(); }
    bool contains(const Touch* touch) const;
    // Some touch of the set (the first one), or null when empty.
    Touch* anyObject() const { return m_touches.empty() ? nullptr : m_touches.front().get(); }
    void add(Ref<Touch> touch) { m_touches.push_back(std::move(touch)); }
    auto begin() const { return m_touches.begin(); }
    auto end() const { return m_touches.end(); }

private:
    std::vector<Ref<Touch>> m_touches;
};

class Event {
public:
    Event(double timestamp, TouchSet allTouches)
        : m_timestamp(timestamp)
        , m_allTouches(std::move(allTouches))
    {
    }

    double timestamp() const { return m_timestamp; }
    // Every touch down at this event, whichever view it belongs to.
    const TouchSet& allTouches() const { return m_allTouches; }

private:
    double m_timestamp;
    TouchSet m_allTouches;
};

} // namespace platform
