// One physical microphone, shared by every player of the process: its settings (rate,
// gain, codec, silence detection, echo suppression, the Speex settings), the capture
// format, the capture driver while open, the encoders, the capture thread with its
// buffers, and the listening instances. The device list of `CTMicrophoneManager` owns
// it.
//
// The capture thread runs while some listener has a consumer or wants sample data
// (`updateCapture`): it reads frames from the driver, applies the gain (halved while the
// speaker is busy under echo suppression), measures the activity, stamps each frame,
// tells speech from silence, keeps the samples for the sample-data event and encodes
// every frame of speech once into an audio message for all listeners.
#pragma once

#include "media/audio/AudioMessage.h"
#include "media/audio/SSound.h"
#include "memory/CriticalSection.h"
#include "memory/TSafeThread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

struct SpeexBits;

namespace media {
struct NellyCodec;
}

namespace platform {
class CaptureInputFactory;
}

namespace vello {

class CoreGlobals;
class PlatformMicrophoneBase;

// What the device asks of a listening microphone instance. Called under the device's
// `lock`; a listener takes its own lock after it.
class MicrophoneListener {
public:
    virtual ~MicrophoneListener() = default;

    // How many consumers (publishing streams, timelines playing it) the listener has.
    virtual int32_t consumerWeight() = 0;
    // Whether the listener's script object wants sample-data events (`flag` 1: as the
    // capture decision asks).
    virtual bool wantsSampleData(bool flag) = 0;
    // Takes one audio message (an empty one ends speech) with its time.
    virtual void deliver(std::unique_ptr<media::QKMessage> message, uint32_t timestamp) = 0;
    // The activity (speech or silence) changed; the listener raises its event later.
    virtual void markActivityPending() = 0;

    // The link of the device's listener list.
    MicrophoneListener* m_deviceNext = nullptr;
};

// What a device needs of the platform globals, which sit above the sound code: they
// install these when they make their microphone manager.
struct MicrophoneGlobalsHooks {
    // A fresh heap copy of the device's name, or null.
    char* (*deviceName)(CoreGlobals& globals, int32_t index) = nullptr;
    platform::CaptureInputFactory* (*captureInputs)(CoreGlobals& globals) = nullptr;
    // The mixer's output is open or a live audio player plays.
    bool (*outputBusy)(CoreGlobals& globals) = nullptr;
};

class MicrophoneDevice {
public:
    static MicrophoneGlobalsHooks& globalsHooks();

    static constexpr int kCaptureThreadType = 108;
    static constexpr int kCapturePriority = 2;
    static constexpr uint32_t kStopMilliseconds = 2000;
    static constexpr int32_t kNoiseTableSamples = 320;
    // The sample-data buffer stops growing above this.
    static constexpr uint32_t kSampleBufferLimit = 2'048'000;
    static constexpr int32_t kNoFormat = -1;

    MicrophoneDevice(int32_t index, int32_t gain, bool useEchoSuppression, CoreGlobals* globals);
    virtual ~MicrophoneDevice();
    MicrophoneDevice(const MicrophoneDevice&) = delete;
    MicrophoneDevice& operator=(const MicrophoneDevice&) = delete;

    // ---- Settings, from the main thread while the capture thread runs.
    void setSilenceLevel(double level, int32_t timeoutMs);
    void setGain(double gain);
    void setUseEchoSuppression(bool flag, bool byScript);
    void setRate(int32_t kHz);
    // 0 when accepted, 1 for a name other than "nellymoser" and "speex" (any case).
    uint8_t setCodec(const std::string& name);
    void setFramesPerPacket(int32_t count);
    void setEncodeQuality(int32_t quality);
    void setEnableVAD(bool flag);
    void setNoiseSuppressionLevel(int32_t level);

    // ---- Readings.
    // -1 before a level is measured, else the level as 0 to 100.
    int32_t activityLevelPercent() const;
    std::string getCodec() const { return m_codecName; }
    // The rate the driver records at, in Hz.
    int32_t captureRate() const;

    const char* name() const { return m_name; }
    int32_t index() const { return m_index; }
    // Main thread: the device list renumbers a device (-1: retired, no longer reported).
    void setIndex(int32_t index) { m_index = index; }
    int32_t rateKHz() const { return m_rateKHz.load(std::memory_order_relaxed); }
    double gain() const { return m_gain.load(std::memory_order_relaxed); }
    float gainFactor() const { return m_gainFactor.load(std::memory_order_relaxed); }
    double silenceLevel() const { return m_silenceLevel.load(std::memory_order_relaxed); }
    int32_t silenceTimeout() const { return m_silenceTimeout.load(std::memory_order_relaxed); }
    bool useEchoSuppression() const { return m_useEchoSuppression.load(std::memory_order_relaxed); }
    bool silent() const { return m_silent.load(std::memory_order_relaxed); }
    float activityLevel() const { return m_activityLevel.load(std::memory_order_relaxed); }
    int32_t framesPerPacket();
    int32_t encodeQuality();
    int32_t noiseSuppressionLevel();
    bool enableVAD();
    int32_t pendingFormat();
    int32_t activeFormat() const { return m_activeFormat; }
    const media::SSound& format() const { return m_format; }
    const int16_t* noiseTable() const { return m_noiseTable.get(); }
    bool isCapturing() const { return m_captureThread.isRunning(); }
    Gelmo::TSafeThread& captureThread() { return m_captureThread; }

