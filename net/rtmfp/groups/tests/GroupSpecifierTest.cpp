// Group specifier texts: the check that the player's objects run before they join, the
// join's walk of the options (flags before the marker only, digests, authorisations,
// bootstrap peers, stream names, the version), the rights it grants, and the digest of
// the naming characters into the group id with the random suffix of groups that keep
// their members apart.
#include "net/rtmfp/groups/GroupSpecifier.h"

#include "net/rtmfp/core/BasicCrypto.h"
#include "net/rtmfp/util/Crypto.h"
#include "net/rtmfp/util/Data.h"
#include "net/rtmfp/util/VLU.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace RTMFP::test {
namespace {

using GroupSpecifierTest = vello::test::ProcessHeapTest;
using Bytes = std::vector<uint8_t>;

std::string hexOf(const void* bytes, size_t count)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t byte = static_cast<const uint8_t*>(bytes)[i];
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}

// The digits of one option, written by the stack's own option writer.
std::string option(uint32_t type, const Bytes& value = {})
{
    RTMFPUtil::Data data;
    EXPECT_TRUE(RTMFPUtil::appendOption(type, value.data(), uint32_t(value.size()), &data));
    return hexOf(data.bytes(), data.length());
}

const std::string kMarker = "00";

Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

Bytes digestOption(const Bytes& salt, const std::string& password)
{
    Bytes salted = salt;
    salted.insert(salted.end(), password.begin(), password.end());
    uint8_t digest[32];
    EXPECT_TRUE(RTMFPUtil::sha256(salted.data(), uint32_t(salted.size()), digest));
    Bytes value = salt;
    value.insert(value.end(), digest, digest + 32);
    return value;
}

std::string sha256Hex(const std::string& text)
{
    uint8_t digest[32];
    EXPECT_TRUE(RTMFPUtil::sha256(text.data(), uint32_t(text.size()), digest));
    return hexOf(digest, 32);
}

