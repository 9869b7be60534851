// A player core over both real libraries with a mixer of the test's own: the output is a
// pumped sink that keeps every buffer (or one the test gives, a WAV file), the root
// movie's context is the test movie's, and sounds are made in place with the record the
// test fills.
#pragma once

#include "api/media/SoundChannelObject.h"
#include "api/media/SoundObject.h"
#include "player/sound/PlatformSoundMix.h"
#include "player/sound/SoundChannel.h"
#include "testsupport/PlayerApiTest.h"

#include "media/audio/ScriptDecomp.h"

#include "vm/builtins/ByteArray.h"

#include "platform/AudioOutput.h"

#include <cstring>
#include <memory>
#include <vector>

namespace ovrik::test {

// A pumped sink that keeps every buffer it is given.
class KeepingOutput : public platform::NullAudioOutput {
public:
    std::vector<std::vector<uint8_t>> buffers;

protected:
    void consume(std::span<const uint8_t> bytes) override { buffers.emplace_back(bytes.begin(), bytes.end()); }
};

class MediaApiTest : public PlayerApiTest {
protected:
    MediaApiTest()
    {
        player.security().setRootSecurityContext(&context);
        useOutput(keeping);
    }
    ~MediaApiTest() override { dropMixer(); }

    // The mixer plays into `output` from now on.
    void useOutput(platform::NullAudioOutput& output)
    {
        dropMixer();
        sink = &output;
        mix.reset(new vello::PlatformSoundMix(lock, output));
        player.testSoundMix = mix.get();
    }
    void dropMixer()
    {
        if (!mix)
            return;
        mix->destroy();
        player.testSoundMix = nullptr;
        mix.reset();
    }

    // A Sound of the movie's code, its record empty.
    SoundObject* sound(vello::SecurityContext* of = nullptr)
    {
        ClassClosure* cls = nullptr;
        EXPECT_EQ(asMovie([&] { cls = toplevel->getPlayerClass(pg::cid::Sound); }), nullptr);
        return new (gc(), cls->ivtable())
            SoundObject(cls->ivtable(), cls->prototypePtr(), of ? of : &context, movie);
    }
    // A Sound of 16-bit stereo PCM at 44,100 Hz holding `samples` (left, right, ...).
    SoundObject* pcmSound(const std::vector<int16_t>& samples, vello::SecurityContext* of = nullptr)
    {
        SoundObject* made = sound(of);
        made->m_sound.m_format = media::kSoundPcmLittle | 0xF;
        made->m_sound.setData(reinterpret_cast<const uint8_t*>(samples.data()));
        made->m_sound.m_dataLength = int32_t(samples.size() * sizeof(int16_t));
        made->m_sound.m_sampleCount = int32_t(samples.size() / 2);
        return made;
    }
    SoundChannelObject* channelObject()
    {
        return dynamic_cast<SoundChannelObject*>(construct(pg::cid::SoundChannel));
    }
    // A new channel object playing `played`; null when the mixer refused it.
    SoundChannelObject* play(SoundObject* played, double startTime = 0, int32_t loops = 0)
    {
        SoundChannelObject* channel = channelObject();
        bool started = false;
        EXPECT_EQ(asMovie([&] { started = channel->play(played, false, loops, startTime); }), nullptr);
        return started ? channel : nullptr;
    }
    SoundTransformObject* transform(double volume, double panning)
    {
        ScriptObject* made = nullptr;
        EXPECT_EQ(asMovie([&] {
                      made = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::SoundTransform), "nn", volume,
                                                       panning);
                  }),
                  nullptr);
        return dynamic_cast<SoundTransformObject*>(made);
    }
    // The frames the mixer produced after the two priming buffers, as 16-bit stereo.
    std::vector<int16_t> mixed() const
    {
        std::vector<int16_t> out;
        for (size_t b = 2; b < keeping.buffers.size(); ++b) {
            const auto& bytes = keeping.buffers[b];
            const size_t at = out.size();
            out.resize(at + bytes.size() / 2);
            std::memcpy(out.data() + at, bytes.data(), bytes.size());
        }
        return out;
    }
    // One pass of the mixer, then the tick's channel service and removal.
    void pass(uint32_t count = 1)
    {
        for (uint32_t i = 0; i < count; ++i) {
            sink->pump(1);
            mix->serviceChannels(&player);
            mix->removeStoppedChannels();
        }
    }

    Gelmo::CriticalSection lock;
    KeepingOutput keeping;
    platform::NullAudioOutput* sink = nullptr;
    std::unique_ptr<vello::PlatformSoundMix> mix;
};

} // namespace ovrik::test
