// The backend of tests and scripted runs: a virtual clock that moves only between turns,
// input from a script (at virtual times, or right after given frames), frames logged
// (and dumped as PNG files when asked), and sound taken by a null or WAV sink once per
// 2,048 frames of virtual time, the time it stood closed passed to it as silence and its
// length made the run's at the backend's end (the WAV file holds the run's time line,
// neither shorter nor longer than the clock ran). Live
// audio plays into pumped speaker outputs, each pumped once per period of virtual time,
// the first of them writing a WAV file when one is named; the microphones are those the
// script names, and so are its accelerometer and location service, fed by the script's
// readings. The run
// ends at the script's end, when nothing is left to happen, or at the turn after a stop
// signal (`StopSignals.h`), which comes as the termination.
#pragma once

#include "platform/Backend.h"
#include "platform/Clock.h"
#include "platform/EventSource.h"
#include "platform/InputScript.h"
#include "platform/Clipboard.h"
#include "platform/FileDialog.h"
#include "platform/MediaPickers.h"
#include "platform/MicrophoneList.h"
#include "platform/Ref.h"
#include "platform/Sensors.h"
#include "platform/SpeakerOutput.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

class Image;
class Timer;

struct HeadlessConfig {
    ScreenConfig screen;
    DeviceConfig device;
    double statusBarAnimationDuration = 0.3;
    // The wall-clock date at virtual time 0, in microseconds since 1970 UTC.
    int64_t startDateMicroseconds = 0;
    // Where dumped frames go, as frame_NNNNN.png; empty: no frame is written. The frames
    // dumped are those the script's dump lines name and every `dumpEvery`th (0: none).
    std::string frameDirectory;
    uint64_t dumpEvery = 0;
    // The sound goes to this WAV file; empty for the null sink.
    std::string wavPath;
    // The first live-audio output made writes this WAV file; empty: every one is null.
    std::string speakerWavPath;
    // Takes each log line (without its newline); null writes them to standard output.
    std::function<void(const std::string&)> log;
    // Called after each presented frame is logged (and dumped): its number, its image
    // (null without contents) and its checksum.
    std::function<void(uint64_t frame, const Image* image, uint32_t checksum)> framePresented;
    // Whether presented frames are checksummed and logged. A run that shows no frame line
    // turns it off: the checksum reads every pixel of every frame.
    bool checksums = true;
};

class HeadlessBackend final : public Backend, private SpeakerOutputFactory, private CaptureInputFactory {
public:
    HeadlessBackend(HeadlessConfig config, InputScript script);
    ~HeadlessBackend() override;

    const ScreenConfig& screenConfig() const override { return m_config.screen; }
    const DeviceConfig& deviceConfig() const override { return m_config.device; }
    double statusBarAnimationDuration() const override { return m_config.statusBarAnimationDuration; }

    Clock& clock() override { return m_clock; }
    EventSource& eventSource() override { return m_source; }
    void attach(BackendClient* client, RunLoop& loop) override;

    // Logs "frame N T ms XXXXXXXX" (number from 1, virtual milliseconds, the contents'
    // image checksum; neither without `checksums`, the checksum then passed on as 0) and
    // dumps the frame when the script asks.
    void presented(const Layer& layer) override;
    AudioOutput& audioOutput() override { return *m_audio; }
    bool wantsPacingThread() const override { return false; }
    // Logs the URL and refuses it: nothing outside is started.
    bool openURL(const std::string& url) override;
    // Those the script's modifier lines delivered so far hold down.
    uint32_t modifierKeys() const override { return m_modifierKeys; }
    // A scripted web view answered by the script's web lines.
    Ref<WebView> makeWebView() override;

