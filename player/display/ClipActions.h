// The clip actions of a placed sprite: the CLIPACTIONS blocks its placements carried,
// read in place from the movie's tag data, and the event masks of the clip-event
// trigger. Blocks are only indexed here; the action bytes of the records that match an
// event are queued on the player's action lists.
#pragma once

#include <cstdint>

namespace vello {

class ActionList;
class DisplayHost;
class DisplayTimeline;
class SecurityContext;

// One CLIPACTIONS block of a placement.
struct ClipActionBlock {
    // The first clip-action record (after AllEventFlags) and the bytes from there to the
    // end of the tag.
    const uint8_t* records = nullptr;
    int32_t remaining = 0;
    // The events of all its records.
    uint32_t allEvents = 0;
    // The block's offset from the start of the tag data, and the tag data's position in
    // its movie's whole stream: together they place queued action bytes in the stream.
    int32_t offset = 0;
    int32_t basePosition = 0;
    int32_t tagLength = 0;
    // The defining movie's version (the width of every event-flags field) and context.
    int32_t swfVersion = 0;
    SecurityContext* securityContext = nullptr;
    ClipActionBlock* next = nullptr;
};

// The clip-action record of a timeline's display object: its blocks, newest first.
struct ClipActionHolder {
    ClipActionHolder() = default;
    ~ClipActionHolder();
    ClipActionHolder(const ClipActionHolder&) = delete;
    ClipActionHolder& operator=(const ClipActionHolder&) = delete;

    // The events of every block.
    uint32_t eventMask() const;
    // Frees every block; the holder is empty again (its timeline is kept).
    void clear();

    ClipActionBlock* head = nullptr;
    ClipActionBlock* tail = nullptr;
    // The display object's timeline; without one no block is added.
    DisplayTimeline* thread = nullptr;
    SecurityContext* securityContext = nullptr;
    // The first block lives here; later ones are allocated.
    ClipActionBlock embedded;
    int32_t swfVersion = 0;
};

// A cursor over tag data that never reads past `end`.
struct ClipActionParser {
    const uint8_t* pos = nullptr;
    const uint8_t* end = nullptr;
    // Reads `width` bytes little-endian; what lies past the end reads as 0 and the cursor
    // stops at the end.
    uint32_t read(int width);
};

// The events that a neutralisation keeping load and unload work spares.
inline constexpr uint32_t kClipLoadUnloadEvents = 0x1 | 0x4;
inline constexpr uint32_t kClipEventInitialize = 0x200;
inline constexpr uint32_t kClipEventKeyPress = 0x20000;

// One CLIPEVENTFLAGS field: 16 bits below SWF 6, else 32.
uint32_t readClipEventFlags(const ClipActionHolder& holder, ClipActionParser& parser);
uint32_t readClipEventFlags(int32_t swfVersion, ClipActionParser& parser);

// Indexes the CLIPACTIONS block at `data` (its reserved field first) of a placement.
// `context` null takes the context of the holder's movie.
void addClipActionBlock(ClipActionHolder& holder, const uint8_t* data, const uint8_t* end, int32_t basePosition,
                        int32_t swfVersion, SecurityContext* context);

// Queues the action bytes of every record that matches `event` (KeyPress by
// `keyCode`). True when a record matched, queued or not.
bool queueClipActions(DisplayHost& player, const ClipActionHolder& holder, uint32_t event, int32_t keyCode,
                      bool late, ActionList* explicitList);

// Queued work of a load or unload clip event: with `mode` -1 a record whose action bytes
// lie at `actions`; else an event method of those events (mode 0 or 2).
bool hasLoadOrUnloadActionAt(const ClipActionHolder& holder, const uint8_t* actions, int32_t mode);

// n for an event 2^n with n up to 21, else -1.
int32_t eventBitIndex(uint32_t event);
// A lifecycle event already fired this frame, or an event that never fires.
bool eventAlreadyTriggered(uint32_t mask, uint32_t event);
inline void addEventBits(uint32_t& mask, uint32_t bits) { mask |= bits; }
uint32_t clipActionEventUnion(const ClipActionBlock* list);

} // namespace vello
