// MP3 sounds: event sounds of DefineSound tags and streamed MP3 (timeline streams, net
// streams). Drives an Mp3Decoder over the sound's data, drops the seek samples at the
// start, converts the stream's rate and channels to the record's when they differ,
// skips far ahead by frame headers, and follows a loading sound's data when it moves.
#pragma once

#include "media/audio/SoundDecomp.h"

#include <cstdint>
#include <memory>

namespace media {

class Mp3Decoder;

class CMp3Decomp final : public CSoundDecomp {
public:
    static constexpr int32_t kPcmBytes = 10240;
    // Stream frames decoded (not skipped by header) before a skip's target, so that the
    // bit reservoir and the filter overlap are whole again when output starts.
    static constexpr int32_t kSkipRunIn = 4608;

    CMp3Decomp();
    ~CMp3Decomp() override;

    void setSound(SSound* sound, bool restart, bool countSamples) override;
    void restart(SSound* sound) override;
    int32_t decompress(void* destination, int32_t frames) override;
    int32_t getStatus() const override { return m_status; }
    bool holdsData(const void* blockStart, int32_t blockLength) const override;
    void endOfStream() override { m_streamEnded = true; }

private:
    int32_t decodeFrames(int32_t frames, uint8_t* destination, int32_t bytesPerFrame);
    int64_t skipByHeaders(int64_t targetStreamFrames, int32_t bytesPerFrame, bool searchForHeader, bool* dataEnded);
    int64_t deliver(uint8_t* destination, int64_t wantedBytes);
    int64_t convert(uint8_t* destination, int64_t wantedBytes);
    // Stream frames as frames of the record's rate.
    int64_t toRecordFrames(int64_t streamFrames) const;
    int64_t toStreamFrames(int64_t recordFrames) const;
    bool atEndOfEventSound() const;

    std::unique_ptr<Mp3Decoder> m_decoder;
    // Bytes of the sound's data already handed to the decoder.
    int32_t m_inputOffset = 0;
    int32_t m_pcmBytes = 0;
    int32_t m_pendingSkip = 0;
    // -1 while setSound looks for the first header.
    double m_streamRate = 44100;
    int32_t m_streamChannels = 2;
    int32_t m_lastDataLength = 0;
    int32_t m_status = 0;
    const uint8_t* m_lastData = nullptr;
    // The end of a complete event sound was handed over since the last restart.
    bool m_endFed = false;
    // A streamed sound was told that its current block is its last.
    bool m_streamEnded = false;
    alignas(int16_t) uint8_t m_pcm[kPcmBytes] = {};
};

} // namespace media
