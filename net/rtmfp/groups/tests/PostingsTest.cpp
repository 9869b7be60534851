#include "net/rtmfp/groups/Postings.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace RTMFP;
using RTMFPUtil::Object;
using PostingsTest = vello::test::ProcessHeapTest;

// A neighbour stand-in for the store: only its identity matters there.
struct Peer {
    Object* object = new Object();
    ~Peer() { object->release(); }
};

std::string idOf(char tag)
{
    return std::string(kPostingIdLength, tag);
}

const uint8_t* bytesOf(const std::string& text)
{
    return reinterpret_cast<const uint8_t*>(text.data());
}

PostingStore::AcceptRule acceptUpTo(uint32_t limit)
{
    return [limit](const uint8_t*, uint32_t length) { return length <= limit ? 1 : 0; };
}

TEST_F(PostingsTest, SetDataKeepsTheFirstBytesAndMarksThemStored)
{
    std::string id = idOf('a');
    auto* posting = new GroupPosting(bytesOf(id), kPostingIdLength, 100);
    EXPECT_FALSE(posting->hasData());
    EXPECT_EQ(posting->data(), nullptr);
    std::string first = "first bytes", second = "second";
    posting->setData(bytesOf(first), uint32_t(first.size()));
    posting->setData(bytesOf(second), uint32_t(second.size()));
    ASSERT_NE(posting->data(), nullptr);
    EXPECT_TRUE(posting->data()->isEqual(first.data(), uint32_t(first.size())));
    EXPECT_EQ(posting->flags(), GroupPosting::kDataStored);
    posting->release();
}

TEST_F(PostingsTest, FetchableOnlyWithoutDataOrFetchAndWithinTwoMinutes)
{
    struct Case {
        const char* name;
        uint32_t createdMs;
        uint32_t nowMs;
        bool withData;
        bool pendingFetch;
        bool fetchable;
    };
    const Case cases[] = {
        {"fresh", 1000, 1000, false, false, true},
        {"just under two minutes", 1000, 1000 + 119999, false, false, true},
        {"two minutes", 1000, 1000 + 120000, false, false, false},
        {"over two minutes", 1000, 1000 + 300000, false, false, false},
        {"across the clock's wrap", 0xffffff00u, 0x100u, false, false, true},
        {"stored", 1000, 1001, true, false, false},
        {"fetch pending", 1000, 1001, false, true, false},
    };
    Peer peer;
    for (const Case& c : cases) {
        std::string id = idOf('b');
        auto* posting = new GroupPosting(bytesOf(id), kPostingIdLength, c.createdMs);
        if (c.withData)
            posting->setData(bytesOf(id), 3);
        if (c.pendingFetch)
            posting->setFetch(peer.object, nullptr);
        EXPECT_EQ(posting->isFetchable(c.nowMs), c.fetchable) << c.name;
        posting->release();
    }
}

TEST_F(PostingsTest, AnnounceDelaysSpreadOverHalfToOneAndAHalfTheBase)
{
    struct Case {
        uint32_t random;
        int32_t delay;
    };
    const Case cases[] = {{0, 50}, {1, 51}, {99, 149}, {100, 50}, {12345, 95}};
    for (const Case& c : cases)
        EXPECT_EQ(announceDelayFor(100, c.random), c.delay) << c.random;
}

TEST_F(PostingsTest, IdsAreTheDigestsFirstEightBytes)
{
    uint8_t digest[32];
    for (int k = 0; k < 32; ++k)
        digest[k] = uint8_t(k + 1);
    uint8_t id[kPostingIdLength];
    ASSERT_TRUE(postingIdFromDigest(digest, 32, id));
    EXPECT_EQ(std::vector<uint8_t>(id, id + 8), std::vector<uint8_t>(digest, digest + 8));
    EXPECT_FALSE(postingIdFromDigest(digest, 7, id));
}

TEST_F(PostingsTest, StoringDecidesWhatIsKeptAndRelayed)
{
    struct Step {
        const char* name;
        size_t length;
        bool fromPeer;
        bool noForward;
        PostingStore::Stored outcome;
    };
    // One posting id throughout: what matters is whether it is held already.
    const Step firstFromPeer[] = {
        {"first arrival within the limit relays", 16384, true, false, PostingStore::Stored::kForward},
        {"again from the peer is kept only", 16384, true, false, PostingStore::Stored::kKept},
        {"a local post relays again", 16384, false, false, PostingStore::Stored::kForward},
        {"a local post without forwarding", 16384, false, true, PostingStore::Stored::kKept},
    };
    Peer peer;
    PostingStore store;
    std::string id = idOf('c');
    for (const Step& step : firstFromPeer) {
        std::string bytes(step.length, 'x');
        bool created = false;
        auto outcome = store.store(bytesOf(id), bytesOf(bytes), uint32_t(bytes.size()),
                                   step.fromPeer ? peer.object : nullptr, step.noForward, 10, acceptUpTo(16384),
                                   &created);
        EXPECT_EQ(outcome, step.outcome) << step.name;
        EXPECT_EQ(store.size(), 1u) << step.name;
    }
    GroupPosting* posting = store.find(bytesOf(id), kPostingIdLength, false, 0);
    ASSERT_NE(posting, nullptr);
    EXPECT_TRUE(posting->isHeldBy(peer.object));
    EXPECT_EQ(posting->holderCount(), 1u);

    // Over the limit: stored, not relayed.
    std::string big(16385, 'y');
    std::string bigId = idOf('d');
    EXPECT_EQ(store.store(bytesOf(bigId), bytesOf(big), uint32_t(big.size()), peer.object, false, 10,
                          acceptUpTo(16384)),
              PostingStore::Stored::kKept);
    ASSERT_NE(store.find(bytesOf(bigId), kPostingIdLength, false, 0), nullptr);
    EXPECT_TRUE(store.find(bytesOf(bigId), kPostingIdLength, false, 0)->hasData());

    // The group closed while the application looked at it: nothing stored.
    std::string lateId = idOf('e');
    EXPECT_EQ(store.store(bytesOf(lateId), bytesOf(big), 4, peer.object, false, 10,
                          [](const uint8_t*, uint32_t) { return -1; }),
              PostingStore::Stored::kRefused);
    EXPECT_FALSE(store.find(bytesOf(lateId), kPostingIdLength, false, 0)->hasData());
}

