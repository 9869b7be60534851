// 64 MB of 4,096-byte video messages from a chunk writer through the connection socket
// on 127.0.0.1 into a chunk reader on a server thread that acknowledges as a server
// does (chunk size 4,096), beside a plain socket copy of the same 64 MB in 8 KB writes
// to the same kind of server thread, in the same run. The same at chunk size 128 with
// no target.
#include "net/rtmp/RtmpChunkReader.h"
#include "net/rtmp/RtmpChunkWriter.h"
#include "net/sockets/CTSSLSocket.h"
#include "platform/Socket.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace vello;

constexpr int64_t kBytes = 64 << 20;
constexpr uint32_t kMessageBytes = 4096;
constexpr size_t kOutputBuffer = 64 << 10;

// A listener on 127.0.0.1 and a free port.
struct Listener {
    int descriptor = -1;
    int port = 0;

    Listener()
    {
        std::vector<platform::SocketStorage> addresses;
        if (platform::resolveName("127.0.0.1", "0", platform::kFamilyIpv4, 0, true, addresses) != 0 || addresses.empty())
            return;
        descriptor = platform::socketCreate(platform::kFamilyIpv4, platform::kStreamSocket, platform::kProtocolTcp);
        platform::socketSetOption(descriptor, platform::SocketOption::ReuseAddress, 1);
        platform::SocketStorage local;
        std::string text;
        if (platform::socketBind(descriptor, addresses[0].bytes, addresses[0].length) != 0
            || platform::socketListen(descriptor, 4) != 0 || !platform::socketLocalName(descriptor, local)
            || !platform::addressText(local.bytes, local.length, text, port))
            port = 0;
    }
    ~Listener() { platform::descriptorClose(descriptor); }
};

// Sends all of `bytes` on a blocking descriptor.
void sendAll(int descriptor, const uint8_t* bytes, size_t length)
{
    while (length > 0) {
        const int sent = platform::socketSend(descriptor, bytes, length);
        if (sent <= 0)
            return;
        bytes += sent;
        length -= size_t(sent);
    }
}

// The server side of the chunk run: reads the client's handshake as S0 to S2, then the
// chunks, and answers with its own handshake, the window and bandwidth nginx announces,
// and the acknowledgements its reader asks for. Returns the payload bytes received.
int64_t serveChunks(int listener)
{
    const int connection = platform::socketAccept(listener);
    struct Server {
        RtmpChunkReader reader;
        RtmpChunkWriter writer;
        std::vector<uint8_t> input = std::vector<uint8_t>(256 << 10);
        size_t position = 0;
        size_t size = 0;
        std::vector<uint8_t> output;
    } server;
    server.reader.setReceiver(
        [](void* argument, uint8_t* destination, int32_t length, bool* more) {
            auto& s = *static_cast<Server*>(argument);
            const size_t count = std::min(size_t(length), s.size - s.position);
            std::memcpy(destination, s.input.data() + s.position, count);
            s.position += count;
            *more = s.position < s.size;
            return int32_t(count);
        },
        &server);
    server.reader.setEventSink(
        [](void* argument, int32_t event, uintptr_t value, uintptr_t extra) {
            if (event != RtmpChunkReader::UserControl)
                static_cast<Server*>(argument)->writer.onReaderEvent(event, value, extra);
        },
        &server);
    server.writer.setSender(
        [](void* argument, const uint8_t* bytes, int32_t length) {
            auto& out = static_cast<Server*>(argument)->output;
            out.insert(out.end(), bytes, bytes + length);
            return length;
        },
        &server);
    // As nginx's RTMP module does: a Window Acknowledgement Size and a dynamic Set Peer
    // Bandwidth of 5,000,000 after the handshake.
    server.writer.setPeerBandwidth(5'000'000, 5'000'000, 2);
    int64_t received = 0;
    while (received < kBytes) {
        bool progress = true;
        while (progress)
            media::releaseQKMessage(server.writer.write(&progress));
        sendAll(connection, server.output.data(), server.output.size());
        server.output.clear();
        // The reader takes everything it is given, so the buffer is spent here.
        const int got = platform::socketReceive(connection, server.input.data(), server.input.size());
        if (got <= 0)
            break;
        server.position = 0;
        server.size = size_t(got);
        bool more = false;
        while (QKMessage* message = server.reader.read(&more)) {
            received += message->dataSize();
            media::releaseQKMessage(message);
        }
        server.reader.acknowledgeIfDue(1);
    }
    platform::descriptorClose(connection);
    return received;
}

int64_t servePlain(int listener)
{
    const int connection = platform::socketAccept(listener);
    std::vector<uint8_t> buffer(256 << 10);
    int64_t received = 0;
    while (received < kBytes) {
        const int got = platform::socketReceive(connection, buffer.data(), buffer.size());
        if (got <= 0)
            break;
        received += got;
    }
    platform::descriptorClose(connection);
    return received;
}