    VirtualClock& virtualClock() { return m_clock; }
    NullAudioOutput& pumpedAudioOutput() { return *m_audio; }
    SpeakerOutputFactory* speakerOutputs() override { return this; }
    MicrophoneList* microphones() override { return &m_microphones; }
    FileDialog* fileDialog() override { return &m_fileDialog; }
    ImagePicker* imagePicker() override { return &m_imagePicker; }
    CameraPicker* cameraPicker() override { return &m_cameraPicker; }
    // A clipboard in memory, empty at the start.
    Clipboard* clipboard() override { return &m_clipboard; }
    // The script's capture source, fed as virtual time passes; none without one.
    CaptureInputFactory* captureInputs() override { return m_script.capture ? this : nullptr; }
    // The sensors the script's `accelerometer` and `geolocation` lines give the machine.
    Accelerometer* accelerometer() override { return m_script.accelerometer ? &m_accelerometer : nullptr; }
    LocationService* locationService() override { return m_script.geolocation ? &m_locationService : nullptr; }
    // The script's cameras, their sessions fed by the backend's camera timer.
    CameraCapture* cameraCapture() override { return m_cameras.get(); }
    // Live-audio outputs made so far.
    uint32_t speakerOutputsMade() const { return m_speakersMade; }
    uint64_t framesPresented() const { return m_frames; }

    // Adds an event to those still to come, after the ones of its moment already there
    // (a test driver adding input from its frame callback). An event of a past moment
    // comes at the next turn.
    void post(ScriptEvent event);
    // Whether every event of the script, and every one posted, has been delivered.
    bool eventsDelivered() const { return m_nextEvent >= m_script.events.size(); }
    // The frame the next event waits for, when it comes right after a frame rather than
    // at a time (none once every event is delivered).
    std::optional<uint64_t> awaitedFrame() const
    {
        return eventsDelivered() ? std::nullopt : m_script.events[m_nextEvent].afterFrame;
    }
    // The clock's reading when the last event was delivered (0 before any).
    uint64_t lastEventNanoseconds() const { return m_lastEventNanoseconds; }
    // Whether the run ended at the script's `end`.
    bool endReached() const { return m_endReached; }

private:
    class Source final : public EventSource {
    public:
        explicit Source(HeadlessBackend& backend)
            : m_backend(backend)
        {
        }
        void waitUntil(uint64_t deadlineNanoseconds) override;
        void wake() override { m_woken.store(true); }
        void pumpEvents() override;

    private:
        HeadlessBackend& m_backend;
        std::atomic<bool> m_woken{false};
        bool m_idle = false;
    };

    void log(const std::string& line);
    uint64_t nextScriptTime() const;
    // Whether the next event, or the script's end, is one of a frame already presented.
    bool frameEventDue() const;
    bool dumps(uint64_t frame) const;
    void audioStateChanged(bool open);
    // The sound frames from the start of the run to the clock's reading, rounded.
    uint64_t framesOfTimeLine();
    std::unique_ptr<SpeakerOutput> makeSpeakerOutput() override;
    // From any thread (a microphone opens on its capture thread).
    std::unique_ptr<CaptureInput> makeCaptureInput() override;

    // The timers that pump the running speaker outputs; shared with the outputs' state
    // observers, which may outlive the backend.
    struct SpeakerPumps;
    // The running capture sources and the timer that feeds them; shared with the sources,
    // which may outlive the backend.
    struct CapturePumps;
    class HeadlessCapture;

    HeadlessConfig m_config;
    InputScript m_script;
    size_t m_nextEvent = 0;
    VirtualClock m_clock;
    Source m_source{*this};
    BackendClient* m_client = nullptr;
    RunLoop* m_loop = nullptr;
    std::unique_ptr<NullAudioOutput> m_audio;
    Ref<Timer> m_audioTimer;
    uint64_t m_frames = 0;
    uint32_t m_modifierKeys = 0;
    uint64_t m_lastEventNanoseconds = 0;
    bool m_endReached = false;
    bool m_stopSignalTold = false;
    // The frames of silence passed to the sound sink so far.
    uint64_t m_silenceFrames = 0;
    std::shared_ptr<SpeakerPumps> m_speakerPumps;
    std::shared_ptr<CapturePumps> m_capturePumps;
    Ref<Timer> m_captureTimer;
    uint32_t m_speakersMade = 0;
    NamedMicrophoneList m_microphones;
    ScriptedFileDialog m_fileDialog;
    // The camera screen exists when the script answers it.
    ScriptedPicker m_imagePicker;
    ScriptedPicker m_cameraPicker;
    MemoryClipboard m_clipboard;
    ScriptedAccelerometer m_accelerometer;
    ScriptedLocationService m_locationService;
    std::unique_ptr<ScriptedCameraCapture> m_cameras;
    Ref<Timer> m_cameraTimer;
    uint64_t m_cameraNanoseconds = 0;
};

} // namespace platform
