// The two kinds of multicast stream. SendCast is the publisher's: it numbers the
// application's messages into fragments and feeds them to the engine as if from
// nowhere, sends keepalive fragments while idle and an end-of-stream fragment when
// publishing stops. RecvCast is every other member's copy, made from the metadata a
// neighbour sends: it relays whether or not it is played, and while played reassembles
// messages and hands them to the group's adapter in order or as soon as complete.
#pragma once

#include "net/rtmfp/groups/Multicast.h"

#include <cstdint>
#include <memory>

namespace RTMFP {

class SendCast : public MulticastStream {
public:
    explicit SendCast(Group* group);
    ~SendCast() override;

    SendCast* asSendCast() override { return this; }
    void onAvailability(MulticastNeighbor* neighbor, const RTMFPUtil::IndexSet& set) override;
    void deliver(MulticastData* slot) override;
    // Built from the key and settings when first asked for; null without a key.
    const RTMFPUtil::Data* metadata() override;

    // Only once.
    bool setKey(const uint8_t* bytes, uint32_t length);
    // The native multicast parameters, before the metadata was first built.
    bool addNativeOption(const uint8_t* bytes, uint32_t length);
    // False when not publishing, for null bytes of a length, or when a fragment was
    // refused (the earlier ones stay published).
    bool publish(const uint8_t* bytes, uint32_t length);
    // 0 ms: no keepalive. Silent keepalives are never delivered.
    void setKeepalive(uint32_t ms, bool silent);
    // The end-of-stream fragment; the stream closes for good 900 s later.
    void unpublish();
    uint64_t nextSeq() const { return m_nextSeq; }
    // What the application described the stream with, as its metadata adapter wrote it;
    // it travels in the metadata, so only before that was first built.
    bool setDescription(const uint8_t* bytes, uint32_t length);

protected:
    void cancelOwnTimers() override;

private:
    static void onKeepaliveTimer(RTMFPUtil::Timer* timer, uint32_t now, RTMFPUtil::Object* user);
    void startKeepalive();
    int publishFragment(uint8_t flags, uint32_t following, const uint8_t* bytes, uint32_t length);

    uint64_t m_nextSeq = 1;
    uint32_t m_keepaliveMs = 0;
    bool m_keepaliveSilent = true;
    RTMFPUtil::Timer* m_keepaliveTimer = nullptr;
    uint32_t m_lastPublishMs;
    std::unique_ptr<RTMFPUtil::Data> m_native;
};

class RecvCast : public MulticastStream {
public:
    enum RecvFlag : uint8_t { kRegistered = 0x01, kMayPlay = 0x02, kJoined = 0x10 };

    explicit RecvCast(Group* group);
    ~RecvCast() override;

    RecvCast* asRecvCast() override { return this; }
    void onAvailability(MulticastNeighbor* neighbor, const RTMFPUtil::IndexSet& set) override;
    void deliver(MulticastData* slot) override;

    // True when the message is valid and names a key; its description is kept. Native multicast parameters are
    // refused: this endpoint has no native multicast interface to register them with.
    bool setMetadata(const uint8_t* bytes, uint32_t length);
    // Once: mode 0 delivers in order, 1 each message as soon as it is complete.
    bool startPlaying(void* context, int mode);
    void stopPlaying();
    uint32_t nativeHandle() const { return m_nativeHandle; }
    uint8_t recvFlags() const { return m_recvFlags; }
    int mode() const { return m_mode; }
    // A fragment message received outside the neighbour flows: -1 when not playing.
    int injectFragment(const uint8_t* bytes, uint32_t length, uint64_t* seq);
    // An availability received the same way.
    void onExternalAvailability(uint64_t seq);
    void startIdleTimer();
    // Stops relaying and playing; the engine's final close (MulticastStream::close)
    // follows 900 s later.
    void close();

protected:
    void cancelOwnTimers() override {}

private:
    static void onIdleTimer(RTMFPUtil::Timer* timer, uint32_t now, RTMFPUtil::Object* user);
    // The fragment count of the complete message holding `seq`, handed on when asked; 0
    // when a fragment of it is missing.
    uint32_t assemble(uint64_t seq, bool handOn);
    void reportEnded(bool idle);
    void join(uint64_t newest);

    uint32_t m_nativeHandle = 0;
    int m_mode = 0;
    uint8_t m_recvFlags = kMayPlay;
};

} // namespace RTMFP
