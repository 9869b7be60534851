#include "api/media/SoundChannelObject.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "player/host/CorePlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "player/sound/SoundChannel.h"
#include "player/sound/SoundMix.h"

#include "media/audio/ScriptDecomp.h"

#include "vm/builtins/ByteArray.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/TryFrame.h"
#include "vm/core/VTable.h"

#include "memory/RuntimeClocks.h"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace ovrik {

namespace {

// Frames a millisecond: positions cross to script in milliseconds.
constexpr double kFramesPerMillisecond = 44.1;
// A peak is the spread of 16-bit samples, 0 to 65,535.
constexpr double kPeakScale = 1.0 / 65536;
// The most bytes one handler may write: 8,192 frames of two floats.
constexpr uint32_t kMaxSampleBytes = 65'536;
constexpr uint32_t kBytesPerScriptFrame = 8;
// The time one frame takes to play, in the float arithmetic the wake-up has always used.
constexpr float kMillisecondsPerFrame = 0.022675737f;

PlayerToplevel* toplevelOf(const ScriptObject* object)
{
    return static_cast<PlayerToplevel*>(object->vtable()->toplevel());
}

// Milliseconds to frames, truncated, held to the 32-bit range (NaN 0).
int32_t framesOfMilliseconds(double milliseconds)
{
    const double frames = milliseconds * kFramesPerMillisecond;
    if (!(frames == frames))
        return 0;
    if (frames >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (frames <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return int32_t(frames);
}

// Only a script sound's channel has one.
media::CScriptDecomp* scriptDecompOf(const vello::CSoundChannel* channel)
{
    return channel ? media::CScriptDecomp::of(channel->decompressor()) : nullptr;
}

} // namespace

ScriptObject* SoundChannelClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) SoundChannelObject(ivtable, prototype);
}

SoundChannelObject::~SoundChannelObject()
{
    if (m_channel)
        releaseChannel();
    m_sound.clear();
}

vello::CorePlayer* SoundChannelObject::corePlayer() const
{
    return static_cast<vello::CorePlayer*>(getCorePlayerOfObject(this));
}

vello::SoundHost* SoundChannelObject::player() const
{
    return corePlayer();
}

vello::ScriptPlayer* SoundChannelObject::movie() const
{
    SoundObject* sound = m_sound.value();
    return sound ? sound->creatingMovie() : nullptr;
}

media::CScriptDecomp* SoundChannelObject::scriptDecomp() const
{
    return scriptDecompOf(m_channel);
}

// ---- Natives

double SoundChannelObject::get_leftPeak()
{
    return m_channel ? m_channel->leftPeak() * kPeakScale : 0;
}

double SoundChannelObject::get_rightPeak()
{
    return m_channel ? m_channel->rightPeak() * kPeakScale : 0;
}

double SoundChannelObject::get_position()
{
    if (m_channel)
        m_position = (double(m_channel->m_inPoint) + m_channel->m_playedSamples) / kFramesPerMillisecond;
    return m_position;
}

SoundTransformObject* SoundChannelObject::get_soundTransform()
{
    PlayerToplevel* toplevel = toplevelOf(this);
    auto* made = static_cast<SoundTransformObject*>(
        toplevel->constructObject(toplevel->getPlayerClass(playerglobal::cid::SoundTransform), ""));
    if (m_channel && m_channel->ownTransform())
        m_transform = *m_channel->ownTransform();
    xformToSoundTransform(*made, m_transform);
    return made;
}

void SoundChannelObject::set_soundTransform(SoundTransformObject* transform)
{
    toplevelOf(this)->checkNull(transform, "soundChannel");
    m_transform = soundTransformToXform(*transform);
    if (m_channel)
        m_channel->setTransform(m_transform);
}

void SoundChannelObject::stop()
{
    if (!m_channel)
        return;
    vello::CorePlayer* player = corePlayer();
    vello::CoreSoundMix* mix = player ? player->globalSoundMix(false) : nullptr;
    if (mix) {
        Gelmo::CriticalSectionGuard guard(mix->soundLock());
        releaseChannel();
    } else {
        releaseChannel();
    }
    m_sound.clear();
}

void SoundChannelObject::releaseChannel()
{
    vello::CSoundChannel* channel = std::exchange(m_channel, nullptr);
    if (media::CScriptDecomp* decomp = scriptDecompOf(channel))
        decomp->setScriptStopped();
    channel->stop();
    channel->m_scriptChannel = nullptr;
    channel->release();
}

// ---- Playing

