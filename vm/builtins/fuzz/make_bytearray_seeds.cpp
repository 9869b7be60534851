// bytearray_fuzz's seed corpus: operation scripts (ByteArrayOps.h) for typed values in
// both byte orders, text with and without byte-order marks, copies between the arrays,
// positions beyond the end, and streams to inflate, written here with zlib itself.
#include "vm/builtins/fuzz/ByteArrayOps.h"

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace ovrik::fuzz;

class Seed {
public:
    Seed& op(ByteArrayOp o) { return u8(o); }
    Seed& u8(uint8_t v)
    {
        m_bytes.push_back(v);
        return *this;
    }
    Seed& u16(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
    Seed& u32(uint32_t v) { return u16(uint16_t(v)).u16(uint16_t(v >> 16)); }
    Seed& blob(const std::vector<uint8_t>& bytes)
    {
        u8(uint8_t(bytes.size()));
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Seed& text(const std::string& s) { return blob(std::vector<uint8_t>(s.begin(), s.end())); }
    void save(const std::string& path) const
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(m_bytes.data()), std::streamsize(m_bytes.size()));
    }

private:
    std::vector<uint8_t> m_bytes;
};

// `text` deflated at level 9 into a zlib (window bits 15) or raw (-15) stream.
std::vector<uint8_t> deflated(const std::string& text, int windowBits)
{
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(deflateBound(&z, uLong(text.size())));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = uInt(text.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const std::string dir = argv[1];
    Seed()
        .op(kWriteInt).u32(16909060).op(kWriteShort).u16(0xFFFE).op(kSetEndian).u8(1).op(kWriteInt).u32(16909060)
        .op(kWriteFloat).u32(0x3DCCCCCD).op(kSetPosition).u8(0).u16(0)
        .op(kReadTyped).u8(5).op(kReadTyped).u8(3).op(kSetEndian).u8(0).op(kReadTyped).u8(5).op(kReadTyped).u8(7)
        .save(dir + "/typed");
    Seed()
        .op(kWriteText).u8(3).text("\xC3\xA9\xE4\xB8\xAD").op(kWriteRaw).blob({0xEF, 0xBB, 0xBF, 0x41, 0x00, 0x42})
        .op(kSetPosition).u8(0).u16(0).op(kReadText).u8(0).u16(0).op(kReadText).u8(1).u16(6)
        .op(kMisc).u8(0)
        .save(dir + "/text");
    Seed()
        .op(kWriteRaw).text("0123456789").op(kMisc).u8(2).op(kWriteBytes).u16(20).u16(0).u8(0)
        .op(kWriteBytes).u16(2).u16(3).u8(0).op(kSetPosition).u8(0).u16(1).op(kReadBytes).u16(5).u16(0).u8(0)
        .op(kWriteBytes).u16(0).u16(0).u8(1)
        .save(dir + "/copies");
    Seed()
        .op(kSetPosition).u8(0).u16(100).op(kWriteRaw).text("x").op(kSetLength).u16(10).op(kMisc).u8(1).u16(300).u8(7)
        .op(kSetPosition).u8(0x85).op(kWriteInt).u32(1).op(kReadTyped).u8(8)
        .save(dir + "/positions");
    const std::string words = "byte arrays inflate what they were given, and byte arrays deflate it again";
    Seed().op(kWriteRaw).blob(deflated(words, 15)).op(kUncompress).u8(0).op(kCompress).u8(1).op(kUncompress).u8(1)
        .save(dir + "/zlib");
    Seed().op(kWriteRaw).blob(deflated(words, -15)).op(kWriteRaw).text("trailing").op(kUncompress).u8(1)
        .save(dir + "/deflate");
    return 0;
}
