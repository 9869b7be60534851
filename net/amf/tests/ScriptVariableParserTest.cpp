// The older engine's AMF0: the bytes of every kind of value, written and read by a plain
// parser; references, prototypes, hidden members, strict arrays, typed objects, the
// markers without values, the depth and count bounds; and the shared objects' change
// events and stored bodies.
#include "net/amf/ScriptVariableParser.h"
#include "net/amf/tests/AmfFixture.h"

#include "avm1/builtins/XMLNatives.h"
#include "avm1/builtins/XMLText.h"
#include "avm1/builtins/XMLTree.h"

#include "player/core/CString.h"
#include "player/core/StringRep16.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/ScriptServices.h"

#include <cstdlib>
#include <ctime>
#include <functional>

namespace ovrik::test {
namespace {

using vello::QKScriptVariableParser;
using vello::ScriptVariable;
using SAtom = vello::ScriptAtom;
using SObject2 = vello::ScriptObject;

int g_constructed = 0;

void countConstruction(vello::Script2Host&, vello::ScriptObject*, uintptr_t)
{
    ++g_constructed;
}

// A shared object as the serialiser sees it.
class FakeSharedObject : public vello::SharedObjectBody {
public:
    vello::ScriptObject* dataObject() const override { return m_data; }
    bool isLocal() const override { return m_local; }
    vello::SharedObjectInstance* getAS3Peer() override { return nullptr; }
    uint32_t objectEncodingField() const override { return m_encoding; }
    void setObjectEncodingField(uint32_t encoding) override { m_encoding = encoding; }
    void markUnsentChanges() override { m_unsent = true; }

    vello::ScriptObject* m_data = nullptr;
    bool m_local = false;
    uint32_t m_encoding = 0;
    bool m_unsent = false;
};

class ScriptVariableParserTest : public AmfTest {
protected:
    // --- Older-engine values ---
    SAtom name(const char* text)
    {
        SAtom made;
        player.scriptNames().makeName(made, text);
        return made;
    }
    SAtom num(double value)
    {
        SAtom made;
        made.setNumber(player, value);
        return made;
    }
    SAtom text(const std::string& value)
    {
        SAtom made;
        made.setCString(player, value.c_str(), 10);
        return made;
    }
    static SAtom obj(SObject2* object)
    {
        SAtom made;
        made.setObject(object);
        return made;
    }
    SObject2* plain(std::initializer_list<std::pair<const char*, SAtom>> members)
    {
        SObject2* made = player.newScriptObject();
        for (const auto& [key, value] : members)
            made->setMember(name(key), value);
        return made;
    }
    SObject2* array2(std::initializer_list<SAtom> elements)
    {
        SObject2* made = player.newArray(0);
        int index = 0;
        for (const SAtom& element : elements)
            made->setMember(name(std::to_string(index++).c_str()), element);
        SAtom length;
        length.setInt(index, player);
        made->setMember(player.scriptNames().names().m_nameLength, length);
        return made;
    }
    std::string textOf(const SAtom& value)
    {
        const vello::OwnedCString t(player.scriptConversions().toString(value));
        return t.get();
    }
    // A member of a shared object's data with its synchronisation state.
    void addShared(FakeSharedObject& shared, const char* key, const SAtom& value, uint8_t state)
    {
        shared.m_data->setMember(name(key), value)->setExtraByte(state);
    }
    SAtom member(SObject2* object, const char* key)
    {
        vello::ScriptProperty* const found = object->findMember(name(key));
        return found ? found->m_value : SAtom();
    }

