// The stage view's touch input: a record per finger for the player, the first finger
// down as its mouse, and the gestures the view recognises itself (a one-finger swipe, a
// two-finger tap, and zoom, rotation and pan as one transform gesture). Every handler
// runs under the player's entry protocol; the mouse entries nest one of their own.
#include "player/host/StageView.h"

#include "player/display/DisplayList.h"
#include "player/host/CorePlayer.h"
#include "player/host/InputHandOver.h"
#include "player/host/PlayerEntry.h"
#include "player/host/PlayerSupport.h"
#include "player/host/ShellUtilities.h"
#include "player/script3/PlayerTables.h"

#include "platform/RunLoop.h"
#include "platform/Screen.h"
#include "platform/Timer.h"
#include "platform/Touch.h"

#include <algorithm>
#include <cmath>

namespace vello {

namespace {

// The touch stages a record carries: a finger that goes down is posted as begin and
// move together.
constexpr uint8_t kTouchBegan = coreplayer::TouchEventData::kBegin | coreplayer::TouchEventData::kMove;
constexpr uint8_t kTouchMoved = coreplayer::TouchEventData::kMove;
constexpr uint8_t kTouchEnded = coreplayer::TouchEventData::kEnd;

constexpr double kHoverDelaySeconds = 0.75;
constexpr double kTwoFingerWindowSeconds = 0.5;
// The movement that starts a transform gesture (exclusive), and a swipe's lengths along
// and across its direction (inclusive).
constexpr double kTransformStartDistance = 20;
constexpr double kSwipeLength = 64;
constexpr double kSwipeWidth = 32;
// `m_currentTransformGesture` while a swipe's finger stays down.
constexpr int32_t kSwipeHeld = 8;

constexpr int32_t kGesturePhaseUpdate = 1;
constexpr int32_t kGesturePhaseAll = 8;
// The gesture records' kinds: the player's names from "gestureZoom".
constexpr int32_t kGestureZoom = int32_t(ovrik::kFirstGestureString) + 0;
constexpr int32_t kGesturePan = int32_t(ovrik::kFirstGestureString) + 1;
constexpr int32_t kGestureRotate = int32_t(ovrik::kFirstGestureString) + 2;
constexpr int32_t kGestureTwoFingerTap = int32_t(ovrik::kFirstGestureString) + 3;
constexpr int32_t kGestureSwipe = int32_t(ovrik::kFirstGestureString) + 5;

// The default entries, shared by every view that has no others.
StageInputEntries& playerEntries()
{
    static StageInputEntries entries;
    return entries;
}

// The touches in timestamp order, earliest first.
std::vector<platform::Touch*> byTimestamp(const platform::TouchSet& touches)
{
    std::vector<platform::Touch*> sorted;
    for (const platform::Ref<platform::Touch>& touch : touches)
        sorted.push_back(touch.get());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const platform::Touch* a, const platform::Touch* b) { return a->timestamp() < b->timestamp(); });
    return sorted;
}

void invalidate(platform::Ref<platform::Timer>& timer)
{
    if (timer)
        timer->invalidate();
    timer = nullptr;
}

} // namespace

void StageInputEntries::mouseEvent(CorePlayer& player, int32_t kind, float x, float y)
{
    postMouseEvent(player, kind, x, y);
}

void StageInputEntries::touchEvent(CorePlayer& player, const coreplayer::TouchEventData& record)
{
    postTouchEvent(player, record);
}

void StageInputEntries::gestureEvent(CorePlayer& player, GestureRecord& record)
{
    postGestureEvent(player, record);
}

StageView::~StageView()
{
    invalidate(m_hoverTimer);
    invalidate(m_twoFingerTouchTimer);
}

void StageView::setInputEntries(StageInputEntries* entries)
{
    m_inputEntries = entries ? entries : &playerEntries();
}

