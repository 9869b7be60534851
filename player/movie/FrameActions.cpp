// Running the action blocks of one frame of a clip without moving its playhead.

#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/display/ActionList.h"
#include "player/movie/MovieHost.h"

namespace vello {

namespace {

constexpr int32_t kEndTag = 0;
constexpr int32_t kShowFrameTag = 1;
constexpr int32_t kDoActionTag = 12;
constexpr int32_t kIncomplete = -1;
constexpr int32_t kMalformed = -2;

} // namespace

int32_t MovieHost::callFrameActions(ScriptThread* clip, int32_t frame)
{
    ScriptPlayer* const movie = clip ? clip->player : nullptr;
    if (frame < 0 || !movie)
        return 0;
    // A reader of its own over the movie's data received so far, from the clip's first tag.
    SParser reader;
    reader.attachShared(clip->buffer(), clip->startPos, -1);
    const int64_t received = movie->scriptLen;
    for (int32_t passed = 0; passed < frame;) {
        const int32_t code = reader.getTag(received);
        if (code == kMalformed)
            clip->raiseInvalidData();
        if (code == kMalformed || code == kIncomplete || code == kEndTag)
            return 0;
        if (code == kShowFrameTag)
            ++passed;
        reader.setPos(reader.tagEnd());
    }

    for (;;) {
        const int32_t code = reader.getTag(received);
        if (code == kMalformed)
            clip->raiseInvalidData();
        if (code == kMalformed || code == kIncomplete || code == kEndTag)
            break;
        if (code == kDoActionTag && actions()) {
            actions()->queueAction(*this, reader.buffer()->data + reader.pos(), reader.pos() + clip->dataOffset, clip,
                                   ActionRecord::kActionBlock, movie->securityContext, nullptr,
                                   reader.tagEnd() - reader.pos());
        }
        if (code == kShowFrameTag)
            break;
        reader.setPos(reader.tagEnd());
    }
    abortPendingActions(0);
    // The view redraws the clip's display list with the next display update.
    return 1;
}

} // namespace vello
