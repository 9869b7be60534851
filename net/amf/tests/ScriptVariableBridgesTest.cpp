// The script-variable bridges: newer-engine values inside older-engine messages, written
// and read through a bridge for a target of another class (AMF3 after 17), typed objects
// as newer-engine instances through a bridge and older-engine objects through a plain
// parser, a truncated value reported as uncaught with the message read on, and a holder
// without a target, which carries no newer-engine value. The targets of encoding 0 are
// SharedObjects (api/net's tests).
#include "net/amf/ScriptVariableBridges.h"
#include "net/amf/tests/AmfFixture.h"

#include "player/objects/ScriptObject.h"

namespace ovrik::test {
namespace {

using vello::ScriptVariable;

class ScriptVariableBridgesTest : public AmfTest {
protected:
    ScriptVariableBridgesTest() { core.setTraceOutput(&m_trace); }
    ~ScriptVariableBridgesTest() override { core.setTraceOutput(nullptr); }

    vello::ScriptAtom held(Atom value)
    {
        vello::ScriptAtom made;
        made.setObject(newAs3ValueHolder(player, value));
        return made;
    }
    // The bytes of one value written through a holder for `target`.
    std::string written(ScriptObject* target, const vello::ScriptAtom& value)
    {
        std::string bytes;
        EXPECT_EQ(asMovie([&] {
                      ScriptVariableParserPtr writer(player, target, false);
                      ScriptVariable property(value);
                      writer->writeValue(property, true);
                      bytes = hexOf(Bytes(writer->buffer(), writer->buffer() + writer->position()));
                  }),
                  nullptr);
        return bytes;
    }
    // The values of a message read through a holder for `target`, as the older engine
    // keeps them.
    void readAll(ScriptObject* target, const Bytes& bytes, std::vector<Atom>& as3, std::vector<uint8_t>& markers)
    {
        EXPECT_EQ(asMovie([&] {
                      ScriptVariableParserPtr reader(target, bytes.data(), int32_t(bytes.size()), player, false);
                      while (reader->position() < reader->size() && !reader->error()) {
                          ScriptVariable property;
                          markers.push_back(reader->serializeAtom(property, false));
                          const vello::ScriptAtom value = property.m_value.unboxed();
                          as3.push_back(value.tag() == vello::ScriptAtom::kObject ? heldAs3Value(value.object())
                                                                                   : undefinedAtom);
                      }
                  }),
                  nullptr);
    }
    size_t uncaught(const char* text)
    {
        size_t count = 0;
        for (const std::string& line : m_trace.lines)
            count += line.find(text) != std::string::npos;
        return count;
    }

    RecordingTraceOutput m_trace;
};

TEST_F(ScriptVariableBridgesTest, AnotherTargetCarriesAmf3AfterTheSwitch)
{
    ScriptObject* const target = object({});
    const std::string bytes = "11 0A 0B 01 03 61 04 01 01";
    EXPECT_EQ(written(target, held(object({{"a", i(1)}})->atom())), bytes);
    EXPECT_EQ(objectEncodingOfTarget(target), DataIOBase::kAmf3);

    std::vector<Atom> values;
    std::vector<uint8_t> markers;
    readAll(target, hex(bytes.c_str()), values, markers);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(markers[0], 17);
    EXPECT_EQ(canonical(values[0]), canonical(object({{"a", i(1)}})->atom()));
}

TEST_F(ScriptVariableBridgesTest, TypedObjectsAreInstancesThroughABridgeOnly)
{
    registerAlias("rec", moduleClass("Record"));
    const Bytes bytes = hex("10 00 03 72 65 63 00 02 69 64 00 40 1C 00 00 00 00 00 00 00 00 09");
    std::vector<Atom> values;
    std::vector<uint8_t> markers;
    readAll(object({}), bytes, values, markers);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_TRUE(AvmCore::istype(values[0], moduleClass("Record")->ivtable()->traits()));
    EXPECT_EQ(get(values[0], "id"), i(7));

    // A plain parser makes an older-engine object of the same bytes.
    vello::QKScriptVariableParser plain(bytes.data(), int32_t(bytes.size()), player, false);
    ScriptVariable property;
    EXPECT_EQ(plain.serializeAtom(property, false), 16);
    ASSERT_EQ(property.m_value.tag(), vello::ScriptAtom::kObject);
    EXPECT_NE(property.m_value.object()->type(), vello::QKScriptVariableParser::kTypeAs3Value);
    EXPECT_EQ(property.m_value.object()->findMemberByName("id")->m_value.intValue(), 7);
}

TEST_F(ScriptVariableBridgesTest, ATruncatedValueIsUndefinedAndTheMessageReadsOn)
{
    // The double after 05 lacks its bytes: EOFError, the position after the marker,
    // and the undefined that follows is the next value.
    std::vector<Atom> values;
    std::vector<uint8_t> markers;
    readAll(object({}), hex("11 05 06"), values, markers);
    EXPECT_EQ(markers, (std::vector<uint8_t>{17, 6}));
    EXPECT_EQ(values[0], undefinedAtom);
    EXPECT_EQ(uncaught("2030"), 1u);
}

TEST_F(ScriptVariableBridgesTest, AHolderWithoutTargetWritesNoNewerEngineValue)
{
    EXPECT_EQ(written(nullptr, held(i(5))), "");
    // Inside an object the member goes with its name, so that what follows still reads.
    vello::ScriptObject* const outer = player.newScriptObject();
    vello::ScriptAtom key;
    player.scriptNames().makeName(key, "k");
    outer->setMember(key, held(i(5)));
    player.scriptNames().makeName(key, "n");
    vello::ScriptAtom one;
    one.setInt(1, player);
    outer->setMember(key, one);
    vello::ScriptAtom value;
    value.setObject(outer);
    EXPECT_EQ(written(nullptr, value), "03 00 01 6E 00 3F F0 00 00 00 00 00 00 00 00 09");
    vello::ScriptAtom number;
    number.setInt(5, player);
    EXPECT_EQ(written(nullptr, number), "00 40 14 00 00 00 00 00 00");
}

} // namespace
} // namespace ovrik::test
