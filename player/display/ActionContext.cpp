#include "player/display/ActionContext.h"

#include "player/objects/ScriptObject.h"
#include "player/display/ActionList.h"
#include "player/display/DisplayHost.h"

#include "memory/GC.h"

namespace vello {

ActionContext::ActionContext(DisplayHost& owner)
    : previous(owner.scriptRun().actionContext())
    , player(&owner)
{
    value.setWord(ScriptAtom::kUndefined);
}

namespace {

void freeBlock(void*& block)
{
    if (void* const item = std::exchange(block, nullptr))
        Gelmo::GC::getGC(item)->free(item);
}

void releaseAtoms(void* block, uint32_t count)
{
    auto* const atoms = static_cast<ScriptAtom*>(block);
    for (uint32_t i = 0; atoms && i < count; ++i)
        atoms[i].release();
}

} // namespace

ActionContext::~ActionContext()
{
    if (ownsResources) {
        // A function body's registers and its argument array hold counted values; in a
        // collection or the heap's teardown their objects may be gone already.
        const Gelmo::GC* const gc = player->gc();
        if (!gc->isDestroying() && !gc->isCollecting()) {
            releaseAtoms(buffer1, registerCount);
            if (m_arguments == buffer2)
                releaseAtoms(buffer2, uint32_t(m_argumentCount));
        }
        m_arguments = nullptr;
        freeBlock(buffer1);
        freeBlock(buffer2);
        // The list is collected: the context frees it, unless the heap's teardown takes it.
        if (ActionList* list = actionList.value(); list && !player->gc()->isDestroying())
            Gelmo::freeNow(list);
    }
    engineWord = 0;
    word20 = 0;
    buffer1 = nullptr;
    buffer2 = nullptr;
    activation.clear();
    scopeChain.clear();
    callee.clear();
    thread = nullptr;
    targetThread = nullptr;
    actionList = nullptr;
    value.release();
    m_argumentsValue.release();
}

void ActionContext::ensureActivation()
{
    if (activation.value() || !createActivation)
        return;
    ScriptObject* const object = player->newScriptObject();
    activation = object;
    object->markActivation();
}

} // namespace vello
