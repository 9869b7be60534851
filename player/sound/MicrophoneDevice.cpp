#include "player/sound/MicrophoneDevice.h"

#include "player/core/CString.h"
#include "player/sound/LinuxMicrophone.h"

#include "media/audio/Nellymoser.h"
#include "memory/Random.h"
#include "memory/RuntimeClocks.h"

#include <speex/speex.h>
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace vello {

namespace {

// A level is compared and reported against this full scale: the mean absolute value of
// a frame that swings over half the 16-bit range.
constexpr float kLevelScale = 16'384.0f;

std::string foldAsciiLower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

SpeexPreprocessState* preprocessState(void* state) { return static_cast<SpeexPreprocessState*>(state); }

} // namespace

void MicrophoneDevice::SpeexBitsFree::operator()(SpeexBits* bits) const
{
    speex_bits_destroy(bits);
    delete bits;
}

MicrophoneGlobalsHooks& MicrophoneDevice::globalsHooks()
{
    static MicrophoneGlobalsHooks hooks;
    return hooks;
}

MicrophoneDevice::MicrophoneDevice(int32_t index, int32_t gain, bool useEchoSuppression, CoreGlobals* globals)
    : m_globals(globals)
    , m_index(index)
{
    const MicrophoneGlobalsHooks& hooks = globalsHooks();
    if (globals && hooks.deviceName)
        m_name = hooks.deviceName(*globals, index);
    if (globals && hooks.captureInputs)
        m_captureInputs = hooks.captureInputs(*globals);
    m_speexBits.reset(new SpeexBits);
    speex_bits_init(m_speexBits.get());
    // Speex never codes pure digital silence: a quiet frame is replaced by this faint
    // noise, which keeps the decoder's comfort noise and its level estimate alive.
    m_noiseTable = std::make_unique<int16_t[]>(kNoiseTableSamples);
    // The hash is signed: the remainder is taken non-negative, so entries are 0, 1 or 2.
    for (int32_t i = 0; i < kNoiseTableSamples; ++i) {
        const int64_t remainder = int64_t(Gelmo::clockNoise()) % 3;
        m_noiseTable[i] = int16_t(remainder < 0 ? remainder + 3 : remainder);
    }
    m_codecName = "nellymoser";
    setSilenceLevel(10, 2000);
    setGain(double(gain));
    setUseEchoSuppression(useEchoSuppression, false);
    setRate(11);
    m_activeFormat = m_pendingFormat;
    setRate(8);
    resetFormat(m_pendingFormat);
}

MicrophoneDevice::~MicrophoneDevice()
{
    m_captureThread.stop(kStopMilliseconds);
    resetNellymoserEncoder();
    freeCString(m_name);
    delete m_platformMicrophone;
    m_platformMicrophone = nullptr;
    destroySpeexEncoder();
}

// ---- Settings.

void MicrophoneDevice::setSilenceLevel(double level, int32_t timeoutMs)
{
    m_silenceLevel.store(std::clamp(level, 0.0, 100.0), std::memory_order_relaxed);
    const int32_t timeout = timeoutMs == -1 ? 2000 : timeoutMs < 0 ? 0 : timeoutMs;
    m_silenceTimeout.store(timeout, std::memory_order_relaxed);
}

void MicrophoneDevice::setGain(double gain)
{
    if (gain < 0.001) {
        m_gain.store(0, std::memory_order_relaxed);
        m_gainFactor.store(0, std::memory_order_relaxed);
    } else if (gain > 100) {
        m_gain.store(100, std::memory_order_relaxed);
        m_gainFactor.store(10, std::memory_order_relaxed);
    } else {
        m_gain.store(gain, std::memory_order_relaxed);
        m_gainFactor.store(float(std::pow(10.0, gain / 50 - 1)), std::memory_order_relaxed);
    }
}

void MicrophoneDevice::setUseEchoSuppression(bool flag, bool byScript)
{
    if (byScript) {
        m_useEchoSuppression.store(flag, std::memory_order_relaxed);
        m_echoFromSettings = false;
    } else if (m_echoFromSettings) {
        m_useEchoSuppression.store(flag, std::memory_order_relaxed);
    }
}

void MicrophoneDevice::setRate(int32_t kHz)
{
    struct Step {
        int32_t upTo;
        int32_t rateKHz;
        int32_t nellyWord;
        int32_t speexRateBits;
    };
    static constexpr Step kSteps[] = {
        {5, 5, 0x62, 0x2}, {8, 8, 0x52, 0x0}, {11, 11, 0x66, 0x6}, {16, 16, 0x42, 0x0}, {22, 22, 0x6A, 0xA},
        {std::numeric_limits<int32_t>::max(), 44, 0x6E, 0xE},
    };
    const Step* step = kSteps;
    while (kHz > step->upTo)
        ++step;
    m_rateKHz = step->rateKHz;
    int32_t word = step->nellyWord;
    resetNellymoserEncoder();
    if (m_codecName == "speex") {
        m_rateKHz = 16;
        word = 0xB0 | step->speexRateBits;
    }
    Gelmo::CriticalSectionGuard guard(m_settingsLock);
    m_pendingFormat = word;
}

uint8_t MicrophoneDevice::setCodec(const std::string& name)
{
    std::string folded = foldAsciiLower(name);
    if (folded != "speex" && folded != "nellymoser")
        return 1;
    if (folded != m_codecName) {
        m_codecName = std::move(folded);
        setRate(m_rateKHz);
    }
    return 0;
}

void MicrophoneDevice::setFramesPerPacket(int32_t count)
{
    if (m_codecName != "speex")
        return;
    Gelmo::CriticalSectionGuard guard(m_settingsLock);
    m_framesPerPacket = std::clamp(count, 1, 8);
    m_pendingFormat = 0xB2;
}

void MicrophoneDevice::setEncodeQuality(int32_t quality)
{
    if (m_codecName != "speex")
        return;
    Gelmo::CriticalSectionGuard guard(m_settingsLock);
    m_encodeQuality = std::clamp(quality, 0, 10);
}

void MicrophoneDevice::setEnableVAD(bool flag)
{
    if (m_codecName != "speex")
        return;
    Gelmo::CriticalSectionGuard guard(m_settingsLock);
    m_enableVAD = flag ? 1 : 0;
}

void MicrophoneDevice::setNoiseSuppressionLevel(int32_t level)
{
    if (m_codecName != "speex")
        return;
    Gelmo::CriticalSectionGuard guard(m_settingsLock);
    // Levels are attenuations in dB.
    m_noiseSuppressionLevel = level < 0 ? level : 0;
}

int32_t MicrophoneDevice::framesPerPacket()
{
    Gelmo::CriticalSectionGuard guard(m_settingsLock);
    return m_framesPerPacket;
}

int32_t MicrophoneDevice::encodeQuality()
{
    Gelmo::CriticalSectionGuard guard(m_settingsLock);
    return m_encodeQuality;
}

int32_t MicrophoneDevice::noiseSuppressionLevel()
{
    Gelmo::CriticalSectionGuard guard(m_settingsLock);
    return m_noiseSuppressionLevel;
}

bool MicrophoneDevice::enableVAD()
{
    Gelmo::CriticalSectionGuard guard(m_settingsLock);
    return m_enableVAD != 0;
}

int32_t MicrophoneDevice::pendingFormat()
{
    Gelmo::CriticalSectionGuard guard(m_settingsLock);
    return m_pendingFormat;
}

// ---- Readings.

int32_t MicrophoneDevice::activityLevelPercent() const
{
    const float level = m_activityLevel.load(std::memory_order_relaxed);
    if (level < 0)
        return -1;
    return std::min(int32_t(level * 100.0f * (1.0f / kLevelScale)), 100);
}

int32_t MicrophoneDevice::captureRate() const
{
    switch (m_format.formatCode()) {
    case media::kSoundNelly8k:
        return 8000;
    case media::kSoundNelly16k:
        return 16000;
    case media::kSoundSpeex:
        return m_rateKHz <= 8 ? 8000 : 16000;
    default:
        return m_format.declaredRate();
    }
}

void MicrophoneDevice::resetFormat(int32_t word)
{
    m_format.prepareBlock(uint32_t(word), 0, true, m_framesPerPacket, m_rateKHz);
}

uint32_t MicrophoneDevice::frameBytes() const
{
    return uint32_t(m_format.m_sampleCount) * uint32_t(m_format.bytesPerFrame());
}

// ---- The driver.

bool MicrophoneDevice::open()
{
    if (!m_platformMicrophone)
        m_platformMicrophone = new LinuxMicrophone(this, m_captureInputs);
    const uint32_t bytes = frameBytes();
    m_frameBuffer = std::make_unique_for_overwrite<int16_t[]>((bytes + 1) / 2);
    if (!m_platformMicrophone->open(bytes)) {
        close();
        return false;
    }
    switch (m_format.formatCode()) {
    case media::kSoundNelly8k:
        m_rateKHz = 8;
        break;
    case media::kSoundNelly16k:
        m_rateKHz = 16;
        break;
    case media::kSoundSpeex:
        m_rateKHz = m_rateKHz <= 8 ? 8 : 16;
        break;
    default:
        m_rateKHz = m_format.declaredRate() / 1000;
        break;
    }
    return true;
}

void MicrophoneDevice::close()
{
    if (m_platformMicrophone) {
        m_platformMicrophone->close();
        delete m_platformMicrophone;
        m_platformMicrophone = nullptr;
    }
    m_clockSamples = 0;
    m_clockBase = 0;
    m_frameBuffer.reset();
    Gelmo::CriticalSectionGuard guard(m_sampleLock);
    m_samplePosition = 0;
    m_sampleBufferLength = 0;
    m_sampleBufferCapacity = 0;
    m_sampleBuffer.reset();
}

bool MicrophoneDevice::readFrame(int16_t* destination, bool& hasData, bool& spare)
{
    if (!m_platformMicrophone)
        return true;
    return m_platformMicrophone->read(destination, hasData, spare);
}

// ---- Encoders.

void MicrophoneDevice::createSpeexEncoder(int32_t kHz)
{
    m_speexEncoder = speex_encoder_init(kHz == 8 ? &speex_nb_mode : &speex_wb_mode);
    if (!m_speexEncoder)
        return;
    spx_int32_t value = m_encodeQuality;
    speex_encoder_ctl(m_speexEncoder, SPEEX_SET_QUALITY, &value);
    spx_int32_t frameSize = 0;
    speex_encoder_ctl(m_speexEncoder, SPEEX_GET_FRAME_SIZE, &frameSize);
    spx_int32_t rate = 0;
    speex_encoder_ctl(m_speexEncoder, SPEEX_GET_SAMPLING_RATE, &rate);
    value = m_enableVAD;
    speex_encoder_ctl(m_speexEncoder, SPEEX_SET_VAD, &value);
    SpeexPreprocessState* preprocess = speex_preprocess_state_init(frameSize, rate);
    m_speexPreprocess = preprocess;
    if (!preprocess)
        return;
    spx_int32_t on = 1;
    speex_preprocess_ctl(preprocess, SPEEX_PREPROCESS_SET_DENOISE, &on);
    speex_preprocess_ctl(preprocess, SPEEX_PREPROCESS_SET_DEREVERB, &on);
    value = m_noiseSuppressionLevel;
    speex_preprocess_ctl(preprocess, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &value);
}

void MicrophoneDevice::destroySpeexEncoder()
{
    if (m_speexEncoder) {
        speex_encoder_destroy(m_speexEncoder);
        m_speexEncoder = nullptr;
    }
    if (m_speexPreprocess) {
        speex_preprocess_state_destroy(preprocessState(m_speexPreprocess));
        m_speexPreprocess = nullptr;
    }
}

void MicrophoneDevice::resetNellymoserEncoder()
{
    Gelmo::CriticalSectionGuard guard(m_encoderLock);
    if (m_nellyEncoder)
        media::nellyDestroyEncoder(&m_nellyEncoder);
}

void MicrophoneDevice::encodeFrame(uint32_t timestamp)
{
    auto message = std::make_unique<media::QKMessage>(0);
    switch (m_format.formatCode()) {
    case media::kSoundPcmNative:
    case media::kSoundAdpcm:
        return;
    case media::kSoundNelly16k:
    case media::kSoundNelly8k:
    case media::kSoundNelly:
        message = encodeNellymoser(std::move(message));
        break;
    case media::kSoundSpeex:
        message = encodeSpeex(std::move(message));
        break;
    default:
        // The setters never choose another code; the message goes out empty.
        break;
    }
    deliverToListeners(std::move(message), timestamp);
}

std::unique_ptr<media::QKMessage> MicrophoneDevice::encodeNellymoser(std::unique_ptr<media::QKMessage> message)
{
    Gelmo::CriticalSectionGuard guard(m_encoderLock);
    if (!m_nellyEncoder)
        media::nellyCreateEncoder(&m_nellyEncoder);
    const int32_t inputBytes = m_format.m_dataLength > 0 ? m_format.m_dataLength : m_format.m_sampleCount * 2;
    // The frame buffer holds the format's samples; never code past them.
    const int32_t frameSamples = m_format.m_sampleCount;
    const uint16_t codedBytes = uint16_t(inputBytes / 8);
    if (!m_nellyEncoder || !message->setDataSize(uint32_t(codedBytes) + 1))
        return nullptr;
    uint8_t* payload = message->payload();
    payload[0] = uint8_t(m_format.m_format);
    int32_t sample = 0;
    for (uint32_t at = 0; at < codedBytes && sample + media::kNellyBlockSamples <= frameSamples;
         at += media::kNellyBlockBytes, sample += media::kNellyBlockSamples) {
        media::NellyPacket packet;
        packet.samples = m_frameBuffer.get() + sample;
        packet.data = payload + 1 + at;
        packet.dataSize = media::kNellyBlockBytes;
        media::nellyEncode(m_nellyEncoder, &packet);
    }
    return message;
}

std::unique_ptr<media::QKMessage> MicrophoneDevice::encodeSpeex(std::unique_ptr<media::QKMessage> message)
{
    int32_t frames = 0;
    int32_t noiseLevel = 0;
    {
        Gelmo::CriticalSectionGuard guard(m_settingsLock);
        // A format change is waiting: its frames would be coded in the old layout.
        if (m_pendingFormat != kNoFormat)
            return nullptr;
        if (m_speexEncoder) {
            spx_int32_t rate = 0;
            speex_encoder_ctl(m_speexEncoder, SPEEX_GET_SAMPLING_RATE, &rate);
            if (rate != m_rateKHz * 1000)
                destroySpeexEncoder();
        }
        if (!m_speexEncoder)
            createSpeexEncoder(m_rateKHz);
        if (!m_speexEncoder || !m_speexPreprocess)
            return nullptr;
        spx_int32_t value = m_encodeQuality;
        speex_encoder_ctl(m_speexEncoder, SPEEX_SET_QUALITY, &value);
        value = m_enableVAD;
        speex_encoder_ctl(m_speexEncoder, SPEEX_SET_VAD, &value);
        value = m_noiseSuppressionLevel;
        speex_preprocess_ctl(preprocessState(m_speexPreprocess), SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &value);
        frames = m_framesPerPacket;
        noiseLevel = m_noiseSuppressionLevel;
    }
    SpeexBits* bits = m_speexBits.get();
    speex_bits_reset(bits);
    int16_t* frame = m_frameBuffer.get();
    int32_t left = m_format.m_sampleCount;
    for (int32_t i = 0; i < frames; ++i) {
        spx_int32_t n = 0;
        speex_encoder_ctl(m_speexEncoder, SPEEX_GET_FRAME_SIZE, &n);
        if (n <= 0 || n > left || n > kNoiseTableSamples)
            break;
        if (noiseLevel < 0)
            speex_preprocess_run(preprocessState(m_speexPreprocess), frame);
        float sum = 0;
        for (int32_t k = 0; k < n; ++k)
            sum += float(int32_t(frame[k]) * int32_t(frame[k]));
        if (sum / float(n) < 3.0f)
            std::memcpy(frame, m_noiseTable.get(), size_t(n) * sizeof(int16_t));
        speex_encode_int(m_speexEncoder, frame, bits);
        frame += n;
        left -= n;
    }
    const int32_t coded = speex_bits_nbytes(bits);
    if (!message->setDataSize(uint32_t(coded) + 1))
        return nullptr;
    uint8_t* payload = message->payload();
    payload[0] = uint8_t(m_format.m_format);
    speex_bits_write(bits, reinterpret_cast<char*>(payload + 1), coded);
    return message;
}

void MicrophoneDevice::deliverToListeners(std::unique_ptr<media::QKMessage> message, uint32_t timestamp)
{
    if (!message)
        return;
    Gelmo::CriticalSectionGuard guard(m_lock);
    for (MicrophoneListener* listener = m_listeners; listener; listener = listener->m_deviceNext) {
        if (listener->consumerWeight() <= 0)
            continue;
        if (listener->m_deviceNext) {
            if (std::unique_ptr<media::QKMessage> copy = message->clone())
                listener->deliver(std::move(copy), timestamp);
        } else {
            listener->deliver(std::move(message), timestamp);
        }
    }
}

// ---- Listeners and the capture thread.

void MicrophoneDevice::addListener(MicrophoneListener* listener)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    listener->m_deviceNext = m_listeners;
    m_listeners = listener;
}

