// The stream's statistics: the byte and playback records, the info queries, the loss
// and round-trip values, the quality-of-service line, and the playback buffer's wall
// clock.
#include "media/stream/netstream/NetStream.h"
#include "media/stream/netstream/StreamFileSource.h"
#include "media/stream/netstream/StreamStatistics.h"

#include "net/rtmp/NetConnectionIO.h"
#include "net/rtmp/NetConnectionNatives.h"
#include "net/rtmp/PeerTransport.h"
#include "player/display/VideoDecompressor.h"
#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/sound/SoundChannel.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace vello {

namespace {

int byteRecordOf(int8_t type)
{
    switch (type) {
    case 0: return NetStream::kAllBytes;
    case 8:
    case 40: return NetStream::kAudioBytes;
    case 9:
    case 41: return NetStream::kVideoBytes;
    case 18:
    case 50: return NetStream::kDataBytes;
    default: return -1;
    }
}

double round2(double value)
{
    return std::floor((value + 0.005) * 100) / 100;
}

void appendFormat(std::string& text, const char* format, auto... values)
{
    char buffer[256];
    const int length = std::snprintf(buffer, sizeof buffer, format, values...);
    if (length > 0)
        text.append(buffer, size_t(std::min<int>(length, int(sizeof buffer) - 1)));
}

} // namespace

std::string h264CodecName(int32_t profile, int32_t level)
{
    const char* name = "Invalid/Unknown";
    switch (profile) {
    case 66: name = "Baseline"; break;
    case 77: name = "Main"; break;
    case 83: name = "Scalable Baseline"; break;
    case 86: name = "Scalable High"; break;
    case 88: name = "Extended"; break;
    case 100: name = "High"; break;
    case 110: name = "High 10P"; break;
    case 122: name = "High 422"; break;
    case 144: name = "High 444"; break;
    default: break;
    }
    std::string levelText;
    if (level == 11) {
        // Level 11 is 1b in the constrained profiles and 1.1 elsewhere.
        levelText = profile == 66 || profile == 77 || profile == 88 ? "1.b" : "1.1";
    } else {
        levelText = std::to_string(level / 10);
        if (level % 10 != 0)
            levelText += "." + std::to_string(level % 10);
    }
    return "h264,h264_profile=" + std::to_string(profile) + "(" + name + "),h264_level=" + std::to_string(level) +
           "(level " + levelText + ")";
}

std::string redactUrlPassword(const std::string& url)
{
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos)
        return url;
    const size_t start = scheme + 3;
    const size_t end = std::min(url.find_first_of("/?#", start), url.size());
    const size_t at = url.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < start)
        return url;
    const size_t colon = url.find(':', start);
    if (colon == std::string::npos || colon > at)
        return url;
    return url.substr(0, colon) + url.substr(at);
}

void NetStream::countMessageBytes(uint8_t type, uint32_t size)
{
    const int record = type == 8 || type == 0x28 ? kAudioBytes : type == 9 || type == 0x29 ? kVideoBytes : kDataBytes;
    Gelmo::CriticalSectionGuard guard(m_statsLock);
    m_rates[size_t(record)].add(size);
    m_rates[kAllBytes].add(size);
}

void NetStream::addSentBytes(uint8_t type, uint32_t count)
{
    countMessageBytes(type, count);
}

void NetStream::addReceivedBytes(uint8_t type, uint32_t count)
{
    countMessageBytes(type, count);
}

void NetStream::onBufferEmpty()
{
    Gelmo::CriticalSectionGuard guard(m_statsLock);
    m_rates[kAllBytes].addMarker(RateRecord::kPauseMarker);
}

void NetStream::onBufferReady()
{
    Gelmo::CriticalSectionGuard guard(m_statsLock);
    m_rates[kAllBytes].addMarker(RateRecord::kResumeMarker);
}

double NetStream::bytesPerSecond(int8_t type)
{
    const int record = byteRecordOf(type);
    if (record < 0)
        return 0;
    Gelmo::CriticalSectionGuard guard(m_statsLock);
    return m_rates[size_t(record)].recentRate();
}

double NetStream::byteCount(int8_t type)
{
    const int record = byteRecordOf(type);
    if (record < 0)
        return 0;
    Gelmo::CriticalSectionGuard guard(m_statsLock);
    return m_rates[size_t(record)].total();
}

double NetStream::maxBytesPerSecond()
{
    Gelmo::CriticalSectionGuard guard(m_statsLock);
    return m_rates[kAllBytes].rateExcludingPauses();
}

double NetStream::playbackBytesPerSecond() const
{
    return m_rates[kVideoPlayback].mediaRate() + m_rates[kAudioPlayback].mediaRate();
}

double NetStream::lossRate(int8_t type) const
{
    if (type != 8 && type != 9)
        return 0;
    const size_t index = type == 8 ? 0 : 1;
    const RtmpMessageQueue* channel = m_channels[index].get();
    const PeerSendFlow* flow = channel ? channel->peerSendFlow() : nullptr;
    // The channel's own gauge stands for a flow only while one is open.
    if (flow == &m_peerFlows[index] && !m_peerFlows[index].isOpen())
        flow = nullptr;
    if (flow)
        return flow->lossRatio();
    return type == 8 ? m_audioLoss : m_videoLoss;
}

void NetStream::setLossRate(int8_t type, double value)
{
    if (type == 8)
        m_audioLoss = value;
    else if (type == 9)
        m_videoLoss = value;
}

