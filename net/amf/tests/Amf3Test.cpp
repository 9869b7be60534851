// AMF3: the bytes of every kind of value both ways, references to strings, traits and
// objects, the SWF version gate of vectors and dictionaries, the class descriptions,
// the errors of hostile input (every prefix of a valid stream, counts the data cannot
// hold, nesting past the stack), and ByteArray's readObject and writeObject as scripts
// call them.
#include "net/amf/tests/AmfFixture.h"

#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"

#include <algorithm>
#include <functional>

namespace ovrik::test {
namespace {

class Amf3Test : public AmfTest {
protected:
    // A value of each case, made when the case runs.
    using Make = std::function<Atom()>;
    struct WriteCase {
        const char* name;
        Make value;
        const char* bytes;
        // Whether the value reads back whole: a function does not.
        bool readsBack = true;
    };

    std::vector<WriteCase> writeCases()
    {
        auto fn = [this] { return function("f")->atom(); };
        return {
            {"int 1", [] { return i(1); }, "04 01"},
            {"int -1", [] { return i(-1); }, "04 FF FF FF FF"},
            {"int 268,435,455", [] { return i(268435455); }, "04 BF FF FF FF"},
            {"int 128", [] { return i(128); }, "04 81 00"},
            {"int 16,384", [] { return i(16384); }, "04 81 80 00"},
            {"Number 2.5", [this] { return n(2.5); }, "05 40 04 00 00 00 00 00 00"},
            {"integral Number past the int range", [this] { return n(268435456.0); }, "05 41 B0 00 00 00 00 00 00"},
            {"empty String", [this] { return s(""); }, "06 01"},
            {"one String twice", [this] { return array({s("a"), s("a")})->atom(); }, "09 05 01 06 03 61 06 00"},
            {"non-ASCII String", [this] { return s("\xC3\xA9"); }, "06 05 C3 A9"},
            {"undefined, null, false, true", [this] {
                 return array({undefinedAtom, nullObjectAtom, falseAtom, trueAtom})->atom(); },
             "09 09 01 00 01 02 03"},
            {"a function", fn, "00", false},
            {"plain object {a: 1}", [this] { return object({{"a", i(1)}})->atom(); }, "0A 0B 01 03 61 04 01 01"},
            {"functions and empty names are left out of the dynamic part",
             [this, fn] { return object({{"f", fn()}, {"", i(1)}})->atom(); }, "0A 0B 01 01", false},
            {"two objects of one sealed class", [this] {
                 registerAlias("derived", moduleClass("Derived"));
                 return array({make("Derived")->atom(), make("Derived")->atom()})->atom(); },
             "09 05 01 0A 23 0F 64 65 72 69 76 65 64 07 6F 77 6E 13 69 6E 68 65 72 69 74 65 64 00 00 0A 01 00 00"},
            {"aliased dynamic class", [this] {
                 registerAlias("bag", moduleClass("Bag"));
                 ScriptObject* bag = make("Bag");
                 set(bag, "label", s("x"));
                 set(bag, "y", i(1));
                 return bag->atom(); },
             "0A 1B 07 62 61 67 0B 6C 61 62 65 6C 06 03 78 03 79 04 01 01"},
            {"dense [1, 2] and x = 3", [this] {
                 ArrayObject* a = array({i(1), i(2)});
                 set(a, "x", i(3));
                 return a->atom(); },
             "09 05 03 78 04 03 01 04 01 04 02"},
            {"a function cuts the dense part", [this, fn] { return array({i(1), fn(), i(3)})->atom(); },
             "09 03 03 32 04 03 01 04 01", false},
            {"a Date and the same Date again", [this] {
                 DateObject* d = date(1.0);
                 return array({d->atom(), d->atom()})->atom(); },
             "09 05 01 08 01 3F F0 00 00 00 00 00 00 08 02"},
            {"an object inside itself", [this] {
                 ScriptObject* o = object({});
                 set(o, "self", o->atom());
                 return o->atom(); },
             "0A 0B 01 09 73 65 6C 66 0A 00 01"},
            {"ByteArray", [this] { return byteArray({1, 2, 3})->atom(); }, "0C 07 01 02 03"},
            {"E4X XML", [this] {
                 ScriptObject* xml = nullptr;
                 EXPECT_EQ(asMovie([&] { xml = toplevel->constructObject(toplevel->xmlClass(), "S", str("<a/>")); }),
                           nullptr);
                 return xml->atom(); },
             "0B 09 3C 61 2F 3E"},
            {"Vector.<int> [1, 2]", [this] {
                 IntVectorObject* v = IntVectorClass::of(toplevel)->newVector(2);
                 v->data()[0] = 1;
                 v->data()[1] = 2;
                 return v->atom(); },
             "0D 05 00 00 00 00 01 00 00 00 02"},
            {"fixed Vector.<uint> [4294967295]", [this] {
                 UIntVectorObject* v = UIntVectorClass::of(toplevel)->newVector(1);
                 v->data()[0] = 0xFFFFFFFF;
                 v->set_fixed(true);
                 return v->atom(); },
             "0E 03 01 FF FF FF FF"},
            {"Vector.<Number> [1]", [this] {
                 DoubleVectorObject* v = DoubleVectorClass::of(toplevel)->newVector(1);
                 v->data()[0] = 1.0;
                 return v->atom(); },
             "0F 03 00 3F F0 00 00 00 00 00 00"},
            {"untyped vector", [this] {
                 return static_cast<ObjectVectorClass*>(toplevel->vectorObjectClass())->newVector(0)->atom(); },
             "10 01 00 03 2A"},
            {"vector of an aliased class", [this] {
                 registerAlias("rec", moduleClass("Record"));
                 return VectorClass::of(toplevel)->newVector(moduleClass("Record"), 0)->atom(); },
             "10 01 00 07 72 65 63"},
            {"dictionary {k: 1}", [this] {
                 ScriptObject* d = dictionary(false);
                 set(d, "k", i(1));
                 return d->atom(); },
             "11 03 00 06 03 6B 04 01"},
            {"the same dictionary twice", [this] {
                 ScriptObject* d = dictionary(true);
                 return array({d->atom(), d->atom()})->atom(); },
             "09 05 01 11 01 01 11 02"},
            {"an int key is written as its decimal text", [this] {
                 ScriptObject* d = dictionary(false);
                 EXPECT_EQ(asMovie([&] { d->setAtomProperty(i(1), i(2)); }), nullptr);
                 return d->atom(); },
             "11 03 00 06 03 31 04 02"},
        };
    }
};

TEST_F(Amf3Test, EachValueWritesItsBytesAndReadsBackTheSame)
{
    for (const WriteCase& c : writeCases()) {
        const Atom value = c.value();
        const Bytes bytes = write(value, kAmf3);
        EXPECT_EQ(hexOf(bytes), hexOf(hex(c.bytes))) << c.name;
        if (!c.readsBack)
            continue;
        const Atom copy = read(bytes, kAmf3);
        EXPECT_EQ(m_lastReadPosition, bytes.size()) << c.name;
        EXPECT_EQ(canonical(copy), canonical(value)) << c.name;
    }
}

TEST_F(Amf3Test, EveryPrefixOfAValidStreamRaisesEndOfFileAndNothingElse)
{
    for (const WriteCase& c : writeCases()) {
        const Bytes bytes = hex(c.bytes);
        for (size_t length = 0; length < bytes.size(); ++length) {
            const Bytes prefix(bytes.begin(), bytes.begin() + std::ptrdiff_t(length));
            EXPECT_EQ(readError(prefix, kAmf3), errors::kEndOfFileEncountered) << c.name << " cut at " << length;
        }
    }
}

TEST_F(Amf3Test, ReadsDecodeTheirBytes)
{
    struct Case {
        const char* name;
        const char* bytes;
        std::string value;
    };
    const std::vector<Case> cases = {
        {"int -1", "04 FF FF FF FF", "int -1"},
        {"int in four bytes", "04 80 80 80 01", "int 1"},
        {"int sign-extended from 29 bits", "04 C0 80 80 00", "int -268435456"},
        {"integral Number as an int", "05 3F F0 00 00 00 00 00 00", "int 1"},
        {"negative zero stays a Number", "05 80 00 00 00 00 00 00 00", "Number -0"},
        {"a Date past the time range", "08 01 43 41 C3 79 37 E0 80 00", "#0 Date NaN"},
        {"a Date truncated toward zero", "08 01 BF E0 00 00 00 00 00 00", "#0 Date 0"},
        {"an untyped vector", "10 03 00 03 2A 04 07", "#0 __AS3__.vec::Vector.<*> [int 7, ]"},
        {"an unknown alias reads as Object", "0A 13 07 7A 7A 7A 03 61 04 01", "#0 Object  {| a= int 1, }"},
        {"an XML document reads as a new document of its text", "07 09 3C 61 2F 3E", "#0 XMLDocument <a />"},
        {"a string reference", "09 05 01 06 03 61 06 00", "#0 Array 2 ['a', 'a', | }"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(canonical(read(hex(c.bytes), kAmf3)), c.value) << c.name;
}

TEST_F(Amf3Test, HostileInputRaisesItsErrors)
{
    registerAlias("bag", moduleClass("Bag"));
    struct Case {
        const char* name;
        const char* bytes;
        int32_t error;
    };
    const std::vector<Case> cases = {
        {"marker 18", "12", errors::kIndexOutOfBounds},
        {"a string reference to nothing", "06 02", errors::kIndexOutOfBounds},
        {"an object reference to nothing", "0A 02", errors::kIndexOutOfBounds},
        {"a traits reference to nothing", "0A 05", errors::kIndexOutOfBounds},
        {"a dictionary key that is a number", "11 03 00 04 01 04 01", errors::kInvalidParameter},
        {"an externalizable alias of a class that is not", "0A 07 07 62 61 67", errors::kNotExternalizable},
        {"a dense count of 268,435,455 with three bytes left", "09 BF FF FF FF 01 01 01",
         errors::kEndOfFileEncountered},
        {"a string longer than the data", "06 BF FF FF FF 61", errors::kEndOfFileEncountered},
        {"a byte array longer than the data", "0C 81 01 00", errors::kEndOfFileEncountered},
        {"a vector longer than the data", "0D BF FF FF FF 00 00 00 00 00", errors::kEndOfFileEncountered},
        {"a dictionary longer than the data", "11 BF FF FF FF 00", errors::kEndOfFileEncountered},
        {"more members than the data", "0A BF FF FF F3 01", errors::kEndOfFileEncountered},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readError(hex(c.bytes), kAmf3), c.error) << c.name;

    const Bytes nested = repeated("09 03 01", 100000);
    EXPECT_EQ(readError(nested, kAmf3), errors::kStackOverflow);
}

TEST_F(Amf3Test, WritingRefusesWhatItCannotCarry)
{
    ExceptionRecord* thrown = nullptr;
    const Atom ns = reinterpret_cast<Atom>(core.findPublicNamespace()) | kNamespaceType;
    const Bytes namespaceBytes = write(ns, kAmf3, &thrown);
    EXPECT_EQ(errorIdOf(thrown), errors::kInvalidParameter);
    EXPECT_TRUE(namespaceBytes.empty());

    // An externalizable class needs its alias to be read back: refused before a byte.
    write(make("External")->atom(), kAmf3, &thrown);
    EXPECT_EQ(errorIdOf(thrown), errors::kInvalidParameter);

    ArrayObject* outer = array({});
    ArrayObject* inner = outer;
    for (int k = 0; k < 100000; ++k) {
        ArrayObject* next = array({});
        const Atom atom = next->atom();
        inner->push(&atom, 1);
        inner = next;
    }
    write(outer->atom(), kAmf3, &thrown);
    EXPECT_EQ(errorNumber(thrown), errors::kStackOverflow);
}

TEST_F(Amf3Test, VectorsAndDictionariesReadOnlyAboveSwf9AndWriteAsTheVersionSays)
{
    ScriptObject* d = dictionary(false);
    set(d, "k", i(1));
    IntVectorObject* v = IntVectorClass::of(toplevel)->newVector(0);
    setSwfVersion(9);
    EXPECT_EQ(hexOf(write(d->atom(), kAmf3)), "0A 0B 01 03 6B 04 01 01");
    EXPECT_EQ(hexOf(write(v->atom(), kAmf3)), "0D 01 00");
    for (const char* bytes : {"0D 01 00", "0E 01 00", "0F 01 00", "10 01 00 03 2A", "11 01 00"})
        EXPECT_EQ(readError(hex(bytes), kAmf3), errors::kIndexOutOfBounds) << bytes;
    setSwfVersion(10);
    EXPECT_EQ(hexOf(write(d->atom(), kAmf3)), "11 03 00 06 03 6B 04 01");
    for (const char* bytes : {"0D 01 00", "0E 01 00", "0F 01 00", "10 01 00 03 2A", "11 01 00"})
        EXPECT_EQ(readError(hex(bytes), kAmf3), 0) << bytes;
}

TEST_F(Amf3Test, ClassDescriptionsListTheirMembersInOrder)
{
    struct Case {
        const char* className;
        std::vector<std::string> members;
        bool dynamic;
    };
    // A type's own members come before its base's. Within one type the order is its binding
    // table's, which hashes the names' addresses, so there the test compares the sets.
    const std::vector<Case> cases = {
        {"Described", {"a", "d"}, false},
        {"Derived", {"own", "inherited"}, false},
        {"Record", {"flag", "id", "name", "score"}, false},
        {"Bag", {"label"}, true},
    };
    for (const Case& c : cases) {
        ClassDescription* description = ClassDescription::forWriting(toplevel, moduleClass(c.className)->ivtable()->traits());
        std::vector<std::string> members;
        for (uint32_t k = 0; k < description->memberCount(); ++k) {
            const Utf8StringHolder name(description->member(k));
            members.emplace_back(name.c_str());
        }
        if (std::string(c.className) != "Derived")
            std::sort(members.begin(), members.end());
        EXPECT_EQ(members, c.members) << c.className;
        EXPECT_EQ(description->isDynamic(), c.dynamic) << c.className;
        EXPECT_FALSE(description->isExternalizable()) << c.className;
    }
}

TEST_F(Amf3Test, ARefusingSetterCostsOnlyItsOwnPropertyAndIsPrinted)
{
    registerAlias("refusing", moduleClass("Refusing"));
    ScriptObject* original = make("Refusing");
    set(original, "first", i(1));
    set(original, "last", i(2));
    const Bytes bytes = write(original->atom(), kAmf3);
    RecordingTraceOutput output;
    core.setTraceOutput(&output);
    const Atom copy = read(bytes, kAmf3);
    core.setTraceOutput(nullptr);
    EXPECT_EQ(get(copy, "first"), i(1));
    EXPECT_EQ(get(copy, "last"), i(2));
    ASSERT_EQ(output.lines.size(), 1u);
    EXPECT_NE(output.lines[0].find("ArgumentError"), std::string::npos) << output.lines[0];
}

TEST_F(Amf3Test, ByteArraysWriteAndReadObjectsAsScriptsCallThem)
{
    registerAlias("rec", moduleClass("Record"));
    for (uint32_t encoding : {kAmf0, kAmf3}) {
        ScriptObject* record = make("Record");
        set(record, "id", i(7));
        set(record, "score", n(2.5));
        set(record, "name", s("seven"));
        set(record, "flag", trueAtom);
        ByteArrayObject* bytes = byteArray({});
        Atom copy = undefinedAtom;
        EXPECT_EQ(asMovie([&] {
                      toplevel->setPublicProperty(bytes, str("objectEncoding"), makeIntAtom(int32_t(encoding)));
                      toplevel->callPublicMethod(bytes->atom(), str("writeObject"), "a", record->atom());
                      toplevel->callPublicMethod(bytes->atom(), str("writeObject"), "a", s("after"));
                      toplevel->setPublicProperty(bytes, str("position"), makeIntAtom(0));
                      copy = toplevel->callPublicMethod(bytes->atom(), str("readObject"), "");
                  }),
                  nullptr)
            << encoding;
        ASSERT_TRUE(isObject(copy)) << encoding;
        EXPECT_EQ(atomPtr<ScriptObject>(copy)->traits(), record->traits()) << encoding;
        EXPECT_EQ(canonical(copy), canonical(record->atom())) << encoding;
        Atom after = undefinedAtom;
        EXPECT_EQ(asMovie([&] { after = toplevel->callPublicMethod(bytes->atom(), str("readObject"), ""); }), nullptr);
        EXPECT_EQ(canonical(after), "'after'") << encoding;
    }
}

} // namespace
} // namespace ovrik::test
