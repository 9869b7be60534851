// Drives one net stream's playback buffer from the bytes: messages of types 8, 9, 15,
// 18 and 23 with arbitrary payloads and times, entered local or not, interleaved with
// takes of every queue, the event step, resets, buffer-time changes and moves of a
// virtual clock. After every operation the queued end-of-sequence and coded-unit counts
// must equal a recount of the video queue.
#include "media/stream/netstream/NetStream.h"

#include "memory/GC.h"
#include "memory/GCHeap.h"
#include "memory/RuntimeClocks.h"
#include "player/host/CorePlayer.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

using namespace vello;

std::atomic<uint64_t> g_micros{0};

class FuzzStream final : public NetStream {
public:
    using NetStream::NetStream;
    void* getScriptObject() override { return nullptr; }
    bool dispatchStatus(const char*, const char*, const char*, const char*, const ScriptAtom*, const StatusName*,
                        const uintptr_t*, bool) override
    {
        return false;
    }
};

void checkCounts(PlaybackBuffer& buffer)
{
    Gelmo::CriticalSectionGuard guard(buffer.lock());
    int32_t eos = 0;
    int32_t units = 0;
    for (const media::QKMessage* m = buffer.head(1); m; m = m->link1()) {
        if (isAvcEndOfSequence(*m))
            ++eos;
        else if (isAvcCodedUnit(*m))
            ++units;
    }
    if (eos != buffer.m_eosCount || units != buffer.m_nalCount)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    if (Gelmo::GCHeap::instance())
        Gelmo::GCHeap::destroy();
    Gelmo::GCHeap::create({});
    g_micros = 10'000'000;
    Gelmo::setTimerSource([] { return g_micros.load(); });
    {
        auto gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        auto player = std::make_unique<CorePlayer>(gc.get());
        auto stream = std::make_unique<FuzzStream>(player.get(), nullptr, 0);
        PlaybackBuffer& buffer = stream->m_playback;
        stream->applyBufferTime(1'000, true);
        buffer.reset(false, false);
        uint32_t time = 0;
        size_t at = 0;
        for (int steps = 0; at < size && steps < 400; ++steps) {
            const uint8_t op = input[at++];
            switch (op & 7) {
            case 0:
            case 1: {
                // A message: type, time step, length, payload.
                if (at + 3 > size)
                    break;
                static constexpr uint8_t kTypes[] = {8, 9, 15, 18, 23, 9, 9, 8};
                const uint8_t type = kTypes[input[at] & 7];
                time += input[at + 1] * 4u;
                const uint32_t length = std::min<uint32_t>(input[at + 2], uint32_t(size - at - 3));
                at += 3;
                media::QKMessage* const message = media::newQKMessage(length);
                message->setType(type);
                message->setTimestamp((op & 0x80) ? 1 : time);
                if (length)
                    message->append(input + at, length);
                message->setDataSize(length);
                at += length;
                buffer.enqueue(message, (op & 0x40) != 0);
                break;
            }
            case 2: {
                media::QKMessage* const taken = buffer.takeDue((op >> 3) & 3);
                media::releaseQKMessage(taken);
                break;
            }
            case 3: {
                media::QKMessage* const taken = buffer.takeHead((op >> 3) & 3);
                media::releaseQKMessage(taken);
                break;
            }
            case 4:
                buffer.deliverEvents(*stream);
                buffer.processSeekCommands();
                break;
            case 5:
                buffer.reset((op & 0x08) != 0, (op & 0x10) != 0);
                if (op & 0x20)
                    buffer.m_pauseSent = 0;
                break;
            case 6:
                stream->applyBufferTime(uint32_t((op >> 3) & 7) * 500, (op & 0x40) != 0);
                break;
            default:
                g_micros += uint64_t(op >> 3) * 20'000;
                if (op & 0x80)
                    buffer.markDataEnded();
                break;
            }
            checkCounts(buffer);
        }
        stream.reset();
        player.reset();
        gc.reset();
    }
    Gelmo::setTimerSource(nullptr);
    return 0;
}
