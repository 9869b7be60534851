// ByteArray and CompressionAlgorithm in a toplevel over the built-in block, with a
// debugger object and without one, reached as compiled code reaches them: the natives
// by their dispatch ids through the generated thunks (with their declared defaults), the
// interface methods through ByteArray's class entry, the compiled methods, and the
// errors as the real error objects.
//
// Expected bytes and numbers are written here, never computed by the test: integers as
// their two's-complement bytes by hand, 0x3DCCCCCD as the IEEE 754 single nearest 0.1
// (worked by hand, checked once with Python's struct.pack(">f", 0.1)), UTF-8 by the
// rules of RFC 3629, and the zlib header 78 DA of level 9 by RFC 1950 (0x78DA is a
// multiple of 31 with the level bits 11).
#include "vm/library/tests/CompiledLibraryFixture.h"

#include "vm/builtins/ByteArray.h"
#include "vm/builtins/ObjectClass.h"
#include "vm/core/CodeContext.h"
#include "vm/core/CompatibilityFlags.h"
#include "vm/core/MethodFrame.h"
#include "vm/exec/NativeMethodEntry.h"
#include "vm/exec/MachineTypes.h"
#include "vm/exec/glue/AotLateBound.h"

#include "vm/library/builtin_compiled.h"
#include "vm/library/builtin_ids.h"
#include "vm/library/builtin_module.h"

#include <string>
#include <vector>

namespace ovrik::test {
namespace {

namespace b = ovrik::builtin;
namespace bc = ovrik::builtin::compiled;

class CompiledByteArrayTest : public CompiledLibraryTest {
protected:
    ByteArrayClass* byteArrayClass() { return static_cast<ByteArrayClass*>(toplevel->byteArrayClass()); }
    // new ByteArray()
    ByteArrayObject* newByteArray() { return atomPtr<ByteArrayObject>(construct(byteArrayClass())); }

    // The method at dispatch id `disp` of ByteArray, called on `receiver` with `args`.
    ArgWord callDisp(uint32_t disp, ScriptObject* receiver, std::vector<ArgWord> args = {})
    {
        std::vector<ArgWord> argv{wordOfPointer(receiver)};
        argv.insert(argv.end(), args.begin(), args.end());
        return receiver->vtable()->methodEnv(disp - 1)->callTyped(int32_t(args.size()), argv.data());
    }
    std::string hex(ByteArrayObject* o)
    {
        std::string out;
        char digits[4];
        const ByteArray& a = o->byteArray();
        for (uint32_t i = 0; i < a.length(); ++i) {
            std::snprintf(digits, sizeof digits, i ? " %02X" : "%02X", a.buffer()[i]);
            out += digits;
        }
        return out;
    }
    String* latin1(const char* s) { return core.internStringLatin1(s); }

