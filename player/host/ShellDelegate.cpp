#include "player/host/ShellDelegate.h"

#include "player/host/LaunchImageController.h"

#include "platform/Application.h"

namespace vello {

ShellDelegate::ShellDelegate() = default;

ShellDelegate::~ShellDelegate() = default;

ShellDelegate* ShellDelegate::current()
{
    platform::Application* const application = platform::Application::shared();
    return application ? dynamic_cast<ShellDelegate*>(application->delegate()) : nullptr;
}

void ShellDelegate::setLaunchImageController(platform::Ref<CTDefaultImageViewController> controller)
{
    m_launchImageController = std::move(controller);
}

void ShellDelegate::stageLoaded()
{
    if (!m_launchImageController)
        return;
    platform::Ref<CTDefaultImageViewController> controller = std::move(m_launchImageController);
    m_launchImageController = {};
    controller->stageLoaded();
}

void ShellDelegate::stopListeningForLaunchRotation()
{
    if (m_launchImageController)
        m_launchImageController->stopListeningForRotation();
}

} // namespace vello