void MicrophoneDevice::removeListener(MicrophoneListener* listener)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    for (MicrophoneListener** link = &m_listeners; *link; link = &(*link)->m_deviceNext) {
        if (*link == listener) {
            *link = listener->m_deviceNext;
            listener->m_deviceNext = nullptr;
            return;
        }
    }
}

void MicrophoneDevice::markActivityChanged()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    for (MicrophoneListener* listener = m_listeners; listener; listener = listener->m_deviceNext)
        listener->markActivityPending();
}

void MicrophoneDevice::updateCapture(bool removing)
{
    int32_t total = 0;
    bool sampleData = false;
    {
        Gelmo::CriticalSectionGuard guard(m_lock);
        for (MicrophoneListener* listener = m_listeners; listener; listener = listener->m_deviceNext) {
            total += listener->consumerWeight();
            if (listener->wantsSampleData(true)) {
                sampleData = true;
                ++total;
            }
        }
    }
    if (sampleData != m_sampleDataEnabled.load(std::memory_order_relaxed)) {
        m_sampleDataEnabled.store(sampleData, std::memory_order_relaxed);
        Gelmo::CriticalSectionGuard guard(m_sampleLock);
        m_sampleBufferLength = 0;
        m_samplePosition = 0;
    }
    const bool run = total >= (removing ? 2 : 1);
    if (run && !m_captureThread.isRunning())
        m_captureThread.start(&captureEntry, this, kCapturePriority);
    else if (!run && m_captureThread.isRunning())
        m_captureThread.stop(kStopMilliseconds);
}

