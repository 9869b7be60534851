#include "player/core/SParserBuffer.h"

#include "memory/SystemAlloc.h"
#include "platform/Assert.h"

#include <new>

namespace player {

SParserBuffer* SParserBuffer::create(const uint8_t* data, int32_t length, bool owned, ExternalMemoryAccount* collector)
{
    void* block = systemAlloc(sizeof(SParserBuffer), Gelmo::AllocFlags::Zero);
    auto* record = new (block) SParserBuffer;
    record->data = data;
    record->length = length;
    record->owned = owned;
    record->collector = collector;
    return record;
}

void SParserBuffer::release()
{
    TARMO_ASSERT(references > 0);
    if (--references > 0)
        return;
    if (owned) {
        systemFree(const_cast<uint8_t*>(data));
        if (collector)
            collector->removeExternalMemory(isUnbounded() ? 0 : static_cast<size_t>(length));
    }
    this->~SParserBuffer();
    systemFree(this);
}

} // namespace player
