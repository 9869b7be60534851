// ByteArray's buffer (growth, length, clearing, adopted bytes), its indexed access and
// property tests, compression, text, and domain memory, in a toplevel over the built-in
// block.
//
// Expected bytes are written here, never computed by the test: the zlib and raw deflate
// streams below are put together by hand from RFC 1950 and RFC 1951 (a stored block:
// the final-block bit and type 00, LEN, its complement NLEN, the bytes; the zlib header
// 78 01 whose check bits make 0x7801 a multiple of 31, and the Adler-32 of "hello",
// 0x062C0215, summed by hand), and the level-9 zlib header 78 DA the same way.
#include "vm/builtins/tests/ByteArrayTestFixture.h"

#include "vm/core/AvmCore.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/Toplevel.h"

#include "memory/GC.h"
#include "memory/GCObject.h"
#include "memory/GCWeakRef.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

// The domains are only named, never read.
Domain* fakeDomain()
{
    return reinterpret_cast<Domain*>(uintptr_t(16));
}

// A subscriber that, each time it is told of new memory, first reads every byte of the
// memory it was told of before: the sanitizer catches a buffer freed before the news.
class ReadingSubscriber final : public Gelmo::GCFinalizedObject, public GlobalMemorySubscriber {
public:
    void setGlobalMemory(uint8_t* base, uint32_t size) override
    {
        for (uint32_t i = 0; i < m_size; ++i)
            m_sum += m_base[i];
        m_base = base;
        m_size = size;
        ++m_told;
    }

    uint8_t* m_base = nullptr;
    uint32_t m_size = 0;
    uint32_t m_told = 0;
    uint32_t m_sum = 0;
};

class ByteArrayBufferTest : public ByteArrayTest {
protected:
    ReadingSubscriber* readingSubscriber() { return new (gc()) ReadingSubscriber(); }
};

TEST_F(ByteArrayBufferTest, ANewArrayIsEmptyBigEndianInTheClassesEncoding)
{
    ByteArrayObject* o = object();
    EXPECT_EQ(o->get_length(), 0u);
    EXPECT_EQ(o->get_position(), 0u);
    EXPECT_EQ(o->get_bytesAvailable(), 0u);
    EXPECT_EQ(text(o->get_endian()), "bigEndian");
    EXPECT_EQ(o->get_objectEncoding(), 3u);
    EXPECT_EQ(o->byteArray().buffer(), nullptr);
    byteArrayClass->set_defaultObjectEncoding(0);
    EXPECT_EQ(object()->get_objectEncoding(), 0u);
    byteArrayClass->set_defaultObjectEncoding(3);
}