    // What `raise` throws: the error's class name and number.
    template <class Raise>
    std::string thrown(Raise raise)
    {
        ErrorObject* error = errorOf(caught(raise));
        if (!error)
            return "not an error object";
        return coretest::text(error->traits()->name()) + " " + std::to_string(error->m_slots._errorID);
    }
};

TEST_P(CompiledByteArrayTest, EveryMemberButTheConstructorAndTheCompressionMethodsHasANativeRow)
{
    const uint32_t natives[] = {
        b::mid::ByteArray_static_get_defaultObjectEncoding, b::mid::ByteArray_static_set_defaultObjectEncoding,
        b::mid::ByteArray_readBytes, b::mid::ByteArray_writeBytes, b::mid::ByteArray_writeBoolean,
        b::mid::ByteArray_writeByte, b::mid::ByteArray_writeShort, b::mid::ByteArray_writeInt,
        b::mid::ByteArray_writeUnsignedInt, b::mid::ByteArray_writeFloat, b::mid::ByteArray_writeDouble,
        b::mid::ByteArray_writeMultiByte, b::mid::ByteArray_writeUTF, b::mid::ByteArray_writeUTFBytes,
        b::mid::ByteArray_readBoolean, b::mid::ByteArray_readByte, b::mid::ByteArray_readUnsignedByte,
        b::mid::ByteArray_readShort, b::mid::ByteArray_readUnsignedShort, b::mid::ByteArray_readInt,
        b::mid::ByteArray_readUnsignedInt, b::mid::ByteArray_readFloat, b::mid::ByteArray_readDouble,
        b::mid::ByteArray_readMultiByte, b::mid::ByteArray_readUTF, b::mid::ByteArray_readUTFBytes,
        b::mid::ByteArray_get_length, b::mid::ByteArray_set_length, b::mid::ByteArray_writeObject,
        b::mid::ByteArray_readObject, b::mid::ByteArray__compress, b::mid::ByteArray__uncompress,
        b::mid::ByteArray__toString, b::mid::ByteArray_get_bytesAvailable, b::mid::ByteArray_get_position,
        b::mid::ByteArray_set_position, b::mid::ByteArray_get_objectEncoding, b::mid::ByteArray_set_objectEncoding,
        b::mid::ByteArray_get_endian, b::mid::ByteArray_set_endian, b::mid::ByteArray_clear,
    };
    ASSERT_EQ(std::size(natives), 41u);
    const uint32_t compiled[] = {b::mid::ByteArray_iinit,      b::mid::ByteArray_compress, b::mid::ByteArray_uncompress,
                                 b::mid::ByteArray_deflate,    b::mid::ByteArray_inflate,  b::mid::ByteArray_toString,
                                 b::mid::CompressionAlgorithm_iinit};
    auto hasRow = [](uint32_t id) {
        for (const NativeMethodEntry* row = b::nativeMethods; row->methodId != -1; ++row)
            if (uint32_t(row->methodId) == id)
                return true;
        return false;
    };
    for (const uint32_t id : natives)
        EXPECT_TRUE(hasRow(id)) << "method " << id;
    for (const uint32_t id : compiled)
        EXPECT_FALSE(hasRow(id)) << "method " << id;
}

TEST_P(CompiledByteArrayTest, TheNativesRunThroughTheirThunksWithTheirDefaults)
{
    ByteArrayObject* o = newByteArray();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->vtable(), byteArrayClass()->ivtable());
    callDisp(b::disp::ByteArray_writeInt, o, {wordOfInt(16909060)});
    callDisp(b::disp::ByteArray_writeShort, o, {wordOfInt(-2)});
    callDisp(b::disp::ByteArray_writeByte, o, {wordOfInt(0x80)});
    // A Boolean word other than 0 is true.
    callDisp(b::disp::ByteArray_writeBoolean, o, {ArgWord(2)});
    callDisp(b::disp::ByteArray_writeFloat, o, {wordOfDouble(0.1)});
    EXPECT_EQ(hex(o), "01 02 03 04 FF FE 80 01 3D CC CC CD");
    EXPECT_EQ(uintOfWord(callDisp(b::disp::ByteArray_get_length, o)), 12u);
    EXPECT_EQ(uintOfWord(callDisp(b::disp::ByteArray_get_position, o)), 12u);

    callDisp(b::disp::ByteArray_set_position, o, {wordOfUint(0)});
    EXPECT_EQ(intOfWord(callDisp(b::disp::ByteArray_readInt, o)), 16909060);
    EXPECT_EQ(intOfWord(callDisp(b::disp::ByteArray_readShort, o)), -2);
    EXPECT_EQ(intOfWord(callDisp(b::disp::ByteArray_readByte, o)), -128);
    EXPECT_NE(callDisp(b::disp::ByteArray_readBoolean, o), 0u);
    EXPECT_EQ(doubleOfWord(callDisp(b::disp::ByteArray_readFloat, o)), 0.100000001490116119384765625);
    EXPECT_EQ(uintOfWord(callDisp(b::disp::ByteArray_get_bytesAvailable, o)), 0u);
    // A position beyond the length leaves nothing available.
    callDisp(b::disp::ByteArray_set_position, o, {wordOfUint(100)});
    EXPECT_EQ(uintOfWord(callDisp(b::disp::ByteArray_get_bytesAvailable, o)), 0u);

    // readBytes and writeBytes with their offset and length left out.
    ByteArrayObject* copy = newByteArray();
    callDisp(b::disp::ByteArray_set_position, o, {wordOfUint(8)});
    callDisp(b::disp::ByteArray_readBytes, o, {wordOfPointer(copy)});
    EXPECT_EQ(hex(copy), "3D CC CC CD");
    // Reading into `copy` left its position at 0: the write covers what it read.
    callDisp(b::disp::ByteArray_writeBytes, copy, {wordOfPointer(o)});
    EXPECT_EQ(hex(copy), "01 02 03 04 FF FE 80 01 3D CC CC CD");

    callDisp(b::disp::ByteArray_set_length, o, {wordOfUint(3)});
    EXPECT_EQ(hex(o), "01 02 03");
    callDisp(b::disp::ByteArray_set_endian, o, {wordOfPointer(latin1("littleEndian"))});
    EXPECT_EQ(text(stringAtom(pointerOfWord<String>(callDisp(b::disp::ByteArray_get_endian, o)))), "littleEndian");
    callDisp(b::disp::ByteArray_set_objectEncoding, o, {wordOfUint(0)});
    EXPECT_EQ(uintOfWord(callDisp(b::disp::ByteArray_get_objectEncoding, o)), 0u);
    callDisp(b::disp::ByteArray_clear, o);
    EXPECT_EQ(o->get_length(), 0u);