void MicrophoneDevice::captureEntry(void* device) { static_cast<MicrophoneDevice*>(device)->captureThreadMain(); }

bool MicrophoneDevice::openWithPendingFormat()
{
    Gelmo::CriticalSectionGuard guard(m_settingsLock);
    const int32_t pending = m_pendingFormat;
    if (pending != kNoFormat)
        resetFormat(pending);
    bool opened = open();
    if (opened) {
        if (pending != kNoFormat)
            m_activeFormat = pending;
    } else {
        resetFormat(m_activeFormat);
        opened = open();
    }
    m_pendingFormat = kNoFormat;
    return opened;
}

void MicrophoneDevice::captureThreadMain()
{
    if (!openWithPendingFormat())
        return;
    m_silent.store(true, std::memory_order_relaxed);
    uint32_t silenceStart = 0;
    bool opened = true;
    for (;;) {
        bool hasData = false;
        bool spare = false;
        if (!readFrame(m_frameBuffer.get(), hasData, spare))
            break;
        if (!hasData)
            continue;
        if (reopenForPendingFormat(opened)) {
            m_framesCaptured.fetch_add(1, std::memory_order_release);
            if (!opened)
                break;
            continue;
        }
        const int32_t samples = m_format.m_sampleCount;
        const float factor = echoFactor();
        const float level = applyGain(double(m_gainFactor.load(std::memory_order_relaxed)) * factor, samples);
        m_activityLevel.store(level / factor, std::memory_order_relaxed);
        stampFrame(samples);
        detectSilence(level, silenceStart);
        const uint32_t bytes = uint32_t(samples) * uint32_t(m_format.bytesPerFrame());
        const bool silent = m_silent.load(std::memory_order_relaxed);
        appendSampleData(silent, reinterpret_cast<const uint8_t*>(m_frameBuffer.get()), bytes);
        if (silent)
            m_clockBase = 0;
        else
            encodeFrame(m_frameTimestamp);
        m_framesCaptured.fetch_add(1, std::memory_order_release);
    }
    close();
    m_activityLevel.store(-1, std::memory_order_relaxed);
}

