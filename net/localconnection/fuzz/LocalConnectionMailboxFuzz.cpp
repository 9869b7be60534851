// A mailbox segment written by a foreign process: the input fills the segment from its
// start (the rest stays zero, or the input's bytes repeat over it when the first byte is
// odd, so the table can lack its closing zero), and every operation of the mailbox runs
// over it. Reads must stay inside the segment, and what is taken must be what is there.
// Then a delivery's reads: the header of the body in the slot (or of the input after its
// first byte when the slot has none) and the arguments after it, in a player of the
// older engine.
#include "net/localconnection/LcdAccessor.h"
#include "net/localconnection/LocalConnectionNatives.h"

#include "player/host/CollectorHooks.h"
#include "player/host/CorePlayer.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// One player for the whole run.
struct World {
    World()
    {
        Gelmo::GCHeap::create({});
        gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        enter = std::make_unique<Gelmo::GCAutoEnter>(gc.get());
        player = std::make_unique<vello::CorePlayer>(gc.get());
        // The older engine's names are swept with the values that held them, as in a
        // running player.
        player->collectorHooks().m_gcInterface = std::make_unique<vello::GCInterface>(gc.get(), player.get());
    }
    std::unique_ptr<Gelmo::GC> gc;
    std::unique_ptr<Gelmo::GCAutoEnter> enter;
    std::unique_ptr<vello::CorePlayer> player;
};

World& world()
{
    static World* made = new World();
    return *made;
}

// The header and the arguments of a message body, as a receiving connection reads them.
void readDelivery(const uint8_t* body, size_t length)
{
    World& w = world();
    vello::LocalConnectionHeader header;
    const size_t used = vello::parseLocalConnectionHeader(*w.player, body, length, header);
    if (used > length)
        std::abort();
    if (used > 0)
        vello::readLocalConnectionArguments(*w.player, body + used, length - used);
    // The strings read go now, with the texts they cache outside the collector.
    w.gc->collect();
}

class FuzzAccessor final : public vello::CoreLcdAccessor {
public:
    int lock() override { return 1; }
    void unlock() override {}
    uint32_t currentTick() override { return tick; }
    uint32_t staleTickLimit() override { return 300; }
    uint32_t tick = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using vello::LcdLayout;
    if (size == 0)
        return 0;
    // The segment sits at the end of a heap block of exactly its size, so a read past it
    // is caught.
    std::vector<uint8_t> segment(LcdLayout::kSegmentSize, 0);
    const bool repeat = data[0] & 1;
    for (size_t i = 0; i < segment.size(); ++i) {
        if (i < size)
            segment[i] = data[i];
        else if (repeat)
            segment[i] = data[i % size];
    }
    FuzzAccessor accessor;
    accessor.attach(segment.data(), false);
    accessor.isValid();
    // Ticks near the stamp, so the staleness test goes both ways.
    uint32_t stamp;
    std::memcpy(&stamp, segment.data() + LcdLayout::kTimeStamp, sizeof stamp);
    accessor.tick = stamp + (size > 1 ? uint32_t(data[1]) * 3 : 0u);

    // Names to look for: a few fixed ones and a name taken from the input.
    std::string fromInput(reinterpret_cast<const char*>(data), std::min<size_t>(size, 24));
    fromInput.erase(std::find(fromInput.begin(), fromInput.end(), '\0'), fromInput.end());
    const char* const names[] = {"_rx", "x", "::3", fromInput.c_str()};
    for (int caller = 0; caller <= 5; ++caller) {
        for (const char* name : names)
            accessor.getListenerVersion(name, caller);
    }
    for (const char* listed : accessor.listListeners(nullptr, nullptr)) {
        if (std::strlen(listed) >= LcdLayout::kTableSize)
            std::abort();
    }
    accessor.listListeners("_", "x");

    char target[1024];
    if (accessor.getMessageTarget(target, sizeof target)) {
        if (std::strlen(target) >= sizeof target)
            std::abort();
        accessor.getListenerVersion(target, 3);
    }
    const uint8_t* body = nullptr;
    size_t length = 0;
    if (accessor.peekMessage(body, length)
        && (body != segment.data() + LcdLayout::kBody || length == 0 || length > LcdLayout::kBodySize))
        std::abort();
    // What a delivery reads, from a copy as the manager takes it.
    const std::vector<uint8_t> delivered = body ? std::vector<uint8_t>(body, body + length)
                                                : std::vector<uint8_t>(data + 1, data + size);
    readDelivery(delivered.data(), delivered.size());

    accessor.expireStaleMessage();
    for (const char* name : names) {
        accessor.addListener(name, data[0] % 6, data[0] % 6, '3');
        accessor.getListenerVersion(name, 3);
        accessor.removeListener(name, data[0] % 6);
    }
    const uint8_t message[] = {0x02, 0x00, 0x03, '_', 'r', 'x', 0x05};
    accessor.postMessage(message, sizeof message, 8 + data[0] % 4, 3, data[0] % 6);
    accessor.getMessageTarget(target, 4);
    accessor.clearMessage();
    return 0;
}
