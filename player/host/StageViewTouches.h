// The stage view's records of its fingers and of its transform gesture.
//
// Each finger the view tracks has a touch record from its begin to its end: where it
// began, the view's transform then, its touch id and whether it is the mouse or takes
// part in a transform gesture. A transform snapshot measures two fingers against where
// they began (rotation, scale, translation), each value computed on first request; the
// gesture state keeps the last two snapshots and the gesture kinds recognised so far.
#pragma once

#include "player/host/View.h"

#include "platform/Geometry.h"
#include "platform/Ref.h"
#include "platform/Touch.h"

#include <cstdint>
#include <memory>

namespace platform {
class View;
}

namespace vello {

class CTTouchInfo {
public:
    // Takes the next touch id of the process.
    CTTouchInfo(platform::Ref<platform::Touch> touch, const platform::View& view);

    const platform::Touch& touch() const { return *m_touch; }
    int32_t id() const { return m_id; }
    platform::Point initialPoint() const { return m_initialPoint; }
    // The finger's location in the view now.
    platform::Point currentPoint() const;
    // The location in `view`; for the view the record was made in, mapped back into the
    // frame the finger began in when the view has turned since.
    platform::Point currentPointInView(const platform::View& view) const;
    // From where the finger began to where it is now, in view points.
    double motionDistance() const;
    // The record handed to the player: zeroed, then the movie point, contact size and
    // pressure 1, the id, `stage` and whether the finger is the mouse.
    const coreplayer::TouchEventData& fillTouchEventData(platform::Point moviePoint, uint8_t stage);

    bool isMouse = false;
    bool isTransformGestureInput = false;

private:
    platform::Point m_initialPoint;
    platform::AffineTransform m_initialViewTransform;
    const platform::View& m_view;
    platform::Ref<platform::Touch> m_touch;
    int32_t m_id;
    coreplayer::TouchEventData m_data;
};

// Two fingers measured against where they began; it keeps their points of the moment
// it was made.
class CTTransform {
public:
    // The identity: rotation 0, scale 1, no translation.
    CTTransform() = default;
    // Of two tracked fingers in `view` (whose bounds' height the angles flip against).
    CTTransform(const CTTouchInfo& first, const CTTouchInfo& second, const platform::View& view);

    // Degrees turned since the fingers began, not reduced to a range.
    float rotation();
    // Finger distance now over the distance they began at.
    float scale();
    // The distance now less the distance at the beginning, in points.
    float zoomDistance();
    // Per axis the larger movement of the two fingers when the first moved forward,
    // else the smaller.
    platform::Point translation();
    float absoluteTranslation();

private:
    // A value not computed yet.
    static constexpr float kNotYet = -10000.0f;

    platform::Point m_initial[2];
    platform::Point m_current[2];
    double m_viewHeight = 0;
    float m_rotation = 0;
    float m_scale = 1;
    float m_zoomDistance = 0;
    float m_translationX = 0;
    float m_translationY = 0;
    float m_absoluteTranslation = 0;
};

// The kinds of a transform gesture, as a set.
enum CTTransformGesture : int32_t {
    kTransformGestureNull = 0,
    kTransformGestureZoom = 1,
    kTransformGestureRotate = 2,
    kTransformGesturePan = 4,
};
// The kind's name for diagnostics, "CTTransformGesture<?>" for another value.
const char* stringForTransformGesture(int32_t gesture);

class CTGestureState {
public:
    CTGestureState();

    // Identity snapshots, no kinds, not ending.
    void begin();
    // The new snapshot becomes the current one and the kinds it shows are recognised:
    // rotation past 6 degrees, zoom past 16 points, and pan past 20 points only while
    // nothing else is; a pan-only gesture stays one.
    void addTransform(std::unique_ptr<CTTransform> transform);
    void end() { m_ended = true; }

    // Each kind's change since the last snapshot, and its phase: 4 ending, 2 on its
    // first recognition, 1 after. Whether there is an event to post.
    bool hasZoom(float* scale, uint8_t* stage);
    bool hasRotation(float* rotation, uint8_t* stage);
    bool hasPan(platform::Point* offset, uint8_t* stage);

    int32_t currentGesture() const { return m_currentGesture; }

private:
    uint8_t stageOf(int32_t kind) const;

    int32_t m_currentGesture = kTransformGestureNull;
    int32_t m_previousGesture = kTransformGestureNull;
    std::unique_ptr<CTTransform> m_currentTransform;
    std::unique_ptr<CTTransform> m_previousTransform;
    bool m_ended = false;
};

} // namespace vello
