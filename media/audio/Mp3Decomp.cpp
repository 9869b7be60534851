#include "media/audio/Mp3Decomp.h"

#include "media/audio/Mp3Decoder.h"
#include "media/audio/Mp3FrameHeader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace media {

namespace {

int32_t saturate(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

int16_t toSample(float value)
{
    return static_cast<int16_t>(std::clamp(std::lrint(value), -32768L, 32767L));
}

} // namespace

CMp3Decomp::CMp3Decomp()
    : m_decoder(std::make_unique<Mp3Decoder>())
{
}

CMp3Decomp::~CMp3Decomp() = default;

void CMp3Decomp::restart(SSound* sound)
{
    setSound(sound, true, false);
}

bool CMp3Decomp::holdsData(const void* blockStart, int32_t blockLength) const
{
    return m_decoder && m_decoder->holdsData(blockStart, blockLength);
}

int64_t CMp3Decomp::toRecordFrames(int64_t streamFrames) const
{
    if (m_streamRate <= 0 || !m_sound)
        return streamFrames;
    return std::llround(static_cast<double>(streamFrames) * m_sound->declaredRate() / m_streamRate);
}

int64_t CMp3Decomp::toStreamFrames(int64_t recordFrames) const
{
    if (m_streamRate <= 0 || !m_sound)
        return recordFrames;
    return std::llround(static_cast<double>(recordFrames) * m_streamRate / m_sound->declaredRate());
}

bool CMp3Decomp::atEndOfEventSound() const
{
    return m_sound->m_complete && m_sound->m_streamWord == 0 && m_inputOffset >= m_sound->m_dataLength;
}

void CMp3Decomp::setSound(SSound* sound, bool restart, bool countSamples)
{
    m_sound = sound;
    m_readPosition = sound ? sound->m_data : nullptr;
    m_streamEnded = false;
    if (!sound)
        return;
    m_pendingSkip = std::max(sound->m_seekSamples, 0);
    if (m_decoder) {
        m_inputOffset = 0;
        m_lastData = sound->m_data;
        if (restart) {
            m_decoder->restart();
            m_pcmBytes = 0;
            m_endFed = false;
        }
    }
    if (sound->m_dataLength <= 4 || !sound->m_data) {
        if (m_decoder && restart)
            clearHistory();
        return;
    }

    m_streamRate = -1;
    int64_t frameTotal = 0;
    if (sound->m_streamWord != 0) {
        m_streamRate = sound->declaredRate();
        m_streamChannels = sound->channels();
        frameTotal = sound->m_sampleCount;
    } else {
        const uint8_t* data = sound->m_data;
        const int32_t length = sound->m_dataLength;
        for (int32_t position = 0; position + 4 <= length;) {
            Mp3FrameInfo info;
            if (!parseMp3FrameHeader(data + position, info)) {
                ++position;
                continue;
            }
            if (m_streamRate < 0) {
                m_streamRate = info.m_sampleRate;
                m_streamChannels = info.m_channels;
            } else if (info.m_sampleRate != m_streamRate) {
                break;
            }
            frameTotal += info.m_samplesPerFrame;
            position += info.frameBytes();
            if (!countSamples)
                break;
        }
    }
    if (m_decoder && restart)
        clearHistory();
    if (countSamples)
        sound->m_sampleCount = m_streamRate > 0
            ? saturate(std::llround(static_cast<double>(frameTotal) * sound->declaredRate() / m_streamRate))
            : 0;
    m_status = Mp3Decoder::kDelivered;
}

int32_t CMp3Decomp::decompress(void* destination, int32_t frames)
{
    if (!m_sound)
        return 0;
    if (!destination) {
        // Skips wait for the next output, so that a run of them costs one seek.
        m_pendingSkip = saturate(int64_t{m_pendingSkip} + std::max(frames, 0));
        return frames;
    }
    const int32_t bytesPerFrame = m_sound->bytesPerFrame();
    if (m_pendingSkip > 0) {
        const int32_t skipped = decodeFrames(m_pendingSkip, nullptr, bytesPerFrame);
        if (skipped < m_pendingSkip) {
            m_pendingSkip -= skipped;
            return 0;
        }
    }
    const int32_t produced = decodeFrames(frames, static_cast<uint8_t*>(destination), bytesPerFrame);
    m_pendingSkip = 0;
    return produced;
}

int64_t CMp3Decomp::skipByHeaders(int64_t targetStreamFrames, int32_t bytesPerFrame, bool searchForHeader,
                                  bool* dataEnded)
{
    const uint8_t* data = m_sound->m_data;
    const int32_t length = m_sound->m_dataLength;
    const int64_t seek = m_sound->m_seekSamples;
    int64_t skipped = 0;
    while (length - m_inputOffset > 3) {
        int32_t position = m_inputOffset;
        Mp3FrameInfo info;
        if (!parseMp3FrameHeader(data + position, info)) {
            if (!searchForHeader)
                break;
            do
                ++position;
            while (position + 4 <= length && !(data[position] == 0xFF && parseMp3FrameHeader(data + position, info)));
            if (position + 4 > length) {
                *dataEnded = true;
                return skipped;
            }
            m_inputOffset = position;
        }
        if (seek + info.m_samplesPerFrame >= targetStreamFrames - kSkipRunIn)
            break;
        if (position + info.frameBytes() > length)
            break;
        m_inputOffset = position + info.frameBytes();
        skipped += toRecordFrames(info.m_samplesPerFrame) * bytesPerFrame;
        targetStreamFrames -= info.m_samplesPerFrame;
    }
    return skipped;
}

int32_t CMp3Decomp::decodeFrames(int32_t frames, uint8_t* destination, int32_t bytesPerFrame)
{
    if (!m_decoder || frames <= 0) {
        m_status = Mp3Decoder::kFailed;
        return 0;
    }
    if (m_sound->m_dataMayMove && m_sound->m_data != m_lastData)
        m_decoder->relocate(m_lastData, m_lastDataLength, m_sound->m_data);
    m_lastData = m_sound->m_data;
    if (!m_lastData)
        return 0;
    const int64_t wanted = int64_t{frames} * bytesPerFrame;
    m_lastDataLength = m_sound->m_dataLength;
    int64_t done = 0;

    if (!destination) {
        // Far ahead, whole frames are passed over by their headers; only the last frames
        // before the target are decoded (and dropped), so that output starts clean.
        const int32_t offsetBefore = m_inputOffset;
        bool dataEnded = false;
        done += skipByHeaders(toStreamFrames(frames), bytesPerFrame, true, &dataEnded);
        if (dataEnded)
            return 0;
        // Restarting without having moved would lose what the decoder already holds.
        if (m_inputOffset != offsetBefore) {
            m_pcmBytes = 0;
            m_decoder->restart();
            m_endFed = false;
        }
    }

    done += deliver(destination ? destination + done : nullptr, wanted - done);
    while (done < wanted) {
        Mp3Decoder::Output output;
        const Mp3Decoder::Status status = m_decoder->decode(m_pcm + m_pcmBytes, kPcmBytes - m_pcmBytes, output);
        if (output.m_sampleRate)
            m_streamRate = output.m_sampleRate;
        if (output.m_channels)
            m_streamChannels = output.m_channels;
        m_pcmBytes += output.m_producedBytes;
        m_status = status;
        if (status == Mp3Decoder::kDelivered) {
            if (output.m_producedBytes == 0)
                break;
            done += deliver(destination ? destination + done : nullptr, wanted - done);
            continue;
        }
        if (status == Mp3Decoder::kNeedInput) {
            if (!destination)
                done += skipByHeaders(toStreamFrames((wanted - done) / bytesPerFrame), bytesPerFrame, false, nullptr);
            const int32_t remaining = m_sound->m_dataLength - m_inputOffset;
            if (remaining > 0) {
                const int32_t taken = m_decoder->feed(remaining, m_sound->m_data + m_inputOffset);
                m_inputOffset += taken;
                if (taken == 0)
                    break;
                continue;
            }
            // The last frame of a complete event sound, or of a stream told of its end, is
            // decoded only from the end feed.
            const bool streamEnd = m_streamEnded && m_inputOffset >= m_sound->m_dataLength;
            if ((atEndOfEventSound() || streamEnd) && !m_endFed) {
                m_endFed = true;
                m_decoder->feedEnd();
                continue;
            }
            break;
        }
        if (status == Mp3Decoder::kFailed) {
            m_decoder.reset();
            break;
        }
        // Out of memory or an empty frame: silence for the rest of the request.
        if (destination)
            std::memset(destination + done, 0, static_cast<size_t>(wanted - done));
        done = wanted;
        break;
    }
    return static_cast<int32_t>(std::min(done, wanted) / bytesPerFrame);
}

int64_t CMp3Decomp::deliver(uint8_t* destination, int64_t wantedBytes)
{
    if (m_streamRate == m_sound->declaredRate() && m_streamChannels == m_sound->channels()) {
        const int32_t bytes = static_cast<int32_t>(std::min<int64_t>(wantedBytes, m_pcmBytes));
        if (destination && bytes > 0)
            std::memcpy(destination, m_pcm, static_cast<size_t>(bytes));
        std::memmove(m_pcm, m_pcm + bytes, static_cast<size_t>(m_pcmBytes - bytes));
        m_pcmBytes -= bytes;
        return bytes;
    }
    return convert(destination, wantedBytes);
}

// Sample-and-hold rate conversion through the history ring: the phase falls by the
// record's rate for every input frame and rises by the stream's for every output frame.
// Between two rates the output is the ring entry about to be overwritten, 31 input
// frames behind the newest; between channel counts alone it is the newest.
int64_t CMp3Decomp::convert(uint8_t* destination, int64_t wantedBytes)
{
    const bool recordStereo = m_sound->isStereo();
    const int32_t outFrameBytes = recordStereo ? 4 : 2;
    const int32_t inChannels = m_streamChannels == 1 ? 1 : 2;
    const int32_t inFrameBytes = 2 * inChannels;
    const double declaredRate = m_sound->declaredRate();
    const bool ratesDiffer = m_streamRate != declaredRate;
    int64_t outFrames = wantedBytes / outFrameBytes;
    int32_t inFrames = m_pcmBytes / inFrameBytes;
    const uint8_t* in = m_pcm;
    int64_t written = 0;
    while (outFrames > 0 && inFrames > 0) {
        while (inFrames > 0 && m_phase >= 0) {
            int16_t pair[2] = {};
            std::memcpy(pair, in, static_cast<size_t>(inFrameBytes));
            in += inFrameBytes;
            --inFrames;
            m_phase -= declaredRate;
            HistoryFrame& entry = m_history[m_historyCount % kHistoryFrames];
            entry.m_left = pair[0];
            entry.m_right = inChannels == 2 ? pair[1] : pair[0];
            ++m_historyCount;
        }
        if (m_phase < 0) {
            const HistoryFrame& frame = ratesDiffer ? m_history[m_historyCount % kHistoryFrames]
                                                    : m_history[(m_historyCount - 1) % kHistoryFrames];
            if (destination) {
                const int16_t pair[2] = {toSample(frame.m_left), toSample(frame.m_right)};
                std::memcpy(destination + written, pair, static_cast<size_t>(outFrameBytes));
            }
            written += outFrameBytes;
            --outFrames;
            m_phase += m_streamRate;
        }
    }
    const auto consumed = static_cast<int32_t>(in - m_pcm);
    std::memmove(m_pcm, in, static_cast<size_t>(m_pcmBytes - consumed));
    m_pcmBytes -= consumed;
    return written;
}

} // namespace media
