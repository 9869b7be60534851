// Reads arbitrary bytes as a placement's CLIPACTIONS block, in the flag width the first
// byte picks, added once or twice to a timeline's clip actions; then queues every event
// bit, KeyPress with the key the second byte names, late and on an explicit list, asks
// the load and unload test at every byte, and empties the lists.
#include "player/display/ActionList.h"
#include "player/display/ClipActions.h"
#include "player/display/DisplayList.h"
#include "player/host/CorePlayer.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"

#include "net/http/security/SecurityContext.h"
#include "testsupport/SecurityContexts.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A mode byte, a key code and at least one byte of block.
    if (size < 3)
        return 0;
    const uint8_t mode = data[0];
    const int32_t key = data[1];
    // Copied, so that a read past the block is a read past the allocation.
    const std::vector<uint8_t> bytes(data + 2, data + size);
    const int32_t version = (mode & 1) ? 5 : 6 + ((mode >> 1) & 3);

    if (Gelmo::GCHeap::instance())
        Gelmo::GCHeap::destroy();
    Gelmo::GCHeap::create({});
    {
        auto gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        std::optional<Gelmo::GCAutoEnter> enter(gc.get());
        auto player = std::make_unique<vello::CorePlayer>(gc.get());
        player->makeActionLists();
        vello::test::TestSecurityContexts contexts(*player);
        {
            vello::ScriptPlayer movie;
            movie.swfVersion = uint8_t(version);
            movie.securityContext = contexts.make(vello::kSandboxRemote, version);
            vello::ScriptThread thread;
            thread.player = &movie;
            vello::ClipActionHolder& holder = *thread.clipActions();
            const uint8_t* const begin = bytes.data();
            const uint8_t* const end = begin + bytes.size();
            vello::addClipActionBlock(holder, begin, end, 0, version, nullptr);
            if (mode & 0x10)
                vello::addClipActionBlock(holder, begin + bytes.size() / 2, end, 100, version, nullptr);

            std::unique_ptr<vello::ActionList> own(new (gc.get(), Gelmo::GCAllocFlags::ContainsPointers)
                                                       vello::ActionList());
            for (int bit = 0; bit < 24; ++bit) {
                const uint32_t event = 1u << bit;
                vello::queueClipActions(*player, holder, event, key, (mode & 0x20) != 0,
                                        (mode & 0x40) ? own.get() : nullptr);
            }
            for (const uint8_t* at = begin; at <= end; ++at)
                vello::hasLoadOrUnloadActionAt(holder, at, -1);
            for (const auto& list : player->m_actionLists)
                list->clear();
            own->clear();
            own.reset();
        }
        player->releaseActionLists();
        player.reset();
        enter.reset();
        gc.reset();
    }
    Gelmo::GCHeap::destroy();
    return 0;
}
