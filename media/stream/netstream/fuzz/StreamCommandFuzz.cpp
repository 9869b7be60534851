// Hands arbitrary command messages (types 20 and 17) to `onCommandMessage` of streams
// on one connection: a direct publisher of "/live" with subscriber arrays, two
// subscriber streams, and an older-engine stream whose client has one method, with
// pending calls on the connection. A command name is picked from the ones the stream
// knows (or left raw), its id and the rest of the values come from the bytes. Whatever
// arrives, every message a stream sends must be well-formed: AMF0 values that read to
// the end (behind the zero byte of the AMF3 form), an empty audio message, or Stream
// Begin of six bytes.
#include "media/stream/netstream/NetStream.h"

#include "memory/GC.h"
#include "memory/GCHeap.h"
#include "memory/RuntimeClocks.h"
#include "net/amf/ScriptVariableBridges.h"
#include "net/amf/ScriptVariableParser.h"
#include "net/rtmp/NetConnectionNatives.h"
#include "player/host/CorePlayer.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/NativeTable.h"
#include "player/script2/ScriptCalls.h"
#include "player/script2/ScriptServices.h"
#include "vm/core/ScriptObject.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace vello;

std::atomic<uint64_t> g_micros{0};

class ListArray final : public PeerStreamArray {
public:
    uint32_t length() const override { return uint32_t(m_slots.size()); }
    void* objectAt(uint32_t index) const override { return index < m_slots.size() ? m_slots[index] : nullptr; }
    bool isDefinedAt(uint32_t index) const override { return index < m_slots.size() && m_slots[index]; }
    void deleteAt(uint32_t index) override
    {
        if (index < m_slots.size())
            m_slots[index] = nullptr;
    }
    void push(void* object) override
    {
        // The arrays only grow in a session; a bound keeps a long input's memory small.
        if (m_slots.size() < 4'096)
            m_slots.push_back(object);
    }
    std::vector<void*> m_slots;
};

class FuzzStream final : public NetStream {
public:
    FuzzStream(CorePlayer* player, ScriptNetConnection* connection, ListArray* unconnected, bool scripted)
        : NetStream(player, connection, 0)
        , m_unconnected(unconnected)
        , m_script(scripted ? &m_tag : nullptr)
    {
    }
    void* getScriptObject() override { return m_script; }
    PeerStreamArray* peerStreams() override { return m_script ? &m_peers : nullptr; }
    PeerStreamArray* unconnectedPeerStreams() override { return m_script ? m_unconnected : nullptr; }
    bool callScriptPeerConnect(NetStream*) override { return m_accepts; }
    uint32_t streamObjectEncoding() const override { return m_script ? 3 : 0; }

