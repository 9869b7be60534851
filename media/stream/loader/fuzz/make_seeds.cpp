// Writes the seed corpus of media_file_fuzz: each media file given (its first 96 KiB)
// behind option bytes that feed it whole and in small slices, with seeks and without.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    int written = 0;
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        if (bytes.size() > 96 * 1024)
            bytes.resize(96 * 1024);
        for (const unsigned char options : {0x12, 0x3A, 0x04}) {
            std::vector<char> seed = {char(options), char(options == 0x04 ? 255 : 3), 0x13, 0x37};
            seed.insert(seed.end(), bytes.begin(), bytes.end());
            std::ofstream out(dir + "/seed-" + std::to_string(written++), std::ios::binary);
            out.write(seed.data(), std::streamsize(seed.size()));
        }
    }
    std::ofstream(dir + "/ordinary") << "written\n";
    return 0;
}
