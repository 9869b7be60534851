// The view controller that presents the stage, its view and its rotations.
//
// `CTStandaloneView` holds the stage view (made by a `CTStageViewController`), keeps it
// centred and in the stage's colour, and parks the bounds it is given while a rotation
// runs. `CTStandaloneViewController` hides that view until the stage has loaded, decides
// whether the interface may turn (from the descriptor's orientation keys before the stage
// has loaded, from the stage's cancelable "orientationChanging" afterwards), animates its
// own turns with a `CTViewRotationContext`, tells the stage of each one, and switches full
// screen by hiding the status bar. It is the end of the stage view's responder chain for
// the full-screen and orientation settings.
#pragma once

#include "player/host/StageViewController.h"

#include "platform/Geometry.h"
#include "platform/NotificationCenter.h"
#include "platform/View.h"
#include "platform/ViewController.h"

#include <optional>

namespace vello {

class CTStandaloneViewController;
class CorePlayer;
class StageView;

namespace coreplayer {
class View;
}

// Degrees of an interface orientation: 2 is 180, 3 is 90, 4 is 270, any other 0.
int orientationAngle(int orientation);

// One turn of the view from an orientation to another, computed when it is made: its
// duration, the view's bounds and transform once turned.
class CTViewRotationContext final : public platform::Object {
public:
    // The duration of a quarter turn is the status bar's turn animation, a half turn
    // twice that, anything else none.
    CTViewRotationContext(const platform::View& view, int beforeOrientation, int afterOrientation,
                          const platform::Rect& beforeStatusBarFrame, const platform::Rect& afterStatusBarFrame);

    int beforeOrientation() const { return m_beforeOrientation; }
    int afterOrientation() const { return m_afterOrientation; }
    double rotationTime() const { return m_rotationTime; }
    const platform::Rect& newBounds() const { return m_newBounds; }
    const platform::AffineTransform& newTransform() const { return m_newTransform; }
    int rotationDelta() const { return m_rotationDelta; }

private:
    void calcBoundsRects(const platform::View& view);
    void calcRotationTransforms(const platform::View& view);

    int m_beforeOrientation;
    int m_afterOrientation;
    platform::AffineTransform m_newTransform;
    platform::Rect m_newBounds;
    // Each in its own orientation's turn.
    platform::Rect m_beforeStatusBarFrame;
    platform::Rect m_afterStatusBarFrame;
    int m_rotationDelta;
    double m_rotationTime = 0;
};

class CTStandaloneView final : public platform::View {
public:
    // The controller is not retained: it owns this view.
    CTStandaloneView(const platform::Rect& frame, CTStandaloneViewController* controller);

    CTStageViewController& stageViewController() const { return *m_stageViewController; }
    StageView& stageView() const;
    CTStandaloneViewController* controller() const { return m_controller; }

    // The place at once, the size as new bounds.
    void setFrame(const platform::Rect& frame) override;
    // Parked while the controller turns, else applied.
    void setBounds(const platform::Rect& bounds) override;
    void reallySetBounds(const platform::Rect& bounds);
    // Parks the current bounds and applies these.
    void pushBounds(const platform::Rect& bounds);
    // Applies and forgets the parked bounds, when there are some.
    void popBounds();
    void willReorient() { syncBackgroundColor(); }
    void didReorient() { popBounds(); }
    const std::optional<platform::Rect>& pendingBounds() const { return m_pendingBounds; }

    // The stage lays itself out again for this view's size: wholly (`redrawAll`) or
    // keeping what it drew.
    void updateLayout();
    void updateLayout(bool redrawAll);
    // The stage's colour behind this view.
    void syncBackgroundColor();
    // The first subview that is a plain view, when there are at least two.
    platform::View* findNativeMoviePlayerTopLevelView() const;
    // The stage view's content size scaled by the largest factor that fits the screen.
    platform::Size bestStageSizeForStageViewFrame(const platform::Rect& frame) const;
    void centerStageView();

    bool canBecomeFirstResponder() const override { return true; }

protected:
    ~CTStandaloneView() override;

private:
    CorePlayer* player() const;

