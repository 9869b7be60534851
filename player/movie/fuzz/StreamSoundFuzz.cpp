// stream_sound_fuzz: arbitrary bytes, or a movie with stream sounds mutated by the
// fuzzer, fed whole to a movie of a playing player whose timelines' mixer mixes into a
// pumped null output; then, frame by frame, every live timeline advances (the head tags
// read, a block that opens a stream's channel), the tick's feed copies the blocks ahead
// into the channels' rings, the channels are serviced and one mixing pass decodes what
// the rings hold, through each coder the head names.

#include "player/display/DisplayList.h"
#include "player/display/ThreadLists.h"
#include "player/host/CorePlayer.h"
#include "testsupport/AppUrlStream.h"
#include "player/movie/ScriptPlayer.h"
#include "player/sound/PlatformSoundMix.h"

#include "memory/CriticalSection.h"
#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"
#include "platform/AudioOutput.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Small enough that a mutated declared length cannot ask for much.
constexpr uint32_t kFuzzCap = 4u << 20;
constexpr int32_t kFrames = 24;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (Gelmo::GCHeap::instance())
        Gelmo::GCHeap::destroy();
    Gelmo::GCHeap::create({});
    {
        auto gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        std::optional<Gelmo::GCAutoEnter> enter(gc.get());
        Gelmo::CriticalSection soundLock;
        platform::NullAudioOutput output;
        auto player = std::make_unique<vello::CorePlayer>(gc.get());
        auto mix = std::make_unique<vello::PlatformSoundMix>(soundLock, output);
        player->sound().m_timelineSoundMix = mix.get();
        player->life().m_moviePlaying = true;
        if (!player->actions())
            player->makeActionLists();

        vello::IntakeHost host;
        host.highestSwfVersion = 40;
        auto* movie = new (gc.get(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
            vello::ScriptPlayer(player.get());
        movie->setDisplayList(vello::DisplayList::create(nullptr, gc.get()));
        movie->host = &host;
        movie->maxDeclaredLength = kFuzzCap;
        vello::AppUrlStream(std::vector<uint8_t>(data, data + size)).deliver(*movie, 1 << 20);
        for (int32_t frame = 0; frame < kFrames && !host.invalidData; ++frame) {
            if (frame == 0) {
                movie->buildFrame(0);
            } else {
                vello::NewScriptThreadList::Iterator walk(player->timelines().m_newThreads);
                while (auto* timeline = static_cast<vello::ScriptThread*>(walk.next()))
                    timeline->advanceTimelines(1);
            }
            vello::ScriptThread::feedSoundStreams(player.get());
            mix->serviceChannels(player.get());
            output.pump(1);
            mix->removeStoppedChannels();
        }
        // The timelines outlive the player in the collector: their streams stop while it
        // is there.
        {
            vello::NewScriptThreadList::Iterator live(player->timelines().m_newThreads);
            while (auto* timeline = static_cast<vello::ScriptThread*>(live.next()))
                timeline->stopStreamSound();
        }
        mix->destroy();
        player->sound().m_timelineSoundMix = nullptr;
        player.reset();
        mix.reset();
        enter.reset();
        gc.reset();
    }
    Gelmo::GCHeap::destroy();
    return 0;
}