CTTouchInfo* StageView::infoForTouch(const platform::Touch& touch) const
{
    for (const std::unique_ptr<CTTouchInfo>& info : m_touchInfo) {
        if (&info->touch() == &touch)
            return info.get();
    }
    return nullptr;
}

platform::Point StageView::moviePointForTouch(const CTTouchInfo& info) const
{
    platform::Point point = info.currentPointInView(*this);
    const double scale = CTUtilities::scale();
    point = convertPointToPlayerPoint({point.x * scale, point.y * scale});
    // Before the stage has a size, or while the content is not scaled, the points stay.
    if (m_autoScalesContent && m_contentSize.width > 0 && m_contentSize.height > 0) {
        const platform::Size factor = scaleFactor();
        point = {point.x / factor.width, point.y / factor.height};
    }
    return point;
}

// In full screen with a full-screen source rectangle, the point on the screen becomes a
// point of the rectangle. GPU full-screen scaling, which would do that itself, does not
// run on this host.
platform::Point StageView::convertPointToPlayerPoint(platform::Point point) const
{
    const coreplayer::View* const view = playerView();
    if (!m_player || !isFullScreen() || !view || !view->player())
        return point;
    const render::SRECT& source = view->player()->stage().m_fullScreenSourceRect;
    if (render::rectIsEmpty(source))
        return point;
    const platform::Screen& screen = platform::Screen::main();
    const double scale = CTUtilities::scale();
    const double sx = screen.bounds().size.width * scale / double(source.xmax - source.xmin);
    const double sy = screen.bounds().size.height * scale / double(source.ymax - source.ymin);
    const double s = sx < sy ? sx : sy;
    return {double(std::lrintf(float(point.x / s))), double(std::lrintf(float(point.y / s)))};
}

void StageView::mouseDown(const CTTouchInfo& info)
{
    const platform::Point point = moviePointForTouch(info);
    m_inputEntries->mouseEvent(*m_player, kMouseEventDown, float(point.x), float(point.y));
}

void StageView::mouseMove(const CTTouchInfo& info)
{
    const platform::Point point = moviePointForTouch(info);
    m_inputEntries->mouseEvent(*m_player, kMouseEventMove, float(point.x), float(point.y));
}

void StageView::mouseUp(const CTTouchInfo& info)
{
    const platform::Point point = moviePointForTouch(info);
    m_inputEntries->mouseEvent(*m_player, kMouseEventUp, float(point.x), float(point.y));
}

void StageView::postTouch(CTTouchInfo& info, uint8_t stage)
{
    m_inputEntries->touchEvent(*m_player, info.fillTouchEventData(moviePointForTouch(info), stage));
}

void StageView::postGesture(GestureRecord& record)
{
    m_inputEntries->gestureEvent(*m_player, record);
}

void StageView::touchesBegan(const platform::TouchSet& touches, const platform::Event&)
{
    if (!m_player)
        return;
    runPlayerEntry(m_player, [&] {
        for (platform::Touch* touch : byTimestamp(touches)) {
            auto made = std::make_unique<CTTouchInfo>(platform::Ref<platform::Touch>(touch), *this);
            CTTouchInfo& info = *made;
            info.isMouse = m_touchInfo.empty();
            m_touchInfo.push_back(std::move(made));
            if (info.isMouse) {
                m_mouseTouchInfo = &info;
                if (m_delegate && m_delegate->touchMayHover(*touch))
                    m_hoverTimer = platform::Timer::schedule(platform::RunLoop::main(), kHoverDelaySeconds, false,
                                                             [this](platform::Timer&) { hoverTimerDidFire(); });
                else
                    mouseDown(info);
            }
            postTouch(info, kTouchBegan);
        }
        if (m_touchInfo.size() == 1) {
            m_couldBeTwoFingerTapBegin = true;
            m_couldBeSwipe = true;
            startTwoFingerTimer();
        } else {
            cancelTwoFingerTimer();
            m_couldBeTwoFingerTapBegin = false;
            m_couldBeSwipe = false;
            m_couldBeTwoFingerTapEnd = m_touchInfo.size() == 2;
        }
    });
}

