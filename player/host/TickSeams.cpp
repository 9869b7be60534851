#include "player/host/TickSeams.h"

#include "player/core/PlayerAvmCore.h"
#include "player/core/ScriptThread.h"
#include "player/core/SoundStream.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/host/CorePlayer.h"

#include "media/audio/SoundChannel.h"

namespace vello::tickseams {

Hooks& hooks()
{
    static Hooks instance;
    return instance;
}

namespace {

ovrik::PlayerAvmCore* playerCore(CorePlayer& player)
{
    return dynamic_cast<ovrik::PlayerAvmCore*>(player.avmCore());
}

} // namespace

void executeQueued(CorePlayer& player)
{
    if (hooks().executeQueued)
        hooks().executeQueued();
    else if (ovrik::PlayerAvmCore* core = playerCore(player))
        core->executeQueued();
}

void enterFrameEvent(CorePlayer& player, DisplayList& list)
{
    if (hooks().enterFrameEvent)
        hooks().enterFrameEvent(list);
    else if (ovrik::PlayerAvmCore* core = playerCore(player))
        core->enterFrameEvent(&list);
}

void activateEvent(CorePlayer& player, bool active)
{
    if (hooks().activateEvent)
        hooks().activateEvent(active);
    else if (ovrik::PlayerAvmCore* core = playerCore(player))
        core->activateEvent(active);
}

void windowActivateEvent(CorePlayer& player, ovrik::ScriptObject* window, bool active)
{
    if (hooks().windowActivateEvent)
        hooks().windowActivateEvent(window, active);
    else if (ovrik::PlayerAvmCore* core = playerCore(player))
        core->windowActivateEvent(window, active);
}

void recordFrameStatistics(CorePlayer& player)
{
    if (hooks().recordFrameStatistics)
        hooks().recordFrameStatistics();
    else
        player.recordFrameStatistics();
}

void updateStageLayout(DisplayList& list, int32_t mode)
{
    if (hooks().updateStageLayout)
        hooks().updateStageLayout(list, mode);
    else
        list.updateStageLayout(mode);
}

void assignFocus(DisplayList& list, SObject* node)
{
    if (hooks().assignFocus)
        hooks().assignFocus(list, node);
}

void setClipProperty(CorePlayer&, SObject* node, int32_t index, double value)
{
    if (hooks().setClipProperty)
        hooks().setClipProperty(node, index, value);
}

void handleMouseEvent(CorePlayer&, DisplayList& list, int32_t kind, int32_t x, int32_t y)
{
    if (hooks().handleMouseEvent)
        hooks().handleMouseEvent(list, kind, x, y);
}

void broadcastByName(CorePlayer& player, ScriptObject* listener, const char* event, SObject* clip)
{
    if (hooks().broadcastByName) {
        hooks().broadcastByName(listener, event, clip);
        return;
    }
    ScriptAtom argument;
    if (clip)
        argument.setMovieClip(clip);
    player.broadcastByName(listener, event, &argument, 1, false);
    argument.release();
}

void destroyChildren(CorePlayer&, DisplayList* list, SObject* node)
{
    if (hooks().destroyChildren)
        hooks().destroyChildren(node);
    else if (node)
        node->destroyChildren(list);
}

StreamSync streamSync(ScriptThread& timeline)
{
    if (hooks().streamSync)
        return hooks().streamSync(timeline);
    StreamSync sync;
    const SoundStream* stream = timeline.soundStream;
    const CSoundChannel* channel = stream ? stream->channel : nullptr;
    if (!channel)
        return sync;
    sync.attached = channel->isListed() && !channel->isStopped();
    sync.running = stream->buffering == 0;
    sync.blockReady = stream->blockData != nullptr;
    double fraction = 0;
    sync.framePosition = channel->streamFrame(&fraction);
    sync.samplesPerBlock = stream->samplesPerBlock;
    sync.rateCode = (stream->streamFormat >> 2) & 3;
    // One block per frame: the rest of the block the sound is in.
    const int32_t blockMs = sync.samplesPerBlock > 0
        ? (sync.samplesPerBlock << (3 - sync.rateCode)) * 10 / 441 : 0;
    sync.waitMs = (1.0 - fraction) * double(blockMs);
    return sync;
}

} // namespace vello::tickseams
