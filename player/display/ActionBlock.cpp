#include "player/display/ActionBlock.h"

#include "player/display/ActionList.h"

#include "memory/GC.h"

#include <cstring>

namespace vello {

bool ActionBlock::detachData(ActionRecord& block, Gelmo::GC* gc)
{
    if (!gc || !block.actions || !block.isActionBlock() || block.length < 0
        || block.length == ActionRecord::kToEndAction)
        return false;
    const size_t length = static_cast<size_t>(block.length);
    auto* const copy = static_cast<uint8_t*>(gc->alloc(length + 1, Gelmo::GCAllocFlags::CanFail));
    if (!copy)
        return false;
    std::memcpy(copy, block.actions, length);
    copy[length] = 0;
    block.actions = copy;
    // The bytes are no longer in any timeline's stream.
    block.sourceMovie = nullptr;
    return true;
}

bool ActionBlock::pointsInto(const ActionRecord& block, const uint8_t* begin, const uint8_t* end)
{
    return block.actions && begin && block.actions >= begin && block.actions < end;
}

} // namespace vello