TEST_F(PostingsTest, FetchQueueHoldsEachPostingAfterItsCreation)
{
    PostingStore store;
    std::string ids[] = {idOf('1'), idOf('2'), idOf('3')};
    const uint32_t created[] = {1000, 1100, 1200};
    for (int k = 0; k < 3; ++k) {
        GroupPosting* posting = store.find(bytesOf(ids[k]), kPostingIdLength, true, created[k]);
        EXPECT_TRUE(store.request(posting, created[k])) << k;
        EXPECT_FALSE(store.request(posting, created[k])) << "queued twice " << k;
    }
    struct Pass {
        uint32_t nowMs;
        size_t taken;
        bool waiting;
        uint32_t next;
    };
    const Pass passes[] = {
        {1349, 0, true, 1350},
        {1350, 1, true, 1450},
        {1600, 2, false, 0},
    };
    for (const Pass& pass : passes) {
        std::vector<GroupPosting*> due;
        uint32_t next = 0;
        EXPECT_EQ(store.takeDueFetches(pass.nowMs, &due, &next), pass.waiting) << pass.nowMs;
        EXPECT_EQ(due.size(), pass.taken) << pass.nowMs;
        if (pass.waiting) {
            EXPECT_EQ(next, pass.next) << pass.nowMs;
        }
        for (GroupPosting* posting : due)
            posting->release();
    }
    // Learned two minutes ago: no longer queued.
    std::string old = idOf('4');
    GroupPosting* stale = store.find(bytesOf(old), kPostingIdLength, true, 0);
    EXPECT_FALSE(store.request(stale, 120000));
}

TEST_F(PostingsTest, FetchesAlternateBetweenTwoHolders)
{
    Peer a, b, c;
    PostingStore store;
    store.addNeighbor(a.object);
    store.addNeighbor(b.object);
    store.addNeighbor(c.object);
    std::vector<Object*> asked;
    for (char tag = 'f'; tag < 'f' + 4; ++tag) {
        std::string id = idOf(tag);
        GroupPosting* posting = store.find(bytesOf(id), kPostingIdLength, true, 0);
        posting->addHolder(b.object);
        posting->addHolder(c.object);
        posting->setQueued(true);
        EXPECT_TRUE(store.dispatchFetch(posting, 400, [&](Object* neighbor) {
            asked.push_back(neighbor);
            return true;
        }));
    }
    EXPECT_EQ(asked, (std::vector<Object*>{b.object, c.object, b.object, c.object}));

    // No holder willing: the posting leaves the queue.
    std::string id = idOf('z');
    GroupPosting* posting = store.find(bytesOf(id), kPostingIdLength, true, 0);
    posting->addHolder(a.object);
    posting->setQueued(true);
    EXPECT_FALSE(store.dispatchFetch(posting, 400, [](Object*) { return false; }));
    EXPECT_FALSE(posting->isQueued());
}

TEST_F(PostingsTest, AnnouncePassRotatesTheSenderToTheBack)
{
    Peer a, b, c, d;
    PostingStore store;
    for (Peer* peer : {&a, &b, &c, &d})
        store.addNeighbor(peer->object);
    std::vector<Object*> flushed;
    EXPECT_TRUE(store.announcePass([&](Object* neighbor) {
        flushed.push_back(neighbor);
        return neighbor == b.object ? 2 : 0;
    }));
    EXPECT_EQ(flushed, (std::vector<Object*>{a.object, b.object}));
    EXPECT_EQ(store.announceRotation(), (std::vector<Object*>{c.object, d.object, a.object, b.object}));
    EXPECT_FALSE(store.announcePass([](Object*) { return 0; }));
    store.removeNeighbor(d.object);
    EXPECT_EQ(store.announceRotation(), (std::vector<Object*>{c.object, a.object, b.object}));
    EXPECT_EQ(store.fetchRotation(), (std::vector<Object*>{a.object, b.object, c.object}));
}

TEST_F(PostingsTest, PostingsExpireFiveMinutesAfterCreation)
{
    PostingStore store;
    std::string early = idOf('p'), late = idOf('q');
    store.find(bytesOf(early), kPostingIdLength, true, 1000);
    store.find(bytesOf(late), kPostingIdLength, true, 61000);
    struct Pass {
        uint32_t nowMs;
        size_t left;
        bool waiting;
        uint32_t next;
    };
    const Pass passes[] = {
        {300999, 2, true, 301000},
        {301000, 1, true, 361000},
        {361000, 0, false, 0},
    };
    for (const Pass& pass : passes) {
        uint32_t next = 0;
        EXPECT_EQ(store.expire(pass.nowMs, &next), pass.waiting) << pass.nowMs;
        EXPECT_EQ(store.size(), pass.left) << pass.nowMs;
        if (pass.waiting) {
            EXPECT_EQ(next, pass.next) << pass.nowMs;
        }
    }
}

} // namespace
