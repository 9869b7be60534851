// The typed readers and writers of the data streams, on a ByteArray and on a plain
// stream over a vector of bytes, in a toplevel over the built-in block.
//
// Every expected byte and number is written here, never computed by the test. The
// integers are their two's-complement bytes written out by hand; the floating-point
// bytes are IEEE 754 worked by hand and checked once with Python's struct module
// (struct.pack(">f", 0.1), struct.pack("<d", 0.1)); the text bytes follow the UTF-8
// encoding rules of RFC 3629 by hand.
#include "vm/builtins/tests/ByteArrayTestFixture.h"

#include "vm/core/AvmCore.h"
#include "vm/core/Toplevel.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

// A stream over a vector of bytes: the generic reading and writing, as the player's
// sockets and file streams will have it.
class VectorStream final : public DataInput, public DataOutput {
public:
    explicit VectorStream(Toplevel* toplevel)
        : m_toplevel(toplevel)
    {
    }

    Toplevel* toplevel() const override { return m_toplevel; }
    uint32_t available() const override { return uint32_t(bytes.size() - readPosition); }
    void read(void* destination, uint32_t count) override
    {
        checkAvailable(count);
        std::copy_n(bytes.begin() + long(readPosition), count, static_cast<uint8_t*>(destination));
        readPosition += count;
    }
    void write(const void* source, uint32_t count) override
    {
        const auto* b = static_cast<const uint8_t*>(source);
        bytes.insert(bytes.end(), b, b + count);
    }

    std::vector<uint8_t> bytes;
    size_t readPosition = 0;

private:
    Toplevel* m_toplevel;
};

class DataIOTest : public ByteArrayTest {};

TEST_F(DataIOTest, TypedValuesAreWrittenInTheStreamsByteOrder)
{
    struct Case {
        const char* what;
        std::function<void(DataOutput&)> write;
        const char* bigEndian;
        const char* littleEndian;
    };
    const Case cases[] = {
        // 16,909,060 is 0x01020304.
        {"writeInt(16909060)", [](DataOutput& o) { o.writeInt(16909060); }, "01 02 03 04", "04 03 02 01"},
        {"writeInt(-2)", [](DataOutput& o) { o.writeInt(-2); }, "FF FF FF FE", "FE FF FF FF"},
        {"writeUnsignedInt(4294967295)", [](DataOutput& o) { o.writeUnsignedInt(4294967295u); }, "FF FF FF FF",
         "FF FF FF FF"},
        // 74,565 is 0x12345: the low 16 bits go.
        {"writeShort(74565)", [](DataOutput& o) { o.writeShort(74565); }, "23 45", "45 23"},
        {"writeShort(-2)", [](DataOutput& o) { o.writeShort(-2); }, "FF FE", "FE FF"},
        // 300 is 0x12C.
        {"writeByte(300)", [](DataOutput& o) { o.writeByte(300); }, "2C", "2C"},
        {"writeByte(-1)", [](DataOutput& o) { o.writeByte(-1); }, "FF", "FF"},
        {"writeBoolean(true)", [](DataOutput& o) { o.writeBoolean(true); }, "01", "01"},
        {"writeBoolean(false)", [](DataOutput& o) { o.writeBoolean(false); }, "00", "00"},
        // The single nearest 0.1: sign 0, exponent 123, fraction round(0.6 * 2^23) =
        // 0x4CCCCD, so 0x3DCCCCCD.
        {"writeFloat(0.1)", [](DataOutput& o) { o.writeFloat(0.1); }, "3D CC CC CD", "CD CC CC 3D"},
        // The double 0.1: exponent 1019 (0x3FB), fraction round(0.6 * 2^52) =
        // 0x999999999999A, so 0x3FB999999999999A.
        {"writeDouble(0.1)", [](DataOutput& o) { o.writeDouble(0.1); }, "3F B9 99 99 99 99 99 9A",
         "9A 99 99 99 99 99 B9 3F"},
        // -1.5 is 0xBFF8000000000000.
        {"writeDouble(-1.5)", [](DataOutput& o) { o.writeDouble(-1.5); }, "BF F8 00 00 00 00 00 00",
         "00 00 00 00 00 00 F8 BF"},
    };
    for (const Case& c : cases) {
        for (const Endian endian : {Endian::Big, Endian::Little}) {
            ByteArray& a = array();
            a.setEndian(endian);
            c.write(a);
            EXPECT_EQ(hex(a), endian == Endian::Big ? c.bigEndian : c.littleEndian) << c.what;
            EXPECT_EQ(a.position(), a.length()) << c.what;

            VectorStream stream(toplevel);
            stream.setEndian(endian);
            c.write(stream);
            EXPECT_EQ(hex(stream.bytes.data(), uint32_t(stream.bytes.size())),
                      endian == Endian::Big ? c.bigEndian : c.littleEndian)
                << c.what << " on the generic stream";
        }
    }
}