// The client: the writer's chunks through the connection socket, with a receive thread
// that hands the server's handshake and acknowledgements to the writer.
void sendChunks(int port, int32_t chunkSize)
{
    struct Client {
        CTSSLSocket socket;
        RtmpChunkWriter writer;
        RtmpChunkReader reader;
        std::vector<uint8_t> input;
        size_t position = 0;
        std::vector<uint8_t> output;
        int64_t produced = 0;
        // Messages whose last chunk went out, for the producer to fill again: what is
        // measured is the chunk path, not the producer's allocations.
        std::vector<QKMessage*> spare;
        ~Client()
        {
            for (QKMessage* message : spare)
                media::releaseQKMessage(message);
        }
    } client;
    client.socket.connect("127.0.0.1", port, 0);
    client.writer.setSender(
        [](void* argument, const uint8_t* bytes, int32_t length) {
            auto& out = static_cast<Client*>(argument)->output;
            const int32_t taken = std::min(length, int32_t(kOutputBuffer - std::min(out.size(), kOutputBuffer)));
            out.insert(out.end(), bytes, bytes + taken);
            return taken;
        },
        &client);
    client.reader.setReceiver(
        [](void* argument, uint8_t* destination, int32_t length, bool* more) {
            auto& c = *static_cast<Client*>(argument);
            const size_t count = std::min(size_t(length), c.input.size() - c.position);
            std::memcpy(destination, c.input.data() + c.position, count);
            c.position += count;
            *more = c.position < c.input.size();
            return int32_t(count);
        },
        &client);
    client.reader.setEventSink(
        [](void* argument, int32_t event, uintptr_t value, uintptr_t extra) {
            if (event != RtmpChunkReader::UserControl)
                static_cast<Client*>(argument)->writer.onReaderEvent(event, value, extra);
        },
        &client);
    auto record = std::make_unique<RtmpChunkStream>();
    record->setPull(
        [](void* argument, void*, int32_t* streamId, int32_t* timestamp) -> QKMessage* {
            auto& c = *static_cast<Client*>(argument);
            if (c.produced >= kBytes)
                return nullptr;
            c.produced += kMessageBytes;
            QKMessage* message = nullptr;
            if (c.spare.empty()) {
                message = media::newQKMessage(kMessageBytes);
            } else {
                message = c.spare.back();
                c.spare.pop_back();
            }
            message->setType(9);
            message->reserve(kMessageBytes);
            *streamId = 1;
            *timestamp = int32_t(c.produced / kMessageBytes);
            return message;
        },
        &client);
    client.writer.addChannel(std::move(record), 10, nullptr);
    client.writer.sendSetChunkSize(chunkSize);

    // Reads until the server, having had everything, closes: closing first with its
    // acknowledgements unread would reset the connection under the last chunks.
    std::thread receiver([&client] {
        uint8_t buffer[8192];
        for (;;) {
            const int32_t got = client.socket.read(buffer, sizeof buffer);
            if (got < 0)
                return;
            if (client.position == client.input.size()) {
                client.input.clear();
                client.position = 0;
            }
            client.input.insert(client.input.end(), buffer, buffer + got);
            bool more = false;
            while (QKMessage* message = client.reader.read(&more))
                media::releaseQKMessage(message);
        }
    });
    int64_t returned = 0;
    while (returned < kBytes) {
        bool progress = false;
        if (QKMessage* message = client.writer.write(&progress)) {
            returned += message->dataSize();
            client.spare.push_back(message);
        }
        if (client.output.size() >= kOutputBuffer || (!progress && !client.output.empty())) {
            size_t at = 0;
            while (at < client.output.size()) {
                const int32_t sent = client.socket.write(client.output.data() + at, int32_t(client.output.size() - at));
                if (sent < 0)
                    break;
                at += size_t(sent);
            }
            client.output.clear();
        } else if (!progress) {
            std::this_thread::yield();
        }
    }
    size_t at = 0;
    while (at < client.output.size()) {
        const int32_t sent = client.socket.write(client.output.data() + at, int32_t(client.output.size() - at));
        if (sent < 0)
            break;
        at += size_t(sent);
    }
    receiver.join();
}

void sendPlain(int port)
{
    std::vector<platform::SocketStorage> addresses;
    platform::resolveName("127.0.0.1", std::to_string(port).c_str(), platform::kFamilyIpv4, 0, true, addresses);
    const int descriptor = platform::socketCreate(platform::kFamilyIpv4, platform::kStreamSocket, platform::kProtocolTcp);
    if (!addresses.empty() && platform::socketConnectBegin(descriptor, addresses[0].bytes, addresses[0].length) == 1)
        platform::socketConnectEnd(descriptor, -1);
    std::vector<uint8_t> block(8192, 0x5A);
    for (int64_t sent = 0; sent < kBytes; sent += int64_t(block.size()))
        sendAll(descriptor, block.data(), block.size());
    platform::descriptorClose(descriptor);
}

void runPair(benchmark::State& state, int32_t chunkSize)
{
    Listener listener;
    if (!listener.port) {
        state.SkipWithError("no listener on 127.0.0.1");
        return;
    }
    int64_t chunked = 0, plain = 0;
    const tarmo::bench::SideSeconds seconds = tarmo::bench::loopSides(
        state,
        [&] {
            std::thread server([&] { chunked = serveChunks(listener.descriptor); });
            sendChunks(listener.port, chunkSize);
            server.join();
        },
        [&] {
            std::thread server([&] { plain = servePlain(listener.descriptor); });
            sendPlain(listener.port);
            server.join();
        });
    if (chunked != kBytes || plain != kBytes)
        state.SkipWithError(("a side did not deliver the 64 MB: " + std::to_string(chunked) + " " + std::to_string(plain)).c_str());
    state.counters["vs_plain_copy"] = seconds.baseline > 0 ? seconds.ours / seconds.baseline : 0;
    state.SetBytesProcessed(kBytes);
}

void BM_RtmpChunks64MB(benchmark::State& state)
{
    runPair(state, 4096);
}
BENCHMARK(BM_RtmpChunks64MB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RtmpChunks64MBAt128(benchmark::State& state)
{
    runPair(state, 128);
}
BENCHMARK(BM_RtmpChunks64MBAt128)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
