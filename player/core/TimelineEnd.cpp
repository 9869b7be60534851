// What a timeline holds beside its tags (its face for the mixer, its action lists, its
// sound-player record) and its end, in the order that keeps the mixing pass and the
// player's lists from ever seeing a half-gone timeline.

#include "player/core/SCharacter.h"
#include "player/core/ScriptPlayer.h"
#include "player/core/ScriptThread.h"
#include "player/core/SoundStream.h"
#include "player/core/TimelineSound.h"
#include "player/display/ActionList.h"
#include "player/host/CorePlayer.h"

#include "media/audio/SoundMix.h"

#include "memory/CriticalSection.h"
#include "memory/GC.h"

namespace vello {

namespace {

// During a collection another collected object may already be finalised: a timeline
// deletes one only while it still waits for its destructor.
bool stillLive(const Gelmo::GC* collector, const void* object)
{
    return object && (!collector->isCollecting() || Gelmo::GC::isFinalized(object));
}

} // namespace

CorePlayer* ScriptThread::owningPlayer() const
{
    if (splayer)
        return splayer;
    return player ? player->splayer : nullptr;
}

BehaviorListScriptThread::BehaviorListScriptThread(CorePlayer* owner)
    : ScriptThread(owner)
{
    m_behaviors.owner = this;
}

TimelineSoundFace* ScriptThread::soundFace()
{
    if (!soundFaceRecord) {
        soundFaceRecord = new TimelineSoundFace();
        soundFaceRecord->timeline = this;
    }
    TimelineSoundFace& face = *soundFaceRecord;
    CorePlayer* owner = owningPlayer();
    face.player = owner;
    face.movie = player;
    ScriptPlayer* root = owner ? owner->m_rootMovie : nullptr;
    face.mainTimeline = root == static_cast<ScriptThread*>(this) ? &face : root ? root->soundFace() : nullptr;
    face.hasDisplayObject = rootObject != nullptr;
    return &face;
}

TimelineActionLists* ScriptThread::getActionLists()
{
    if (TimelineActionLists* lists = actionLists.value())
        return lists;
    CorePlayer* owner = owningPlayer();
    if (!owner)
        return nullptr;
    Gelmo::GC* gc = owner->gc();
    auto* lists = new (gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) TimelineActionLists();
    for (Gelmo::WriteBarrier<ActionList>& list : lists->lists)
        list.set(gc, lists, new (gc, Gelmo::GCAllocFlags::ContainsPointers) ActionList());
    actionLists.set(gc, this, lists);
    return lists;
}

TimelineSoundPlayer* ScriptThread::startSoundPlayer(const void* settings, SCharacter* character)
{
    CorePlayer* owner = owningPlayer();
    if (soundPlayer && soundPlayer->character() != character)
        releaseSoundPlayer();
    if (!soundPlayer) {
        if (!owner)
            return nullptr;
        soundPlayer = new TimelineSoundPlayer(owner, character);
    }
    soundPlayer->start(settings, this);
    return soundPlayer;
}

void ScriptThread::releaseSoundPlayer()
{
    if (!soundPlayer)
        return;
    soundPlayer->release();
    delete soundPlayer;
    soundPlayer = nullptr;
}

ScriptThread::~ScriptThread()
{
    CorePlayer* const owner = owningPlayer();
    // Only a mixer that exists: a dying timeline makes none.
    CoreSoundMix* const mixer = owner ? owner->timelineSoundMix(false) : nullptr;

    scriptLen = 0;
    stopStreamSound();
    // The sounds the timeline started play on as its movie's, or as no timeline's.
    if (mixer && soundFaceRecord) {
        ScriptPlayer* root = owner->m_rootMovie;
        soundFaceRecord->mainTimeline = root && root->soundFaceRecord && root != static_cast<ScriptThread*>(this)
            ? root->soundFaceRecord
            : soundFaceRecord;
        mixer->retargetTimeline(soundFaceRecord);
    }
    delete soundStream;
    soundStream = nullptr;

    if (ScriptThreadObserver* second = observers[1])
        second->timelineEnds(this);
    if (ScriptThreadObserver* first = observers[0])
        first->timelineEnds(this);
    // A mixing pass in progress may still hold the timeline's face: it ends first.
    if (mixer)
        Gelmo::CriticalSectionGuard pass(mixer->soundLock());
    observers[0] = observers[1] = nullptr;
    delete soundFaceRecord;
    soundFaceRecord = nullptr;

    releaseSoundPlayer();
    // The player forgets the timeline: its queued work, its contexts, its requests and
    // its lists.
    if (splayer && newThreadSlot != 0 && !splayer->beingDestroyed())
        splayer->removeThread(this);
    if (ScriptThreadLifeHandle* life = lifeHandle) {
        life->timeline = nullptr;
        life->release();
        lifeHandle = nullptr;
    }

    if (TimelineActionLists* lists = actionLists.value()) {
        Gelmo::GC* collector = Gelmo::GC::getGC(lists);
        for (int32_t i = TimelineActionLists::kCount - 1; i >= 0; --i) {
            ActionList* list = lists->lists[i].value();
            if (stillLive(collector, list))
                delete list;
        }
        // During a collection the sweep takes the record.
        if (!collector->isCollecting())
            collector->free(lists);
    }
    scriptObject = nullptr;
    rootObject = nullptr;
    altPlayer = nullptr;
    player = nullptr;
}

} // namespace vello