    // --- Writing and reading ---
    std::string written(const SAtom& value, bool strictArrays = false)
    {
        QKScriptVariableParser writer(player, strictArrays);
        ScriptVariable property(value);
        writer.writeValue(property, true);
        return hexOf(Bytes(writer.buffer(), writer.buffer() + writer.position()));
    }
    // Reads one value from `bytes` into `out` (its old value kept when nothing is read);
    // the marker.
    uint8_t readInto(const Bytes& bytes, ScriptVariable& out, bool* error = nullptr, int32_t* position = nullptr)
    {
        QKScriptVariableParser reader(bytes.data(), int32_t(bytes.size()), player, false);
        const uint8_t marker = reader.serializeAtom(out, false);
        if (error)
            *error = reader.error();
        if (position)
            *position = reader.position();
        return marker;
    }
};

TEST_F(ScriptVariableParserTest, WritesEveryKindOfValue)
{
    const std::string big(65535, 'x');
    const std::string bigger(65536, 'x');
    struct Case {
        const char* name;
        std::function<SAtom()> value;
        std::string bytes;
        bool strict = false;
    };
    const std::vector<Case> cases = {
        {"the integer 5", [&] { SAtom v; v.setInt(5, player); return v; }, "00 40 14 00 00 00 00 00 00"},
        {"2.5", [&] { return num(2.5); }, "00 40 04 00 00 00 00 00 00"},
        {"true", [] { SAtom v; v.setBoolean(true); return v; }, "01 01"},
        {"false", [] { SAtom v; v.setBoolean(false); return v; }, "01 00"},
        {"null", [] { SAtom v; v.setNull(); return v; }, "05"},
        {"undefined", [] { return SAtom(); }, "06"},
        {"a clip reference", [] { return SAtom::fromWord(8 | SAtom::kMovieClip); }, "06"},
        {"a name", [&] { return name("ab"); }, "02 00 02 61 62"},
        {"65,535 bytes", [&] { return text(big); }, "02 FF FF " + hexOf(Bytes(big.begin(), big.end()))},
        {"65,536 bytes", [&] { return text(bigger); }, "0C 00 01 00 00 " + hexOf(Bytes(bigger.begin(), bigger.end()))},
        {"[1, 2]", [&] { return obj(array2({num(1), num(2)})); },
         "08 00 00 00 02 00 01 30 00 3F F0 00 00 00 00 00 00 00 01 31 00 40 00 00 00 00 00 00 00 00 00 09"},
        {"[1, 2] with strict arrays", [&] { return obj(array2({num(1), num(2)})); },
         "0A 00 00 00 02 00 3F F0 00 00 00 00 00 00 00 40 00 00 00 00 00 00 00", true},
        {"[1, 2] and x with strict arrays",
         [&] {
             SObject2* a = array2({num(1), num(2)});
             a->setMember(name("x"), num(3));
             return obj(a);
         },
         "08 00 00 00 02 00 01 30 00 3F F0 00 00 00 00 00 00 00 01 31 00 40 00 00 00 00 00 00 00 00 01 78 00 40 08 00 00 "
         "00 00 00 00 00 00 09",
         true},
        {"a hole in a strict array",
         [&] {
             SObject2* a = array2({num(1)});
             SAtom two;
             two.setInt(2, player);
             a->setMember(player.scriptNames().names().m_nameLength, two);
             return obj(a);
         },
         "0A 00 00 00 02 00 3F F0 00 00 00 00 00 00 06", true},
        {"one child twice",
         [&] {
             SObject2* c = plain({});
             return obj(plain({{"a", obj(c)}, {"b", obj(c)}}));
         },
         "03 00 01 61 03 00 00 09 00 01 62 07 00 01 00 00 09"},
        {"a member inherited and one shadowed",
         [&] {
             SObject2* base = plain({{"x", num(2)}, {"y", num(3)}});
             SObject2* o = plain({{"x", num(1)}});
             o->setMember(player.scriptNames().names().m_nameProto, obj(base), 1);
             return obj(o);
         },
         "03 00 01 78 00 3F F0 00 00 00 00 00 00 00 01 79 00 40 08 00 00 00 00 00 00 00 00 09"},
        {"hidden members and functions",
         [&] {
             SObject2* o = plain({{"f", obj(vello::makeNativeFunction(player, countConstruction, 0))}});
             o->setMember(name("h"), num(1), 1);
             return obj(o);
         },
         "03 00 00 09"},
        {"a name of 65,536 bytes",
         [&] { return obj(plain({{bigger.c_str(), num(1)}, {"k", num(0)}})); },
         "03 00 01 6B 00 00 00 00 00 00 00 00 00 00 00 09"},
        {"another type code", [&] { SObject2* o = plain({}); o->setType(4); return obj(o); }, "0D"},
        {"XML as its text", [&] { SObject2* o = plain({}); o->setType(10); return obj(o); },
         "0F 00 00 00 0D " + hexOf(hex("5B 74 79 70 65 20 4F 62 6A 65 63 74 5D"))},
        {"an XML document as its serialisation",
         [&] {
             SObject2* o = plain({});
             vello::XMLDoc::create(player, vello::StringRep16::fromCString(player, "<?xml v?><a b='c'><d/></a>", 10), o);
             return obj(o);
         },
         "0F 00 00 00 1B " + hexOf(Bytes(std::begin("<?xml v?><a b=\"c\"><d /></a>"),
                                         std::end("<?xml v?><a b=\"c\"><d /></a>") - 1))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(written(c.value(), c.strict), c.bytes) << c.name;
}

TEST_F(ScriptVariableParserTest, TypedObjectsGoByTheirRegisteredName)
{
    SObject2* ball = vello::makeNativeFunction(player, countConstruction, 0);
    ball->setMember(player.scriptNames().names().m_namePrototype, obj(plain({})), 3);
    player.scriptGlobals().registerClass("Ball", ball);
    SObject2* instance = plain({{"r", num(1)}});
    instance->setMember(player.scriptNames().names().m_nameConstructorSlot, obj(ball), 1);
    const std::string bytes = "10 00 04 42 61 6C 6C 00 01 72 00 3F F0 00 00 00 00 00 00 00 00 09";
    EXPECT_EQ(written(obj(instance)), bytes);

    // Read back: the class's members, its prototype, and its constructor run on it.
    g_constructed = 0;
    ScriptVariable read;
    EXPECT_EQ(readInto(hex(bytes.c_str()), read), 16);
    SObject2* const made = read.m_value.object();
    ASSERT_TRUE(made);
    EXPECT_EQ(member(made, "constructor").object(), ball);
    EXPECT_EQ(member(made, "r").intValue(), 1);
    EXPECT_EQ(g_constructed, 1);
    EXPECT_EQ(player.stack().count(), 0u);

    // An unregistered name is a plain object.
    ScriptVariable other;
    EXPECT_EQ(readInto(hex("10 00 01 51 00 01 72 00 3F F0 00 00 00 00 00 00 00 00 09"), other), 16);
    ASSERT_TRUE(other.m_value.object());
    EXPECT_EQ(member(other.m_value.object(), "r").intValue(), 1);
    EXPECT_EQ(g_constructed, 1);
}

TEST_F(ScriptVariableParserTest, DatesCarryTheZoneWestOfUniversalTime)
{
    const char* const saved = std::getenv("TZ");
    const std::string keep = saved ? saved : "";
    const auto zoneField = [&](const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
        SObject2* date = plain({});
        date->setType(QKScriptVariableParser::kTypeDate);
        return written(obj(date));
    };
    EXPECT_EQ(zoneField("EST5"), "0B 00 00 00 00 00 00 00 00 01 2C");
    EXPECT_EQ(zoneField("CET-1"), "0B 00 00 00 00 00 00 00 00 00 00");
    if (saved)
        setenv("TZ", keep.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();

    // Read: the value is undefined until the engine has dates, and both fields are used.
    ScriptVariable read(num(1));
    int32_t position = 0;
    EXPECT_EQ(readInto(hex("0B 00 00 00 00 00 00 00 00 01 2C"), read, nullptr, &position), 11);
    EXPECT_TRUE(read.m_value.isUndefined());
    EXPECT_EQ(position, 11);
}

TEST_F(ScriptVariableParserTest, ReadsEveryMarker)
{
    struct Case {
        const char* name;
        const char* bytes;
        uint8_t marker;
        std::string value;  // the value as text, "kept" for the old value
        bool error = false;
    };
    const std::vector<Case> cases = {
        {"a number", "00 40 14 00 00 00 00 00 00", 0, "5"},
        {"any non-zero byte is true", "01 07", 1, "true"},
        {"a string", "02 00 03 61 62 63", 2, "abc"},
        {"marker 04 as a string", "04 00 03 61 62 63", 4, "abc"},
        {"a long string", "0C 00 00 00 02 68 69", 12, "hi"},
        {"null", "05", 5, "null"},
        {"undefined", "06", 6, "undefined"},
        {"unsupported", "0D", 13, "undefined"},
        {"a record set leaves the value", "0E", 14, "kept"},
        {"an object end leaves the value", "09", 9, "kept"},
        {"an unknown marker leaves the value", "12", 18, "kept"},
        {"a reference with no table", "07 00 00", 7, "kept"},
        {"a truncated number gives zero", "00 40 14", 0, "0", true},
        {"a strict array counting more than the bytes", "0A 00 00 00 05 06 06", 10, "kept", true},
        {"a strict array counting 0xFFFFFFFF", "0A FF FF FF FF 06", 10, "kept", true},
        {"a truncated object", "03 00 01 61 00 3F", 3, "[type Object]", true},
    };
    for (const Case& c : cases) {
        ScriptVariable read(text("old"));
        bool error = false;
        EXPECT_EQ(readInto(hex(c.bytes), read, &error), c.marker) << c.name;
        EXPECT_EQ(textOf(read.m_value), c.value == "kept" ? "old" : c.value) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

TEST_F(ScriptVariableParserTest, ReadsObjectsArraysAndReferences)
{
    // An ECMA array keeps its count as its length, whatever its members.
    ScriptVariable array;
    EXPECT_EQ(readInto(hex("08 00 00 00 03 00 01 78 00 3F F0 00 00 00 00 00 00 00 00 09"), array), 8);
    SObject2* const made = array.m_value.object();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->type(), SObject2::kTypeArray);
    EXPECT_EQ(made->getLength(), 3u);
    EXPECT_EQ(member(made, "x").intValue(), 1);

    // A reference inside the table's reach to an entry not filled is undefined; one
    // past it leaves the value.
    ScriptVariable refs;
    EXPECT_EQ(readInto(hex("03 00 01 61 07 00 05 00 01 62 07 FF FF 00 00 09"), refs), 3);
    ASSERT_TRUE(refs.m_value.object());
    ASSERT_TRUE(refs.m_value.object()->findMember(name("a")));
    EXPECT_TRUE(member(refs.m_value.object(), "a").isUndefined());
    EXPECT_TRUE(member(refs.m_value.object(), "b").isUndefined());

    // A strict array's elements by index; a reference to the outer object.
    ScriptVariable strict;
    EXPECT_EQ(readInto(hex("0A 00 00 00 02 02 00 01 61 07 00 00"), strict), 10);
    SObject2* const elements = strict.m_value.object();
    ASSERT_TRUE(elements);
    EXPECT_EQ(textOf(member(elements, "0")), "a");
    EXPECT_EQ(member(elements, "1").object(), elements);

    // An XML document parsed from its text, and a reference back to it; written again
    // as its serialisation.
    const char* const withDocument = "08 00 00 00 00 00 01 61 0F 00 00 00 04 3C 61 2F 3E 00 01 62 07 00 01 00 00 09";
    ScriptVariable xml;
    EXPECT_EQ(readInto(hex(withDocument), xml), 8);
    ASSERT_TRUE(xml.m_value.object());
    const SAtom a = member(xml.m_value.object(), "a");
    ASSERT_TRUE(a.object());
    EXPECT_EQ(member(xml.m_value.object(), "b").object(), a.object());
    vello::XMLDoc* const document = vello::documentOfValue(a);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->m_status, 0);
    const vello::OwnedCString serialised(vello::serializeXML(*document)->toCString());
    EXPECT_STREQ(serialised.get(), "<a />");
    EXPECT_EQ(written(obj(a.object())), "0F 00 00 00 05 3C 61 20 2F 3E");

    // Written again: the same bytes, with the reference.
    SObject2* const child = plain({});
    EXPECT_EQ(written(obj(plain({{"a", obj(child)}, {"b", obj(child)}}))),
              "03 00 01 61 03 00 00 09 00 01 62 07 00 01 00 00 09");
    EXPECT_EQ(child->nativeRecord()->m_serializationIndex, -1) << "released after the value";
}

TEST_F(ScriptVariableParserTest, NestingDeeperThanTheBoundIsRefused)
{
    // Written: the value past the bound goes as undefined.
    SObject2* outer = plain({});
    SObject2* inner = outer;
    for (int k = 0; k < QKScriptVariableParser::kMaxDepth + 5; ++k) {
        SObject2* next = plain({});
        inner->setMember(name("n"), obj(next));
        inner = next;
    }
    ScriptVariable root(obj(outer));
    QKScriptVariableParser writer(player, false);
    writer.writeValue(root, true);
    const Bytes bytes(writer.buffer(), writer.buffer() + writer.position());
    ScriptVariable read;
    bool error = true;
    readInto(bytes, read, &error);
    EXPECT_FALSE(error) << "what is written reads back";

    // Read: 1,025 levels set the error flag.
    Bytes deep;
    for (int k = 0; k <= QKScriptVariableParser::kMaxDepth; ++k) {
        const Bytes level = hex("03 00 01 6E");
        deep.insert(deep.end(), level.begin(), level.end());
    }
    deep.push_back(6);
    ScriptVariable tooDeep;
    readInto(deep, tooDeep, &error);
    EXPECT_TRUE(error);
}

TEST_F(ScriptVariableParserTest, ChangeEventsWriteOnlyUnsentChanges)
{
    FakeSharedObject shared;
    shared.m_data = plain({});
    ScriptVariable keep(obj(shared.m_data));
    addShared(shared, "a", num(5), 1);
    addShared(shared, "b", num(6), 0);
    addShared(shared, "c", num(7), 3);
    addShared(shared, "d", SAtom(), 1);
    QKScriptVariableParser writer(player, false);
    EXPECT_TRUE(writer.writeChangedSlots(shared, true));
    EXPECT_EQ(hexOf(Bytes(writer.buffer(), writer.buffer() + writer.position())),
              "03 00 00 00 0C 00 01 61 00 40 14 00 00 00 00 00 00 0A 00 00 00 03 00 01 64");
    const uint8_t expected[] = {2, 0, 3, 2};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(shared.m_data->records()[k].extraByte(), expected[k]) << k;
    QKScriptVariableParser again(player, false);
    EXPECT_FALSE(again.writeChangedSlots(shared, true)) << "nothing left to send";
}

TEST_F(ScriptVariableParserTest, StoredBodiesKeepTheEncodingAndTheStates)
{
    FakeSharedObject shared;
    shared.m_data = plain({});
    shared.m_encoding = 3;
    ScriptVariable keep(obj(shared.m_data));
    addShared(shared, "a", num(1), 1);
    addShared(shared, "b", num(2), 2);
    addShared(shared, "c", num(3), 0);
    addShared(shared, "self", obj(shared.m_data), 0);
    QKScriptVariableParser writer(player, false);
    EXPECT_TRUE(writer.writeSharedObjectData(shared, true));
    const Bytes body(writer.buffer(), writer.buffer() + writer.position());
    EXPECT_EQ(hexOf(Bytes(body.begin(), body.begin() + 4)), "00 00 00 03");

    FakeSharedObject restored;
    restored.m_data = plain({});
    ScriptVariable keepRestored(obj(restored.m_data));
    QKScriptVariableParser reader(body.data(), int32_t(body.size()), player, false);
    reader.readSharedObjectData(restored, int32_t(body.size()), true);
    EXPECT_FALSE(reader.error());
    EXPECT_EQ(restored.m_encoding, 3u);
    EXPECT_TRUE(restored.m_unsent) << "a changed member waits to be sent";
    const char* keys[] = {"a", "b", "c"};
    const uint8_t states[] = {1, 1, 0};
    for (int k = 0; k < 3; ++k) {
        vello::ScriptProperty* const record = restored.m_data->findMember(name(keys[k]));
        ASSERT_TRUE(record) << keys[k];
        EXPECT_EQ(record->m_value.intValue(), k + 1) << keys[k];
        EXPECT_EQ(record->extraByte(), states[k]) << keys[k];
    }
    EXPECT_EQ(member(restored.m_data, "self").object(), restored.m_data) << "index 0 is the data object";

    // A local object stores no states.
    shared.m_local = true;
    QKScriptVariableParser local(player, false);
    local.writeSharedObjectData(shared, true);
    EXPECT_EQ(local.buffer()[local.position() - 1], 0);
}

} // namespace
} // namespace ovrik::test
