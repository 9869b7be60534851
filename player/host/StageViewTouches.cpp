#include "player/host/StageViewTouches.h"

#include "platform/Touch.h"
#include "platform/View.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

namespace vello {

namespace {

// Touch ids of the process: never reset.
std::atomic<int32_t> s_nextTouchId{0};

constexpr double kDegreesPerRadian = 57.29577951471995;
// The movements a gesture kind needs before it is recognised, exclusive.
constexpr float kRotationThreshold = 6;
constexpr float kZoomThreshold = 16;
constexpr float kPanThreshold = 20;
constexpr uint8_t kStageBegin = 2;
constexpr uint8_t kStageUpdate = 1;
constexpr uint8_t kStageEnd = 4;

double distanceBetween(platform::Point from, platform::Point to)
{
    return std::hypot(to.x - from.x, to.y - from.y);
}

// The angle of the line through two points, with y flipped against the view's height.
float angleOfLine(platform::Point first, platform::Point second, double height)
{
    const double y1 = height - first.y;
    const double y2 = height - second.y;
    return float(std::atan2(first.x - (first.x + second.x) / 2, y1 - (y1 + y2) / 2) * kDegreesPerRadian);
}

// Of the two fingers' movements on one axis: the larger when the first moved forward,
// else the smaller.
double combinedMovement(double first, double second)
{
    return first >= 0 ? std::max(first, second) : std::min(first, second);
}

} // namespace

CTTouchInfo::CTTouchInfo(platform::Ref<platform::Touch> touch, const platform::View& view)
    : m_initialPoint(touch->locationInView(&view))
    , m_initialViewTransform(view.transform())
    , m_view(view)
    , m_touch(std::move(touch))
    , m_id(s_nextTouchId.fetch_add(1, std::memory_order_relaxed))
{
}

platform::Point CTTouchInfo::currentPoint() const
{
    return m_touch->locationInView(&m_view);
}

platform::Point CTTouchInfo::currentPointInView(const platform::View& view) const
{
    const platform::Point point = m_touch->locationInView(&view);
    if (&view != &m_view || view.transform() == m_initialViewTransform)
        return point;
    return view.transform().concat(m_initialViewTransform.inverted()).apply(point);
}

double CTTouchInfo::motionDistance() const
{
    return distanceBetween(m_initialPoint, currentPoint());
}

const coreplayer::TouchEventData& CTTouchInfo::fillTouchEventData(platform::Point moviePoint, uint8_t stage)
{
    m_data = {};
    m_data.x = float(moviePoint.x);
    m_data.y = float(moviePoint.y);
    m_data.contactX = 1.0f;
    m_data.contactY = 1.0f;
    m_data.pressure = 1.0f;
    m_data.id = m_id;
    m_data.stage = stage;
    m_data.primaryPoint = isMouse;
    return m_data;
}

CTTransform::CTTransform(const CTTouchInfo& first, const CTTouchInfo& second, const platform::View& view)
    : m_initial{first.initialPoint(), second.initialPoint()}
    , m_current{first.currentPoint(), second.currentPoint()}
    , m_viewHeight(view.bounds().size.height)
    , m_rotation(kNotYet)
    , m_scale(kNotYet)
    , m_translationX(kNotYet)
{
}

float CTTransform::rotation()
{
    if (m_rotation == kNotYet)
        m_rotation = angleOfLine(m_current[0], m_current[1], m_viewHeight) -
                     angleOfLine(m_initial[0], m_initial[1], m_viewHeight);
    return m_rotation;
}

float CTTransform::scale()
{
    if (m_scale == kNotYet) {
        const double initial = distanceBetween(m_initial[0], m_initial[1]);
        const double current = distanceBetween(m_current[0], m_current[1]);
        m_scale = float(current / initial);
        m_zoomDistance = float(current - initial);
    }
    return m_scale;
}

float CTTransform::zoomDistance()
{
    scale();
    return m_zoomDistance;
}

platform::Point CTTransform::translation()
{
    if (m_translationX == kNotYet) {
        m_translationX = float(combinedMovement(m_current[0].x - m_initial[0].x, m_current[1].x - m_initial[1].x));
        m_translationY = float(combinedMovement(m_current[0].y - m_initial[0].y, m_current[1].y - m_initial[1].y));
        m_absoluteTranslation = std::sqrt(m_translationX * m_translationX + m_translationY * m_translationY);
    }
    return {m_translationX, m_translationY};
}

float CTTransform::absoluteTranslation()
{
    translation();
    return m_absoluteTranslation;
}

const char* stringForTransformGesture(int32_t gesture)
{
    switch (gesture) {
    case kTransformGestureNull:
        return "CTTransformGestureNull";
    case kTransformGestureZoom:
        return "CTTransformGestureZoom";
    case kTransformGestureRotate:
        return "CTTransformGestureRotate";
    case kTransformGesturePan:
        return "CTTransformGesturePan";
    default:
        return "CTTransformGesture<?>";
    }
}

CTGestureState::CTGestureState()
{
    begin();
}

void CTGestureState::begin()
{
    m_currentTransform = std::make_unique<CTTransform>();
    m_previousTransform = std::make_unique<CTTransform>();
    m_currentGesture = kTransformGestureNull;
    m_previousGesture = kTransformGestureNull;
    m_ended = false;
}

void CTGestureState::addTransform(std::unique_ptr<CTTransform> transform)
{
    if (!transform)
        return;
    m_previousTransform = std::exchange(m_currentTransform, std::move(transform));
    m_previousGesture = m_currentGesture;
    if (m_currentGesture == kTransformGesturePan)
        return;
    CTTransform& now = *m_currentTransform;
    if (!(m_currentGesture & kTransformGestureRotate) && std::fabs(now.rotation()) > kRotationThreshold)
        m_currentGesture |= kTransformGestureRotate;
    if (!(m_currentGesture & kTransformGestureZoom) && std::fabs(now.zoomDistance()) > kZoomThreshold)
        m_currentGesture |= kTransformGestureZoom;
    if (m_currentGesture == kTransformGestureNull && now.absoluteTranslation() > kPanThreshold)
        m_currentGesture = kTransformGesturePan;
}

uint8_t CTGestureState::stageOf(int32_t kind) const
{
    if (m_ended)
        return kStageEnd;
    return (m_previousGesture & kind) ? kStageUpdate : kStageBegin;
}

bool CTGestureState::hasZoom(float* scale, uint8_t* stage)
{
    if (!(m_currentGesture & kTransformGestureZoom))
        return false;
    *stage = stageOf(kTransformGestureZoom);
    *scale = m_ended ? 1.0f : m_currentTransform->scale() - m_previousTransform->scale() + 1;
    return m_ended || *stage == kStageBegin || *scale != 1.0f;
}

bool CTGestureState::hasRotation(float* rotation, uint8_t* stage)
{
    if (!(m_currentGesture & kTransformGestureRotate))
        return false;
    *stage = stageOf(kTransformGestureRotate);
    *rotation = m_ended ? 0.0f : m_currentTransform->rotation() - m_previousTransform->rotation();
    return m_ended || *stage == kStageBegin || *rotation != 0.0f;
}

bool CTGestureState::hasPan(platform::Point* offset, uint8_t* stage)
{
    if (!(m_currentGesture & kTransformGesturePan))
        return false;
    *stage = stageOf(kTransformGesturePan);
    const platform::Point now = m_currentTransform->translation();
    const platform::Point before = m_previousTransform->translation();
    *offset = {double(float(now.x - before.x)), double(float(now.y - before.y))};
    return m_ended || *stage == kStageBegin || offset->x != 0 || offset->y != 0;
}

} // namespace vello
