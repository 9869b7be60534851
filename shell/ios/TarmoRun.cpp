#include "shell/ios/TarmoRun.h"

#include "api/desktop/process/SpawningTaskHandler.h"
#include "api/display-compiled/playerglobal_module.h"
#include "shell/ios/AppController.h"
#include "shell/ios/ApplicationStart.h"
#include "shell/ios/SWFPlayer.h"
#include "shell/ios/TarmoRuntime.h"

#include "media/camera/PlatformCamera.h"
#include "net/rtmfp/platform/RTMFPAPIAdapter.h"
#include "net/sockets/PolicySocket.h"

#include "player/core/SParser.h"
#include "player/host/AppDescriptor.h"
#include "player/host/CTGlobals.h"
#include "player/host/PlayerConfiguration.h"
#include "player/host/PlayerStandIns.h"
#include "player/host/FramePacing.h"
#include "player/host/LinuxPlayer.h"
#include "player/host/PlayerEntry.h"
#include "player/host/ShellDelegate.h"
#include "player/host/StandaloneViewController.h"
#include "player/movie/MovieFileCheck.h"
#include "player/movie/ScriptPlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/sound/PlatformSoundMix.h"

#include "memory/GCHeap.h"
#include "memory/RuntimeClocks.h"
#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/Assert.h"
#include "platform/Clock.h"
#include "platform/EmbeddedSection.h"
#include "platform/FileData.h"
#include "platform/FileSystem.h"
#include "platform/GLContext.h"
#include "platform/HeadlessBackend.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/SdlBackend.h"
#include "platform/StopSignals.h"
#include "platform/Timer.h"
#include "platform/Window.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <filesystem>

namespace runtime {

namespace {

constexpr double kNanosecondsPerSecond = 1e9;

// The section the build puts the game movie in.
constexpr const char* kGameSection = "game_movie";
std::string seconds(uint64_t nanoseconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", double(nanoseconds) / kNanosecondsPerSecond);
    return text;
}

} // namespace

// When a headless run without `--frames` is over: the script has nothing left, and the
// root timeline has stood on one frame for ten virtual seconds since it last moved and
// since the script's last event, or has played through its last frame back to its
// first. Once the movie's data has ended early (its intake stopped on damage, or its
// body holds fewer frames than its header counts), the timeline can only go round the
// frames that arrived: it stands still, for the rule, while it reaches no frame past
// them. While no frame comes at all the rule counts from the last one presented, and a
// script waiting for a frame waits for nothing. It looks after each presented frame,
// and a timer looks when no frame comes (a paused or one-frame movie). A window plays
// until it is closed, or for `--frames`.
class TarmoRun::StopRule {
public:
    explicit StopRule(TarmoRun& run)
        : m_run(run)
    {
    }
    ~StopRule()
    {
        if (m_timer)
            m_timer->invalidate();
    }

    // With `--frames` only the frame count stops the run: no timer is needed.
    void start()
    {
        if (!m_run.m_options.frames && m_run.m_backend)
            scheduleCheck(kStillNanoseconds);
    }

    // After each presented frame, and when the timer fires.
    void check()
    {
        if (m_stopped)
            return;
        if (codeNotCarried()) {
            m_stopped = true;
            return m_run.refuseCodeNotCarried();
        }
        if (const auto& frames = m_run.m_options.frames) {
            if (m_run.framesPresented() >= *frames)
                return stop("--frames " + std::to_string(*frames));
        }
        if (!m_run.m_backend)
            return;
        platform::HeadlessBackend& backend = *m_run.m_backend;
        const uint64_t now = backend.virtualClock().monotonicNanoseconds();
        const bool scriptDone = backend.eventsDelivered();
        if (backend.framesPresented() != m_frames) {
            m_frames = backend.framesPresented();
            m_lastFrame = now;
        }
        watchRootTimeline(now, scriptDone);
        if (m_run.m_options.frames)
            return;
        const std::string early = dataEndedEarly() ? "the movie's data ended early: " : "";
        // No frame for ten virtual seconds: a script waiting for one waits for nothing.
        const std::optional<uint64_t> awaited = backend.awaitedFrame();
        if ((awaited || (scriptDone && m_frames == 0)) && now >= quietSince() + kStillNanoseconds)
            return stop(early + "no frame was presented for " + seconds(kStillNanoseconds) + " virtual seconds"
                        + (awaited ? ", and the script waits for frame " + std::to_string(*awaited) : ""));
        if (!scriptDone)
            return;
        if (m_looped)
            return stop("the root timeline played through its last frame back to its first");
        const uint64_t since = std::max(m_since, backend.lastEventNanoseconds());
        if (now < since + kStillNanoseconds)
            return;
        if (!early.empty() && m_moved > since)
            return stop(early + "the root timeline played no frame past frame " + std::to_string(m_furthest + 1)
                        + " for " + seconds(kStillNanoseconds) + " virtual seconds");
        stop(early + "the root timeline stood on frame " + std::to_string(m_rootFrame + 1) + " for "
             + seconds(kStillNanoseconds) + " virtual seconds");
    }

private:
    void stop(std::string reason)
    {
        m_stopped = true;
        m_run.stop(std::move(reason));
    }