TEST_F(ByteArrayBufferTest, GrowthDoublesFromAMinimumAndStopsBelowTheLimit)
{
    struct Case {
        uint32_t capacity;
        uint64_t request;
        uint64_t grown;
    };
    const Case cases[] = {
        {0, 1, 4096},
        {0, 5000, 5000},
        {4096, 4097, 8192},
        {4096, 10000, 10000},
        {100, 150, 4096},
        // Doubling 2 GB or more passes 32 bits: the largest buffer allowed is taken.
        {2147483648u, 2147483649u, 4294959103u},
        {3000000000u, 3000000001u, 4294959103u},
        {3000000000u, 4294959103u, 4294959103u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ByteArray::grownCapacity(c.capacity, c.request), c.grown) << c.capacity << " for " << c.request;

    ByteArray& one = array();
    one.writeByte(1);
    EXPECT_EQ(one.capacity(), 4096u);
    ByteArray& many = array();
    const std::vector<uint8_t> bytes(5000, 7);
    many.write(bytes.data(), 5000);
    EXPECT_EQ(many.capacity(), 5000u);
    many.writeByte(1);
    EXPECT_EQ(many.capacity(), 10000u);
}

TEST_F(ByteArrayBufferTest, RequestsPastTheLimitAreMemoryErrors)
{
    ByteArray& a = array({1, 2});
    EXPECT_EQ(outcome([&] { a.setLength(4294959104u); }), "MemoryError 1000");
    // Position and count summed in 64 bits: no wrap to a small size.
    a.setPosition(4294967295u);
    EXPECT_EQ(outcome([&] { a.writeInt(1); }), "MemoryError 1000");
    a.setPosition(4294959100u);
    EXPECT_EQ(outcome([&] { a.writeInt(1); }), "MemoryError 1000");
    EXPECT_EQ(hex(a), "01 02");
    ByteArrayObject* o = object();
    EXPECT_EQ(outcome([&] { o->setUintProperty(4294967294u, makeIntAtom(1)); }), "MemoryError 1000");
    EXPECT_EQ(o->get_length(), 0u);
}

TEST_F(ByteArrayBufferTest, WritingPastTheEndFillsTheGapWithZeros)
{
    ByteArray& a = array();
    a.setPosition(100);
    a.writeByte(0x5A);
    ASSERT_EQ(a.length(), 101u);
    EXPECT_EQ(hex(a.buffer() + 97, 4), "00 00 00 5A");
    for (uint32_t i = 0; i < 100; ++i)
        ASSERT_EQ(a.buffer()[i], 0) << i;
}

TEST_F(ByteArrayBufferTest, TheLengthMovesAPositionBeyondItAndKeepsTheCapacity)
{
    ByteArrayObject* o = object();
    o->set_length(100);
    o->set_position(50);
    o->set_length(10);
    EXPECT_EQ(o->get_position(), 10u);
    EXPECT_EQ(o->byteArray().capacity(), 4096u);
    // Bytes cut off come back with a longer length.
    ByteArray& a = array({1, 2, 3, 4});
    a.setLength(2);
    a.setLength(4);
    EXPECT_EQ(hex(a), "01 02 03 04");
    // A position beyond the length stays as it is, and reads nothing.
    o->set_position(1000);
    EXPECT_EQ(o->get_position(), 1000u);
    EXPECT_EQ(o->get_bytesAvailable(), 0u);
}

TEST_F(ByteArrayBufferTest, ClearDropsTheBuffer)
{
    ByteArray& a = array({1, 2, 3});
    a.setPosition(2);
    a.clear();
    EXPECT_EQ(a.length(), 0u);
    EXPECT_EQ(a.position(), 0u);
    EXPECT_EQ(a.capacity(), 0u);
    EXPECT_EQ(a.buffer(), nullptr);
    a.writeByte(9);
    EXPECT_EQ(hex(a), "09");
}

TEST_F(ByteArrayBufferTest, AdoptedBytesAreCopiedOnTheFirstChange)
{
    uint8_t outside[] = {1, 2, 3, 4};
    const char owner = 0;
    ByteArrayObject* o = object({9});
    ByteArray& a = o->byteArray();
    a.attachExternalBuffer(&owner, outside, 4);
    EXPECT_EQ(a.buffer(), outside);
    EXPECT_EQ(a.copyOnWriteOwner(), &owner);
    EXPECT_EQ(a.ownedCapacity(), 0u);
    EXPECT_EQ(o->bytesUsed(), o->ScriptObject::bytesUsed());
    EXPECT_EQ(a.readInt(), 16909060);

    // An indexed store writes a copy, never the owner's bytes.
    o->setUintProperty(0, makeIntAtom(0x7F));
    EXPECT_EQ(outside[0], 1);
    EXPECT_EQ(hex(a), "7F 02 03 04");
    EXPECT_EQ(a.copyOnWriteOwner(), nullptr);
    EXPECT_EQ(a.capacity(), 4096u);
    EXPECT_EQ(o->bytesUsed(), o->ScriptObject::bytesUsed() + 4096);

    // Without an owner a marker of its own stands for it; a write copies as well.
    a.attachExternalBuffer(nullptr, outside, 4);
    EXPECT_NE(a.copyOnWriteOwner(), nullptr);
    a.setPosition(4);
    a.writeByte(5);
    EXPECT_EQ(hex(a), "01 02 03 04 05");
    EXPECT_EQ(hex(outside, 4), "01 02 03 04");

    // A typed write that stays within the adopted bytes copies them first as well, also
    // once a failed decompression has put them back.
    a.attachExternalBuffer(&owner, outside, 4);
    EXPECT_EQ(outcome([&] { a.uncompress(ByteArray::Algorithm::Zlib); }), "IOError 2058");
    EXPECT_EQ(a.buffer(), outside);
    EXPECT_EQ(a.copyOnWriteOwner(), &owner);
    a.setPosition(0);
    a.writeShort(0x0A0B);
    a.writeDouble(0.0);
    EXPECT_EQ(hex(a), "0A 0B 00 00 00 00 00 00 00 00");
    EXPECT_EQ(hex(outside, 4), "01 02 03 04");
    EXPECT_EQ(a.copyOnWriteOwner(), nullptr);
}

// A buffer counted outside the array: its bytes live in the plain heap and are freed
// when the last count goes, so a read after that is the sanitizer's to catch.
struct CountedBytes {
    explicit CountedBytes(std::initializer_list<uint8_t> bytes)
        : data(new uint8_t[bytes.size()])
        , size(uint32_t(bytes.size()))
    {
        std::copy(bytes.begin(), bytes.end(), data);
    }
    ~CountedBytes() { delete[] data; }
    // The count the array takes over.
    CountedBytes* share()
    {
        ++counts;
        return this;
    }
    static void release(void* owner)
    {
        auto* const bytes = static_cast<CountedBytes*>(owner);
        if (--bytes->counts == 0) {
            delete[] bytes->data;
            bytes->data = nullptr;
        }
    }
    void attachTo(ByteArray& a) { a.attachSharedBuffer(share(), &CountedBytes::release, data, size); }

    uint8_t* data;
    uint32_t size;
    // The owner's own count and those it gave out.
    int32_t counts = 1;
};

TEST_F(ByteArrayBufferTest, ASharedBufferIsViewedUntilTheArrayLetsGoOfItsCount)
{
    // The zlib stream of "hello" (the stored block of the decompression cases).
    const std::initializer_list<uint8_t> hello = {0x78, 0x01, 0x01, 0x05, 0x00, 0xFA, 0xFF, 'h', 'e', 'l',
                                                  'l',  'o',  0x06, 0x2C, 0x02, 0x15};
    struct Case {
        const char* what;
        std::function<void(ByteArrayObject*, CountedBytes&)> action;
        // The contents afterwards, and whether the array still holds its count.
        const char* contents;
        bool held;
    };
    const Case cases[] = {
        {"reading", [](ByteArrayObject* o, CountedBytes&) { o->byteArray().readInt(); },
         "78 01 01 05 00 FA FF 68 65 6C 6C 6F 06 2C 02 15", true},
        {"an indexed store copies first",
         [](ByteArrayObject* o, CountedBytes&) { o->setUintProperty(0, makeIntAtom(0x11)); },
         "11 01 01 05 00 FA FF 68 65 6C 6C 6F 06 2C 02 15", false},
        {"its own bytes appended read the shared ones while copying",
         [](ByteArrayObject* o, CountedBytes&) {
             o->byteArray().setPosition(16);
             o->writeBytes(o, 7, 5);
         },
         "78 01 01 05 00 FA FF 68 65 6C 6C 6F 06 2C 02 15 68 65 6C 6C 6F", false},
        {"a failed decompression puts the view back",
         [this](ByteArrayObject* o, CountedBytes&) {
             o->byteArray().setLength(4);
             EXPECT_EQ(outcome([&] { o->byteArray().uncompress(ByteArray::Algorithm::Zlib); }), "IOError 2058");
         },
         "78 01 01 05", true},
        {"a decompression reads the view to its end",
         [](ByteArrayObject* o, CountedBytes&) { o->byteArray().uncompress(ByteArray::Algorithm::Zlib); },
         "68 65 6C 6C 6F", false},
        {"a compression",
         [](ByteArrayObject* o, CountedBytes&) {
             o->byteArray().compress(ByteArray::Algorithm::Zlib);
             o->byteArray().uncompress(ByteArray::Algorithm::Zlib);
         },
         "78 01 01 05 00 FA FF 68 65 6C 6C 6F 06 2C 02 15", false},
        {"clear", [](ByteArrayObject* o, CountedBytes&) { o->clear(); }, "", false},
        {"adopting other bytes",
         [](ByteArrayObject* o, CountedBytes&) {
             static uint8_t other[] = {7};
             o->byteArray().attachExternalBuffer(nullptr, other, 1);
         },
         "07", false},
        {"sharing the same buffer again keeps one count",
         [](ByteArrayObject* o, CountedBytes& bytes) {
             bytes.attachTo(o->byteArray());
             o->byteArray().setLength(1);
         },
         "78", true},
    };
    for (const Case& c : cases) {
        CountedBytes bytes(hello);
        ByteArrayObject* o = object({9, 9});
        bytes.attachTo(o->byteArray());
        // The owner lets go: the array's count is the last, and its release frees the
        // bytes, so a read after it is caught.
        CountedBytes::release(&bytes);
        EXPECT_EQ(o->byteArray().buffer(), bytes.data) << c.what << ": viewed, not copied";
        EXPECT_EQ(o->byteArray().ownedCapacity(), 0u) << c.what;
        c.action(o, bytes);
        EXPECT_EQ(hex(o->byteArray()), c.contents) << c.what;
        EXPECT_EQ(bytes.counts, c.held ? 1 : 0) << c.what;
        EXPECT_EQ(bytes.data != nullptr, c.held) << c.what;
        EXPECT_EQ(o->byteArray().sharedBufferOwner() != nullptr, c.held) << c.what;
        if (c.held)
            o->byteArray().clear();
        EXPECT_EQ(bytes.counts, 0) << c.what;
    }

    // An array that dies gives its count back.
    CountedBytes bytes(hello);
    {
        ByteArray local(toplevel);
        bytes.attachTo(local);
        CountedBytes::release(&bytes);
        EXPECT_EQ(hex(local.buffer(), 2), "78 01") << "the array's count keeps the bytes";
    }
    EXPECT_EQ(bytes.counts, 0);
    EXPECT_EQ(bytes.data, nullptr);
}

TEST_F(ByteArrayBufferTest, IndexesReadAndWriteBytes)
{
    ByteArrayObject* o = object();
    EXPECT_EQ(o->getAtomProperty(makeIntAtom(0)), undefinedAtom);
    // 300 is 0x12C: the low 8 bits stay.
    o->setAtomProperty(makeIntAtom(2), makeIntAtom(300));
    EXPECT_EQ(hex(o->byteArray()), "00 00 2C");
    EXPECT_EQ(o->getAtomProperty(makeIntAtom(2)), makeIntAtom(44));
    EXPECT_EQ(o->getAtomProperty(makeIntAtom(3)), undefinedAtom);
    EXPECT_EQ(o->getAtomProperty(str("2")), makeIntAtom(44));
    o->setAtomProperty(str("1"), makeIntAtom(-1));
    EXPECT_EQ(o->getUintProperty(1), makeIntAtom(255));
    o->setUintProperty(0, core.doubleToAtom(257.9));
    EXPECT_EQ(hex(o->byteArray()), "01 FF 2C");
    // "01" spells no index: an ordinary name, which a sealed object refuses to store.
    EXPECT_EQ(o->getAtomProperty(str("01")), undefinedAtom);
    EXPECT_THROW(o->setAtomProperty(str("01"), makeIntAtom(1)), StreamError);
    EXPECT_EQ(hex(o->byteArray()), "01 FF 2C");
}

TEST_F(ByteArrayBufferTest, PropertyTestsFollowTheCallersSwitch)
{
    ByteArrayObject* o = object({1, 2, 3, 4, 5, 6});
    ScriptObject* prototype = byteArrayClass->prototypePtr();
    prototype->setAtomProperty(str("foo"), makeIntAtom(1));
    prototype->setAtomProperty(str("9"), makeIntAtom(1));
    const Multiname five(core.findPublicNamespace(), core.internStringLatin1("5"));
    const Multiname nine(core.findPublicNamespace(), core.internStringLatin1("9"));
    const Multiname foo(core.findPublicNamespace(), core.internStringLatin1("foo"));
    const Multiname bar(core.findPublicNamespace(), core.internStringLatin1("bar"));
    struct Case {
        const char* what;
        std::function<bool()> test;
        bool withSwitch;   // level 2 content: index names answer from the length
        bool withoutSwitch;
    };
    const Case cases[] = {
        {"has \"5\"", [&] { return o->hasAtomProperty(str("5")); }, true, true},
        {"has 5", [&] { return o->hasAtomProperty(makeIntAtom(5)); }, true, true},
        {"has 6, the length", [&] { return o->hasAtomProperty(makeIntAtom(6)); }, false, false},
        {"has \"9\", on the prototype", [&] { return o->hasAtomProperty(str("9")); }, false, true},
        {"has \"foo\", on the prototype", [&] { return o->hasAtomProperty(str("foo")); }, true, true},
        {"has \"bar\"", [&] { return o->hasAtomProperty(str("bar")); }, false, false},
        {"in \"5\"", [&] { return o->hasMultinameProperty(&five); }, true, true},
        {"in \"9\"", [&] { return o->hasMultinameProperty(&nine); }, false, true},
        // A sealed type answers no other name.
        {"in \"foo\"", [&] { return o->hasMultinameProperty(&foo); }, false, false},
        {"in \"bar\"", [&] { return o->hasMultinameProperty(&bar); }, false, false},
        {"index 5", [&] { return o->hasUintProperty(5); }, true, true},
        {"index 6", [&] { return o->hasUintProperty(6); }, false, false},
    };
    for (const Case& c : cases) {
        atLevel(CompatibilityFlags::kCurrentLevel, [&] { EXPECT_EQ(c.test(), c.withSwitch) << c.what << " with the switch"; });
        atLevel(0, [&] { EXPECT_EQ(c.test(), c.withoutSwitch) << c.what << " without the switch"; });
    }
}

TEST_F(ByteArrayBufferTest, CompressionRoundTripsInBothFormats)
{
    const std::string text = "hello, hello, hello, hello, byte arrays compress";
    for (const auto algorithm : {ByteArray::Algorithm::Zlib, ByteArray::Algorithm::Deflate}) {
        ByteArray& a = array();
        a.write(text.data(), uint32_t(text.size()));
        a.compress(algorithm);
        EXPECT_EQ(a.position(), a.length());
        EXPECT_LT(a.length(), text.size());
        if (algorithm == ByteArray::Algorithm::Zlib) {
            EXPECT_EQ(hex(a.buffer(), 2), "78 DA");
        }
        a.uncompress(algorithm);
        EXPECT_EQ(a.position(), 0u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.buffer()), a.length()), text);
    }
    // An empty array stays empty, with no buffer.
    ByteArray& empty = array();
    empty.compress(ByteArray::Algorithm::Zlib);
    empty.uncompress(ByteArray::Algorithm::Deflate);
    EXPECT_EQ(empty.length(), 0u);
    EXPECT_EQ(empty.buffer(), nullptr);
}

