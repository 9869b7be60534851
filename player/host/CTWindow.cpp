#include "player/host/CTWindow.h"

#include "player/host/LaunchImageController.h"
#include "player/host/LinuxPlayer.h"
#include "player/host/LinuxViewClient.h"
#include "player/host/MovieLoading.h"
#include "player/host/PlayerEntry.h"
#include "player/host/PlayerSeams.h"
#include "player/host/ShellDelegate.h"
#include "player/host/StageView.h"
#include "player/host/StandaloneViewController.h"
#include "player/host/View.h"
#include "player/script3/PlayerAvmCore.h"

#include "platform/RunLoop.h"
#include "platform/Screen.h"
#include "vm/builtins/VectorClass.h"

namespace vello {

void WindowIdleClose::close()
{
    CTWindow* const window = m_window;
    if (!window)
        return;
    // The entry destroys a player whose heap aborted instead of running this.
    runPlayerEntry(window->player, [window] {
        if (window->hasScriptWindow)
            window->player->seams().scriptEnvironment->windowCloseEvent(*window->player, window->scriptWindow, true,
                                                                        false);
        window->onClosed();
    });
}

CTWindow::CTWindow(CorePlayer* owner, coreplayer::View* view, CloseCallback onClosed)
    : coreplayer::Window(owner, view, onClosed)
    , m_idleCloser(platform::makeRef<WindowIdleClose>(this))
{
}

CTWindow::~CTWindow()
{
    m_idleCloser->setWindow(nullptr);
}

CountedPtr<CTWindow> CTWindow::create(CorePlayer& owner, coreplayer::View* view, CloseCallback onClosed)
{
    return makeCounted<CTWindow>(&owner, view, onClosed);
}

int32_t CTWindow::windowQuery(Query query)
{
    switch (query) {
    case Query::A:
    case Query::B:
    case Query::C:
    case Query::L:
        return 0;
    default:
        return 1;
    }
}

void CTWindow::close()
{
    if (m_closed || m_closing)
        return;
    m_closing = true;
    const ShellDelegate* delegate = ShellDelegate::current();
    if (delegate && delegate->inSystemInitiatedExitSequence()) {
        m_idleCloser->close();
        return;
    }
    // Outside whatever script asked for it.
    platform::RunLoop::main().postNextTurn([closer = m_idleCloser] { closer->close(); });
}

void CTWindow::show()
{
    if (m_systemWindow)
        m_systemWindow->makeKeyAndVisible();
}

void CTWindow::activate()
{
    if (m_closed || m_closing)
        return;
    setActive(true);
    if (m_systemWindow)
        m_systemWindow->makeKeyAndVisible();
}

bool CTWindow::isActive() { return m_systemWindow && m_systemWindow->isKeyWindow(); }

void CTWindow::orderToFront()
{
    if (!m_closed && !m_closing && m_systemWindow)
        m_systemWindow->makeKeyAndVisible();
}

coreplayer::PixelSize CTWindow::getMaxSizePixels()
{
    const platform::Size size = getMaxSize();
    return {int32_t(size.width), int32_t(size.height)};
}

render::SRECT CTWindow::getBounds()
{
    const platform::Size frame = platform::Screen::main().applicationFrame().size;
    return {0, int32_t(frame.width), 0, int32_t(frame.height)};
}

void CTWindow::initWindow(const WindowInitOptions& options)
{
    systemChrome = options.systemChrome;
    transparent = options.transparent;
    type = options.type;
    resizable = options.resizable;
    minimizable = options.minimizable;
    maximizable = options.maximizable;

    ShellDelegate* const delegate = ShellDelegate::current();
    platform::Window* const window = delegate ? delegate->contentWindow() : nullptr;
    CTStandaloneViewController* const controller = delegate ? delegate->controller() : nullptr;
    if (!window || !controller || !player || !view())
        return;
    // At start-up the launch image's controller is the root: its image stays below the
    // stage until the stage has loaded.
    platform::Ref<platform::View> launchImage;
    if (auto* launch = dynamic_cast<CTDefaultImageViewController*>(window->rootViewController()))
        launchImage = launch->detachImageView();

    if (!controller->isViewLoaded()) {
        const auto* host = dynamic_cast<const LinuxPlayer*>(player);
        controller->setStageDrawsOnGpu(host && host->glContext());
    }
    StageView& stageView = controller->standaloneView().stageView();
    // Not the stage view's: the player's maker deletes it.
    stageView.setPlayer(player);
    m_systemWindow = platform::Ref<platform::Window>(window);
    view()->setClient(new LinuxViewClient(*player, *view(), *window, stageView));

    controller->view().setHidden(true);
    window->setRootViewController(platform::Ref<platform::ViewController>(controller));
    if (launchImage) {
        window->insertSubview(launchImage, 0);
        controller->storeImageView(launchImage);
    }
}

ovrik::ScriptObject* CTWindow::newWindowList(ovrik::Toplevel* toplevel)
{
    auto* const core = player ? dynamic_cast<ovrik::PlayerAvmCore*>(player->avmCore()) : nullptr;
    ovrik::ClassClosure* const windowClass = core ? core->findClassByName("vello.display::NativeWindow") : nullptr;
    ovrik::VectorClass* const vectors = toplevel ? ovrik::VectorClass::of(toplevel) : nullptr;
    return windowClass && vectors ? vectors->newVector(windowClass) : nullptr;
}

void CTWindow::loadContent(const char* url)
{
    if (!player)
        return;
    SecurityHolder noRequester;
    player->movieLoading().loadRootMovie(url, true, 0, noRequester, nullptr);
}

bool CTWindow::confirmClosing()
{
    if (!hasScriptWindow || !player)
        return true;
    return !player->seams().scriptEnvironment->windowCloseEvent(*player, scriptWindow, true, true);
}

void CTWindow::onClosed()
{
    m_closed = true;
    CorePlayer* const owner = player;
    if (owner && hasScriptWindow)
        owner->seams().scriptEnvironment->windowCloseEvent(*owner, scriptWindow, false, false);
    // The callback may let the window go: nothing of it is read afterwards.
    if (const CloseCallback callback = closeCallback())
        callback(*this);
    if (owner)
        owner->gc()->collect();
}

void CTWindow::activateUnlessSuppressed()
{
    if (!m_activationSuppressed)
        setActive(true);
}

void CTWindow::deactivateUnlessSuppressed()
{
    if (!m_activationSuppressed)
        setActive(false);
}

} // namespace vello