void StageView::touchesMoved(const platform::TouchSet& touches, const platform::Event&)
{
    if (!m_player)
        return;
    runPlayerEntry(m_player, [&] {
        bool gestureInput = false;
        for (const platform::Ref<platform::Touch>& touch : touches) {
            CTTouchInfo* const info = infoForTouch(*touch);
            if (!info)
                continue;
            if (info->isMouse) {
                mouseMove(*info);
                if (m_couldBeSwipe)
                    checkForSwipeGesture();
            }
            postTouch(*info, kTouchMoved);
            gestureInput = gestureInput || info->isTransformGestureInput;
        }
        if (m_touchInfo.size() != 2)
            return;
        if (gestureInput) {
            updateMultiTouchTransformGesture();
        } else if (m_currentTransformGesture == 0 && (m_touchInfo[0]->motionDistance() > kTransformStartDistance ||
                                                      m_touchInfo[1]->motionDistance() > kTransformStartDistance)) {
            m_gestureState.begin();
            updateMultiTouchTransformGesture();
            m_touchInfo[0]->isTransformGestureInput = true;
            m_touchInfo[1]->isTransformGestureInput = true;
        }
    });
}

void StageView::touchesEnded(const platform::TouchSet& touches, const platform::Event&)
{
    if (!m_player)
        return;
    runPlayerEntry(m_player, [&] {
        // A tap shorter than the hover delay is a press and a release.
        if (m_hoverTimer) {
            if (m_mouseTouchInfo)
                mouseDown(*m_mouseTouchInfo);
            invalidate(m_hoverTimer);
        }
        if (m_couldBeTwoFingerTapBegin) {
            cancelTwoFingerTimer();
            m_couldBeTwoFingerTapBegin = false;
        } else if (m_touchInfo.size() == 2) {
            const platform::Point first = m_touchInfo[0]->initialPoint();
            const platform::Point second = m_touchInfo[1]->initialPoint();
            m_twoFingerTap = {(first.x + second.x) / 2, (first.y + second.y) / 2};
            m_couldBeTwoFingerTapEnd = true;
            startTwoFingerTimer();
        }
        for (const platform::Ref<platform::Touch>& touch : touches) {
            CTTouchInfo* const info = infoForTouch(*touch);
            if (info && info->isMouse) {
                mouseUp(*info);
                m_mouseTouchInfo = nullptr;
            }
            if (info && info->isTransformGestureInput)
                endMultiTouchTransformGesture();
            else if (m_currentTransformGesture == kSwipeHeld)
                m_currentTransformGesture = 0;
            if (!info)
                continue;
            postTouch(*info, kTouchEnded);
            std::erase_if(m_touchInfo, [&](const std::unique_ptr<CTTouchInfo>& held) { return held.get() == info; });
        }
        if (m_couldBeTwoFingerTapEnd && m_touchInfo.empty()) {
            cancelTwoFingerTimer();
            m_couldBeTwoFingerTapEnd = false;
            GestureRecord tap;
            resetGestureRecord(tap);
            tap.kind = kGestureTwoFingerTap;
            tap.phase = kGesturePhaseAll;
            tap.x = std::trunc(m_twoFingerTap.x);
            tap.y = std::trunc(m_twoFingerTap.y);
            postGesture(tap);
        }
    });
}

void StageView::touchesCancelled(const platform::TouchSet& touches, const platform::Event& event)
{
    touchesEnded(touches, event);
}

// The hover does not reach the player: no entry. The finger stays the mouse, so its
// moves and its end still reach the player, but it is never pressed.
void StageView::hoverTimerDidFire()
{
    m_hoverTimer = nullptr;
    if (m_delegate && m_mouseTouchInfo)
        m_delegate->touchDidHover(m_mouseTouchInfo->touch());
    m_mouseTouchInfo = nullptr;
}

