// What a stream does once a frame on the main thread: the video step that chooses the
// frame shown now and keeps the clock, buffer and pause bookkeeping moving, the time of
// its next event, whether its decoder runs, and the video decode path with the choice
// of decoder by codec.
#include "media/stream/netstream/NetStream.h"
#include "media/stream/netstream/PlaybackBuffer.h"
#include "media/stream/netstream/StreamFileSource.h"

#include "net/rtmp/NetConnectionIO.h"
#include "net/rtmp/NetConnectionNatives.h"
#include "player/display/DisplayTimeline.h"
#include "player/display/SObject.h"
#include "player/display/VideoDecompressor.h"
#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/sound/CoreSpeaker.h"

#include <algorithm>

namespace vello {

using media::QKMessage;

namespace {

constexpr int kVideo = 1;
constexpr int kMarkers = 3;
constexpr double kNoEvent = 4'294'967'295.0;

int frameType(const QKMessage& message)
{
    return message.dataBytes() > 0 ? message.payload()[0] >> 4 : -1;
}

bool isTimelessCommand(const QKMessage& message)
{
    return commandFrameCode(message) != -1 && messageTime(message) == 1;
}

// An AVC configuration or end of sequence (or a frame of type 15, codec 15) is never late.
bool suppressesLateness(const QKMessage& message)
{
    const uint32_t d = message.dataBytes();
    if (d > 0 && message.payload()[0] == 255)
        return true;
    return d > 1 && isAvcVideo(message) && (message.payload()[1] == 0 || message.payload()[1] == 2);
}

bool statisticsOn(const CorePlayer* player)
{
    return player && player->m_videoStatistics != 0;
}

} // namespace

void NetStream::setBufferTimeFromTransport(uint32_t time)
{
    if (m_player && m_player->version().currentSwfVersion() > 7) {
        Gelmo::CriticalSectionGuard guard(m_videoConsumerLock);
        setBufferTime(time);
        return;
    }
    m_pendingBufferTime = time;
}

void NetStream::serviceMixerRequests()
{
    if (m_fileDeliveryWanted.exchange(false) && m_fileStream)
        m_fileStream->serviceDeliver();
    if (m_underrunRaisePending.exchange(false)) {
        // The underrun's floor is written under the buffer's lock on the mixer's thread.
        uint32_t floor;
        {
            Gelmo::CriticalSectionGuard guard(m_playback.lock());
            floor = m_underrunBufferTime;
        }
        if (const uint32_t time = std::max(floor, m_bufferTime); time != m_bufferTime)
            setBufferTime(time);
    }
}

void NetStream::updateDecoderActivity()
{
    bool run = true;
    NetConnectionIO* const transport = m_connection ? m_connection->transport() : nullptr;
    if (transport && transport->isOpen() && (m_connection->flags() & NetConnection::kFlagPeerToPeer)) {
        Gelmo::CriticalSectionGuard guard(m_playback.lock());
        run = m_playback.head(kVideo) != nullptr;
    }
    setDecoderVisible(run);
}

int32_t NetStream::setDecoderVisible(bool visible)
{
    if (!m_videoDecoder)
        return 0;
    m_videoDecoder->playbackState().setVisible(visible, false);
    return 1;
}

void NetStream::updateLocalDecoderActivity()
{
    if (!m_fileStream)
        return;
    bool visible = true;
    if (m_fileStream->complete()) {
        Gelmo::CriticalSectionGuard guard(m_playback.lock());
        visible = m_playback.head(kVideo) != nullptr;
    }
    setDecoderVisible(visible);
}

double NetStream::nextEventTime()
{
    bool unbuffered;
    {
        Gelmo::CriticalSectionGuard queue(m_unbufferedQueue.lock());
        unbuffered = m_unbufferedQueue.active();
    }
    const auto counts = [](uint32_t time) { return time != 0 && time != 0xFFFF'FFFFu; };
    if (unbuffered) {
        CoreSpeaker* const speaker = currentSoundPlayer();
        const uint32_t base = speaker ? speaker->playbackTime() : 0;
        if (base == 0 || base == 0xFFFF'FFFFu)
            return kNoEvent;
        bool found = false;
        double nearest = 0;
        const auto consider = [&](const QKMessage* head) {
            if (!head || !counts(messageTime(*head)))
                return;
            double d = double(messageTime(*head)) - double(base);
            if (d <= 0)
                d = 1;
            nearest = found ? std::min(nearest, d) : d;
            found = true;
        };
        {
            Gelmo::CriticalSectionGuard queue(m_unbufferedQueue.lock());
            consider(m_unbufferedQueue.head(kVideo));
            consider(m_unbufferedQueue.head(2));
        }
        {
            Gelmo::CriticalSectionGuard guard(m_playback.lock());
            consider(m_playback.head(kMarkers));
        }
        return found ? nearest + double(netTimeMs()) : kNoEvent;
    }
    const int32_t clock = playbackClock(m_playback);
    bool buffering;
    {
        Gelmo::CriticalSectionGuard guard(m_playback.lock());
        buffering = m_playback.m_buffering != 0;
    }
    if (clock < 0 || isPaused() || buffering)
        return kNoEvent;
    bool found = false;
    uint32_t next = 0;
    {
        Gelmo::CriticalSectionGuard guard(m_playback.lock());
        for (int index : {kVideo, kMarkers}) {
            const QKMessage* const head = m_playback.head(index);
            if (!head || !counts(messageTime(*head)))
                continue;
            next = found ? std::min(next, messageTime(*head)) : messageTime(*head);
            found = true;
        }
    }
    if (!found)
        return kNoEvent;
    return double(next) - double(clock) + double(netTimeMs());
}

double NetStream::nextDeadline() const
{
    // The clock's reading moves the live catch-up on: the answer needs a stream that may
    // change.
    return const_cast<NetStream*>(this)->nextEventTime();
}

// ---- What the connection's per-frame service runs for the stream.

bool NetStream::serviceDataMessage()
{
    return m_playStatusPending ? processDataMessage() != 0 : deliverDataMessage();
}

void NetStream::serviceLocalFile()
{
    StreamFileSource* const file = m_fileStream;
    if (!file)
        return;
    if (m_playStatusPending)
        file->serviceDataOnly();
    else
        file->serviceEvents();
}

void NetStream::serviceDeferredClose()
{
    if (!m_closeRequested)
        return;
    m_closeRequested = 0;
    closeStream();
}

void NetStream::deliverStatusRecord(const std::string& code, const std::string& level, const char* key,
                                    uintptr_t value)
{
    const StatusName name{key, nullptr};
    dispatchStatus(code.c_str(), level.c_str(), nullptr, nullptr, nullptr, key ? &name : nullptr,
                   key ? &value : nullptr);
}

// ---- The video decode path.

void NetStream::selectVideoDecoder(SObject* video, const QKMessage& message)
{
    const int32_t codec = message.dataBytes() > 0 ? message.payload()[0] & 0x0F : 0;
    m_videoCodec = codec;
    if (VideoDecompressor* const decoder = m_videoDecoder) {
        for (int32_t variant = 0;; ++variant) {
            const int32_t id = decoder->getCodecId(variant);
            if (id < 0)
                break;
            if (id == codec)
                return;
        }
        releaseVideoDecoder();
    }
    m_videoDecoder = m_player ? VideoDecompressor::createForCodec(codec, video, m_player, this) : nullptr;
    // The stream holds one use of it.
    if (m_videoDecoder)
        m_videoDecoder->addRef();
}

int32_t NetStream::decodeVideo(const QKMessage* message, bool show, bool decodeOnly)
{
    if (message) {
        if (message->type() != 23)
            m_playback.m_markerHold = 0;
        if (!isAvcVideo(*message)) {
            Gelmo::CriticalSectionGuard stats(m_statsLock);
            m_rates[kVideoPlayback].addTimed(message->dataBytes(), messageTime(*message));
            if (CoreGlobals::logMask() & (1 << kStatisticsLogCategory))
                m_rates[kVideoRendering].add(message->dataBytes());
        }
        const int frame = frameType(*message);
        if (message->dataBytes() > 0 && (frame < 1 || frame > 4))
            return 0;
    }
    int32_t result = 0;
    m_videoConsumersChanged = 0;
    for (const ThreadConsumerNode* node = m_videoConsumers.head; node; node = node->next) {
        DisplayTimeline* const timeline = ThreadConsumerNode::target(node);
        SObject* const video = timeline ? timeline->rootObject : nullptr;
        if (video && video->characterType == kVideoCharacter) {
            if (message)
                selectVideoDecoder(video, *message);
            VideoDecompressor* const decoder = m_videoDecoder;
            if (decoder) {
                bool bound = false;
                if (video->attr().videoSource != decoder) {
                    video->storeVideoDecompressor(decoder);
                    decoder->playbackState().setVisible(true, false);
                    decodeOnly = false;
                    bound = true;
                }
                int32_t decoded = 0;
                if (message && decoder->playbackState().acceptMessage(*message)) {
                    const bool ok = decoder->decodeMessage(video, *message, true, decodeOnly);
                    decoder->playbackState().noteDecoded(ok);
                    decoded = ok ? 1 : 0;
                    m_decodedFrames += uint32_t(decoded);
                    result = decoded;
                } else if (message && bound) {
                    m_playback.checkFull(nullptr);
                }
                if (decoded == 1) {
                    // The character's flag bit 0 is the script's smoothing setting here,
                    // so a shown frame leaves it alone, and no drawing record keeps a
                    // one-shot flag to clear.
                    if (movieSwfVersion() >= 10 && scriptObjectOrNull())
                        dispatchRenderEvent();
                    if (!decodeOnly) {
                        video->setModified(1);
                        if (m_fileStream)
                            m_fileStream->clearFirstFrameFlag(1);
                        if (isAppendedBytesMode())
                            m_byteStream.clearFirstFrameFlag(1);
                    }
                }
            }
        }
        if (m_videoConsumersChanged) {
            m_videoConsumersChanged = 0;
            return result;
        }
    }
    return result;
}

int32_t NetStream::offerAvcMessageToDecoder(const QKMessage& message)
{
    if (!isAvcVideo(message) || !m_videoDecoder)
        return 0;
    return m_videoDecoder->framesHeldBack(message);
}

int32_t NetStream::decodeVideoCounted(const QKMessage* message, bool show, bool decodeOnly, int32_t* frames)
{
    const int32_t before = m_videoDecoder ? m_videoDecoder->decodedFrames() : 0;
    const int32_t result = decodeVideo(message, show, decodeOnly);
    if (frames)
        *frames = m_videoDecoder ? std::max(m_videoDecoder->decodedFrames() - before, 0) : 0;
    return result;
}

// ---- The service pass.

bool NetStream::serviceVideo()
{
    Gelmo::CriticalSectionGuard consumers(m_videoConsumerLock);
    if (isAppendedBytesMode()) {
        if (!isPaused()) {
            m_byteStream.clearFirstFrameFlag(0);
            m_byteStream.clearFirstFrameFlag(1);
        } else if (!m_byteStream.firstFrameFlag(0) && !m_byteStream.firstFrameFlag(1)) {
            return false;
        }
    }
    if (StreamFileSource* const file = m_fileStream) {
        // Playing on needs no first frame; paused, only a seek's first frame is shown.
        if (!isPaused()) {
            file->clearFirstFrameFlag(0);
            file->clearFirstFrameFlag(1);
        } else if (!file->firstFrameFlag(0) && !file->firstFrameFlag(1)) {
            return false;
        }
    }
    CorePlayer* const player = m_player;
    const bool hiddenDecoding = player && player->m_hiddenVideoDecoding != 0;
    const bool stats = statisticsOn(player);
    QKMessage* chosen = nullptr;
    int32_t lastResult = -1;
    bool shownNoted = false;
    bool unbuffered;
    {
        Gelmo::CriticalSectionGuard queue(m_unbufferedQueue.lock());
        unbuffered = m_unbufferedQueue.active();
    }
    if (!unbuffered) {
        if (m_playback.m_bufferTime != 0) {
            if (!hiddenDecoding && !isPaused()) {
                if (m_connection && m_connection->isNullConnection())
                    updateLocalDecoderActivity();
                else
                    updateDecoderActivity();
            }
            serviceMixerRequests();
            m_playback.deliverEvents(*this);
            m_playback.serviceSoundChannel(*this);
            if (m_playback.catchUpInterval() > 0)
                m_playback.ensurePitchShifter();
            int32_t budget = isPaused() && movieSwfVersion() >= 8 ? 0 : 3;
            if (!isSeekDataReady())
                return false;
            for (;;) {
                QKMessage* const message = (m_clientSeekState == 1 || isPaused()) ? m_playback.takeHead(kVideo)
                                                                                   : m_playback.takeDue(kVideo);
                if (!message)
                    break;
                if (!isAvcVideo(*message))
                    keepAudioHistory(message, false);
                if (processCommandFrame(message)) {
                    media::releaseQKMessage(message);
                    break;
                }
                if (budget == 0 && m_clientSeekState != 1) {
                    chosen = message;
                    break;
                }
                if (!isTimelessCommand(*message))
                    updateTimeFromMessage(*message);
                const bool suppress = suppressesLateness(*message);
                bool decode = false;
                if (!m_playback.isVideoFrameDue(suppress)) {
                    if (m_clientSeekState != 1) {
                        chosen = message;
                        break;
                    }
                    decode = true;
                } else if (m_clientSeekState == 1 || m_playback.hasStepTarget()) {
                    decode = true;
                } else if (m_playback.isKeyFrameOverdue(message, suppress)) {
                    if (!(isAvcVideo(*message) && message->dataBytes() == 4)) {
                        Gelmo::CriticalSectionGuard guard(m_statsLock);
                        m_rates[kVideoPlayback].addTimed(message->dataBytes(), messageTime(*message));
                        if (stats)
                            m_droppedFrames += 1;
                    }
                    media::releaseQKMessage(message);
                    continue;
                } else {
                    decode = true;
                }
                if (decode) {
                    bool decodeOnly = !isAvcVideo(*message) || !m_playback.hasStepTarget();
                    if (m_clientSeekState == 1) {
                        const QKMessage* const next = bufferedVideoMessageAt(0);
                        const int32_t code = next ? commandFrameCode(*next) : -1;
                        if (code == 1 || code == 3)
                            decodeOnly = false;
                    }
                    int32_t frames = 0;
                    lastResult = decodeVideoCounted(message, false, decodeOnly, &frames);
                    if (m_clientSeekState != 1 && m_videoDecoder) {
                        if (stats)
                            m_droppedFrames += frames;
                        if (lastResult == 1)
                            shownNoted = true;
                    }
                    --budget;
                    media::releaseQKMessage(message);
                }
            }
            updateTime(m_playback.takeLastTakenTime(), false);
            applyMarkerTime();
            m_playback.deliverEvents(*this);
        }
    } else {
        if (!hiddenDecoding && !isPaused())
            updateDecoderActivity();
        CoreSpeaker* const speaker = currentSoundPlayer();
        const uint32_t soundTime = soundPlayerTime();
        if (speaker && speaker->isPlaying()) {
            const int32_t clock = playbackClock(m_playback);
            const int64_t t = int64_t(speaker->playbackTime());
            if (t > 0 && clock > 0 && t > clock) {
                m_playback.m_wallStart -= uint32_t(t - clock);
                m_playback.m_wallStopped = 0;
            }
        }
        QKMessage* previous = nullptr;
        for (int32_t count = 3;;) {
            QKMessage* const message = m_unbufferedQueue.take(kVideo, soundTime);
            if (!message) {
                chosen = previous;
                break;
            }
            if (previous) {
                int32_t frames = 0;
                lastResult = decodeVideoCounted(previous, false, true, &frames);
                if (m_videoDecoder && stats)
                    m_droppedFrames += frames;
                media::releaseQKMessage(previous);
                previous = nullptr;
            }
            if (processCommandFrame(message)) {
                media::releaseQKMessage(message);
                break;
            }
            if (count == 0 || messageTime(*message) == m_lastShownTime) {
                chosen = message;
                break;
            }
            if (m_unbufferedQueue.listSpan(kVideo) < 10 || m_unbufferedQueue.videoTimeChanges() <= 2) {
                m_lastShownTime = messageTime(*message);
                chosen = message;
                break;
            }
            previous = message;
            --count;
        }
    }

    // The common tail.
    if (const uint32_t pending = m_pendingBufferTime.exchange(0); pending != 0)
        setBufferTime(pending);
    const uint32_t limit =
        std::min(std::max<uint32_t>(60'000, 2 * m_playback.m_bufferTime), m_bufferLimitCap);
    if (isPaused() && m_playback.m_pausePending && m_playback.bufferLength() >= limit)
        sendPause(false);
    if (inBufferSeekEnabled() && m_transmitStopped &&
        m_playback.bufferLength() < std::max<uint32_t>(60'000, 2 * m_playback.m_bufferTime) && !isPaused() &&
        m_playRequested)
        sendTransmitState(true);
    m_publishQueue.reportBufferEvents(*this);
    if (chosen) {
        if (!isTimelessCommand(*chosen))
            updateTimeFromMessage(*chosen);
        int32_t frames = 0;
        lastResult = decodeVideoCounted(chosen, false, m_clientSeekState != 0, &frames);
        if (!isAvcVideo(*chosen)) {
            for (int32_t tick = m_videoDecoder ? frames : 1; tick > 0; --tick)
                tickFrameRate(true);
        }
        const bool fileRestart = m_fileStream && m_fileStream->firstFrameFlag(0);
        const bool appendRestart = isAppendedBytesMode() && m_byteStream.firstFrameFlag(0);
        if (fileRestart || appendRestart) {
            // The first frame after a seek while paused: the clock starts over at it.
            const uint32_t now = netTimeMs();
            m_pauseStartTime = now;
            Gelmo::CriticalSectionGuard guard(m_playback.lock());
            m_playback.m_wallStart = now;
            m_playback.m_wallBase = messageTime(*chosen);
            m_playback.m_wallStopped = 0;
            if (fileRestart)
                m_fileStream->clearFirstFrameFlag(0);
            if (appendRestart)
                m_byteStream.clearFirstFrameFlag(0);
        }
        media::releaseQKMessage(chosen);
    } else if (shownNoted) {
        tickFrameRate(true);
        if (stats)
            m_droppedFrames -= 1;
    } else {
        tickFrameRate(false);
    }
    return lastResult != 0;
}

} // namespace vello