TEST_F(DataIOTest, TypedValuesAreReadInTheStreamsByteOrder)
{
    struct Case {
        std::initializer_list<uint8_t> bytes;
        Endian endian;
        std::function<double(DataInput&)> read;
        double expected;
    };
    const Case cases[] = {
        // 0x04030201, the big-endian bytes of 16,909,060 read little-endian.
        {{0x01, 0x02, 0x03, 0x04}, Endian::Little, [](DataInput& i) { return i.readInt(); }, 67305985},
        {{0x01, 0x02, 0x03, 0x04}, Endian::Big, [](DataInput& i) { return i.readInt(); }, 16909060},
        {{0xFF, 0xFE}, Endian::Big, [](DataInput& i) { return i.readShort(); }, -2},
        {{0xFF, 0xFE}, Endian::Big, [](DataInput& i) { return i.readUnsignedShort(); }, 65534},
        {{0xFE, 0xFF}, Endian::Little, [](DataInput& i) { return i.readShort(); }, -2},
        {{0x80}, Endian::Big, [](DataInput& i) { return i.readByte(); }, -128},
        {{0x80}, Endian::Big, [](DataInput& i) { return i.readUnsignedByte(); }, 128},
        {{0x02}, Endian::Big, [](DataInput& i) { return i.readBoolean(); }, 1},
        {{0x00}, Endian::Big, [](DataInput& i) { return i.readBoolean(); }, 0},
        {{0xFF, 0xFF, 0xFF, 0xFF}, Endian::Big, [](DataInput& i) { return i.readInt(); }, -1},
        {{0xFF, 0xFF, 0xFF, 0xFF}, Endian::Big, [](DataInput& i) { return i.readUnsignedInt(); }, 4294967295.0},
        // 0x3DCCCCCD is 13,421,773 / 2^27 = 0.100000001490116119384765625 exactly.
        {{0x3D, 0xCC, 0xCC, 0xCD}, Endian::Big, [](DataInput& i) { return i.readFloat(); },
         0.100000001490116119384765625},
        {{0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F}, Endian::Little, [](DataInput& i) { return i.readDouble(); },
         0.1},
    };
    for (const Case& c : cases) {
        ByteArray& a = array(c.bytes);
        a.setEndian(c.endian);
        EXPECT_EQ(c.read(a), c.expected) << hex(a);
        EXPECT_EQ(a.position(), a.length()) << hex(a);
    }
}

TEST_F(DataIOTest, AFloatWrittenAndReadBackIsTheSingleNearestNotTheDouble)
{
    ByteArray& a = array();
    a.writeFloat(0.1);
    a.setPosition(0);
    const double back = a.readFloat();
    EXPECT_NE(back, 0.1);
    // The shortest text that tells this double apart.
    char printed[32];
    std::snprintf(printed, sizeof printed, "%.17g", back);
    EXPECT_STREQ(printed, "0.10000000149011612");
}

