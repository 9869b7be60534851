// The plain data classes of vello.net and vello.net.dns as a script sees them: each new
// record's values, the setters' coercions to the declared types, null Strings stored as
// null, and the free text of ipVersion.
#include "testsupport/PlayerApiTest.h"

#include "vm/core/String.h"
#include "vm/core/StringHolders.h"

#include <string>
#include <vector>

namespace ovrik::test {
namespace {

class NetRecordsTest : public PlayerApiTest {
protected:
    std::string textOf(Atom value)
    {
        if (value == undefinedAtom)
            return "(undefined)";
        if (isNullOrUndefined(value))
            return "(null)";
        Utf8StringHolder held(core.atomToString(value));
        return std::string(held.c_str(), size_t(held.length()));
    }
    ScriptObject* make(uint32_t cid)
    {
        ScriptObject* made = nullptr;
        EXPECT_EQ(asMovie([&] { made = toplevel->constructObject(toplevel->getPlayerClass(cid), ""); }), nullptr);
        return made;
    }
    std::string read(ScriptObject* object, const char* name)
    {
        Atom result = undefinedAtom;
        EXPECT_EQ(asMovie([&] { result = toplevel->getPublicProperty(object->atom(), str(name)); }), nullptr) << name;
        return textOf(result);
    }
    void write(ScriptObject* object, const char* name, Atom value)
    {
        EXPECT_EQ(asMovie([&] { toplevel->setPublicProperty(object, str(name), value); }), nullptr) << name;
    }
    Atom text(const char* value) { return stringAtom(str(value)); }
};

TEST_F(NetRecordsTest, NewRecordsHoldTheirInitialValues)
{
    struct Case {
        uint32_t cid;
        const char* name;
        std::vector<std::pair<const char*, const char*>> values;
    };
    const Case cases[] = {
        {playerglobal::cid::InterfaceAddress,
         "InterfaceAddress",
         {{"address", ""}, {"broadcast", ""}, {"prefixLength", "-1"}, {"ipVersion", "IPv4"}}},
        {playerglobal::cid::NetworkInterface,
         "NetworkInterface",
         {{"name", ""},
          {"displayName", ""},
          {"addresses", "(null)"},
          {"mtu", "-1"},
          {"hardwareAddress", ""},
          {"parent", "(null)"},
          {"subInterfaces", "(null)"},
          {"active", "false"}}},
        {playerglobal::cid::ResourceRecord, "ResourceRecord", {{"name", ""}, {"ttl", "0"}}},
        {playerglobal::cid::ARecord, "ARecord", {{"name", ""}, {"ttl", "0"}, {"address", ""}}},
        {playerglobal::cid::AAAARecord, "AAAARecord", {{"name", ""}, {"address", ""}}},
        {playerglobal::cid::MXRecord, "MXRecord", {{"name", ""}, {"exchange", ""}, {"preference", "0"}}},
        {playerglobal::cid::PTRRecord, "PTRRecord", {{"name", ""}, {"ptrdName", ""}}},
        {playerglobal::cid::SRVRecord,
         "SRVRecord",
         {{"name", ""}, {"ttl", "0"}, {"priority", "0"}, {"weight", "0"}, {"port", "0"}, {"target", ""}}},
    };
    for (const Case& c : cases) {
        ScriptObject* const record = make(c.cid);
        ASSERT_NE(record, nullptr) << c.name;
        for (const auto& [property, value] : c.values)
            EXPECT_EQ(read(record, property), value) << c.name << "." << property;
    }
    ScriptObject* const versions = toplevel->getPlayerClass(playerglobal::cid::IPVersion);
    EXPECT_EQ(read(versions, "IPV4"), "IPv4");
    EXPECT_EQ(read(versions, "IPV6"), "IPv6");
    EXPECT_NE(make(playerglobal::cid::IPVersion), nullptr);
}

TEST_F(NetRecordsTest, SettersStoreTheirCoercedValues)
{
    ScriptObject* const network = make(playerglobal::cid::NetworkInterface);
    write(network, "mtu", core.doubleToAtom(1500.7));
    EXPECT_EQ(read(network, "mtu"), "1500");
    write(network, "active", text("yes"));
    EXPECT_EQ(read(network, "active"), "true");
    write(network, "name", nullObjectAtom);
    EXPECT_EQ(read(network, "name"), "(null)") << "a null String stays null";
    ScriptObject* const parent = make(playerglobal::cid::NetworkInterface);
    write(network, "parent", parent->atom());
    EXPECT_EQ(read(network, "parent"), textOf(parent->atom()));

    ScriptObject* const address = make(playerglobal::cid::InterfaceAddress);
    write(address, "ipVersion", text("IPv9"));
    EXPECT_EQ(read(address, "ipVersion"), "IPv9") << "any text";
    write(address, "prefixLength", text("24"));
    EXPECT_EQ(read(address, "prefixLength"), "24");

    ScriptObject* const srv = make(playerglobal::cid::SRVRecord);
    write(srv, "ttl", text("3600"));
    EXPECT_EQ(read(srv, "ttl"), "3600");
    write(srv, "target", text("host.example"));
    write(srv, "port", core.doubleToAtom(5222.9));
    EXPECT_EQ(read(srv, "target") + " " + read(srv, "port"), "host.example 5222");
    write(srv, "target", nullObjectAtom);
    EXPECT_EQ(read(srv, "target"), "(null)");
}

} // namespace
} // namespace ovrik::test
