// A 64 MB download from a server on 127.0.0.1: through the platform stream (transport
// thread, adapter, data messages drained by the player, a consumer that counts the bytes)
// beside one plain libcurl easy transfer of the same file into a callback that drops
// them, from the same server in the same run.
#include "player/host/CTGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/host/PlatformUrlStream.h"
#include "player/core/PlayerConversions.h"

#include "memory/GC.h"
#include "memory/GCHeap.h"
#include "platform/Bundle.h"
#include "platform/Mutex.h"
#include "testsupport/LocalHttpServer.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <filesystem>
#include <string>

namespace {

using namespace vello;

constexpr int64_t kBytes = 64 << 20;

// The main thread's sleep between drains, as a player's run loop sleeps until the
// queue's wake posts its service.
class DrainWake {
public:
    void post()
    {
        {
            const platform::MutexLocker locker(m_lock);
            m_posted = true;
        }
        // Outside the lock: the woken thread does not block on it at once.
        m_wake.signal();
    }
    // Returns once a post came, or after a millisecond: the stream's last step (going
    // idle) posts nothing.
    void wait()
    {
        const platform::MutexLocker locker(m_lock);
        if (!m_posted)
            m_wake.waitFor(m_lock, 1);
        m_posted = false;
    }

private:
    platform::Mutex m_lock;
    platform::ConditionVariable m_wake;
    bool m_posted = false;
};

// A player whose streams make no movie: it counts what arrives.
class CountingPlayer : public CorePlayer {
public:
    using CorePlayer::CorePlayer;
    void onStreamData(URLStream&, const uint8_t*, int32_t count) override { received += count; }
    ScriptPlayer* createStreamTarget(URLStream&) override { return nullptr; }
    int64_t received = 0;
};

struct BenchWorld {
    BenchWorld()
    {
        bundle = std::filesystem::temp_directory_path() / "tarmo-net-http-bench";
        std::filesystem::create_directories(bundle / "Logs");
        platform::Bundle::setMainBundlePath(bundle.string());
        if (!Gelmo::GCHeap::instance())
            Gelmo::GCHeap::create({});
        globals.factories.player = [](CoreGlobals& owner, Gelmo::GC* gc) -> CorePlayer* { return new CountingPlayer(&owner, gc); };
        globals.init();
        player = static_cast<CountingPlayer*>(globals.createPlayer(nullptr));
        // The benchmark drains the queue itself, woken by the queue.
        player->messageManager().setWake([this](NetworkASync&) { wake.post(); });
        url = server.url("/bytes?size=" + std::to_string(kBytes));
    }
    ~BenchWorld()
    {
        player->shutdown();
        CorePlayer::destroy(player);
        globals.shutdown();
        Gelmo::GCHeap::destroy();
        setNumberToText(nullptr);
        std::filesystem::remove_all(bundle);
    }
    std::filesystem::path bundle;
    DrainWake wake;
    CTGlobals globals;
    CountingPlayer* player = nullptr;
    test::LocalHttpServer server;
    std::string url;
};

void BM_StreamDownload64MB(benchmark::State& state)
{
    BenchWorld world;
    tarmo::bench::loop(state, [&] {
        world.player->received = 0;
        auto* const stream = new PlatformURLStream(world.player);
        UrlStreamRequest request;
        request.url.setUrl(world.url.c_str(), UrlResolution::kUtf8Mode, false);
        stream->open(std::move(request));
        stream->startLoad();
        ASyncManager& queue = world.player->messageManager();
        while (!(stream->isClosedStream() && stream->idle.load())) {
            world.wake.wait();
            queue.processMessages(1e12);
        }
        queue.reapClients(nullptr);
        if (world.player->received != kBytes)
            state.SkipWithError("the download lost bytes");
    });
    state.SetBytesProcessed(state.iterations() * kBytes);
}

size_t discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

void BM_PlainCurlDownload64MB(benchmark::State& state)
{
    const test::LocalHttpServer server;
    const std::string url = server.url("/bytes?size=" + std::to_string(kBytes));
    tarmo::bench::loop(state, [&] {
        CURL* const easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        curl_easy_perform(easy);
        curl_easy_cleanup(easy);
    });
    state.SetBytesProcessed(state.iterations() * kBytes);
}

BENCHMARK(BM_StreamDownload64MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainCurlDownload64MB)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
