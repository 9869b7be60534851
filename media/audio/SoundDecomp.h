// The one interface through which every playing sound is decoded. A decompressor is
// attached to a sound record with setSound and then asked, again and again, for the next
// run of sample frames (one sample per channel) or to skip frames (a null destination).
#pragma once

#include "media/audio/SSound.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace media {

class CSoundDecomp {
public:
    struct HistoryFrame {
        float m_left = 0;
        float m_right = 0;
    };
    static constexpr int kHistoryFrames = 32;
    // What samplesAvailable answers when there is no limit.
    static constexpr int32_t kNoLimit = 1 << 30;

    CSoundDecomp() = default;
    CSoundDecomp(const CSoundDecomp&) = delete;
    CSoundDecomp& operator=(const CSoundDecomp&) = delete;

    // A decompressor for a format code (the format word masked with kSoundFormatMask), or
    // null when the code has none here. Every decompressor starts zero-filled.
    static std::unique_ptr<CSoundDecomp> create(uint32_t formatCode);

    // The operations in their traditional order; every caller goes through them.
    virtual void setSound(SSound* sound, bool restart, bool countSamples);
    virtual void restart(SSound* sound) {}
    // Frames produced, or skipped when the destination is null.
    virtual int32_t decompress(void* destination, int32_t frames) { return 0; }
    virtual int32_t getStatus() const { return 0; }
    virtual int32_t concealLoss(void* destination, int32_t frames) { return 0; }
    virtual int32_t samplesAvailable() const { return kNoLimit; }
    virtual void describeStream(SSound* sound) const {}
    // 0 to 100.
    virtual int32_t getActivityLevel() const { return 100; }
    // True while the decoder still reads input inside the block, which its owner must
    // then keep in place.
    virtual bool holdsData(const void* blockStart, int32_t blockLength) const { return false; }
    // A streamed sound's data goes no further than the current block: a decoder that holds
    // back the last frame until more input comes gives it out. The next setSound takes
    // it back.
    virtual void endOfStream() {}
    virtual ~CSoundDecomp() = default;

    // Decompressors live in the plain allocator, zero-filled before construction.
    static void* operator new(size_t size);
    static void operator delete(void* block);

protected:
    // Resets the per-class decoding state to the start of the data.
    virtual void onSetSound(SSound* sound, bool restart) {}

    // Rate conversion state for decompressors whose stream rate differs from the
    // record's; all cleared on construction.
    void clearHistory();

    double m_phase = 0;
    uint32_t m_historyCount = 0;
    HistoryFrame m_history[kHistoryFrames] = {};
    const uint8_t* m_readPosition = nullptr;
    SSound* m_sound = nullptr;
};

} // namespace media
