// Multicast streams among groups of our own endpoints on 127.0.0.1: a publisher's
// messages reaching every member of a ring in order and once, by push and by pull, over
// lossy relays too; players leaving; the publishing and receiving casts' own rules.
#include "net/rtmfp/groups/Casts.h"
#include "net/rtmfp/groups/GroupFlows.h"
#include "net/rtmfp/groups/tests/GroupHarness.h"

#include "net/rtmfp/util/VLU.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <string>

namespace RTMFP::test {
namespace {

using MulticastLoopbackTest = vello::test::ProcessHeapTest;

constexpr uint32_t kTenMinutes = 600000;

// Records the stream events; with `play` every stream a neighbour brings is played.
class StreamEvents : public GroupEvents {
public:
    struct Message {
        Bytes bytes;
        uint64_t first = 0;
        uint32_t fragments = 0;
    };
    void onStreamAdded(Group*, void*, MulticastStream* stream) override
    {
        ++added;
        if (RecvCast* cast = stream->asRecvCast(); cast && play)
            cast->startPlaying(this, mode);
    }
    void onStreamMessage(MulticastStream*, void*, const uint8_t* bytes, uint32_t length, uint64_t first,
                         uint32_t fragments) override
    {
        messages.push_back({Bytes(bytes, bytes + length), first, fragments});
    }
    void onStreamEnded(MulticastStream*, void*, bool idle) override { ended.push_back(idle); }
    void onFragmentStored(MulticastStream*, void*, uint64_t) override { ++stored; }
    bool onFragmentLost(MulticastStream*, void*, uint64_t seq) override
    {
        lost.push_back(seq);
        return false;
    }
    bool play = true;
    int mode = 0;
    int added = 0;
    int stored = 0;
    std::vector<Message> messages;
    std::vector<bool> ended;
    std::vector<uint64_t> lost;
};

// Members joined with stream-recording adapters.
struct StreamNet {
    StreamNet(size_t count, uint64_t seed)
        : net(0, seed)
    {
        net.members.reserve(count);
        for (size_t k = 0; k < count; ++k) {
            GroupMember& member = net.add(seed * 1000 + k, nullptr, nullptr);
            member.events = std::make_unique<StreamEvents>();
            member.group = member.node->instance->joinGroup("casts", nullptr, member.events.get(), nullptr);
            if (member.group)
                member.group->retain();
        }
    }
    StreamEvents& events(size_t k) { return static_cast<StreamEvents&>(*net.members[k].events); }
    Group* group(size_t k) { return net.members[k].group; }
    void formRing()
    {
        for (size_t k = 0; k < net.members.size(); ++k)
            ASSERT_TRUE(net.introduce(k, (k + 1) % net.members.size())) << k;
        net.loop.runFor(kTenMinutes);
    }
    // Every pair through a relay that drops one datagram in twenty.
    void formLossyMesh()
    {
        for (size_t a = 0; a < net.members.size(); ++a) {
            for (size_t b = a + 1; b < net.members.size(); ++b) {
                auto& relay = net.loop.addRelay(*net.members[a].node, *net.members[b].node,
                                                [a, b](size_t index, bool, const uint8_t*, size_t) {
                                                    vello::test::RtmfpLoopback::Action action;
                                                    action.drop = (index + a * 7 + b) % 20 == 7;
                                                    action.delayMs = index % 3 == 0 ? 15 : 0;
                                                    return action;
                                                });
                RTMFPUtil::Sockaddr address;
                relay.address(address);
                const void* list[1] = {address.sockaddr()};
                const Bytes& peer = net.members[b].peerId;
                ASSERT_TRUE(group(a)->addPeer(peer.data(), uint32_t(peer.size()), list, 1, Group::kAddMember));
            }
        }
        net.loop.runFor(120000);
    }
    Neighbor* neighborOf(size_t from, size_t to)
    {
        return group(from)->findNeighbor(net.members[to].peerId.data(), uint32_t(net.members[to].peerId.size()));
    }
    GroupNet net;
};

// Holds a stream for the test's length.
template <typename T>
struct Held {
    explicit Held(T* object = nullptr)
        : p(object)
    {
        RTMFPUtil::retainNullable(p);
    }
    ~Held() { RTMFPUtil::releaseNullable(p); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    T* operator->() const { return p; }
    T* p;
};

Bytes patterned(size_t length, uint32_t salt)
{
    Bytes bytes(length);
    for (size_t k = 0; k < length; ++k)
        bytes[k] = uint8_t((k * 131 + salt * 17 + (k >> 8)) & 0xff);
    return bytes;
}

// The messages after the warm-up ones (marked by their first byte 0xee and length 5).
std::vector<Bytes> afterWarmUp(const StreamEvents& events)
{
    std::vector<Bytes> out;
    for (const auto& message : events.messages)
        if (!(message.bytes.size() == 5 && message.bytes[0] == 0xee))
            out.push_back(message.bytes);
    return out;
}

const size_t kSizes[] = {0, 1, 1023, 1024, 1025, 2050, 3071, 10000, 65536, 100000, 7};

// Publishes warm-up messages until every other member plays the stream.
void warmUp(StreamNet& s, SendCast* cast, size_t publisher)
{
    for (uint8_t k = 0; k < 10; ++k) {
        const Bytes warm = {0xee, k, 0, 0, 0};
        ASSERT_TRUE(cast->publish(warm.data(), uint32_t(warm.size())));
        s.net.loop.runFor(2000);
    }
    s.net.loop.runFor(20000);
    for (size_t k = 0; k < s.net.members.size(); ++k) {
        if (k == publisher)
            continue;
        ASSERT_EQ(s.events(k).added, 1) << k;
        ASSERT_FALSE(s.events(k).messages.empty()) << k;
    }
}

std::vector<Bytes> publishSizes(StreamNet& s, SendCast* cast)
{
    std::vector<Bytes> sent;
    uint32_t salt = 1;
    for (size_t size : kSizes) {
        sent.push_back(patterned(size, salt++));
        EXPECT_TRUE(cast->publish(sent.back().data(), uint32_t(sent.back().size())));
        s.net.loop.runFor(300);
    }
    return sent;
}

TEST_F(MulticastLoopbackTest, APublishedStreamReachesEveryMemberOfARingInOrderOnce)
{
    StreamNet s(16, 91);
    s.formRing();
    Held<SendCast> cast(s.group(0)->publishStream(nullptr));
    ASSERT_TRUE(cast.p);
    ASSERT_EQ(cast->key()->length(), 32u);
    EXPECT_EQ(s.group(0)->findRecvCast(cast->key()->bytes(), cast->key()->length()), nullptr);
    EXPECT_EQ(s.group(0)->findStream(cast->key()->bytes(), cast->key()->length()), cast.p);
    warmUp(s, cast.p, 0);
    const std::vector<Bytes> sent = publishSizes(s, cast.p);
    s.net.loop.runFor(30000);
    uint64_t pushed = 0;
    uint64_t fetched = 0;
    for (size_t k = 1; k < 16; ++k) {
        EXPECT_EQ(afterWarmUp(s.events(k)), sent) << k;
        RecvCast* recv = s.group(k)->findRecvCast(cast->key()->bytes(), cast->key()->length());
        ASSERT_TRUE(recv) << k;
        pushed += recv->statistics().unrequestedFragments;
        fetched += recv->statistics().requestedFragments;
        EXPECT_TRUE(s.events(k).lost.empty()) << k;
    }
    // Both ways of spreading carried fragments.
    EXPECT_GT(pushed, 0u);
    EXPECT_GT(fetched, 0u);

    // The end of the stream ends every player once, without the idle flag.
    cast->unpublish();
    EXPECT_FALSE(cast->isActive());
    EXPECT_FALSE(cast->publish(sent[1].data(), 1));
    s.net.loop.runFor(30000);
    for (size_t k = 1; k < 16; ++k) {
        EXPECT_EQ(s.events(k).ended, std::vector<bool>{false}) << k;
        EXPECT_EQ(afterWarmUp(s.events(k)), sent) << k;
    }
    // 900 s later the publisher's stream has closed for good and left the registry.
    s.net.loop.runFor(kTenMinutes);
    s.net.loop.runFor(kTenMinutes);
    EXPECT_TRUE(cast->isClosed());
    EXPECT_EQ(s.group(0)->streamCount(), 0u);
}

TEST_F(MulticastLoopbackTest, LossyMeshesRecoverEveryFragment)
{
    struct Case {
        size_t members;
        size_t publisher;
    };
    for (const Case c : {Case{5, 2}, Case{16, 0}}) {
        StreamNet s(c.members, 93);
        s.formLossyMesh();
        for (size_t k = 0; k < c.members; ++k)
            ASSERT_GE(s.group(k)->neighborCount(), 4u) << k;
        Held<SendCast> cast(s.group(c.publisher)->publishStream(nullptr));
        ASSERT_TRUE(cast.p);
        warmUp(s, cast.p, c.publisher);
        const std::vector<Bytes> sent = publishSizes(s, cast.p);
        s.net.loop.runFor(30000);
        uint64_t fetched = 0;
        for (size_t k = 0; k < c.members; ++k) {
            if (k == c.publisher)
                continue;
            EXPECT_EQ(afterWarmUp(s.events(k)), sent) << c.members << " at " << k;
            for (const auto& message : s.events(k).messages)
                EXPECT_EQ(message.fragments, std::max<size_t>(1, (message.bytes.size() + 1023) / 1024)) << k;
            fetched += s.group(k)->findRecvCast(cast->key()->bytes(), cast->key()->length())->statistics().requestedFragments;
        }
        EXPECT_GT(fetched, 0u);
        cast->unpublish();
        s.net.loop.runFor(30000);
        for (size_t k = 0; k < c.members; ++k) {
            if (k != c.publisher) {
                EXPECT_EQ(s.events(k).ended, std::vector<bool>{false}) << c.members << " at " << k;
            }
        }
    }
}

TEST_F(MulticastLoopbackTest, APlayerLeavingLeavesTheOthersPlaying)
{
    StreamNet s(8, 95);
    s.formRing();
    Held<SendCast> cast(s.group(0)->publishStream(nullptr));
    warmUp(s, cast.p, 0);
    const Bytes key(cast->key()->bytes(), cast->key()->bytes() + cast->key()->length());
    // One player's group closes, and with it the player's stream.
    const size_t leaving = 5;
    ASSERT_EQ(s.group(leaving)->streamCount(), 1u);
    s.group(leaving)->close();
    s.net.members[leaving].alive = false;
    EXPECT_EQ(s.group(leaving)->streamCount(), 0u);
    const size_t heardBefore = s.events(leaving).messages.size();
    s.net.loop.runFor(60000);
    const std::vector<Bytes> sent = publishSizes(s, cast.p);
    s.net.loop.runFor(30000);
    EXPECT_EQ(s.events(leaving).messages.size(), heardBefore);
    for (size_t k = 1; k < 8; ++k) {
        if (k == leaving)
            continue;
        EXPECT_EQ(afterWarmUp(s.events(k)), sent) << k;
        RecvCast* recv = s.group(k)->findRecvCast(key.data(), uint32_t(key.size()));
        ASSERT_TRUE(recv);
        // Nobody keeps a stream neighbour for the member that left.
        EXPECT_EQ(recv->streamNeighbor(s.neighborOf(k, leaving), false), nullptr) << k;
    }
    EXPECT_LE(cast->neighborCount(), s.group(0)->neighborCount());
}

TEST_F(MulticastLoopbackTest, AnIdlePlayerEndsWithTheIdleFlagAndClosesForGood)
{
    StreamNet s(2, 97);
    s.formRing();
    Held<SendCast> cast(s.group(0)->publishStream(nullptr));
    const Bytes hello = {1, 2, 3};
    ASSERT_TRUE(cast->publish(hello.data(), 3));
    s.net.loop.runFor(20000);
    ASSERT_EQ(s.events(1).messages.size(), 1u);
    EXPECT_EQ(s.events(1).messages[0].bytes, hello);
    EXPECT_EQ(s.events(1).messages[0].first, 1u);
    EXPECT_EQ(s.events(1).stored, 1);
    // Nothing for the 120 s idle limit: the player ends with the idle flag and stops
    // relaying; 900 s later its stream leaves the registry.
    s.net.loop.runFor(130000);
    EXPECT_EQ(s.events(1).ended, std::vector<bool>{true});
    RecvCast* recv = s.group(1)->findRecvCast(cast->key()->bytes(), cast->key()->length());
    ASSERT_TRUE(recv);
    EXPECT_TRUE(recv->isClosed());
    EXPECT_EQ(recv->neighborCount(), 0u);
    s.net.loop.runFor(kTenMinutes);
    s.net.loop.runFor(kTenMinutes);
    EXPECT_EQ(s.group(1)->streamCount(), 0u);
}

TEST_F(MulticastLoopbackTest, KeepalivesFillSilenceAndOnlyAudibleOnesAreDelivered)
{
    struct Case {
        bool silent;
        size_t delivered;
    };
    for (const Case c : {Case{true, 0}, Case{false, 1}}) {
        StreamNet s(2, 99);
        s.formRing();
        Held<SendCast> cast(s.group(0)->publishStream(nullptr));
        const Bytes hello = {9};
        ASSERT_TRUE(cast->publish(hello.data(), 1));
        s.net.loop.runFor(15000);
        ASSERT_EQ(s.events(1).messages.size(), 1u);
        cast->setKeepalive(5000, c.silent);
        s.net.loop.runFor(5500);
        EXPECT_EQ(cast->nextSeq(), 3u) << c.silent;
        s.net.loop.runFor(10000);
        EXPECT_GE(cast->nextSeq(), 4u) << c.silent;
        // The keepalives keep the player from going idle.
        cast->setKeepalive(0, c.silent);
        const uint64_t next = cast->nextSeq();
        s.net.loop.runFor(15000);
        EXPECT_EQ(cast->nextSeq(), next);
        size_t empty = 0;
        for (const auto& message : s.events(1).messages)
            empty += message.bytes.empty() ? 1 : 0;
        EXPECT_EQ(empty > 0, c.delivered > 0) << c.silent;
        EXPECT_TRUE(s.events(1).ended.empty());
    }
}

TEST_F(MulticastLoopbackTest, MessagesAreCutIntoFragmentsOfNearlyEqualSizes)
{
    StreamNet s(1, 101);
    Held<SendCast> cast(s.group(0)->publishStream(nullptr));
    struct Case {
        size_t length;
        std::vector<uint32_t> sizes;
    };
    const Case cases[] = {{0, {0}}, {1024, {1024}}, {2050, {683, 683, 684}}, {3071, {1023, 1024, 1024}}};
    for (const Case& c : cases) {
        const Bytes bytes = patterned(c.length, uint32_t(c.length));
        const uint64_t first = cast->nextSeq();
        ASSERT_TRUE(cast->publish(c.length ? bytes.data() : nullptr, uint32_t(c.length)));
        ASSERT_EQ(cast->nextSeq() - first, c.sizes.size()) << c.length;
        Bytes joined;
        for (size_t k = 0; k < c.sizes.size(); ++k) {
            MulticastData* slot = cast->fragmentFor(first + k, false);
            ASSERT_TRUE(slot) << c.length;
            EXPECT_EQ(slot->payload()->length(), c.sizes[k]) << c.length;
            EXPECT_EQ(slot->following(), c.sizes.size() - 1 - k) << c.length;
            const uint8_t flags = uint8_t((k == 0 ? kFragmentFirst : 0) | (k + 1 < c.sizes.size() ? kFragmentFollowing : 0));
            EXPECT_EQ(slot->flags(), flags) << c.length;
            joined.insert(joined.end(), slot->payload()->bytes(), slot->payload()->bytes() + slot->payload()->length());
        }
        EXPECT_EQ(joined, bytes) << c.length;
    }
    EXPECT_FALSE(cast->publish(nullptr, 5));
}

// Receiving casts on their own: metadata, then fragments handed in from outside.
struct LoneCast {
    LoneCast()
        : s(1, 103)
    {
        s.events(0).play = false;
    }
    Bytes metadata(std::initializer_list<std::pair<uint8_t, Bytes>> options)
    {
        Bytes bytes = {kStreamMetadata};
        for (const auto& [type, value] : options) {
            RTMFPUtil::Data option;
            RTMFPUtil::appendOption(type, value.data(), uint32_t(value.size()), &option);
            bytes.insert(bytes.end(), option.bytes(), option.bytes() + option.length());
        }
        return bytes;
    }
    static Bytes vlu(uint64_t value)
    {
        RTMFPUtil::Data data;
        RTMFPUtil::appendVLU(value, &data);
        return Bytes(data.bytes(), data.bytes() + data.length());
    }
    static Bytes fragment(uint8_t flags, uint64_t seq, uint32_t following, const Bytes& payload)
    {
        RTMFPUtil::Data data;
        appendFragmentMessage(flags, seq, following, payload.data(), uint32_t(payload.size()), &data);
        return Bytes(data.bytes(), data.bytes() + data.length());
    }
    // Joined at number 1 unless told otherwise.
    RecvCast* open(int mode, bool joinAtOne = true)
    {
        const Bytes meta = metadata({{1, Bytes{'k', 'e', 'y'}}});
        RecvCast* cast = s.group(0)->subscribeStream(meta.data(), uint32_t(meta.size()));
        if (cast)
            cast->startPlaying(nullptr, mode);
        if (cast && joinAtOne)
            cast->onExternalAvailability(1);
        return cast;
    }
    int inject(RecvCast* cast, uint8_t flags, uint64_t seq, uint32_t following, const Bytes& payload)
    {
        const Bytes message = fragment(flags, seq, following, payload);
        uint64_t read = 0;
        const int result = cast->injectFragment(message.data(), uint32_t(message.size()), &read);
        EXPECT_TRUE(result < 0 || read == seq);
        return result;
    }
    std::vector<Bytes> delivered() const
    {
        std::vector<Bytes> out;
        for (const auto& message : const_cast<StreamNet&>(s).events(0).messages)
            out.push_back(message.bytes);
        return out;
    }
    StreamNet s;
};

TEST_F(MulticastLoopbackTest, StreamMetadataIsCheckedAndItsSettingsHeld)
{
    LoneCast lone;
    Group* group = lone.s.group(0);
    struct Case {
        const char* name;
        Bytes metadata;
        bool accepted;
        uint32_t windowMs;
        uint32_t idleMs;
    };
    const Bytes key = {'a'};
    const Case cases[] = {
        {"a key alone", lone.metadata({{1, key}}), true, 8000, 120000},
        {"an idle limit of 1,000,000", lone.metadata({{1, Bytes{'b'}}, {4, LoneCast::vlu(1000000)}}), true, 8000,
         450000},
        {"a window of 10", lone.metadata({{1, Bytes{'c'}}, {3, LoneCast::vlu(10)}}), true, 40, 120000},
        {"no key", lone.metadata({{3, LoneCast::vlu(500)}}), false, 0, 0},
        {"a second key", lone.metadata({{1, Bytes{'d'}}, {1, Bytes{'e'}}}), false, 0, 0},
        {"native multicast parameters", lone.metadata({{0, Bytes{1, 2}}, {1, Bytes{'f'}}}), false, 0, 0},
        {"an option past the end", Bytes{kStreamMetadata, 0x05, 0x01, 'g'}, false, 0, 0},
        {"not metadata", Bytes{kStreamAvailability, 0x02, 0x01, 'h'}, false, 0, 0},
    };
    for (const Case& c : cases) {
        MulticastStream* stream = group->openRecvCast(c.metadata.data(), uint32_t(c.metadata.size()));
        EXPECT_EQ(stream != nullptr, c.accepted) << c.name;
        if (!stream)
            continue;
        EXPECT_EQ(stream->settings().windowMs, c.windowMs) << c.name;
        EXPECT_EQ(stream->settings().idleMs, c.idleMs) << c.name;
        // The metadata is relayed as it came.
        const RTMFPUtil::Data* relayed = stream->metadata();
        ASSERT_TRUE(relayed) << c.name;
        EXPECT_EQ(Bytes(relayed->bytes(), relayed->bytes() + relayed->length()), c.metadata) << c.name;
        // The same key again finds the stream filed.
        EXPECT_EQ(group->openRecvCast(c.metadata.data(), uint32_t(c.metadata.size())), stream) << c.name;
    }
    EXPECT_EQ(group->streamCount(), 3u);
    EXPECT_EQ(lone.s.events(0).added, 3);
    EXPECT_EQ(group->openRecvCast(nullptr, 0), nullptr);
    // A setter below the window's floor holds 40.
    RecvCast* cast = group->findRecvCast(key.data(), 1);
    ASSERT_TRUE(cast);
    EXPECT_FALSE(cast->setWindowDuration(10));
    EXPECT_EQ(cast->settings().windowMs, 40u);
    EXPECT_FALSE(cast->setIdleLimit(1000000));
    EXPECT_EQ(cast->settings().idleMs, 450000u);
}

TEST_F(MulticastLoopbackTest, PlayingAssemblesMessagesInOrderOrAsComplete)
{
    struct Case {
        int mode;
        std::vector<Bytes> expected;
    };
    const Bytes a = {'a'};
    const Bytes b1 = {'b', '1'};
    const Bytes b2 = {'b', '2'};
    const Bytes c = {'c'};
    const Case cases[] = {
        // In order: b waits for a, which waits for nothing once its fragment is in.
        {0, {a, {'b', '1', 'b', '2'}, c}},
        // As complete: c goes before a and b, which are missing pieces when it arrives.
        {1, {c, a, {'b', '1', 'b', '2'}}},
    };
    for (const Case& k : cases) {
        LoneCast lone;
        RecvCast* cast = lone.open(k.mode);
        ASSERT_TRUE(cast);
        EXPECT_FALSE(cast->startPlaying(nullptr, k.mode));
        // Fragments 1 (a), 2-3 (b) and 4 (c) arrive 4, 3, 1, 2.
        EXPECT_EQ(lone.inject(cast, kFragmentFirst, 4, 0, c), 0);
        EXPECT_EQ(lone.inject(cast, 0, 3, 0, b2), 0);
        EXPECT_EQ(lone.inject(cast, kFragmentFirst, 1, 0, a), 0);
        EXPECT_EQ(lone.inject(cast, kFragmentFirst | kFragmentFollowing, 2, 1, b1), 0);
        EXPECT_EQ(lone.inject(cast, kFragmentFirst, 1, 0, a), 1);
        EXPECT_EQ(lone.delivered(), k.expected) << k.mode;
        EXPECT_EQ(cast->nextDeliver(), 5u);
    }
}

TEST_F(MulticastLoopbackTest, AMessageEndingAtTheLastNumberIsAssembled)
{
    for (int mode : {0, 1}) {
        LoneCast lone;
        RecvCast* cast = lone.open(mode, false);
        ASSERT_TRUE(cast);
        EXPECT_EQ(lone.inject(cast, kFragmentFirst | kFragmentFollowing, UINT64_MAX - 1, 1, {'t', 'o'}), 0);
        EXPECT_EQ(lone.inject(cast, 0, UINT64_MAX, 0, {'p'}), 0);
        ASSERT_EQ(lone.delivered(), std::vector<Bytes>{(Bytes{'t', 'o', 'p'})}) << mode;
        EXPECT_EQ(lone.s.events(0).messages[0].first, UINT64_MAX - 1);
        EXPECT_EQ(lone.s.events(0).messages[0].fragments, 2u);
    }
}

TEST_F(MulticastLoopbackTest, AHoleIsSkippedOnceALaterFragmentWaitedAWindow)
{
    LoneCast lone;
    RecvCast* cast = lone.open(0);
    ASSERT_TRUE(cast);
    const Bytes a = {'a'};
    const Bytes c = {'c'};
    const Bytes d = {'d', '1'};
    EXPECT_EQ(lone.inject(cast, kFragmentFirst, 1, 0, a), 0);
    // 2 never comes; 3 is a message's second half (its start lost), 4 a whole one.
    EXPECT_EQ(lone.inject(cast, 0, 3, 0, d), 0);
    EXPECT_EQ(lone.inject(cast, kFragmentFirst, 4, 0, c), 0);
    EXPECT_EQ(lone.delivered(), std::vector<Bytes>{a});
    lone.s.net.loop.runFor(7000);
    EXPECT_EQ(lone.delivered(), std::vector<Bytes>{a});
    lone.s.net.loop.runFor(2000);
    EXPECT_EQ(lone.delivered(), (std::vector<Bytes>{a, c}));
    EXPECT_EQ(cast->nextDeliver(), 5u);
}

TEST_F(MulticastLoopbackTest, TheEndOfTheStreamAndSilentFragmentsAreNotMessages)
{
    LoneCast lone;
    RecvCast* cast = lone.open(0);
    ASSERT_TRUE(cast);
    EXPECT_EQ(lone.inject(cast, kFragmentFirst, 1, 0, {}), 0);
    EXPECT_EQ(lone.inject(cast, kFragmentFirst | kFragmentSilent, 2, 0, {}), 0);
    EXPECT_EQ(lone.inject(cast, kFragmentFirst | kFragmentEnd, 3, 0, {}), 0);
    // The empty message alone is delivered; the end ends the player once.
    ASSERT_EQ(lone.delivered(), std::vector<Bytes>{Bytes{}});
    EXPECT_EQ(lone.s.events(0).ended, std::vector<bool>{false});
    // Not playing any more: fragments from outside are refused.
    EXPECT_EQ(lone.inject(cast, kFragmentFirst, 4, 0, {}), -1);
    EXPECT_FALSE(cast->isActive());
}

TEST_F(MulticastLoopbackTest, AnAvailabilityFromOutsideJoinsTheStreamAtIt)
{
    LoneCast lone;
    RecvCast* cast = lone.open(0, false);
    ASSERT_TRUE(cast);
    EXPECT_FALSE(cast->recvFlags() & RecvCast::kJoined);
    cast->onExternalAvailability(50);
    EXPECT_TRUE(cast->recvFlags() & RecvCast::kJoined);
    EXPECT_EQ(cast->windowStart(), 49u);
    EXPECT_EQ(cast->highestSeq(), 50u);
    // Nothing older is waited for.
    EXPECT_EQ(lone.inject(cast, kFragmentFirst, 10, 0, {'x'}), -1);
    EXPECT_EQ(lone.inject(cast, kFragmentFirst, 50, 0, {'y'}), 0);
    EXPECT_TRUE(lone.delivered().empty());
    // Number 49 is announced but nobody holds it: with a fill-in margin its loss is
    // reported, and 50 goes out once it waited a window.
    cast->onExternalAvailability(49);
    EXPECT_FALSE(cast->setFetchMargin(1000));
    lone.s.net.loop.runFor(10000);
    EXPECT_EQ(lone.s.events(0).lost, std::vector<uint64_t>{49});
    EXPECT_EQ(lone.delivered(), std::vector<Bytes>{Bytes{'y'}});
}

// A publisher and one player, with the player's stream neighbour of the publisher.
struct CastPair {
    CastPair()
        : s(2, 107)
    {
        s.formRing();
        cast.p = s.group(0)->publishStream(nullptr);
        cast.p->retain();
        // A message every 2 s: each makes the player ask for one more push residue.
        for (uint8_t k = 0; k < 15; ++k) {
            const Bytes tick = {k};
            cast->publish(tick.data(), 1);
            s.net.loop.runFor(2000);
        }
        recv = s.group(1)->findRecvCast(cast->key()->bytes(), cast->key()->length());
        if (recv) {
            toPublisher = recv->streamNeighbor(s.neighborOf(1, 0), false);
            toPlayer = cast->streamNeighbor(s.neighborOf(0, 1), false);
        }
    }
    bool ready() const { return recv && toPublisher && toPlayer; }
    StreamNet s;
    Held<SendCast> cast;
    RecvCast* recv = nullptr;
    MulticastNeighbor* toPublisher = nullptr;
    MulticastNeighbor* toPlayer = nullptr;
};

TEST_F(MulticastLoopbackTest, AnUnaskedDuplicateClearsItsPushBit)
{
    CastPair pair;
    ASSERT_TRUE(pair.ready());
    // The player has asked the publisher for pushes of every residue by now.
    EXPECT_EQ(pair.toPublisher->pushMaskOut().bitCount(), 8u);
    for (uint32_t r = 0; r < 8; ++r)
        EXPECT_TRUE(pair.toPublisher->pushMaskOut().bit(r)) << r;
    ASSERT_EQ(pair.toPlayer->pushMaskIn().bitCount(), 8u);
    // The newest fragment, pushed, arrives again from the publisher, never asked for it.
    const uint64_t seq = pair.cast->nextSeq() - 1;
    MulticastData* slot = pair.recv->fragmentFor(seq, false);
    ASSERT_TRUE(slot && slot->hasPayload());
    ASSERT_FALSE(slot->askedOf(pair.toPublisher));
    EXPECT_EQ(pair.recv->onFragment(pair.toPublisher, slot->flags(), seq, 0, nullptr, 0), 1);
    const uint32_t r = uint32_t(seq % 8);
    EXPECT_FALSE(pair.toPublisher->pushMaskOut().bit(r));
    pair.s.net.loop.runFor(500);
    EXPECT_FALSE(pair.toPlayer->pushMaskIn().bit(r));
    EXPECT_TRUE(pair.toPlayer->pushMaskIn().bit((r + 1) % 8));
}

TEST_F(MulticastLoopbackTest, ANeighbourClaimingUnpublishedFragmentsGetsNoPushes)
{
    CastPair pair;
    ASSERT_TRUE(pair.ready());
    ASSERT_GT(pair.toPlayer->pushMaskIn().bitCount(), 0u);
    RTMFPUtil::IndexSet claimed;
    claimed.addIndex(1000);
    EXPECT_TRUE(pair.toPublisher->sendAvailability(claimed, pair.recv->heldVersion() + 100));
    pair.s.net.loop.runFor(500);
    EXPECT_EQ(pair.toPlayer->pushMaskIn().bitCount(), 0u);
    const uint64_t pushed = pair.cast->statistics().pushedFragments;
    const Bytes more = {2};
    ASSERT_TRUE(pair.cast->publish(more.data(), 1));
    EXPECT_EQ(pair.cast->statistics().pushedFragments, pushed);
}

TEST_F(MulticastLoopbackTest, AFragmentIsPushedToAtMostTheLimitPlusOne)
{
    StreamNet s(10, 109);
    s.formRing();
    Held<SendCast> cast(s.group(0)->publishStream(nullptr));
    ASSERT_GE(s.group(0)->neighborCount(), 6u);
    warmUp(s, cast.p, 0);
    // Every player asks everyone for every residue in time.
    for (int k = 0; k < 20; ++k) {
        const Bytes tick = {0xee, uint8_t(k), 1, 1, 1};
        ASSERT_TRUE(cast->publish(tick.data(), 5));
        s.net.loop.runFor(2000);
    }
    size_t asking = 0;
    for (Neighbor* neighbor : s.group(0)->establishedNeighbors()) {
        if (MulticastNeighbor* n = cast->streamNeighbor(neighbor, false))
            asking += n->pushMaskIn().bitCount() ? 1 : 0;
        neighbor->release();
    }
    ASSERT_GT(asking, 5u);
    for (uint8_t k = 0; k < 16; ++k) {
        const uint64_t pushed = cast->statistics().pushedFragments;
        const Bytes one = {0xee, k, 2, 2, 2};
        ASSERT_TRUE(cast->publish(one.data(), 5));
        EXPECT_LE(cast->statistics().pushedFragments - pushed, 5u) << int(k);
        s.net.loop.runFor(1000);
    }
}

TEST_F(MulticastLoopbackTest, ASubscriptionEndingAtOnceStartsNoEndlessExchange)
{
    CastPair pair;
    ASSERT_TRUE(pair.ready());
    // A subscription to a stream nobody plays, closed as soon as its metadata is
    // written: each side's stream neighbour would otherwise answer with a subscription of
    // its own and close with the one it answered.
    const Bytes key = {'g', 'o', 'n', 'e'};
    RTMFPUtil::Data metadata;
    StreamSettings settings;
    ASSERT_TRUE(appendStreamMetadata(key.data(), uint32_t(key.size()), settings, nullptr, &metadata));
    Neighbor* toPlayer = pair.s.neighborOf(0, 1);
    ASSERT_TRUE(toPlayer);
    SendFlow* flow = pair.s.group(0)->controller()->openGroupFlow(
        kGroupFlowStreamControl, toPlayer->mainRecvFlow(), nullptr, 0, kGroupSendBufferBytes, 1, nullptr);
    ASSERT_TRUE(flow);
    flow->setReturnAssociation(toPlayer->mainRecvFlow());
    ASSERT_TRUE(flow->write(metadata.bytes(), metadata.length(), nullptr));
    flow->close();
    flow->release();
    pair.s.net.loop.runFor(3000);
    for (size_t k = 0; k < 2; ++k) {
        MulticastStream* stream = pair.s.group(k)->findStream(key.data(), uint32_t(key.size()));
        ASSERT_TRUE(stream) << k;
        EXPECT_EQ(stream->neighborCount(), 0u) << k;
    }
    // The stream played all along is untouched.
    const Bytes more = {42};
    ASSERT_TRUE(pair.cast->publish(more.data(), 1));
    pair.s.net.loop.runFor(5000);
    EXPECT_EQ(pair.s.events(1).messages.back().bytes, more);
}

} // namespace
} // namespace RTMFP::test
