#include "player/host/TickSeams.h"

#include "player/script3/PlayerAvmCore.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/movie/SoundStream.h"
#include "player/host/CorePlayer.h"

#include "player/sound/SoundChannel.h"

namespace vello::tickseams {

namespace {

ovrik::PlayerAvmCore* playerCore(CorePlayer& player)
{
    return dynamic_cast<ovrik::PlayerAvmCore*>(player.avmCore());
}

} // namespace

void ScriptEnvironment::executeQueued(CorePlayer& player)
{
    if (ovrik::PlayerAvmCore* core = playerCore(player))
        core->executeQueued();
}

void ScriptEnvironment::enterFrameEvent(CorePlayer& player, DisplayList& list)
{
    if (ovrik::PlayerAvmCore* core = playerCore(player))
        core->enterFrameEvent(&list);
}

void ScriptEnvironment::activateEvent(CorePlayer& player, bool active)
{
    if (ovrik::PlayerAvmCore* core = playerCore(player))
        core->activateEvent(active);
}

void ScriptEnvironment::windowActivateEvent(CorePlayer& player, ovrik::ScriptObject* window, bool active)
{
    if (ovrik::PlayerAvmCore* core = playerCore(player))
        core->windowActivateEvent(window, active);
}

bool ScriptEnvironment::windowCloseEvent(CorePlayer& player, ovrik::ScriptObject* window, bool closing,
                                         bool cancelable)
{
    ovrik::PlayerAvmCore* core = playerCore(player);
    return core && core->windowCloseEvent(window, closing, cancelable);
}

void FrameStatistics::recordFrameStatistics(CorePlayer& player)
{
    player.stageQuality().recordFrameStatistics();
}

void Broadcasts::broadcastByName(CorePlayer& player, ScriptObject* listener, const char* event, SObject* clip)
{
    ScriptAtom argument;
    if (clip)
        argument.setMovieClip(clip);
    player.scriptCalls().broadcastByName(listener, event, &argument, 1, false);
    argument.release();
}

void ClipProperties::setClipProperty(CorePlayer& player, SObject* node, int32_t index, double value)
{
    player.setClipProperty(node, index, value);
}

StreamSync StreamSounds::streamSync(ScriptThread& timeline)
{
    StreamSync sync;
    const SoundStream* stream = timeline.soundStream.get();
    const CSoundChannel* channel = stream ? stream->channel.get() : nullptr;
    // A movie fed as a header-driven stream (a streamed MP3's wrapper) is never synced to
    // its sound: its blocks carry no samples per frame to place the frame by, and its
    // timeline keeps the movie's own pace.
    const ScriptPlayer* const movie = timeline.player;
    if (!channel || (movie && (movie->loadFlags & ScriptPlayer::kLoadHeaderStreaming)))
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
