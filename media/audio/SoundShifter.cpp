#include "media/audio/SoundShifter.h"

#include "media/audio/SSound.h"
#include "platform/Assert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace media {

using Gelmo::SystemBlock;

namespace {

template <class T>
SystemBlock<T> allocArray(int32_t count)
{
    return SystemBlock<T>(static_cast<T*>(Gelmo::systemAlloc(size_t(count) * sizeof(T))));
}

int16_t clampSample(int32_t value)
{
    return int16_t(std::clamp(value, -32767, 32767));
}

// Output samples leave the stretcher truncated toward zero and limited to ±32,767.
int16_t toSample(double value)
{
    if (value > 32767.0)
        return 32767;
    if (value < -32767.0)
        return -32767;
    return int16_t(value);
}

// Speed code g shortens by one part in g: ratio g / (g − 1); 0 and 1 play at the
// recorded speed.
double speedRatio(int32_t speed)
{
    return speed >= 2 ? double(speed) / double(speed - 1) : 1.0;
}

} // namespace

int32_t shifterSampleRate(uint32_t format)
{
    switch (format & kSoundFormatMask) {
    case kSoundNelly16k:
    case kSoundSpeex:
        return 16000;
    case kSoundNelly8k:
        return 8000;
    default: {
        SSound sound;
        sound.m_format = format;
        return sound.declaredRate();
    }
    }
}

int32_t stretchWindow(int32_t rate)
{
    switch (rate) {
    case 8000:
    case 10000:
        return 270;
    case 11000:
    case 11025:
        return 360;
    case 12000:
        return 370;
    case 16000:
        return 510;
    case 22000:
    case 22050:
        return 730;
    case 44000:
        return 1200;
    case 44100:
        return 1480;
    default:
        return int32_t(rate / 30.625);
    }
}

// ---- SimpleSoundShifter ----

int32_t SimpleSoundShifter::shiftBlock(ShiftBlock& block, int32_t frames, int32_t speed, uint32_t format)
{
    return shift(block.samples, frames, speed, block.capacityBytes, format);
}

int32_t SimpleSoundShifter::shift(int16_t* samples, int32_t frames, int32_t speed, int32_t, uint32_t format)
{
    if (speed <= 0 || frames <= 0)
        return std::max(frames, 0);
    const int32_t channels = (format & 1) ? 2 : 1;
    int32_t kept = 0;
    for (int32_t j = 0; j < frames; ++j) {
        if (j % speed == 0)
            continue;
        if (kept != j)
            std::memcpy(samples + kept * channels, samples + j * channels, size_t(channels) * sizeof(int16_t));
        ++kept;
    }
    return kept;
}

// ---- TimeStretcher ----

TimeStretcher::TimeStretcher()
    : m_input(allocArray<double>(kInputSamples))
    , m_output(allocArray<double>(kOutputSamples))
{
}

TimeStretcher::~TimeStretcher() = default;

std::unique_ptr<TimeStretcher> TimeStretcher::create(double ratio, int32_t rate)
{
    std::unique_ptr<TimeStretcher> stretcher(new TimeStretcher);
    stretcher->configure(ratio, rate);
    return stretcher;
}

void TimeStretcher::setBlockLengths()
{
    // Every ratio in use lies between 1 and 2, which keeps the tail within a window.
    const int32_t n = std::clamp(int32_t(m_window * m_ratio), m_window, 2 * m_window);
    if (m_outLength != m_window)
        m_carry = 0;
    m_outLength = m_window;
    m_inLength = n;
}

void TimeStretcher::growPending()
{
    if (m_pendingCapacity >= m_inLength)
        return;
    m_pendingCapacity = m_inLength + 512;
    m_pending = allocArray<int16_t>(m_pendingCapacity);
    m_pendingCount = 0;
}

void TimeStretcher::configure(double ratio, int32_t rate)
{
    m_pendingCount = 0;
    m_ratio = ratio;
    m_carry = 0;
    m_rate = rate;
    m_window = std::clamp(stretchWindow(rate), 1, kMaxWindow);
    setBlockLengths();
    growPending();
}

void TimeStretcher::setRatio(double ratio)
{
    m_ratio = ratio;
    setBlockLengths();
    growPending();
}

bool TimeStretcher::process(const int16_t* input, int32_t count, int16_t* output, int32_t& produced, int32_t& hint)
{
    const int32_t n = m_inLength;
    const int32_t a = m_outLength;
    count = std::max(count, 0);
    const int32_t blocks = (m_pendingCount + count) / n;
    const int32_t need = a * blocks;
    if (produced < need) {
        produced = need;
        return false;
    }
    int32_t resultHint = -1;
    // Pending input comes first. After a smaller ratio it may hold more than one block.
    bool first = true;
    while (m_pendingCount > 0 && m_pendingCount + count >= n) {
        const int32_t take = std::clamp(n - m_pendingCount, 0, count);
        std::memcpy(m_pending.get() + m_pendingCount, input, size_t(take) * sizeof(int16_t));
        m_pendingCount += take;
        input += take;
        count -= take;
        const int32_t offset = processBlock(m_pending.get(), output, first ? hint : -1);
        if (first)
            resultHint = offset;
        first = false;
        output += a;
        m_pendingCount -= n;
        std::memmove(m_pending.get(), m_pending.get() + n, size_t(m_pendingCount) * sizeof(int16_t));
    }
    for (; count >= n; count -= n, input += n, output += a)
        processBlock(input, output, -1);
    std::memcpy(m_pending.get() + m_pendingCount, input, size_t(count) * sizeof(int16_t));
    m_pendingCount += count;
    produced = need;
    hint = resultHint;
    return true;
}

