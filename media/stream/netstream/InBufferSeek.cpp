// Seeks and steps served from what the buffer already holds: the rebuilding of the
// queues around the target, the stream-level seek and frame step, and the seek markers
// the server sends between frames.
#include "media/stream/netstream/NetStream.h"
#include "media/stream/netstream/PlaybackBuffer.h"
#include "media/stream/netstream/SeekFrames.h"

#include "player/objects/ScriptAtom.h"
#include "player/script2/NativeTable.h"
#include "player/sound/SoundMix.h"
#include "player/host/CorePlayer.h"

#include <algorithm>

namespace vello {

using media::QKMessage;
using namespace seekframes;

namespace {

constexpr uint32_t kStopTransmitFloor = 90'000;

// The message at or after which a replay walk looks for the first key frame: from
// `from` towards older history messages.
QKMessage* keyFrameBack(QKMessage* from, bool& headerNoted)
{
    for (QKMessage* walk = from; walk; walk = walk->link2()) {
        if (isKeyFrame(*walk))
            return walk;
        if (isAvcHeader(*walk))
            headerNoted = true;
    }
    return nullptr;
}

QKMessage* newestHeaderIn(QKMessage* newest)
{
    for (QKMessage* walk = newest; walk; walk = walk->link2()) {
        if (isAvcHeader(*walk))
            return walk;
    }
    return nullptr;
}

QKMessage* newestMetaDataIn(PlaybackBuffer& buffer, QKMessage* newest)
{
    for (QKMessage* walk = newest; walk; walk = walk->link2()) {
        if (buffer.isOnMetaData(*walk))
            return walk;
    }
    return nullptr;
}

// A 6-byte AVC end of sequence.
QKMessage* newEndOfSequence(uint32_t time, const QKMessage* neighbour)
{
    static constexpr uint8_t kBytes[6] = {0x17, 0x02, 0, 0, 0, 0};
    QKMessage* const message = media::newQKMessage(6);
    if (!message || message->payloadLength() != 6) {
        media::releaseQKMessage(message);
        return nullptr;
    }
    message->setType(9);
    message->setTimestamp(time);
    message->setStreamId(neighbour ? neighbour->streamId() : 0);
    message->append(kBytes, sizeof kBytes);
    return message;
}

// An empty audio message that restarts the audio base at `time`.
QKMessage* newEmptyAudio(uint32_t time, const QKMessage* neighbour)
{
    QKMessage* const message = media::newQKMessage(0);
    if (!message)
        return nullptr;
    message->setType(8);
    message->setTimestamp(time);
    message->setStreamId(neighbour ? neighbour->streamId() : 0);
    setOverrideTime(*message, 0);
    return message;
}

} // namespace

void PlaybackBuffer::pushFront(int index, QKMessage* message)
{
    message->setLink2(nullptr);
    message->setLink1(m_heads[index]);
    if (!m_heads[index])
        m_tails[index] = message;
    m_heads[index] = message;
}

bool PlaybackBuffer::seekInBuffer(uint32_t target, bool forward, bool& restartDecoder, bool& unmatchedSeekStart)
{
    CoreSoundMix* const mix = soundMix(false);
    Gelmo::CriticalSection* const soundLock =
        mix ? &mix->soundLock() : m_player ? m_player->globalSoundLock() : nullptr;
    if (soundLock)
        soundLock->enter();
    drainPendingAudio(true, false);
    if (soundLock)
        soundLock->leave();
    bool timeMoved = false;
    int64_t audioTime = -1;
    bool served;
    {
        Gelmo::CriticalSectionGuard guard(m_lock);
        served = rebuildForSeek(target, forward, restartDecoder, unmatchedSeekStart, timeMoved, audioTime);
    }
    // The stream time belongs under the stream's time lock, which comes before this one.
    if (timeMoved && m_owner) {
        Gelmo::CriticalSectionGuard guard(m_owner->m_timeLock);
        m_owner->m_time = double(target) / 1'000;
    }
    if (audioTime != -1 && m_owner)
        m_owner->updateTime(audioTime, false);
    return served;
}

bool PlaybackBuffer::rebuildForSeek(uint32_t target, bool forward, bool& restartDecoder, bool& unmatchedSeekStart,
                                    bool& timeMoved, int64_t& audioTime)
{
    NetStream* const stream = m_owner;
    if (!stream)
        return false;
    const bool stepping = m_stepTarget != -1;
    const auto heldBack = [stream](const QKMessage* message) {
        return message ? stream->offerAvcMessageToDecoder(*message) : 0;
    };
    const auto dueCount = [this, target]() {
        int32_t count = 0;
        for (const QKMessage* walk = m_heads[kVideo]; walk && timeOf(*walk) <= target; walk = walk->link1())
            ++count;
        return count;
    };
    const bool historyCase = (m_heads[kVideo] && timeOf(*m_heads[kVideo]) > target) || !forward;
    QKMessage* key = nullptr;
    bool headerNoted = false;
    bool videoChanged = false;

    if (historyCase) {
        if (m_historyHeads[kVideo]) {
            if (timeOf(*m_historyHeads[kVideo]) > target)
                return false;
            if (!m_heads[kVideo])
                m_rewindPending = 1;
            QKMessage* const newest = m_historyTails[kVideo];
            QKMessage* walk = newest;
            for (; walk && timeOf(*walk) > target; walk = walk->link2()) {
                if (isAvcHeader(*walk))
                    headerNoted = true;
                if (isAvcMessage(walk) && !isAvcMessage(newest))
                    m_rewindPending = 1;
            }
            key = keyFrameBack(walk, headerNoted);
            if (!key) {
                for (QKMessage* oldest = m_historyHeads[kVideo]; oldest && !key; oldest = oldest->link1()) {
                    if (isKeyFrame(*oldest))
                        key = oldest;
                }
            }
            while (key) {
                moveVideoHistoryBack(key);
                QKMessage* const remaining = m_historyTails[kVideo];
                if (!isAvcMessage(remaining) || heldBack(remaining) <= dueCount())
                    break;
                QKMessage* const further = keyFrameBack(remaining, headerNoted);
                if (!further)
                    break;
                key = further;
            }
            if (!m_heads[kVideo])
                return false;
            moveServerSeekStartBack();
            restartDecoder = true;
            videoChanged = true;
        }
    } else if (m_heads[kVideo]) {
        QKMessage* walk = m_heads[kVideo];
        for (; walk && timeOf(*walk) < target; walk = walk->link1()) {
            if (isAvcHeader(*walk))
                headerNoted = true;
            if (isKeyFrame(*walk))
                key = walk;
        }
        if (!walk)
            return false;
        if (key && key != m_heads[kVideo]) {
            while (m_heads[kVideo] && m_heads[kVideo] != key) {
                if (stepping && isAvcMessage(m_heads[kVideo]))
                    break;
                QKMessage* const passed = dropHead(kVideo);
                keepHistory(passed, false);
                media::releaseQKMessage(passed);
            }
            if (!m_heads[kVideo])
                return false;
        }
        while (isAvcMessage(m_heads[kVideo]) &&
               ((m_rewindPending && !key) || (!stepping && heldBack(m_heads[kVideo]) > dueCount()))) {
            restartDecoder = true;
            QKMessage* const found = keyFrameBack(m_historyTails[kVideo], headerNoted);
            if (!found) {
                key = nullptr;
                break;
            }
            moveVideoHistoryBack(found);
            key = found;
        }
        moveServerSeekStartBack();
        videoChanged = true;
    }

    if (videoChanged) {
        QKMessage* clone = nullptr;
        if (key && isAvcMessage(m_heads[kVideo]) &&
            (m_rewindPending || headerNoted || (stream->isPaused() && !stepping))) {
            QKMessage* const header = newestHeaderIn(m_historyTails[kVideo]);
            QKMessage* const source = header ? header : m_savedVideoHeader;
            clone = source ? cloneMessage(*source) : nullptr;
            if (clone) {
                pushFront(kVideo, clone);
                m_rewindPending = 0;
                restartDecoder = true;
            }
        }
        if (!m_heads[kVideo]) {
            if (historyCase)
                return false;
        } else {
            QKMessage* const seekStart = newCommandFrame(kReplayStart, target, m_heads[kVideo]);
            if (!seekStart) {
                recountVideo();
                return false;
            }
            pushFront(kVideo, seekStart);
            const int32_t bound = heldBack(m_heads[kVideo]) + 1 + (clone ? 1 : 0);
            const auto retime = [&](QKMessage& message) {
                const uint32_t own = ownTime(message);
                setOverrideTime(message, own);
                if (isAvcMessage(&message) && message.dataBytes() >= 5 && frameTypeOf(message) != 5) {
                    if (message.option2() == -1)
                        message.setOption2(int32_t(compositionField(message)));
                    const int64_t shifted =
                        int64_t(signed24(uint32_t(message.option2()))) - (int64_t(target) - int64_t(own));
                    writeCompositionField(message, uint32_t(shifted) & 0xFF'FFFF);
                }
                message.setTimestamp(isAvcHeader(message) && &message != clone ? own : target);
            };
            QKMessage* end = seekStart;
            int32_t walked = 0;
            for (QKMessage* walk = seekStart; walk;) {
                ++walked;
                const bool early = timeOf(*walk) <= target;
                bool ended = false;
                if (early) {
                    QKMessage* const next = walk->link1();
                    if (next && isServerSeekCommand(*next)) {
                        walk->setLink1(next->link1());
                        if (m_tails[kVideo] == next)
                            m_tails[kVideo] = walk;
                        media::releaseQKMessage(next);
                        if (!walk->link1()) {
                            if (historyCase) {
                                recountVideo();
                                return false;
                            }
                            ended = true;
                        }
                    }
                }
                const bool last = ended || !walk->link1() || timeOf(*walk->link1()) > target;
                if (!last) {
                    if (early)
                        retime(*walk);
                    walk = walk->link1();
                    continue;
                }
                end = walk;
                if (!isAvcMessage(walk)) {
                    if (early)
                        retime(*walk);
                    break;
                }
                const bool within = stepping && walked <= bound;
                if (within && early)
                    retime(*walk);
                if (within && !ended && walk->link1()) {
                    walk = walk->link1();
                    continue;
                }
                break;
            }
            if (stepping) {
                for (int32_t moves = 0; moves <= heldBack(end) && isAvcMessage(end) && end->link1(); ++moves)
                    end = end->link1();
            }
            QKMessage* const seekEnd = newCommandFrame(kReplayEnd, target, end);
            if (seekEnd) {
                insertVideoAfter(end, seekEnd);
                if (stream->isPaused() && codecOf(seekEnd) == 7 && !stepping) {
                    QKMessage* const after = seekEnd->link1() ? seekEnd->link1() : seekEnd;
                    QKMessage* const endOfSequence = newEndOfSequence(target, after);
                    if (endOfSequence) {
                        insertVideoAfter(after, endOfSequence);
                        if (QKMessage* const flushed = newCommandFrame(kFlushDone, target, endOfSequence))
                            insertVideoAfter(endOfSequence, flushed);
                        m_rewindPending = 1;
                    }
                }
            }
            m_lastTakenTime = int32_t(target);
            timeMoved = true;
        }
        recountVideo();
    }

    if (historyCase) {
        // Data: the history's later messages go back in front of the queue.
        QKMessage* dataNewest = m_historyTails[kData];
        if (dataNewest && timeOf(*dataNewest) > target) {
            QKMessage* first = dataNewest;
            while (first->link2() && timeOf(*first->link2()) > target)
                first = first->link2();
            QKMessage* const older = first->link2();
            dataNewest->setLink1(m_heads[kData]);
            if (!m_heads[kData])
                m_tails[kData] = dataNewest;
            m_heads[kData] = first;
            for (QKMessage* moved = first; moved != dataNewest->link1(); moved = moved->link1())
                moved->setLink2(nullptr);
            if (older) {
                older->setLink1(nullptr);
                m_historyTails[kData] = older;
            } else {
                m_historyHeads[kData] = m_historyTails[kData] = nullptr;
            }
        }
        QKMessage* const meta = newestMetaDataIn(*this, m_historyTails[kData]);
        QKMessage* const metaSource = meta ? meta : m_savedMetaData;
        if (metaSource) {
            if (QKMessage* const clone = cloneMessage(*metaSource)) {
                setOverrideTime(*clone, timeOf(*clone));
                clone->setTimestamp(target);
                pushFront(kData, clone);
            }
        }
        // Audio from the first history message at or after the target.
        QKMessage* const audioNewest = m_historyTails[kAudio];
        if (!audioNewest || timeOf(*audioNewest) < target || timeOf(*m_historyHeads[kAudio]) > target)
            return finishSeek(unmatchedSeekStart);
        QKMessage* first = audioNewest;
        while (first->link2() && timeOf(*first->link2()) >= target)
            first = first->link2();
        QKMessage* const older = first->link2();
        bool movedHeader = false;
        for (QKMessage* moved = first; moved; moved = moved->link1()) {
            moved->setLink2(nullptr);
            movedHeader = movedHeader || isAacHeader(*moved);
        }
        audioNewest->setLink1(m_heads[kAudio]);
        if (!m_heads[kAudio])
            m_tails[kAudio] = audioNewest;
        m_heads[kAudio] = first;
        if (older) {
            older->setLink1(nullptr);
            m_historyTails[kAudio] = older;
        } else {
            m_historyHeads[kAudio] = m_historyTails[kAudio] = nullptr;
        }
        const bool audioOnly = m_heads[kAudio] && !m_heads[kVideo];
        if (audioOnly) {
            m_lastTakenTime = int32_t(timeOf(*m_heads[kAudio]));
            audioTime = timeOf(*m_heads[kAudio]);
        }
        if (movedHeader) {
            QKMessage* header = nullptr;
            for (QKMessage* walk = m_historyTails[kAudio]; walk && !header; walk = walk->link2()) {
                if (isAacHeader(*walk))
                    header = walk;
            }
            QKMessage* const source = header ? header : m_savedAudioHeader;
            if (QKMessage* const clone = source ? cloneMessage(*source) : nullptr) {
                clone->setTimestamp(target);
                pushFront(kAudio, clone);
            }
        }
        if (audioOnly) {
            if (stream->isPaused()) {
                m_nalCount = 0;
                return true;
            }
            if (QKMessage* const empty = newEmptyAudio(target, m_heads[kAudio]))
                pushFront(kAudio, empty);
        }
        return finishSeek(unmatchedSeekStart);
    }

    // Forward: audio and data behind the target are played into the history.
    if (m_heads[kAudio] && timeOf(*m_heads[kAudio]) < target) {
        QKMessage* header = nullptr;
        while (m_heads[kAudio] && timeOf(*m_heads[kAudio]) < target) {
            QKMessage* const passed = dropHead(kAudio);
            keepHistory(passed, false);
            if (isAacHeader(*passed)) {
                media::releaseQKMessage(header);
                header = passed;
            } else {
                media::releaseQKMessage(passed);
            }
            if (!m_heads[kVideo] && m_heads[kAudio]) {
                m_lastTakenTime = int32_t(timeOf(*m_heads[kAudio]));
                audioTime = timeOf(*m_heads[kAudio]);
            }
        }
        if (header) {
            header->setTimestamp(target);
            pushFront(kAudio, header);
        }
        if (m_heads[kAudio] && !m_heads[kVideo] && !stream->isPaused()) {
            if (QKMessage* const empty = newEmptyAudio(target, m_heads[kAudio]))
                pushFront(kAudio, empty);
        }
    }
    QKMessage* meta = nullptr;
    while (m_heads[kData] && timeOf(*m_heads[kData]) < target) {
        QKMessage* const passed = dropHead(kData);
        keepHistory(passed, false);
        if (isOnMetaData(*passed)) {
            media::releaseQKMessage(meta);
            meta = passed;
        } else {
            media::releaseQKMessage(passed);
        }
    }
    if (!meta) {
        QKMessage* const kept = newestMetaDataIn(*this, m_historyTails[kData]);
        QKMessage* const source = kept ? kept : m_savedMetaData;
        meta = source ? cloneMessage(*source) : nullptr;
    }
    if (meta) {
        meta->setTimestamp(target);
        pushFront(kData, meta);
    }
    return finishSeek(unmatchedSeekStart);
}

bool PlaybackBuffer::finishSeek(bool& unmatchedSeekStart)
{
    recountVideo();
    int32_t starts = 0;
    int32_t ends = 0;
    for (const QKMessage* walk = m_heads[kVideo]; walk; walk = walk->link1()) {
        const int32_t code = videoCommandCode(*walk);
        starts += code == kServerSeekStart ? 1 : 0;
        ends += code == kServerSeekEnd ? 1 : 0;
    }
    if (starts > ends)
        unmatchedSeekStart = true;
    return true;
}

void PlaybackBuffer::recheckFull()
{
    bool ended = false;
    {
        Gelmo::CriticalSectionGuard guard(m_lock);
        const QKMessage* const tail = m_tails[kVideo] ? m_tails[kVideo] : m_tails[kAudio];
        if (m_buffering && isFullEnough(tail)) {
            m_buffering = 0;
            m_bufferFull = 1;
            m_fullTime = int32_t(netTimeMs());
            ended = true;
        }
    }
    // The mixer is served without the buffer's lock, whose order comes after the sound
    // lock's.
    if (ended && m_player) {
        if (CoreSoundMix* mix = m_player->globalSoundMix(true))
            mix->serviceChannels(m_player);
        m_player->signalWakeUp();
    }
}

bool PlaybackBuffer::handleMarker(QKMessage* marker)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    if (!m_owner || !m_owner->inBufferSeekActive())
        return true;
    if (m_markerHold) {
        marker->setLink1(nullptr);
        QKMessage* last = m_heldMarkers;
        while (last && last->link1())
            last = last->link1();
        if (last)
            last->setLink1(marker);
        else
            m_heldMarkers = marker;
        return false;
    }
    if (m_stepTarget != -1) {
        if (int64_t(timeOf(*marker)) < int64_t(m_stepTarget) - 2) {
            media::releaseQKMessage(marker);
            return false;
        }
        processSeekCommands();
    } else {
        clearHeldMarkers();
    }
    if (m_owner->isPaused() && m_userPaused) {
        m_lastTakenTime = int32_t(timeOf(*marker));
        m_markerTime = timeOf(*marker);
    }
    return true;
}

bool NetStream::seekInBuffer(uint32_t target, NativeCallInfo* call, bool forward, bool isStep)
{
    if (!inBufferSeekActive())
        return false;
    m_timeReset = 1;
    bool restartDecoder = false;
    bool unmatchedSeekStart = false;
    if (!m_playback.seekInBuffer(target, forward, restartDecoder, unmatchedSeekStart))
        return false;
    m_playback.reset(false, true);
    // Audio alone restarts the stopped wall clock here: at the target, where the queues
    // now begin, or the restart would wait until a clock from 0 reached it.
    m_clockStart = target;
    m_playback.startWallClockForAudio();
    m_playback.clearMarkerQueue(restartDecoder);
    {
        Gelmo::CriticalSectionGuard guard(m_playback.lock());
        m_playback.m_freshStart = 1;
        m_playback.m_waitDisplay = 1;
    }
    m_timeReset = 1;
    setClientSeekState(0);
    if (!isStep)
        m_playback.noteInBufferSeek(int32_t(target));
    m_playback.recheckFull();
    sendSeek(call, true);
    const uint32_t length = m_playback.bufferLength();
    if (forward && length < m_bufferTime && m_playback.m_bufferManaged && !unmatchedSeekStart &&
        !m_playback.m_transitionPending) {
        sendTransmitState(true);
    } else if (!m_paused && length > std::max<uint64_t>(uint64_t(m_playback.m_bufferTime) * 3, kStopTransmitFloor)) {
        sendTransmitState(false);
    }
    return true;
}

void NetStream::step(int32_t frames, NativeCallInfo* call)
{
    if (!canSeekInBuffer() || m_clientSeekState == 1)
        return;
    QKMessage* moved = nullptr;
    {
        Gelmo::CriticalSectionGuard guard(m_playback.lock());
        m_playback.m_markerHold = 0;
        if (frames > 0) {
            int32_t held = 0;
            QKMessage* nth = nullptr;
            for (QKMessage* walk = m_playback.m_heldMarkers; walk && held < frames; walk = walk->link1()) {
                ++held;
                nth = walk;
            }
            if (held == frames && nth) {
                m_playback.m_stepTarget = int32_t(timeOf(*nth) - 5);
                moved = m_playback.m_heldMarkers;
                m_playback.m_heldMarkers = nth->link1();
                nth->setLink1(nullptr);
            }
        }
    }
    if (moved) {
        updateTimeFromMessage(*moved);
        while (moved) {
            QKMessage* const next = moved->link1();
            moved->setLink1(nullptr);
            m_playback.enqueue(moved, true);
            moved = next;
        }
        m_playback.processSeekCommands();
        return;
    }
    m_playback.clearHeldMarkers();
    if (frames == 0)
        return;
    if (frames > 0 && m_playback.maxQueueCount() < frames)
        return;
    if (frames < 0 && int64_t(m_playback.maxHistoryCount()) < -int64_t(frames))
        return;
    const int64_t target = m_playback.stepTarget(frames);
    m_pauseStartTime = uint32_t(target);
    if (target == -1)
        return;
    if (call && call->m_argc > 3 && call->m_argv && m_player)
        call->m_argv[3].setNumber(*m_player, double(target));
    if (seekInBuffer(uint32_t(target), call, frames > 0, true))
        m_playback.noteStep();
}

} // namespace vello