    // Whether the movie named a compiled module this program does not carry, or brought
    // its ActionScript as bytecode, which this program does not run.
    bool codeNotCarried() const
    {
        const auto* core = m_run.m_player ? dynamic_cast<ovrik::PlayerAvmCore*>(m_run.m_player->avmCore()) : nullptr;
        return core && (core->unknownModule() || core->bytecodeBlockSeen());
    }

    const vello::ScriptPlayer* root() const { return m_run.m_player ? m_run.m_player->m_rootMovie : nullptr; }

    // Whether the root movie's intake is over short of what its header promises: it
    // stopped on damage (its body does not inflate, or its tags cannot be read on), or it
    // took all there was and the frames that arrived are fewer than the header counts.
    bool dataEndedEarly()
    {
        if (m_dataEndedEarly)
            return *m_dataEndedEarly;
        const vello::ScriptPlayer* movie = root();
        if (!movie)
            return false;
        if (movie->loadState < 0)
            m_dataEndedEarly = true;
        else if (movie->loaded)
            m_dataEndedEarly = !movie->headerParsed || framesThatArrived(*movie) < movie->numFrames;
        return m_dataEndedEarly.value_or(false);
    }

    // The frames the movie's body holds: its ShowFrame tags up to its end tag, or to the
    // first tag that is not all there or cannot be read.
    static int32_t framesThatArrived(const vello::ScriptPlayer& movie)
    {
        constexpr int32_t kShowFrameTag = 1;
        vello::SParser reader;
        reader.attachShared(movie.buffer(), movie.startPos, -1);
        int32_t frames = 0;
        for (;;) {
            const int32_t code = reader.getTag(movie.scriptLen);
            if (code <= 0)
                return frames;
            frames += code == kShowFrameTag;
            reader.setPos(reader.tagEnd());
        }
    }

    // Since when neither a frame nor an event came.
    uint64_t quietSince() const { return std::max(m_lastFrame, m_run.m_backend->lastEventNanoseconds()); }

    // Notes when the root timeline moved, and whether it came back round to its first
    // frame once the script was done. Once the movie's data has ended early, only a frame
    // past every one reached before counts as a move for the still rule.
    void watchRootTimeline(uint64_t now, bool scriptDone)
    {
        const vello::ScriptPlayer* movie = root();
        const int32_t frame = movie ? movie->curFrame : -1;
        if (frame == m_rootFrame)
            return;
        if (scriptDone && frame == 0 && movie->numFrames > 1 && m_rootFrame == movie->numFrames - 1)
            m_looped = true;
        m_rootFrame = frame;
        m_moved = now;
        if (frame > m_furthest || !dataEndedEarly())
            m_since = now;
        m_furthest = std::max(m_furthest, frame);
    }

    // A look at the time the still rule would stop the run, and from then on at each
    // new such time; while the script has more to come, once a virtual second, or when
    // ten seconds without a frame are up if that comes first.
    void scheduleCheck(uint64_t afterNanoseconds)
    {
        m_timer = platform::Timer::schedule(platform::RunLoop::main(),
                                            double(afterNanoseconds) / kNanosecondsPerSecond, false,
                                            [this](platform::Timer&) {
                                                m_timer = nullptr;
                                                check();
                                                if (!m_stopped)
                                                    scheduleCheck(untilNextLook());
                                            });
    }