bool MicrophoneDevice::reopenForPendingFormat(bool& opened)
{
    Gelmo::CriticalSectionGuard guard(m_settingsLock);
    if (m_pendingFormat == kNoFormat)
        return false;
    // The frame read in the old format is dropped.
    close();
    opened = openWithPendingFormat();
    return true;
}

float MicrophoneDevice::echoFactor()
{
    const auto outputBusy = globalsHooks().outputBusy;
    if (!m_useEchoSuppression.load(std::memory_order_relaxed) || !m_globals || !outputBusy)
        return 1.0f;
    // Halving the gain while the speaker plays keeps its sound from feeding back.
    return outputBusy(*m_globals) ? 0.5f : 1.0f;
}

float MicrophoneDevice::applyGain(double gain, int32_t samples)
{
    int16_t* frame = m_frameBuffer.get();
    float sum = 0;
    for (int32_t i = 0; i < samples; ++i) {
        const double scaled = std::trunc(gain * frame[i]);
        const int32_t clamped = int32_t(std::clamp(scaled, -32768.0, 32767.0));
        frame[i] = int16_t(clamped);
        sum += float(std::abs(clamped));
    }
    return samples > 0 ? sum / float(samples) : 0.0f;
}

void MicrophoneDevice::stampFrame(int32_t samples)
{
    const uint32_t now = Gelmo::timerMilliseconds();
    m_frameTimestamp = std::max(now, m_frameTimestamp);
    if (m_clockBase == 0) {
        m_clockBase = m_frameTimestamp;
        m_clockSamples = 0;
    } else {
        const uint32_t rate = uint32_t(m_format.sampleRate());
        const uint32_t expected = m_clockBase + uint32_t(uint64_t(m_clockSamples) * 1000 / rate);
        if (expected > m_frameTimestamp) {
            m_frameTimestamp = expected;
        } else {
            m_clockBase = m_frameTimestamp;
            m_clockSamples = 0;
        }
    }
    m_clockSamples += samples;
}

