#include "player/display/ClipActions.h"
#include "player/movie/ScriptThread.h"

#include "player/core/SCharacter.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/SoundStream.h"
#include "player/movie/TagTable.h"
#include "player/display/ActionContext.h"
#include "player/display/ActionList.h"
#include "player/display/DisplayList.h"
#include "player/display/NodeStandIns.h"
#include "player/display/VideoDecompressor.h"
#include "player/display/SObject.h"
#include "player/movie/MovieHost.h"
#include "player/objects/ScriptNames.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <strings.h>

namespace vello {

namespace {

constexpr int32_t kShowFrameTag = 1;
constexpr int32_t kFrameLabelTag = 43;

// Saves the parser position and puts it back when the scan ends, whichever way.
class SavedPosition {
public:
    explicit SavedPosition(SParser& parser)
        : m_parser(parser)
        , m_pos(parser.pos())
    {
    }
    ~SavedPosition() { m_parser.setPos(m_pos); }
    SavedPosition(const SavedPosition&) = delete;
    SavedPosition& operator=(const SavedPosition&) = delete;

private:
    SParser& m_parser;
    int32_t m_pos;
};

} // namespace

void ScriptThread::raiseInvalidData()
{
    if (player && player->host)
        player->host->invalidData = true;
    if (MovieHost* owner = splayer ? splayer : player ? player->splayer : nullptr)
        owner->raiseInvalidData();
}

// How far a scan of the timeline's tags may read: the movie's bytes received, as the
// tag reader's, and for a sprite the end of its body, so that a scan never runs on into
// the tags of the timeline around it. A sprite's `scriptLen` is the length of its body,
// not a position.
int32_t ScriptThread::scanLimit() const
{
    if (!player)
        return scriptLen;
    if (player == this)
        return player->scriptLen;
    return int32_t(std::min<int64_t>(player->scriptLen, int64_t(startPos) + scriptLen));
}

int32_t ScriptThread::findLabel(const char* label, int32_t firstFrame, bool caseSensitive)
{
    if (!label)
        return -1;
    SavedPosition saved(*this);
    setPos(startPos);
    int32_t frame = 0;
    for (;;) {
        const int32_t code = getTag(scanLimit());
        if (code == -2)
            raiseInvalidData();
        if (code < 0 || code == 0)
            return -1;
        if (code == kShowFrameTag) {
            ++frame;
        } else if (code == kFrameLabelTag && frame >= firstFrame) {
            const char* name = getString();
            if (name && (caseSensitive ? std::strcmp(name, label) : strcasecmp(name, label)) == 0)
                return frame;
        }
        setPos(tagEnd());
    }
}

const char* ScriptThread::frameLabelAt(int32_t frame)
{
    SavedPosition saved(*this);
    setPos(startPos);
    int32_t count = 0;
    for (;;) {
        const int32_t code = getTag(scanLimit());
        if (code == -2)
            raiseInvalidData();
        if (code <= 0)
            return nullptr;
        if (code == kShowFrameTag && ++count > frame)
            return nullptr;
        if (code == kFrameLabelTag && count == frame)
            return getString();
        setPos(tagEnd());
    }
}

bool ScriptThread::importsReady()
{
    ScriptPlayer* const movie = player;
    if (!movie || movie->waitedForLevel == -1)
        return true;
    // A decision asked for already is not asked again while it is out.
    if (movie->refusedMovie || movie->waitingForImportDecision || !movie->splayer)
        return false;
    ScriptPlayer* const exporter = MovieHost::findLevel(movie->splayer->loading().m_movieList, movie->waitedForLevel);
    if (!exporter)
        return false;
    if (!(exporter == movie ? movie->loaded : exporter->isReadyForImport()))
        return false;
    movie->resolveImports(exporter);
    if (movie->preloaded && movie->waitedForLevel == -1)
        movie->doTags(movie->numFrames);
    return movie->waitedForLevel == -1;
}

int32_t ScriptThread::doTag()
{
    if (flags & kEndReached)
        return kEndAlreadyReached;
    ScriptPlayer* movie = player;
    IntakeHost* host = movie ? movie->host : nullptr;
    if (!importsReady() && !(movie && (movie->loadFlags & ScriptPlayer::kLoadHeaderStreaming)))
        return kWait;

    const int32_t code = getTag(movie ? movie->scriptLen : 0);
    if (code == -2) {
        if (host)
            host->invalidData = true;
        return kInvalidHeader;
    }
    if (code == -1)
        return kWait;

    if (host)
        host->tagDispatched(*this, code);
    const TagTableRow* row = findTagRow(code);
    bool handled = false;
    if (row && row->kind == TagKind::Definition) {
        switch (row->handler) {
        case TagHandler::End:
            updateVideoObjects(false);
            flags |= kEndReached;
            handled = true;
            break;
        case TagHandler::ImportAssets:
            if (movie && movie->swfVersion <= 7) {
                importAssetsV1();
                handled = true;
            }
            break;
        case TagHandler::Debugger:
            // No debugger connection exists, so every debugger kind reads and drops the tag.
            enableDebugger();
            handled = true;
            break;
        default:
            if (!runScriptTag(code) && !runDefinitionTag(code) && host)
                host->handleTag(*this, code);
            handled = true;
            break;
        }
    }

    const bool abcTag = code == 72 || code == 76 || code == 82;
    if (movie && movie->preloaded && abcTag) {
        if (movie->firstAbcPos == -1 && !movie->isAvm1Context())
            movie->firstAbcPos = tagPos();
        else if (code == 76)
            decodeAbcBlocks();
    }

    if (row && row->kind == TagKind::Control && !handled) {
        const bool mainOfPreloaded = movie && movie->preloaded
            && !(movie->loadFlags & ScriptPlayer::kLoadHeaderStreaming) && this == movie;
        if (!mainOfPreloaded)
            runControlTag(code);
    }

    setPos(tagEnd());
    if (readPastEnd() && host)
        host->invalidData = true;
    if (host && host->invalidData)
        loadState = ScriptPlayer::kRefused;
    return loadState;
}

void ScriptThread::runControlTag(int32_t code)
{
    const TagTableRow* row = findTagRow(code);
    switch (row->handler) {
    case TagHandler::ShowFrame:
        showFrame();
        break;
    case TagHandler::FrameLabel:
        frameLabel = getString();
        break;
    case TagHandler::RecordAbc:
        // ShowFrame decodes the blocks from the first position on.
        if (player && player->firstAbcPos == -1 && !player->isAvm1Context())
            player->firstAbcPos = tagPos();
        break;
    default:
        if (!runTimelineTag(code) && !runScriptTag(code) && player && player->host)
            player->host->handleTag(*this, code);
        break;
    }
}

int32_t ScriptThread::doTags(int32_t target)
{
    int32_t result = 0;
    while (curFrame < target && result == 0)
        result = doTag();
    return result;
}

void ScriptThread::showFrame()
{
    decodeAbcBlocks();
    ++curFrame;
    queueFrameScripts();
    if (curFrame == 0 && !(flags & kCatchingUp))
        giveOlderMovieToLoader();
}

// An ActionScript 1/2 movie loaded by an ActionScript 3 Loader: at its first frame the
// Loader gets the root clip's wrapper as its content, and its init event.
void ScriptThread::giveOlderMovieToLoader()
{
    ScriptPlayer* const movie = player;
    auto* const root = static_cast<SObject*>(rootObject);
    if (!movie || this != movie || movie->actionScript3 || !movie->loaderObject || !root)
        return;
    if (splayer)
        splayer->giveRootToLoader(movie->loaderObject, root);
}

ScriptThreadLifeHandle* ScriptThreadLifeHandle::of(ScriptThread* timeline)
{
    if (!timeline->lifeHandle)
        timeline->lifeHandle = makeCounted<ScriptThreadLifeHandle>(timeline);
    return timeline->lifeHandle;
}

namespace {

// The index of a single event bit in the older engine's event table, or -1.
int32_t clipEventIndex(uint32_t event)
{
    if (event == 0 || (event & (event - 1)) != 0)
        return -1;
    const int32_t index = std::countr_zero(event);
    if (index >= ScriptNameConstants::kClipEventCount || index == ScriptNameConstants::kNamelessClipEvent)
        return -1;
    return index;
}

// The button events a clip acting as a button answers, by their table index: press to
// dragOut.
constexpr int32_t kFirstButtonEvent = 10;
constexpr int32_t kLastButtonEvent = 16;

// The frame label of a button state that a button event of a clip shows, or null.
const char* buttonStateLabel(int32_t index, int32_t buttonState)
{
    static constexpr const char* kLabels[] = {"_up", "_over", "_down"};
    if (index < kFirstButtonEvent || index > kLastButtonEvent || buttonState < 0 || buttonState > 2)
        return nullptr;
    return kLabels[buttonState];
}

} // namespace

bool ScriptThread::triggerClipEvent(uint32_t event, int32_t keyCode, int32_t buttonState, bool, ActionList* list)
{
    ScriptPlayer* const movie = player;
    if (movie && movie->actionScript3 && event != kEventLoad && event != kEventData)
        return false;
    if (event == kEventEnterFrame)
        firedClipEvents = 0;
    if (eventAlreadyTriggered(firedClipEvents, event))
        return false;
    addEventBits(firedClipEvents, event);

    // The clip's onClipEvent blocks are queued first, then the host's handlers run;
    // their answer is the default: whether the clip has one.
    MovieHost* const owner = owningPlayer();
    const ClipActionHolder* const holder = clipActionHolder();
    bool result = false;
    if (holder && owner)
        result = queueClipActions(*owner, *holder, event, keyCode, false, list);
    else
        result = holder && (holder->eventMask() & event) != 0;
    if (movie && movie->host && movie->host->runClipEventHandlers(*this, event))
        result = true;

    if (movie && movie->getSwfVersion() <= 5)
        return result;
    const int32_t index = clipEventIndex(event);
    if (index < 0)
        return result;
    if (const char* label = buttonStateLabel(index, buttonState)) {
        const int32_t frame = findLabel(label, 0, false);
        if (frame >= 0)
            seekFrame(frame);
    }

    auto* const object = static_cast<ScriptObject*>(scriptObject);
    const bool declared = object ? (object->eventFlags() & event) != 0 : event == kEventLoad;
    if (!declared)
        return result;
    // Keys go to the clip that has the focus.
    if ((event == kEventKeyDown || event == kEventKeyUp) && display
        && display->scriptFocusNode() != static_cast<SObject*>(rootObject))
        return result;

    if (!list && owner)
        list = event == kEventInitialize ? owner->initActions() : owner->actions();
    if (!list || !owner)
        return result;
    // A timeline without a script object is attributed to its movie.
    SecurityContext* const context = object || !movie ? nullptr : movie->securityContext;
    if (list->queueAction(*owner, nullptr, 0, this, index, context, nullptr, ActionRecord::kToEndAction))
        return true;
    return result;
}

bool ScriptThread::seekLabel(const char* label)
{
    const int32_t frame = findLabel(label, 0, false);
    if (frame < 0)
        return false;
    seekFrame(frame);
    return true;
}

void ScriptThread::queueConstructEvent()
{
    MovieHost* const owner = owningPlayer();
    if (!owner) {
        triggerClipEvent(kEventConstruct);
        return;
    }
    Gelmo::GC* const gc = owner->gc();
    std::unique_ptr<ActionList> list(new (gc, Gelmo::GCAllocFlags::ContainsPointers) ActionList());
    if (!triggerClipEvent(kEventConstruct, 0, kNoButtonState, false, list.get()))
        return;
    auto* const context = new (gc) ActionContext(*owner);
    // The context takes the list over.
    context->actionList = list.release();
    owner->pushActionContext(context);
    owner->abortPendingActions(1);
    // The older engine would run the context's list here and end the context when the
    // list is done; without it the queued construct event ends with its context.
    owner->popActionContext();
}

void ScriptThread::updateVideoObjects(bool playing)
{
    auto* const root = static_cast<SObject*>(rootObject);
    if (!root)
        return;
    const auto update = [playing](SObject* node) {
        const SCharacter* const character = node->character;
        if (!character || character->type != CharacterType::Video)
            return;
        const VideoFields& video = character->area.video;
        if (video.codec == 0 || video.numFrames == 0 || !video.frameData || !video.frameSizes)
            return;
        if (VideoDecompressor* const decoder = node->attr().videoSource)
            decoder->playbackState().setVisible(playing, false);
    };
    update(root);
    for (SObject* child = root->firstChild.value(); child; child = child->nextSibling.value())
        update(child);
}

} // namespace vello

namespace vello {

DisplayMovie* ScriptThread::displayMovie() const
{
    return player;
}

bool ScriptThread::isMainTimeline() const
{
    return player && static_cast<const ScriptThread*>(player) == this;
}

} // namespace vello
