// SWF ADPCM: a 2-bit code size, then packets of 4,096 frames, each opening with a
// 16-bit sample and a 6-bit step index per channel, followed by codes of 2 to 5 bits,
// left before right. Delivers 16-bit samples.
#pragma once

#include "media/audio/SoundDecomp.h"

namespace media {

class CAdpcmDecomp final : public CSoundDecomp {
public:
    static constexpr int kPacketFrames = 4096;

    int32_t decompress(void* destination, int32_t frames) override;
    ~CAdpcmDecomp() override = default;

protected:
    void onSetSound(SSound* sound, bool restart) override;

private:
    bool exhausted() const { return m_readPosition >= m_dataEnd && m_bitCount == 0; }
    void refill();
    uint32_t readBits(int count);
    void skipBits(uint64_t count);
    // Decodes frames until the count or the data ends; writes when out is not null.
    void decodeFrames(int16_t* out, int32_t frames);
    void decodeFrame(int16_t* out);
    int16_t decodeCode(int channel, uint32_t code);
    void skipFrames(int32_t frames);

    bool m_stereo = false;
    int32_t m_predicted[2] = {};
    int32_t m_stepIndex[2] = {};
    // 2 to 5 once read from the data; 0 before.
    int32_t m_codeBits = 0;
    // Frames decoded since the start; only its phase in the packet matters.
    uint32_t m_frameCounter = 0;
    uint32_t m_bitBuffer = 0;
    int32_t m_bitCount = 0;
    const uint8_t* m_dataEnd = nullptr;
};

} // namespace media