    uint64_t untilNextLook() const
    {
        constexpr uint64_t kScriptLook = 1'000'000'000;
        platform::HeadlessBackend& backend = *m_run.m_backend;
        const uint64_t now = backend.virtualClock().monotonicNanoseconds();
        uint64_t due = std::max(m_since, backend.lastEventNanoseconds()) + kStillNanoseconds;
        if (!backend.eventsDelivered())
            due = backend.awaitedFrame() ? std::min(now + kScriptLook, quietSince() + kStillNanoseconds)
                                         : now + kScriptLook;
        return due > now ? due - now : 1;
    }

    TarmoRun& m_run;
    platform::Ref<platform::Timer> m_timer;
    int32_t m_rootFrame = -1;
    // The furthest frame the root timeline reached.
    int32_t m_furthest = -1;
    // When the root timeline last moved, and when it last moved for the still rule.
    uint64_t m_moved = 0;
    uint64_t m_since = 0;
    // The frames presented at the last look, and when the last of them came.
    uint64_t m_frames = 0;
    uint64_t m_lastFrame = 0;
    // Known once the movie's intake is over.
    std::optional<bool> m_dataEndedEarly;
    bool m_looped = false;
    bool m_stopped = false;
};

// The application's delegate as the run sees it: the player it starts is the run's, the
// run's movie is what the player carries for the initial content, the run's hooks see the
// stage view shown and the movie started, a launch without a descriptor stops the run,
// and termination names why the run stopped and hands over the exit code.
class TarmoRun::Delegate final : public CTAppController {
public:
    explicit Delegate(TarmoRun& run)
        : CTAppController({"tarmo"})
        , m_run(run)
    {
    }

private:
    void runtimeStarted(vello::LinuxPlayer* player) override
    {
        TarmoRuntime::current()->setDestroysHeap(m_run.m_ownsHeap);
        m_run.m_player = player;
        m_run.m_globals = player ? LinuxSWFPlayer::current()->platformGlobals() : nullptr;
        if (!player) {
            std::fprintf(m_run.m_hooks.err, "tarmo: the player could not start.\n");
            m_run.m_playerFailed = true;
            platform::Application::shared()->terminate(1);
            return;
        }
        // The GPU path was asked for and no context could be made: the player draws in
        // software, and says so.
        if (vello::CTPlayerConfiguration::renderingEngineType() == vello::CTPlayerConfiguration::kGpuEngine
            && player->renderMode() != vello::LinuxPlayer::kGpuRenderMode) {
            const std::string why = platform::GLContext::problem();
            std::fprintf(m_run.m_hooks.err, "tarmo: no OpenGL ES 2 context%s%s: drawing in software.\n",
                         why.empty() ? "" : ": ", why.c_str());
        }
        // The movie plays as the application's initial content, from its "app:" URL.
        player->setEmbeddedMovie(std::move(m_run.m_movie));
    }

    void stageViewShown() override
    {
        if (m_run.m_hooks.playerMade)
            m_run.m_hooks.playerMade(m_run);
    }

    void applicationStarted(bool started) override
    {
        if (!started) {
            std::fprintf(m_run.m_hooks.err, "tarmo: no application descriptor at %s\n",
                         ApplicationStart::descriptorPath().c_str());
            m_run.stop("no application descriptor", 1);
            return;
        }
        if (m_run.m_hooks.moviePlaying)
            m_run.m_hooks.moviePlaying(m_run);
        m_run.m_stopRule->start();
    }

    void terminating() override
    {
        if (const int signal = platform::stopSignal())
            m_run.stop(platform::stopSignalName(signal));
        else if (m_run.m_window && m_run.m_window->displayLost())
            m_run.stop("the X display was lost", 1);
        else
            m_run.stop(m_run.m_window ? "the window was closed" : "the script's terminate");
    }

