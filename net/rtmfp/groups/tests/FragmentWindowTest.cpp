#include "net/rtmfp/groups/FragmentWindow.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace RTMFP;
using Bytes = std::vector<uint8_t>;
using FragmentWindowTest = vello::test::ProcessHeapTest;

struct Fragment {
    uint64_t seq;
    uint8_t flags;
    uint32_t following;
    Bytes payload;
};

// The fragments of messages published one after the other from number 1.
std::vector<Fragment> publish(const std::vector<Bytes>& messages)
{
    std::vector<Fragment> fragments;
    uint64_t seq = 1;
    for (const Bytes& message : messages) {
        const std::vector<uint32_t> sizes = fragmentSizes(uint32_t(message.size()));
        uint32_t offset = 0;
        for (size_t k = 0; k < sizes.size(); ++k) {
            const uint8_t flags = k == 0 ? kFragmentFirst : 0;
            fragments.push_back({seq++, flags, uint32_t(sizes.size() - 1 - k),
                                 Bytes(message.begin() + offset, message.begin() + offset + sizes[k])});
            offset += sizes[k];
        }
    }
    return fragments;
}

std::vector<Bytes> bytesOf(const FragmentWindow::Output& out)
{
    std::vector<Bytes> list;
    for (const auto& message : out.messages)
        list.push_back(message.bytes);
    return list;
}

void store(FragmentWindow& window, const Fragment& f, uint32_t now, FragmentWindow::Output* out)
{
    window.store(f.seq, f.flags, f.following, f.payload.data(), uint32_t(f.payload.size()), now, out);
}

TEST_F(FragmentWindowTest, MessagesOfAnySizeArriveWholeAndInOrderWhateverTheArrivalOrder)
{
    std::vector<Bytes> messages;
    for (uint32_t length : {0u, 1u, 1024u, 1025u, 2050u, 3071u, 40000u, 100000u, 7u}) {
        Bytes message(length);
        for (uint32_t k = 0; k < length; ++k)
            message[k] = uint8_t(k * 13 + length);
        messages.push_back(message);
    }
    std::vector<Fragment> fragments = publish(messages);
    std::mt19937 shuffle(5);
    std::shuffle(fragments.begin(), fragments.end(), shuffle);
    FragmentWindow window;
    FragmentWindow::Output out;
    for (const Fragment& f : fragments)
        store(window, f, 0, &out);
    EXPECT_EQ(bytesOf(out), messages);
    // Duplicates change nothing.
    for (const Fragment& f : fragments)
        EXPECT_EQ(window.store(f.seq, f.flags, f.following, f.payload.data(), uint32_t(f.payload.size()), 0, &out),
                  -1);
    EXPECT_EQ(out.messages.size(), messages.size());
}

TEST_F(FragmentWindowTest, DeliveryFollowsTheModeAndTheFlags)
{
    const Bytes a{1, 1}, b{2}, c{3, 3, 3};
    struct Case {
        const char* name;
        int mode;
        std::vector<Fragment> arrivals;
        std::vector<Bytes> delivered;
        bool ended;
    };
    const std::vector<Fragment> twoAndOne = {
        {3, kFragmentFirst, 0, c},
        {2, 0, 0, b},
        {1, kFragmentFirst, 1, a},
    };
    const Case cases[] = {
        {"in order waits for the earlier message", FragmentWindow::kInOrder, twoAndOne, {{1, 1, 2}, c}, false},
        {"as complete delivers the later one first", FragmentWindow::kAsComplete, twoAndOne, {c, {1, 1, 2}}, false},
        {"an empty message is delivered empty", FragmentWindow::kInOrder, {{1, kFragmentFirst, 0, {}}}, {{}}, false},
        {"a silent keepalive is never delivered",
         FragmentWindow::kInOrder,
         {{1, kFragmentFirst | kFragmentSilent, 0, {}}, {2, kFragmentFirst, 0, b}},
         {b},
         false},
        {"the end of the stream delivers nothing more",
         FragmentWindow::kInOrder,
         {{1, kFragmentFirst, 0, a}, {2, kFragmentFirst | kFragmentEnd, 0, {}}, {3, kFragmentFirst, 0, b}},
         {a},
         true},
        {"a message without its first fragment waits", FragmentWindow::kInOrder, {{2, 0, 0, b}}, {}, false},
    };
    for (const Case& c : cases) {
        FragmentWindow window(c.mode);
        FragmentWindow::Output out;
        for (const Fragment& f : c.arrivals)
            store(window, f, 0, &out);
        EXPECT_EQ(bytesOf(out), c.delivered) << c.name;
        EXPECT_EQ(out.ended, c.ended) << c.name;
    }
}

TEST_F(FragmentWindowTest, AHoleIsSkippedOnceALaterFragmentWaitedAWindow)
{
    FragmentWindow window;
    FragmentWindow::Output out;
    const Bytes a{1}, c{3};
    store(window, {1, kFragmentFirst, 0, a}, 1000, &out);
    store(window, {3, kFragmentFirst, 0, c}, 1000, &out);
    EXPECT_EQ(bytesOf(out), std::vector<Bytes>{a});
    struct Tick {
        uint32_t nowMs;
        size_t delivered;
        uint32_t next;
    };
    const Tick ticks[] = {{8999, 1, 9000}, {9000, 2, 17000}};
    for (const Tick& tick : ticks) {
        EXPECT_EQ(window.windowTick(tick.nowMs, 8000, &out), tick.next) << tick.nowMs;
        EXPECT_EQ(out.messages.size(), tick.delivered) << tick.nowMs;
    }
    EXPECT_EQ(out.messages.back().bytes, c);
    EXPECT_EQ(window.nextDeliver(), 4u);
    // The late fragment comes too late.
    EXPECT_EQ(window.store(2, kFragmentFirst, 0, a.data(), 1, 9001, &out), -1);
}

TEST_F(FragmentWindowTest, AMessageWhoseStartWasLostIsSkippedWhole)
{
    FragmentWindow window;
    FragmentWindow::Output out;
    const Bytes b{2}, d{4};
    store(window, {2, 0, 1, b}, 0, &out);
    store(window, {3, 0, 0, b}, 0, &out);
    store(window, {4, kFragmentFirst, 0, d}, 0, &out);
    EXPECT_TRUE(out.messages.empty());
    window.deliverUpTo(2, &out);
    EXPECT_EQ(bytesOf(out), std::vector<Bytes>{d});
    EXPECT_EQ(out.messages[0].firstSeq, 4u);
    window.trimUpTo(3);
    EXPECT_EQ(window.size(), 1u);
    EXPECT_EQ(window.windowStart(), 4u);
}

TEST_F(FragmentWindowTest, AMessageEndingAtTheLastNumberIsDeliveredOnce)
{
    for (int mode : {int(FragmentWindow::kInOrder), int(FragmentWindow::kAsComplete)}) {
        FragmentWindow window(mode);
        FragmentWindow::Output out;
        window.deliverUpTo(UINT64_MAX - 1, &out);
        store(window, {UINT64_MAX - 1, uint8_t(kFragmentFirst | kFragmentFollowing), 1, {'t', 'o'}}, 0, &out);
        store(window, {UINT64_MAX, 0, 0, {'p'}}, 0, &out);
        store(window, {UINT64_MAX, 0, 0, {'p'}}, 0, &out);
        ASSERT_EQ(bytesOf(out), std::vector<Bytes>{(Bytes{'t', 'o', 'p'})}) << mode;
        EXPECT_EQ(out.messages[0].fragments, 2u);
        EXPECT_EQ(window.nextDeliver(), UINT64_MAX);
    }
}

} // namespace
