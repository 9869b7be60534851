#include "shell/ios/AppController.h"

#include "api/desktop/application/ApplicationObject.h"
#include "shell/ios/ApplicationStart.h"
#include "shell/ios/SWFPlayer.h"

#include "player/host/ASyncManager.h"
#include "player/host/AppDescriptor.h"
#include "player/host/CTGlobals.h"
#include "player/host/CTWindow.h"
#include "player/host/FramePacing.h"
#include "player/host/LaunchImageController.h"
#include "player/host/PlayerEntry.h"
#include "player/host/StandaloneViewController.h"
#include "player/movie/ScriptPlayer.h"

#include "memory/GCHeap.h"
#include "memory/RuntimeClocks.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/Screen.h"
#include "platform/Timer.h"
#include "platform/Window.h"

#include <cmath>

namespace runtime {

CTAppController::CTAppController(std::vector<std::string> processArguments)
    : m_processArguments(std::move(processArguments))
    , m_contentWindow(platform::makeRef<platform::Window>())
    , m_controller(platform::makeRef<vello::CTStandaloneViewController>())
    , m_self(std::make_shared<CTAppController*>(this))
{
}

CTAppController::~CTAppController()
{
    // No worker's wake reaches the delegate from here on.
    if (vello::LinuxPlayer* player = this->player())
        player->setASyncHandOver(nullptr);
    *m_self = nullptr;
    stopPlayerTimer();
}

CTAppController* CTAppController::current()
{
    platform::Application* application = platform::Application::shared();
    return application ? dynamic_cast<CTAppController*>(application->delegate()) : nullptr;
}

vello::LinuxPlayer* CTAppController::player() const
{
    return m_runtime ? static_cast<vello::LinuxPlayer*>(m_runtime->player()) : nullptr;
}

bool CTAppController::didFinishLaunching(platform::Application& application)
{
    m_launchTime = Gelmo::currentTimeMillis();
    vello::CTAppDescriptor& descriptor = vello::CTAppDescriptor::activeDescriptor();
    // The system hides the status bar of an application whose descriptor asks for the
    // whole screen before anything shows.
    application.setStatusBarHidden(descriptor.wantsFullScreen());
    const std::string workingDirectory = ApplicationStart::workingDirectory();
    const std::string applicationDirectory = platform::directoryOf(
        ApplicationStart::contentPath(workingDirectory, descriptor.initialWindowContent()));

    // The delegate's own start: the launch image's controller, the portrait orientation.
    setLaunchImageController(platform::makeRef<vello::CTDefaultImageViewController>());
    storeLaunchOrientation(1);
    ApplicationStart::reset();

    // The player's millisecond timer reads the backend's clock from here on.
    Gelmo::setTimerSource(nullptr);
    m_runtime = TarmoRuntime::instance();
    char16_t* working = Runtime::copyString(workingDirectory.data(), workingDirectory.size());
    char16_t* application16 = Runtime::copyString(applicationDirectory.data(), applicationDirectory.size());
    m_runtime->start(working, application16, m_debuggerMode, m_debugBuiltin, nullptr, nullptr);
    Runtime::freeString(working);
    Runtime::freeString(application16);
    runtimeStarted(player());
    if (!player())
        return false;

    platform::RunLoop::main().postNextTurn([self = m_self] {
        if (CTAppController* controller = *self)
            controller->enterAVM();
    });
    m_contentWindow->setFrame(platform::Screen::main().bounds());
    m_contentWindow->setRootViewController(platform::Ref<platform::ViewController>(launchImageController()));
    m_contentWindow->makeKeyAndVisible();
    player()->setLaunchTime(m_launchTime);
    return true;
}

void CTAppController::enterAVM()
{
    vello::LinuxPlayer* const player = this->player();
    if (m_haveEnteredAvm || !player)
        return;
    m_platformGlobals = LinuxSWFPlayer::current() ? LinuxSWFPlayer::current()->platformGlobals() : nullptr;
    player->setASyncHandOver(this);
    std::vector<std::string> arguments = launchArguments(m_processArguments, m_openQueue);
    m_haveEnteredAvm = true;
    bool started = false;
    vello::runPlayerEntry(player, [&] {
        started = ApplicationStart::readApplicationDescriptor(std::move(arguments), *m_runtime);
    });
    m_openQueue.clear();
    applicationStarted(started);
    if (!started)
        return;
    player->setActive(true);
    completeLaunchWhenReady();
}

bool CTAppController::completeLaunchWhenReady()
{
    if (ApplicationStart::launchCompleted())
        return true;
    vello::LinuxPlayer* const player = this->player();
    const vello::ScriptPlayer* const root = player ? player->m_rootMovie : nullptr;
    if (!m_haveEnteredAvm || !root || !root->loaded)
        return false;
    vello::runPlayerEntry(player, [&] { ApplicationStart::completeLaunch(*m_runtime); });
    return true;
}

void CTAppController::willResignActive(platform::Application&)
{
    vello::LinuxPlayer* const player = this->player();
    if (m_inResignation || !player)
        return;
    m_inResignation = true;
    vello::runPlayerEntry(player, [player] {
        player->setActive(false);
        player->framePacing().updateDisplay();
        player->pause();
    });
}

void CTAppController::didBecomeActive(platform::Application&)
{
    vello::LinuxPlayer* const player = this->player();
    if (!m_inResignation || !player)
        return;
    m_inResignation = false;
    vello::runPlayerEntry(player, [&] {
        player->resume();
        player->setActive(true);
        if (ovrik::ApplicationObject* application = m_runtime->applicationObject())
            application->dispatchInvokeEvent({});
    });
}

void CTAppController::didReceiveMemoryWarning(platform::Application&)
{
    if (vello::LinuxPlayer* const player = this->player())
        vello::runPlayerEntry(player, [] { Gelmo::GCHeap::instance()->requestMemoryRelease(); });
}

bool CTAppController::handleOpenURL(platform::Application&, const std::string& url)
{
    vello::LinuxPlayer* const player = this->player();
    if (!m_haveEnteredAvm || !player) {
        // The launch's invoke event carries it.
        vello::CTAppDescriptor::activeDescriptor().setUrlToOpen(url);
        return true;
    }
    vello::runPlayerEntry(player, [&] {
        if (ovrik::ApplicationObject* application = m_runtime->applicationObject())
            application->dispatchInvokeEvent({url});
    });
    return true;
}

bool CTAppController::openFiles(const std::vector<std::string>& files)
{
    vello::LinuxPlayer* const player = this->player();
    if (!m_haveEnteredAvm || !player) {
        if (m_processArguments.size() > 1 && m_processArguments[1].starts_with(kProcessSerialPrefix))
            m_openQueue.insert(m_openQueue.end(), files.begin(), files.end());
        return true;
    }
    // Under the entry protocol, as every entry of the shell.
    vello::runPlayerEntry(player, [&] {
        ovrik::ApplicationObject* const application = m_runtime->applicationObject();
        m_lastInvokeEventCancelled = application && application->dispatchInvokeEvent(files);
    });
    return true;
}

void CTAppController::willTerminate(platform::Application& application)
{
    if (m_autoExited)
        return;
    m_autoExited = true;
    terminating();
    setInSystemInitiatedExitSequence(true);
    vello::LinuxPlayer* const player = this->player();
    const bool entered = player && vello::runPlayerEntry(player, [&] {
        // The autoExit setter with false is ignored: it stays true.
        if (ovrik::ApplicationObject* application = m_runtime->applicationObject())
            application->set_autoExit(false);
        // The exit sequence closes it at once.
        if (vello::CTWindow* window = player->initialWindow())
            window->close();
        if (ovrik::ApplicationObject* application = m_runtime->applicationObject())
            application->dispatchPlainExiting();
    });
    if (player && !entered)
        return;
    stopPlayerTimer();
    if (player)
        player->shutdown();
    exitDecided(application, m_exitCode);
}

void CTAppController::startPlayerTimer(uint32_t milliseconds)
{
    stopPlayerTimer();
    m_playerTimer = platform::Timer::schedule(platform::RunLoop::main(), milliseconds / 1000.0, true,
                                              [this](platform::Timer&) { playerTimerAction(); });
}

void CTAppController::stopPlayerTimer()
{
    if (platform::Ref<platform::Timer> timer = std::move(m_playerTimer))
        timer->invalidate();
    m_playerTimer = nullptr;
}

void CTAppController::playerTimerAction()
{
    vello::LinuxPlayer* const player = this->player();
    if (!player)
        return;
    vello::runPlayerEntry(player, [&] {
        player->runFrame();
        if (vello::ASyncManager* queue = m_platformGlobals ? m_platformGlobals->asyncManager : nullptr)
            queue->serviceMessages(drainBudget());
    });
}

double CTAppController::drainBudget() const
{
    const vello::LinuxPlayer* const player = this->player();
    const vello::ScriptPlayer* const root = player ? player->m_rootMovie : nullptr;
    const double period =
        root && root->framePeriod > 0 ? root->framePeriod : vello::ASyncManager::kDefaultFramePeriodMs;
    return std::trunc(period / vello::ASyncManager::kWakeBudgetFactor);
}

void CTAppController::notifyASyncMessages()
{
    if (m_asyncNotificationPending.exchange(true))
        return;
    platform::RunLoop::main().post([self = m_self] {
        if (CTAppController* controller = *self)
            controller->processASyncMessages();
    });
}

void CTAppController::processASyncMessages()
{
    // An abort pending keeps the flag: no further drain is posted.
    if (Gelmo::GCHeap::isAbortPending())
        return;
    Gelmo::enterHeap([&] {
        if (vello::ASyncManager* queue = m_platformGlobals ? m_platformGlobals->asyncManager : nullptr)
            queue->serviceMessages(drainBudget());
    });
    m_asyncNotificationPending.store(false);
}

} // namespace runtime
