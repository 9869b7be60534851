// The played history of a stream that seeks within its buffer: copies of the played
// messages kept for the back-buffer time in whole key-frame units, the rewind of its
// video to the front of the queue after a seek that landed on a frame that does not
// decode alone, its measures, and the target of a frame step.
#include "media/stream/netstream/NetStream.h"
#include "media/stream/netstream/PlaybackBuffer.h"
#include "media/stream/netstream/SeekFrames.h"

namespace vello {

using media::QKMessage;
using namespace seekframes;

namespace {

// Back-buffer distances: how far `older` lies before `newer`, negative when after.
int64_t distance(uint32_t newer, uint32_t older)
{
    return int64_t(newer) - int64_t(older);
}

} // namespace

bool NetStream::historyInUse() const
{
    return inBufferSeekActive();
}

void NetStream::keepAudioHistory(QKMessage* message, bool noAudioTrim)
{
    if (historyInUse())
        m_playback.keepHistory(message, noAudioTrim);
}

void NetStream::keepHistoryCopy(QKMessage* message)
{
    m_playback.keepHistory(message, false);
}

double NetStream::historySpan()
{
    return historyInUse() ? m_playback.historySpan() : 0;
}

void NetStream::applyMarkerTime()
{
    const int64_t time = m_playback.takeMarkerTime();
    if (time != -1)
        updateTime(time, true);
}

int64_t PlaybackBuffer::takeMarkerTime()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    const int64_t time = m_markerTime;
    m_markerTime = -1;
    return time;
}

void PlaybackBuffer::saveTrimmed(QKMessage* message)
{
    QKMessage** slot = nullptr;
    if (isAvcHeader(*message))
        slot = &m_savedVideoHeader;
    else if (isAacHeader(*message))
        slot = &m_savedAudioHeader;
    else if (message->mediaKind() == kData && isOnMetaData(*message))
        slot = &m_savedMetaData;
    if (!slot) {
        media::releaseQKMessage(message);
        return;
    }
    media::releaseQKMessage(*slot);
    message->setLink1(nullptr);
    message->setLink2(nullptr);
    *slot = message;
}

void PlaybackBuffer::trimHistoryHead(int index)
{
    QKMessage* const head = m_historyHeads[index];
    if (!head)
        return;
    m_historyHeads[index] = head->link1();
    if (m_historyHeads[index])
        m_historyHeads[index]->setLink2(nullptr);
    else
        m_historyTails[index] = nullptr;
    head->setLink1(nullptr);
    saveTrimmed(head);
}

