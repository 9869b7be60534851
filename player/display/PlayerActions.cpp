// The player's side of the action lists and contexts: the lists' life, the context
// stack, the queueing of constructions and the forgetting of a timeline.
#include "player/core/SCharacter.h"
#include "player/objects/ScriptObject.h"
#include "player/display/DisplayMovie.h"
#include "player/display/DisplayTimeline.h"
#include "player/display/ActionContext.h"
#include "player/display/ActionList.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/display/DisplayHost.h"

#include "memory/GC.h"
#include "memory/ZeroCountTable.h"

namespace vello {

void DisplayHost::makeActionLists()
{
    for (std::unique_ptr<ActionList>& list : m_actionLists) {
        if (!list)
            list.reset(new (m_gc, Gelmo::GCAllocFlags::ContainsPointers) ActionList());
    }
}

void DisplayHost::releaseActionLists()
{
    for (std::unique_ptr<ActionList>& list : m_actionLists)
        list.reset();
}

// --- Contexts ---

void DisplayHost::pushActionContext(ActionContext* context)
{
    m_scriptRun.m_actionContext = context;
    ++m_scriptRun.actionContextDepth;
}

void DisplayHost::pushPlayerUiActionContext()
{
    pushActionContext(new (m_gc) ActionContext(*this));
}

void DisplayHost::popActionContext()
{
    ActionContext* const context = m_scriptRun.m_actionContext;
    if (!context)
        return;
    m_scriptRun.m_actionContext = context->previous;
    --m_scriptRun.actionContextDepth;
    // Contexts are collected, linked by plain pointers; a popped one is freed at once.
    Gelmo::freeNow(context);
    // Counted objects the finished code dropped go once no script code is running.
    if (!m_scriptRun.m_actionContext && !doActionsActive())
        Gelmo::ZeroCountTable::of(m_gc).reap();
}

// --- Constructions ---

namespace {

bool isClipType(int32_t type)
{
    return type == int32_t(CharacterType::Sprite) || type == int32_t(CharacterType::Reserved97);
}

// The movie a node belongs to: its character's, else its timeline's.
DisplayMovie* movieOf(const SObject* object)
{
    if (object->character && object->character->movie)
        return object->character->movie;
    if (DisplayTimeline* thread = object->timeline.value())
        return thread->displayMovie();
    return nullptr;
}

void setBusy(SObject* object, bool ancestors, bool busy)
{
    for (SObject* node = object; node; node = ancestors ? node->parent.value() : nullptr) {
        if (busy)
            node->flags |= kNodeBusy;
        else
            node->flags &= ~uint32_t(kNodeBusy);
    }
}

// A clip built at once for the script that placed it is initialised: from SWF 10 its
// object says so, before that its timeline.
void markInitialised(SObject* object, DisplayTimeline* thread)
{
    if (object->swfVersion() < 10) {
        thread->constructedBit = true;
    } else if (auto* own = static_cast<ScriptObject*>(thread->scriptObject)) {
        own->setObjectFlags(uint16_t(own->objectFlags() | ScriptObject::kInitialised));
    }
}

// Runs the clip constructor of the node's timeline with the busy flag on the node and,
// for the outermost construction, on its ancestors.
void constructNow(DisplayHost& player, SObject* object)
{
    const bool outermost = !player.scriptRun().m_constructing;
    setBusy(object, outermost, true);
    struct Restore {
        DisplayHost& player;
        SObject* object;
        bool outermost;
        ~Restore()
        {
            setBusy(object, outermost, false);
            if (outermost)
                player.scriptRun().m_constructing = false;
        }
    } restore{player, object, outermost};
    if (outermost)
        player.scriptRun().m_constructing = true;
    player.constructClip(object->timeline.value());
}

} // namespace

void DisplayHost::queueConstructions(SObject* object)
{
    DisplayMovie* const movie = movieOf(object);
    if (movie && movie->actionScript3) {
        if (hasScriptBridge())
            bridgeConstruct(object);
        return;
    }
    if (object->swfVersion() <= 5)
        return;

    DisplayTimeline* const thread = object->timeline.value();
    if (thread && !(object->flags & kNodeConstructed)) {
        object->flags |= kNodeConstructed;
        const int32_t type = object->characterType;
        if (type == int32_t(CharacterType::EditText) || type == int32_t(CharacterType::Button) || type == int32_t(CharacterType::Video)) {
            constructNow(*this, object);
        } else if (m_scriptRun.actionDepth() != 0 && (object->flags & kNodeScriptPlaced)) {
            // Placed from script while script runs: the clip is built and constructed at
            // once, so the script sees it complete.
            if (isClipType(type)) {
                thread->buildFrame(0);
                markInitialised(object, thread);
            }
            constructNow(*this, object);
        } else if (ActionList* const list = constructActions(); list && isClipType(type)) {
            // A bare player has no lists: nothing is queued.
            list->queueAction(*this, nullptr, 0, thread, ActionRecord::kActionBlock, nullptr, nullptr,
                              ActionRecord::kToEndAction);
        }
    }

    if (const DisplayList* list = object->getDisplayList(); list && list->frameConstructionOpen()) {
        for (SObject* child = object->firstChild.value(); child; child = child->nextSibling.value())
            queueConstructions(child);
    }
}

// --- Forgetting a timeline ---

void DisplayHost::removeThread(DisplayTimeline* thread)
{
    for (ActionList* list : {actions(), deferredActions(), initActions(), constructActions()}) {
        if (list)
            list->neutraliseThread(thread, false);
    }
    for (ActionContext* context = m_scriptRun.m_actionContext; context; context = context->previous) {
        if (context->thread.value() == thread)
            context->unbindThread();
        if (context->targetThread.value() == thread)
            context->targetThread = nullptr;
        if (ActionList* list = context->actionList.value())
            list->neutraliseThread(thread, false);
    }
    timelines().m_newThreads.remove(thread);
    timelines().m_pendingLoads.remove(thread);
    timelines().m_soundStreamThreads.remove(thread);
    forgetPendingRequests(thread);
}

} // namespace vello
