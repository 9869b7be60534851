#include "player/core/ScriptThread.h"

#include "player/core/ScriptPlayer.h"
#include "player/core/TagTable.h"

namespace vello {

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
                if (host)
                    host->handleTag(*this, code);
                handled = true;
            }
            break;
        case TagHandler::Debugger:
            // No debugger kind ever matches in this runtime.
            break;
        default:
            if (host)
                host->handleTag(*this, code);
            handled = true;
            break;
        }
    }

    const bool abcTag = code == 72 || code == 76 || code == 82;
    if (movie && movie->preloaded && abcTag) {
        if (movie->firstAbcPos == -1)
            movie->firstAbcPos = tagPos();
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
        // Decoding the blocks arrives with the script subsystem; until then the first
        // position is what it will start from.
        if (player && player->firstAbcPos == -1)
            player->firstAbcPos = tagPos();
        break;
    default:
        if (player && player->host)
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

int32_t ScriptThread::buildFrame(int32_t frame)
{
    return doTags(frame);
}

void ScriptThread::showFrame()
{
    ++curFrame;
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
