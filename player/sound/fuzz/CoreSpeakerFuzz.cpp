// Feeds one core speaker a sequence of audio messages read from the bytes. The first byte
// chooses transcoding; then each message is a control byte (bit 0: the transform stream
// id, bits 1-3: periods the pumped output plays after it), a 16-bit size, a 16-bit
// timestamp step and that many bytes of payload (header byte and coded data), the size
// free to pass the bytes left. A timeline face with a display object takes the transforms.
#include "player/host/CorePlayer.h"
#include "player/sound/CoreSpeaker.h"
#include "player/sound/LinuxSpeaker.h"
#include "player/sound/SoundTimeline.h"
#include "player/sound/SpeakerManager.h"

#include "memory/GC.h"
#include "memory/GCHeap.h"
#include "platform/SpeakerOutput.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace vello;

class Outputs final : public platform::SpeakerOutputFactory {
public:
    std::unique_ptr<platform::SpeakerOutput> makeSpeakerOutput() override
    {
        return std::make_unique<platform::PumpedSpeakerOutput>();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    if (size < 1)
        return 0;
    const std::vector<uint8_t> bytes(input, input + size);
    if (Gelmo::GCHeap::instance())
        Gelmo::GCHeap::destroy();
    Gelmo::GCHeap::create({});
    {
        auto gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        auto player = std::make_unique<CorePlayer>(gc.get());
        Outputs outputs;
        CTSpeakerManager manager;
        manager.setOutputs(&outputs);
        player->sound().m_speakerManager = &manager;
        player->sound().m_convertLiveAudio = (bytes[0] & 1) != 0;
        SoundTimeline timeline;
        timeline.player = player.get();
        timeline.streamXform = {80, 90, 10, 20, 70};
        auto speaker = std::make_unique<CoreSpeaker>(player.get(), nullptr);
        size_t at = 1;
        uint32_t timestamp = 0;
        for (int steps = 0; at + 5 <= bytes.size() && steps < 200; ++steps) {
            const uint8_t control = bytes[at];
            const uint32_t length = uint32_t(bytes[at + 1]) << 8 | bytes[at + 2];
            timestamp += uint32_t(bytes[at + 3]) << 8 | bytes[at + 4];
            at += 5;
            const uint32_t present = uint32_t(std::min<size_t>(length, bytes.size() - at));
            auto message = std::make_unique<media::QKMessage>(present);
            message->setType(8);
            message->setDataSize(length);
            if (present)
                std::memcpy(message->payload(), bytes.data() + at, present);
            at += present;
            message->setTimestamp(timestamp);
            message->setStreamId((control & 1) ? CoreSpeaker::kTransformStreamId : 1);
            speaker->acceptMessage(std::move(message), (control & 0x10) ? nullptr : &timeline, nullptr);
            // The running output, if any: a stop destroys the one it had.
            auto* driver = static_cast<LinuxSpeaker*>(speaker->speaker());
            if (auto* output = static_cast<platform::PumpedSpeakerOutput*>(driver->output()))
                output->pump((control >> 1) & 7);
            speaker->playbackTime();
        }
        speaker.reset();
        player.reset();
        gc.reset();
    }
    Gelmo::GCHeap::destroy();
    return 0;
}
