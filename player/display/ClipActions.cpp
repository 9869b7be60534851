#include "player/display/ClipActions.h"

#include "player/display/ActionList.h"
#include "player/display/DisplayHost.h"
#include "player/display/DisplayMovie.h"
#include "player/display/DisplayTimeline.h"

#include <bit>

namespace vello {

namespace {

// The interactive events, which fire every time, and the lifecycle events, once a frame.
constexpr uint32_t kInteractiveEvents = 0x3BFCF8;
constexpr uint32_t kLifecycleEvents = 0x40307;
// A record size with this bit set is no size.
constexpr uint32_t kBadRecordSize = 0x80000000u;

} // namespace

uint32_t ClipActionParser::read(int width)
{
    uint32_t value = 0;
    for (int i = 0; i < width; ++i) {
        if (pos >= end)
            return value;
        value |= uint32_t(*pos++) << (8 * i);
    }
    return value;
}

ClipActionHolder::~ClipActionHolder() { clear(); }

void ClipActionHolder::clear()
{
    ClipActionBlock* block = head;
    while (block) {
        ClipActionBlock* const next = block->next;
        if (block != &embedded)
            delete block;
        block = next;
    }
    head = nullptr;
    tail = nullptr;
    embedded = ClipActionBlock();
}

uint32_t ClipActionHolder::eventMask() const { return clipActionEventUnion(head); }

uint32_t readClipEventFlags(int32_t swfVersion, ClipActionParser& parser)
{
    return parser.read(swfVersion < 6 ? 2 : 4);
}

uint32_t readClipEventFlags(const ClipActionHolder& holder, ClipActionParser& parser)
{
    return readClipEventFlags(holder.swfVersion, parser);
}

void addClipActionBlock(ClipActionHolder& holder, const uint8_t* data, const uint8_t* end, int32_t basePosition,
                        int32_t swfVersion, SecurityContext* context)
{
    if (!holder.thread || !data || end < data)
        return;
    holder.swfVersion = swfVersion;
    if (!context) {
        const DisplayMovie* const movie = holder.thread->displayMovie();
        context = movie ? movie->securityContext : nullptr;
    }
    holder.securityContext = context;

    ClipActionParser parser{data, end};
    parser.read(2); // reserved
    ClipActionBlock* const block = holder.head ? new ClipActionBlock() : &holder.embedded;
    block->allEvents = readClipEventFlags(holder, parser);
    block->records = parser.pos;
    block->remaining = int32_t(end - parser.pos);
    block->offset = 0;
    block->basePosition = basePosition;
    block->tagLength = int32_t(end - data);
    block->swfVersion = swfVersion;
    block->securityContext = context;
    block->next = holder.head;
    holder.head = block;
    if (!holder.tail)
        holder.tail = block;
}

bool queueClipActions(DisplayHost& player, const ClipActionHolder& holder, uint32_t event, int32_t keyCode,
                      bool late, ActionList* explicitList)
{
    bool matched = false;
    for (const ClipActionBlock* block = holder.head; block; block = block->next) {
        if (!(event & block->allEvents))
            continue;
        const uint8_t* const blockEnd = block->records + block->remaining;
        ClipActionParser parser{block->records, blockEnd};
        for (;;) {
            const uint32_t flags = readClipEventFlags(block->swfVersion, parser);
            if (flags == 0)
                break;
            const uint32_t size = parser.read(4);
            if ((size & kBadRecordSize) || size > uint32_t(blockEnd - parser.pos)) {
                player.render().markFontsChanged();
                break;
            }
            const uint8_t* actions = parser.pos;
            int32_t length = int32_t(size);
            bool matches;
            if ((flags & kClipEventKeyPress) && length > 0) {
                const int32_t key = *actions;
                ++actions;
                --length;
                matches = event == kClipEventKeyPress ? key == keyCode : (flags & event) != 0;
            } else {
                matches = (flags & event) != 0;
            }
            if (matches) {
                matched = true;
                ActionList* list = explicitList;
                if (!list)
                    list = event == kClipEventInitialize ? player.initActions()
                           : late                        ? player.deferredActions()
                                                         : player.actions();
                if (list) {
                    const int32_t position = block->basePosition + int32_t(actions - (block->records - (block->tagLength - block->remaining)));
                    list->queueAction(player, actions, position, holder.thread, ActionRecord::kActionBlock,
                                      block->securityContext, nullptr, ActionRecord::kToEndAction);
                }
            }
            parser.pos += size;
        }
    }
    return matched;
}

bool hasLoadOrUnloadActionAt(const ClipActionHolder& holder, const uint8_t* actions, int32_t mode)
{
    if (mode != -1)
        return mode == 0 || mode == 2;
    for (const ClipActionBlock* block = holder.head; block; block = block->next) {
        if (!(block->allEvents & kClipLoadUnloadEvents))
            continue;
        const uint8_t* const blockEnd = block->records + block->remaining;
        ClipActionParser parser{block->records, blockEnd};
        for (;;) {
            const uint32_t flags = readClipEventFlags(block->swfVersion, parser);
            if (flags == 0)
                break;
            const uint32_t size = parser.read(4);
            if ((size & kBadRecordSize) || size > uint32_t(blockEnd - parser.pos))
                break;
            const uint8_t* const start = (flags & kClipEventKeyPress) && size > 0 ? parser.pos + 1 : parser.pos;
            if ((flags & kClipLoadUnloadEvents) && start == actions)
                return true;
            parser.pos += size;
        }
    }
    return false;
}

int32_t eventBitIndex(uint32_t event)
{
    if (event == 0 || (event & (event - 1)) != 0)
        return -1;
    const int32_t index = std::countr_zero(event);
    return index <= 21 ? index : -1;
}

bool eventAlreadyTriggered(uint32_t mask, uint32_t event)
{
    if (event & kLifecycleEvents && !(event & ~kLifecycleEvents))
        return (mask & event) != 0;
    if (event & kInteractiveEvents && !(event & ~kInteractiveEvents))
        return false;
    return true;
}

uint32_t clipActionEventUnion(const ClipActionBlock* list)
{
    uint32_t mask = 0;
    for (; list; list = list->next)
        mask |= list->allEvents;
    return mask;
}

} // namespace vello
