// The group's postings: messages flooded to every member. A member holding a posting
// announces its 8-byte id to its neighbours; one that lacks it fetches the bytes from a
// member that announced it. Small postings travel whole instead.
//
// `GroupPosting` is one posting known to the group; `PostingStore` keeps them by id in
// order of arrival with the fetch queue and the two neighbour rotations, and makes the
// store's decisions on a clock it is given: what is stored and relayed, what is due for
// fetching or expiry, which holder a fetch goes to, which neighbour's announcements go
// out. Timers, flows and the digest are the group's; neighbours are opaque objects here.
#pragma once

#include "net/rtmfp/util/Data.h"
#include "net/rtmfp/util/Object.h"
#include "net/rtmfp/util/Timer.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace RTMFP {

constexpr uint32_t kPostingIdLength = 8;

class GroupPosting : public RTMFPUtil::Object {
public:
    enum Flag : uint8_t { kDataStored = 0x01, kQueued = 0x02 };
    // A posting first heard of this long ago is no longer fetched.
    static constexpr uint32_t kFetchableMs = 120000;

    GroupPosting(const uint8_t* id, uint32_t length, uint32_t timeMs);
    ~GroupPosting() override;

    const RTMFPUtil::Data& id() const { return m_id; }
    // Null until the bytes are stored.
    const RTMFPUtil::Data* data() const { return m_data.get(); }
    uint32_t timeMs() const { return m_timeMs; }
    uint8_t flags() const { return m_flags; }
    bool hasData() const { return m_flags & kDataStored; }
    bool isQueued() const { return m_flags & kQueued; }
    void setQueued(bool queued) { m_flags = queued ? (m_flags | kQueued) : (m_flags & ~kQueued); }

    // Keeps the first bytes given; marks the data stored in any case.
    void setData(const uint8_t* bytes, uint32_t length);
    // No data, no fetch pending, and first heard of less than two minutes ago (on the
    // wrapping millisecond clock).
    bool isFetchable(uint32_t nowMs) const;

    // The holders: neighbours that announced the posting, retained.
    bool isHeldBy(const RTMFPUtil::Object* neighbor) const;
    void addHolder(RTMFPUtil::Object* neighbor);
    void removeHolder(const RTMFPUtil::Object* neighbor);
    size_t holderCount() const { return m_holders.size(); }

    // The pending fetch: the neighbour asked and its timer, both retained.
    RTMFPUtil::Object* fetchingFrom() const { return m_fetchingFrom; }
    RTMFPUtil::Timer* fetchTimer() const { return m_fetchTimer; }
    void setFetch(RTMFPUtil::Object* neighbor, RTMFPUtil::Timer* timer);
    // Forgets the pending fetch, cancelling its timer.
    void clearFetch();

private:
    RTMFPUtil::Data m_id;
    std::unique_ptr<RTMFPUtil::Data> m_data;
    uint32_t m_timeMs;
    RTMFPUtil::Object* m_fetchingFrom = nullptr;
    RTMFPUtil::Timer* m_fetchTimer = nullptr;
    std::vector<RTMFPUtil::Object*> m_holders;
    uint8_t m_flags = 0;
};

// The posting id of bytes whose digest (of `digestLength` bytes) is given: its first
// eight bytes. False when the digest is shorter.
bool postingIdFromDigest(const uint8_t* digest, uint32_t digestLength, uint8_t out[kPostingIdLength]);

// Random announce delays spread from half the base delay to one and a half times it,
// less one (50 to 149 ms for 100), so neighbours do not announce in lockstep.
inline int32_t announceDelayFor(int32_t baseMs, uint32_t random)
{
    return baseMs <= 0 ? 0 : baseMs / 2 + int32_t(random % uint32_t(baseMs));
}

class PostingStore {
public:
    static constexpr uint32_t kExpiryMs = 300000;
    // A newly learned posting is left this long before a fetch, so that a push of the
    // whole posting from another neighbour can arrive first.
    static constexpr uint32_t kFetchHoldMs = 350;
    static constexpr int32_t kAnnounceDelayMs = 100;

    // What storing bytes came to.
    enum class Stored { kRefused, kKept, kForward };
    // Asked for a posting's first arrival from a neighbour: -1 when the group closed in
    // the meantime, 0 to keep it, 1 to keep and relay it.
    using AcceptRule = std::function<int(const uint8_t* bytes, uint32_t length)>;

    PostingStore() = default;
    PostingStore(const PostingStore&) = delete;
    PostingStore& operator=(const PostingStore&) = delete;
    ~PostingStore();

    size_t size() const { return m_postings.size(); }
    bool empty() const { return m_postings.empty(); }
    // Borrowed; null when absent and not to be created. A created posting is timed now
    // and joins the arrival order; `*created` tells.
    GroupPosting* find(const uint8_t* id, uint32_t length, bool create, uint32_t nowMs, bool* created = nullptr);

    // Bytes arriving under their id: from a neighbour (`origin`, which becomes a holder)
    // or posted here (null origin, relayed unless `noForward`). Bytes arriving again from
    // a neighbour are never relayed; the first arrival is relayed when `accept` says so.
    Stored store(const uint8_t* id, const uint8_t* bytes, uint32_t length, RTMFPUtil::Object* origin, bool noForward,
                 uint32_t nowMs, const AcceptRule& accept, bool* created = nullptr);

    // Queues a fetchable posting not yet queued; true when it joined the queue.
    bool request(GroupPosting* posting, uint32_t nowMs);
    bool fetchQueueEmpty() const { return m_fetchQueue.empty(); }
    size_t fetchQueueSize() const { return m_fetchQueue.size(); }
    // Takes the queued postings whose hold has passed, in order, into `due` (retained for
    // the caller). True with `*next` when postings still wait (the next due time).
    bool takeDueFetches(uint32_t nowMs, std::vector<GroupPosting*>* due, uint32_t* next);
    // One fetch attempt: the first neighbour of the fetch rotation that holds the posting
    // and whose `tryFetch` succeeds moves to the back. Without a taker the posting is no
    // longer queued. Nothing for a posting that is not fetchable.
    bool dispatchFetch(GroupPosting* posting, uint32_t nowMs,
                       const std::function<bool(RTMFPUtil::Object* neighbor)>& tryFetch);

    // Drops the postings older than the expiry; true with `*next` while some remain.
    bool expire(uint32_t nowMs, uint32_t* next);

    // The rotations: every established neighbour, in fetch and announce order.
    void addNeighbor(RTMFPUtil::Object* neighbor);
    void removeNeighbor(RTMFPUtil::Object* neighbor);
    const std::vector<RTMFPUtil::Object*>& fetchRotation() const { return m_fetchRotation; }
    const std::vector<RTMFPUtil::Object*>& announceRotation() const { return m_announceRotation; }
    // The first neighbour whose `flush` sent something becomes the last of the announce
    // rotation; false when nobody had anything to send.
    bool announcePass(const std::function<int(RTMFPUtil::Object* neighbor)>& flush);

    // Every posting, the queue and the rotations go.
    void clear();

private:
    static std::string keyOf(const uint8_t* bytes, uint32_t length)
    {
        return std::string(reinterpret_cast<const char*>(bytes), length);
    }
    void releaseAll();

    std::map<std::string, GroupPosting*> m_postings; // retained
    std::deque<GroupPosting*> m_arrivals;             // borrowed from m_postings
    std::deque<GroupPosting*> m_fetchQueue;           // retained
    std::vector<RTMFPUtil::Object*> m_fetchRotation;  // borrowed: the group's neighbours
    std::vector<RTMFPUtil::Object*> m_announceRotation;
};

} // namespace RTMFP
