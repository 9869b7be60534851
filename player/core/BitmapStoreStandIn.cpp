#include "player/core/BitmapStoreStandIn.h"

#include "player/core/SCharacter.h"
#include "player/core/SParser.h"

#include "memory/SystemAlloc.h"

#include <new>

namespace vello {

SBitmapCore::SBitmapCore(SCharacter* owner)
    : character(owner), data(owner->data), length(owner->length)
{
    // The header is two bytes, or six when its length field is 0x3f; the id follows.
    if (!data || length < 4)
        return;
    const uint16_t word = static_cast<uint16_t>(data[0] | data[1] << 8);
    const int32_t header = (word & 0x3f) == 0x3f ? 6 : 2;
    if (length < header + 2)
        return;
    tagCode = static_cast<uint16_t>(word >> 6);
    id = static_cast<uint16_t>(data[header] | data[header + 1] << 8);
    transparent = tagCode == 35 || tagCode == 36 || tagCode == 90;
}

SBitmapCore* createBitmapCore(SCharacter* character)
{
    void* block = Gelmo::systemAlloc(sizeof(SBitmapCore), Gelmo::AllocFlags::Zero);
    return new (block) SBitmapCore(character);
}

void destroyBitmapCore(SBitmapCore* core)
{
    if (!core)
        return;
    core->~SBitmapCore();
    Gelmo::systemFree(core);
}

JpegTableState* createJpegTableState()
{
    void* block = Gelmo::systemAlloc(sizeof(JpegTableState), Gelmo::AllocFlags::Zero);
    return new (block) JpegTableState;
}

void destroyJpegTableState(JpegTableState* state)
{
    if (!state)
        return;
    state->~JpegTableState();
    Gelmo::systemFree(state);
}

JpegTableReaderStandIn& jpegTableReaderStandIn()
{
    static JpegTableReaderStandIn reader;
    return reader;
}

bool readJpegTables(JpegTableState* state, SParser& parser)
{
    JpegTableReaderStandIn& reader = jpegTableReaderStandIn();
    ++reader.calls;
    if (reader.refuseNext > 0) {
        --reader.refuseNext;
        return false;
    }
    state->tablesPos = parser.pos();
    state->tablesLength = parser.tagEnd() - parser.pos();
    return true;
}

} // namespace vello
