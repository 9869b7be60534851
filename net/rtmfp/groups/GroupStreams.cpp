// The group's registry of multicast streams, filed by stream key.
#include "net/rtmfp/groups/Group.h"

#include "net/rtmfp/core/BasicCrypto.h"
#include "net/rtmfp/core/Instance.h"
#include "net/rtmfp/core/Metadata.h"
#include "net/rtmfp/groups/Casts.h"
#include "net/rtmfp/groups/Neighbor.h"
#include "net/rtmfp/util/Memory.h"

namespace RTMFP {

namespace {

constexpr uint32_t kPublishedKeyBytes = 32;

} // namespace

SendCast* Group::publishStream(RTMFPUtil::Object* description)
{
    if (m_closed)
        return nullptr;
    std::unique_ptr<RTMFPUtil::Data> encoded;
    if (description) {
        uint8_t* bytes = nullptr;
        uint32_t length = 0;
        if (!m_instance->metadataAdapter()->encode(description, &bytes, &length))
            return nullptr;
        if (bytes)
            encoded = std::make_unique<RTMFPUtil::Data>(bytes, length);
        RTMFPUtil::rtmfpFree(bytes);
    }
    uint8_t key[kPublishedKeyBytes];
    do {
        if (!m_instance->cryptoAdapter()->randomBytes(key, sizeof key))
            return nullptr;
    } while (m_streams.count(keyOf(key, sizeof key)));
    auto* stream = new SendCast(this);
    if (encoded)
        stream->setDescription(encoded->bytes(), encoded->length());
    stream->setKey(key, sizeof key);
    m_streams[keyOf(key, sizeof key)] = stream;
    return stream;
}

MulticastStream* Group::openRecvCast(const uint8_t* metadata, uint32_t length)
{
    if (!metadata || m_closed)
        return nullptr;
    auto* stream = new RecvCast(this);
    if (!stream->setMetadata(metadata, length)) {
        stream->MulticastStream::close();
        stream->release();
        return nullptr;
    }
    const RTMFPUtil::Data* key = stream->key();
    const std::string id = keyOf(key->bytes(), key->length());
    auto found = m_streams.find(id);
    if (found != m_streams.end()) {
        // The metadata of a stream already filed: the new copy goes.
        MulticastStream* existing = found->second;
        stream->release();
        return existing;
    }
    m_streams[id] = stream;
    stream->retain();
    if (m_adapter)
        m_adapter->onStreamAdded(this, m_adapterContext, stream);
    if (!stream->isClosed()) {
        stream->startPushTimer();
        stream->startIdleTimer();
    }
    MulticastStream* result = stream->isClosed() ? nullptr : stream;
    stream->release();
    return result;
}

RecvCast* Group::subscribeStream(const uint8_t* metadata, uint32_t length)
{
    MulticastStream* stream = openRecvCast(metadata, length);
    return stream ? stream->asRecvCast() : nullptr;
}

MulticastStream* Group::findStream(const uint8_t* key, uint32_t length) const
{
    if (!key)
        return nullptr;
    auto found = m_streams.find(keyOf(key, length));
    return found == m_streams.end() ? nullptr : found->second;
}

RecvCast* Group::findRecvCast(const uint8_t* key, uint32_t length) const
{
    MulticastStream* stream = findStream(key, length);
    return stream ? stream->asRecvCast() : nullptr;
}

void Group::removeStream(MulticastStream* stream, const uint8_t* key, uint32_t length)
{
    auto found = m_streams.find(keyOf(key, length));
    if (found == m_streams.end() || found->second != stream)
        return;
    m_streams.erase(found);
    stream->release();
}

void Group::closeStreams()
{
    std::vector<MulticastStream*> snapshot;
    for (auto& [key, stream] : m_streams) {
        stream->retain();
        snapshot.push_back(stream);
    }
    for (MulticastStream* stream : snapshot) {
        stream->close();
        stream->release();
    }
    for (auto& [key, stream] : m_streams)
        stream->release();
    m_streams.clear();
}

void Group::streamsOfferNeighbor(Neighbor* neighbor, bool established)
{
    std::vector<MulticastStream*> snapshot;
    for (auto& [key, stream] : m_streams) {
        stream->retain();
        snapshot.push_back(stream);
    }
    for (MulticastStream* stream : snapshot) {
        if (established)
            stream->offerNeighbor(neighbor);
        else
            stream->dropNeighbor(neighbor);
        stream->release();
    }
}

} // namespace RTMFP
