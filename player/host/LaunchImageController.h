// The controller that shows the launch image from the first moment of the application
// until the stage has loaded. While the launch runs, the image follows the first turn of
// the device (faces and unknown are no turn) and the interface turns as the descriptor's
// orientation allows; once the stage has loaded it turns no more.
#pragma once

#include "platform/NotificationCenter.h"
#include "platform/ViewController.h"

namespace vello {

class CTDefaultImageViewController final : public platform::ViewController {
public:
    CTDefaultImageViewController() = default;

    // The image view with the descriptor's launch image; with a default orientation in
    // the descriptor, the delegate learns the launch orientation it implies.
    void loadView() override;
    void viewDidLoad() override { startListeningForRotation(); }
    bool shouldAutorotateToOrientation(int orientation) const override;

    void startListeningForRotation();
    void stopListeningForRotation();
    bool listeningForRotation() const { return bool(m_rotationObserver); }
    void deviceDidRotate();
    void setImageViewForDeviceOrientation(int orientation);

    // The stage has loaded: the image view goes and no rotation is accepted any more.
    void stageLoaded();
    bool hasLaunchCompleted() const { return m_hasLaunchCompleted; }
    // Hands the image view over to the caller, taken from its superview; null once it
    // has been handed over or let go.
    platform::Ref<platform::View> detachImageView();
    platform::View* defaultImageView() const { return m_defaultImageView.get(); }
    int imageOrientation() const { return m_orientation; }

protected:
    ~CTDefaultImageViewController() override;

private:
    platform::Ref<platform::View> m_defaultImageView;
    // Written by the const rotation question, as the answer is remembered.
    mutable int m_orientation = 0;
    bool m_hasLaunchCompleted = false;
    platform::ObserverToken m_rotationObserver;
};

} // namespace vello