TEST_F(DataIOTest, AFailingReadRaisesEOFErrorAndConsumesNothing)
{
    struct Case {
        const char* what;
        std::initializer_list<uint8_t> bytes;
        std::function<void(ByteArray&)> read;
    };
    const Case cases[] = {
        {"readInt of three bytes", {1, 2, 3}, [](ByteArray& a) { a.readInt(); }},
        {"readShort of one byte", {1}, [](ByteArray& a) { a.readShort(); }},
        {"readDouble of seven bytes", {1, 2, 3, 4, 5, 6, 7}, [](ByteArray& a) { a.readDouble(); }},
        {"readByte of nothing", {}, [](ByteArray& a) { a.readByte(); }},
        // The length says five bytes, two follow: the length stays unread too.
        {"readUTF short of its text", {0x00, 0x05, 0x41, 0x42}, [](ByteArray& a) { a.readUTF(); }},
        {"readUTF of one byte", {0x00}, [](ByteArray& a) { a.readUTF(); }},
        {"readUTFBytes(5) of three", {0x41, 0x42, 0x43}, [](ByteArray& a) { a.readUTFBytes(5); }},
        {"readMultiByte(5) of three", {0x41, 0x42, 0x43},
         [this](ByteArray& a) { a.readMultiByte(5, string("utf-8")); }},
        {"readBytes(4) of three", {0x41, 0x42, 0x43},
         [this](ByteArray& a) { a.readBytes(array(), 0, 4); }},
    };
    for (const Case& c : cases) {
        ByteArray& a = array(c.bytes);
        EXPECT_EQ(outcome([&] { c.read(a); }), "EOFError 2030") << c.what;
        EXPECT_EQ(a.position(), 0u) << c.what;
        EXPECT_EQ(a.length(), c.bytes.size()) << c.what;
    }
    // Position beyond the length: nothing is available.
    ByteArray& beyond = array({1, 2, 3, 4});
    beyond.setPosition(10);
    EXPECT_EQ(beyond.available(), 0u);
    EXPECT_EQ(outcome([&] { beyond.readByte(); }), "EOFError 2030");
    EXPECT_EQ(beyond.position(), 10u);
}

