// The script-facing streams through the player-global block: ObjectInput and
// ObjectOutput over a reader and writer of a ByteArray (their checks, byte orders,
// ranges and AMF3 values), DynamicPropertyOutput, the ObjectEncoding class; and the
// hand-overs that use them: an externalizable class's own body in AMF3 and its dynamic
// part in AMF0, and a registered dynamic-property writer.
#include "net/amf/ObjectEncodingNatives.h"
#include "net/amf/tests/AmfFixture.h"

#include <cstdarg>
#include <cstring>
#include <functional>

namespace ovrik::test {
namespace {

class ObjectEncodingNativesTest : public AmfTest {
protected:
    // What a case sees: the script objects over a writer onto `written` and a reader of
    // `source`.
    struct Streams {
        ScriptObject* output;
        ScriptObject* input;
        ByteArrayObject* written;
    };

    // Runs `body` with fresh streams, the reader over `source`; the error it threw.
    int32_t withStreams(const Bytes& source, const std::function<void(Streams&)>& body, Bytes* out = nullptr)
    {
        ByteArrayObject* const written = byteArray({});
        ByteArrayObject* const read = byteArray(source);
        const int32_t error = errorIdOf(asMovie([&] {
            DataOutputWrapper writer(toplevel, written->byteArray());
            DataInputWrapper reader(toplevel, read->byteArray());
            auto* const output = static_cast<ObjectOutputObject*>(
                toplevel->constructObject(toplevel->getPlayerClass(pg::cid::ObjectOutput), ""));
            auto* const input = static_cast<ObjectInputObject*>(
                toplevel->constructObject(toplevel->getPlayerClass(pg::cid::ObjectInput), ""));
            output->setStream(static_cast<OvrikObjectOutput*>(&writer));
            input->setStream(static_cast<OvrikObjectInput*>(&reader));
            Streams streams{output, input, written};
            body(streams);
        }));
        if (out) {
            const ByteArray& bytes = written->byteArray();
            *out = Bytes(bytes.buffer(), bytes.buffer() + bytes.length());
        }
        return error;
    }
    Atom call(ScriptObject* object, const char* method, const char* signature = "", ...)
    {
        va_list args;
        va_start(args, signature);
        Atom argv[4] = {};
        for (int k = 0; signature[k]; ++k)
            argv[k] = va_arg(args, Atom);
        va_end(args);
        switch (std::strlen(signature)) {
        case 0:
            return toplevel->callPublicMethod(object->atom(), str(method), "");
        case 1:
            return toplevel->callPublicMethod(object->atom(), str(method), "a", argv[0]);
        case 2:
            return toplevel->callPublicMethod(object->atom(), str(method), "aa", argv[0], argv[1]);
        default:
            return toplevel->callPublicMethod(object->atom(), str(method), "aaa", argv[0], argv[1], argv[2]);
        }
    }
    Atom property(ScriptObject* object, const char* name) { return toplevel->getPublicProperty(object->atom(), str(name)); }
    void setProperty(ScriptObject* object, const char* name, Atom value)
    {
        toplevel->setPublicProperty(object, str(name), value);
    }
};

TEST_F(ObjectEncodingNativesTest, TheStreamsNatives)
{
    struct Case {
        const char* name;
        const char* source;
        std::function<void(Streams&)> body;
        int32_t error;
        const char* written;
    };
    const std::vector<Case> cases = {
        {"objectEncoding 1 keeps the encoding", "",
         [&](Streams& s) {
             setProperty(s.output, "objectEncoding", i(0));
             EXPECT_EQ(errorIdOf(asMovie([&] { setProperty(s.output, "objectEncoding", i(1)); })), 2008);
             EXPECT_EQ(property(s.output, "objectEncoding"), i(0));
             EXPECT_EQ(errorIdOf(asMovie([&] { setProperty(s.input, "objectEncoding", i(1)); })), 2008);
             EXPECT_EQ(property(s.input, "objectEncoding"), i(3));
         },
         0, ""},
        {"endian is compared exactly", "",
         [&](Streams& s) {
             EXPECT_EQ(errorIdOf(asMovie([&] { setProperty(s.output, "endian", this->s("LITTLEENDIAN")); })), 2008);
             EXPECT_EQ(errorIdOf(asMovie([&] { setProperty(s.input, "endian", nullStringAtom); })), 2007);
             setProperty(s.output, "endian", this->s("littleEndian"));
             EXPECT_EQ(canonical(property(s.output, "endian")), "'littleEndian'");
             call(s.output, "writeShort", "a", i(1));
         },
         0, "01 00"},
        {"writeShort keeps the low 16 bits", "",
         [&](Streams& s) { call(s.output, "writeShort", "a", i(0x12345)); }, 0, "23 45"},
        {"readShort of FF FE", "FF FE",
         [&](Streams& s) { EXPECT_EQ(call(s.input, "readShort"), i(-2)); }, 0, ""},
        {"readBytes with length 0 reads the rest", "01 02 03",
         [&](Streams& s) {
             call(s.input, "readByte");
             ByteArrayObject* target = byteArray({});
             call(s.input, "readBytes", "aaa", target->atom(), i(0), i(0));
             EXPECT_EQ(target->byteArray().length(), 2u);
             EXPECT_EQ(property(s.input, "bytesAvailable"), i(0));
         },
         0, ""},
        {"readBytes into null", "01",
         [&](Streams& s) { call(s.input, "readBytes", "a", nullObjectAtom); }, 2007, ""},
        {"writeBytes from an offset to the end", "",
         [&](Streams& s) { call(s.output, "writeBytes", "aa", byteArray(hex("01 02 03 04"))->atom(), i(2)); }, 0,
         "03 04"},
        {"readObject at encoding 0 decodes AMF3", "04 05",
         [&](Streams& s) {
             setProperty(s.input, "objectEncoding", i(0));
             EXPECT_EQ(call(s.input, "readObject"), i(5));
         },
         0, ""},
        {"writeObject is AMF3", "", [&](Streams& s) { call(s.output, "writeObject", "a", i(5)); }, 0, "04 05"},
        {"writeUTF of null", "", [&](Streams& s) { call(s.output, "writeUTF", "a", nullStringAtom); }, 2007, ""},
        {"readDouble past the end", "01", [&](Streams& s) { call(s.input, "readDouble"); }, 2030, ""},
    };
    for (const Case& c : cases) {
        Bytes out;
        EXPECT_EQ(withStreams(hex(c.source), c.body, &out), c.error) << c.name;
        EXPECT_EQ(hexOf(out), c.written) << c.name;
    }
}

TEST_F(ObjectEncodingNativesTest, DynamicPropertyOutputAndObjectEncoding)
{
    ByteArrayObject* const written = byteArray({});
    const int32_t error = errorIdOf(asMovie([&] {
        DataOutputWrapper writer(toplevel, written->byteArray());
        auto* const output = static_cast<DynamicPropertyOutputObject*>(
            toplevel->constructObject(toplevel->getPlayerClass(pg::cid::DynamicPropertyOutput), ""));
        output->setStream(static_cast<OvrikObjectOutput*>(&writer));
        call(output, "writeDynamicProperty", "aa", nullStringAtom, i(1));
    }));
    EXPECT_EQ(error, 2007);
    EXPECT_EQ(written->byteArray().length(), 0u);

    ClassClosure* const encoding = toplevel->getPlayerClass(pg::cid::ObjectEncoding);
    EXPECT_EQ(errorIdOf(asMovie([&] { toplevel->constructObject(encoding, ""); })), 2012);
    EXPECT_EQ(get(encoding->atom(), "AMF0"), i(0));
    EXPECT_EQ(get(encoding->atom(), "DEFAULT"), i(3));
    EXPECT_EQ(get(encoding->atom(), "dynamicPropertyWriter"), nullObjectAtom);
}

TEST_F(ObjectEncodingNativesTest, TheHandOvers)
{
    // An externalizable class writes its own body in AMF3 and reads it back.
    registerAlias("journal", moduleClass("Journal"));
    ScriptObject* const journal = make("Journal");
    set(journal, "count", i(7));
    set(journal, "note", s("hi"));
    set(journal, "extra", i(1));
    const Bytes amf3 = write(journal->atom(), kAmf3);
    EXPECT_EQ(hexOf(amf3), "0A 0F 0F 6A 6F 75 72 6E 61 6C 00 00 00 07 06 05 68 69");
    const Atom back = read(amf3, kAmf3);
    EXPECT_EQ(get(back, "count"), i(7));
    EXPECT_EQ(canonical(get(back, "note")), "'hi'");

    // AMF0 carries its dynamic part alone.
    const Atom classic = read(write(journal->atom(), kAmf0), kAmf0);
    EXPECT_EQ(get(classic, "count"), i(0));
    EXPECT_EQ(get(classic, "extra"), i(1));

    // A registered dynamic-property writer's properties are the dynamic part.
    ClassClosure* const encoding = toplevel->getPlayerClass(pg::cid::ObjectEncoding);
    ScriptObject* const writer = make("OnlyProperties");
    set(encoding, "dynamicPropertyWriter", writer->atom());
    const Atom only = read(write(object({{"x", i(5)}})->atom(), kAmf3), kAmf3);
    set(encoding, "dynamicPropertyWriter", nullObjectAtom);
    EXPECT_EQ(canonical(only), canonical(object({{"only", i(1)}})->atom()));
}

} // namespace
} // namespace ovrik::test