    // The class's default object encoding, stored without a check.
    ClassClosure* cls = byteArrayClass();
    EXPECT_EQ(uintOfWord(callDisp(b::disp::ByteArray_static_get_defaultObjectEncoding, cls)), 3u);
    callDisp(b::disp::ByteArray_static_set_defaultObjectEncoding, cls, {wordOfUint(7)});
    EXPECT_EQ(newByteArray()->get_objectEncoding(), 7u);
    callDisp(b::disp::ByteArray_static_set_defaultObjectEncoding, cls, {wordOfUint(3)});
}

TEST_P(CompiledByteArrayTest, InterfaceCallsReachTheNativesThroughTheClassEntry)
{
    ByteArrayObject* o = newByteArray();
    MethodEnv* env = someEnv();
    const String* text = core.newStringUTF8("\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
    aotCallInterface(env, o, b::ifn::IDataOutput_writeUTF, wordOfPointer(text));
    aotCallInterface(env, o, b::ifn::IDataOutput_set_endian, wordOfPointer(latin1("littleEndian")));
    aotCallInterface(env, o, b::ifn::IDataOutput_writeInt, wordOfInt(16909060));
    aotCallInterface(env, o, b::ifn::IDataOutput_writeDouble, wordOfDouble(-1.5));
    EXPECT_EQ(hex(o), "00 09 C3 A9 E4 B8 AD F0 9F 98 80 04 03 02 01 00 00 00 00 00 00 F8 BF");
    EXPECT_EQ(uintOfWord(aotCallInterface(env, o, b::ifn::IDataInput_get_bytesAvailable)), 0u);

    o->set_position(0);
    aotCallInterface(env, o, b::ifn::IDataInput_set_endian, wordOfPointer(latin1("bigEndian")));
    String* back = pointerOfWord<String>(aotCallInterface(env, o, b::ifn::IDataInput_readUTF));
    EXPECT_TRUE(back->equals(text));
    aotCallInterface(env, o, b::ifn::IDataOutput_set_endian, wordOfPointer(latin1("littleEndian")));
    EXPECT_EQ(intOfWord(aotCallInterface(env, o, b::ifn::IDataInput_readInt)), 16909060);
    EXPECT_EQ(doubleOfWord(aotCallInterface(env, o, b::ifn::IDataInput_readDouble)), -1.5);
    EXPECT_EQ(uintOfWord(aotCallInterface(env, o, b::ifn::IDataInput_get_objectEncoding)), 3u);
}

TEST_P(CompiledByteArrayTest, CompiledMethodsCompressAndDescribe)
{
    ByteArrayObject* o = newByteArray();
    const std::string text = "ByteArray, ByteArray, ByteArray";
    for (char c : text)
        o->writeByte(c);
    // compress() and uncompress() with their default, the zlib format.
    callMethod(o->atom(), "compress");
    EXPECT_EQ(hex(o).substr(0, 5), "78 DA");
    EXPECT_EQ(o->get_position(), o->get_length());
    callMethod(o->atom(), "uncompress");
    EXPECT_EQ(o->get_position(), 0u);
    EXPECT_EQ(this->text(callMethod(o->atom(), "toString")), text);

    // deflate() is raw (no zlib header), and inflate() undoes it.
    callDisp(b::disp::ByteArray_deflate, o);
    EXPECT_NE(hex(o).substr(0, 5), "78 DA");
    callDisp(b::disp::ByteArray_inflate, o);
    EXPECT_EQ(this->text(callMethod(o->atom(), "toString")), text);
    // A raw stream read as zlib is not a valid stream.
    callMethod(o->atom(), "compress", {str("deflate")});
    EXPECT_EQ(thrown([&] { callMethod(o->atom(), "uncompress"); }), "IOError 2058");
    // And a zlib stream read as raw deflate.
    callDisp(b::disp::ByteArray_inflate, o);
    callMethod(o->atom(), "compress");
    const std::string zlib = hex(o);
    EXPECT_EQ(thrown([&] { callDisp(b::disp::ByteArray_inflate, o); }), "IOError 2058");
    EXPECT_EQ(hex(o), zlib);
    EXPECT_EQ(thrown([&] { callDisp(b::disp::ByteArray_compress, o, {wordOfPointer(latin1("lzma"))}); }),
              "IOError 2058");

    // The constants of CompressionAlgorithm, set by its class initialiser.
    ClassClosure* algorithms = definedClass("vello.utils", "CompressionAlgorithm", b::slot::CompressionAlgorithm);
    ASSERT_NE(algorithms, nullptr);
    EXPECT_EQ(this->text(get(algorithms->atom(), "ZLIB")), "zlib");
    EXPECT_EQ(this->text(get(algorithms->atom(), "DEFLATE")), "deflate");
    EXPECT_TRUE(isObject(construct(algorithms)));
}

TEST_P(CompiledByteArrayTest, FailuresRaiseTheirErrorObjects)
{
    ByteArrayObject* o = newByteArray();
    o->writeByte(1);
    o->set_position(0);
    struct Case {
        const char* what;
        std::function<void()> raise;
        const char* error;
    };
    const Case cases[] = {
        {"readInt of one byte", [&] { callDisp(b::disp::ByteArray_readInt, o); }, "EOFError 2030"},
        {"readObject", [&] { callDisp(b::disp::ByteArray_readObject, o); }, "ArgumentError 1508"},
        {"writeObject", [&] { callDisp(b::disp::ByteArray_writeObject, o, {wordOfAtom(nullObjectAtom)}); },
         "ArgumentError 1508"},
        {"readMultiByte with a null charSet",
         [&] { callDisp(b::disp::ByteArray_readMultiByte, o, {wordOfUint(1), wordOfPointer(nullptr)}); },
         "TypeError 2007"},
        {"endian of another case",
         [&] { callDisp(b::disp::ByteArray_set_endian, o, {wordOfPointer(latin1("LITTLEENDIAN"))}); },
         "ArgumentError 2008"},
        {"objectEncoding 2", [&] { callDisp(b::disp::ByteArray_set_objectEncoding, o, {wordOfUint(2)}); },
         "ArgumentError 2008"},
        {"uncompress of one byte", [&] { callMethod(o->atom(), "uncompress"); }, "IOError 2058"},
        {"compress with a null algorithm", [&] { callDisp(b::disp::ByteArray_compress, o, {wordOfPointer(nullptr)}); },
         "TypeError 2007"},
        {"writeBytes past the source", [&] { callDisp(b::disp::ByteArray_writeBytes, o, {wordOfPointer(o), wordOfUint(20)}); },
         "RangeError 2006"},
        {"a huge length", [&] { callDisp(b::disp::ByteArray_set_length, o, {wordOfUint(4294967295u)}); },
         "MemoryError 1000"},
        {"toString on null",
         [&] { bc::ByteArray_toString(nullptr, o->vtable()->methodEnv(b::disp::ByteArray_toString - 1)); },
         "TypeError 1009"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(thrown(c.raise), c.error) << c.what;
    EXPECT_EQ(hex(o), "01");
    EXPECT_EQ(o->get_position(), 0u);
}

TEST_P(CompiledByteArrayTest, InAndHasOwnPropertyAnswerForTheBytes)
{
    ByteArrayObject* o = newByteArray();
    for (int i = 0; i < 6; ++i)
        o->writeByte(i);
    auto* objects = static_cast<ObjectClass*>(toplevel->objectClass());
    struct Case {
        const char* name;
        bool expected;
    };
    const Case cases[] = {{"5", true}, {"6", false}, {"foo", false}, {"length", true}, {"0", true}};
    for (const int level : {0, CompatibilityFlags::kCurrentLevel}) {
        CodeContext* context = new (gc()) CodeContext(nullptr, CompatibilityFlags::create(gc(), level));
        MethodFrame frame;
        frame.enter(&core, context);
        for (const Case& c : cases) {
            EXPECT_EQ(toplevel->inOperator(str(c.name), o->atom()), c.expected ? trueAtom : falseAtom)
                << "\"" << c.name << "\" in, level " << level;
            EXPECT_EQ(objects->_hasOwnProperty(o->atom(), latin1(c.name)), c.expected)
                << "hasOwnProperty(\"" << c.name << "\"), level " << level;
        }
        // Read and written by index name as compiled code does.
        EXPECT_EQ(get(o->atom(), "5"), makeIntAtom(5));
        set(o->atom(), "7", makeIntAtom(300));
        EXPECT_EQ(o->get_length(), 8u);
        EXPECT_EQ(get(o->atom(), "7"), makeIntAtom(44));
        o->set_length(6);
        frame.exit(&core);
    }
}

INSTANTIATE_TEST_SUITE_P(Debugger, CompiledByteArrayTest, ::testing::Bool(), debuggerName);

} // namespace
} // namespace ovrik::test