void StageView::twoFingerTouchTimerDidFire()
{
    m_twoFingerTouchTimer = nullptr;
    m_couldBeTwoFingerTapBegin = false;
    m_couldBeTwoFingerTapEnd = false;
}

void StageView::startTwoFingerTimer()
{
    cancelTwoFingerTimer();
    m_twoFingerTouchTimer =
        platform::Timer::schedule(platform::RunLoop::main(), kTwoFingerWindowSeconds, false, [this](platform::Timer&) {
            if (m_player)
                runPlayerEntry(m_player, [&] { twoFingerTouchTimerDidFire(); });
        });
}

void StageView::cancelTwoFingerTimer()
{
    invalidate(m_twoFingerTouchTimer);
}

void StageView::checkForSwipeGesture()
{
    const CTTouchInfo& info = *m_touchInfo.front();
    const platform::Point now = info.currentPoint();
    const platform::Point began = info.initialPoint();
    const double dx = now.x - began.x;
    const double dy = now.y - began.y;
    GestureRecord swipe;
    resetGestureRecord(swipe);
    if (std::fabs(dx) >= kSwipeLength && std::fabs(dy) <= kSwipeWidth)
        swipe.offsetX = dx > 0 ? 1.0 : -1.0;
    else if (std::fabs(dy) >= kSwipeLength && std::fabs(dx) <= kSwipeWidth)
        swipe.offsetY = dy > 0 ? 1.0 : -1.0;
    else
        return;
    m_couldBeTwoFingerTapBegin = false;
    cancelTwoFingerTimer();
    m_currentTransformGesture = kSwipeHeld;
    swipe.kind = kGestureSwipe;
    swipe.phase = kGesturePhaseAll;
    swipe.transform = true;
    swipe.x = std::trunc(began.x);
    swipe.y = std::trunc(began.y);
    postGesture(swipe);
    m_couldBeSwipe = false;
}

// One record serves the update's events: a later one carries what the earlier set.
void StageView::updateMultiTouchTransformGesture()
{
    if (m_touchInfo.size() < 2)
        return;
    const CTTouchInfo& first = *m_touchInfo[0];
    const CTTouchInfo& second = *m_touchInfo[1];
    m_gestureState.addTransform(std::make_unique<CTTransform>(first, second, *this));
    GestureRecord record;
    resetGestureRecord(record);
    record.phase = kGesturePhaseUpdate;
    record.transform = true;
    record.x = std::trunc((first.initialPoint().x + second.initialPoint().x) * 0.5);
    record.y = std::trunc((first.initialPoint().y + second.initialPoint().y) * 0.5);
    uint8_t stage = 0;
    float scale = 1;
    if (m_gestureState.hasZoom(&scale, &stage)) {
        record.scaleX = record.scaleY = scale;
        record.phase = stage;
        record.kind = kGestureZoom;
        postGesture(record);
    }
    float rotation = 0;
    if (m_gestureState.hasRotation(&rotation, &stage)) {
        record.rotation = rotation;
        record.phase = stage;
        record.kind = kGestureRotate;
        postGesture(record);
    }
    platform::Point offset;
    if (m_gestureState.hasPan(&offset, &stage)) {
        record.offsetX = offset.x;
        record.offsetY = offset.y;
        record.phase = stage;
        record.kind = kGesturePan;
        postGesture(record);
    }
}

// Every recognised kind ends, and a pinch or a turn never ends as a two-finger tap.
void StageView::endMultiTouchTransformGesture()
{
    m_gestureState.end();
    updateMultiTouchTransformGesture();
    for (const std::unique_ptr<CTTouchInfo>& info : m_touchInfo)
        info->isTransformGestureInput = false;
    m_currentTransformGesture = 0;
    m_couldBeTwoFingerTapBegin = false;
    m_couldBeTwoFingerTapEnd = false;
}

} // namespace vello
