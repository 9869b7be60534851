// The seed corpus of flv_tags_fuzz: the first 64 KiB of each media fixture named on the
// command line, and hand-built headers and tags (both DataOffsets, no video bit, a
// filtered video tag, an empty tag, AVC sequence headers and an end of sequence, a
// refused signature).
#include "../tests/FlvBuilder.h"

#include <fstream>
#include <string>

using media::testing::Bytes;
using media::testing::FlvFile;

namespace {

void write(const std::string& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        Bytes head(64 * 1024);
        in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
        head.resize(size_t(in.gcount()));
        const std::string name = std::string(argv[i]);
        write(dir + "/fixture-" + name.substr(name.find_last_of('/') + 1), head);
    }
    const Bytes audio = {0x2F, 1, 2};
    const Bytes key = {0x12, 3, 4};
    const Bytes avcHeader = {0x17, 0, 0, 0, 0, 1, 0x64, 0, 0x1F};
    write(dir + "/ordinary", FlvFile(0x05).tag(18, 0, {2, 0, 1, 'x'}).tag(8, 0, audio).tag(9, 0, key).tag(9, 40, {0x22, 5}).bytes);
    write(dir + "/offset13", FlvFile(0x04, 13).tag(8, 0, audio).tag(8, 26, audio).bytes);
    write(dir + "/filtered", FlvFile(0x04).tag(8, 0, audio).tag(0x29, 10, key).tag(8, 20, {}).tag(9, 30, key).bytes);
    write(dir + "/avc", FlvFile(0x05).tag(9, 0, avcHeader).tag(9, 0, avcHeader).tag(9, 40, {0x27, 1, 0, 0, 0, 9})
                            .tag(9, 80, {0x17, 2, 0, 0, 0}).tag(9, 90, avcHeader).bytes);
    write(dir + "/late-time", FlvFile(0x04).tag(8, 60'000, audio).tag(8, 0x01000000, audio).bytes);
    write(dir + "/header-only", FlvFile(0x01).bytes);
    Bytes refused = FlvFile(0x04).tag(8, 0, audio).bytes;
    refused[2] = 'W';
    write(dir + "/refused", refused);
    return 0;
}
