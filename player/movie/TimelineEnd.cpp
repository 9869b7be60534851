// What a timeline holds beside its tags (its face for the mixer, its action lists, its
// sound-player record) and its end, in the order that keeps the mixing pass and the
// player's lists from ever seeing a half-gone timeline.

#include "player/core/SCharacter.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/movie/SoundStream.h"
#include "player/movie/TimelineSound.h"
#include "player/display/ActionList.h"
#include "player/display/SObject.h"
#include "player/movie/MovieHost.h"

#include "player/sound/CoreSpeaker.h"
#include "player/sound/SoundMix.h"

#include "memory/CriticalSection.h"
#include "memory/GC.h"

#include <algorithm>
#include <vector>

namespace vello {

namespace {

// The timeline's own player while it still lists the timeline among its live ones and is
// not being destroyed. A timeline may outlive its player and its movie, whose pointers
// then dangle: the movie is not followed here.
MovieHost* ownerStillListing(const ScriptThread& timeline)
{
    MovieHost* owner = timeline.splayer;
    return owner && timeline.newThreadSlot != 0 && !owner->life().beingDestroyed() ? owner : nullptr;
}

bool isSpriteKind(int32_t type)
{
    return type == int32_t(CharacterType::Sprite) || type == int32_t(CharacterType::Reserved97)
        || type == int32_t(CharacterType::Reserved98);
}

// The timeline of the nearest ancestor of `node` that has one, below the top object of
// the node's tree (the one without a parent, which stands for the whole list and
// contributes no transform).
ScriptThread* ancestorTimeline(const SObject& node)
{
    for (const SObject* above = node.parent.value(); above && above->parent.value(); above = above->parent.value())
        if (DisplayTimeline* timeline = above->timeline.value())
            return static_cast<ScriptThread*>(timeline);
    return nullptr;
}

// The clip's sound transform its stream state holds, in the state's order: volume, then
// the left-left, left-right, right-left and right-right shares.
media::SoundXform streamXformOf(const SoundStream* stream)
{
    if (!stream)
        return {};
    const int32_t* t = stream->transform;
    return {t[0], t[1], t[2], t[3], t[4]};
}

} // namespace

MovieHost* ScriptThread::owningPlayer() const
{
    if (splayer)
        return splayer;
    return player ? player->splayer : nullptr;
}

BehaviorListScriptThread::BehaviorListScriptThread(MovieHost* owner)
    : ScriptThread(owner)
{
    m_behaviors.owner = this;
}

TimelineSoundFace* ScriptThread::soundFace()
{
    if (soundFaceRecord && soundFaceRecord->refreshing)
        return soundFaceRecord.get();
    // The timelines from this one up, refreshed from the top down so that each finds the
    // face above it whole: a deep tree costs no stack, and a timeline met again on the
    // way up (a node holding a timeline from elsewhere) ends the chain, so no face is
    // its own ancestor.
    std::vector<ScriptThread*> chain;
    for (ScriptThread* t = this; t && std::find(chain.begin(), chain.end(), t) == chain.end();
         t = t->rootObject ? ancestorTimeline(*t->rootObject) : nullptr)
        chain.push_back(t);
    TimelineSoundFace* own = refreshOwnSoundFace(nullptr);
    own->refreshing = true;
    TimelineSoundFace* above = nullptr;
    for (auto t = chain.rbegin(); t != chain.rend(); ++t)
        above = (*t)->refreshOwnSoundFace(above);
    own->refreshing = false;
    return own;
}

TimelineSoundFace* ScriptThread::refreshOwnSoundFace(TimelineSoundFace* above)
{
    if (!soundFaceRecord) {
        soundFaceRecord = std::make_unique<TimelineSoundFace>();
        soundFaceRecord->timeline = this;
    }
    TimelineSoundFace& face = *soundFaceRecord;
    MovieHost* owner = owningPlayer();
    face.player = owner;
    face.movie = player;
    ScriptPlayer* root = owner ? owner->m_rootMovie : nullptr;
    face.mainTimeline = root == static_cast<ScriptThread*>(this) ? &face : root ? root->soundFace() : nullptr;
    face.hasDisplayObject = rootObject != nullptr;
    face.spriteKind = rootObject && isSpriteKind(rootObject->characterType);
    face.parent = above;
    face.streamXform = streamXformOf(soundStream.get());
    // The feed met the stream's End: its channel stops once it has played what it holds.
    face.streamStop = soundStream && soundStream->ended;
    return &face;
}

void TimelineSoundFace::refresh()
{
    if (timeline)
        timeline->soundFace();
}

TimelineActionLists* ScriptThread::getActionLists()
{
    if (TimelineActionLists* lists = actionLists.value())
        return lists;
    MovieHost* owner = owningPlayer();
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
    MovieHost* owner = owningPlayer();
    if (soundPlayer && soundPlayer->character() != character)
        releaseSoundPlayer();
    if (!soundPlayer) {
        if (!owner)
            return nullptr;
        soundPlayer = std::make_unique<TimelineSoundPlayer>(owner, character);
    }
    soundPlayer->start(settings, this);
    return soundPlayer.get();
}

void ScriptThread::releaseSoundPlayer()
{
    if (!soundPlayer)
        return;
    soundPlayer->release();
    soundPlayer.reset();
}

void ScriptThread::CoreSpeakerDeleter::operator()(CoreSpeaker* speaker) const { delete speaker; }

int32_t ScriptThread::startSoundPlayer(std::unique_ptr<media::QKMessage> message, const void* netStream,
                                       const media::SoundXform* netStreamXform)
{
    if (coreSpeaker && coreSpeaker->netStream() != netStream)
        dropCoreSpeaker();
    if (!coreSpeaker) {
        MovieHost* owner = owningPlayer();
        if (!owner)
            return 0;
        coreSpeaker.reset(new CoreSpeaker(owner, netStream));
    }
    return coreSpeaker->acceptMessage(std::move(message), soundFace(), netStreamXform);
}

void ScriptThread::dropCoreSpeaker() { coreSpeaker.reset(); }

void ScriptThread::detachObservers()
{
    if (ScriptThreadObserver* second = observers[1])
        second->timelineEnds(this);
    if (ScriptThreadObserver* first = observers[0])
        first->timelineEnds(this);
    observers[0] = observers[1] = nullptr;
}

ScriptThread::~ScriptThread()
{
    // A player that is gone or going is asked for nothing; only a mixer that exists is
    // used: a dying timeline makes none.
    MovieHost* const owner = ownerStillListing(*this);
    CoreSoundMix* const mixer = owner ? owner->timelineSoundMix(false) : nullptr;

    if (owner)
        owner->timelineDestroyed(this);
    scriptLen = 0;
    stopStreamSound();
    dropCoreSpeaker();
    // The sounds the timeline started play on as its movie's, or as no timeline's.
    if (mixer && soundFaceRecord) {
        ScriptPlayer* root = owner->m_rootMovie;
        soundFaceRecord->mainTimeline = root && root->soundFaceRecord && root != static_cast<ScriptThread*>(this)
            ? root->soundFaceRecord.get()
            : soundFaceRecord.get();
        mixer->retargetTimeline(soundFaceRecord.get());
    }
    soundStream.reset();

    detachObservers();
    // A mixing pass in progress may still hold the timeline's face: it ends first.
    if (mixer)
        Gelmo::CriticalSectionGuard pass(mixer->soundLock());
    soundFaceRecord.reset();

    releaseSoundPlayer();
    // The player forgets the timeline: its queued work, its contexts, its requests and
    // its lists.
    if (owner && owner == splayer)
        splayer->removeThread(this);
    if (lifeHandle) {
        lifeHandle->timeline = nullptr;
        lifeHandle.clear();
    }

    if (TimelineActionLists* lists = actionLists.value()) {
        // The lists are collected: one the collector has already finalised (a
        // collection, or the collector's own end after the player's) is not deleted again.
        for (int32_t i = TimelineActionLists::kCount - 1; i >= 0; --i) {
            ActionList* list = lists->lists[i].value();
            if (list && Gelmo::GC::isFinalized(list))
                Gelmo::freeNow(list);
        }
        // During a collection, or once the player is gone, the collector takes the record.
        Gelmo::GC* collector = Gelmo::GC::getGC(lists);
        if (owner && !collector->isCollecting())
            collector->free(lists);
    }
    setScriptObject(nullptr);
    ownerTimeline = nullptr;
    rootObject = nullptr;
    altPlayer = nullptr;
    player = nullptr;
}

} // namespace vello
