// The sound definition record: what a decompressor reads of a sound. Its owner (a
// DefineSound character, a sound stream, a script's Sound, a net stream, the
// microphone) keeps it alive and frees it; decompressors only refer to it.
#pragma once

#include <cstdint>

namespace media {

// Format codes: the format word masked with kSoundFormatMask, the SWF sound format
// times 16.
enum : uint32_t {
    kSoundFormatMask = 0xfff0,
    kSoundPcmNative = 0,
    kSoundAdpcm = 16,
    kSoundMp3 = 32,
    kSoundPcmLittle = 48,
    kSoundNelly16k = 64,
    kSoundNelly8k = 80,
    kSoundNelly = 96,
    kSoundSpeex = 176,
    // Samples a script supplies while the sound plays.
    kSoundScript = 256,
};

struct SSound {
    // Bit 0 stereo, bit 1 16-bit samples, bits 2-3 the rate code (5,512, 11,025, 22,050
    // or 44,100 Hz), bits 4 and up the format code: a DefineSound's format byte as it is.
    uint32_t m_format = 0;
    // Sample frames per channel; 0 when not given. The MP3 decompressor may rewrite it.
    int32_t m_sampleCount = 0;
    const uint8_t* m_data = nullptr;
    int32_t m_dataLength = 0;
    // Frames to drop at the start of MP3 data.
    int32_t m_seekSamples = 0;
    // All of the data is present (clear while the sound still loads).
    bool m_complete = false;
    bool m_buffering = false;
    // Samples per movie frame of a timeline stream sound; 0 for any other sound.
    int32_t m_streamWord = 0;
    bool m_countSamples = false;
    double m_computedFrames = 0;
    // The content the sound came from; opaque here, never followed.
    const void* m_securityContext = nullptr;
    // The data block may be reallocated while the sound plays (a sound still loading).
    bool m_dataMayMove = false;

    // The data the record plays from; its length is the maker's to set.
    void setData(const uint8_t* data) { m_data = data; }

    uint32_t formatCode() const { return m_format & kSoundFormatMask; }
    bool isStereo() const { return (m_format & 1) != 0; }
    bool is16Bit() const { return (m_format & 2) != 0; }
    int32_t channels() const { return isStereo() ? 2 : 1; }
    int32_t bytesPerFrame() const { return (is16Bit() ? 2 : 1) * channels(); }
    // 5,512 rather than 5,513: the rate the mixer has always used for code 0.
    int32_t declaredRate() const
    {
        static constexpr int32_t kRates[4] = {5512, 11025, 22050, 44100};
        return kRates[(m_format >> 2) & 3];
    }
    // The rate the samples play at: 8 kHz and 16 kHz for the Nellymoser codes that name
    // them and for Speex, the rate code's otherwise.
    int32_t sampleRate() const;

    // The samples (per channel) of one block of `format` with `dataLength` bytes of data,
    // also stored as the sample count; with `reset`, the record is first made over for
    // that format (no data, complete, the security context kept). Speex blocks count
    // frames per packet of 160 samples up to 8 kHz, of 320 above.
    int32_t prepareBlock(uint32_t format, int32_t dataLength, bool reset, int32_t speexFramesPerPacket,
                         int32_t speexRateKHz);
};

} // namespace media
