#include "platform/HeadlessBackend.h"

#include "platform/Layer.h"
#include "platform/Png.h"
#include "platform/RunLoop.h"
#include "platform/StopSignals.h"
#include "platform/Timer.h"
#include "platform/WebView.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <vector>

namespace platform {

struct HeadlessBackend::SpeakerPumps {
    RunLoop* loop = nullptr;
    std::map<PumpedSpeakerOutput*, Ref<Timer>> timers;
    void changed(PumpedSpeakerOutput& output, bool running);
    void stopAll();
};

struct HeadlessBackend::CapturePumps {
    // How often the running sources are fed, in virtual time.
    static constexpr double kPeriodSeconds = 0.010;

    Mutex lock;
    std::vector<ScriptedCaptureInput*> running;
    uint64_t lastNanoseconds = 0;

    void advance(uint64_t nowNanoseconds)
    {
        MutexLocker guard(lock);
        const uint64_t elapsed = nowNanoseconds - std::min(lastNanoseconds, nowNanoseconds);
        lastNanoseconds = nowNanoseconds;
        for (ScriptedCaptureInput* input : running)
            input->advance(elapsed);
    }
    void add(ScriptedCaptureInput* input)
    {
        MutexLocker guard(lock);
        running.push_back(input);
    }
    void remove(ScriptedCaptureInput* input)
    {
        MutexLocker guard(lock);
        std::erase(running, input);
    }
};

// The script's source, fed by the backend's capture timer while it runs.
class HeadlessBackend::HeadlessCapture final : public CaptureInput {
public:
    HeadlessCapture(const CaptureScript& script, std::shared_ptr<CapturePumps> pumps)
        : m_input(script)
        , m_pumps(std::move(pumps))
    {
    }
    ~HeadlessCapture() override { stop(); }

