// The seed corpus of media_messages_fuzz: the ISO media fixtures named on the command
// line, timed-text samples with every modifier box, and files with an XMP packet before
// and after the movie box; and the inputs that once went wrong: a text length beyond the
// sample, a modifier box and a top-level box whose 64-bit sizes kept their loops reading.
#include "../tests/IsoBuilder.h"

#include <fstream>
#include <iterator>
#include <string>

using namespace media::testing::iso;

namespace {

void write(const std::string& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

const Bytes kXmpIdentifier = {0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8,
                              0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const Bytes bytes{std::istreambuf_iterator<char>(in), {}};
        const std::string name = argv[i];
        write(dir + "/fixture-" + name.substr(name.find_last_of('/') + 1), bytes);
    }
    const Bytes boxes = cat({
        box("styl", Fields().u16(1).u16(0).u16(4).u16(1).u8(1).u8(12).u32(0xFF0000FF)),
        box("hlit", Fields().u16(0).u16(2)),
        box("hclr", Fields().u32(0x00FF00FF)),
        box("krok", Fields().u32(3000).u16(1).u32(4500).u16(0).u16(1)),
        box("dlay", Fields().u32(250)),
        box("href", Fields().u16(0).u16(4).u8(8).text("http://x").u8(3).text("alt")),
        box("tbox", Fields().u16(1).u16(2).u16(3).u16(4)),
        box("blnk", Fields().u16(0).u16(1)),
        box("drpo", Fields().u16(0xFFFE).u16(3)),
        box("drpt", Fields().u16(0x8000)),
        box("twrp", {1}),
    });
    write(dir + "/timed-text", cat({Fields().u16(4).text("bold"), boxes}));
    write(dir + "/timed-text-utf16", cat({Fields().u16(6).u8(0xFE).u8(0xFF).u16('H').u16('i'), box64("twrp", {1})}));
    write(dir + "/text-length-beyond-sample", Fields().u16(50).text("Hello"));
    write(dir + "/modifier-size64-of-8", cat({Fields().u16(1).text("x").u32(1).code("twrp").u64(8).u8(1)}));
    TrackSpec aac;
    aac.descriptions = aacTrackDescriptions();
    const Bytes xmp = box("uuid", cat({kXmpIdentifier, Fields().text("<?xpacket begin=\"\"?><x:xmpmeta/>")}));
    write(dir + "/xmp-before-moov", cat({ftyp(), xmp, moov({aac})}));
    write(dir + "/xmp-after-moov", cat({ftyp(), moov({aac}), box("uuid", Bytes(16, 1)), xmp, box("mdat", Bytes(8, 0))}));
    write(dir + "/xmp-size64-zero", cat({ftyp(), Fields().u32(1).code("free").u64(0), xmp}));
    return 0;
}
