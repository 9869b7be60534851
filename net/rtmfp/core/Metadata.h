// The user metadata that opens every flow, and the adapters that make and read it.
//
// The endpoint never looks inside a flow's metadata: when a send flow opens it asks its
// adapter to encode an application object into bytes, when a receive flow arrives to
// decode the bytes into an object (which it releases when the flow dies), and whether a
// received flow belongs to the groups layer.
//
// The data adapter passes raw bytes through. The RTMP adapter reads and writes the
// records of a net connection's flows, its streams and its groups, each opened by a
// two-letter signature:
//   "QK" options [stream ID]   a connection's control or stream flow; option 0x01 asks
//                              for delivery as messages complete, 0x04 announces the VLU
//                              stream ID
//   "GC"  "FC"  "FD"           the groups layer's flows
//   "GR" value                 a flow addressed to the groups layer, by a VLU value
// Bytes after a complete signature are ignored.
#pragma once

#include "net/rtmfp/util/Object.h"

#include <cstdint>

namespace RTMFP {

class IMetadataAdapter {
public:
    virtual ~IMetadataAdapter() = default;

    // New bytes from rtmfpMalloc, the caller's to rtmfpFree; null bytes of length 0 mean
    // the flow has no metadata.
    virtual bool encode(RTMFPUtil::Object* source, uint8_t** bytes, uint32_t* length) = 0;
    // A new object, the caller's.
    virtual bool decode(const uint8_t* bytes, uint32_t length, RTMFPUtil::Object** metadata) = 0;
    // Drops the caller's reference.
    virtual void release(RTMFPUtil::Object* metadata) = 0;
    // True when the metadata addresses the groups layer; the value names the target.
    virtual bool groupValue(RTMFPUtil::Object* metadata, uint32_t* value) { return false; }
    // A new object carrying a group value.
    virtual bool makeGroupValueMetadata(uint32_t value, RTMFPUtil::Object** metadata) { return false; }
    virtual void releaseMetadata(RTMFPUtil::Object* metadata) { release(metadata); }
};

// Raw bytes: encodes a Data's bytes and decodes into a new Data.
class DataMetadataAdapter : public IMetadataAdapter {
public:
    bool encode(RTMFPUtil::Object* source, uint8_t** bytes, uint32_t* length) override;
    bool decode(const uint8_t* bytes, uint32_t length, RTMFPUtil::Object** metadata) override;
    void release(RTMFPUtil::Object* metadata) override;
};

class RTMPMetadata : public RTMFPUtil::Object {
public:
    enum Kind : int {
        GroupValue = -1,
        None = 0,
        Stream = 1,
        GroupControl = 2, // "GC"
        GroupFlowControl = 3, // "FC"
        GroupFlowData = 4, // "FD"
    };

    // A stream record: delivery mode 0 in order, 1 as messages complete.
    RTMPMetadata(uint32_t deliveryMode, uint32_t streamId);
    explicit RTMPMetadata(uint32_t deliveryMode);
    RTMPMetadata() = default;

    int kind() const { return m_kind; }
    uint32_t deliveryMode() const { return m_deliveryMode; }
    bool streamId(uint32_t* id) const;

    // Only while the kind is none, and never to a stream record.
    bool setKind(int kind);
    // Only for a group-value record.
    bool setGroupValue(uint32_t value);
    bool groupValue(uint32_t* value) const;

private:
    int m_kind = None;
    uint32_t m_value = 0;
    uint32_t m_deliveryMode = 0;
    bool m_hasStreamId = false;
};

class RTMPMetadataAdapter : public IMetadataAdapter {
public:
    // Without group kinds, "GC", "FC" and "FD" do not decode ("GR" always does).
    explicit RTMPMetadataAdapter(bool acceptGroupKinds)
        : m_acceptGroupKinds(acceptGroupKinds)
    {
    }

    // The source is an RTMPMetadata.
    bool encode(RTMFPUtil::Object* source, uint8_t** bytes, uint32_t* length) override;
    // Into a new RTMPMetadata.
    bool decode(const uint8_t* bytes, uint32_t length, RTMFPUtil::Object** metadata) override;
    void release(RTMFPUtil::Object* metadata) override;
    bool groupValue(RTMFPUtil::Object* metadata, uint32_t* value) override;
    bool makeGroupValueMetadata(uint32_t value, RTMFPUtil::Object** metadata) override;

private:
    bool m_acceptGroupKinds;
};

} // namespace RTMFP
