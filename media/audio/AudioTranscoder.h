// Turns Speex and Nellymoser 8 kHz and 16 kHz audio messages into uncompressed 16-bit
// mono messages at a SWF rate (Speex and Nellymoser 16 kHz at 22,050 Hz, Nellymoser 8 kHz
// at 11,025 Hz), so that the mixer and the live speaker play them like any uncompressed
// sound. Each core speaker and net stream holds one; it keeps the decompressor of the last
// codec it transcoded and replaces it only when the codec changes.
#pragma once

#include "media/audio/AudioMessage.h"
#include "media/audio/SSound.h"
#include "media/audio/SoundDecomp.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace media {

// Stretches, in place, `inputCount` 16-bit samples to `outputCount` (inputCount ≤
// outputCount ≤ 2 × inputCount) by linear interpolation; the buffer holds outputCount
// samples and need not be aligned (a message's follow its header byte). The first two
// samples stay, the last comes from the last input sample.
void upsampleLinear(void* samples, int32_t inputCount, int32_t outputCount);

class AudioTranscoder {
public:
    // Makes a decompressor for a format code: the player's, or the plain factory.
    using DecompFactory = std::function<std::unique_ptr<CSoundDecomp>(uint32_t formatCode)>;

    static constexpr int32_t kSpeexOutputSamples = 3528;
    // Uncompressed 16-bit mono at 22,050 and at 11,025 Hz.
    static constexpr uint8_t kHeader22k = 0x0A;
    static constexpr uint8_t kHeader11k = 0x06;

    explicit AudioTranscoder(DecompFactory factory);
    ~AudioTranscoder() { releaseDecoder(); }
    AudioTranscoder(const AudioTranscoder&) = delete;
    AudioTranscoder& operator=(const AudioTranscoder&) = delete;

    // The message's PCM twin, the message itself released; or the message unchanged when
    // its codec is not transcoded or nothing could be made. `converted`, when given, tells
    // which.
    std::unique_ptr<QKMessage> transcode(std::unique_ptr<QKMessage> message, bool* converted);
    void releaseDecoder();

    const CSoundDecomp* decoder() const { return m_decoder.get(); }

private:
    DecompFactory m_factory;
    std::unique_ptr<CSoundDecomp> m_decoder;
    // What the decoder is attached to; its format word holds the decoder's codec.
    SSound m_sound;
};

} // namespace media
