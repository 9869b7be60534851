// The view that shows the stage. Its layer has the size of the stage's content, sits at
// the centre of the view and, when the view scales its content, is stretched on each
// axis to fill the view's bounds. In the software render mode each display of the layer
// takes a copy of the display context's canvas, so the canvas can be drawn again at once.
// Its first finger is the player's pointer and, as the first responder, it takes the keys.
//
// The player is not the view's: whoever made the player deletes it after detaching the
// view, so a view that goes first leaves the player as it was.
#pragma once

#include "platform/Geometry.h"
#include "platform/View.h"

#include <cstdint>

namespace platform {
class Touch;
}

namespace vello {

class CorePlayer;
class DisplayContext;

namespace coreplayer {
class View;
}

class StageView final : public platform::View {
public:
    // Posted once the stage has loaded, with the stage view as object.
    static constexpr const char* kDidLoadNotification = "CTStageViewDidLoadNotification";

    // An opaque layer whose delegate the view is, the screen's scale as content scale,
    // several fingers, and the content scaled to the bounds.
    explicit StageView(const platform::Rect& frame);

    CorePlayer* player() const { return m_player; }
    // The view of the player's stage, which takes the touches and keys; null without one.
    coreplayer::View* playerView() const;
    void setPlayer(CorePlayer* player) { m_player = player; }
    bool autoScalesContent() const { return m_autoScalesContent; }
    void setAutoScalesContent(bool autoScales) { m_autoScalesContent = autoScales; }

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

    void touchesBegan(const platform::TouchSet& touches, const platform::Event& event) override;
    void touchesMoved(const platform::TouchSet& touches, const platform::Event& event) override;
    void touchesEnded(const platform::TouchSet& touches, const platform::Event& event) override;
    void touchesCancelled(const platform::TouchSet& touches, const platform::Event& event) override;
    bool canBecomeFirstResponder() const override { return true; }
    void keyDown(const platform::KeyInput& key) override;
    void keyUp(const platform::KeyInput& key) override;

private:
    // The four steps of fitting the layer to the content and the bounds.
    void sizeLayerToFit();
    bool isGpuMode() const;
    const platform::Touch* firstFinger(const platform::TouchSet& touches) const;
    platform::Point stagePoint(const platform::Touch& touch) const;
    void liftFinger(const platform::TouchSet& touches);

    CorePlayer* m_player = nullptr;
    platform::Size m_contentSize;
    DisplayContext* m_displayContext = nullptr;
    bool m_autoScalesContent = true;
    int m_finger = -1;
};

} // namespace vello