void PlaybackBuffer::keepHistory(QKMessage* message, bool noAudioTrim)
{
    if (!message)
        return;
    Gelmo::CriticalSectionGuard guard(m_lock);
    const int index = message->mediaKind();
    const int64_t override = overrideTime(*message);
    const int32_t code = videoCommandCode(*message);
    if (code == kReplayStart || code == kReplayEnd || isAvcEnd(*message))
        return;
    if (override != -1 && uint32_t(override) != timeOf(*message) && (isAvcHeader(*message) || index == kData))
        return;
    if (message->type() == 8 && message->dataSize() == 0 && override != -1)
        return;
    const auto repeatsTail = [this, index](const QKMessage& candidate) {
        const QKMessage* const tail = m_historyTails[index];
        return tail && (timeOf(candidate) < timeOf(*tail) || sameMessage(candidate, *tail));
    };
    if (repeatsTail(*message))
        return;
    QKMessage* const copy = message->copyTo(nullptr);
    if (!copy)
        return;
    if (copy->payloadLength() > message->dataBytes())
        copy->resize(message->dataBytes());
    copy->setFlags(uint8_t(message->flags() & 0x03));
    if (override != -1)
        copy->setTimestamp(uint32_t(override));
    if (isAvcMessage(copy) && savedComposition(*message) != -1 && copy->dataBytes() >= 5)
        writeCompositionField(*copy, uint32_t(savedComposition(*message)) & 0xFF'FFFF);
    if (repeatsTail(*copy)) {
        media::releaseQKMessage(copy);
        return;
    }
    copy->setLink2(m_historyTails[index]);
    if (m_historyTails[index])
        m_historyTails[index]->setLink1(copy);
    else
        m_historyHeads[index] = copy;
    m_historyTails[index] = copy;

    const uint32_t back = m_owner ? m_owner->m_backBufferTime : 3'000;
    const uint32_t now = timeOf(*copy);
    if (index == kVideo && copy->type() == 9 && frameTypeOf(*copy) == 1 && isKeyFrame(*copy)) {
        QKMessage* oldest = m_historyHeads[kVideo];
        while (oldest && !isKeyFrame(*oldest))
            oldest = oldest->link1();
        if (!oldest)
            return;
        QKMessage* cut = oldest;
        for (QKMessage* walk = oldest; walk; walk = walk->link1()) {
            if (distance(now, timeOf(*walk)) < back)
                break;
            if (isKeyFrame(*walk) && distance(now, timeOf(*walk)) > back)
                cut = walk;
        }
        QKMessage* const head = m_historyHeads[kVideo];
        if (cut == head || timeOf(*cut) <= timeOf(*head) || distance(now, timeOf(*cut)) < back)
            return;
        while (m_historyHeads[kVideo] != cut)
            trimHistoryHead(kVideo);
        const uint32_t cutTime = timeOf(*cut);
        for (int other : {kAudio, kData}) {
            while (m_historyHeads[other] && timeOf(*m_historyHeads[other]) < cutTime)
                trimHistoryHead(other);
        }
    } else if (copy->type() == 8 && !m_historyHeads[kVideo] && !noAudioTrim) {
        for (int other : {kAudio, kData}) {
            while (m_historyHeads[other] && m_historyHeads[other]->link1() &&
                   distance(now, timeOf(*m_historyHeads[other]->link1())) > back)
                trimHistoryHead(other);
        }
    }
}

double PlaybackBuffer::historySpan()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    uint32_t earliest = 0xFFFF'FFFF;
    uint32_t latest = 0;
    bool any = false;
    for (int index : {kAudio, kVideo}) {
        if (!m_historyHeads[index])
            continue;
        any = true;
        earliest = std::min(earliest, timeOf(*m_historyHeads[index]));
        latest = std::max(latest, timeOf(*m_historyTails[index]));
    }
    if (!any)
        return 0;
    if (earliest == latest || earliest == 0xFFFF'FFFF)
        return 1;
    return double(latest) - double(earliest);
}

QKMessage* PlaybackBuffer::historyStart()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    if (!m_owner || !m_owner->historyInUse())
        return nullptr;
    return m_historyHeads[kVideo] ? m_historyHeads[kVideo] : m_historyHeads[kAudio];
}

void PlaybackBuffer::moveVideoHistoryBack(QKMessage* start)
{
    QKMessage* const newest = m_historyTails[kVideo];
    if (!start || !newest)
        return;
    const uint32_t newestTime = timeOf(*newest);
    while (m_heads[kVideo] && timeOf(*m_heads[kVideo]) <= newestTime) {
        QKMessage* const head = m_heads[kVideo];
        m_heads[kVideo] = head->link1();
        media::releaseQKMessage(head);
    }
    newest->setLink1(m_heads[kVideo]);
    if (!m_heads[kVideo])
        m_tails[kVideo] = newest;
    QKMessage* const older = start->link2();
    m_heads[kVideo] = start;
    if (older && older->link1() == start) {
        older->setLink1(nullptr);
        m_historyTails[kVideo] = older;
    } else {
        m_historyHeads[kVideo] = m_historyTails[kVideo] = nullptr;
    }
    // In the queue the messages link one way only.
    for (QKMessage* moved = start; moved; moved = moved->link1())
        moved->setLink2(nullptr);
    recountVideo();
}

bool PlaybackBuffer::moveServerSeekStartBack()
{
    QKMessage* const newest = m_historyTails[kVideo];
    if (!newest)
        return false;
    QKMessage* const start = isAvcMessage(newest) ? newest->link2() : newest;
    if (!start || videoCommandCode(*start) != kServerSeekStart)
        return false;
    QKMessage* const older = start->link2();
    newest->setLink1(m_heads[kVideo]);
    if (!m_heads[kVideo])
        m_tails[kVideo] = newest;
    m_heads[kVideo] = start;
    if (older) {
        older->setLink1(nullptr);
        m_historyTails[kVideo] = older;
    } else {
        m_historyHeads[kVideo] = m_historyTails[kVideo] = nullptr;
    }
    for (QKMessage* moved = start; moved && moved != newest->link1(); moved = moved->link1())
        moved->setLink2(nullptr);
    recountVideo();
    return true;
}