int32_t TimeStretcher::processBlock(const int16_t* input, int16_t* output, int32_t hint)
{
    const int32_t n = m_inLength;
    const int32_t a = m_outLength;
    double* in = m_input.get();
    double* out = m_output.get();
    for (int32_t i = 0; i < n; ++i)
        in[i] = input[i];
    const int32_t c = m_carry;
    int32_t offset = -1;
    if (n > a && 2 * a < c + n) {
        // Enough surplus for a splice: where the held tail and the new input are most
        // alike, the tail fades out as the input fades in.
        int32_t f = std::min(hint, n - a - 1);
        if (f < 0) {
            f = 0;
            double best = -1e38;
            for (int32_t i = 0; i < n - a; ++i) {
                double sum = 0;
                for (int32_t j = 0; j < c; ++j)
                    sum += out[a + j] * in[i + j];
                if (sum > best) {
                    best = sum;
                    f = i;
                }
            }
        }
        for (int32_t i = 0; i < c; ++i) {
            const double w = (std::cos(std::numbers::pi * i / c) + 1) / 2;
            out[i] = (1 - w) * in[f + i] + w * out[a + i];
        }
        std::memcpy(out + c, in + f + c, size_t(n - f - c) * sizeof(double));
        m_carry = n - a - f;
        offset = f;
    } else {
        // The tail moves to the front and the whole input follows it.
        std::memmove(out, out + a, size_t(c) * sizeof(double));
        std::memcpy(out + c, in, size_t(n) * sizeof(double));
        m_carry = c + n - a;
        offset = n > a ? 0 : -1;
    }
    for (int32_t i = 0; i < a; ++i)
        output[i] = toSample(out[i]);
    return offset;
}

// ---- DSPSoundShifter ----

DSPSoundShifter::DSPSoundShifter()
    : m_workA(allocArray<int16_t>(kMaxFrames))
    , m_workB(allocArray<int16_t>(kMaxFrames))
    , m_workC(allocArray<int16_t>(kMaxFrames))
{
}

int32_t DSPSoundShifter::shiftBlock(ShiftBlock& block, int32_t frames, int32_t speed, uint32_t format)
{
    return shift(block.samples, frames, speed, block.capacityBytes, format);
}

int32_t DSPSoundShifter::pendingSamples(int16_t* destination, int32_t max)
{
    if (!m_primary)
        return 0;
    const int32_t count = m_primary->pendingCount();
    if (!destination)
        return count;
    const int32_t copied = std::clamp(max, 0, count);
    std::memcpy(destination, m_primary->pending(), size_t(copied) * sizeof(int16_t));
    return copied;
}

void DSPSoundShifter::prepareStretchers(double ratio, int32_t rate, bool stereo)
{
    if (!m_primary || rate != m_rate || (m_secondary != nullptr) != stereo) {
        m_primary.reset();
        m_secondary.reset();
        m_primary = TimeStretcher::create(ratio, rate);
        if (stereo)
            m_secondary = TimeStretcher::create(ratio, rate);
        m_rate = rate;
        m_ratio = ratio;
    } else if (ratio != m_ratio) {
        m_primary->setRatio(ratio);
        if (m_secondary)
            m_secondary->setRatio(ratio);
        m_ratio = ratio;
    }
}

int32_t DSPSoundShifter::shift(int16_t* samples, int32_t frames, int32_t speed, int32_t capacityBytes,
                               uint32_t format)
{
    frames = std::max(frames, 0);
    if (speed == 0 && !m_primary)
        return frames;
    // At speed 0 the stretchers keep running, so that what they hold stays in order.
    if (frames > kMaxFrames)
        return 0;
    const bool stereo = (format & 1) != 0;
    prepareStretchers(speed == 0 ? 1.0 : speedRatio(speed), shifterSampleRate(format), stereo);
    if (stereo)
        return shiftStereo(samples, frames, capacityBytes);
    std::memcpy(m_workA.get(), samples, size_t(frames) * sizeof(int16_t));
    int32_t produced = std::max(capacityBytes, 0) / 2;
    int32_t hint = -1;
    m_primary->process(m_workA.get(), frames, samples, produced, hint);
    return produced;
}

int32_t DSPSoundShifter::shiftStereo(int16_t* samples, int32_t frames, int32_t capacityBytes)
{
    // Mid and side are compressed apart; the scratch they land in bounds the room.
    const int32_t room = std::min(std::max(capacityBytes, 0) / 4, kMaxFrames);
    int16_t* work = m_workA.get();
    for (int32_t i = 0; i < frames; ++i)
        work[i] = int16_t((int32_t(samples[2 * i]) + samples[2 * i + 1]) / 2);
    int32_t produced = room;
    int32_t hint = -1;
    if (!m_primary->process(work, frames, m_workB.get(), produced, hint))
        return produced;
    for (int32_t i = 0; i < frames; ++i)
        work[i] = int16_t((int32_t(samples[2 * i]) - samples[2 * i + 1]) / 2);
    int32_t sideProduced = room;
    const bool sideDone = m_secondary->process(work, frames, m_workC.get(), sideProduced, hint);
    // Both stretchers take the same input counts, so they need the same room.
    TARMO_ASSERT(sideDone && sideProduced == produced);
    const int16_t* mid = m_workB.get();
    const int16_t* side = m_workC.get();
    for (int32_t i = 0; i < produced; ++i) {
        samples[2 * i] = clampSample(int32_t(mid[i]) + side[i]);
        samples[2 * i + 1] = clampSample(int32_t(mid[i]) - side[i]);
    }
    return produced;
}

} // namespace media
