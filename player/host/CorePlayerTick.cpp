// One tick of the player: the frame gate, the per-frame services with the due test and
// the streaming-sound synchronisation, the frame advance, the display update; and the
// sound-completion notices the services and the advance deliver.
#include "player/host/ASyncManager.h"
#include "player/host/IntervalMgr.h"
#include "player/glyphs/Vavuviz.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/display/DisplayList.h"
#include "player/display/ThreadLists.h"
#include "player/host/CoreGlobals.h"
#include "net/http/security/PolicyFileManager.h"
#include "player/host/CorePlayer.h"
#include "player/host/PlayerEntry.h"
#include "player/host/Profiler.h"
#include "player/host/TickSeams.h"

#include "player/sound/MicrophoneManager.h"
#include "player/sound/PlatformSoundMix.h"
#include "player/sound/SoundChannel.h"

#include <algorithm>
#include <cmath>

namespace vello {

namespace {

double clockNow()
{
    return double(Gelmo::timerMilliseconds64());
}

// Lateness samples kept for the stream synchronisation, and the averages it acts on.
constexpr int32_t kLatenessSamples = 5;
constexpr int32_t kLeastLateness = 11;
constexpr int32_t kMostLateness = 999;
// A click is forgotten after this long.
constexpr int32_t kClickMemoryMs = 500;

// Runs on every way out of the tick's work: the flag, the plan and the signal, the
// counter.
class TickEnd {
public:
    TickEnd(CorePlayer& player, ASyncManager* queue, bool& signal)
        : m_player(player)
        , m_queue(queue)
        , m_signal(signal)
    {
    }
    TickEnd(const TickEnd&) = delete;
    TickEnd& operator=(const TickEnd&) = delete;
    ~TickEnd()
    {
        m_player.pacing().m_inTick = false;
        FramePacer& pacer = *m_player.pacing().framePacer();
        if (pacer.m_requestingFrames.load(std::memory_order_acquire)) {
            m_player.framePacing().planNextFrame();
            pacer.m_frameConsumedTime.store(clockNow(), std::memory_order_release);
            m_signal = true;
        }
        if (m_queue)
            m_queue->inTickCount.fetch_sub(1);
    }

private:
    CorePlayer& m_player;
    ASyncManager* m_queue;
    bool& m_signal;
};

} // namespace

int32_t FrameTick::messageBudget(double framePeriod)
{
    return int32_t(framePeriod * 0.33);
}

int32_t FrameTick::streamBlockMs(int32_t samples, int32_t rateCode)
{
    return (samples << (3 - (rateCode & 3))) * 10 / 441;
}

void FrameTick::tick(bool)
{
    if (m_player.m_life.m_shutDown)
        return;
    // The entry may tear the player down (after an abort): keep what is signalled after.
    const std::shared_ptr<FramePacer> pacer = m_player.m_pacing.m_pacer;
    bool signal = false;
    try {
        runPlayerEntry(&m_player, [this, &signal] {
            ++m_player.m_life.m_ticksRun;
            m_player.m_pacing.m_pacer->m_tickTime.store(clockNow(), std::memory_order_release);
            ASyncManager* const queue = m_player.existingMessageManager();
            if (queue)
                queue->inTickCount.fetch_add(1);
            m_player.m_pacing.m_inTick = true;
            TickEnd end(m_player, queue, signal);
            if (enterFrameGate() && doPlay() && advanceFrame()) {
                m_player.framePacing().updateDisplay();
                m_player.m_seams.frameStatistics->recordFrameStatistics(m_player);
                // A played frame's play ends with its statistics.
                if (Profiler* profiler = m_player.m_services.m_profiler.get())
                    profiler->markPlayEnd();
            }
        });
    } catch (...) {
        if (signal)
            pacer->m_frameConsumed.signal();
        throw;
    }
    if (signal)
        pacer->m_frameConsumed.signal();
}

bool FrameTick::enterFrameGate()
{
    // A live audio player is stopping its speaker: nothing may feed it meanwhile.
    if (m_player.sound().m_busy.load(std::memory_order_acquire))
        return false;
    const LifeState& life = m_player.m_life;
    if (life.m_blockCount > 0 || m_player.m_pacing.m_paused || m_player.m_pacing.m_modalSuspendCount > 0
        || life.m_suspendCount > 0 || life.m_deviceRequestActive)
        return false;
    if (ASyncManager* const queue = m_player.existingMessageManager()) {
        queue->serviceMessagesInTick(double(messageBudget(m_player.framePacing().rootFramePeriod())));
        queue->reapClients(&m_player);
        queue->pollClientsOfPlayer(&m_player);
    }
    if (!m_player.m_life.m_moviePlaying)
        return false;
    if (m_player.m_scriptRun.m_actionDepth != 0) {
        if (!m_player.m_pacing.m_paused)
            doPlay();
        return false;
    }
    m_player.framePacing().runPendingPurge();
    return true;
}

bool FrameTick::doPlay()
{
    Profiler* const profiler = m_player.m_services.m_profiler.get();
    if (profiler)
        profiler->markPlayStart();
    const bool frameDue = playServices();
    // A tick that plays no frame ends its play here; a played frame's ends with its
    // statistics.
    if (!frameDue && profiler)
        profiler->markPlayEnd();
    return frameDue;
}

bool FrameTick::playServices()
{
    if (m_player.movieReset().checkPlaybackAbort())
        return false;
    // The XML sockets' connects time out here, and the local connections of the shared
    // and then the per-user mailbox take a message in and post one out. The cameras'
    // instances take their pictures (a frame taken keeps the pacing awake), the settings'
    // per-frame service does nothing here, and the globals enable no host dialogs. The net
    // connections reap their ended transports, then run their pass (replies, queued
    // records, posted codes, ended transports reported).
    // The profiler delivers its chunks at the play's end. The microphones raise what their
    // capture threads recorded, the file references move their browse requests on and
    // deliver their transfers' events, and the shader jobs whose bands are done are finished.
    if (m_player.m_services.m_serviceSocketRecords)
        m_player.m_services.m_serviceSocketRecords(m_player);
    if (LocalConnectionService* shared = m_player.m_services.m_localConnections.get())
        shared->service();
    if (LocalConnectionService* perUser = m_player.m_services.m_localConnections2.get())
        perUser->service();
    if (CoreMicrophoneManager* microphones = m_player.microphoneInstances())
        microphones->serviceFrame();
    if (m_player.m_services.m_serviceCameras && m_player.m_services.m_serviceCameras(m_player))
        m_player.m_pacing.m_pacer->m_lastCameraActivity.store(clockNow(), std::memory_order_release);
    if (FileReferenceService* fileReferences = m_player.fileReferenceManager())
        fileReferences->service();
    if (ShaderJobService* shaderJobs = m_player.m_services.m_shaderJobs.get())
        shaderJobs->serviceFrame();
    if (NetConnectionService* connections = m_player.m_services.m_rtmpConnections.get())
        connections->serviceFrame();
    const auto now = int32_t(Gelmo::timerMilliseconds());
    PointerState& pointer = m_player.m_pointer;
    if (pointer.m_lastClickTime != 0 && pointer.m_lastClickTarget && now - pointer.m_lastClickTime > kClickMemoryMs) {
        pointer.m_lastClickTime = 0;
        pointer.m_lastClickTarget = nullptr;
    }
    m_player.m_pacing.m_tickTime = clockNow();
    m_player.m_pacing.m_pacer->m_tickTime.store(m_player.m_pacing.m_tickTime, std::memory_order_release);
    m_player.m_pacing.m_framesToAdvance = m_player.m_pacing.m_paused ? 0 : 1;
    m_player.m_sound.m_soundSyncThread = nullptr;
    // Open streams get their next blocks here, on the main thread; the mixing pass only
    // drains what was fed.
    if (!m_player.m_pacing.m_paused)
        ScriptThread::feedSoundStreams(&m_player);
    if (m_player.m_globals && m_player.m_globals->soundMix && !m_player.m_pacing.m_paused) {
        m_player.m_globals->soundMix->serviceChannels(&m_player);
        m_player.m_globals->soundMix->removeStoppedChannels();
        if (const std::optional<bool> due = syncToSoundStream())
            return *due;
    }
    const double dueTime = std::round(m_player.m_pacing.m_pacer->m_nextFrameTime.load(std::memory_order_acquire));
    if (m_player.m_pacing.m_tickTime < dueTime) {
        if (m_player.m_services.m_intervals)
            m_player.m_services.m_intervals->fireDueIntervals();
        dispatchSoundCompletions();
        return false;
    }
    return true;
}

std::optional<bool> FrameTick::syncToSoundStream()
{
    ScriptThread* timeline = nullptr;
    tickseams::StreamSync sync;
    {
        ScriptThreadList::Iterator walk(m_player.timelines().m_soundStreamThreads);
        while (ScriptThread* candidate = static_cast<ScriptThread*>(walk.next())) {
            sync = m_player.m_seams.streamSounds->streamSync(*candidate);
            if (sync.drives()) {
                timeline = candidate;
                break;
            }
        }
    }
    if (!timeline)
        return std::nullopt;
    m_player.m_pacing.m_framesToAdvance = sync.framePosition - timeline->curFrame;
    FramePacer& pacer = *m_player.m_pacing.m_pacer;
    const double dueTime = std::round(pacer.m_nextFrameTime.load(std::memory_order_acquire));
    if (m_player.m_version.currentSwfVersion() > 5) {
        m_player.m_stage.m_lateness[m_player.m_stage.m_latenessIndex] = int32_t(m_player.m_pacing.m_tickTime - dueTime);
        m_player.m_stage.m_latenessIndex = (m_player.m_stage.m_latenessIndex + 1) % kLatenessSamples;
        int32_t sum = 0;
        int32_t largest = 0;
        for (int32_t sample : m_player.m_stage.m_lateness) {
            sum += sample;
            largest = std::max(largest, sample);
        }
        const int32_t average = (sum - largest) / (kLatenessSamples - 1);
        const int32_t blockMs = streamBlockMs(sync.samplesPerBlock, sync.rateCode);
        if (average >= kLeastLateness && average <= kMostLateness && blockMs > 0) {
            const double period = m_player.framePacing().rootFramePeriod();
            m_player.m_pacing.m_framesToAdvance += (int32_t(period) + int32_t(std::lround(period / 2)) + average) / blockMs;
        } else if (largest != 0) {
            std::fill(std::begin(m_player.m_stage.m_lateness), std::end(m_player.m_stage.m_lateness), 0);
        }
    }
    m_player.m_sound.m_soundSyncThread = timeline;
    if (m_player.m_pacing.m_framesToAdvance >= 1)
        return true;
    if (!pacer.m_requestingFrames.load(std::memory_order_acquire))
        return false;
    // Plan the next frame at the stream's next block.
    if (!m_player.m_timers.m_alignToRefresh) {
        m_player.m_pacing.m_scheduledFrameTime = m_player.m_pacing.m_tickTime + sync.waitMs;
        pacer.m_nextFrameTime.store(m_player.m_pacing.m_scheduledFrameTime, std::memory_order_release);
    } else {
        m_player.m_pacing.m_scheduledFrameTime = m_player.m_pacing.m_tickTime + std::max(sync.waitMs, FramePacer::kRefreshPeriod);
        pacer.m_nextFrameTime.store(FramePacer::refreshBoundaryAtOrBefore(m_player.m_pacing.m_scheduledFrameTime),
                                    std::memory_order_release);
    }
    return false;
}

bool FrameTick::advanceFrame()
{
    Profiler* const profiler = m_player.m_services.m_profiler.get();
    if (profiler)
        profiler->markFrameStart();
    // Before the frames: the timing, the schedule, the caches, the counters.
    m_player.m_pacing.m_frameStartTime = int32_t(Gelmo::timerMilliseconds());
    m_player.m_timing.m_framesThisTick = m_player.m_pacing.m_framesToAdvance;
    m_player.framePacing().adaptRenderRate();
    m_player.framePacing().advanceFrameSchedule();
    // Bitmaps not drawn for long enough may be freed.
    m_player.m_render.stepBitmapCache();
    // Glyphs not drawn for 30 s of frame time leave the glyph renderer's caches.
    saffron::Vavuviz::ageForFrame(&m_player, uint32_t(int64_t(m_player.m_pacing.m_tickTime)));
    if (m_player.m_pacing.m_framesToAdvance > 1)
        m_player.m_timing.m_framesSkipped += m_player.m_pacing.m_framesToAdvance - 1;
    m_player.m_timing.m_framesAdvanced += std::max(m_player.m_pacing.m_framesToAdvance, 0);

    while (m_player.m_pacing.m_framesToAdvance > 0) {
        --m_player.m_pacing.m_framesToAdvance;
        {
            NewScriptThreadList::Iterator walk(m_player.timelines().m_newThreads);
            while (ScriptThread* timeline = static_cast<ScriptThread*>(walk.next())) {
                if (timeline != m_player.m_sound.m_soundSyncThread && !m_player.m_sound.m_ignoreSoundSync) {
                    const tickseams::StreamSync sync = m_player.m_seams.streamSounds->streamSync(*timeline);
                    // A timeline that follows its own stream waits for the sound.
                    if (sync.attached && !(sync.overrideSync || (sync.blockReady && sync.framePosition >= timeline->curFrame)))
                        continue;
                }
                timeline->advanceTimelines(1);
            }
        }
        if (m_player.m_sound.m_soundStreamsChanged) {
            m_player.m_sound.m_soundStreamsChanged = false;
            // The mixer's thread reads the sound records of the playing streams.
            std::optional<Gelmo::CriticalSectionGuard> mixerLock;
            if (m_player.m_globals)
                mixerLock.emplace(m_player.m_globals->soundLock);
            NewScriptThreadList::Iterator walk(m_player.timelines().m_newThreads);
            while (ScriptThread* timeline = static_cast<ScriptThread*>(walk.next())) {
                if (timeline->soundStream)
                    timeline->refreshSoundStream();
            }
        }
        if (m_player.avmCore() && m_player.m_displayLists) {
            DisplayListManager::Cursor lists(*m_player.m_displayLists.get());
            while (DisplayList* list = lists.next())
                m_player.m_seams.scriptEnvironment->enterFrameEvent(m_player, *list);
        }
        m_player.frameAdvancedHook();
        if (m_player.m_services.m_intervals)
            m_player.m_services.m_intervals->fireFrameIntervals();
        dispatchSoundCompletions();
        if (m_player.deferredActions() && m_player.actions())
            m_player.actions()->prependAll(*m_player.deferredActions());
        m_player.abortPendingActions(0);
        if (m_player.avmCore())
            m_player.m_seams.scriptEnvironment->executeQueued(m_player);
        completeLoads();
    }

    // After the frames: the requests the frames posted, then the policy files they made
    // start loading.
    m_player.urlRequests().processUrlRequests(false);
    m_player.urlStreamQueue().startQueued();
    if (PolicyFileManager* policyFiles = m_player.policyFileManager())
        policyFiles->service();
    m_player.movieReset().flushSharedObjects(2);
    if (m_player.m_displayLists) {
        DisplayListManager::Cursor lists(*m_player.m_displayLists.get());
        while (DisplayList* list = lists.next())
            m_player.m_seams.textFields->autoScrollSelection(*list);
    }
    // Fields bound to variables written since the last frame show their new values.
    m_player.flushBoundVariables();
    if (!m_player.m_pointer.m_mouseTestDisabled && m_player.m_pointer.m_pointerState == 1 && m_player.m_displayLists) {
        DisplayListManager::Cursor lists(*m_player.m_displayLists.get());
        while (DisplayList* list = lists.next()) {
            if (list->view && list == m_player.m_pointer.m_pointerDisplayList && !list->nativeWindow)
                m_player.m_seams.mouse->handleMouseEvent(m_player, *list, 2, m_player.m_pointer.m_mousePosition.x,
                                                         m_player.m_pointer.m_mousePosition.y, 0);
        }
    }
    if (profiler)
        profiler->markFrameEnd();
    return true;
}

void FrameTick::dispatchSoundCompletions()
{
    while (CSoundChannel* taken = m_player.takeCompletedChannel()) {
        // The list's reference, dropped at the end of the step.
        const CountedPtr<CSoundChannel> channel = CountedPtr<CSoundChannel>::adopt(taken);
        if (ScriptSoundObject* object = channel->m_soundObject)
            object->soundComplete();
        if (SoundChannelLink* object = channel->m_scriptChannel) {
            object->soundComplete();
            channel->m_scriptChannel = nullptr;
        }
    }
}

} // namespace vello
