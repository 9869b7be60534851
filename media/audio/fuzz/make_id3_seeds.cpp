// Writes the seeds of id3_reader_fuzz into the directory given: tags of each version with
// text, comment, URL, compressed and unsynchronised frames, and an ID3v1.1 trailer, each
// behind the version byte (10).
#include "testsupport/ID3Tags.h"

#include <zlib.h>

#include <fstream>
#include <string>

namespace {

using namespace media::id3test;

void write(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.put(char(10));
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes compressedFrame(const std::string& text)
{
    Bytes plain{0};
    plain.insert(plain.end(), text.begin(), text.end());
    uLongf length = compressBound(uLong(plain.size()));
    Bytes packed(length);
    compress(packed.data(), &length, plain.data(), uLong(plain.size()));
    packed.resize(length);
    Bytes body;
    appendBigEndian(body, uint32_t(plain.size()));
    body.insert(body.end(), packed.begin(), packed.end());
    return frame("TCON", body, 3, 0x0080);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    write(dir + "/v3", tag({textFrame("TIT2", "Title"), textFrame("TPE1", "Artist"), commentFrame("one"),
                            commentFrame("two"), frame("WOAR", bytesOf("http://a.example/")),
                            frame("TXXX", {1, 0xFF, 0xFE, 'd', 0, 0, 0, 'v', 0})},
                           3, 0, 16));
    write(dir + "/v4", tag({textFrame("TALB", "Album", 4, 3), frame("TRCK", {0, '7'}, 4, 0x0002)}, 4, 0x40));
    write(dir + "/compressed", tag({compressedFrame("Genre")}));
    write(dir + "/unsync", tag({frame("TIT2", {3, 0xFF, 0x00, 0xE0})}, 3, 0x80));
    write(dir + "/v2", tag({textFrame("TT2", "x")}, 2));
    write(dir + "/trailer", trailer("Song", "Artist", "Comment", 7, 255));
    return 0;
}