    void exitDecided(platform::Application& application, int32_t code) override
    {
        // The application's recorded code, unless the run stopped with a failure of its
        // own (a lost display): the termination's window close records 0 whatever came
        // before.
        if (exitCodeRecorded() && m_run.m_exitCode == 0)
            m_run.m_exitCode = code;
        application.terminate(m_run.m_exitCode);
    }

    TarmoRun& m_run;
};

TarmoRun::TarmoRun(TarmoOptions options, TarmoRunHooks hooks)
    : m_options(std::move(options))
    , m_hooks(std::move(hooks))
{
}

TarmoRun::~TarmoRun() = default;

std::optional<std::string> TarmoRun::prepare()
{
    if (!m_options.moviePath.empty()) {
        std::string why;
        auto bytes = platform::readWholeFile(m_options.moviePath, &why);
        if (!bytes)
            return "--movie: cannot read '" + m_options.moviePath + "': " + why;
        m_movie.assign(bytes->begin(), bytes->end());
        if (const auto problem = vello::movieFileProblem(m_movie))
            return "--movie: '" + m_options.moviePath + "': " + *problem;
    } else {
        const auto section = platform::embeddedSection(kGameSection);
        if (!section)
            return std::string("this program carries no movie: name one with --movie");
        m_movie.assign(section->begin(), section->end());
    }
    if (!m_options.inputPath.empty()) {
        std::string why;
        const auto text = platform::readWholeFile(m_options.inputPath, &why);
        if (!text)
            return "--input: cannot read '" + m_options.inputPath + "': " + why;
        platform::InputScriptResult script = platform::parseInputScript(*text);
        if (script.error)
            return "--input: " + *script.error;
        m_script = std::move(script.script);
        m_dumpAt = m_script.dumpAt;
        if (const auto problem = platform::loadCaptureFile(m_script, platform::directoryOf(m_options.inputPath)))
            return "--input: " + *problem;
        if (const auto problem = platform::loadCameraPicture(m_script, platform::directoryOf(m_options.inputPath)))
            return "--input: " + *problem;
        // Frames are written where the command names, never where it happens to run.
        if (m_script.hasDumps() && m_options.pngDirectory.empty())
            return "--input: the script dumps frames: name their directory with --png DIR";
    }
    if (!m_options.pngDirectory.empty()) {
        std::error_code error;
        std::filesystem::create_directories(m_options.pngDirectory, error);
        if (!std::filesystem::is_directory(m_options.pngDirectory, error))
            return "--png: cannot make the directory '" + m_options.pngDirectory + "'";
        // A directory that is there but takes no file would fail every frame's write.
        if (const int refused = platform::probeNewFile(m_options.pngDirectory))
            return "--png: cannot write in the directory '" + m_options.pngDirectory + "': " + std::strerror(refused);
    }
    if (!m_options.wavPath.empty()) {
        platform::OutputFile probe;
        if (!probe.open(m_options.wavPath, platform::OutputFile::Mode::Truncate))
            return "--wav: cannot write '" + m_options.wavPath + "'";
    }
    m_prepared = true;
    return std::nullopt;
}

void TarmoRun::makeBackend()
{
    const char* headlessBecause = nullptr;
    if (m_options.headless) {
    } else if (!m_options.inputPath.empty()) {
        headlessBecause = "--input plays its script on the headless backend";
    } else if (!m_options.wavPath.empty()) {
        headlessBecause = "--wav writes the sound on the headless backend";
    } else if (!platform::SdlBackend::available()) {
        headlessBecause = "no video device";
    } else {
        platform::SdlConfig config;
        // A window stands for this machine: its system and hardware, not a configured
        // phone (headless runs keep the configured device, so their frames stay fixed).
        config.device = platform::DeviceConfig::fromMachine();
        config.log = [this](const std::string& line) { std::fprintf(m_hooks.err, "tarmo: %s\n", line.c_str()); };
        config.allowMicrophone = m_options.allowMicrophone;
        config.allowCamera = m_options.allowCamera;
        config.framePresented = [this](uint64_t frame, const platform::Image* image, uint32_t checksum) {
            framePresented(frame, image, checksum);
        };
        m_window = platform::SdlBackend::create(std::move(config));
        if (m_window)
            return;
        headlessBecause = "the window could not be opened";
    }
    if (headlessBecause)
        std::fprintf(m_hooks.err, "tarmo: %s: running headless.\n", headlessBecause);

    platform::HeadlessConfig config;
    config.startDateMicroseconds = kStartDateMicroseconds;
    config.frameDirectory = m_options.pngDirectory;
    // The script's dump lines and --png-every add up; with neither, --png takes every frame.
    config.dumpEvery = m_options.pngEvery.value_or(m_script.hasDumps() ? 0 : 1);
    config.wavPath = m_options.wavPath;
    config.log = [this](const std::string& line) {
        const bool frameLine = line.rfind("frame ", 0) == 0;
        if (frameLine && !m_options.checksums)
            return;
        std::FILE* stream = frameLine ? m_hooks.out : m_hooks.err;
        std::fputs(line.c_str(), stream);
        std::fputc('\n', stream);
        // A frame's line is for whoever reads the output as the run goes (a pipe is fully
        // buffered), so it leaves when it is written, not when the run ends.
        if (frameLine)
            std::fflush(stream);
    };
    config.framePresented = [this](uint64_t frame, const platform::Image* image, uint32_t checksum) {
        framePresented(frame, image, checksum);
    };
    config.checksums = m_options.checksums || m_hooks.framePresented;
    m_backend = std::make_unique<platform::HeadlessBackend>(std::move(config), std::move(m_script));
}

platform::Backend& TarmoRun::activeBackend() const
{
    if (m_window)
        return *m_window;
    return *m_backend;
}

uint64_t TarmoRun::framesPresented() const
{
    if (m_window)
        return m_window->framesPresented();
    return m_backend ? m_backend->framesPresented() : 0;
}

void TarmoRun::stop(std::string reason, int exitCode)
{
    if (!m_summary.stopReason.empty())
        return;
    m_summary.stopReason = std::move(reason);
    m_exitCode = exitCode;
    if (platform::Application* application = platform::Application::shared())
        application->terminate(exitCode);
}

std::string TarmoRun::movieName() const
{
    return m_options.moviePath.empty() ? std::string("the game") : "--movie '" + m_options.moviePath + "'";
}

void TarmoRun::refuseCodeNotCarried()
{
    const auto* core = dynamic_cast<ovrik::PlayerAvmCore*>(m_player->avmCore());
    if (!core->unknownModule()) {
        std::fprintf(m_hooks.err,
                     "tarmo: %s: its ActionScript is bytecode: this program runs only ActionScript compiled "
                     "into it.\n",
                     movieName().c_str());
        stop("its ActionScript is bytecode", 1);
        return;
    }
    std::string digest;
    for (const uint8_t byte : *core->unknownModule()) {
        digest += "0123456789abcdef"[byte >> 4];
        digest += "0123456789abcdef"[byte & 0xF];
    }
    std::fprintf(m_hooks.err,
                 "tarmo: %s: its ActionScript was compiled into another program: this program carries no "
                 "compiled module with the digest %s.\n",
                 movieName().c_str(), digest.c_str());
    stop("its ActionScript was compiled into another program", 1);
}

void TarmoRun::framePresented(uint64_t frame, const platform::Image* image, uint32_t checksum)
{
    // The launch completes once the root movie is in, if it was not yet when it loaded.
    if (m_delegate)
        m_delegate->completeLaunchWhenReady();
    if (m_hooks.framePresented)
        m_hooks.framePresented(*this, frame, image, checksum);
    m_stopRule->check();
}

int TarmoRun::play()
{
    TARMO_ASSERT(m_prepared);
    const uint64_t wallStart = platform::RealClock::instance().monotonicNanoseconds();
    pointBundle();
    m_ownsHeap = !Gelmo::GCHeap::instance();
    if (m_ownsHeap && !Gelmo::GCHeap::create({})) {
        std::fprintf(m_hooks.err, "tarmo: the page heap could not be reserved.\n");
        return 1;
    }
    // Movies make the player's virtual machine over this library.
    ovrik::PlayerAvmCore::setPlayerGlobalBinding(&ovrik::playerglobal::bindingInfo());
    // Without the option no task handler exists, so a movie's native process never starts.
    if (m_options.allowProcesses)
        ovrik::registerSpawningTaskHandler();

    makeBackend();
    m_stopRule = std::make_unique<StopRule>(*this);

    // The player object makes the globals when the runtime starts; this is how they are
    // set up.
    LinuxSWFPlayer::setGlobalsSetUp([this](vello::CTGlobals& globals) {
        if (m_hooks.makePlayer)
            globals.factories.player = m_hooks.makePlayer;
        else
            globals.factories.player = m_window ? &vello::LinuxPlayer::createWindowed : &vello::LinuxPlayer::createHeadless;
        globals.factories.policySocketTransport = &vello::makePolicySocketTransport;
        // Connections to "rtmfp:" URLs run the peer-to-peer stack, with the relay the
        // configuration names when the connection is made.
        vello::rtmfp::installRTMFPConnections([&globals] {
            vello::rtmfp::RTMFPSettings settings;
            if (globals.rtmfpTurnProxy)
                settings.turnProxy = globals.rtmfpTurnProxy;
            return settings;
        });
        // Before the mixer is made: it plays into what the globals' output is then.
        globals.setSoundOutput(m_hooks.soundOutput ? m_hooks.soundOutput : &activeBackend().audioOutput());
        // Live audio plays on the backend's own outputs; its microphones are the backend's.
        globals.setSpeakerOutputs(activeBackend().speakerOutputs());
        globals.setMicrophones(activeBackend().microphones());
        globals.setFileDialog(activeBackend().fileDialog());
        globals.setMediaPickers(activeBackend().imagePicker(), activeBackend().cameraPicker());
        globals.setPlatformClipboard(activeBackend().clipboard());
        globals.setCaptureInputs(activeBackend().captureInputs());
        globals.setCameraCapture(activeBackend().cameraCapture());
        globals.factories.cameraManager = {&vello::makePlatformCameraManager, &vello::destroyPlatformCameraManager};
        // The machine's sensors are the backend's: the window has none.
        globals.setAccelerometer(activeBackend().accelerometer());
        globals.setLocationService(activeBackend().locationService());
        globals.stderrTrace = m_options.trace;
        globals.traceStream = m_hooks.err;
    });

    char name[] = "tarmo";
    char* argv[] = {name, nullptr};
    // After the window's start: SDL's own handlers are there by then, to be passed on to.
    platform::watchStopSignals();
    const uint64_t clockStart = activeBackend().clock().monotonicNanoseconds();
    platform::applicationMain(1, argv, activeBackend(), nullptr,
                              [this](platform::Application&) -> std::unique_ptr<platform::ApplicationDelegate> {
                                  auto delegate = std::make_unique<Delegate>(*this);
                                  m_delegate = delegate.get();
                                  return delegate;
                              });
    m_delegate = nullptr;
    // The process clock is the real one again.
    Gelmo::setTimerSource(nullptr);
    platform::unwatchStopSignals();

    m_summary.frames = framesPresented();
    const uint64_t clockEnd = activeBackend().clock().monotonicNanoseconds();
    m_summary.clockSeconds = double(clockEnd - clockStart) / kNanosecondsPerSecond;
    m_summary.realClock = m_window != nullptr;
    if (m_summary.stopReason.empty()) {
        if (m_playerFailed)
            m_summary.stopReason = "the player could not start";
        else if (m_player && m_player->quitCommandReceived())
            m_summary.stopReason = "the movie's quit command";
        else if (m_backend && m_backend->endReached())
            m_summary.stopReason = "the script's end";
        else
            m_summary.stopReason = "nothing was left to run";
    }
    if (m_player)
        m_player->shutdown();
    LinuxSWFPlayer::setGlobalsSetUp(nullptr);
    if (m_hooks.exitFollows)
        leaveToExit();
    else
        tearDown();
    m_summary.wallSeconds =
        double(platform::RealClock::instance().monotonicNanoseconds() - wallStart) / kNanosecondsPerSecond;
    tellDumpsPastTheEnd();
    std::fprintf(m_hooks.err, "%s\n", summaryLine().c_str());
    std::fflush(m_hooks.err);
    return m_playerFailed ? 1 : m_exitCode;
}

void TarmoRun::tearDown()
{
    // The runtime takes the player, its collector, the globals and (when the run made
    // it) the heap down with it.
    TarmoRuntime::tearDown();
    m_player = nullptr;
    m_globals = nullptr;
    m_stopRule.reset();
    m_backend.reset();
    m_window.reset();
}

void TarmoRun::pointBundle()
{
    std::string path = m_hooks.bundlePath;
    if (path.empty()) {
        const std::string beside = platform::directoryOf(platform::executablePath()) + "/" + kBundleFolder;
        if (platform::isRegularFile(beside + "/Info.plist"))
            path = beside;
        // A program the build made elsewhere (a test's) plays from the build's bundle,
        // which carries the application descriptor the start reads.
        else if (platform::isRegularFile(std::string(TARMO_BUILD_BUNDLE) + "/Info.plist"))
            path = TARMO_BUILD_BUNDLE;
    }
    if (!path.empty())
        platform::Bundle::setMainBundlePath(path);
    std::optional<platform::PlistValue> renderMode;
    if (m_options.renderMode)
        renderMode = platform::PlistValue::string(*m_options.renderMode);
    platform::Bundle::main().overrideInfoValue("renderMode", std::move(renderMode));
}

// The mixer's output is closed, as the globals' teardown closes it, and the backends go,
// since they finish what they write (the sound sink's file is made and completed as its
// backend goes). With the player shut down and its frame timer stopped, nothing calls
// into what stays; the runtime, and with it the heap, goes with the process.
void TarmoRun::leaveToExit()
{
    if (vello::PlatformSoundMix* mix = m_globals ? m_globals->soundMix : nullptr)
        mix->closeOutput();
    m_stopRule.reset();
    m_backend.reset();
    m_window.reset();
    m_player = nullptr;
    m_globals = nullptr;
}

void TarmoRun::tellDumpsPastTheEnd() const
{
    std::vector<uint64_t> past;
    for (const uint64_t frame : m_dumpAt) {
        if (frame > m_summary.frames)
            past.push_back(frame);
    }
    if (past.empty())
        return;
    std::sort(past.begin(), past.end());
    past.erase(std::unique(past.begin(), past.end()), past.end());
    if (past.size() == 1)
        std::fprintf(m_hooks.err,
                     "tarmo: --input: 'dump at %" PRIu64 "' is past the run's last frame, %" PRIu64
                     ": no file was written for it.\n",
                     past.front(), m_summary.frames);
    else
        std::fprintf(m_hooks.err,
                     "tarmo: --input: 'dump at' names %zu frames past the run's last, %" PRIu64
                     " (the first: %" PRIu64 "): no file was written for them.\n",
                     past.size(), m_summary.frames, past.front());
}

std::string TarmoRun::summaryLine() const
{
    char text[128];
    std::snprintf(text, sizeof text, "tarmo: %" PRIu64 " frames, %.3f %s, %.3f wall s, stopped: ", m_summary.frames,
                  m_summary.clockSeconds, m_summary.realClock ? "s on the real clock" : "virtual s",
                  m_summary.wallSeconds);
    return text + m_summary.stopReason;
}

int TarmoRun::main(std::span<const std::string_view> arguments, TarmoRunHooks hooks)
{
    const TarmoOptionsResult parsed = parseTarmoOptions(arguments);
    if (parsed.error) {
        std::fprintf(hooks.err, "tarmo: %s\nTry 'tarmo --help'.\n", parsed.error->c_str());
        return 2;
    }
    if (parsed.options.help) {
        std::fputs(tarmoUsage().c_str(), hooks.out);
        return 0;
    }
    if (parsed.options.version) {
        std::fputs(tarmoVersion().c_str(), hooks.out);
        return 0;
    }
    TarmoRun run(parsed.options, std::move(hooks));
    if (const auto refused = run.prepare()) {
        std::fprintf(run.m_hooks.err, "tarmo: %s\n", refused->c_str());
        return 2;
    }
    return run.play();
}

} // namespace runtime
