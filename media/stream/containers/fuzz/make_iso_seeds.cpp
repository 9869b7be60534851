// The seed corpus of iso_boxes_fuzz: the ISO media fixtures named on the command line
// and hand-built files: progressive-download hints, 64-bit box sizes, an "avcC" of
// version 2, an "esds" of frequency index 15, two AVC descriptions in one track, and the
// two boxes that once kept the loop reading (a 32-bit size below its header, a 64-bit
// size of 0) with a description claiming far beyond the data.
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

TrackSpec track(const Bytes& descriptions)
{
    TrackSpec t;
    t.descriptions = descriptions;
    t.times = {{4, 100}};
    t.chunkMap = {{1, 2, 1}, {2, 2, 2}};
    t.sizes = {10, 20, 30, 40};
    t.offsets = {8, 20};
    t.sync = {1, 3};
    t.composition = {{2, 50}, {2, -20}};
    return t;
}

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
    const TrackSpec avc = track(avcTrackDescriptions());
    const TrackSpec aac = track(aacTrackDescriptions());
    write(dir + "/ordinary", cat({ftyp(), moov({avc, aac})}));
    write(dir + "/pdin", cat({ftyp(), fullBox("pdin", 0, 0, Fields().u32(8000).u32(2).u32(16000).u32(1)), moov({aac})}));
    write(dir + "/box64", cat({ftyp(), box64("mdat", Bytes(24, 7)), moov({avc})}));
    write(dir + "/avcc-version-2", cat({ftyp(), moov({track(stsd({videoEntry("avc1", 64, 48, avcC(2))}))})}));
    write(dir + "/esds-index-15", cat({ftyp(), moov({track(aacTrackDescriptions({0x17, 0x80, 0x0E, 0x5B, 0x08}))})}));
    write(dir + "/two-avc-descriptions",
          cat({ftyp(), moov({track(stsd({videoEntry("avc1", 64, 48, avcC()), videoEntry("avc1", 32, 24, avcC(1, 0x42, 0x0D))}))})}));
    write(dir + "/size-below-header", cat({Fields().u32(4).code("free"), moov({avc})}));
    write(dir + "/size64-zero", cat({Fields().u32(1).code("free").u64(0), moov({avc})}));
    Bytes claimed = videoEntry("avc1", 64, 48, Bytes(8, 0));
    claimed[0] = 0x7F;
    write(dir + "/description-beyond-data", cat({ftyp(), moov({track(stsd({claimed}))})}));
    return 0;
}