void PlaybackBuffer::recountVideo()
{
    // The counts follow what a take of each message will subtract.
    m_eosCount = 0;
    m_nalCount = 0;
    for (const QKMessage* message = m_heads[kVideo]; message; message = message->link1()) {
        if (isAvcEndOfSequence(*message))
            ++m_eosCount;
        else if (isAvcCodedUnit(*message))
            ++m_nalCount;
    }
}

void PlaybackBuffer::pushVideoFront(QKMessage* message)
{
    message->setLink2(nullptr);
    message->setLink1(m_heads[kVideo]);
    if (!m_heads[kVideo])
        m_tails[kVideo] = message;
    m_heads[kVideo] = message;
}

void PlaybackBuffer::insertVideoAfter(QKMessage* after, QKMessage* message)
{
    message->setLink2(nullptr);
    message->setLink1(after->link1());
    after->setLink1(message);
    if (m_tails[kVideo] == after)
        m_tails[kVideo] = message;
}

bool PlaybackBuffer::rewindIntoHistory()
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    if (!m_owner || !m_owner->historyInUse())
        return false;
    QKMessage* const queueHead = m_heads[kVideo];
    QKMessage* const newest = m_historyTails[kVideo];
    if (!queueHead || !isAvcMessage(newest))
        return false;
    const uint32_t landing = timeOf(*queueHead);
    QKMessage* start = nullptr;
    if (isKeyFrame(*queueHead)) {
        // The queue already begins where decoding can: nothing comes from the history.
        start = queueHead;
    } else {
        for (QKMessage* walk = newest; walk && !start; walk = walk->link2()) {
            if (isKeyFrame(*walk))
                start = walk;
        }
        if (start)
            moveVideoHistoryBack(start);
        moveServerSeekStartBack();
        if (!start) {
            recountVideo();
            return false;
        }
    }
    QKMessage* header = nullptr;
    for (QKMessage* walk = m_historyTails[kVideo]; walk && !header; walk = walk->link2()) {
        if (isAvcHeader(*walk))
            header = walk;
    }
    if (!header)
        header = m_savedVideoHeader;
    QKMessage* clone = header ? cloneMessage(*header) : nullptr;
    if (clone)
        pushVideoFront(clone);
    QKMessage* const seekStart = newCommandFrame(kReplayStart, landing, m_heads[kVideo]);
    if (!seekStart) {
        recountVideo();
        return false;
    }
    pushVideoFront(seekStart);

    QKMessage* last = seekStart;
    if (seekStart->link1() && timeOf(*seekStart->link1()) <= landing) {
        for (QKMessage* walk = seekStart; walk;) {
            QKMessage* next = walk->link1();
            if (next && isVideoMessage(*next) && isServerSeekCommand(*next)) {
                walk->setLink1(next->link1());
                if (m_tails[kVideo] == next)
                    m_tails[kVideo] = walk;
                media::releaseQKMessage(next);
            }
            const uint32_t own = timeOf(*walk);
            const bool early = own <= landing;
            if (early)
                setOverrideTime(*walk, own);
            if (isAvcMessage(walk) && walk->dataBytes() >= 5 && frameTypeOf(*walk) != 5) {
                const uint32_t raw = compositionField(*walk);
                if (walk->option2() == -1)
                    walk->setOption2(int32_t(raw));
                const int64_t shifted = int64_t(signed24(raw)) - (int64_t(landing) - int64_t(own));
                writeCompositionField(*walk, uint32_t(shifted) & 0xFF'FFFF);
            }
            if (early) {
                walk->setTimestamp(landing);
                if (isAvcHeader(*walk) && walk != clone)
                    walk->setTimestamp(uint32_t(overrideTime(*walk)));
            }
            last = walk;
            next = walk->link1();
            if (!next || !next->link1() || timeOf(*next->link1()) > landing)
                break;
            walk = next;
        }
    }
    if (QKMessage* const seekEnd = newCommandFrame(kReplayEnd, landing, last->link1() ? last->link1() : last))
        insertVideoAfter(last, seekEnd);
    m_rewindPending = 0;
    recountVideo();
    return true;
}

