#include "net/rtmfp/core/Metadata.h"

#include "net/rtmfp/util/Data.h"
#include "net/rtmfp/util/Memory.h"
#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace RTMFP {
namespace {

using MetadataTest = vello::test::ProcessHeapTest;

using Bytes = std::vector<uint8_t>;

constexpr int kFails = 99; // no record

struct Decoded {
    int kind = kFails;
    uint32_t deliveryMode = 0;
    bool hasStreamId = false;
    uint32_t streamId = 0;
    bool hasGroupValue = false;
    uint32_t groupValue = 0;
    Bytes reencoded;
};

Decoded decodeWith(RTMPMetadataAdapter& adapter, const Bytes& bytes)
{
    Decoded out;
    RTMFPUtil::Object* metadata = nullptr;
    if (!adapter.decode(bytes.data(), uint32_t(bytes.size()), &metadata))
        return out;
    const auto* record = static_cast<const RTMPMetadata*>(metadata);
    out.kind = record->kind();
    out.deliveryMode = record->deliveryMode();
    out.hasStreamId = record->streamId(&out.streamId);
    out.hasGroupValue = adapter.groupValue(metadata, &out.groupValue);
    uint8_t* encoded = nullptr;
    uint32_t length = 0;
    if (adapter.encode(metadata, &encoded, &length))
        out.reencoded.assign(encoded, encoded + length);
    RTMFPUtil::rtmfpFree(encoded);
    adapter.releaseMetadata(metadata);
    return out;
}

TEST_F(MetadataTest, RTMPRecordsDecodeAndEncodeBack)
{
    struct Case {
        const char* name;
        Bytes bytes;
        bool acceptGroupKinds;
        int kind;
        uint32_t deliveryMode;
        bool hasStreamId;
        uint32_t streamId;
        bool hasGroupValue;
        uint32_t groupValue;
        Bytes reencoded;
    } cases[] = {
        {"stream 3 as completed", {'Q', 'K', 0x05, 0x03}, false, 1, 1, true, 3, false, 0, {'Q', 'K', 0x05, 0x03}},
        {"control flow", {'Q', 'K', 0x00}, false, 1, 0, false, 0, false, 0, {'Q', 'K', 0x00}},
        {"other options ignored", {'Q', 'K', 0xFE, 0x81, 0x00, 'x'}, false, 1, 0, true, 128, false, 0,
         {'Q', 'K', 0x04, 0x81, 0x00}},
        {"QK alone", {'Q', 'K'}, true, kFails, 0, false, 0, false, 0, {}},
        {"Q without K", {'Q', 'Q', 0x00}, true, kFails, 0, false, 0, false, 0, {}},
        {"truncated stream ID", {'Q', 'K', 0x04, 0x81}, true, kFails, 0, false, 0, false, 0, {}},
        {"missing stream ID", {'Q', 'K', 0x04}, true, kFails, 0, false, 0, false, 0, {}},
        {"GC refused", {'G', 'C'}, false, kFails, 0, false, 0, false, 0, {}},
        {"GC accepted", {'G', 'C', 'x'}, true, 2, 0, false, 0, false, 0, {'G', 'C'}},
        {"FC", {'F', 'C'}, true, 3, 0, false, 0, false, 0, {'F', 'C'}},
        {"FD", {'F', 'D'}, true, 4, 0, false, 0, false, 0, {'F', 'D'}},
        {"FD refused", {'F', 'D'}, false, kFails, 0, false, 0, false, 0, {}},
        {"GR 7 without group kinds", {'G', 'R', 0x07}, false, -1, 0, false, 0, true, 7, {'G', 'R', 0x07}},
        {"GR 7 with group kinds", {'G', 'R', 0x07}, true, -1, 0, false, 0, true, 7, {'G', 'R', 0x07}},
        {"GR alone", {'G', 'R'}, true, kFails, 0, false, 0, false, 0, {}},
        {"GR truncated", {'G', 'R', 0x80}, true, kFails, 0, false, 0, false, 0, {}},
        {"GR saturates at 32 bits", {'G', 'R', 0x90, 0x80, 0x80, 0x80, 0x00}, true, -1, 0, false, 0, true, UINT32_MAX,
         {'G', 'R', 0x8F, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"unknown signature", {'X', 'Y', 0}, true, kFails, 0, false, 0, false, 0, {}},
        {"one byte", {'Q'}, true, kFails, 0, false, 0, false, 0, {}},
    };
    for (const Case& c : cases) {
        RTMPMetadataAdapter adapter(c.acceptGroupKinds);
        const Decoded d = decodeWith(adapter, c.bytes);
        EXPECT_EQ(d.kind, c.kind) << c.name;
        if (d.kind == kFails)
            continue;
        EXPECT_EQ(d.deliveryMode, c.deliveryMode) << c.name;
        EXPECT_EQ(d.hasStreamId, c.hasStreamId) << c.name;
        EXPECT_EQ(d.streamId, c.streamId) << c.name;
        EXPECT_EQ(d.hasGroupValue, c.hasGroupValue) << c.name;
        EXPECT_EQ(d.groupValue, c.groupValue) << c.name;
        EXPECT_EQ(d.reencoded, c.reencoded) << c.name;
    }
    RTMPMetadataAdapter adapter(true);
    RTMFPUtil::Object* metadata = nullptr;
    EXPECT_FALSE(adapter.decode(nullptr, 3, &metadata));
    EXPECT_FALSE(adapter.decode(reinterpret_cast<const uint8_t*>("GC"), 2, nullptr));
}

TEST_F(MetadataTest, RTMPRecordKindsAndEncodings)
{
    RTMPMetadataAdapter adapter(true);
    struct Case {
        RTMPMetadata* record;
        Bytes expected; // empty: encoding fails
    } cases[] = {
        {new RTMPMetadata(0), {'Q', 'K', 0x00}},
        {new RTMPMetadata(1), {'Q', 'K', 0x01}},
        {new RTMPMetadata(0, 300), {'Q', 'K', 0x04, 0x82, 0x2C}},
        {new RTMPMetadata(), {}},
    };
    for (const Case& c : cases) {
        uint8_t* bytes = nullptr;
        uint32_t length = 0;
        const bool encoded = adapter.encode(c.record, &bytes, &length);
        EXPECT_EQ(encoded, !c.expected.empty());
        if (encoded) {
            EXPECT_EQ(Bytes(bytes, bytes + length), c.expected);
        }
        RTMFPUtil::rtmfpFree(bytes);
        c.record->release();
    }

    RTMPMetadata fresh;
    EXPECT_FALSE(fresh.setKind(RTMPMetadata::Stream));
    EXPECT_FALSE(fresh.setGroupValue(5));
    EXPECT_TRUE(fresh.setKind(RTMPMetadata::GroupControl));
    EXPECT_FALSE(fresh.setKind(RTMPMetadata::GroupFlowData));
    EXPECT_EQ(fresh.kind(), RTMPMetadata::GroupControl);
    uint32_t value = 0;
    EXPECT_FALSE(fresh.groupValue(&value));
    EXPECT_FALSE(fresh.streamId(&value));

    RTMFPUtil::Object* group = nullptr;
    ASSERT_TRUE(adapter.makeGroupValueMetadata(42, &group));
    auto* record = static_cast<RTMPMetadata*>(group);
    EXPECT_TRUE(record->setGroupValue(43));
    ASSERT_TRUE(adapter.groupValue(group, &value));
    EXPECT_EQ(value, 43u);
    EXPECT_FALSE(adapter.groupValue(nullptr, &value));
    adapter.release(group);

    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    EXPECT_FALSE(adapter.encode(nullptr, &bytes, &length));
}

TEST_F(MetadataTest, DataAdapterPassesBytesThrough)
{
    DataMetadataAdapter adapter;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(1);
    uint32_t length = 7;
    EXPECT_FALSE(adapter.encode(nullptr, &bytes, &length));

    RTMFPUtil::Data empty;
    ASSERT_TRUE(adapter.encode(&empty, &bytes, &length));
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(length, 0u);

    RTMFPUtil::Data source("abc", 3);
    ASSERT_TRUE(adapter.encode(&source, &bytes, &length));
    ASSERT_EQ(length, 3u);
    EXPECT_NE(bytes, source.bytes());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), length), "abc");

    RTMFPUtil::Object* metadata = nullptr;
    ASSERT_TRUE(adapter.decode(bytes, length, &metadata));
    RTMFPUtil::rtmfpFree(bytes);
    EXPECT_TRUE(static_cast<RTMFPUtil::Data*>(metadata)->isEqual("abc", 3));
    uint32_t value = 0;
    EXPECT_FALSE(adapter.groupValue(metadata, &value));
    EXPECT_FALSE(adapter.makeGroupValueMetadata(1, &metadata));
    adapter.releaseMetadata(metadata);
    EXPECT_FALSE(adapter.decode(nullptr, 1, &metadata));
}

} // namespace
} // namespace RTMFP