bool SoundChannelObject::play(SoundObject* sound, bool deferredStart, int32_t loops, double startTime)
{
    m_sound.set(gc(), this, sound);
    vello::CorePlayer* player = corePlayer();
    vello::CoreSoundMix* mix = player ? player->globalSoundMix(true) : nullptr;
    if (!mix)
        return false;
    // Born with this object's reference.
    auto* channel = new vello::CSoundChannel(player, sound->creatingContext());
    m_channel = channel;
    channel->m_sound = &sound->m_sound;
    channel->m_scriptChannel = this;
    channel->m_deferredStart = deferredStart;
    channel->m_loops = loops;
    channel->m_inPoint = framesOfMilliseconds(startTime);
    // A listener asked for data while the channel starts may stop it.
    const vello::CountedPtr<vello::CSoundChannel> held(channel);
    if (mix->addChannel(channel, player->version().currentSwfVersion())) {
        // A listener stopped it while it started: it leaves the list again.
        if (!m_channel)
            channel->stop();
        return true;
    }
    if (m_channel) {
        Gelmo::CriticalSectionGuard guard(mix->soundLock());
        releaseChannel();
    }
    m_sound.clear();
    return false;
}

void SoundChannelObject::soundComplete()
{
    dispatchSimpleEvent(core()->internConstantString("soundComplete"), false, false);
}

// ---- Script sounds

void SoundChannelObject::requestSampleData(vello::CSoundChannel& channel)
{
    SoundObject* sound = m_sound.value();
    if (!m_channel || !sound || sound->m_sound.formatCode() != media::kSoundScript)
        return;
    vello::CorePlayer* player = corePlayer();
    vello::CoreSoundMix* mix = player ? player->globalSoundMix(false) : nullptr;
    media::CScriptDecomp* decomp = scriptDecomp();
    if (!mix || !decomp)
        return;
    auto* core = static_cast<PlayerAvmCore*>(this->core());
    // The listeners may stop the channel and drop the last other reference to either.
    const vello::CountedPtr<vello::CSoundChannel> heldChannel(m_channel);
    SoundObject* const heldSound = sound;
    TryFrame frame(core);
    try {
        supplyScriptSound(*heldSound, *decomp, *mix);
        frame.leave();
    } catch (const ScriptException&) {
        ExceptionRecord* thrown = frame.restoreForCatch();
        core->handleUncaughtException(thrown, heldSound->creatingContext(), toplevelOf(this));
    }
}

void SoundChannelObject::supplyScriptSound(SoundObject& sound, media::CScriptDecomp& decomp, vello::CoreSoundMix& mix)
{
    PlayerToplevel* toplevel = toplevelOf(this);
    ByteArrayObject* const data = sound.sampleData();
    if (!data)
        return;
    ByteArray& bytes = data->byteArray();
    String* const type = core()->internConstantString("sampleData");
    std::vector<float> pairs;
    while (!decomp.scriptStopped()) {
        if (decomp.ringSize() - decomp.largestDelivery() <= decomp.framesBuffered())
            return;
        bytes.setPosition(0);
        const double now = double(Gelmo::timerMilliseconds64());
        sound.dispatchSampleDataEvent(type, false, false, double(decomp.nextFramePosition()), data);
        if (m_sound.value() != &sound)
            return;
        const uint32_t written = bytes.position();
        if (written % kBytesPerScriptFrame != 0 || bytes.length() > kMaxSampleBytes) {
            decomp.setScriptStopped();
            ErrorClass::throwError(toplevel->rangeErrorClass(), errors::kInvalidParameter);
        }
        const int32_t frames = int32_t(written / kBytesPerScriptFrame);
        if (frames > 0) {
            // Read before the ring's lock is taken: a read beyond the array's length raises
            // its end-of-file error here, and the frames read before it still play.
            pairs.clear();
            bytes.setPosition(0);
            try {
                for (int32_t i = 0; i < 2 * frames; ++i)
                    pairs.push_back(float(bytes.readFloat()));
            } catch (const ScriptException&) {
                decomp.appendFrames(pairs.data(), int32_t(pairs.size() / 2), mix.outputMinimumFrames());
                throw;
            }
            decomp.appendFrames(pairs.data(), frames, mix.outputMinimumFrames());
            sound.m_sound.m_buffering = false;
        }
        // No later than when these frames have played, and at once.
        vello::FramePacing& pacing = corePlayer()->framePacing();
        pacing.requestWakeAt(now + double(float(frames) * kMillisecondsPerFrame));
        pacing.requestWakeNow();
        if (frames < media::CScriptDecomp::kFullDeliveryFrames) {
            // A short delivery: what is buffered plays out, then the sound completes.
            decomp.setScriptStopped();
            return;
        }
    }
}

} // namespace ovrik
