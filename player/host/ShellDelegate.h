// What the shell's controllers and windows ask of the application's delegate: its content
// window and the controller that presents the stage, whether the system is ending the
// application, the orientation the launch ended in, and the launch image's controller,
// which goes once the stage has loaded.
#pragma once

#include "platform/Ref.h"

namespace platform {
class Window;
}

namespace vello {

class CTDefaultImageViewController;
class CTStandaloneViewController;

class ShellDelegate {
public:
    // The shared application's delegate when it is one, else null.
    static ShellDelegate* current();

    virtual platform::Window* contentWindow() const = 0;
    virtual CTStandaloneViewController* controller() const = 0;
    virtual bool inSystemInitiatedExitSequence() const = 0;
    // The application is resigning active: text edits are refused meanwhile.
    virtual bool inResignation() const { return false; }

    // Written by the launch image's controller, read when the stage's controller loads.
    void storeLaunchOrientation(int orientation) { m_launchOrientation = orientation; }
    int orientationAtLaunchEnd() const { return m_launchOrientation; }

    CTDefaultImageViewController* launchImageController() const { return m_launchImageController.get(); }
    void setLaunchImageController(platform::Ref<CTDefaultImageViewController> controller);
    // The stage has loaded: the launch image's controller is told and let go.
    void stageLoaded();
    void stopListeningForLaunchRotation();

protected:
    ShellDelegate();
    ~ShellDelegate();

private:
    int m_launchOrientation = 0;
    platform::Ref<CTDefaultImageViewController> m_launchImageController;
};

} // namespace vello
