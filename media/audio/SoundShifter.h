// Plays live audio slightly faster than it was recorded, so that a stream whose buffer
// has grown catches up with real time. A caller hands a shifter a block of decoded 16-bit
// samples (stereo interleaved, left first) and a speed code g; it gets fewer samples back,
// the audio shortened by about one part in g. `SimpleSoundShifter` drops every g-th
// frame; `DSPSoundShifter` compresses time without changing the pitch: it cuts the stream
// into windows and, whenever enough surplus has gathered, splices the held-back audio
// onto the new input where the two are most alike, with a raised-cosine cross-fade.
//
// A shifter belongs to one channel or one speaker and is used under its owner's lock.
// Nothing is allocated per call.
#pragma once

#include "memory/SystemAlloc.h"

#include <cstdint>
#include <memory>

namespace media {

// The rate the shifter cuts its windows for, from a sound's format word: the Nellymoser
// and Speex codes by their coding, every other by its rate code.
int32_t shifterSampleRate(uint32_t format);
// Output samples per processed block (the window) at a sample rate.
int32_t stretchWindow(int32_t rate);

// A speaker's output block as a shifter sees it.
struct ShiftBlock {
    int16_t* samples = nullptr;
    int32_t capacityBytes = 0;
};

class SoundShifter {
public:
    virtual ~SoundShifter() = default;
    // `shift` on a speaker's output block.
    virtual int32_t shiftBlock(ShiftBlock& block, int32_t frames, int32_t speed, uint32_t format) = 0;
    // Samples held back for the next call: copies up to `max` of them to `destination`,
    // or counts them when it is null.
    virtual int32_t pendingSamples(int16_t* destination, int32_t max) { return 0; }
    // Shifts `frames` frames of `samples` in place and answers the frames now there.
    // When the result would not fit in `capacityBytes`, nothing changes and the frames the
    // result needs are answered: the caller repeats the call with more room.
    virtual int32_t shift(int16_t* samples, int32_t frames, int32_t speed, int32_t capacityBytes,
                          uint32_t format) = 0;
};

class SimpleSoundShifter final : public SoundShifter {
public:
    int32_t shiftBlock(ShiftBlock& block, int32_t frames, int32_t speed, uint32_t format) override;
    // Drops frame j (counted from this call's start) when j mod speed is 0. Keeps no
    // state and never needs more room.
    int32_t shift(int16_t* samples, int32_t frames, int32_t speed, int32_t capacityBytes, uint32_t format) override;
};

// One channel's time compressor: n input samples become a = the window's output
// samples per block, the surplus n − a gathering in a tail until one splice drops about
// a window of it.
class TimeStretcher {
public:
    static constexpr int32_t kInputSamples = 3000;
    static constexpr int32_t kOutputSamples = 6000;
    // The longest window: a block's output and its tail stay below two of them.
    static constexpr int32_t kMaxWindow = kInputSamples / 2;

    static std::unique_ptr<TimeStretcher> create(double ratio, int32_t rate);
    ~TimeStretcher();
    TimeStretcher(const TimeStretcher&) = delete;
    TimeStretcher& operator=(const TimeStretcher&) = delete;

    // Starts over for a ratio and rate: nothing pending, no tail.
    void configure(double ratio, int32_t rate);
    // A new ratio at the same rate; the tail stays.
    void setRatio(double ratio);
    // Takes `count` input samples and writes every whole block's output. `produced` is the
    // room in samples on entry and the samples written on return; when the room is too
    // small, nothing is taken, `produced` becomes the samples needed and the answer is
    // false. `hint` is the splice offset to use for a block completed from pending input
    // (−1 to search), and on return that block's offset (−1 when there was none).
    bool process(const int16_t* input, int32_t count, int16_t* output, int32_t& produced, int32_t& hint);
    // One block of n input samples into a output samples: the splice offset, or −1 when
    // the block was copied through.
    int32_t processBlock(const int16_t* input, int16_t* output, int32_t hint);

    int32_t pendingCount() const { return m_pendingCount; }
    const int16_t* pending() const { return m_pending.get(); }
    int32_t rate() const { return m_rate; }
    int32_t blockOutput() const { return m_outLength; }
    int32_t blockInput() const { return m_inLength; }
    double ratio() const { return m_ratio; }

private:
    TimeStretcher();
    void setBlockLengths();
    void growPending();

    int32_t m_rate = 8000;
    // a: output samples per processed block (the window length).
    int32_t m_outLength = 0;
    // n: input samples per processed block.
    int32_t m_inLength = 0;
    // Output samples held beyond the current block (the tail).
    int32_t m_carry = 0;
    Gelmo::SystemBlock<double> m_input;
    // The block being delivered followed by the tail.
    Gelmo::SystemBlock<double> m_output;
    Gelmo::SystemBlock<int16_t> m_pending;
    int32_t m_pendingCapacity = 0;
    double m_ratio = 0;
    int32_t m_pendingCount = 0;
    int32_t m_window = 0;
};

class DSPSoundShifter final : public SoundShifter {
public:
    static constexpr int32_t kMaxFrames = 4096;

    DSPSoundShifter();
    int32_t shiftBlock(ShiftBlock& block, int32_t frames, int32_t speed, uint32_t format) override;
    int32_t pendingSamples(int16_t* destination, int32_t max) override;
    // More than kMaxFrames frames answer 0 and change nothing.
    int32_t shift(int16_t* samples, int32_t frames, int32_t speed, int32_t capacityBytes, uint32_t format) override;

    // The mono channel, or the mid channel of stereo audio; null until the first shift
    // with a speed.
    const TimeStretcher* primary() const { return m_primary.get(); }
    // The side channel of stereo audio.
    const TimeStretcher* secondary() const { return m_secondary.get(); }

private:
    void prepareStretchers(double ratio, int32_t rate, bool stereo);
    int32_t shiftStereo(int16_t* samples, int32_t frames, int32_t capacityBytes);

    std::unique_ptr<TimeStretcher> m_primary;
    std::unique_ptr<TimeStretcher> m_secondary;
    int32_t m_rate = 0;
    // The input copy and the mid and side scratch.
    Gelmo::SystemBlock<int16_t> m_workA;
    Gelmo::SystemBlock<int16_t> m_workB;
    Gelmo::SystemBlock<int16_t> m_workC;
    double m_ratio = 0;
};

} // namespace media
