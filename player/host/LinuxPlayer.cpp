#include "player/host/LinuxPlayer.h"

#include "player/host/ASyncManager.h"
#include "player/host/AppDescriptor.h"
#include "player/host/PlayerStandIns.h"
#include "player/host/CTWindow.h"
#include "player/host/CoreGlobals.h"
#include "player/host/HostCapabilities.h"
#include "player/host/LinuxViewClient.h"
#include "player/host/PlayerConfiguration.h"
#include "player/host/PlayerEntry.h"
#include "player/host/PlayerTimerGlue.h"
#include "player/host/ShellDelegate.h"
#include "player/host/ShellUtilities.h"
#include "player/host/SocketPoll.h"
#include "player/host/View.h"

#include "player/display/DisplayList.h"
#include "player/display/Surface.h"

#include "player/core/CString.h"
#include "player/movie/ScriptPlayer.h"
#include "player/sound/PlatformSoundMix.h"

#include "render/software/RRaster.h"

#include "memory/WorkerPool.h"

#include "platform/Application.h"
#include "platform/GLContext.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/Screen.h"
#include "platform/Timer.h"

#include <cstring>

namespace vello {

LinuxPlayer::LinuxPlayer(CoreGlobals* globals, Gelmo::GC* gc, bool windowed)
    : CorePlayer(globals, gc)
    , m_windowed(windowed)
    // The thread that makes the player owns the main run loop.
    , m_runLoop(&platform::RunLoop::main())
{
    initWorkingDirectory();
    m_stage.m_quality = CTPlayerConfiguration::displayQuality();
    m_timerGlue = std::make_unique<PlayerTimerGlue>(*this, *m_runLoop);
    selectRenderMode();
    setInputMode(2);
    host().m_platformHook = this;
    installMessageWake();
}

LinuxPlayer::~LinuxPlayer()
{
    // While this host's overrides still answer: a pacer blocked in one of its frame
    // requests is freed, and no request reaches a host half destroyed.
    stopFramePacer();
    m_messageWake->queue = nullptr;
    m_timerGlue.reset();
    freeLaunchArgument();
    detachStageView();
}

void LinuxPlayer::selectRenderMode()
{
    m_renderMode = kSoftwareRenderMode;
    if (CTPlayerConfiguration::renderingEngineType() != CTPlayerConfiguration::kGpuEngine)
        return;
    m_glContext = platform::GLContext::create();
    if (!m_glContext || !m_glContext->makeCurrent()) {
        m_glContext = nullptr;
        return;
    }
    m_renderMode = kGpuRenderMode;
    setRenderMode(coreplayer::Surface::kGpuWindowMode);
}

void LinuxPlayer::installMessageWake()
{
    ASyncManager* const queue = existingMessageManager();
    if (!queue)
        return;
    m_messageWake->queue = queue;
    platform::RunLoop* const loop = m_runLoop;
    queue->setWake([loop, wake = m_messageWake](NetworkASync&) {
        ASyncHandOver* const handOver = wake->playing.load(std::memory_order_acquire) ? wake->handOver.load() : nullptr;
        if (handOver) {
            handOver->notifyASyncMessages();
            return;
        }
        // Made for this wake-up alone.
        loop->post([wake] {
            if (wake->queue)
                wake->queue->serviceMessages(kOneShotServiceBudgetMs);
        });
    });
}

bool LinuxPlayer::setInputMode(uint8_t mode)
{
    if (mode != 0 && (mode & supportedTouchModes()) == 0)
        return false;
    m_pointer.m_inputMode = mode;
    return true;
}

void LinuxPlayer::reportStatistics(int32_t kind, int32_t)
{
    if (kind == 1 || kind == 2)
        framePacing().writeStatisticsLine();
}

void LinuxPlayer::setSystemIdleMode(bool keepAwake)
{
    platform::Application* const application = platform::Application::shared();
    if (!application)
        return;
    application->setIdleTimerDisabled(false);
    if (keepAwake)
        application->setIdleTimerDisabled(true);
}

CorePlayer* LinuxPlayer::createHeadless(CoreGlobals& globals, Gelmo::GC* gc)
{
    return new LinuxPlayer(&globals, gc, false);
}

CorePlayer* LinuxPlayer::createWindowed(CoreGlobals& globals, Gelmo::GC* gc)
{
    return new LinuxPlayer(&globals, gc, true);
}

uint32_t LinuxPlayer::supportedTouchModes()
{
    stage().setDisplayCapabilities(kTouchModes);
    return kTouchModes;
}

void LinuxPlayer::shutdown()
{
    if (life().shutdownComplete())
        return;
    if (m_timerGlue)
        m_timerGlue->killTimers();
    markShuttingDown();
    if (shouldDestroyAfterAbort()) {
        destroyAfterAbort();
        return;
    }
    runPlayerEntry(this, [this] {
        stopMovie();
        stopPlatformFrameTimer();
        if (m_timerGlue)
            m_timerGlue->stopNetworkTimer();
        freeLaunchArgument();
        m_timerGlue.reset();
        m_fontCache.clear();
        detachStageView();
        shutdownRelease();
    });
    // Once the entry has left the collector.
    deleteOwnedCollector();
}

namespace {

// `component` after `base`, with one "/" between them and none doubled or trailing, as
// the phone's path joining writes them.
std::string joinPath(std::string_view base, std::string_view component)
{
    std::string joined(base);
    joined += '/';
    joined += component;
    std::string path;
    for (const char c : joined) {
        if (c != '/' || path.empty() || path.back() != '/')
            path += c;
    }
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

std::string launchWorkingDirectory()
{
    const std::string folder = platform::directoryOf(OSXFileManager::getBundlePath());
    if (folder.starts_with('/') && folder != "/")
        return folder;
    std::string current;
    return CTFileManager().getCurrentDirectory(current) ? current : platform::homeDirectory();
}

std::optional<std::span<const uint8_t>> embeddedMovieForUrl(const char* url, CTAppDescriptor* descriptor,
                                                             const std::string& workingDirectory,
                                                             const std::string& bundlePath,
                                                             std::span<const uint8_t> movie)
{
    const char* const path = url ? skipPrefixNoCase(url, "app:") : nullptr;
    if (!path || !descriptor)
        return std::nullopt;
    // An authority ("app://localhost/...") names no folder.
    std::string_view request = path;
    if (request.starts_with("//")) {
        const size_t slash = request.find('/', 2);
        request = slash == std::string_view::npos ? std::string_view() : request.substr(slash);
    }
    const std::string content = joinPath(workingDirectory, descriptor->initialWindowContent());
    const std::string requested = joinPath(bundlePath, request);
    if (!stringEqualNoCase(requested.c_str(), content.c_str()))
        return std::nullopt;
    return movie;
}

std::string LinuxPlayer::initialContentUrl()
{
    return "app:/" + platform::lastComponent(CTAppDescriptor::activeDescriptor().initialWindowContent());
}

void LinuxPlayer::setEmbeddedMovie(std::vector<uint8_t> bytes)
{
    m_embeddedMovie = std::move(bytes);
}

std::optional<std::span<const uint8_t>> LinuxPlayer::embeddedContentForUrl(const char* url)
{
    if (m_embeddedMovie.empty())
        return std::nullopt;
    return embeddedMovieForUrl(url, &CTAppDescriptor::activeDescriptor(), launchWorkingDirectory(),
                               OSXFileManager::getBundlePath(), m_embeddedMovie);
}

void LinuxPlayer::playMovie(const char* url, std::vector<uint8_t> bytes)
{
    setEmbeddedMovie(std::move(bytes));
    // The root movie's stream serves the embedded movie in one push.
    runPlayerEntry(this, [&] {
        SecurityHolder noRequester;
        movieLoading().loadRootMovie(url, false, 0, noRequester, nullptr);
    });
    fitStageToMovie();
}

bool LinuxPlayer::loadMovie(const char* url)
{
    // After an out-of-memory abort the entry destroys the player instead.
    return runPlayerEntry(this, [&] {
        SecurityHolder noRequester;
        movieLoading().loadRootMovie(url, false, 0, noRequester, nullptr);
        fitStageToMovie();
        if (m_timerGlue)
            m_timerGlue->startNetworkTimer();
    });
}

void LinuxPlayer::unloadMovie()
{
    if (m_timerGlue) {
        m_timerGlue->stopPlayTimer();
        m_timerGlue->stopNetworkTimer();
    }
    if (PlatformSoundMix* const mix = globals() ? globals()->soundMix : nullptr)
        mix->stopPlayerChannels(this);
}

void LinuxPlayer::setStageContentSize(int32_t width, int32_t height)
{
    if (LinuxViewClient* const client = stageViewClient())
        client->stageView().setContentSize({double(width), double(height)});
}

void LinuxPlayer::fitStageToMovie()
{
    int32_t width = 0;
    int32_t height = 0;
    if (m_rootMovie && m_rootMovie->stagePixelSize(width, height))
        setStageContentSize(width, height);
}

render::SRECT LinuxPlayer::stageRect() const
{
    const LinuxViewClient* const client = stageViewClient();
    const platform::Size size = client ? client->stageView().contentSize() : platform::Size{0, 0};
    // Four 16-bit values on the way, widened again.
    const auto width = int16_t(int32_t(size.width));
    const auto height = int16_t(int32_t(size.height));
    return {0, width, 0, height};
}

bool LinuxPlayer::isStageViewFullScreen() const
{
    return m_stageView && m_stageView->isFullScreen();
}

namespace {

// The mixer's per-frame service, after every frame: the globals' mixer as it stands (a
// frame does not make one), while its output plays.
void serviceSoundMix(CoreGlobals* globals)
{
    PlatformSoundMix* const mix = globals ? globals->soundMix : nullptr;
    if (mix && mix->isQueueOpen())
        mix->service();
}

} // namespace

// From the pacer's request and the platform timer alike.
void LinuxPlayer::runFrame()
{
    m_messageWake->playing.store(true, std::memory_order_release);
    frameTick().tick(false);
    notifyStageLoadedOnce();
    serviceSockets();
    serviceSoundMix(globals());
}

void LinuxPlayer::serviceSockets()
{
    if (ASyncManager* const queue = existingMessageManager())
        pollSockets(*queue);
}

void LinuxPlayer::notifyStageLoadedOnce()
{
    LinuxViewClient* const client = stageViewClient();
    if (m_stageLoadedNotified || !client)
        return;
    m_stageLoadedNotified = true;
    client->stageView().didLoad();
}

void LinuxPlayer::freeLaunchArgument()
{
    freeCString(m_launchArgument);
    m_launchArgument = nullptr;
}

void LinuxPlayer::setLaunchArgument(const char* argument)
{
    freeLaunchArgument();
    m_launchArgument = duplicateCString(argument);
}

void LinuxPlayer::requestFrameOnMainThread(Gelmo::TThreadWait*)
{
    FramePacer* const pacer = m_pacing.framePacer();
    if (!pacer || pacer->m_pacerQuit.load(std::memory_order_acquire))
        return;
    // Dropped unrun when shutdown cancels the waiters, so the tick never outlives the
    // player.
    m_runLoop->performAndWait([this] {
        if (m_timerGlue)
            m_timerGlue->doPlay();
    });
}

bool LinuxPlayer::isKeyDown(int32_t keyCode)
{
    const platform::Application* const application = platform::Application::shared();
    if (!application)
        return false;
    const uint32_t held = application->backend().modifierKeys();
    switch (keyCode) {
    case kShiftKeyCode:
        return held & platform::kShiftKey;
    case kControlKeyCode:
        return held & platform::kControlKey;
    case kAltKeyCode:
        return held & platform::kAltKey;
    case kCommandKeyCode:
        return held & platform::kCommandKey;
    default:
        return false;
    }
}

bool LinuxPlayer::usesFramePacerThread()
{
    if (const platform::Application* application = platform::Application::shared())
        return application->backend().wantsPacingThread();
    return m_windowed;
}

void LinuxPlayer::cancelFrameRequests(bool cancel)
{
    if (cancel)
        m_runLoop->cancelWaiters();
    else
        m_runLoop->acceptWaiters();
}

bool LinuxPlayer::startPlatformFrameTimer(int32_t periodMs, int32_t)
{
    // The second value has no meaning here.
    return m_timerGlue && m_timerGlue->startPlayTimerWithMilliseconds(periodMs);
}

void LinuxPlayer::stopPlatformFrameTimer()
{
    if (m_timerGlue)
        m_timerGlue->stopPlayTimer();
}

bool LinuxPlayer::frameTimerRunning() const
{
    return m_timerGlue && m_timerGlue->playTimerRunning();
}

int LinuxPlayer::platformFSCommand(const char* command, const char* arguments, bool)
{
    return vello::platformFSCommand(*this, command, arguments);
}

void LinuxPlayer::hostCommand(const char* command, const char* argument, bool flag)
{
    platformFSCommand(command, argument, flag);
    // The player's own quit: the run it plays in ends.
    if (command && std::strcmp(command, "FSCommand:quit") == 0) {
        m_quitCommand = true;
        m_runLoop->quit(0);
    }
}

bool LinuxPlayer::openNavigationUrl(const char* url)
{
    return openUrlOutside(url, nullptr);
}

std::string LinuxPlayer::localizedText(int id)
{
    return CTUtilities::stringForLocalizedId(id);
}

std::string LinuxPlayer::hostDetailsText(int swfVersion)
{
    return platformQueryString(swfVersion, HostDevice::current());
}

void LinuxPlayer::addPlatformCapabilities(ScriptObject* capabilities, int swfVersion)
{
    fillPlatformCapabilities(*this, capabilities, swfVersion, HostDevice::current());
}

bool LinuxPlayer::attachStageView()
{
    return attachStageView(WindowInitOptions(), nullptr);
}

bool LinuxPlayer::attachStageView(const WindowInitOptions& options, coreplayer::Window::CloseCallback onClosed)
{
    DisplayList* const stage = mainDisplayList();
    if (!stage)
        return false;
    detachStageView();
    m_stageView = std::make_unique<coreplayer::View>(this, stage);
    const ShellDelegate* const delegate = ShellDelegate::current();
    if (delegate && delegate->contentWindow() && delegate->controller()) {
        m_initialWindow = CTWindow::create(*this, m_stageView.get(), onClosed);
        m_initialWindow->displayList = stage;
        m_initialWindow->initWindow(options);
    } else {
        m_stageView->setClient(new LinuxViewClient(*this, *m_stageView));
    }
    stage->setView(m_stageView.get());
    fitStageToMovie();
    startBandWorkersAhead();
    return true;
}

// The first frame paints the whole stage, which fills the screen. When a paint of that
// size splits into bands, the workers' threads are made now, while the movie loads,
// rather than on the first frame's way; the split itself is the paint's, as before.
void LinuxPlayer::startBandWorkersAhead()
{
    int32_t width = 0;
    int32_t height = 0;
    getScreenPixelSize(&width, &height);
    const int32_t workers = render::RRaster::wholeCanvasBandWorkers(width, height);
    if (Gelmo::BackgroundThreadManager* pool = workers > 0 ? workerPool() : nullptr)
        pool->startThreadsAhead(workers, false);
}

coreplayer::Window* LinuxPlayer::initialPlatformWindow() const
{
    return m_initialWindow.get();
}

void LinuxPlayer::detachStageView()
{
    if (!m_stageView)
        return;
    m_initialWindow.clear();
    m_stageView.reset();
}

LinuxViewClient* LinuxPlayer::stageViewClient() const
{
    return m_stageView ? static_cast<LinuxViewClient*>(&m_stageView->client()) : nullptr;
}

void LinuxPlayer::hostTextInputRect(RichEdit* field, const render::SRECT& bounds, const render::SRECT& caret)
{
    m_textInputCaret = caret;
    if (LinuxViewClient* const client = stageViewClient())
        client->textEditor().onEditTextGlobalBoundsChanged(field, bounds);
}

void LinuxPlayer::getScreenPixelSize(int32_t* width, int32_t* height)
{
    const LinuxViewClient* client = stageViewClient();
    const platform::Size points = client && m_stageView->isFullScreen() ? client->stageView().bounds().size
                                                                         : platform::Screen::main().bounds().size;
    pixelSize(points, CTUtilities::scale(), width, height);
}

uintptr_t LinuxPlayer::stackLimit()
{
    const char marker = 0;
    return reinterpret_cast<uintptr_t>(&marker) - kStackAllowance;
}

namespace {
std::atomic<LinuxPlayer::WebViewMaker> g_webViewMaker{nullptr};
} // namespace

void LinuxPlayer::setWebViewMaker(WebViewMaker maker)
{
    g_webViewMaker.store(maker);
}

CoreWebView* LinuxPlayer::createWebView(ovrik::PlayerAvmCore* core, CoreWebViewClient* client)
{
    const WebViewMaker maker = g_webViewMaker.load();
    return maker ? maker(*this, core, client) : nullptr;
}

} // namespace vello
