#include "api/desktop/process/TaskHandlers.h"

#include "api/filesystem/FileClass.h"
#include "vm/core/StringHolders.h"

#include <atomic>
#include <deque>

namespace ovrik {

namespace {

std::atomic<TaskHandlerNode*> g_taskHandlers{nullptr};

// The nodes' storage, which never moves a node once made.
struct NodeStore {
    platform::Mutex lock;
    std::deque<TaskHandlerNode> nodes;
};

NodeStore& nodeStore()
{
    static NodeStore store;
    return store;
}

} // namespace

TaskHandler* findTaskHandler(const char* launchPath)
{
    if (!launchPath)
        return nullptr;
    for (TaskHandlerNode* node = g_taskHandlers.load(std::memory_order_acquire); node; node = node->next) {
        if (node->handler->canHandle(node->handler, launchPath))
            return node->handler;
    }
    return nullptr;
}

void registerTaskHandler(TaskHandler& handler)
{
    NodeStore& store = nodeStore();
    platform::MutexLocker hold(store.lock);
    TaskHandlerNode& node = store.nodes.emplace_back();
    node.handler = &handler;
    node.next = g_taskHandlers.load(std::memory_order_relaxed);
    g_taskHandlers.store(&node, std::memory_order_release);
}

bool isValidExecutableFile(FileObject* file)
{
    Utf8StringHolder path(file->_getCanonicalPath());
    return findTaskHandler(path.c_str()) != nullptr;
}

} // namespace ovrik
