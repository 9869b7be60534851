#include "player/core/ScriptThread.h"

#include "player/core/ScriptPlayer.h"
#include "player/core/SoundStream.h"
#include "player/core/TagTable.h"
#include "player/host/CorePlayer.h"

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
    if (CorePlayer* owner = splayer ? splayer : player ? player->splayer : nullptr)
        owner->raiseInvalidData();
}

int32_t ScriptThread::findLabel(const char* label, int32_t firstFrame, bool caseSensitive)
{
    if (!label)
        return -1;
    SavedPosition saved(*this);
    setPos(startPos);
    int32_t frame = 0;
    for (;;) {
        const int32_t code = getTag(scriptLen);
        if (code == -2)
            raiseInvalidData();
        if (code < 0 || code == 0)
            return -1;
        if (code == kShowFrameTag) {
            ++frame;
        } else if (code == kFrameLabelTag && frame >= firstFrame) {
            const char* name = getStringPtr();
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
        const int32_t code = getTag(scriptLen);
        if (code == -2)
            raiseInvalidData();
        if (code <= 0)
            return nullptr;
        if (code == kShowFrameTag && ++count > frame)
            return nullptr;
        if (code == kFrameLabelTag && count == frame)
            return getStringPtr();
        setPos(tagEnd());
    }
}

bool ScriptThread::importsReady() const
{
    // No movie waits for another movie's exports until imports land with the dictionary.
    return true;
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
        frameLabel = getStringPtr();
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
}

ScriptThreadLifeHandle* ScriptThreadLifeHandle::of(ScriptThread* timeline)
{
    if (!timeline->lifeHandle) {
        timeline->lifeHandle = new ScriptThreadLifeHandle{timeline, 1};
    }
    return timeline->lifeHandle;
}

bool ScriptThread::triggerClipEvent(uint32_t event)
{
    if (player && player->actionScript3 && event != kEventLoad && event != kEventData)
        return false;
    if (event == kEventEnterFrame)
        firedClipEvents = 0;
    if (firedClipEvents & event)
        return false;
    firedClipEvents |= event;
    if (player && player->host)
        player->host->clipEventQueued(*this, event);
    return true;
}

void ScriptThread::queueConstructEvent()
{
    triggerClipEvent(kEventConstruct);
}

void ScriptThread::updateVideoObjects(bool)
{
    // Without a root object there are no video objects to set.
}

} // namespace vello

namespace vello {

void ScriptThread::setScriptObject(ScriptObject* object)
{
    Gelmo::GC::writeBarrierRC(nullptr, this, reinterpret_cast<ScriptObject**>(&scriptObject), object);
}

} // namespace vello
