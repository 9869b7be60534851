#include "player/display/ActionList.h"

#include "player/display/ClipActions.h"

#include "player/objects/ScriptObject.h"
#include "player/display/DisplayMovie.h"
#include "net/http/security/SecurityContext.h"
#include "player/display/DisplayTimeline.h"
#include "player/display/DisplayHost.h"

#include "memory/GC.h"

namespace vello {

// --- Records ---

void ActionRecord::clear()
{
    actions = nullptr;
    thread = nullptr;
    methodIndex = kActionBlock;
}

void ActionRecord::destroy()
{
    clear();
    next = nullptr;
    sourceMovie = nullptr;
}

// --- The list ---

ActionList::~ActionList()
{
    // While the collector tears its heap down the records may be gone already.
    if (!gc()->isDestroying()) {
        ActionRecord* record = head.value();
        while (record) {
            ActionRecord* const following = record->next.value();
            record->destroy();
            Gelmo::GC::getGC(record)->free(record);
            record = following;
        }
    }
    head = nullptr;
    tail = nullptr;
}

namespace {

// The context a record is attributed to when its caller names none: that of the
// timeline's script object.
SecurityContext* contextOfThread(const DisplayTimeline* thread)
{
    if (!thread || !thread->scriptObject)
        return nullptr;
    return static_cast<const ScriptObject*>(thread->scriptObject)->securityContext();
}

// A copied context runs as the player's current context when both lie in one domain and
// the current code is of SWF 7 or later.
SecurityContext* substitutedContext(const DisplayHost& player, SecurityContext* context)
{
    if (!context->isUiCopy() || player.security().m_noContextSubstitution)
        return context;
    SecurityContext* const current = player.security().currentContext();
    if (!current || current->swfVersion() <= 6)
        return context;
    const int kind = SecurityContext::kDomainOfRule;
    return current->getSecurityDomain(kind) == context->getSecurityDomain(kind) ? current : context;
}

} // namespace

ActionRecord* ActionList::queueAction(DisplayHost& player, const uint8_t* actions, int32_t startOffset,
                                      DisplayTimeline* thread, int32_t methodIndex, SecurityContext* securityContext,
                                      DisplayTimeline* sourceMovie, int32_t length)
{
    if (closed)
        return nullptr;
    if (ActionList* const own = heldListOf(thread))
        return own->queueAction(player, actions, startOffset, thread, methodIndex, securityContext, sourceMovie, length);
    const DisplayMovie* const movie = thread ? thread->displayMovie() : nullptr;
    if (movie && movie->swfVersion <= 5 && methodIndex != ActionRecord::kActionBlock)
        return nullptr;
    SecurityContext* const chosen = securityContext ? securityContext : contextOfThread(thread);
    if (!chosen)
        return nullptr;

    auto* record = new (player.gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ActionRecord();
    record->startOffset = startOffset;
    record->offset = startOffset;
    record->contextFlag = chosen->isUiCopy() ? 1 : 0;
    record->actions = actions;
    record->position = 0;
    record->thread = thread;
    record->methodIndex = methodIndex;
    record->securityContext = substitutedContext(player, chosen);
    record->sourceMovie = sourceMovie;
    record->length = length;
    append(record);
    return record;
}

void ActionList::holdFor(DisplayTimeline* thread, ActionList* own)
{
    if (!thread || !own || own == this)
        return;
    letGo(thread);
    m_holds.push_back({thread, own});
}

void ActionList::letGo(DisplayTimeline* thread)
{
    std::erase_if(m_holds, [thread](const Hold& hold) { return hold.thread == thread; });
}

ActionList* ActionList::heldListOf(const DisplayTimeline* thread) const
{
    if (!thread)
        return nullptr;
    for (const Hold& hold : m_holds) {
        if (hold.thread == thread)
            return hold.own;
    }
    return nullptr;
}

void ActionList::append(ActionRecord* record)
{
    record->next = nullptr;
    if (ActionRecord* last = tail.value())
        last->next = record;
    else
        head = record;
    tail = record;
}

void ActionList::clear()
{
    head = nullptr;
    tail = nullptr;
}

void ActionList::prependAll(ActionList& source)
{
    ActionRecord* const first = source.head.value();
    if (!first)
        return;
    source.tail->next = head.value();
    head = first;
    if (!tail.value())
        tail = source.tail.value();
    source.clear();
}

void ActionList::moveThreadActions(DisplayTimeline* thread, ActionList& destination, bool keepHead)
{
    ActionRecord* previous = nullptr;
    ActionRecord* record = head.value();
    if (keepHead && record) {
        previous = record;
        record = record->next.value();
    }
    while (record) {
        ActionRecord* const following = record->next.value();
        if (record->thread.value() != thread) {
            previous = record;
            record = following;
            continue;
        }
        if (previous)
            previous->next = following;
        else
            head = following;
        if (tail.value() == record)
            tail = previous;
        destination.append(record);
        record = following;
    }
}

namespace {

// A record of a load or unload clip event, which a neutralisation that keeps them spares.
bool isLoadUnloadWork(const ActionRecord& record, const ClipActionHolder& holder)
{
    const uint8_t* const bytes = record.actions ? record.actions + record.position : nullptr;
    return hasLoadOrUnloadActionAt(holder, bytes, record.methodIndex);
}

} // namespace

void ActionList::neutraliseThread(DisplayTimeline* thread, bool keepLoadUnload)
{
    const ClipActionHolder* holder = nullptr;
    if (keepLoadUnload) {
        holder = thread ? thread->clipActionHolder() : nullptr;
        // Without clip actions the timeline has no load or unload work to tell apart.
        if (!holder)
            return;
    }
    for (ActionRecord* record = head.value(); record; record = record->next.value()) {
        if (record->thread.value() != thread)
            continue;
        if (holder && isLoadUnloadWork(*record, *holder))
            continue;
        record->clear();
    }
}

} // namespace vello
