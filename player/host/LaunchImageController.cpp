#include "player/host/LaunchImageController.h"

#include "player/host/AppDescriptor.h"
#include "player/host/ShellDelegate.h"

#include "platform/Application.h"
#include "platform/Device.h"
#include "platform/Layer.h"
#include "platform/Screen.h"

namespace vello {

namespace {

bool isDeviceTurn(int orientation) { return orientation >= 1 && orientation <= 4; }

} // namespace

CTDefaultImageViewController::~CTDefaultImageViewController() { stopListeningForRotation(); }

void CTDefaultImageViewController::loadView()
{
    m_hasLaunchCompleted = false;
    m_rotationObserver.remove();
    CTAppDescriptor& descriptor = CTAppDescriptor::activeDescriptor();
    m_defaultImageView = platform::makeRef<platform::View>(platform::Screen::main().bounds());
    m_defaultImageView->layer().setContents(descriptor.currentLaunchImage().image);
    if (descriptor.hasDefaultOrientation()) {
        if (ShellDelegate* delegate = ShellDelegate::current())
            delegate->storeLaunchOrientation(descriptor.wantsLandscape() ? 3 : 1);
    }
    setView(m_defaultImageView);
}

void CTDefaultImageViewController::startListeningForRotation()
{
    if (m_rotationObserver)
        return;
    m_rotationObserver = platform::NotificationCenter::defaultCenter().addObserver(
        platform::Device::kOrientationDidChangeNotification, nullptr,
        [this](const platform::Notification&) { deviceDidRotate(); });
}

void CTDefaultImageViewController::stopListeningForRotation() { m_rotationObserver.remove(); }

void CTDefaultImageViewController::deviceDidRotate()
{
    const int orientation = platform::Device::current().orientation();
    if (!isDeviceTurn(orientation))
        return;
    if (platform::Application* application = platform::Application::shared())
        application->setStatusBarOrientation(orientation);
    setImageViewForDeviceOrientation(orientation);
    if (ShellDelegate* delegate = ShellDelegate::current())
        delegate->storeLaunchOrientation(orientation);
    // The launch image follows the device's first turn only.
    stopListeningForRotation();
}

void CTDefaultImageViewController::setImageViewForDeviceOrientation(int orientation)
{
    if (!m_defaultImageView)
        return;
    m_defaultImageView->layer().setContents(
        CTAppDescriptor::activeDescriptor().defaultImageForDeviceOrientation(orientation).image);
    if (platform::View* holder = m_defaultImageView->superview()) {
        m_defaultImageView->setBounds(holder->bounds());
        m_defaultImageView->setFrame(holder->bounds());
    }
}

bool CTDefaultImageViewController::shouldAutorotateToOrientation(int orientation) const
{
    if (m_hasLaunchCompleted)
        return false;
    CTAppDescriptor& descriptor = CTAppDescriptor::activeDescriptor();
    const int device = platform::Device::current().orientation();
    bool accepted = false;
    if (!descriptor.hasDefaultOrientation())
        accepted = true;
    else if (autoOrients())
        accepted = descriptor.isPadDevice();
    else if (descriptor.wantsLandscape())
        accepted = orientation == 3 || (orientation == 4 && device == 4);
    else if (descriptor.wantsPortrait())
        accepted = orientation == 1 || (orientation == 2 && device == 2);
    if (accepted)
        m_orientation = orientation;
    return accepted;
}

void CTDefaultImageViewController::stageLoaded()
{
    m_hasLaunchCompleted = true;
    if (m_defaultImageView) {
        m_defaultImageView->removeFromSuperview();
        m_defaultImageView = {};
    }
}

platform::Ref<platform::View> CTDefaultImageViewController::detachImageView()
{
    platform::Ref<platform::View> view = std::move(m_defaultImageView);
    m_defaultImageView = {};
    if (view)
        view->removeFromSuperview();
    return view;
}

} // namespace vello
