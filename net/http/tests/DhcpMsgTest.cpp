#include "net/http/DhcpMsg.h"

#include "memory/Random.h"
#include "memory/RuntimeClocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

using namespace vello;

namespace {

std::atomic<uint64_t> g_fakeMicroseconds{0};

uint64_t fakeMicroseconds()
{
    return g_fakeMicroseconds.load();
}

std::vector<uint8_t> codesOf(const DhcpMsg& message)
{
    std::vector<uint8_t> codes;
    for (const DhcpOption* option = message.firstOption(); option; option = option->next())
        codes.push_back(option->code());
    return codes;
}

// A reply's fixed fields and cookie, then the given option bytes.
std::vector<uint8_t> datagram(std::initializer_list<uint8_t> options, size_t headerSize = DhcpMsg::kHeaderSize)
{
    // Sized once and filled in place: GCC 12 at -O3 misreads an insert that grows the
    // vector as a copy past its old end (a false -Warray-bounds).
    std::vector<uint8_t> bytes(headerSize + options.size(), 0);
    bytes[0] = DhcpMsg::kOpReply;
    if (headerSize >= DhcpMsg::kHeaderSize)
        std::memcpy(bytes.data() + 236, DhcpMsg::kMagicCookie, 4);
    std::copy(options.begin(), options.end(), bytes.begin() + static_cast<std::ptrdiff_t>(headerSize));
    return bytes;
}

TEST(DhcpMsgTest, TheDiscoveryRequestLaysOutItsFieldsAndSortedOptions)
{
    g_fakeMicroseconds = 0;
    Gelmo::setTimerSource(&fakeMicroseconds);
    g_fakeMicroseconds = 4321'000;
    DhcpMsg request(DhcpMsg::kOpRequest);
    Gelmo::setTimerSource(nullptr);
    EXPECT_EQ(codesOf(request), (std::vector<uint8_t>{DhcpOption::kVendorClass, DhcpOption::kEnd}));

    request.addOption(DhcpOption::withByte(DhcpOption::kMessageType, DhcpMsg::kTypeInform));
    request.addOption(DhcpOption::withByte(DhcpOption::kParameterRequestList, DhcpOption::kVendorSpecific));
    const std::string text(40, 't');
    request.addOption(DhcpOption::withText(DhcpOption::kVendorSpecific, text));

    const std::vector<uint8_t> bytes = request.serialize();
    ASSERT_EQ(bytes.size(), 324u);
    EXPECT_EQ(bytes[0], DhcpMsg::kOpRequest);
    for (size_t offset : {1, 2, 3})
        EXPECT_EQ(bytes[offset], 0) << "htype, hlen, hops at " << offset;
    const int32_t noise = Gelmo::hashNoise(4321);
    const uint32_t xid = noise < 0 ? 0 : uint32_t(noise);
    uint32_t wireXid;
    std::memcpy(&wireXid, bytes.data() + 4, 4);
    EXPECT_EQ(wireXid, xid) << "the clock's noise, in the host's byte order";
    EXPECT_EQ(request.xid(), xid);
    for (size_t offset = 8; offset < 236; ++offset)
        ASSERT_EQ(bytes[offset], 0) << "secs, flags, addresses, chaddr, sname and file are zero; offset " << offset;
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 236, bytes.begin() + 240),
              (std::vector<uint8_t>{0x63, 0x82, 0x53, 0x63}));

    struct Expected {
        size_t offset;
        uint8_t code;
        uint8_t length;
    };
    const Expected options[] = {{240, 43, 40}, {282, 53, 1}, {285, 55, 1}, {288, 60, 33}};
    for (const Expected& option : options) {
        EXPECT_EQ(bytes[option.offset], option.code) << "option at " << option.offset;
        EXPECT_EQ(bytes[option.offset + 1], option.length) << "option " << int(option.code);
    }
    EXPECT_EQ(std::string(bytes.begin() + 242, bytes.begin() + 282), text);
    EXPECT_EQ(bytes[284], DhcpMsg::kTypeInform);
    EXPECT_EQ(bytes[287], DhcpOption::kVendorSpecific);
    EXPECT_EQ(std::string(bytes.begin() + 290, bytes.begin() + 323), "Quenby Vello Proxy Auto-Discovery");
    EXPECT_EQ(bytes[323], DhcpOption::kEnd) << "the end option is one byte, and nothing pads after it";
}

