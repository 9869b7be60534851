// Bringing a timeline to a frame: forwards by running its tags, backwards by rebuilding
// from the first frame; the per-tick advance with looping, play and the media reset.

#include "player/core/SCharacter.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/movie/SoundStream.h"
#include "player/display/DisplayList.h"
#include "player/display/PlaceRecord.h"
#include "player/display/SObject.h"
#include "player/movie/MovieHost.h"

#include "memory/WriteBarrier.h"

#include <algorithm>
#include <string>

namespace vello {

namespace {

// Records the executing movie in the display list for the duration of a tag run; an
// exception thrown out of the run closes the record too.
class ExecutingMovieBracket {
public:
    ExecutingMovieBracket(DisplayList* list, ScriptThread* timeline)
        : m_list(list)
    {
        if (m_list)
            m_list->beginExecutingMovie(timeline);
    }
    ~ExecutingMovieBracket()
    {
        if (m_list)
            m_list->endExecutingMovie();
    }
    ExecutingMovieBracket(const ExecutingMovieBracket&) = delete;
    ExecutingMovieBracket& operator=(const ExecutingMovieBracket&) = delete;

private:
    DisplayList* m_list;
};

// Sets the skip-the-next-advance flag on the timeline of `node` and of every node below.
void skipNextAdvance(SObject* node)
{
    for (; node; node = node->nextSibling.value()) {
        if (ScriptThread* timeline = static_cast<ScriptThread*>(node->timeline.value()))
            timeline->flags |= ScriptThread::kSkipAdvance;
        skipNextAdvance(node->firstChild.value());
    }
}

} // namespace

ScriptThread::ScriptThread(MovieHost* owner)
    : splayer(owner)
{
    clearState();
    // A new timeline restarts its stream; no placement marked its load event, no seek
    // waits, it is attached and no root of its own was made.
    flags = uint16_t((flags | kStreamRestart) & ~(kNoLoadEvent | kStreamSeekPending | kDetached | kRootCreated));
    if (owner)
        owner->timelines().m_newThreads.add(this);
    // Until data is attached the parser reads an empty record of its own, which owns
    // nothing and so weighs on no collector.
    if (!buffer())
        attachShared(CountedPtr<SParserBuffer>::adopt(SParserBuffer::create(nullptr, 0, 0, false, nullptr)), 0, 0);
}

void ScriptThread::setPlayer(MovieHost* owner)
{
    splayer = owner;
    if (!owner)
        return;
    // A newer-engine movie's timeline keeps an ordinary object.
    if (player && player->actionScript3) {
        if (!scriptObject)
            setScriptObject(owner->newScriptObject());
        return;
    }
    setRootObject(static_cast<SObject*>(rootObject), true);
}

void ScriptThread::clearState()
{
    frameLabel = nullptr;
    scriptLen = 0;
    setPos(0);
    curFrame = -1;
    flags &= uint16_t(~(kEndReached | kSkipAdvance | kCatchingUp));
    if (soundStream) {
        stopStreamSound();
        soundStream->playbackFormat = 11;
    }
    numFrames = 0;
    loadState = 0;
    flags |= kLoop | kPlaying | kMediaPlaying;
}

void ScriptThread::resetMedia()
{
    flags &= uint16_t(~(kPlaying | kMediaPlaying));
    stopStreamSound();
    updateVideoObjects(false);
}

SObject* ScriptThread::placeRootObject()
{
    ScriptPlayer* const movie = player;
    MovieHost* const owner = movie ? movie->splayer : nullptr;
    if (!owner)
        return nullptr;
    SCharacter* character = movie->createCharacter(kRootCharacterId);
    if (character)
        character->type = CharacterType::Reserved98;
    else
        character = movie->findCharacter(kRootCharacterId);
    if (character) {
        PlaceRecord record;
        record.flags = PlaceRecord::kHasCharacter;
        record.character = character;
        record.depth = depth;
        if (movie->actionScript3) {
            const std::string name = "root" + std::to_string(++owner->timelines().m_rootCounter);
            owner->scriptNames().makeName(record.name, name.c_str());
        }
        SObject* const parent = display ? display->root.value() : nullptr;
        setRootObject(DisplayList::placeObject(owner, parent, record));
        flags |= kRootCreated;
    }
    auto* const root = static_cast<SObject*>(rootObject);
    if (!root)
        return nullptr;
    if (movie->actionScript3)
        root->flags |= kNodeAutoNamed;
    root->setScriptThread(this, false);
    // An object the movie was given before its root existed stands for the root now.
    if (!movie->actionScript3)
        setRootObject(root, false);
    return root;
}

int32_t ScriptThread::buildFrame(int32_t target, bool seek)
{
    if (loadState != 0)
        return loadState;
    ScriptPlayer* const movie = player;
    MovieHost* const owner = movie ? movie->splayer : nullptr;
    if (!owner)
        return kNoPlayer;
    // Host actions pending is a passing state: the timeline waits, its load state stays.
    if (owner->hostActionsPending())
        return kWait;
    if (!movie->headerParsed)
        return kWait;

    bool skipRoot = false;
    if (this == movie && movie->preloaded) {
        if (!(movie->loadFlags & ScriptPlayer::kLoadHeaderStreaming))
            return 0;
        skipRoot = true;
    }
    if (flags & kDetached)
        return 0;

    if (!rootObject && !skipRoot && !placeRootObject())
        return kNoRootObject;

    ExecutingMovieBracket bracket(display, this);
    if (!seek)
        return doTags(target);
    const bool backwards = target < curFrame;
    if (backwards) {
        setPos(startPos);
        curFrame = -1;
        frameLabel = nullptr;
        flags &= uint16_t(~kEndReached);
        // The children move aside, so that those placed again keep their identity.
        if (display)
            display->beginFrameConstruction(static_cast<SObject*>(rootObject));
    }
    flags |= kCatchingUp | kStreamRestart;
    doTags(target - 1);
    flags &= uint16_t(~kCatchingUp);
    const int32_t result = doTags(target);
    if (backwards && display)
        display->constructFrame();
    return result;
}

void ScriptThread::seekFrame(int32_t frame)
{
    resetMedia();
    buildFrame(std::max(frame, 0), true);
    ScriptPlayer* const movie = player;
    if (!movie || !movie->actionScript3)
        return;
    const int32_t version = movie->swfVersion != 0 ? movie->swfVersion : movie->getSwfVersion();
    if (version <= 9) {
        if (auto* const root = static_cast<SObject*>(rootObject)) {
            if (ScriptThread* timeline = static_cast<ScriptThread*>(root->timeline.value()))
                timeline->flags |= kSkipAdvance;
            skipNextAdvance(root->firstChild.value());
        }
    }
}

void ScriptThread::advanceTimelines(int32_t delta)
{
    if (flags & kSkipAdvance) {
        flags &= uint16_t(~kSkipAdvance);
        return;
    }
    if (flags & kDetached)
        return;
    triggerClipEvent(kEventEnterFrame);
    if (!(flags & kPlaying))
        return;
    int32_t target = curFrame + delta;
    if (player == this)
        target = std::min(target, player->framesLoaded);
    const int32_t result = buildFrame(target, false);
    if (result == kWait)
        return;
    if (result < 0) {
        stopStreamSound();
        flags &= uint16_t(~kPlaying);
    } else if (result == kEndAlreadyReached) {
        stopStreamSound();
        if ((flags & kLoop) && curFrame != 0)
            buildFrame(0, true);
        else
            flags &= uint16_t(~kPlaying);
    }
}

void ScriptThread::play(bool fromEnd)
{
    flags |= kStreamRestart;
    if (fromEnd && !(flags & kLoop) && curFrame >= numFrames - 1)
        seekFrame(0);
    flags |= kPlaying | kMediaPlaying;
    updateVideoObjects(true);
}

} // namespace vello
