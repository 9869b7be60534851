#include "player/display/ActionContext.h"

#include "player/core/ScriptObject.h"
#include "player/display/ActionList.h"
#include "player/host/CorePlayer.h"

#include "memory/GC.h"

namespace vello {

ActionContext::ActionContext(CorePlayer& owner)
    : previous(owner.actionContext())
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

} // namespace

ActionContext::~ActionContext()
{
    if (ownsResources) {
        freeBlock(buffer1);
        freeBlock(buffer2);
        if (ActionList* list = actionList.value(); list && !player->gc()->isDestroying())
            delete list;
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