    ListArray* m_unconnected;
    int m_tag = 0;
    void* m_script;
    ListArray m_peers;
    bool m_accepts = true;
};

void answer(Script2Host& host, ScriptObject*, uintptr_t)
{
    if (NativeCallInfo* const call = host.scriptCalls().nativeCall())
        call->m_result.setCString(static_cast<CorePlayer&>(host), "answer", 10);
}

const char* const kNames[] = {"_result", "_error",   "onStatus", "receiveAudio", "receiveVideo", "closeStream",
                              "pause",   "pauseRaw", "play",     "ask",          "missing"};

void putString(std::vector<uint8_t>& out, const char* text)
{
    const size_t n = std::strlen(text);
    out.push_back(0x02);
    out.push_back(uint8_t(n >> 8));
    out.push_back(uint8_t(n));
    out.insert(out.end(), text, text + n);
}

// A command: a known name and a small id with the rest raw, or all raw.
std::vector<uint8_t> commandOf(uint8_t pick, const uint8_t* bytes, uint32_t length)
{
    std::vector<uint8_t> body;
    if (pick & 0x80) {
        putString(body, kNames[(pick & 0x7F) % (sizeof kNames / sizeof kNames[0])]);
        double id = double(pick & 7);
        uint64_t bits = 0;
        std::memcpy(&bits, &id, 8);
        body.push_back(0x00);
        for (int shift = 56; shift >= 0; shift -= 8)
            body.push_back(uint8_t(bits >> shift));
        body.push_back(0x05);
    }
    body.insert(body.end(), bytes, bytes + length);
    return body;
}

bool readsToTheEnd(CorePlayer& player, const uint8_t* data, int32_t length)
{
    if (length <= 0)
        return false;
    ovrik::ScriptVariableParserPtr reader(nullptr, data, length, player, false);
    bool good = true;
    while (reader->position() < length) {
        ScriptVariable value;
        reader->readValue(value, false);
        if (reader->error()) {
            good = false;
            break;
        }
    }
    reader->releaseReferences();
    return good;
}

// Every message the stream has sent, read and released.
void checkSent(CorePlayer& player, NetStream& stream)
{
    for (auto& channel : stream.m_channels) {
        int32_t id = 0;
        int32_t time = 0;
        while (media::QKMessage* const message = channel->nextOutgoing(&id, &time)) {
            const uint8_t* data = message->payload();
            int32_t length = int32_t(message->dataSize());
            bool good = true;
            switch (message->type()) {
            case 17:
            case 15:
                good = length > 0 && data[0] == 0 && readsToTheEnd(player, data + 1, length - 1);
                break;
            case 20:
            case 18:
                good = readsToTheEnd(player, data, length);
                break;
            case 8:
                good = length == 0;
                break;
            default:
                good = false;
                break;
            }
            media::releaseQKMessage(message);
            if (!good)
                std::abort();
        }
        // Stream Begin travels on message stream 0, which waits for a peer's flow here.
        if (channel->outgoingCount() != channel->outgoingCount(4))
            std::abort();
        channel->discardOutgoing();
    }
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
        ListArray unconnected;
        std::array<std::unique_ptr<FuzzStream>, 4> streams;
        for (size_t i = 0; i < streams.size(); ++i) {
            streams[i] = std::make_unique<FuzzStream>(player.get(), connection, &unconnected, i < 3);
            streams[i]->m_streamId = int32_t(i + 1);
            connection->attachStream(streams[i].get());
        }
        FuzzStream& publisher = *streams[0];
        publisher.m_directPublisher = 1;
        publisher.m_mode = NetStream::kPublishing;
        publisher.m_publishName = "/live";
        unconnected.push(streams[1]->getScriptObject());
        unconnected.push(streams[2]->getScriptObject());
        ScriptObject* const client = ScriptObject::create(*player, 8);
        Gelmo::RCObject::incrementRefOf(client);
        ScriptObject* const function = makeNativeFunction(*player, &answer, 0);
        ScriptAtom key;
        player->scriptNames().makeName(key, "ask");
        client->setMember(key, ScriptAtom::fromWord(uintptr_t(function) | ScriptAtom::kObject));
        key.release();
        streams[3]->m_clientObject = client;
        ScriptObject* const responder = ScriptObject::create(*player, 8);
        Gelmo::RCObject::incrementRefOf(responder);
        for (uint32_t id = 1; id <= 4; ++id)
            connection->addResponder(responder, id);

        size_t at = 0;
        for (int steps = 0; at + 2 <= size && steps < 200; ++steps) {
            const uint8_t op = input[at++];
            const uint8_t pick = input[at++];
            const uint32_t length = at < size ? std::min<uint32_t>(input[at], uint32_t(size - at - 1)) : 0;
            const uint8_t* const bytes = at < size ? input + at + 1 : input;
            at += at < size ? 1 + length : 0;
            FuzzStream& target = *streams[op & 3];
            if (op & 0x08) {
                publisher.m_accepts = !publisher.m_accepts;
                target.m_playback.m_bufferManaged = target.m_playback.m_bufferManaged ? 0 : 1;
                target.applyBufferTime((op & 0x10) ? 1'000 : 0, false);
                target.m_playback.m_pendingPauseNotifies = op >> 5;
            }
            const bool amf3 = (op & 0x04) != 0;
            std::vector<uint8_t> body = commandOf(pick, bytes, length);
            if (amf3)
                body.insert(body.begin(), (op & 0x20) ? 1 : 0);
            media::QKMessage* const message = media::newQKMessage(uint32_t(body.size()));
            message->setType(amf3 ? 17 : 20);
            message->setStreamId(uint32_t(target.m_streamId));
            if (!body.empty())
                message->append(body.data(), uint32_t(body.size()));
            message->setDataSize(uint32_t(body.size()));
            target.onCommandMessage(*message);
            media::releaseQKMessage(message);
            g_micros += 7'000;
            for (auto& stream : streams)
                checkSent(*player, *stream);
            if (player->stack().count() != 0)
                std::abort();
        }
        for (auto& stream : streams)
            stream.reset();
        connection->deleteAllResponders();
        Gelmo::RCObject::decrementRefOf(responder);
        Gelmo::RCObject::decrementRefOf(client);
        delete connection;
        player.reset();
        gc.reset();
    }
    Gelmo::setTimerSource(nullptr);
    return 0;
}