    bool start(uint32_t sampleRate, uint32_t chunkSamples, Deliver deliver) override
    {
        if (!m_input.start(sampleRate, chunkSamples, std::move(deliver)))
            return false;
        m_pumps->add(&m_input);
        return true;
    }
    // Off the pumps first, so no feed runs once the source stops.
    void stop() override
    {
        m_pumps->remove(&m_input);
        m_input.stop();
    }
    bool isRunning() const override { return m_input.isRunning(); }

private:
    ScriptedCaptureInput m_input;
    std::shared_ptr<CapturePumps> m_pumps;
};

HeadlessBackend::HeadlessBackend(HeadlessConfig config, InputScript script)
    : m_config(std::move(config))
    , m_script(std::move(script))
    , m_clock(m_config.startDateMicroseconds)
    , m_speakerPumps(std::make_shared<SpeakerPumps>())
    , m_capturePumps(std::make_shared<CapturePumps>())
    , m_microphones(m_script.microphones)
    , m_fileDialog(m_script.dialogAnswers)
    , m_imagePicker(m_script.pickAnswers)
    , m_cameraPicker(m_script.cameraAnswers, !m_script.cameraAnswers.empty())
{
    if (m_config.wavPath.empty())
        m_audio = std::make_unique<NullAudioOutput>();
    else
        m_audio = std::make_unique<WavAudioOutput>(m_config.wavPath);
    m_audio->setStateObserver([this](bool open) { audioStateChanged(open); });
    if (!m_script.camera.devices.empty())
        m_cameras = std::make_unique<ScriptedCameraCapture>(m_script.camera);
}

HeadlessBackend::~HeadlessBackend()
{
    m_audio->close();
    // The sink holds the run's time line to the clock's last reading: silence where
    // nothing played (a run that ended before its first sound too), and nothing of the
    // buffers the mixer had enqueued ahead of it.
    m_audio->endTimeLine(framesOfTimeLine());
    m_audio->setStateObserver({});
    if (m_audioTimer)
        m_audioTimer->invalidate();
    m_speakerPumps->stopAll();
    m_speakerPumps->loop = nullptr;
    if (m_captureTimer)
        m_captureTimer->invalidate();
    if (m_cameraTimer)
        m_cameraTimer->invalidate();
}

void HeadlessBackend::attach(BackendClient* client, RunLoop& loop)
{
    m_client = client;
    m_loop = client ? &loop : nullptr;
    if (!client && m_audioTimer) {
        m_audioTimer->invalidate();
        m_audioTimer = nullptr;
    }
    if (!client)
        m_speakerPumps->stopAll();
    m_speakerPumps->loop = m_loop;
    if (m_captureTimer) {
        m_captureTimer->invalidate();
        m_captureTimer = nullptr;
    }
    if (client && m_script.capture) {
        m_capturePumps->advance(m_clock.monotonicNanoseconds());
        m_captureTimer = Timer::schedule(loop, CapturePumps::kPeriodSeconds, true, [this](Timer&) {
            m_capturePumps->advance(m_clock.monotonicNanoseconds());
        });
    }
    if (m_cameraTimer) {
        m_cameraTimer->invalidate();
        m_cameraTimer = nullptr;
    }
    if (client && m_cameras) {
        // Every 5 ms of virtual time the sessions get the pictures that fell due.
        m_cameraNanoseconds = m_clock.monotonicNanoseconds();
        m_cameraTimer = Timer::schedule(loop, 0.005, true, [this](Timer&) {
            const uint64_t now = m_clock.monotonicNanoseconds();
            m_cameras->advance(now - std::min(m_cameraNanoseconds, now));
            m_cameraNanoseconds = now;
        });
    }
}

std::unique_ptr<CaptureInput> HeadlessBackend::makeCaptureInput()
{
    if (!m_script.capture)
        return nullptr;
    return std::make_unique<HeadlessCapture>(*m_script.capture, m_capturePumps);
}

std::unique_ptr<SpeakerOutput> HeadlessBackend::makeSpeakerOutput()
{
    std::unique_ptr<PumpedSpeakerOutput> output;
    if (m_speakersMade++ == 0 && !m_config.speakerWavPath.empty())
        output = std::make_unique<WavSpeakerOutput>(m_config.speakerWavPath);
    else
        output = std::make_unique<PumpedSpeakerOutput>();
    output->setStateObserver([pumps = std::weak_ptr<SpeakerPumps>(m_speakerPumps)](PumpedSpeakerOutput& o, bool running) {
        if (auto alive = pumps.lock())
            alive->changed(o, running);
    });
    return output;
}

void HeadlessBackend::SpeakerPumps::changed(PumpedSpeakerOutput& output, bool running)
{
    if (auto found = timers.find(&output); found != timers.end()) {
        found->second->invalidate();
        timers.erase(found);
    }
    const uint64_t period = output.periodNanoseconds();
    if (!running || period == 0)
        return;
    // One period's playing time: the output asks for the next period when one is done.
    timers[&output] = Timer::schedule(loop ? *loop : RunLoop::main(), double(period) / 1e9, true,
                                      [&output](Timer&) { output.pump(1); });
}

void HeadlessBackend::SpeakerPumps::stopAll()
{
    for (auto& [output, timer] : timers)
        timer->invalidate();
    timers.clear();
}

void HeadlessBackend::audioStateChanged(bool open)
{
    if (m_audioTimer) {
        m_audioTimer->invalidate();
        m_audioTimer = nullptr;
    }
    if (!open)
        return;
    // The sink keeps the run's time line: it is brought up to the clock with silence for
    // the time it stood closed, counted in whole frames from the start of the run so
    // that no rounding adds up.
    const uint64_t due = framesOfTimeLine();
    const uint64_t taken = m_audio->bytesEnqueued() / AudioFormat::kBytesPerFrame + m_silenceFrames;
    if (due > taken) {
        m_audio->passSilence(due - taken);
        m_silenceFrames += due - taken;
    }
    // One buffer's playing time: the output asks for the next buffer when one is done.
    constexpr double kBufferSeconds = double(AudioFormat::kFramesPerBuffer) / AudioFormat::kSampleRate;
    m_audioTimer = Timer::schedule(m_loop ? *m_loop : RunLoop::main(), kBufferSeconds, true,
                                   [this](Timer&) { m_audio->pump(1); });
}

uint64_t HeadlessBackend::framesOfTimeLine()
{
    const uint64_t microseconds = m_clock.monotonicNanoseconds() / 1000;
    return (microseconds * AudioFormat::kSampleRate + 500'000) / 1'000'000;
}

void HeadlessBackend::log(const std::string& line)
{
    if (m_config.log) {
        m_config.log(line);
        return;
    }
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
}

void HeadlessBackend::presented(const Layer& layer)
{
    const uint64_t frame = ++m_frames;
    const Image* image = layer.contents().get();
    const uint32_t checksum = image && m_config.checksums ? imageChecksum(*image) : 0;
    if (m_config.checksums) {
        char line[96];
        std::snprintf(line, sizeof line, "frame %" PRIu64 " %" PRIu64 " ms %08" PRIx32, frame,
                      m_clock.monotonicNanoseconds() / 1'000'000, checksum);
        log(line);
    }
    if (image && dumps(frame)) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%05" PRIu64 ".png", frame);
        const std::string path = m_config.frameDirectory + "/" + name;
        if (!writePng(*image, path))
            log("cannot write " + path);
    }
    if (m_config.framePresented)
        m_config.framePresented(frame, image, checksum);
}

void HeadlessBackend::post(ScriptEvent event)
{
    auto& events = m_script.events;
    // Before the first later event of the same clock.
    auto later = [&event](const ScriptEvent& other) {
        if (event.afterFrame.has_value() != other.afterFrame.has_value())
            return false;
        return event.afterFrame ? *other.afterFrame > *event.afterFrame
                                : other.timeNanoseconds > event.timeNanoseconds;
    };
    const auto at = std::find_if(events.begin() + std::ptrdiff_t(m_nextEvent), events.end(), later);
    events.insert(at, std::move(event));
}

bool HeadlessBackend::dumps(uint64_t frame) const
{
    if (m_config.frameDirectory.empty())
        return false;
    return m_script.dumps(frame) || (m_config.dumpEvery && frame % m_config.dumpEvery == 0);
}

bool HeadlessBackend::frameEventDue() const
{
    if (m_nextEvent >= m_script.events.size())
        return m_script.endAfterFrame && *m_script.endAfterFrame <= m_frames;
    const ScriptEvent& next = m_script.events[m_nextEvent];
    return next.afterFrame && *next.afterFrame <= m_frames;
}

bool HeadlessBackend::openURL(const std::string& url)
{
    log("openURL " + url);
    return false;
}

uint64_t HeadlessBackend::nextScriptTime() const
{
    uint64_t next = EventSource::kNoDeadline;
    // An event waiting for a frame sets no time of its own.
    if (m_nextEvent < m_script.events.size() && !m_script.events[m_nextEvent].afterFrame)
        next = m_script.events[m_nextEvent].timeNanoseconds;
    if (m_script.endNanoseconds)
        next = std::min(next, *m_script.endNanoseconds);
    return next;
}

void HeadlessBackend::Source::waitUntil(uint64_t deadlineNanoseconds)
{
    if (m_woken.exchange(false) || m_backend.frameEventDue())
        return;
    const uint64_t target = std::min(deadlineNanoseconds, m_backend.nextScriptTime());
    if (target == kNoDeadline) {
        // Nothing will ever happen again: the run is over.
        m_idle = true;
        return;
    }
    m_backend.m_clock.advanceTo(target);
}

void HeadlessBackend::Source::pumpEvents()
{
    HeadlessBackend& backend = m_backend;
    BackendClient* client = backend.m_client;
    if (!client)
        return;
    const uint64_t now = backend.m_clock.monotonicNanoseconds();
    const auto& events = backend.m_script.events;
    const InputScript& script = backend.m_script;
    auto due = [&](const ScriptEvent& event) {
        return event.afterFrame ? *event.afterFrame <= backend.m_frames : event.timeNanoseconds <= now;
    };
    while (backend.m_nextEvent < events.size() && due(events[backend.m_nextEvent])) {
        // A copy: the client may post more events, which may move the list.
        const ScriptEvent event = events[backend.m_nextEvent++];
        backend.m_lastEventNanoseconds = now;
        const double timestamp = double(event.afterFrame ? now : event.timeNanoseconds) / 1e9;
        switch (event.kind) {
        case ScriptEvent::Kind::Touches:
            client->touchesArrived(event.phase, event.touches, timestamp);
            break;
        case ScriptEvent::Kind::Key:
            client->keyArrived(event.key, event.keyDown, timestamp);
            break;
        case ScriptEvent::Kind::Modifier:
            if (event.keyDown)
                backend.m_modifierKeys |= event.modifier;
            else
                backend.m_modifierKeys &= ~event.modifier;
            break;
        case ScriptEvent::Kind::LifeCycle:
            client->lifeCycleEvent(event.lifeCycle);
            break;
        case ScriptEvent::Kind::Rotate:
            client->deviceRotated(event.orientation);
            break;
        case ScriptEvent::Kind::TextEdit:
            client->textEditArrived(event.textEdit);
            break;
        case ScriptEvent::Kind::Web:
            ScriptedWebView::deliver(event.web);
            break;
        case ScriptEvent::Kind::Sensor: {
            SensorReading reading = event.sensor;
            reading.timestampMilliseconds = double(event.afterFrame ? now : event.timeNanoseconds) / 1e6;
            if (script.accelerometer)
                backend.m_accelerometer.deliver(reading);
            if (script.geolocation)
                backend.m_locationService.deliver(reading);
            break;
        }
        }
    }
    if (stopSignal() && !backend.m_stopSignalTold) {
        backend.m_stopSignalTold = true;
        client->lifeCycleEvent(LifeCycleEvent::Terminate);
    }
    if ((script.endNanoseconds && now >= *script.endNanoseconds)
        || (script.endAfterFrame && backend.m_frames >= *script.endAfterFrame))
        backend.m_endReached = true;
    if (m_idle || backend.m_endReached || backend.m_stopSignalTold)
        client->runEnded();
}

Ref<WebView> HeadlessBackend::makeWebView()
{
    return makeRef<ScriptedWebView>(&m_script.web);
}

} // namespace platform
