#include "player/sound/SoundMix.h"

#include "player/core/CString.h"
#include "player/core/SCharacter.h"
#include "player/objects/ScriptObject.h"
#include "net/http/security/SecurityContext.h"
#include "player/sound/PlatformSoundMix.h"
#include "player/sound/SoundChannel.h"
#include "player/sound/SoundHost.h"

#include "memory/RuntimeClocks.h"
#include "memory/SystemAlloc.h"

#include <cstring>

namespace vello {

using media::SSound;

CoreSoundMix::CoreSoundMix(Gelmo::CriticalSection& soundLock)
    : m_soundLock(soundLock)
{
}

CoreSoundMix::~CoreSoundMix()
{
    freeBuffers();
}

void CoreSoundMix::setOutputShape(uint32_t format, int32_t bufferCount, int32_t bufferBytes)
{
    m_outputFormat = format;
    m_outputBufferCount = bufferCount;
    m_samplesPerPass = (bufferBytes / media::soundBytesPerFrame(format)) << media::soundRateShift(format);
}

bool CoreSoundMix::queueIsOpen()
{
    return getPlatform()->isQueueOpen();
}

// ---- The list.

bool CoreSoundMix::addChannel(CSoundChannel* channel, int32_t swfVersion)
{
    bool refused;
    {
        Gelmo::CriticalSectionGuard guard(m_soundLock);
        int32_t live = 0;
        int32_t oldMovies = 0;
        for (CSoundChannel* c = m_channels; c; c = c->m_next) {
            if (c->isStopped())
                continue;
            ++live;
            if (c->m_swfVersion < 8)
                ++oldMovies;
        }
        refused = (swfVersion <= 7 && oldMovies >= kMaxOldMovieChannels) || live >= kMaxLiveChannels;
    }
    if (refused) {
        // A SyncStop that cannot join still stops its sound.
        if (!channel->m_streamFill && (channel->m_syncFlags & CSoundChannel::kSyncStop) && channel->m_sound)
            stopSound(channel->m_sound);
        return false;
    }
    if (!queueIsOpen()) {
        openOutput();
        if (!queueIsOpen()) {
            stopAll();
            return false;
        }
    } else {
        Gelmo::CriticalSectionGuard guard(m_soundLock);
        m_idlePasses = 0;
    }
    if (channel->m_scriptChannel) {
        Gelmo::CriticalSectionGuard guard(m_soundLock);
        m_capture = true;
    }
    if (!channel->m_deferredStart && !startChannel(channel))
        return false;
    channel->m_havePreviousFrame = false;
    channel->m_swfVersion = swfVersion;

    Gelmo::CriticalSectionGuard guard(m_soundLock);
    removeStoppedChannels();
    channel->addRef();
    channel->m_mixer = this;
    CSoundChannel** tail = &m_channels;
    while (*tail)
        tail = &(*tail)->m_next;
    *tail = channel;
    channel->m_player->sound().changeSoundActivity(true);
    return true;
}

void CoreSoundMix::removeStoppedChannels()
{
    Gelmo::CriticalSectionGuard guard(m_soundLock);
    CSoundChannel** link = &m_channels;
    while (CSoundChannel* channel = *link) {
        if (!channel->isStopped()) {
            link = &channel->m_next;
            continue;
        }
        if (channel->m_swfVersion >= 10) {
            channel->m_playedSamples += channel->m_bufferSamples[0] + channel->m_bufferSamples[1];
            channel->m_bufferSamples[0] = channel->m_bufferSamples[1] = 0;
            channel->m_lastBufferSamples = 0;
        }
        channel->m_player->sound().changeSoundActivity(false);
        *link = channel->m_next;
        channel->m_stop.store(0, std::memory_order_relaxed);
        channel->m_next = nullptr;
        channel->m_mixer = nullptr;
        if (!channel->isCompleted()) {
            channel->m_scriptChannel = nullptr;
            channel->release();
        } else if (!channel->m_soundObject && !channel->m_scriptChannel) {
            channel->release();
        } else {
            channel->m_player->addCompletedSound(channel);
        }
    }
}

void CoreSoundMix::stopChannel(CSoundChannel* channel)
{
    channel->m_stop.store(1, std::memory_order_relaxed);
    removeStoppedChannels();
}

template <class Match>
void CoreSoundMix::stopMatching(Match match)
{
    {
        Gelmo::CriticalSectionGuard guard(m_soundLock);
        for (CSoundChannel* c = m_channels; c; c = c->m_next)
            if (match(*c))
                c->m_stop.store(1, std::memory_order_relaxed);
    }
    removeStoppedChannels();
}

void CoreSoundMix::stopSound(const SSound* sound)
{
    stopMatching([sound](const CSoundChannel& c) { return c.m_sound == sound; });
}

void CoreSoundMix::stopTimelineSounds(const SoundTimeline* timeline, const char* name)
{
    stopMatching([&](const CSoundChannel& c) {
        if (c.m_startingTimeline != timeline)
            return false;
        if (!name)
            return true;
        const char* exportName = c.m_soundCharacter ? c.m_soundCharacter->exportName : nullptr;
        return exportName && stringEqualNoCase(exportName, name);
    });
}

void CoreSoundMix::stopAll()
{
    stopMatching([](const CSoundChannel&) { return true; });
}

void CoreSoundMix::stopPlayerChannels(const SoundHost* player)
{
    stopMatching([player](const CSoundChannel& c) { return c.m_player == player; });
}

void CoreSoundMix::stopAccessibleChannels(const SecurityContext* context, const SoundHost* player)
{
    stopMatching([&](const CSoundChannel& c) {
        return c.m_player == player && context && context->canAccessOld(c.securityContext());
    });
}

void CoreSoundMix::stopMovieChannels(const ScriptPlayer* movie)
{
    if (!movie)
        return;
    stopMatching([movie](const CSoundChannel& c) {
        if (c.m_scriptChannel && c.m_scriptChannel->movie() == movie)
            return true;
        if (c.m_owningTimeline && c.m_owningTimeline->movie == movie)
            return true;
        return c.securityContext() && c.securityContext()->getScriptPlayer() == movie;
    });
}

void CoreSoundMix::forgetSoundObject(const ScriptSoundObject* object)
{
    if (!object)
        return;
    Gelmo::CriticalSectionGuard guard(m_soundLock);
    for (CSoundChannel* c = m_channels; c; c = c->m_next) {
        if (c->m_soundObject == object)
            c->m_soundObject = nullptr;
    }
}

bool CoreSoundMix::soundsInaccessible(const SecurityContext* context)
{
    Gelmo::CriticalSectionGuard guard(m_soundLock);
    for (CSoundChannel* c = m_channels; c; c = c->m_next)
        if (!context || !context->canAccessOld(c->securityContext()))
            return true;
    return false;
}

bool CoreSoundMix::isSoundPlaying(const SSound* sound)
{
    Gelmo::CriticalSectionGuard guard(m_soundLock);
    for (CSoundChannel* c = m_channels; c; c = c->m_next)
        if (c->m_sound == sound && !c->isStopped())
            return true;
    return false;
}

bool CoreSoundMix::hasPlayerChannels(const SoundHost* player)
{
    Gelmo::CriticalSectionGuard guard(m_soundLock);
    for (CSoundChannel* c = m_channels; c; c = c->m_next)
        if (c->m_player == player)
            return true;
    return false;
}

void CoreSoundMix::retargetTimeline(const SoundTimeline* timeline)
{
    Gelmo::CriticalSectionGuard guard(m_soundLock);
    for (CSoundChannel* c = m_channels; c; c = c->m_next) {
        if (c->m_owningTimeline != timeline)
            continue;
        SoundTimeline* main = timeline->mainTimeline;
        c->m_owningTimeline = main == timeline ? nullptr : main;
    }
}

// ---- Starting and servicing channels.

bool CoreSoundMix::startChannel(CSoundChannel* channel)
{
    SSound* sound = channel->m_sound;
    if (!sound)
        return false;
    // A stream with a borrowed decompressor makes none of its own.
    if (!(channel->m_streamFill && channel->m_borrowedDecomp)) {
        channel->m_decomp = channel->m_player->createSoundDecomp(sound->formatCode());
        if (!channel->m_decomp)
            return false;
    }
    channel->m_bufferSamples[0] = channel->m_bufferSamples[1] = 0;
    channel->m_lastBufferSamples = 0;
    if (channel->m_streamFill) {
        channel->m_bufferStartTime = Gelmo::timerMilliseconds();
        channel->decompressor()->setSound(sound, true, sound->m_countSamples);
        return true;
    }
    if (channel->m_syncFlags & CSoundChannel::kSyncStop) {
        stopChannel(channel);
        stopSound(sound);
        return false;
    }
    if ((channel->m_syncFlags & CSoundChannel::kSyncNoMultiple) && isSoundPlaying(sound)) {
        stopChannel(channel);
        return false;
    }
    const int32_t s = media::soundRateShift(sound->m_format);
    channel->m_currentPosition = channel->m_inPoint >> s;
    channel->m_endPosition = std::min(channel->m_outPoint >> s, sound->m_sampleCount);
    channel->m_envelopePosition = 0;
    if (channel->m_endPosition <= channel->m_currentPosition) {
        stopChannel(channel);
        return false;
    }
    channel->m_decomp->setSound(sound, true, false);
    if (channel->m_scriptChannel)
        channel->m_scriptChannel->requestSampleData(*channel);
    channel->m_decomp->decompress(nullptr, channel->m_currentPosition);
    return true;
}

namespace {

// The transform of a channel owned by a timeline: the stream states of the sprite
// ancestors, innermost first, then the player's global transform.
media::SoundXform timelineXform(const SoundTimeline& timeline)
{
    media::SoundXform xform;
    if (!timeline.hasDisplayObject) {
        xform = timeline.streamXform;
    } else {
        for (const SoundTimeline* t = &timeline; t; t = t->parent)
            if (t->spriteKind)
                media::concatSoundXform(xform, xform, t->streamXform);
    }
    if (timeline.player)
        media::concatSoundXform(xform, xform, timeline.player->sound().m_globalSoundXform);
    return xform;
}

} // namespace

void CoreSoundMix::serviceChannels(SoundHost* player)
{
    Gelmo::CriticalSectionGuard guard(m_soundLock);
    for (CSoundChannel* c = m_channels; c;) {
        // A script's "sampleData" listener may stop the channel it is asked for: it stays
        // alive to the end of its step, and a channel that left the list sends the walk
        // back to the head.
        const CountedPtr<CSoundChannel> held(c);
        if (c->m_deferredStart) {
            if (!c->m_sound || c->m_sound->m_format == 0) {
                c = c->m_next;
                continue;
            }
            if (!startChannel(c) || !c->isListed()) {
                c = m_channels; // the failed channel left the list
                continue;
            }
            c->m_deferredStart = false;
        }
        if (c->m_sound && c->m_sound->formatCode() == media::kSoundScript && c->m_scriptChannel &&
            c->m_scriptChannel->player() == player) {
            c->m_scriptChannel->requestSampleData(*c);
            if (!c->isListed()) {
                c = m_channels;
                continue;
            }
        }
        if (SoundTimeline* owning = c->m_owningTimeline) {
            owning->refresh();
            c->m_timelineXform = timelineXform(*owning);
        }
        if (c->m_streamTimeline && c->m_streamTimeline->streamStop)
            c->m_streamStopSeen.store(1, std::memory_order_relaxed);
        if (ScriptSoundObject* object = c->m_soundObject) {
            const int32_t position = c->m_soundObjectPosition.exchange(-1, std::memory_order_relaxed);
            if (position >= 0)
                object->position = position;
            object->position += c->m_soundObjectGrowth.exchange(0, std::memory_order_relaxed);
        }
        c = c->m_next;
    }
}

// ---- The output.

void CoreSoundMix::openOutput()
{
    if (queueIsOpen())
        return;
    {
        Gelmo::CriticalSectionGuard guard(m_soundLock);
        m_idlePasses = 0;
    }
    m_opening = true;
    allocBuffers();
    if (!m_outputBuffers[0] || !m_outputBuffers[1])
        closeOutput();
    else
        getPlatform()->openQueue(m_outputFormat);
    m_opening = false;
    Gelmo::CriticalSectionGuard guard(m_soundLock);
    if (m_channels)
        m_channels->m_player->sound().changeSoundActivity(true);
}

void CoreSoundMix::closeOutput()
{
    if (!queueIsOpen())
        return;
    {
        Gelmo::CriticalSectionGuard guard(m_soundLock);
        if (m_channels)
            m_channels->m_player->sound().changeSoundActivity(false);
    }
    // Not under the sound lock: closing waits for a callback that may be waiting for it.
    getPlatform()->closeQueue();
    Gelmo::CriticalSectionGuard guard(m_soundLock);
    for (OutputRecord& record : m_records)
        record.queued = false;
    for (CSoundChannel* c = m_channels; c; c = c->m_next)
        c->m_bufferStartTime = 0;
}

void CoreSoundMix::closeIfIdle()
{
    if (int64_t(m_idlePasses) * m_samplesPerPass >= 441'001 && closeWhenIdle())
        closeOutput();
}

void CoreSoundMix::pausePlayer(const SoundHost* player)
{
    if (!queueIsOpen())
        return;
    bool onlyTheirs = true;
    {
        Gelmo::CriticalSectionGuard guard(m_soundLock);
        for (CSoundChannel* c = m_channels; c; c = c->m_next)
            onlyTheirs = onlyTheirs && c->m_player == player;
    }
    if (onlyTheirs)
        closeOutput();
}

void CoreSoundMix::pauseChannel(const CSoundChannel* channel)
{
    if (!queueIsOpen())
        return;
    bool only;
    {
        Gelmo::CriticalSectionGuard guard(m_soundLock);
        only = m_channels == channel && channel->m_next == nullptr;
    }
    if (only)
        closeOutput();
}

void CoreSoundMix::resumePlayer(const SoundHost* player)
{
    if (queueIsOpen())
        return;
    bool found = false;
    {
        Gelmo::CriticalSectionGuard guard(m_soundLock);
        for (CSoundChannel* c = m_channels; c && !found; c = c->m_next) {
            if (c->m_player == player) {
                c->m_fadeIn = true;
                found = true;
            }
        }
    }
    if (found)
        openOutput();
}

void CoreSoundMix::resumeChannel(CSoundChannel* channel)
{
    if (queueIsOpen() || channel->m_mixer != this)
        return;
    {
        Gelmo::CriticalSectionGuard guard(m_soundLock);
        channel->m_fadeIn = true;
        channel->m_bufferStartTime = Gelmo::timerMilliseconds();
    }
    openOutput();
}

void CoreSoundMix::fillBuffer(int32_t index, bool silent)
{
    if (index < 0 || index >= kOutputBuffers || !m_outputBuffers[index])
        return;
    PlatformSoundMix* platform = getPlatform();
    if (silent)
        media::fillSoundSilence(m_outputBuffers[index], m_framesPerBuffer, m_outputFormat);
    else
        mixBuffer(index);
    m_records[index].queued = true;
    platform->enqueue(m_records[index]);
}

void CoreSoundMix::bufferQueued(int32_t index, uint32_t delayMilliseconds)
{
    m_records[index].queued = false;
    const uint32_t start = Gelmo::timerMilliseconds() + delayMilliseconds;
    for (CSoundChannel* c = m_channels; c; c = c->m_next) {
        const int32_t mixed = c->m_bufferSamples[index];
        c->m_playedSamples += mixed;
        c->m_lastBufferSamples = mixed;
        if (c->m_ended && mixed == 0)
            c->m_drained = true;
        c->m_bufferStartTime = start;
        c->m_bufferSamples[index] = 0;
    }
}

// ---- Buffers.

uint8_t* CoreSoundMix::nextChannelBuffer()
{
    if (m_nextChannelBuffer >= kPoolBuffers)
        return nullptr;
    uint8_t*& buffer = m_pool[m_nextChannelBuffer++];
    if (!buffer)
        buffer = static_cast<uint8_t*>(Gelmo::systemAlloc(size_t(m_channelBufferSize), Gelmo::AllocFlags::Zero));
    return buffer;
}

void CoreSoundMix::allocBuffers()
{
    Gelmo::CriticalSectionGuard guard(m_soundLock);
    const int32_t frames = m_samplesPerPass >> media::soundRateShift(m_outputFormat);
    if (!m_outputBuffers[0] || frames != m_framesPerBuffer) {
        freeBuffers();
        m_framesPerBuffer = frames;
        m_bytesPerBuffer = frames * media::soundBytesPerFrame(m_outputFormat);
        for (int32_t i = 0; i < kOutputBuffers; ++i) {
            m_outputBuffers[i] = static_cast<uint8_t*>(Gelmo::systemAlloc(size_t(m_bytesPerBuffer)));
            m_records[i] = OutputRecord{};
            m_records[i].data = m_outputBuffers[i];
            m_records[i].size = m_bytesPerBuffer;
            m_records[i].index = i;
        }
    }
    m_channelBufferSize = m_samplesPerPass * media::kOutputBytesPerFrame;
}

void CoreSoundMix::freeBuffers()
{
    Gelmo::CriticalSectionGuard guard(m_soundLock);
    for (uint8_t*& buffer : m_outputBuffers) {
        Gelmo::systemFree(buffer);
        buffer = nullptr;
    }
    for (uint8_t*& buffer : m_pool) {
        Gelmo::systemFree(buffer);
        buffer = nullptr;
    }
    for (OutputRecord& record : m_records)
        record.queued = false;
    std::memset(m_leftSnapshot, 0, sizeof m_leftSnapshot);
    std::memset(m_rightSnapshot, 0, sizeof m_rightSnapshot);
}

void CoreSoundMix::destroy()
{
    stopAll();
    closeOutput();
    freeBuffers();
    getPlatform()->teardown();
}

void CoreSoundMix::enableCapture()
{
    Gelmo::CriticalSectionGuard guard(m_soundLock);
    m_capture = true;
}

} // namespace vello
