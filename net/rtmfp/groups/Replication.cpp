#include "net/rtmfp/groups/Replication.h"

#include "net/rtmfp/util/Timer.h"
#include "net/rtmfp/util/VLU.h"

#include <algorithm>

namespace RTMFP {

using RTMFPUtil::CountedRange;
using RTMFPUtil::Data;
using RTMFPUtil::IndexSet;
using RTMFPUtil::List;
using RTMFPUtil::Object;
using RTMFPUtil::readVLU;
using RTMFPUtil::appendVLU;

SwarmRequest::SwarmRequest(Object* requester, uint64_t index)
    : m_requester(requester)
    , m_index(index)
{
    if (m_requester)
        m_requester->retain();
}

SwarmRequest::~SwarmRequest()
{
    if (m_requester)
        m_requester->release();
}

size_t readIndexRanges(const uint8_t* bytes, uint32_t length,
                       const std::function<void(uint64_t first, uint64_t last)>& visit)
{
    if (!bytes || !length)
        return 0;
    const uint8_t* at = bytes;
    const uint8_t* end = bytes + length;
    uint64_t start = 0;
    size_t read = readVLU(at, &start, end);
    if (!read)
        return 0;
    at += read;
    uint64_t span = 0;
    read = readVLU(at, &span, end);
    if (!read) {
        visit(start, start);
        return 1;
    }
    at += read;
    if (span > UINT64_MAX - start)
        return 0;
    uint64_t last = start + span;
    visit(start, last);
    size_t count = 1;
    while (at < end) {
        uint64_t gap = 0;
        read = readVLU(at, &gap, end);
        if (!read)
            break;
        at += read;
        read = readVLU(at, &span, end);
        if (!read)
            break;
        at += read;
        // The next range begins past the previous end and the one index between.
        if (last > UINT64_MAX - 2 || gap > UINT64_MAX - 2 - last)
            break;
        uint64_t first = last + 2 + gap;
        if (span > UINT64_MAX - first)
            break;
        last = first + span;
        visit(first, last);
        ++count;
    }
    return count;
}

namespace {

struct RangeWriter {
    Data* out;
    bool first = true;
    bool ok = true;
    uint64_t previousEnd = 0;
};

bool writeRange(uint64_t start, uint64_t end, void* user)
{
    auto* writer = static_cast<RangeWriter*>(user);
    if (writer->first) {
        writer->ok = appendVLU(start, writer->out) && appendVLU(end - start, writer->out);
        writer->first = false;
    } else {
        writer->ok = appendVLU(start - writer->previousEnd - 2, writer->out) && appendVLU(end - start, writer->out);
    }
    writer->previousEnd = end;
    return writer->ok;
}

} // namespace

bool appendIndexRanges(const IndexSet& set, Data* out)
{
    RangeWriter writer{out};
    set.forEachRange(writeRange, &writer);
    return writer.ok;
}

bool appendIndexRange(uint64_t first, uint64_t last, Data* out)
{
    if (!appendVLU(first, out))
        return false;
    return last <= first || appendVLU(last - first, out);
}

ReplicationSets::~ReplicationSets()
{
    for (SwarmRequest* request : m_requests)
        if (request)
            request->release();
}

void ReplicationSets::setHave(uint64_t first, uint64_t last, bool add)
{
    if (first > last)
        return;
    if (add) {
        m_have.addRange(first, last);
        m_want.removeRange(first, last);
    } else {
        m_have.removeRange(first, last);
    }
}

void ReplicationSets::setWant(uint64_t first, uint64_t last, bool add)
{
    if (first > last)
        return;
    if (add) {
        m_want.addRange(first, last);
        m_have.removeRange(first, last);
    } else {
        m_want.removeRange(first, last);
    }
}

bool ReplicationSets::rarityDue(uint32_t nowMs) const
{
    if (m_strategy != kRarestFirst)
        return false;
    return m_rarityTimeMs == 0 || !RTMFPUtil::timeIsBefore(nowMs, m_rarityTimeMs + kRarityRebuildMs);
}

void ReplicationSets::resetRarity(uint32_t nowMs)
{
    m_rarity.removeAll();
    m_rarityTimeMs = nowMs;
}

void ReplicationSets::candidates(const IndexSet& peerHave, IndexSet* out) const
{
    out->removeAll();
    out->addIndexSet(&m_want);
    out->removeIndexSet(&m_fetching);
    out->intersectWith(&peerHave);
}

bool ReplicationSets::choose(const IndexSet& candidates, uint64_t* index) const
{
    if (candidates.isEmpty())
        return false;
    if (m_strategy == kHighestFirst) {
        *index = candidates.lastIndex();
        return true;
    }
    *index = candidates.firstIndex();
    if (m_strategy != kRarestFirst)
        return true;
    List pieces(RTMFPUtil::retainNullable, RTMFPUtil::releaseNullable);
    m_rarity.countsOver(&candidates, &pieces);
    const CountedRange* rarest = nullptr;
    for (int32_t at = pieces.nextIndex(0); at > 0; at = pieces.nextIndex(at)) {
        auto* piece = static_cast<const CountedRange*>(pieces.objectAt(at));
        if (piece->count() > 0 && (!rarest || piece->count() < rarest->count()))
            rarest = piece;
    }
    if (rarest)
        *index = rarest->start();
    return true;
}

bool ReplicationSets::addRequest(SwarmRequest* request, uint32_t* id)
{
    auto slot = std::find(m_requests.begin(), m_requests.end(), nullptr);
    if (slot == m_requests.end()) {
        if (m_requests.size() >= UINT32_MAX)
            return false;
        m_requests.push_back(nullptr);
        slot = m_requests.end() - 1;
    }
    request->retain();
    *slot = request;
    *id = uint32_t(slot - m_requests.begin());
    return true;
}

SwarmRequest* ReplicationSets::takeRequest(uint32_t id)
{
    if (id >= m_requests.size())
        return nullptr;
    SwarmRequest* request = m_requests[id];
    m_requests[id] = nullptr;
    while (!m_requests.empty() && !m_requests.back())
        m_requests.pop_back();
    return request;
}

size_t ReplicationSets::pendingRequests() const
{
    return size_t(std::count_if(m_requests.begin(), m_requests.end(), [](SwarmRequest* r) { return r != nullptr; }));
}

std::vector<bool> chooseServed(const std::vector<ServeCandidate>& neighbors, bool hungry, int rateSlots,
                               int optimisticSlots)
{
    std::vector<bool> chosen(neighbors.size(), false);
    std::vector<size_t> order;
    for (size_t k = 0; k < neighbors.size(); ++k)
        if (neighbors[k].peerInterested)
            order.push_back(k);
    auto rateOf = [&](size_t k) { return hungry ? neighbors[k].recvRate : neighbors[k].sendRate; };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return rateOf(a) < rateOf(b); });
    size_t byRate = std::min(order.size(), size_t(std::max(rateSlots, 0)));
    for (size_t k = 0; k < byRate; ++k)
        chosen[order[k]] = true;
    std::vector<size_t> rest(order.begin() + long(byRate), order.end());
    std::stable_sort(rest.begin(), rest.end(),
                     [&](size_t a, size_t b) { return neighbors[a].optimismRank < neighbors[b].optimismRank; });
    size_t byRank = std::min(rest.size(), size_t(std::max(optimisticSlots, 0)));
    for (size_t k = 0; k < byRank; ++k)
        chosen[rest[k]] = true;
    return chosen;
}

} // namespace RTMFP