TEST_F(DataIOTest, WriteUTFPrefixesItsUTF8BytesWithTheirLength)
{
    // U+00E9 is C3 A9, U+4E2D E4 B8 AD, U+1F600 F0 9F 98 80: nine bytes.
    String* text = utf8("\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
    ASSERT_EQ(text->length(), 4); // the last character is a surrogate pair
    struct Case {
        Endian endian;
        const char* bytes;
    };
    const Case cases[] = {
        {Endian::Big, "00 09 C3 A9 E4 B8 AD F0 9F 98 80"},
        {Endian::Little, "09 00 C3 A9 E4 B8 AD F0 9F 98 80"},
    };
    for (const Case& c : cases) {
        ByteArray& a = array();
        a.setEndian(c.endian);
        a.writeUTF(text);
        EXPECT_EQ(hex(a), c.bytes);
        a.setPosition(0);
        EXPECT_TRUE(a.readUTF()->equals(text));
        EXPECT_EQ(a.available(), 0u);
    }
    ByteArray& plain = array();
    plain.writeUTFBytes(text);
    EXPECT_EQ(hex(plain), "C3 A9 E4 B8 AD F0 9F 98 80");
}

TEST_F(DataIOTest, WriteUTFRefusesMoreThan65535BytesWritingNothing)
{
    // U+00E9 takes two bytes: 32,768 of them are 65,536 bytes.
    std::string longest(65535, 'a');
    std::string tooLong;
    for (int i = 0; i < 32768; ++i)
        tooLong += "\xC3\xA9";
    ByteArray& a = array();
    EXPECT_EQ(outcome([&] { a.writeUTF(utf8(tooLong.c_str())); }), "RangeError 2006");
    EXPECT_EQ(a.length(), 0u);
    EXPECT_EQ(a.position(), 0u);
    VectorStream stream(toplevel);
    EXPECT_EQ(outcome([&] { stream.writeUTF(utf8(tooLong.c_str())); }), "RangeError 2006");
    EXPECT_TRUE(stream.bytes.empty());

    a.writeUTF(utf8(longest.c_str()));
    EXPECT_EQ(a.length(), 65537u);
    EXPECT_EQ(hex(a.buffer(), 3), "FF FF 61");
}

TEST_F(DataIOTest, ReadUTFBytesSkipsAByteOrderMarkAndStopsAtAZeroByte)
{
    struct Case {
        std::initializer_list<uint8_t> bytes;
        uint32_t length;
        const char* text; // UTF-8
    };
    const Case cases[] = {
        {{0xEF, 0xBB, 0xBF, 0x41}, 4, "A"},
        {{0x41, 0x00, 0x42}, 3, "A"},
        // Three bytes that are only the mark: more than two, so it goes.
        {{0xEF, 0xBB, 0xBF}, 3, ""},
        // Two bytes are never a mark; lenient decoding reads them as Latin-1.
        {{0xEF, 0xBB}, 2, "\xC3\xAF\xC2\xBB"},
        {{0xC3, 0xA9, 0x21}, 3, "\xC3\xA9!"},
        {{0x41, 0x42}, 0, ""},
    };
    for (const Case& c : cases) {
        ByteArray& a = array(c.bytes);
        String* s = a.readUTFBytes(c.length);
        EXPECT_TRUE(s->equals(utf8(c.text))) << hex(a) << " gave " << text(s);
        EXPECT_EQ(a.position(), c.length) << hex(a);
    }
}

TEST_F(DataIOTest, ReadBytesGrowsItsTargetAndChecksItsEnd)
{
    // Length 0 on an exhausted stream reads nothing but still extends the target to the
    // offset.
    ByteArray& exhausted = array({1, 2});
    exhausted.setPosition(2);
    ByteArray& target = array();
    exhausted.readBytes(target, 5, 0);
    EXPECT_EQ(hex(target), "00 00 00 00 00");

    // Into the middle of a longer target, which keeps its length.
    ByteArray& source = array({0xA1, 0xA2, 0xA3});
    ByteArray& longer = array({1, 2, 3, 4, 5, 6});
    source.readBytes(longer, 1, 2);
    EXPECT_EQ(hex(longer), "01 A1 A2 04 05 06");
    EXPECT_EQ(source.position(), 2u);

    // Into the array being read: the copy handles the overlap.
    ByteArray& self = array({1, 2, 3, 4});
    self.readBytes(self, 2, 2);
    EXPECT_EQ(hex(self), "01 02 01 02");
    EXPECT_EQ(self.position(), 2u);

    // An end past 32 bits.
    ByteArray& one = array({7});
    EXPECT_EQ(outcome([&] { one.readBytes(array(), 4294967295u, 1); }), "RangeError 2006");
    EXPECT_EQ(one.position(), 0u);
}

TEST_F(DataIOTest, WriteBytesTakesARangeOfTheSource)
{
    ByteArray& source = array({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    struct Case {
        uint32_t offset;
        uint32_t count;
        const char* written; // or the error
    };
    const Case cases[] = {
        {0, 0, "00 01 02 03 04 05 06 07 08 09"},
        {2, 3, "02 03 04"},
        {7, 0, "07 08 09"},
        {8, 3, "RangeError 2006"},
        {10, 0, ""},
        // The offset is clamped to the length: nothing left to write.
        {20, 0, ""},
        {20, 1, "RangeError 2006"},
    };
    for (const Case& c : cases) {
        ByteArray& out = array();
        const std::string result = outcome([&] { out.writeBytes(source, c.offset, c.count); });
        EXPECT_EQ(result == "ok" ? hex(out) : result, c.written) << c.offset << ", " << c.count;
        VectorStream stream(toplevel);
        const std::string generic = outcome([&] { stream.writeBytes(source, c.offset, c.count); });
        EXPECT_EQ(generic == "ok" ? hex(stream.bytes.data(), uint32_t(stream.bytes.size())) : generic, c.written)
            << c.offset << ", " << c.count << " on the generic stream";
    }
    // From the array itself: the source bytes live until the buffer's move completes.
    ByteArray& self = array({1, 2, 3});
    self.setPosition(3);
    for (int i = 0; i < 12; ++i)
        self.writeBytes(self, 0, 0);
    EXPECT_EQ(self.length(), 3u << 12);
    EXPECT_EQ(hex(self.buffer() + self.length() - 3, 3), "01 02 03");
}

TEST_F(DataIOTest, ThePlainToplevelRefusesObjectsAndReadsNoCodePages)
{
    ByteArray& a = array({0x41, 0x42});
    EXPECT_EQ(outcome([&] { a.readObject(); }), "ArgumentError 1508 objectEncoding");
    EXPECT_EQ(outcome([&] { a.writeObject(str("x")); }), "ArgumentError 1508 objectEncoding");
    EXPECT_EQ(a.position(), 0u);
    EXPECT_EQ(a.length(), 2u);
    // The plain toplevel decodes every character set to the empty String, reading
    // nothing, and encodes nothing.
    EXPECT_EQ(outcome([&] { return a.readMultiByte(2, string("iso-8859-1")); }), "-> ");
    EXPECT_EQ(a.position(), 0u);
    a.writeMultiByte(string("x"), string("iso-8859-1"));
    EXPECT_EQ(a.length(), 2u);
}

} // namespace
} // namespace ovrik::test
