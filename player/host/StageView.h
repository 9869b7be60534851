// The view that shows the stage. Its layer has the size of the stage's content, sits at
// the centre of the view and, when the view scales its content, is stretched on each
// axis to fill the view's bounds. In the software render mode each display of the layer
// takes a copy of the display context's canvas, so the canvas can be drawn again at once.
// Every finger is a touch record for the player, the first one down is also its mouse,
// and the view recognises swipes, two-finger taps and a transform gesture (zoom, rotation,
// pan) of its own, handed to the player as gesture records. As the first responder it
// takes the keys.
//
// The player is not the view's: whoever made the player deletes it after detaching the
// view, so a view that goes first leaves the player as it was.
#pragma once

#include "player/host/StageViewTouches.h"

#include "platform/Geometry.h"
#include "platform/Ref.h"
#include "platform/Timer.h"
#include "platform/Touch.h"
#include "platform/View.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vello {

class CorePlayer;
class DisplayContext;
struct GestureRecord;

namespace coreplayer {
class View;
}

// Asked whether the mouse finger first hovers instead of pressing at once; not owned.
class StageViewDelegate {
public:
    virtual ~StageViewDelegate() = default;
    virtual bool touchMayHover(const platform::Touch& touch) = 0;
    // The mouse finger has hovered for the whole delay.
    virtual void touchDidHover(const platform::Touch& touch) = 0;
};

// The player's three input entries the stage view posts to: the player's own
// (InputHandOver.h) unless something else is put in their place.
class StageInputEntries {
public:
    virtual ~StageInputEntries() = default;
    virtual void mouseEvent(CorePlayer& player, int32_t kind, float x, float y);
    virtual void touchEvent(CorePlayer& player, const coreplayer::TouchEventData& record);
    virtual void gestureEvent(CorePlayer& player, GestureRecord& record);
};

class StageView final : public platform::View {
public:
    // Posted once the stage has loaded, with the stage view as object.
    static constexpr const char* kDidLoadNotification = "CTStageViewDidLoadNotification";

    // An opaque layer whose delegate the view is, the screen's scale as content scale,
    // several fingers, and the content scaled to the bounds.
    // With `glLayer` (the GPU render mode) the layer is a GL layer, which the drawing
    // surface presents into itself.
    explicit StageView(const platform::Rect& frame, bool glLayer = false);
    // The pending hover and two-finger timers go with the view.
    ~StageView() override;

    CorePlayer* player() const { return m_player; }
    // The view of the player's stage, which takes the touches and keys; null without one.
    coreplayer::View* playerView() const;
    void setPlayer(CorePlayer* player) { m_player = player; }
    bool autoScalesContent() const { return m_autoScalesContent; }
    void setAutoScalesContent(bool autoScales) { m_autoScalesContent = autoScales; }
    void setDelegate(StageViewDelegate* delegate) { m_delegate = delegate; }
    // Null restores the player's own entries.
    void setInputEntries(StageInputEntries* entries);

    // The stage's size in pixels, used as the layer's size in points.
    platform::Size contentSize() const { return m_contentSize; }
    void setContentSize(platform::Size size);
    // A new frame refits the layer; new bounds alone do not, as the refit sets them.
    void setFrame(const platform::Rect& frame) override;
    // Bounds over content size, per axis.
    platform::Size scaleFactor() const;
    platform::Transform3D scaleTransform() const;

    // Not owned: the player's view owns it. Marks the layer for display.
    void setDisplayContext(DisplayContext* context);
    DisplayContext* displayContext() const { return m_displayContext; }
    void displayLayer(platform::Layer& layer) override;

    // The stage has loaded: the frame again, then the notice.
    void didLoad();
    // Full screen with a full-screen source rectangle, the view that holds this one gets
    // the application frame cut to the rectangle's aspect ratio and centred; otherwise
    // the application frame.
    void updateFullScreenRect();
    void pause();
    void resume();

    // Every touch first tells each web view over the stage (those of `kWebViewTag`)
    // whether it lies inside it, and where.
    static constexpr int64_t kWebViewTag = 467'798;
    platform::View* hitTest(platform::Point point) override;

    void touchesBegan(const platform::TouchSet& touches, const platform::Event& event) override;
    void touchesMoved(const platform::TouchSet& touches, const platform::Event& event) override;
    void touchesEnded(const platform::TouchSet& touches, const platform::Event& event) override;
    void touchesCancelled(const platform::TouchSet& touches, const platform::Event& event) override;
    bool canBecomeFirstResponder() const override { return true; }
    void keyDown(const platform::KeyInput& key) override;
    void keyUp(const platform::KeyInput& key) override;

protected:
    platform::Ref<platform::Layer> makeLayer() const override;

private:
    // The four steps of fitting the layer to the content and the bounds.
    void sizeLayerToFit();
    bool isGpuMode() const;

    // --- Touch input (StageViewInput.cpp) ---
    CTTouchInfo* infoForTouch(const platform::Touch& touch) const;
    // The finger's point in the movie's pixels.
    platform::Point moviePointForTouch(const CTTouchInfo& info) const;
    platform::Point convertPointToPlayerPoint(platform::Point point) const;
    void mouseDown(const CTTouchInfo& info);
    void mouseMove(const CTTouchInfo& info);
    void mouseUp(const CTTouchInfo& info);
    void postTouch(CTTouchInfo& info, uint8_t stage);
    void postGesture(GestureRecord& record);
    void hoverTimerDidFire();
    void twoFingerTouchTimerDidFire();
    void startTwoFingerTimer();
    void cancelTwoFingerTimer();
    void checkForSwipeGesture();
    void updateMultiTouchTransformGesture();
    void endMultiTouchTransformGesture();

    CorePlayer* m_player = nullptr;
    platform::Size m_contentSize;
    DisplayContext* m_displayContext = nullptr;
    bool m_autoScalesContent = true;
    bool m_glLayer = false;

    StageViewDelegate* m_delegate = nullptr;
    StageInputEntries* m_inputEntries;
    // The tracked fingers in order of arrival, and the mouse finger while its press is
    // pending or held.
    std::vector<std::unique_ptr<CTTouchInfo>> m_touchInfo;
    CTTouchInfo* m_mouseTouchInfo = nullptr;
    platform::Ref<platform::Timer> m_hoverTimer;
    // 0, or kSwipeHeld while a swipe's finger stays down.
    int32_t m_currentTransformGesture = 0;
    platform::Ref<platform::Timer> m_twoFingerTouchTimer;
    bool m_couldBeTwoFingerTapBegin = false;
    bool m_couldBeTwoFingerTapEnd = false;
    bool m_couldBeSwipe = false;
    platform::Point m_twoFingerTap;
    CTGestureState m_gestureState;
};

} // namespace vello
