// Drives a played stream's data messages from the bytes: AMF0 (type 18) and AMF3-form
// (type 15) messages with arbitrary bodies, names, values and lengths, queued in the
// playback buffer and taken by the end-of-play path (`processDataMessage`) and by the
// per-frame delivery (`deliverDataMessage`), or handed straight to the dispatch, for an
// older-engine client with three handlers. The only effects may be calls of those
// handlers and the two sample-access grants (and the buffer time an emptied buffer
// raises); the stream reports no status.
#include "media/stream/netstream/NetStream.h"

#include "memory/GC.h"
#include "memory/GCHeap.h"
#include "memory/RuntimeClocks.h"
#include "net/rtmp/NetConnectionNatives.h"
#include "player/host/CorePlayer.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/ScriptServices.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using namespace vello;

std::atomic<uint64_t> g_micros{0};
int g_calls = 0;

class FuzzStream final : public NetStream {
public:
    using NetStream::NetStream;
    void* getScriptObject() override { return nullptr; }
    bool dispatchStatus(const char*, const char*, const char*, const char*, const ScriptAtom*, const StatusName*,
                        const uintptr_t*, bool) override
    {
        ++m_statuses;
        return false;
    }
    int m_statuses = 0;
};

void countCall(Script2Host&, ScriptObject*, uintptr_t)
{
    ++g_calls;
}

const char* const kHandlers[] = {"onData", "onMetaData", "onCuePoint"};

// A body: "A" for a handler name (picked by the next byte) then raw bytes, else raw.
std::vector<uint8_t> bodyOf(const uint8_t* bytes, uint32_t length)
{
    std::vector<uint8_t> body;
    if (length > 1 && bytes[0] == 'A') {
        const char* name = kHandlers[bytes[1] % 3];
        if (bytes[1] & 0x80)
            name = "|RtmpSampleAccess";
        const size_t n = std::strlen(name);
        body = {0x02, uint8_t(n >> 8), uint8_t(n)};
        body.insert(body.end(), name, name + n);
        body.insert(body.end(), bytes + 2, bytes + length);
        return body;
    }
    body.assign(bytes, bytes + length);
    return body;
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
        auto stream = std::make_unique<FuzzStream>(player.get(), connection, 0);
        ScriptObject* const client = ScriptObject::create(*player, 8);
        Gelmo::RCObject::incrementRefOf(client);
        for (const char* name : kHandlers) {
            ScriptObject* const function = makeNativeFunction(*player, &countCall, 0);
            ScriptAtom key;
            player->scriptNames().makeName(key, name);
            client->setMember(key, ScriptAtom::fromWord(uintptr_t(function) | ScriptAtom::kObject));
            key.release();
        }
        stream->m_clientObject = client;
        stream->m_mode = NetStream::kPlaying;
        stream->m_bufferTime = 1'000;
        stream->applyBufferTime(1'000, true);
        PlaybackBuffer& buffer = stream->m_playback;
        buffer.m_pauseSent = 0;
        buffer.m_buffering = 0;
        buffer.startWallClock(0);
        uint32_t time = 0;
        size_t at = 0;
        for (int steps = 0; at < size && steps < 200; ++steps) {
            const uint8_t op = input[at++];
            switch (op & 3) {
            case 0: {
                if (at + 2 > size)
                    break;
                const uint32_t length = std::min<uint32_t>(input[at], uint32_t(size - at - 1));
                const std::vector<uint8_t> body = bodyOf(input + at + 1, length);
                at += 1 + length;
                time += (op >> 2) * 10u;
                const bool amf3 = (op & 0x40) != 0;
                media::QKMessage* const message = media::newQKMessage(uint32_t(body.size()) + (amf3 ? 1 : 0));
                message->setType(amf3 ? 15 : 18);
                message->setTimestamp(time);
                if (amf3) {
                    const uint8_t lead = (op & 0x80) ? 1 : 0;
                    message->append(&lead, 1);
                }
                if (!body.empty())
                    message->append(body.data(), uint32_t(body.size()));
                message->setDataSize(uint32_t(body.size()) + (amf3 ? 1 : 0));
                buffer.enqueue(message, (op & 0x20) != 0);
                break;
            }
            case 1:
                stream->processDataMessage();
                break;
            case 2:
                stream->deliverDataMessage();
                break;
            default: {
                if (at + 1 > size)
                    break;
                const uint32_t length = std::min<uint32_t>(input[at], uint32_t(size - at - 1));
                const std::vector<uint8_t> body = bodyOf(input + at + 1, length);
                at += 1 + length;
                stream->dispatchDataMessage(body.data(), int32_t(body.size()), nullptr);
                g_micros += uint64_t(op >> 2) * 10'000;
                break;
            }
            }
            buffer.m_buffering = 0;
            if (stream->m_audioSampleAccessGranted > 1 || stream->m_videoSampleAccessGranted > 1)
                std::abort();
            if (stream->m_mode != NetStream::kPlaying || stream->m_statuses != 0)
                std::abort();
        }
        stream.reset();
        Gelmo::RCObject::decrementRefOf(client);
        delete connection;
        player.reset();
        gc.reset();
    }
    Gelmo::setTimerSource(nullptr);
    return 0;
}