void MicrophoneDevice::detectSilence(float level, uint32_t& silenceStart)
{
    const double threshold = m_silenceLevel.load(std::memory_order_relaxed) * kLevelScale / 100;
    if (level >= threshold) {
        if (m_silent.load(std::memory_order_relaxed)) {
            m_silent.store(false, std::memory_order_relaxed);
            markActivityChanged();
        }
        silenceStart = 0;
        return;
    }
    if (m_silent.load(std::memory_order_relaxed))
        return;
    const uint32_t now = Gelmo::timerMilliseconds();
    if (silenceStart == 0) {
        silenceStart = now;
    } else if (now - silenceStart >= uint32_t(m_silenceTimeout.load(std::memory_order_relaxed))) {
        m_silent.store(true, std::memory_order_relaxed);
        markActivityChanged();
        // The empty message tells the consumers that speech has ended.
        deliverToListeners(std::make_unique<media::QKMessage>(0), m_frameTimestamp);
    }
}

void MicrophoneDevice::appendSampleData(bool silent, const uint8_t* samples, uint32_t bytes)
{
    if (!m_sampleDataEnabled.load(std::memory_order_relaxed))
        return;
    Gelmo::CriticalSectionGuard guard(m_sampleLock);
    m_samplePosition += m_format.m_sampleCount;
    if (silent || bytes == 0)
        return;
    uint32_t capacity = m_sampleBuffer ? m_sampleBufferCapacity : 4 * bytes;
    const uint64_t needed = uint64_t(m_sampleBufferLength) + bytes;
    if (capacity > kSampleBufferLimit && needed > capacity)
        return;
    while (needed > capacity)
        capacity *= 2;
    if (!m_sampleBuffer || capacity != m_sampleBufferCapacity) {
        auto grown = std::make_unique_for_overwrite<uint8_t[]>(capacity);
        if (m_sampleBuffer)
            std::memcpy(grown.get(), m_sampleBuffer.get(), m_sampleBufferLength);
        m_sampleBuffer = std::move(grown);
        m_sampleBufferCapacity = capacity;
    }
    std::memcpy(m_sampleBuffer.get() + m_sampleBufferLength, samples, bytes);
    m_sampleBufferLength += bytes;
}

} // namespace vello
