#include "player/core/SParserBuffer.h"

#include "memory/SystemAlloc.h"
#include "platform/Assert.h"

#include <new>

namespace vello {

SParserBuffer* SParserBuffer::create(const uint8_t* data, int32_t length, size_t dataSize, bool owned,
                                     ExternalMemoryAccount* collector)
{
    void* block = Gelmo::systemAlloc(sizeof(SParserBuffer), Gelmo::AllocFlags::Zero);
    auto* record = new (block) SParserBuffer;
    record->data = data;
    record->length = length;
    record->dataSize = dataSize;
    record->owned = owned;
    record->collector = collector;
    if (owned && collector)
        collector->addExternalMemory(record->reportedBytes());
    return record;
}

void SParserBuffer::release()
{
    TARMO_ASSERT(references > 0);
    if (--references > 0)
        return;
    if (owned) {
        Gelmo::systemFree(const_cast<uint8_t*>(data));
        if (collector)
            collector->removeExternalMemory(reportedBytes());
    }
    this->~SParserBuffer();
    Gelmo::systemFree(this);
}

} // namespace vello
