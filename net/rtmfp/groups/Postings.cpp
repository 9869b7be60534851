#include "net/rtmfp/groups/Postings.h"

#include <algorithm>
#include <cstring>

namespace RTMFP {

using RTMFPUtil::Data;
using RTMFPUtil::Object;
using RTMFPUtil::Timer;
using RTMFPUtil::timeIsBefore;

GroupPosting::GroupPosting(const uint8_t* id, uint32_t length, uint32_t timeMs)
    : m_id(id, length)
    , m_timeMs(timeMs)
{
}

GroupPosting::~GroupPosting()
{
    clearFetch();
    for (Object* holder : m_holders)
        holder->release();
}

void GroupPosting::setData(const uint8_t* bytes, uint32_t length)
{
    if (!hasData())
        m_data = std::make_unique<Data>(bytes, length);
    m_flags |= kDataStored;
}

bool GroupPosting::isFetchable(uint32_t nowMs) const
{
    return !hasData() && !m_fetchTimer && !m_fetchingFrom && timeIsBefore(nowMs, m_timeMs + kFetchableMs);
}

bool GroupPosting::isHeldBy(const Object* neighbor) const
{
    return std::find(m_holders.begin(), m_holders.end(), neighbor) != m_holders.end();
}

void GroupPosting::addHolder(Object* neighbor)
{
    if (!neighbor || isHeldBy(neighbor))
        return;
    neighbor->retain();
    m_holders.push_back(neighbor);
}

void GroupPosting::removeHolder(const Object* neighbor)
{
    auto found = std::find(m_holders.begin(), m_holders.end(), neighbor);
    if (found == m_holders.end())
        return;
    Object* holder = *found;
    m_holders.erase(found);
    holder->release();
}

void GroupPosting::setFetch(Object* neighbor, Timer* timer)
{
    if (neighbor)
        neighbor->retain();
    if (timer)
        timer->retain();
    clearFetch();
    m_fetchingFrom = neighbor;
    m_fetchTimer = timer;
}

void GroupPosting::clearFetch()
{
    if (m_fetchTimer) {
        m_fetchTimer->cancel();
        m_fetchTimer->release();
        m_fetchTimer = nullptr;
    }
    if (m_fetchingFrom) {
        m_fetchingFrom->release();
        m_fetchingFrom = nullptr;
    }
}

bool postingIdFromDigest(const uint8_t* digest, uint32_t digestLength, uint8_t out[kPostingIdLength])
{
    if (!digest || digestLength < kPostingIdLength)
        return false;
    std::memcpy(out, digest, kPostingIdLength);
    return true;
}

PostingStore::~PostingStore()
{
    releaseAll();
}

void PostingStore::releaseAll()
{
    for (GroupPosting* posting : m_fetchQueue)
        posting->release();
    m_fetchQueue.clear();
    m_arrivals.clear();
    for (auto& [key, posting] : m_postings) {
        posting->clearFetch();
        posting->release();
    }
    m_postings.clear();
}

void PostingStore::clear()
{
    releaseAll();
    m_fetchRotation.clear();
    m_announceRotation.clear();
}

GroupPosting* PostingStore::find(const uint8_t* id, uint32_t length, bool create, uint32_t nowMs, bool* created)
{
    if (created)
        *created = false;
    if (!id && length)
        return nullptr;
    std::string key = keyOf(id, length);
    auto found = m_postings.find(key);
    if (found != m_postings.end())
        return found->second;
    if (!create)
        return nullptr;
    auto* posting = new GroupPosting(id, length, nowMs);
    m_postings.emplace(std::move(key), posting);
    m_arrivals.push_back(posting);
    if (created)
        *created = true;
    return posting;
}

PostingStore::Stored PostingStore::store(const uint8_t* id, const uint8_t* bytes, uint32_t length, Object* origin,
                                         bool noForward, uint32_t nowMs, const AcceptRule& accept, bool* created)
{
    GroupPosting* posting = find(id, kPostingIdLength, true, nowMs, created);
    if (!posting)
        return Stored::kRefused;
    bool forward = !noForward;
    if (origin) {
        bool hadData = posting->hasData();
        posting->addHolder(origin);
        forward = false;
        if (!hadData) {
            int verdict = accept ? accept(bytes, length) : 0;
            if (verdict < 0)
                return Stored::kRefused;
            forward = verdict > 0;
        }
    }
    posting->setData(bytes, length);
    return forward ? Stored::kForward : Stored::kKept;
}

bool PostingStore::request(GroupPosting* posting, uint32_t nowMs)
{
    if (!posting || posting->isQueued() || !posting->isFetchable(nowMs))
        return false;
    posting->retain();
    m_fetchQueue.push_back(posting);
    posting->setQueued(true);
    return true;
}

bool PostingStore::takeDueFetches(uint32_t nowMs, std::vector<GroupPosting*>* due, uint32_t* next)
{
    while (!m_fetchQueue.empty()) {
        GroupPosting* first = m_fetchQueue.front();
        uint32_t dueAt = first->timeMs() + kFetchHoldMs;
        if (timeIsBefore(nowMs, dueAt)) {
            *next = dueAt;
            return true;
        }
        m_fetchQueue.pop_front();
        due->push_back(first);
    }
    return false;
}

bool PostingStore::dispatchFetch(GroupPosting* posting, uint32_t nowMs,
                                 const std::function<bool(Object* neighbor)>& tryFetch)
{
    if (!posting->isFetchable(nowMs))
        return false;
    std::vector<Object*> rotation = m_fetchRotation;
    for (Object* neighbor : rotation) {
        if (!posting->isHeldBy(neighbor) || !tryFetch(neighbor))
            continue;
        auto at = std::find(m_fetchRotation.begin(), m_fetchRotation.end(), neighbor);
        if (at != m_fetchRotation.end()) {
            m_fetchRotation.erase(at);
            m_fetchRotation.push_back(neighbor);
        }
        return true;
    }
    posting->setQueued(false);
    return false;
}

bool PostingStore::expire(uint32_t nowMs, uint32_t* next)
{
    while (!m_arrivals.empty()) {
        GroupPosting* first = m_arrivals.front();
        uint32_t dueAt = first->timeMs() + kExpiryMs;
        if (timeIsBefore(nowMs, dueAt)) {
            *next = dueAt;
            return true;
        }
        m_arrivals.pop_front();
        auto entry = m_postings.find(keyOf(first->id().bytes(), first->id().length()));
        if (entry != m_postings.end() && entry->second == first) {
            m_postings.erase(entry);
            first->clearFetch();
            first->release();
        }
    }
    return false;
}

void PostingStore::addNeighbor(Object* neighbor)
{
    if (std::find(m_fetchRotation.begin(), m_fetchRotation.end(), neighbor) == m_fetchRotation.end())
        m_fetchRotation.push_back(neighbor);
    if (std::find(m_announceRotation.begin(), m_announceRotation.end(), neighbor) == m_announceRotation.end())
        m_announceRotation.push_back(neighbor);
}

void PostingStore::removeNeighbor(Object* neighbor)
{
    std::erase(m_fetchRotation, neighbor);
    std::erase(m_announceRotation, neighbor);
}

bool PostingStore::announcePass(const std::function<int(Object* neighbor)>& flush)
{
    std::vector<Object*> rotation = m_announceRotation;
    for (Object* neighbor : rotation) {
        if (flush(neighbor) <= 0)
            continue;
        auto at = std::find(m_announceRotation.begin(), m_announceRotation.end(), neighbor);
        if (at != m_announceRotation.end())
            std::rotate(m_announceRotation.begin(), at + 1, m_announceRotation.end());
        return true;
    }
    return false;
}

} // namespace RTMFP
