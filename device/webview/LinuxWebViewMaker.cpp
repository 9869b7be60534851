// The Linux player's making of its platform web view: the backend's web view (scripted
// headless, engine-less in the window) under the player's stage view, with the stage
// view's controller, the full-screen mapping and the shell's scale.
#include "device/webview/PlatformWebViewLinux.h"

#include "player/host/LinuxPlayer.h"
#include "player/host/LinuxViewClient.h"
#include "player/host/ShellUtilities.h"
#include "player/host/StageView.h"
#include "player/host/StageViewController.h"

#include "platform/Application.h"
#include "platform/WebView.h"

#include <memory>
#include <mutex>

namespace vello {
namespace {

class LinuxWebViewHost final : public WebViewHost {
public:
    explicit LinuxWebViewHost(LinuxPlayer& player)
        : m_player(player)
    {
    }
    CorePlayer* player() override { return &m_player; }
    platform::View* stageView() override
    {
        LinuxViewClient* const client = m_player.stageViewClient();
        return client ? &client->stageView() : nullptr;
    }
    CTStageViewController* stageViewController() override
    {
        platform::View* const view = stageView();
        return view ? dynamic_cast<CTStageViewController*>(view->viewController()) : nullptr;
    }
    bool fullScreenMapping(render::SRECT* source, render::SRECT* destination) override
    {
        const render::SRECT& wanted = m_player.stage().m_fullScreenSourceRect;
        platform::View* const view = stageView();
        if (!view || !m_player.isStageViewFullScreen() || render::rectIsEmpty(wanted))
            return false;
        const double scale = CTUtilities::scale();
        const platform::Rect bounds = view->bounds();
        *source = wanted;
        *destination = {0, int32_t(bounds.size.width * scale), 0, int32_t(bounds.size.height * scale)};
        return true;
    }
    double screenScale() override { return CTUtilities::scale(); }

private:
    LinuxPlayer& m_player;
};

CoreWebView* makeLinuxWebView(LinuxPlayer& player, ovrik::PlayerAvmCore* core, CoreWebViewClient* client)
{
    platform::Application* const application = platform::Application::shared();
    platform::Ref<platform::WebView> webView =
        application ? application->backend().makeWebView() : platform::makeEngineLessWebView();
    return PlatformWebViewLinux::create(core, client, std::make_unique<LinuxWebViewHost>(player), std::move(webView));
}

} // namespace

void installLinuxWebViewMaker()
{
    static std::once_flag once;
    std::call_once(once, [] { LinuxPlayer::setWebViewMaker(&makeLinuxWebView); });
}

} // namespace vello
