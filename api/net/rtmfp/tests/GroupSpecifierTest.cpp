// vello.net.GroupSpecifier as a script sees it: specifiers made through the class's
// factory and their texts for each option, in the fixed order whatever the order of the
// calls; the switches; the password options without and with salt; the unique value;
// the IPv4 and IPv6 multicast address readings with ports and sources, and their errors,
// which leave the specifier as it was; the static encoders and the private helpers; the
// random text and the digest natives. Every text is read back by the groups layer's
// specifier check and join walk (options of a length, a type and a value, the
// identifying ones before an empty option); the identifying part digests into the id.
#include "testsupport/PlayerApiTest.h"

#include "api/net/rtmfp/GroupspecObject.h"

#include "net/rtmfp/groups/GroupSpecifier.h"
#include "net/rtmfp/util/Crypto.h"
#include "vm/builtins/ByteArray.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ovrik::test {
namespace {

// --- The groups layer's reading of the texts ---

struct SpecifierReading {
    // 0: not a specifier; 2: peer-to-peer disabled; else 1 (the joiners' check).
    int kind = 0;
    // Whether a join's walk of every option accepts the text.
    bool joinable = false;
    // The characters that name the group: "G:" and the options before the first empty
    // one (the whole text without one).
    size_t prefixLength = 0;
};

SpecifierReading readSpecifier(const std::string& text)
{
    SpecifierReading reading;
    reading.kind = RTMFP::checkGroupSpecifier(text.c_str());
    RTMFP::GroupSpecifierReading walk;
    reading.joinable = RTMFP::readGroupSpecifier(text.c_str(), &walk);
    reading.prefixLength = reading.joinable ? walk.prefixLength : 0;
    return reading;
}

// The lowercase SHA-256 of the identifying characters of a specifier.
std::string groupIdOf(const std::string& text)
{
    const SpecifierReading reading = readSpecifier(text);
    EXPECT_TRUE(reading.joinable) << text;
    uint8_t digest[32];
    RTMFPUtil::sha256(text.data(), uint32_t(reading.prefixLength), digest);
    std::string id;
    for (const uint8_t byte : digest) {
        static constexpr char kDigits[] = "0123456789abcdef";
        id += kDigits[byte >> 4];
        id += kDigits[byte & 0xF];
    }
    return id;
}

bool isLowerHex(const std::string& text)
{
    return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// --- The fixture ---

constexpr const char* kDigestOfPw = "30c952fab122c3f9759f02a6d95c3758b246b4fee239957b2d4fee46e26170c4";
constexpr const char* kDigestOfSaltPw = "21baed949b716c49cbf7d8fe79412f1dc104745650a32081ae0be0b967aeb7f3";

class GroupSpecifierTest : public PlayerApiTest {
protected:
    ClassClosure* specifierClass()
    {
        ClassClosure* cls = nullptr;
        EXPECT_EQ(asMovie([&] { cls = toplevel->getPlayerClass(pg::cid::GroupSpecifier); }), nullptr);
        return cls;
    }
    ScriptObject* make(const char* name)
    {
        return constructWith(pg::cid::GroupSpecifier, "S", str(name));
    }
    std::string textOf(Atom value)
    {
        if (value == undefinedAtom)
            return "(undefined)";
        if (isNullOrUndefined(value))
            return "(null)";
        Utf8StringHolder held(core.atomToString(value));
        return std::string(held.c_str(), size_t(held.length()));
    }
    // What a call answers, or what it threw as "!" and the error's text.
    std::string run(uint32_t id, ScriptObject* receiver, std::vector<Atom> args = {})
    {
        Atom result = undefinedAtom;
        ExceptionRecord* const thrown = asMovie([&] { result = callMethod(id, receiver, args); });
        if (thrown)
            return "!" + textOf(thrown->atom());
        return textOf(result);
    }
    std::string text(ScriptObject* specifier) { return run(pg::mid::GroupSpecifier_toString, specifier); }
    void set(ScriptObject* specifier, uint32_t setter, bool on)
    {
        EXPECT_EQ(run(setter, specifier, {on ? trueAtom : falseAtom}), "(undefined)");
    }
    Atom string(const char* value) { return value ? stringAtom(str(value)) : nullStringAtom; }
    Atom number(int32_t value) { return core.doubleToAtom(value); }
};

TEST_F(GroupSpecifierTest, ItsFactoryMakesTheNativeInstanceWithEveryFieldAString)
{
    auto* const specifier = dynamic_cast<GroupspecObject*>(make("abc"));
    ASSERT_NE(specifier, nullptr);
    const String* const fields[] = {
        specifier->m_slots.m_routing,           specifier->m_slots.m_multicast,
        specifier->m_slots.m_objectReplication, specifier->m_slots.m_posting,
        specifier->m_slots.m_publishAuthHash,   specifier->m_slots.m_postingAuthHash,
        specifier->m_slots.m_ipMulticastAddresses, specifier->m_slots.m_bootstrapPeers,
        specifier->m_slots.m_openServerChannel, specifier->m_slots.m_disablePeerToPeer,
        specifier->m_slots.m_tag,               specifier->m_slots.m_unique,
        specifier->m_slots.m_publishAuth,       specifier->m_slots.m_postingAuth,
        specifier->m_slots.m_ipMulticastMemberUpdates,
    };
    for (const String* field : fields)
        EXPECT_NE(field, nullptr);
    EXPECT_TRUE(specifier->m_slots.m_tag->equalsLatin1("040e616263"));
    EXPECT_EQ(specifier->m_slots.m_unique->length(), 0);
    EXPECT_NE(dynamic_cast<GroupspecClass*>(specifierClass()), nullptr);
}

TEST_F(GroupSpecifierTest, TheNameAloneAndTheSwitchesInTheirFixedOrder)
{
    ScriptObject* const specifier = make("abc");
    ASSERT_NE(specifier, nullptr);
    EXPECT_EQ(text(specifier), "G:040e61626300");
    set(specifier, pg::mid::GroupSpecifier_set_postingEnabled, true);
    set(specifier, pg::mid::GroupSpecifier_set_routingEnabled, true);
    EXPECT_EQ(text(specifier), "G:01000103040e61626300");

    ScriptObject* const other = make("abc");
    set(other, pg::mid::GroupSpecifier_set_routingEnabled, true);
    set(other, pg::mid::GroupSpecifier_set_postingEnabled, true);
    EXPECT_EQ(text(other), "G:01000103040e61626300") << "routing first whatever the order";

    // A name beyond Latin-1 is written as its UTF-8 bytes.
    ScriptObject* const accented = constructWith(pg::cid::GroupSpecifier, "S", core.newStringUTF8("\xc3\xa9"));
    EXPECT_EQ(text(accented), "G:030ec3a900");
}

TEST_F(GroupSpecifierTest, EachSwitchReadsItsFieldAndAddsItsOption)
{
    struct Case {
        uint32_t getter;
        uint32_t setter;
        const char* onText;
    };
    const Case cases[] = {
        {pg::mid::GroupSpecifier_get_routingEnabled, pg::mid::GroupSpecifier_set_routingEnabled,
         "G:0100040e61626300"},
        {pg::mid::GroupSpecifier_get_multicastEnabled, pg::mid::GroupSpecifier_set_multicastEnabled,
         "G:0101040e61626300"},
        {pg::mid::GroupSpecifier_get_objectReplicationEnabled, pg::mid::GroupSpecifier_set_objectReplicationEnabled,
         "G:0102040e61626300"},
        {pg::mid::GroupSpecifier_get_postingEnabled, pg::mid::GroupSpecifier_set_postingEnabled,
         "G:0103040e61626300"},
        {pg::mid::GroupSpecifier_get_serverChannelEnabled, pg::mid::GroupSpecifier_set_serverChannelEnabled,
         "G:010c040e61626300"},
        {pg::mid::GroupSpecifier_get_peerToPeerDisabled, pg::mid::GroupSpecifier_set_peerToPeerDisabled,
         "G:010d040e61626300"},
        {pg::mid::GroupSpecifier_get_ipMulticastMemberUpdatesEnabled,
         pg::mid::GroupSpecifier_set_ipMulticastMemberUpdatesEnabled, "G:040e616263011b00"},
    };
    for (const Case& c : cases) {
        ScriptObject* const specifier = make("abc");
        EXPECT_EQ(run(c.getter, specifier), "false") << c.onText;
        set(specifier, c.setter, true);
        EXPECT_EQ(run(c.getter, specifier), "true") << c.onText;
        EXPECT_EQ(text(specifier), c.onText);
        const SpecifierReading reading = readSpecifier(text(specifier));
        EXPECT_EQ(reading.kind, c.setter == pg::mid::GroupSpecifier_set_peerToPeerDisabled ? 2 : 1) << c.onText;
        set(specifier, c.setter, true);
        EXPECT_EQ(text(specifier), c.onText) << "set twice, written once";
        set(specifier, c.setter, false);
        EXPECT_EQ(run(c.getter, specifier), "false") << c.onText;
        EXPECT_EQ(text(specifier), "G:040e61626300") << c.onText;
    }
}

TEST_F(GroupSpecifierTest, TheEmptyNameIsRefusedWithItsMessage)
{
    for (const Atom name : {string(""), nullStringAtom}) {
        const ExceptionRecord* const thrown = asMovie([&] {
            toplevel->constructObject(toplevel->getPlayerClass(pg::cid::GroupSpecifier), "a", name);
        });
        ASSERT_NE(thrown, nullptr);
        EXPECT_EQ(textOf(thrown->atom()), "ArgumentError: Name can not be empty");
    }
}

TEST_F(GroupSpecifierTest, PasswordsGiveTheirDigestsAmongTheIdentityAndThemselvesAfterIt)
{
    struct Case {
        uint32_t method;
        const char* salt;
        const char* identity;
        const char* authorizations;
    };
    const Case cases[] = {
        {pg::mid::GroupSpecifier_setPublishPassword, nullptr, "2105", "03157077"},
        {pg::mid::GroupSpecifier_setPublishPassword, "salt", "2505", "03157077"},
        {pg::mid::GroupSpecifier_setPostingPassword, nullptr, "2107", "03177077"},
        {pg::mid::GroupSpecifier_setPostingPassword, "salt", "2507", "03177077"},
    };
    for (const Case& c : cases) {
        ScriptObject* const specifier = make("abc");
        EXPECT_EQ(run(c.method, specifier, {string("pw"), string(c.salt)}), "(undefined)");
        const std::string digest = c.salt ? std::string("73616c74") + kDigestOfSaltPw : std::string(kDigestOfPw);
        const std::string identity = "G:" + std::string(c.identity) + digest + "040e61626300";
        EXPECT_EQ(run(pg::mid::GroupSpecifier_groupspecWithoutAuthorizations, specifier), identity);
        EXPECT_EQ(run(pg::mid::GroupSpecifier_authorizations, specifier), c.authorizations);
        EXPECT_EQ(text(specifier), identity + c.authorizations);
        EXPECT_EQ(readSpecifier(text(specifier)).kind, 1);
        // The password written among the authorisations opens the right its digest guards.
        RTMFP::GroupSpecifierReading walk;
        ASSERT_TRUE(RTMFP::readGroupSpecifier(text(specifier).c_str(), &walk));
        const bool publish = c.method == pg::mid::GroupSpecifier_setPublishPassword;
        EXPECT_TRUE(RTMFP::authorizeRight(true, publish ? walk.publishDigest : walk.postingDigest,
                                          publish ? walk.publishAuthorization : walk.postingAuthorization))
            << c.identity;
        EXPECT_FALSE(RTMFP::authorizeRight(true, publish ? walk.publishDigest : walk.postingDigest,
                                           RTMFP::SpecifierAuthorization()))
            << c.identity;
        EXPECT_EQ(groupIdOf(text(specifier)), groupIdOf(identity)) << "the passwords do not name the group";
        EXPECT_NE(groupIdOf(text(specifier)), groupIdOf("G:040e61626300")) << "their digests do";

        // A null or empty password removes both options.
        for (const Atom none : {nullStringAtom, string("")}) {
            run(c.method, specifier, {string("pw"), string(c.salt)});
            EXPECT_EQ(run(c.method, specifier, {none, string("salt")}), "(undefined)");
            EXPECT_EQ(text(specifier), "G:040e61626300");
        }
    }

    // Both at once: the publish digest first, then the posting one; the same order after.
    ScriptObject* const both = make("abc");
    run(pg::mid::GroupSpecifier_setPostingPassword, both, {string("pw"), nullStringAtom});
    run(pg::mid::GroupSpecifier_setPublishPassword, both, {string("pw"), nullStringAtom});
    EXPECT_EQ(text(both),
              std::string("G:2105") + kDigestOfPw + "2107" + kDigestOfPw + "040e6162630003157077" + "03177077");
}

TEST_F(GroupSpecifierTest, MakeUniqueAddsARandomValueThatChangesTheGroup)
{
    ScriptObject* const first = make("abc");
    ScriptObject* const second = make("abc");
    EXPECT_EQ(groupIdOf(text(first)), groupIdOf(text(second)));
    // The digest of "G:" and the options before the empty one.
    EXPECT_EQ(groupIdOf("G:040e61626300"), "9a27a96b6e59fb87dd6dcbcd634725acd7f275c1d69220d3fa88d45a6f161ea7");
    const std::string plain = groupIdOf(text(first));
    run(pg::mid::GroupSpecifier_makeUnique, first);
    run(pg::mid::GroupSpecifier_makeUnique, second);
    const std::string once = text(first);
    ASSERT_EQ(once.size(), std::string("G:040e616263210e").size() + 64 + 2);
    EXPECT_EQ(once.substr(0, 16), "G:040e616263210e");
    EXPECT_TRUE(isLowerHex(once.substr(16, 64)));
    EXPECT_EQ(once.substr(80), "00");
    EXPECT_NE(text(second), once);
    EXPECT_NE(groupIdOf(once), plain);
    EXPECT_NE(groupIdOf(text(second)), groupIdOf(once));

    run(pg::mid::GroupSpecifier_makeUnique, first);
    const std::string twice = text(first);
    EXPECT_EQ(twice.size(), once.size()) << "the second value replaces the first";
    EXPECT_NE(twice, once);
    EXPECT_EQ(readSpecifier(twice).kind, 1);
}

TEST_F(GroupSpecifierTest, MulticastAddressesInTheirSpellings)
{
    struct Case {
        const char* address;
        std::optional<int32_t> port;
        const char* source;
        const char* expected; // the option, or "!" and the error
    };
    const std::string zeros24(24, '0');
    const std::string ff0e1 = "130aff0e" + zeros24 + "00017530";
    const std::string quadInSix = "130aff0e" + std::string(20, '0') + "01020304" + "0009";
    const std::string withSource = "230aff0e" + zeros24 + "00017530fe80" + zeros24 + "0002";
    const Case cases[] = {
        {"239.1.2.3:30000", std::nullopt, nullptr, "070aef0102037530"},
        {"239.1.2.3", 30000, nullptr, "070aef0102037530"},
        {"[239.1.2.3]:30000", std::nullopt, nullptr, "070aef0102037530"},
        {"239.1.2.3:40000", 30000, nullptr, "070aef0102037530"},
        {"[ff0e::1]:30000", std::nullopt, nullptr, ff0e1.c_str()},
        {"ff0e::1", 30000, nullptr, ff0e1.c_str()},
        {"FF0E::1", 30000, nullptr, ff0e1.c_str()},
        {"ff0e::ffff:1.2.3.4", 5, nullptr, "130aff0e0000000000000000ffff010203040005"},
        {"1:2:3:4:5:6:1.2.3.4", 5, nullptr, "130a000100020003000400050006010203040005"},
        // Five groups before a quad without "::" fail the IPv6 form; the quad is IPv4.
        {"1:2:3:4:5:1.2.3.4", 5, nullptr, "070a010203040005"},
        {"ff0e::1::2", 30000, nullptr, "!ArgumentError: Invalid address"},
        {"ff0e::1", std::nullopt, nullptr, "!ArgumentError: Invalid address"},
        {"[ff0e::1]:30000", 30000, nullptr, "!ArgumentError: Invalid address"},
        // The port given twice fails the IPv6 form; the IPv4 form then reads the quad.
        {"[ff0e::1.2.3.4]:9", 30000, nullptr, "070a010203047530"},
        {"[ff0e::1.2.3.4]:9", std::nullopt, nullptr, quadInSix.c_str()},
        {"239.1.2.3:30000", std::nullopt, "10.0.0.1", "0b0aef01020375300a000001"},
        {"ff0e::1", 30000, "fe80::2", withSource.c_str()},
        {"ff0e::1", 30000, "10.0.0.1", "!ArgumentError"},
        {"239.1.2.3", 30000, "nowhere", "!ArgumentError: Invalid address"},
        {"239.1.2.300", 30000, nullptr, "!RangeError"},
        {"239.1.2.3", 65536, nullptr, "!RangeError"},
        {"239.1.2.3:65536", std::nullopt, nullptr, "!RangeError"},
        {"239.1.2.3", -1, nullptr, "!RangeError"},
        {"ff0e::10000", 30000, nullptr, "!ArgumentError: Invalid address"},
        {"239.1.2.3", 65535, nullptr, "070aef010203ffff"},
    };
    for (const Case& c : cases) {
        // Made afresh for each call: a vector is no root of the collector.
        auto args = [&] {
            return std::vector<Atom>{string(c.address), c.port ? number(*c.port) : nullObjectAtom, string(c.source)};
        };
        const std::string expected = c.expected;
        EXPECT_EQ(run(pg::mid::GroupSpecifier_static_encodeIPMulticastAddressSpec, specifierClass(), args()), expected)
            << c.address;

        ScriptObject* const specifier = make("abc");
        run(pg::mid::GroupSpecifier_setPublishPassword, specifier, {string("pw"), nullStringAtom});
        const std::string before = text(specifier);
        const std::string added = run(pg::mid::GroupSpecifier_addIPMulticastAddress, specifier, args());
        if (expected[0] == '!') {
            EXPECT_EQ(added, expected) << c.address;
            EXPECT_EQ(text(specifier), before) << "a failed call changes nothing: " << c.address;
            continue;
        }
        run(pg::mid::GroupSpecifier_addIPMulticastAddress, specifier, args());
        const std::string identity = run(pg::mid::GroupSpecifier_groupspecWithoutAuthorizations, specifier);
        EXPECT_EQ(identity, before.substr(0, before.size() - 8) + expected + expected) << c.address;
        EXPECT_EQ(readSpecifier(text(specifier)).kind, 1) << c.address;
        EXPECT_EQ(groupIdOf(text(specifier)), groupIdOf(before)) << "addresses are extras: " << c.address;
    }
}

TEST_F(GroupSpecifierTest, BootstrapPeersFollowTheAddressesAmongTheExtras)
{
    ScriptObject* const specifier = make("abc");
    run(pg::mid::GroupSpecifier_addBootstrapPeer, specifier, {string("abcd")});
    run(pg::mid::GroupSpecifier_addIPMulticastAddress, specifier,
        {string("239.1.2.3:30000"), nullObjectAtom, nullStringAtom});
    run(pg::mid::GroupSpecifier_addBootstrapPeer, specifier, {string("0123456789")});
    EXPECT_EQ(text(specifier), "G:040e61626300070aef0102037530030babcd060b0123456789");
    EXPECT_EQ(run(pg::mid::GroupSpecifier_groupspecExtras, specifier), "070aef0102037530030babcd060b0123456789");
    EXPECT_EQ(groupIdOf(text(specifier)), groupIdOf("G:040e61626300"));
    run(pg::mid::GroupSpecifier_clearBootstrapPeers, specifier);
    EXPECT_EQ(text(specifier), "G:040e61626300070aef0102037530");
    run(pg::mid::GroupSpecifier_clearIPMulticastAddresses, specifier);
    EXPECT_EQ(text(specifier), "G:040e61626300");
}

TEST_F(GroupSpecifierTest, TheStaticEncodersAndHelpers)
{
    ClassClosure* const cls = specifierClass();
    const std::string ff0e1 = "130aff0e" + std::string(24, '0') + "00017530";
    struct Case {
        uint32_t method;
        // Texts, numbers and nulls, made into values at each call (a vector is no root of
        // the collector).
        std::vector<std::variant<const char*, int32_t, std::nullptr_t>> args;
        const char* expected;
    };
    const Case cases[] = {
        {pg::mid::GroupSpecifier_static_encodePublishAuthorization, {"pw"}, "03157077"},
        {pg::mid::GroupSpecifier_static_encodePublishAuthorization, {""}, "0115"},
        {pg::mid::GroupSpecifier_static_encodePostingAuthorization, {"pw"}, "03177077"},
        {pg::mid::GroupSpecifier_static_encodePostingAuthorization, {""}, "0117"},
        {pg::mid::GroupSpecifier_static_encodeBootstrapPeerIDSpec, {"abcd"}, "030babcd"},
        {pg::mid::GroupSpecifier_static_encodeIPMulticastAddressSpec,
         {"239.1.2.3:30000", nullptr, nullptr}, "070aef0102037530"},
        {pg::mid::GroupSpecifier_static_vlu, {0}, "00"},
        {pg::mid::GroupSpecifier_static_vlu, {127}, "7f"},
        {pg::mid::GroupSpecifier_static_vlu, {128}, "8100"},
        {pg::mid::GroupSpecifier_static_vlu, {300}, "822c"},
        {pg::mid::GroupSpecifier_static_vlu, {16384}, "818000"},
        {pg::mid::GroupSpecifier_static_hexByte, {10}, "0a"},
        {pg::mid::GroupSpecifier_static_hexByte, {255}, "ff"},
        {pg::mid::GroupSpecifier_static_hexByte, {256}, "!RangeError"},
        {pg::mid::GroupSpecifier_static_toOption, {200, "ab"}, "038148ab"},
        {pg::mid::GroupSpecifier_static_inet_ptohex6, {"::", 1},
         "000000000000000000000000000000000001"},
        {pg::mid::GroupSpecifier_static_inet_ptohex6, {"1.2.3.4", 1}, "!ArgumentError"},
        {pg::mid::GroupSpecifier_static_inet_ptohex6, {"::1::2", 1}, "!RangeError"},
        {pg::mid::GroupSpecifier_static_inet_ptohex6, {"1:2:3:4:5:6:7:8:9", 1}, "!RangeError"},
        {pg::mid::GroupSpecifier_static_inet_ptohex6, {"ff0e::1", nullptr}, "!ArgumentError"},
        {pg::mid::GroupSpecifier_static_inet_ptohex6, {"zz", 1}, "!ArgumentError"},
        {pg::mid::GroupSpecifier_static_inet_ptohex4, {"x 10.1.2.3 y", 80}, "0a0102030050"},
        {pg::mid::GroupSpecifier_static_inet_ptohex4, {"10.1.2.3", nullptr},
         "!ArgumentError: Invalid address"},
        {pg::mid::GroupSpecifier_static_encodeIPMulticastAddress,
         {"[ff0e::1]:30000", nullptr, nullptr}, ff0e1.c_str()},
    };
    for (const Case& c : cases) {
        std::vector<Atom> args;
        for (const auto& arg : c.args) {
            if (const auto* const text = std::get_if<const char*>(&arg))
                args.push_back(string(*text));
            else if (const auto* const value = std::get_if<int32_t>(&arg))
                args.push_back(number(*value));
            else
                args.push_back(nullObjectAtom);
        }
        EXPECT_EQ(run(c.method, cls, args), c.expected) << c.method;
    }
}

TEST_F(GroupSpecifierTest, TheDigestHelpersReadEveryByte)
{
    ClassClosure* const cls = specifierClass();
    ByteArrayObject* bytes = nullptr;
    ASSERT_EQ(asMovie([&] {
                  bytes = static_cast<ByteArrayClass*>(toplevel->byteArrayClass())->constructByteArray();
                  bytes->writeUTFBytes(str("pw"));
              }),
              nullptr);
    EXPECT_EQ(bytes->byteArray().position(), 2u);
    EXPECT_EQ(run(pg::mid::GroupSpecifier_static_SHA256, cls, {bytes->atom()}), kDigestOfPw);
    EXPECT_EQ(run(pg::mid::GroupSpecifier_static_SaltedSHA256, cls, {string("salt"), bytes->atom()}),
              std::string("73616c74") + kDigestOfSaltPw);
    EXPECT_EQ(run(pg::mid::GroupSpecifier_static_SaltedSHA256, cls, {string(""), bytes->atom()}), kDigestOfPw);
    EXPECT_EQ(run(pg::mid::GroupSpecifier_static_byteArrayToHex, cls, {bytes->atom()}), "7077");
    EXPECT_EQ(bytes->byteArray().position(), 2u) << "the position is neither read nor moved";
    EXPECT_EQ(run(pg::mid::GroupSpecifier_static_stringToBytes, cls, {string("pw")}).size(), 2u);
}

TEST_F(GroupSpecifierTest, TheNatives)
{
    auto* const cls = dynamic_cast<GroupspecClass*>(specifierClass());
    ASSERT_NE(cls, nullptr);
    String* random = nullptr;
    String* again = nullptr;
    ASSERT_EQ(asMovie([&] {
                  random = cls->GetCryptoRandomString(32);
                  again = cls->GetCryptoRandomString(32);
              }),
              nullptr);
    ASSERT_NE(random, nullptr);
    const std::string digits = textOf(stringAtom(random));
    EXPECT_EQ(digits.size(), 64u);
    EXPECT_TRUE(isLowerHex(digits)) << digits;
    EXPECT_NE(textOf(stringAtom(again)), digits);
    EXPECT_EQ(textOf(stringAtom(cls->GetCryptoRandomString(1))).size(), 2u);
    EXPECT_EQ(cls->GetCryptoRandomString(33), nullptr);
    String* const none = cls->GetCryptoRandomString(0);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->length(), 0);
    EXPECT_TRUE(cls->GetCryptoRandomString(5)->isInterned());

    ByteArrayObject* bytes = nullptr;
    ASSERT_EQ(asMovie([&] { bytes = static_cast<ByteArrayClass*>(toplevel->byteArrayClass())->constructByteArray(); }),
              nullptr);
    EXPECT_EQ(textOf(stringAtom(cls->calcSHA256Digest(bytes))),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    ASSERT_EQ(asMovie([&] { bytes->writeUTFBytes(str("abc")); }), nullptr);
    EXPECT_EQ(bytes->byteArray().position(), 3u);
    EXPECT_EQ(textOf(stringAtom(cls->calcSHA256Digest(bytes))),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(bytes->byteArray().position(), 3u);
    EXPECT_EQ(cls->calcSHA256Digest(nullptr), nullptr);
}

} // namespace
} // namespace ovrik::test