double NetStream::srtt() const
{
    // The first channel with a peer flow gives its session's round trip.
    for (const PeerFlowGauge& gauge : m_peerFlows) {
        if (gauge.isOpen())
            return gauge.roundTripMs();
    }
    return 0;
}

bool NetStream::getMulticastInfo(PeerMulticastFigures& figures)
{
    figures.fill(0);
    PeerTransport* const side = playsGroupStream() ? peerSide() : nullptr;
    return side && side->multicastInfo(*this, figures);
}

PeerTransport* NetStream::peerSide() const
{
    NetConnectionIO* const transport = m_connection ? m_connection->transport() : nullptr;
    return transport ? transport->peerTransport() : nullptr;
}

std::string NetStream::qualityOfServiceLine() const
{
    if (m_fpsMeterSamples == 0)
        return {};
    const auto dropped = int(uint32_t(droppedFrames()));
    std::string text;
    if (m_videoDecoder) {
        appendFormat(text, "encodedFPS=%f,renderingFPS=%f,droppedFrames=%d,",
                     round2(m_rates[kVideoPlayback].averageCount()), round2(m_fpsMeterSum / m_fpsMeterSamples),
                     dropped);
        std::string codec;
        switch (m_videoDecoder->getCodecId(0)) {
        case 2: codec = "sorenson"; break;
        case 3: codec = "homebrew"; break;
        case 4: codec = "vp6"; break;
        // stand-in: no decoder here answers codec 7 or fills a profile and level.
        case 7: codec = h264CodecName(0, 0); break;
        default: codec = "???"; break;
        }
        text += "codec=" + codec;
        if (const double rate = m_rates[kVideoPlayback].averageRate(); rate != 0)
            appendFormat(text, ",encodedVideoBitrate=%dk", int(int64_t(rate) >> 7));
        if (const double rate = m_rates[kVideoRendering].averageRate(); rate != 0)
            appendFormat(text, ",renderingVideoBitrate=%dk", int(int64_t(rate) >> 7));
    } else {
        appendFormat(text, "encodedFPS=%f,droppedFrames=%d", round2(m_rates[kAudioPlayback].averageCount()), dropped);
    }
    if (const double rate = m_rates[kAudioPlayback].averageRate(); rate != 0)
        appendFormat(text, ",encodedAudioBitrate=%dk", int(int64_t(rate) >> 7));
    text += ",hardwareAccel=";
    text += m_videoDecoder && m_videoDecoder->usesPlatformDecoder() ? "yes" : "no";
    // The log file must not carry a password of the URL's user part.
    if (m_fileStream)
        text += ",url=" + redactUrlPassword(m_fileStream->url()) + "\r\n";
    else if (m_connection)
        text += ",url=" + redactUrlPassword(m_connection->urlText()) + "\r\n";
    else
        text += "\r\n";
    return text;
}

void NetStream::logQualityOfService() const
{
    const std::string line = qualityOfServiceLine();
    if (!line.empty() && m_player && m_player->globals())
        m_player->globals()->logToFile(kStatisticsLogCategory, "%s", line.c_str());
}

// ---- The playback buffer's wall clock.

uint32_t PlaybackBuffer::wallClock() const
{
    if (m_wallStopped)
        return m_wallStart + m_wallBase;
    return (m_owner ? m_owner->netTimeMs() : netTimeMs(nullptr)) - m_wallStart + m_wallBase;
}

void PlaybackBuffer::startWallClock(uint32_t base)
{
    m_wallStopped = 0;
    m_wallStart = m_owner ? m_owner->netTimeMs() : netTimeMs(nullptr);
    m_wallBase = base;
}

void PlaybackBuffer::stopWallClock()
{
    m_wallStopped = 1;
    m_wallStart = 0;
    m_wallBase = 0;
}

void PlaybackBuffer::startWallClockForAudio()
{
    if (m_wallStopped && m_audioRestart && head(0) && !head(1))
        startWallClock(m_owner ? m_owner->m_clockStart : 0);
}

bool PlaybackBuffer::hasAudioClock() const
{
    return m_audioBaseTime != -1 && m_soundChannel && m_soundChannel->m_playedSamples > 0;
}

void NetStream::tickFrameRate(bool frame)
{
    Gelmo::CriticalSectionGuard guard(m_fpsLock);
    const uint32_t now = netTimeMs();
    constexpr uint32_t kWindow = uint32_t(std::tuple_size_v<decltype(m_fpsTimes)>);
    if (frame) {
        ++m_fpsCount;
        m_fpsTimes[m_fpsCount % kWindow] = now;
        if (m_fpsCount < kWindow)
            return;
        m_fpsEarliest = m_fpsTimes[0];
        m_fpsLatest = m_fpsTimes[0];
        for (const uint32_t time : m_fpsTimes) {
            m_fpsEarliest = std::min(m_fpsEarliest, time);
            m_fpsLatest = std::max(m_fpsLatest, time);
        }
        // Fifteen intervals over the window's span; frames of one millisecond count
        // as a span of one rather than a division by zero.
        m_currentFps = 15'000.0 / double(std::max<uint32_t>(m_fpsLatest - m_fpsEarliest, 1));
        if (CoreGlobals::logMask() & (1 << kStatisticsLogCategory)) {
            m_fpsMeterSum += m_currentFps;
            ++m_fpsMeterSamples;
        }
        return;
    }
    if (m_fpsCount < kWindow)
        return;
    if (now - m_fpsLatest <= 4'000) {
        m_currentFps = 16'000.0 / double(std::max<uint32_t>(now - m_fpsEarliest, 1));
    } else {
        m_currentFps = 0;
        m_fpsCount = 0;
    }
}

} // namespace vello