    platform::Ref<CTStageViewController> m_stageViewController;
    CTStandaloneViewController* m_controller;
    std::optional<platform::Rect> m_pendingBounds;
};

class CTStandaloneViewController final : public platform::ViewController {
public:
    static constexpr const char* kWillRotateNotification = "CTViewWillRotateNotification";
    static constexpr const char* kDidRotateNotification = "CTViewDidRotateNotification";

    CTStandaloneViewController() = default;

    // Whether the stage view, once made, draws through a GL layer (the GPU render mode);
    // asked before the view loads.
    void setStageDrawsOnGpu(bool gpu) { m_stageDrawsOnGpu = gpu; }
    bool stageDrawsOnGpu() const { return m_stageDrawsOnGpu; }
    // The container view over the application frame, hidden until the stage has loaded.
    void loadView() override;
    void viewDidLoad() override;
    CTStandaloneView& standaloneView() { return static_cast<CTStandaloneView&>(view()); }

    // The stage view reported that it loaded; `unhideView` follows a turn later.
    void stageDidLoad();
    void unhideView();

    // Turns the interface to `orientation` with the "View Rotate" animation once the
    // stage shows; before, or to 0 or the current orientation, only records it.
    void setOrientation(int orientation) override;
    int orientation() const override { return m_orientation; }
    int pendingOrientation() const { return m_pendingOrientation; }
    void setPendingOrientation(int orientation) { m_pendingOrientation = orientation; }
    bool isReorienting() const override { return m_reorienting; }
    void setReorienting(bool reorienting) { m_reorienting = reorienting; }
    bool isStageLoaded() const { return m_stageLoaded; }
    bool isStageLoadCodeReady() const { return m_stageLoadCodeReady; }
    bool autoOrients() const override { return m_autoOrients; }
    void setAutoOrients(bool autoOrients) override { m_autoOrients = autoOrients; }
    // The launch image view to take away when the stage shows.
    void storeImageView(platform::Ref<platform::View> view) { m_defaultImageView = std::move(view); }
    CTViewRotationContext* context() const { return m_context.get(); }
    void setContext(platform::Ref<CTViewRotationContext> context) { m_context = std::move(context); }

    bool shouldAutorotateToOrientation(int orientation) const override;
    void willRotateToOrientation(int orientation, double duration) override;
    void willAnimateRotationToOrientation(int orientation, double duration) override;
    void didRotateFromOrientation(int orientation) override;

    void startListeningForRotation();
    void stopListeningForRotation();
    // The last device orientation seen while listening, process-wide.
    static int deviceOrientation();

    // Full screen is the status bar hidden; a change asked during a turn waits for its end.
    bool isFullScreen() const override;
    void setFullScreen(bool fullScreen) override;
    bool isFullScreenChangePending() const { return m_fullScreenChangePending; }

    // The player's view of its main stage, or null.
    coreplayer::View* playerDefaultView() const;
    // The scale factors from the screen to the full-screen destination (`toFullScreen`)
    // or back, with the screen's sides swapped unless `portrait`; (1, 1) without a
    // full-screen source rectangle on a drawing view.
    platform::Size scaleTransformToFullScreenSourceRect(bool toFullScreen, bool portrait) const;

protected:
    ~CTStandaloneViewController() override;

private:
    StageView* stageView() const;
    CorePlayer* player() const;
    void finalizeAnimation(CTViewRotationContext& context);
    void rotationDidStop(const CTViewRotationContext& context);
    void didReorientFromOrientation(int from);

    bool m_stageLoaded = false;
    bool m_stageLoadCodeReady = false;
    bool m_stageDrawsOnGpu = false;
    int m_orientation = 0;
    bool m_reorienting = false;
    bool m_fullScreenChangePending = false;
    int m_pendingOrientation = 0;
    platform::Ref<CTViewRotationContext> m_context;
    bool m_autoOrients = false;
    platform::Ref<platform::View> m_defaultImageView;
    platform::ObserverToken m_stageLoadObserver;
    platform::ObserverToken m_rotationObserver;
};

} // namespace vello
