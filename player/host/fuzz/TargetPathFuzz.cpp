// Random path texts resolved over a small fixed tree: the first byte picks the base node,
// the flags and the rules of the running code (SWF 4 to 10), the rest is the path. The
// text sits in a block of exactly its size, so the sanitizers see any read past it.
#include "player/host/fuzz/TargetPathTree.h"

#include "player/display/ActionContext.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::unique_ptr<char[]> path(new char[size]);
    std::memcpy(path.get(), data + 1, size - 1);
    path[size - 1] = 0;
    if (Gelmo::GCHeap::instance())
        Gelmo::GCHeap::destroy();
    Gelmo::GCHeap::create({});
    {
        Gelmo::GC gc(Gelmo::GCHeap::instance(), 3);
        Gelmo::GCAutoEnter entered(&gc);
        {
            vello::CorePlayer player(&gc);
            {
                vello::fuzz::TargetPathTree tree(player);
                const int version = 4 + (data[0] >> 4) % 7;
                auto* context = new (&gc) vello::ActionContext(player);
                context->swfVersion = uint8_t(version);
                context->m_pathSyntax = version <= 4;
                player.pushActionContext(context);
                player.version().setCurrentSwfVersion(version);
                vello::SObject* const base = tree.nodes()[(data[0] & 7) % tree.nodes().size()];
                const uint16_t flags = uint16_t((data[0] >> 3) & 1) | ((data[0] & 0x80) ? 2 : 0);
                vello::ScriptObject* const found =
                    player.scriptPaths().resolveTargetPath(player.clipObjectOf(base), path.get(), flags, nullptr);
                (void)found;
                (void)player.scriptPaths().findTargetThread(base, path.get(), nullptr);
                player.popActionContext();
            }
        }
    }
    Gelmo::GCHeap::destroy();
    return 0;
}
