// The queues of older-engine work a frame produces. Frame action blocks, initialisation
// blocks, clip events, constructions of placed clips and event-method calls are queued
// as records while the frame is built and consumed only after it, so that every object
// of the frame exists before queued work touches it.
//
// A record of a timeline that dies is neutralised (cleared, left linked), never
// unlinked: a runner may be standing on it. A runner takes records from `head` in list
// order and treats a cleared record (`thread` null) as a no-op. Nothing runs records in
// this system: the frame's action pass empties the lists.
#pragma once

#include "memory/GCObject.h"
#include "memory/WriteBarrier.h"

#include <cstdint>
#include <vector>

namespace vello {

class DisplayHost;
class DisplayTimeline;
class SecurityContext;

// One queued piece of work. Collected, not finalised: a list frees its records itself.
struct ActionRecord : public Gelmo::GCObject {
    // `methodIndex` of a block of action bytes.
    static constexpr int32_t kActionBlock = -1;
    // `length` of a block that runs to its end action.
    static constexpr int32_t kToEndAction = 0x7FFFFFFF;

    // Forgets the work: the record stays linked and a runner skips it.
    void clear();
    // `clear`, and the links to the next record and the source movie dropped.
    void destroy();
    // The work is a block of action bytes (or a construction), not an event method.
    bool isActionBlock() const { return methodIndex == kActionBlock; }

    // Where the action bytes lie in the movie's stream; 0 without bytes.
    int32_t startOffset;
    int32_t offset;
    // The domain-sharing flag of the context the record was attributed to.
    uint8_t contextFlag;
    const uint8_t* actions;
    // Read position relative to `actions`.
    int32_t position;
    Gelmo::WriteBarrier<DisplayTimeline> thread;
    int32_t methodIndex;
    SecurityContext* securityContext;
    // The timeline whose stream holds the bytes when that is not `thread`.
    Gelmo::WriteBarrier<DisplayTimeline> sourceMovie;
    Gelmo::WriteBarrier<ActionRecord> next;
    int32_t length;
};

class ActionList : public Gelmo::GCFinalizedObject {
public:
    ActionList() = default;
    // Frees every record at once.
    ~ActionList() override;

    ActionList(const ActionList&) = delete;
    ActionList& operator=(const ActionList&) = delete;

    // Appends a record unless the rules drop it (the list is closed; an event method of a
    // SWF 5 movie; no security context to attribute it to). Answers the record, or null.
    ActionRecord* queueAction(DisplayHost& player, const uint8_t* actions, int32_t startOffset,
                              DisplayTimeline* thread, int32_t methodIndex, SecurityContext* securityContext,
                              DisplayTimeline* sourceMovie, int32_t length);
    // Empties the list; the records are left to the collector.
    void clear();
    bool isEmpty() const { return head.value() == nullptr; }
    // Puts `source`'s records in front of this list's and empties `source`.
    void prependAll(ActionList& source);
    // Moves the records of `thread` to the end of `destination` in their order; with
    // `keepHead` the first record stays whatever its timeline (it may be running).
    void moveThreadActions(DisplayTimeline* thread, ActionList& destination, bool keepHead);
    // Clears the records of `thread`; with `keepLoadUnload` those of its load and unload
    // clip events stay.
    void neutraliseThread(DisplayTimeline* thread, bool keepLoadUnload);

    // A timeline that waits for another movie: what is queued here for it goes to `own`,
    // its own list of the same kind, until it is let go. Whoever holds must let go before
    // the timeline dies.
    void holdFor(DisplayTimeline* thread, ActionList* own);
    void letGo(DisplayTimeline* thread);
    // The list that takes `thread`'s work in place of this one, or null.
    ActionList* heldListOf(const DisplayTimeline* thread) const;

    Gelmo::WriteBarrier<ActionRecord> head;
    Gelmo::WriteBarrier<ActionRecord> tail;
    // While set, nothing is queued.
    bool closed = false;

private:
    struct Hold {
        const DisplayTimeline* thread;
        ActionList* own;
    };

    void append(ActionRecord* record);

    // Few at a time: one per movie that waits for its imports. The timelines keep their
    // own lists alive.
    std::vector<Hold> m_holds;
};

} // namespace vello