    // ---- The driver, on the capture thread.
    bool open();
    void close();
    // False once the capture thread is asked to quit; without a driver true.
    bool readFrame(int16_t* destination, bool& hasData, bool& spare);
    // Where the driver gets its capture sources (the globals' unless set here).
    void setCaptureInputs(platform::CaptureInputFactory* inputs) { m_captureInputs = inputs; }
    platform::CaptureInputFactory* captureInputs() const { return m_captureInputs; }

    // ---- Encoders, on the capture thread.
    void createSpeexEncoder(int32_t kHz);
    void destroySpeexEncoder();
    void resetNellymoserEncoder();
    void encodeFrame(uint32_t timestamp);
    // Hands the message to every listener with a consumer (a clone to all but the last);
    // null does nothing.
    void deliverToListeners(std::unique_ptr<media::QKMessage> message, uint32_t timestamp);

    // ---- Listeners and the capture thread.
    void addListener(MicrophoneListener* listener);
    void removeListener(MicrophoneListener* listener);
    MicrophoneListener* listeners() const { return m_listeners; }
    Gelmo::CriticalSection& lock() { return m_lock; }
    // Main thread: starts the capture thread when some listener needs it, stops it when
    // none does (`removing`: one consumer about to go still counts).
    void updateCapture(bool removing);
    void markActivityChanged();

    // ---- The sample-data buffer, under `sampleLock`.
    Gelmo::CriticalSection& sampleLock() { return m_sampleLock; }
    bool sampleDataEnabled() const { return m_sampleDataEnabled.load(std::memory_order_relaxed); }
    const uint8_t* sampleBuffer() const { return m_sampleBuffer.get(); }
    uint32_t sampleBufferLength() const { return m_sampleBufferLength; }
    uint32_t sampleBufferCapacity() const { return m_sampleBufferCapacity; }
    int32_t samplePosition() const { return m_samplePosition; }
    // The buffered samples were taken: the buffer starts empty again.
    void takeSamples() { m_sampleBufferLength = 0; }
    uint32_t frameTimestamp() const { return m_frameTimestamp; }
    // Frames the capture thread has taken from the driver, dropped ones included.
    uint64_t framesCaptured() const { return m_framesCaptured.load(std::memory_order_acquire); }

    MicrophoneDevice* m_next = nullptr;

private:
    struct SpeexBitsFree {
        void operator()(SpeexBits* bits) const;
    };

    static void captureEntry(void* device);
    void captureThreadMain();
    bool openWithPendingFormat();
    // Applies a waiting format between two frames: true when one waited, `opened` then
    // telling whether the microphone opened again.
    bool reopenForPendingFormat(bool& opened);
    // One pass over the frame: gain, clamp and the mean absolute level.
    float applyGain(double gain, int32_t samples);
    float echoFactor();
    void stampFrame(int32_t samples);
    // Speech or silence, with the time the quiet frames began (0: none).
    void detectSilence(float level, uint32_t& silenceStart);
    void appendSampleData(bool silent, const uint8_t* samples, uint32_t bytes);
    uint32_t frameBytes() const;
    void resetFormat(int32_t word);
    std::unique_ptr<media::QKMessage> encodeNellymoser(std::unique_ptr<media::QKMessage> message);
    std::unique_ptr<media::QKMessage> encodeSpeex(std::unique_ptr<media::QKMessage> message);

    Gelmo::CriticalSection m_lock;
    MicrophoneListener* m_listeners = nullptr;
    CoreGlobals* m_globals;
    Gelmo::TSafeThread m_captureThread{kCaptureThreadType};
    int32_t m_index;
    char* m_name = nullptr;
    std::atomic<bool> m_silent{true};
    std::atomic<double> m_silenceLevel{0};
    std::atomic<int32_t> m_silenceTimeout{0};
    std::atomic<int32_t> m_rateKHz{0};
    std::atomic<double> m_gain{0};
    std::atomic<bool> m_useEchoSuppression{false};
    bool m_echoFromSettings = true;
    std::atomic<float> m_gainFactor{0};
    media::NellyCodec* m_nellyEncoder = nullptr;
    Gelmo::CriticalSection m_encoderLock;
    std::string m_codecName;
    std::unique_ptr<SpeexBits, SpeexBitsFree> m_speexBits;
    void* m_speexPreprocess = nullptr;
    void* m_speexEncoder = nullptr;
    int32_t m_framesPerPacket = 2;
    int32_t m_encodeQuality = 6;
    int32_t m_noiseSuppressionLevel = -30;
    int32_t m_enableVAD = 1;
    std::unique_ptr<int16_t[]> m_noiseTable;
    media::SSound m_format;
    std::atomic<float> m_activityLevel{-1};
    int32_t m_pendingFormat = kNoFormat;
    int32_t m_activeFormat = 0;
    Gelmo::CriticalSection m_settingsLock;
    std::unique_ptr<int16_t[]> m_frameBuffer;
    uint32_t m_frameTimestamp = 0;
    uint32_t m_clockBase = 0;
    int32_t m_clockSamples = 0;
    uint32_t m_sampleBufferCapacity = 0;
    uint32_t m_sampleBufferLength = 0;
    int32_t m_samplePosition = 0;
    Gelmo::CriticalSection m_sampleLock;
    std::unique_ptr<uint8_t[]> m_sampleBuffer;
    std::atomic<bool> m_sampleDataEnabled{false};
    PlatformMicrophoneBase* m_platformMicrophone = nullptr;
    std::atomic<uint64_t> m_framesCaptured{0};
    platform::CaptureInputFactory* m_captureInputs = nullptr;
};

} // namespace vello
