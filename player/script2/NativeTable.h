// The native side of the older engine's built-ins: one dispatcher per numeric id serves
// a family of operations and picks the operation by a method index. Scripts reach a
// dispatcher through a function object made for an (id, index) pair (`ASnative`,
// `ASconstructor`, the member installer of id 4); a call of that object hands the
// dispatcher one `NativeCallInfo`.
//
// The ids are fixed, one dispatcher slot each (2150 and 2151 share theirs). The slots of
// the families that live here are filled from the start; a library above the player
// fills its families' slots when the player makes the member they belong to. An unfilled
// slot leaves every call's result undefined.
#pragma once

#include "player/objects/ScriptAtom.h"
#include "player/objects/ScriptObject.h"

#include <cstddef>
#include <cstdint>

namespace vello {

class Script2Host;
class ScriptThread;

// The record handed to a dispatcher, filled by the caller. The player is the floor the
// older engine's services know it as; what lives above takes the whole player from it.
struct NativeCallInfo {
    Script2Host* m_player = nullptr;
    // The timeline in whose context the call runs; may be null.
    ScriptThread* m_thread = nullptr;
    int32_t m_argc = 0;
    // The arguments, the first argument of the call first.
    ScriptAtom* m_argv = nullptr;
    // Non-zero for a call with new.
    uint8_t m_construct = 0;
    // Undefined on entry.
    ScriptAtom m_result;
    // The call's this value; for new, the freshly made object.
    ScriptAtom m_this;
    // The method index stored in the function object.
    uint32_t m_index = 0;
};

class NativeDispatchTable {
public:
    static constexpr size_t kEntryCount = 68;
    // 2150 and 2151 share one slot.
    static constexpr size_t kSlotCount = kEntryCount - 1;

    struct Entry {
        uint32_t id;
        uint8_t slot;
    };

    // The entries in table order.
    static const Entry& entry(size_t position);
    // The dispatcher of an entry's slot (a do-nothing one while unfilled).
    static NativeDispatcher dispatcher(size_t position);
    // Fills the slot of `id`; false for an id the table does not have.
    static bool install(uint32_t id, NativeDispatcher dispatcher);
};

// The one body of "ASnative" (native data 0) and "ASconstructor" (native data 1).
void nativeFunctionBody(NativeCallInfo* call);

// The (id, index) pair's saturating conversion: NaN and negative values give 0, values
// of 2^32 or more 4294967295, fractions are cut toward zero.
uint32_t saturatingUint32(double value);

} // namespace vello