TEST_F(GroupSpecifierTest, CheckTellsSpecifiersAndPeerToPeerDisabledOnes)
{
    struct Case {
        const char* name;
        const char* text;
        int expected;
    };
    const std::string p2pOff = "G:" + option(13) + kMarker;
    const std::string p2pAfterMarker = "G:" + kMarker + option(13);
    const std::string overrun = "G:05" + option(0).substr(2);
    const std::string unreadableType = "G:0180";
    const std::string truncatedLength = "G:" + option(1) + "80";
    const std::string badAfterMarker = "G:" + option(1) + kMarker + "05";
    const Case cases[] = {
        {"null", nullptr, 0},
        {"empty", "", 0},
        {"no prefix", "0100", 0},
        {"lowercase marker letter", "g:0100", 0},
        {"bare prefix", "G:", 1},
        {"one flag", "G:0100", 1},
        {"uppercase digits", "G:0221AB", 1},
        {"odd digit count", "G:010", 0},
        {"not hexadecimal", "G:01zz", 0},
        {"peer-to-peer disabled", p2pOff.c_str(), 2},
        {"peer-to-peer disabled after the marker", p2pAfterMarker.c_str(), 1},
        {"overrunning length", overrun.c_str(), 0},
        {"unreadable type", unreadableType.c_str(), 0},
        {"truncated length", truncatedLength.c_str(), 0},
        {"bad option after the marker is not walked", badAfterMarker.c_str(), 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(checkGroupSpecifier(c.text), c.expected) << c.name;
}

TEST_F(GroupSpecifierTest, WalkRejectsMalformedOptionLists)
{
    struct Case {
        std::string name;
        std::string text;
        bool accepted;
    };
    const Case cases[] = {
        {"bare prefix", "G:", true},
        {"not a specifier", "X:0100", false},
        {"bad hexadecimal", "G:0g", false},
        {"overrun after the marker", "G:" + option(1) + kMarker + "05", false},
        {"type longer than its option", "G:018100", false},
        {"publish digest of 31 bytes", "G:" + option(5, Bytes(31, 7)), false},
        {"publish digest of 32 bytes", "G:" + option(5, Bytes(32, 7)), true},
        {"posting digest of 31 bytes", "G:" + option(7, Bytes(31, 7)), false},
        {"short digest after the marker is ignored", "G:" + kMarker + option(5, Bytes(3, 7)), true},
        {"version 0", "G:" + option(127, {0}), true},
        {"version 1", "G:" + option(127, {1}), true},
        {"version 2", "G:" + option(127, {2}), false},
        {"version 2 after the marker", "G:" + kMarker + option(127, {2}), false},
        {"empty version", "G:" + option(127), false},
        {"truncated version", "G:" + option(127, {0x81}), false},
        {"unknown types", "G:" + option(4, {1, 2}) + option(200, {3}) + option(126), true},
        {"several markers", "G:" + option(1) + kMarker + kMarker + option(21, {1}) + kMarker, true},
    };
    for (const Case& c : cases) {
        GroupSpecifierReading reading;
        EXPECT_EQ(readGroupSpecifier(c.text.c_str(), &reading), c.accepted) << c.name;
    }
    GroupSpecifierReading reading;
    EXPECT_FALSE(readGroupSpecifier(nullptr, &reading));
}

TEST_F(GroupSpecifierTest, WalkHonoursNamingOptionsOnlyBeforeTheMarker)
{
    const std::string before = "G:" + option(0) + option(1) + option(2) + option(3) + option(12) + option(27) +
                               option(33, bytesOf("live")) + option(33, bytesOf("backup")) + kMarker;
    GroupSpecifierReading reading;
    ASSERT_TRUE(readGroupSpecifier(before.c_str(), &reading));
    EXPECT_TRUE(reading.routing && reading.multicast && reading.objectReplication && reading.posting &&
                reading.serverChannel && reading.multicastMemberUpdates);
    EXPECT_FALSE(reading.peerToPeerDisabled);
    EXPECT_EQ(reading.streamNames, (std::vector<Bytes>{bytesOf("live"), bytesOf("backup")}));
    EXPECT_EQ(reading.prefixLength, before.size() - 2);

    const std::string after = "G:" + kMarker + option(0) + option(1) + option(2) + option(3) + option(12) +
                              option(13) + option(27) + option(33, bytesOf("live"));
    ASSERT_TRUE(readGroupSpecifier(after.c_str(), &reading));
    EXPECT_FALSE(reading.routing || reading.multicast || reading.objectReplication || reading.posting ||
                 reading.serverChannel || reading.peerToPeerDisabled || reading.multicastMemberUpdates);
    EXPECT_TRUE(reading.streamNames.empty());
    EXPECT_EQ(reading.prefixLength, 2u);
}

TEST_F(GroupSpecifierTest, WalkCollectsPeersAndAddressesAnywhereAndKeepsTheLastAuthorization)
{
    const Bytes peerA(32, 0xAA), peerB(32, 0x0B);
    const std::string text = "G:" + option(11, peerA) + option(10, {1, 2, 3}) + kMarker + option(11, peerB) +
                             option(11, peerA) + option(10, {4}) + option(21, bytesOf("first")) +
                             option(21, bytesOf("second")) + option(23, bytesOf("post"));
    GroupSpecifierReading reading;
    ASSERT_TRUE(readGroupSpecifier(text.c_str(), &reading));
    // Ordered by contents, the repeat dropped.
    EXPECT_EQ(reading.bootstrapPeers, (std::vector<Bytes>{peerB, peerA}));
    EXPECT_EQ(reading.multicastAddresses, (std::vector<Bytes>{{1, 2, 3}, {4}}));
    EXPECT_TRUE(reading.publishAuthorization.present);
    EXPECT_EQ(reading.publishAuthorization.password, bytesOf("second"));
    EXPECT_EQ(reading.postingAuthorization.password, bytesOf("post"));
}

TEST_F(GroupSpecifierTest, RightsFollowFlagDigestAndAuthorization)
{
    struct Case {
        std::string name;
        std::string options;
        bool canPublish;
        bool canPost;
    };
    const Bytes salt = {1, 2, 3, 4};
    const Case cases[] = {
        {"no flags", "", false, false},
        {"flags without digests", option(1) + option(3), true, true},
        {"publish digest without authorization", option(1) + option(5, digestOption({}, "pw")), false, false},
        {"empty salt, matching authorization",
         option(1) + option(5, digestOption({}, "pw")) + kMarker + option(21, bytesOf("pw")), true, false},
        {"salted, matching authorization",
         option(1) + option(5, digestOption(salt, "pw")) + kMarker + option(21, bytesOf("pw")), true, false},
        {"salted, wrong authorization",
         option(1) + option(5, digestOption(salt, "pw")) + kMarker + option(21, bytesOf("px")), false, false},
        {"authorization without the flag", option(5, digestOption({}, "pw")) + kMarker + option(21, bytesOf("pw")),
         false, false},
        {"posting digest matched", option(3) + option(7, digestOption(salt, "post")) + kMarker +
                                        option(23, bytesOf("post")),
         false, true},
        {"publish authorization does not open posting",
         option(1) + option(3) + option(7, digestOption({}, "pw")) + kMarker + option(21, bytesOf("pw")), true,
         false},
    };
    for (const Case& c : cases) {
        const std::string text = "G:" + c.options;
        GroupSpecifierReading reading;
        ASSERT_TRUE(readGroupSpecifier(text.c_str(), &reading)) << c.name;
        EXPECT_EQ(authorizeRight(reading.multicast, reading.publishDigest, reading.publishAuthorization),
                  c.canPublish)
            << c.name;
        EXPECT_EQ(authorizeRight(reading.posting, reading.postingDigest, reading.postingAuthorization), c.canPost)
            << c.name;
    }
}

std::string upper(std::string text)
{
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string groupIdOf(const std::string& text, ICryptoAdapter* crypto)
{
    GroupSpecifierReading reading;
    EXPECT_TRUE(readGroupSpecifier(text.c_str(), &reading)) << text;
    return specifierGroupId(text.c_str(), reading.prefixLength, crypto);
}

TEST_F(GroupSpecifierTest, GroupIdDigestsTheNamingCharactersAsWritten)
{
    BasicCryptoAdapter crypto(false, nullptr, nullptr);
    const std::string flag = "G:" + option(1);
    const std::string flagWithExtras = flag + kMarker + option(21, bytesOf("pw")) + option(11, Bytes(32, 1));
    EXPECT_EQ(groupIdOf("G:", &crypto), sha256Hex("G:"));
    EXPECT_EQ(groupIdOf(flag, &crypto), sha256Hex(flag));
    EXPECT_EQ(groupIdOf(flagWithExtras, &crypto), groupIdOf(flag, &crypto));
    EXPECT_EQ(groupIdOf(flag + kMarker, &crypto), groupIdOf(flag, &crypto));

    const std::string lower = "G:" + option(33, {0xab, 0xcd});
    ASSERT_NE(lower, "G:" + upper(lower.substr(2)));
    EXPECT_NE(groupIdOf(lower, &crypto), groupIdOf("G:" + upper(lower.substr(2)), &crypto));

    // A makeUnique value lies before the marker and so names another group.
    EXPECT_NE(groupIdOf(flag + option(14, Bytes(8, 9)) + kMarker, &crypto), groupIdOf(flag, &crypto));

    const std::string id = groupIdOf(flag, &crypto);
    EXPECT_EQ(id.size(), 64u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(specifierGroupId(nullptr, 2, &crypto), "");
    EXPECT_EQ(specifierGroupId("G:", 2, nullptr), "");
    EXPECT_EQ(specifierGroupId("G:", 3, &crypto), "");
}

TEST_F(GroupSpecifierTest, PeerToPeerDisabledGroupTextsDrawARandomSuffixAtEachJoin)
{
    BasicCryptoAdapter crypto(false, nullptr, nullptr);
    const std::string shared = "G:" + option(1) + kMarker + option(21, bytesOf("pw"));
    GroupSpecifierReading reading;
    ASSERT_TRUE(readGroupSpecifier(shared.c_str(), &reading));
    EXPECT_EQ(specifierGroupText(shared.c_str(), reading, &crypto), "G:" + option(1));

    const std::string apart = "G:" + option(13) + kMarker;
    ASSERT_TRUE(readGroupSpecifier(apart.c_str(), &reading));
    const std::string first = specifierGroupText(apart.c_str(), reading, &crypto);
    const std::string second = specifierGroupText(apart.c_str(), reading, &crypto);
    ASSERT_EQ(first.size(), apart.size() - 2 + 64);
    EXPECT_EQ(first.substr(0, apart.size() - 2), "G:" + option(13));
    EXPECT_NE(first, second);
    // The id ignores the suffix: both joins find one group.
    EXPECT_EQ(groupIdOf(apart, &crypto), groupIdOf(apart + option(21, {1}), &crypto));
}

} // namespace
} // namespace RTMFP::test