int64_t PlaybackBuffer::stepTarget(int32_t frames)
{
    Gelmo::CriticalSectionGuard guard(m_lock);
    const uint32_t shown = uint32_t(m_shownTime);
    const auto forwardBy = [](QKMessage* from, int64_t places) {
        for (; from && places > 0; --places)
            from = from->link1();
        return from;
    };
    const auto backBy = [](QKMessage* from, int64_t places) {
        for (; from && places > 0; --places)
            from = from->link2();
        return from;
    };
    const auto timeOrNone = [](const QKMessage* message) {
        return message ? int64_t(timeOf(*message)) : int64_t(-1);
    };
    const auto stepBefore = [](const QKMessage& message) { return int32_t(timeOf(message) - 5); };
    QKMessage* const queued = m_heads[kVideo];
    if (frames >= 1) {
        const int64_t n = frames;
        if (!queued)
            return timeOrNone(forwardBy(m_heads[kAudio], n - 1));
        if (n == 1) {
            m_stepTarget = m_shownTime == -1 ? 0 : int32_t(shown + 3);
            return timeOf(*queued);
        }
        if (!isAvcMessage(queued))
            return timeOrNone(forwardBy(queued, n - 1));
        const uint32_t headTime = timeOf(*queued);
        int64_t count = n;
        QKMessage* mark = nullptr;
        if (shown >= headTime) {
            mark = queued;
            while (mark && timeOf(*mark) < shown)
                mark = mark->link1();
        } else {
            mark = queued;
            QKMessage* inHistory = m_historyTails[kVideo];
            while (inHistory && timeOf(*inHistory) > headTime)
                inHistory = inHistory->link2();
            if (inHistory && shown < timeOf(*inHistory)) {
                int64_t later = 0;
                for (QKMessage* walk = inHistory; walk && timeOf(*walk) > shown; walk = walk->link2())
                    ++later;
                count = n - later;
                if (count < 0) {
                    if (QKMessage* const frame = backBy(inHistory, -count))
                        m_stepTarget = stepBefore(*frame);
                }
            }
        }
        QKMessage* answer = queued;
        for (int64_t places = count - 1; places > 0; --places) {
            answer = answer->link1();
            if (!answer)
                return -1;
            if (isAvcMessage(mark))
                mark = mark->link1();
        }
        if (isAvcMessage(mark) && count >= 0)
            m_stepTarget = mark->link1() ? stepBefore(*mark->link1()) : stepBefore(*mark);
        return timeOf(*answer);
    }
    if (frames == 0)
        return -1;
    int64_t count = -int64_t(frames);
    QKMessage* const newest = m_historyTails[kVideo];
    if (!newest)
        return timeOrNone(m_historyTails[kAudio]);
    if (!isAvcMessage(newest))
        return timeOrNone(backBy(newest, count));
    const uint32_t newestTime = timeOf(*newest);
    QKMessage* mark = nullptr;
    if (newestTime < shown + 2) {
        mark = newest;
        QKMessage* ahead = queued;
        while (ahead && timeOf(*ahead) < newestTime)
            ahead = ahead->link1();
        if (ahead && timeOf(*ahead) < shown) {
            int64_t earlier = 0;
            for (QKMessage* walk = ahead; walk && timeOf(*walk) < shown; walk = walk->link1())
                ++earlier;
            count -= earlier;
            if (count < 0) {
                if (QKMessage* const frame = forwardBy(ahead, -count))
                    m_stepTarget = stepBefore(*frame);
            }
        }
    } else {
        mark = newest;
        while (mark && timeOf(*mark) > shown + 2)
            mark = mark->link2();
        if (!mark)
            return -1;
    }
    QKMessage* target = newest;
    if (queued) {
        while (target && timeOf(*target) >= timeOf(*queued))
            target = target->link2();
    }
    if (!target)
        return -1;
    if (count <= 0) {
        if (count == 0 && isAvcMessage(mark))
            m_stepTarget = stepBefore(*mark);
        return timeOf(*target);
    }
    for (; count > 0; --count) {
        target = target->link2();
        if (isAvcMessage(mark))
            mark = mark->link2();
        if (!target || !mark)
            return -1;
    }
    if (isAvcMessage(mark))
        m_stepTarget = stepBefore(*mark);
    return timeOf(*target);
}

} // namespace vello
