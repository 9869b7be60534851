#include "media/stream/netstream/ScriptStreamFactory.h"

#include <atomic>

namespace vello {

namespace {

std::atomic<ScriptStreamFactory> g_factory{nullptr};

} // namespace

void installScriptStreamFactory(ScriptStreamFactory factory)
{
    g_factory.store(factory, std::memory_order_release);
}

ScriptStreamFactory scriptStreamFactory()
{
    return g_factory.load(std::memory_order_acquire);
}

} // namespace vello