TEST(DhcpMsgTest, ParseAcceptsWellFormedDatagramsAndRejectsTheRest)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool accepted;
        std::vector<uint8_t> codes;
    };
    std::vector<uint8_t> wrongCookie = datagram({});
    wrongCookie[239] = 0x64;
    const Case cases[] = {
        {"239 bytes", datagram({}, 239), false, {}},
        {"exactly the header", datagram({}), true, {}},
        {"a wrong cookie", wrongCookie, false, {}},
        {"end followed by pads", datagram({53, 1, 5, 255, 0, 0}), true, {53, 255, 0, 0}},
        {"options sorted as read", datagram({60, 2, 'Q', 'u', 43, 1, 'x', 255}), true, {43, 60, 255}},
        {"an option of length 0", datagram({53, 0, 255}), false, {}},
        {"a length past the end", datagram({43, 5, 'a', 'b'}), false, {}},
        {"a code without its length", datagram({53, 1, 5, 43}), false, {}},
    };
    for (const Case& c : cases) {
        DhcpMsg message;
        EXPECT_EQ(message.parse(c.bytes.data(), c.bytes.size()), c.accepted) << c.name;
        if (c.accepted) {
            EXPECT_EQ(codesOf(message), c.codes) << c.name;
            EXPECT_EQ(message.header().m_op, DhcpMsg::kOpReply) << c.name;
        }
    }

    DhcpMsg message;
    const std::vector<uint8_t> valid = datagram({53, 1, 5, 255});
    ASSERT_TRUE(message.parse(valid.data(), valid.size()));
    const std::vector<uint8_t> header = datagram({});
    ASSERT_TRUE(message.parse(header.data(), header.size()));
    EXPECT_EQ(message.firstOption(), nullptr) << "a parse replaces the options of the one before";
}

TEST(DhcpMsgTest, OptionsKeepTheirListOrder)
{
    struct Case {
        const char* name;
        // Code and a tag byte as the data, in the order added.
        std::vector<std::pair<uint8_t, uint8_t>> added;
        // Tags in list order.
        std::string order;
    };
    const Case cases[] = {
        {"sorted by code", {{60, 'c'}, {43, 'a'}, {55, 'b'}}, "abc"},
        {"a second of one code right after the first", {{43, '1'}, {43, '2'}, {60, 'x'}}, "12x"},
        {"a third right after the first again", {{43, '1'}, {43, '2'}, {43, '3'}}, "132"},
        // A pad's code is greater than no other: later codes pass it.
        {"pads at the very end, passed by later codes", {{0, 'p'}, {60, 'c'}, {0, 'q'}, {43, 'a'}}, "pacq"},
        {"a greater code passes the pads", {{255, 'e'}, {0, 'p'}, {60, 'c'}}, "cep"},
    };
    for (const Case& c : cases) {
        DhcpMsg message;
        for (auto [code, tag] : c.added)
            message.addOption(std::make_unique<DhcpOption>(code, 1, &tag));
        std::string order;
        for (const DhcpOption* option = message.firstOption(); option; option = option->next())
            order += char(option->data()[0]);
        EXPECT_EQ(order, c.order) << c.name;
    }

    DhcpMsg message;
    for (uint8_t tag : {'1', '2', '3'})
        message.addOption(std::make_unique<DhcpOption>(DhcpOption::kVendorSpecific, 1, &tag));
    const DhcpOption* first = message.findOption(DhcpOption::kVendorSpecific);
    ASSERT_NE(first, nullptr);
    const DhcpOption* second = message.findOption(DhcpOption::kVendorSpecific, first);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->data()[0], '3');
    const DhcpOption* third = message.findOption(DhcpOption::kVendorSpecific, second);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(message.findOption(DhcpOption::kVendorSpecific, third), nullptr);
    EXPECT_EQ(message.findOption(DhcpOption::kMessageType), nullptr);
    message.clearOptions();
    EXPECT_EQ(message.firstOption(), nullptr);
}

TEST(DhcpMsgTest, OptionsWithoutDataHaveNone)
{
    const uint8_t byte = 7;
    const DhcpOption end;
    EXPECT_EQ(end.code(), DhcpOption::kEnd);
    const DhcpOption empty(DhcpOption::kVendorSpecific, 0, &byte);
    const DhcpOption noData(DhcpOption::kVendorSpecific, 4, nullptr);
    for (const DhcpOption* option : {&end, &empty, &noData}) {
        EXPECT_EQ(option->length(), 0);
        EXPECT_EQ(option->data(), nullptr);
    }
}

TEST(DhcpMsgTest, ASerializedMessageParsesBackToItsFieldsAndOptions)
{
    DhcpMsg sent(DhcpMsg::kOpReply);
    sent.addOption(DhcpOption::withByte(DhcpOption::kMessageType, DhcpMsg::kTypeAck));
    sent.addOption(DhcpOption::withText(DhcpOption::kVendorSpecific, "tag=vpadresp;proxyinfo=h:1"));
    sent.addOption(std::make_unique<DhcpOption>(DhcpOption::kPad, 0, nullptr));
    const std::vector<uint8_t> bytes = sent.serialize();

    DhcpMsg received;
    ASSERT_TRUE(received.parse(bytes.data(), bytes.size()));
    EXPECT_EQ(std::memcmp(&received.header(), &sent.header(), DhcpMsg::kHeaderSize), 0);
    EXPECT_EQ(codesOf(received), codesOf(sent));
    EXPECT_EQ(received.findOption(DhcpOption::kVendorSpecific)->text(), "tag=vpadresp;proxyinfo=h:1");
    EXPECT_EQ(received.serialize(), bytes);
}

} // namespace
