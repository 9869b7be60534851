#include "media/audio/AudioTranscoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace media {

namespace {

// A message's samples follow its one header byte, so they are read and written by bytes.
int32_t loadSample(const uint8_t* samples, int32_t index)
{
    int16_t value;
    std::memcpy(&value, samples + 2 * size_t(index), sizeof value);
    return value;
}

void storeSample(uint8_t* samples, int32_t index, int32_t value)
{
    const auto sample = int16_t(value);
    std::memcpy(samples + 2 * size_t(index), &sample, sizeof sample);
}

} // namespace

void upsampleLinear(void* buffer, int32_t inputCount, int32_t outputCount)
{
    if (inputCount < 1 || outputCount < inputCount)
        return;
    auto* samples = static_cast<uint8_t*>(buffer);
    const double ratio = double(outputCount) / inputCount;
    storeSample(samples, outputCount - 1, loadSample(samples, inputCount - 1));
    // From the end backwards, so that no input sample is overwritten before it is read.
    for (int32_t j = outputCount - 2; j >= 2; --j) {
        const double x = j / ratio;
        const auto i = int32_t(x);
        const double fraction = x - i;
        int32_t value = loadSample(samples, i);
        if (fraction > 0 && i + 1 < inputCount)
            value += int32_t(fraction * (loadSample(samples, i + 1) - value));
        storeSample(samples, j, value);
    }
}

AudioTranscoder::AudioTranscoder(DecompFactory factory)
    : m_factory(std::move(factory))
{
    m_sound.m_complete = true;
}

void AudioTranscoder::releaseDecoder()
{
    m_decoder.reset();
}

std::unique_ptr<QKMessage> AudioTranscoder::transcode(std::unique_ptr<QKMessage> message, bool* converted)
{
    if (converted)
        *converted = false;
    if (!message || message->dataBytes() < 1)
        return message;
    const uint8_t* payload = message->payload();
    const uint32_t codec = payload[0] & 0xF0;
    if (codec != kSoundSpeex && codec != kSoundNelly16k && codec != kSoundNelly8k)
        return message;

    if (m_decoder && m_sound.formatCode() != codec)
        releaseDecoder();
    if (!m_decoder) {
        m_decoder = m_factory ? m_factory(codec) : nullptr;
        m_sound.m_format = codec;
        if (m_decoder)
            m_decoder->setSound(&m_sound, true, true);
    }
    if (!m_decoder)
        return message;

    // The data the header announces and the payload holds, after the header byte.
    const int32_t data = int32_t(message->dataBytes()) - 1;
    const int32_t blocks = data / 64;
    const int32_t room = codec == kSoundSpeex ? kSpeexOutputSamples : blocks * 352;
    std::unique_ptr<QKMessage> result = message->clone();
    if (!result || !result->setDataSize(uint32_t(2 * int64_t(room) + 1)))
        return message;
    uint8_t* out = result->payload();
    out[0] = codec == kSoundNelly8k ? kHeader11k : kHeader22k;

    m_sound.setData(payload + 1);
    int32_t outputCount = 0;
    if (codec == kSoundSpeex) {
        m_sound.m_dataLength = data;
        m_decoder->setSound(&m_sound, false, false);
        m_sound.m_sampleCount = std::max(m_decoder->decompress(out + 1, kSpeexOutputSamples), 0);
        outputCount = int32_t(int64_t(m_sound.m_sampleCount) * 22050 / 16000);
        // The header's data size follows the payload, so that no reader goes past it.
        if (result->resize(uint32_t(2 * outputCount + 1)))
            result->setDataSize(uint32_t(2 * outputCount + 1));
        outputCount = std::min(outputCount, int32_t((result->payloadLength() - 1) / 2));
        out = result->payload();
    } else {
        m_sound.m_sampleCount = blocks * 256;
        m_sound.m_dataLength = blocks * 64;
        m_decoder->setSound(&m_sound, false, true);
        m_decoder->decompress(out + 1, blocks * 256);
        outputCount = room;
    }
    // The incoming message goes; nothing may point into it.
    m_sound.setData(nullptr);
    m_sound.m_dataLength = 0;
    if (m_sound.m_sampleCount > 0)
        upsampleLinear(out + 1, m_sound.m_sampleCount, outputCount);
    if (converted)
        *converted = true;
    return result;
}

} // namespace media