TEST_F(ByteArrayBufferTest, UncompressReadsStreamsWrittenByHandAndIgnoresWhatFollows)
{
    struct Case {
        const char* what;
        ByteArray::Algorithm algorithm;
        std::initializer_list<uint8_t> bytes;
        const char* result; // the bytes, or the error
    };
    const Case cases[] = {
        {"zlib, a stored block", ByteArray::Algorithm::Zlib,
         {0x78, 0x01, 0x01, 0x05, 0x00, 0xFA, 0xFF, 'h', 'e', 'l', 'l', 'o', 0x06, 0x2C, 0x02, 0x15},
         "68 65 6C 6C 6F"},
        {"zlib, bytes after the end", ByteArray::Algorithm::Zlib,
         {0x78, 0x01, 0x01, 0x05, 0x00, 0xFA, 0xFF, 'h', 'e', 'l', 'l', 'o', 0x06, 0x2C, 0x02, 0x15, 0xDE, 0xAD},
         "68 65 6C 6C 6F"},
        {"raw, a stored block and more", ByteArray::Algorithm::Deflate,
         {0x01, 0x02, 0x00, 0xFD, 0xFF, 'h', 'i', 0x99}, "68 69"},
        {"raw, an empty fixed block", ByteArray::Algorithm::Deflate, {0x03, 0x00}, ""},
        {"zlib, a wrong checksum", ByteArray::Algorithm::Zlib,
         {0x78, 0x01, 0x01, 0x05, 0x00, 0xFA, 0xFF, 'h', 'e', 'l', 'l', 'o', 0x06, 0x2C, 0x02, 0x16},
         "IOError 2058"},
        {"zlib, cut short", ByteArray::Algorithm::Zlib, {0x78, 0x01, 0x01, 0x05, 0x00, 0xFA, 0xFF, 'h', 'e'},
         "IOError 2058"},
        {"raw bytes read as zlib", ByteArray::Algorithm::Zlib, {0x01, 0x02, 0x00, 0xFD, 0xFF, 'h', 'i'},
         "IOError 2058"},
        {"a stored block whose lengths disagree", ByteArray::Algorithm::Deflate,
         {0x01, 0x02, 0x00, 0xFD, 0xFE, 'h', 'i'}, "IOError 2058"},
        {"text", ByteArray::Algorithm::Deflate, {'n', 'o', 't', ' ', 'z', 'l', 'i', 'b'}, "IOError 2058"},
    };
    for (const Case& c : cases) {
        ByteArray& a = array(c.bytes);
        a.setPosition(3);
        const std::string before = hex(a);
        const std::string result = outcome([&] { a.uncompress(c.algorithm); });
        if (result == "ok") {
            EXPECT_EQ(hex(a), c.result) << c.what;
            EXPECT_EQ(a.position(), 0u) << c.what;
        } else {
            EXPECT_EQ(result, c.result) << c.what;
            // The array keeps its contents and position.
            EXPECT_EQ(hex(a), before) << c.what;
            EXPECT_EQ(a.position(), 3u) << c.what;
        }
    }
}

