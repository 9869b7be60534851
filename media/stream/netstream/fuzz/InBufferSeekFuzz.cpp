// Drives the seeks and steps served from one stream's buffer from the bytes: queues and
// histories of Spark-like and AVC-like video (any frame type, packet type, command frame
// and composition time), audio, data and markers at arbitrary times, then seeks, steps,
// rewinds, step targets, markers and takes in any order, on a stream whose connection
// allows in-buffer seeking. After every operation the queues end at their tails, the
// history links agree both ways, nothing is in two places and the AVC counts equal a
// recount; every message has one owner (the sanitizer build checks the releases).
#include "media/stream/netstream/NetStream.h"

#include "memory/GC.h"
#include "memory/GCHeap.h"
#include "memory/RuntimeClocks.h"
#include "net/rtmp/NetConnectionNatives.h"
#include "player/host/CorePlayer.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <unordered_set>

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

void check(PlaybackBuffer& buffer)
{
    Gelmo::CriticalSectionGuard guard(buffer.lock());
    std::unordered_set<const media::QKMessage*> seen;
    const auto once = [&seen](const media::QKMessage* message) {
        if (!seen.insert(message).second)
            std::abort();
    };
    for (int index = 0; index < PlaybackBuffer::kQueues; ++index) {
        const media::QKMessage* last = nullptr;
        for (const media::QKMessage* m = buffer.head(index); m; m = m->link1()) {
            once(m);
            if (m->mediaKind() != index)
                std::abort();
            last = m;
        }
        if (buffer.tail(index) != last)
            std::abort();
        const media::QKMessage* previous = nullptr;
        for (const media::QKMessage* m = buffer.m_historyHeads[index]; m; m = m->link1()) {
            once(m);
            if (m->link2() != previous || m->mediaKind() != index)
                std::abort();
            previous = m;
        }
        if (buffer.m_historyTails[index] != previous)
            std::abort();
    }
    for (const media::QKMessage* m = buffer.m_heldMarkers; m; m = m->link1())
        once(m);
    for (const media::QKMessage* saved : {buffer.m_savedVideoHeader, buffer.m_savedAudioHeader, buffer.m_savedMetaData}) {
        if (saved)
            once(saved);
    }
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

// A message from three bytes and a time: its kind and first payload bytes.
media::QKMessage* makeMessage(const uint8_t* bytes, uint32_t time)
{
    const uint8_t kind = bytes[0];
    std::vector<uint8_t> payload;
    uint8_t type = 9;
    switch (kind & 7) {
    case 0: // Spark-like: frame type 1 to 3.
        payload = {uint8_t((1 + (bytes[1] % 3)) << 4 | 2), bytes[2], 0, 0};
        break;
    case 1:
    case 2: // AVC-like: frame type 1 or 2, packet type 0 to 2, a composition time.
        payload = {uint8_t((1 + (bytes[1] & 1)) << 4 | 7), uint8_t((bytes[1] >> 1) % 3), bytes[2], uint8_t(bytes[2] * 7),
                   uint8_t(kind), 0x65};
        break;
    case 3: // A command frame of either codec, codes 0 to 4, sometimes 1 byte.
        payload = {uint8_t(0x50 | ((bytes[1] & 1) ? 7 : 2)), uint8_t(bytes[2] % 5)};
        if (bytes[1] & 2)
            payload.resize(1);
        break;
    case 4: // MP3 or AAC audio, an AAC header now and then, or an empty message.
        type = 8;
        if (bytes[1] & 1)
            payload = {0xAF, uint8_t((bytes[1] >> 1) & 1), bytes[2]};
        else if (bytes[1] & 2)
            payload = {0x2F, bytes[2], 0xFB};
        break;
    case 5: // Data: onMetaData or another name.
        type = 18;
        if (bytes[1] & 1)
            payload = {0x02, 0, 10, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a'};
        else
            payload = {0x02, 0, 2, 'o', 'n', bytes[2]};
        break;
    default:
        type = 23;
        payload = {bytes[2]};
        break;
    }
    media::QKMessage* const message = media::newQKMessage(uint32_t(payload.size()));
    message->setType(type);
    message->setTimestamp(time);
    message->setStreamId(1);
    if (!payload.empty())
        message->append(payload.data(), uint32_t(payload.size()));
    message->setDataSize(uint32_t(payload.size()));
    return message;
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
        auto* const connection = new ScriptNetConnection(*player, PlayerNetConnections::of(*player));
        connection->setFlags(connection->flags() | NetConnection::kFlagInBufferSeek);
        auto stream = std::make_unique<FuzzStream>(player.get(), connection, 0);
        stream->m_mode = NetStream::kPlaying;
        stream->m_streamId = 1;
        stream->m_bufferTime = 1'000;
        stream->applyBufferTime(1'000, true);
        stream->setInBufferSeek(true);
        PlaybackBuffer& buffer = stream->m_playback;
        buffer.m_pauseSent = 0;
        buffer.m_waitKeyFrame = 0;
        uint32_t time = 0;
        size_t at = 0;
        for (int steps = 0; at < size && steps < 400; ++steps) {
            const uint8_t op = input[at++];
            const uint8_t arg = at < size ? input[at] : 0;
            switch (op & 15) {
            case 0:
            case 1:
            case 2:
            case 3: {
                // A message queued (inbound, local or linked as is) or played.
                if (at + 4 > size)
                    break;
                time += input[at + 3] * 8u;
                media::QKMessage* const message = makeMessage(input + at, (op & 0x80) ? time / 2 : time);
                at += 4;
                switch ((op >> 4) & 3) {
                case 0:
                    buffer.enqueue(message, false);
                    break;
                case 1:
                    buffer.enqueue(message, true);
                    break;
                case 2:
                    buffer.enqueue(message);
                    break;
                default:
                    buffer.keepHistory(message, (op & 0x40) != 0);
                    media::releaseQKMessage(message);
                    break;
                }
                break;
            }
            case 4: {
                bool restart = false;
                bool unmatched = false;
                ++at;
                buffer.seekInBuffer(uint32_t(arg) * 40u, (op & 0x10) != 0, restart, unmatched);
                break;
            }
            case 5:
                ++at;
                stream->seekInBuffer(uint32_t(arg) * 40u, nullptr, (op & 0x10) != 0, (op & 0x20) != 0);
                break;
            case 6:
                ++at;
                stream->step(int32_t(int8_t(arg)) % 6, nullptr);
                break;
            case 7:
                buffer.rewindIntoHistory();
                break;
            case 8:
                ++at;
                buffer.stepTarget(int32_t(int8_t(arg)) % 6);
                break;
            case 9:
                media::releaseQKMessage(buffer.takeHead((op >> 4) & 3));
                break;
            case 10:
                media::releaseQKMessage(buffer.takeDue((op >> 4) & 3));
                break;
            case 11:
                buffer.processSeekCommands();
                break;
            case 12:
                ++at;
                buffer.m_shownTime = (op & 0x10) ? -1 : int32_t(arg) * 40;
                buffer.m_stepTarget = (op & 0x20) ? -1 : int32_t(arg) * 40;
                buffer.m_markerHold = (op & 0x40) ? 1 : 0;
                break;
            case 13:
                stream->m_paused = (op & 0x10) ? 1 : 0;
                buffer.m_userPaused = (op & 0x20) ? 1 : 0;
                stream->m_backBufferTime = 500u * ((op >> 6) + 1);
                break;
            case 14:
                buffer.reset((op & 0x10) != 0, (op & 0x20) != 0);
                buffer.m_pauseSent = 0;
                break;
            default:
                g_micros += uint64_t(op >> 4) * 20'000;
                stream->applyMarkerTime();
                break;
            }
            check(buffer);
        }
        stream.reset();
        delete connection;
        player.reset();
        gc.reset();
    }
    Gelmo::setTimerSource(nullptr);
    return 0;
}
