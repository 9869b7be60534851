#include "net/rtmfp/core/Metadata.h"

#include "net/rtmfp/util/Data.h"
#include "net/rtmfp/util/Memory.h"
#include "net/rtmfp/util/VLU.h"

#include <cstring>

namespace RTMFP {

using RTMFPUtil::Object;

namespace {

constexpr uint8_t kDeliverAsCompleted = 0x01;
constexpr uint8_t kHasStreamId = 0x04;
// The longest record: two letters, the options byte and a 32-bit VLU.
constexpr uint32_t kLongestRecord = 3 + 5;

// A copy in a new block of the stack's memory routines; none for an empty record.
bool handOut(const uint8_t* record, uint32_t size, uint8_t** bytes, uint32_t* length)
{
    if (!size) {
        *bytes = nullptr;
        *length = 0;
        return true;
    }
    auto* block = static_cast<uint8_t*>(RTMFPUtil::rtmfpMalloc(size));
    if (!block)
        return false;
    std::memcpy(block, record, size);
    *bytes = block;
    *length = size;
    return true;
}

} // namespace

// ---- DataMetadataAdapter

bool DataMetadataAdapter::encode(Object* source, uint8_t** bytes, uint32_t* length)
{
    if (!source || !bytes || !length)
        return false;
    const auto* data = static_cast<const RTMFPUtil::Data*>(source);
    return handOut(data->bytes(), data->length(), bytes, length);
}

bool DataMetadataAdapter::decode(const uint8_t* bytes, uint32_t length, Object** metadata)
{
    if (!metadata || (!bytes && length))
        return false;
    auto* data = new RTMFPUtil::Data();
    if (!data->init(bytes, length, 0)) {
        data->release();
        return false;
    }
    *metadata = data;
    return true;
}

void DataMetadataAdapter::release(Object* metadata)
{
    RTMFPUtil::releaseNullable(metadata);
}

// ---- RTMPMetadata

RTMPMetadata::RTMPMetadata(uint32_t deliveryMode, uint32_t streamId)
    : m_kind(Stream)
    , m_value(streamId)
    , m_deliveryMode(deliveryMode)
    , m_hasStreamId(true)
{
}

RTMPMetadata::RTMPMetadata(uint32_t deliveryMode)
    : m_kind(Stream)
    , m_deliveryMode(deliveryMode)
{
}

bool RTMPMetadata::streamId(uint32_t* id) const
{
    if (m_kind != Stream || !m_hasStreamId)
        return false;
    if (id)
        *id = m_value;
    return true;
}

bool RTMPMetadata::setKind(int kind)
{
    if (m_kind != None || kind == Stream)
        return false;
    m_kind = kind;
    return true;
}

bool RTMPMetadata::setGroupValue(uint32_t value)
{
    if (m_kind != GroupValue)
        return false;
    m_value = value;
    return true;
}

bool RTMPMetadata::groupValue(uint32_t* value) const
{
    if (m_kind != GroupValue)
        return false;
    if (value)
        *value = m_value;
    return true;
}

// ---- RTMPMetadataAdapter

bool RTMPMetadataAdapter::encode(Object* source, uint8_t** bytes, uint32_t* length)
{
    if (!source || !bytes || !length)
        return false;
    const auto* record = static_cast<const RTMPMetadata*>(source);
    uint8_t encoded[kLongestRecord];
    uint32_t size = 2;
    uint32_t value = 0;
    switch (record->kind()) {
    case RTMPMetadata::Stream: {
        encoded[0] = 'Q';
        encoded[1] = 'K';
        const bool hasStreamId = record->streamId(&value);
        encoded[2] = uint8_t((hasStreamId ? kHasStreamId : 0) | (record->deliveryMode() == 1 ? kDeliverAsCompleted : 0));
        size = 3;
        if (hasStreamId)
            size += uint32_t(RTMFPUtil::writeVLU(value, encoded + size));
        break;
    }
    case RTMPMetadata::GroupControl:
        encoded[0] = 'G';
        encoded[1] = 'C';
        break;
    case RTMPMetadata::GroupFlowControl:
        encoded[0] = 'F';
        encoded[1] = 'C';
        break;
    case RTMPMetadata::GroupFlowData:
        encoded[0] = 'F';
        encoded[1] = 'D';
        break;
    case RTMPMetadata::GroupValue:
        encoded[0] = 'G';
        encoded[1] = 'R';
        record->groupValue(&value);
        size += uint32_t(RTMFPUtil::writeVLU(value, encoded + size));
        break;
    default:
        return false;
    }
    return handOut(encoded, size, bytes, length);
}

bool RTMPMetadataAdapter::decode(const uint8_t* bytes, uint32_t length, Object** metadata)
{
    if (!bytes || !metadata || length < 2)
        return false;
    const uint8_t* end = bytes + length;
    uint32_t value = 0;
    if (bytes[0] == 'Q') {
        if (bytes[1] != 'K' || length < 3)
            return false;
        const uint8_t options = bytes[2];
        const uint32_t deliveryMode = (options & kDeliverAsCompleted) ? 1 : 0;
        if (!(options & kHasStreamId)) {
            *metadata = new RTMPMetadata(deliveryMode);
            return true;
        }
        if (!RTMFPUtil::readVLU32(bytes + 3, &value, end))
            return false;
        *metadata = new RTMPMetadata(deliveryMode, value);
        return true;
    }
    if (bytes[0] == 'G' && bytes[1] == 'R') {
        if (length < 3 || !RTMFPUtil::readVLU32(bytes + 2, &value, end))
            return false;
        return makeGroupValueMetadata(value, metadata);
    }
    int kind = RTMPMetadata::None;
    if (bytes[0] == 'G' && bytes[1] == 'C')
        kind = RTMPMetadata::GroupControl;
    else if (bytes[0] == 'F' && bytes[1] == 'C')
        kind = RTMPMetadata::GroupFlowControl;
    else if (bytes[0] == 'F' && bytes[1] == 'D')
        kind = RTMPMetadata::GroupFlowData;
    if (kind == RTMPMetadata::None || !m_acceptGroupKinds)
        return false;
    auto* record = new RTMPMetadata();
    record->setKind(kind);
    *metadata = record;
    return true;
}

void RTMPMetadataAdapter::release(Object* metadata)
{
    RTMFPUtil::releaseNullable(metadata);
}

bool RTMPMetadataAdapter::groupValue(Object* metadata, uint32_t* value)
{
    return metadata && static_cast<const RTMPMetadata*>(metadata)->groupValue(value);
}

bool RTMPMetadataAdapter::makeGroupValueMetadata(uint32_t value, Object** metadata)
{
    if (!metadata)
        return false;
    auto* record = new RTMPMetadata();
    record->setKind(RTMPMetadata::GroupValue);
    record->setGroupValue(value);
    *metadata = record;
    return true;
}

} // namespace RTMFP