TEST_F(ByteArrayBufferTest, AlgorithmNamesAreCheckedForBothDirections)
{
    ByteArrayObject* o = object({1, 2, 3});
    EXPECT_EQ(outcome([&] { o->_compress(string("gzip")); }), "IOError 2058");
    EXPECT_EQ(outcome([&] { o->_uncompress(string("ZLIB")); }), "IOError 2058");
    EXPECT_EQ(outcome([&] { o->_compress(nullptr); }), "TypeError 2007 algorithm");
    EXPECT_EQ(outcome([&] { o->_uncompress(nullptr); }), "TypeError 2007 algorithm");
    EXPECT_EQ(hex(o->byteArray()), "01 02 03");
}

TEST_F(ByteArrayBufferTest, TextFollowsAByteOrderMarkElseUTF8)
{
    struct Case {
        std::initializer_list<uint8_t> bytes;
        const char* text; // UTF-8
    };
    const Case cases[] = {
        {{0xEF, 0xBB, 0xBF, 0x41, 0xC3, 0xA9}, "A\xC3\xA9"},
        {{0xFE, 0xFF, 0x00, 0x41, 0x4E, 0x2D}, "A\xE4\xB8\xAD"},
        {{0xFF, 0xFE, 0x41, 0x00, 0x2D, 0x4E}, "A\xE4\xB8\xAD"},
        // An odd byte after the units is left out.
        {{0xFF, 0xFE, 0x41, 0x00, 0x42}, "A"},
        {{0xFE, 0xFF, 0x00}, ""},
        // Two bytes alone are no mark: lenient UTF-8 reads them as Latin-1.
        {{0xFF, 0xFE}, "\xC3\xBF\xC3\xBE"},
        {{0x68, 0x69}, "hi"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        ByteArrayObject* o = object(c.bytes);
        String* s = o->_toString();
        EXPECT_TRUE(s->equals(utf8(c.text))) << hex(o->byteArray()) << " gave " << text(s);
    }
    // Adopted bytes at an odd address.
    alignas(2) uint8_t outside[] = {0, 0xFF, 0xFE, 0x41, 0x00};
    ByteArray& a = array();
    a.attachExternalBuffer(nullptr, outside + 1, 4);
    EXPECT_EQ(text(a.toString()), "A");
}

TEST_F(ByteArrayBufferTest, PropertySettersCheckTheirValues)
{
    ByteArrayObject* o = object();
    o->set_endian(string("littleEndian"));
    EXPECT_EQ(text(o->get_endian()), "littleEndian");
    // A text made apart from the constant works: it is interned first.
    o->set_endian(utf8("big" "Endian"));
    EXPECT_EQ(text(o->get_endian()), "bigEndian");
    EXPECT_EQ(outcome([&] { o->set_endian(string("LITTLEENDIAN")); }), "ArgumentError 2008 type");
    EXPECT_EQ(outcome([&] { o->set_endian(nullptr); }), "TypeError 2007 endian");
    EXPECT_EQ(text(o->get_endian()), "bigEndian");
    o->set_objectEncoding(0);
    EXPECT_EQ(o->get_objectEncoding(), 0u);
    EXPECT_EQ(outcome([&] { o->set_objectEncoding(2); }), "ArgumentError 2008 objectEncoding");
    EXPECT_EQ(o->get_objectEncoding(), 0u);
    // The natives refuse null arguments.
    EXPECT_EQ(outcome([&] { o->readBytes(nullptr, 0, 0); }), "TypeError 2007 bytes");
    EXPECT_EQ(outcome([&] { o->writeBytes(nullptr, 0, 0); }), "TypeError 2007 bytes");
    EXPECT_EQ(outcome([&] { o->writeUTF(nullptr); }), "TypeError 2007 value");
    EXPECT_EQ(outcome([&] { o->writeUTFBytes(nullptr); }), "TypeError 2007 value");
    EXPECT_EQ(outcome([&] { o->writeMultiByte(nullptr, string("x")); }), "TypeError 2007 value");
    EXPECT_EQ(outcome([&] { o->writeMultiByte(string("x"), nullptr); }), "TypeError 2007 charSet");
    EXPECT_EQ(outcome([&] { return o->readMultiByte(0, nullptr); }), "TypeError 2007 charSet");
}

TEST_F(ByteArrayBufferTest, TheWriteBytesNativeDoesNotClampAnOffsetPastTheEnd)
{
    ByteArrayObject* source = object({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    ByteArrayObject* out = object();
    EXPECT_EQ(outcome([&] { out->writeBytes(source, 20, 0); }), "RangeError 2006");
    out->writeBytes(source, 10, 0);
    EXPECT_EQ(out->get_length(), 0u);
    out->writeBytes(source, 7, 0);
    EXPECT_EQ(hex(out->byteArray()), "07 08 09");
    // readBytes' length 0 takes what is available.
    source->set_position(8);
    ByteArrayObject* in = object();
    source->readBytes(in, 1, 0);
    EXPECT_EQ(hex(in->byteArray()), "00 08 09");
    EXPECT_EQ(source->get_bytesAvailable(), 0u);
}

// --- Domain memory ---

TEST_F(ByteArrayBufferTest, ADomainTakesOnlyAnArrayOfTheMinimumSize)
{
    DomainEnv* env = DomainEnv::create(&core, fakeDomain(), nullptr);
    ByteArrayObject* o = object();
    o->set_length(1023);
    EXPECT_FALSE(env->setDomainMemory(o));
    EXPECT_TRUE(env->usesScratchMemory());
    o->set_length(1024);
    ASSERT_TRUE(env->setDomainMemory(o));
    EXPECT_EQ(env->globalMemoryBase(), o->byteArray().buffer());
    EXPECT_EQ(env->globalMemorySize(), 1024u);
    // Subscribing again keeps one entry.
    ASSERT_TRUE(env->setDomainMemory(o));
    EXPECT_EQ(o->byteArray().subscriberEntryCount(), 1u);

    EXPECT_EQ(outcome([&] { o->set_length(1000); }), "RangeError 1506");
    EXPECT_EQ(outcome([&] { o->clear(); }), "RangeError 1506");
    uint8_t outside[2048] = {};
    EXPECT_EQ(outcome([&] { o->byteArray().attachExternalBuffer(nullptr, outside, 2048); }), "RangeError 1506");
    int32_t sharedCounts = 2;
    const SharedBufferRelease release = [](void* owner) { --*static_cast<int32_t*>(owner); };
    EXPECT_EQ(outcome([&] { o->byteArray().attachSharedBuffer(&sharedCounts, release, outside, 2048); }),
              "RangeError 1506");
    EXPECT_EQ(sharedCounts, 1) << "a refused share gives its count back";
    EXPECT_EQ(o->get_length(), 1024u);
    o->set_length(1024 + 10);
    EXPECT_EQ(env->globalMemorySize(), 1034u);

    // Detached, the array may shrink again.
    EXPECT_TRUE(env->setDomainMemory(nullptr));
    EXPECT_EQ(o->byteArray().subscriberEntryCount(), 0u);
    o->set_length(10);
    o->clear();
}

TEST_F(ByteArrayBufferTest, SubscribersHearOfEveryMoveBeforeTheOldBufferIsFreed)
{
    DomainEnv* env = DomainEnv::create(&core, fakeDomain(), nullptr);
    ReadingSubscriber* reader = readingSubscriber();
    ByteArrayObject* o = object();
    ByteArray& a = o->byteArray();
    o->set_length(1024);
    ASSERT_TRUE(env->setDomainMemory(o));
    ASSERT_TRUE(a.addSubscriber(reader));
    EXPECT_EQ(reader->m_told, 1u);

    // Reads the environment's memory the way its compiled code would.
    auto touchDomain = [&] {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < env->globalMemorySize(); ++i)
            sum += env->globalMemoryBase()[i];
        return sum;
    };
    const std::vector<uint8_t> chunk(3000, 1);
    struct Step {
        const char* what;
        std::function<void()> change;
        bool tells; // the buffer moves or the length changes
    };
    const Step steps[] = {
        {"a write that moves the buffer", [&] { a.setPosition(a.length()); a.write(chunk.data(), 3000); }, true},
        {"a write within the capacity", [&] { a.setPosition(0); a.writeInt(5); }, false},
        {"a longer length", [&] { a.setLength(20000); }, true},
        {"a write from the array itself", [&] { a.setPosition(a.length()); a.writeBytes(a, 0, 0); }, true},
        {"compression", [&] { a.compress(ByteArray::Algorithm::Zlib); }, true},
        {"decompression", [&] { a.uncompress(ByteArray::Algorithm::Zlib); }, true},
        {"failed decompression", [&] { EXPECT_EQ(outcome([&] { a.uncompress(ByteArray::Algorithm::Zlib); }), "IOError 2058"); }, true},
        {"an indexed store past the end", [&] { o->setUintProperty(a.capacity() + 5, makeIntAtom(1)); }, true},
    };
    for (const Step& s : steps) {
        const uint32_t told = reader->m_told;
        s.change();
        EXPECT_EQ(env->globalMemoryBase(), a.buffer()) << s.what;
        EXPECT_EQ(env->globalMemorySize(), a.length()) << s.what;
        EXPECT_EQ(reader->m_base, a.buffer()) << s.what;
        EXPECT_EQ(reader->m_size, a.length()) << s.what;
        EXPECT_EQ(reader->m_told > told, s.tells) << s.what;
        touchDomain();
    }
    // Removing one subscriber leaves the other.
    EXPECT_TRUE(a.removeSubscriber(reader));
    EXPECT_FALSE(a.removeSubscriber(reader));
    EXPECT_EQ(a.subscriberEntryCount(), 1u);
}

// Makes an environment that uses `o`'s memory and forgets it; answers its weak reference.
[[gnu::noinline]] Gelmo::GCWeakRef* subscribeForgottenEnvironment(AvmCore* core, ByteArrayObject* o)
{
    DomainEnv* env = DomainEnv::create(core, fakeDomain(), nullptr);
    EXPECT_TRUE(env->setDomainMemory(o));
    return core->gc()->weakRefFor(env);
}

// Runs a collection from a frame below the caller's, so that no stale word of the
// caller's frame keeps the environment.
[[gnu::noinline]] void collectDeeper(Gelmo::GC* gc, int depth)
{
    volatile char pad[512] = {};
    static_cast<void>(pad);
    if (depth > 0)
        collectDeeper(gc, depth - 1);
    else
        gc->collect();
}

TEST_F(ByteArrayBufferTest, ACollectedSubscribersEntryIsDropped)
{
    ByteArrayObject* o = object();
    o->set_length(2048);
    Gelmo::GCWeakRef* weak = subscribeForgottenEnvironment(&core, o);
    ASSERT_EQ(o->byteArray().subscriberEntryCount(), 1u);
    collectDeeper(gc(), 4);
    ASSERT_EQ(weak->get(), nullptr) << "the environment survived the collection";
    // A collected subscriber no longer counts: the array may shrink and be cleared.
    o->set_length(4096);
    EXPECT_EQ(o->byteArray().subscriberEntryCount(), 0u);
    o->set_length(10);
    o->clear();
}

} // namespace
} // namespace ovrik::test
