// The screen video target's seed corpus: streams of libavcodec's `flashsv` and `flashsv2`
// encoders (a key frame every 10 frames, flat and palette-friendly pictures, a size change
// midway), in the target's frame format.
#include "testsupport/VideoTestSupport.h"

#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace media;

void frame(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes)
{
    const size_t kept = std::min<size_t>(bytes.size(), 65535);
    out.push_back(uint8_t(kept >> 8));
    out.push_back(uint8_t(kept));
    out.insert(out.end(), bytes.begin(), bytes.begin() + std::ptrdiff_t(kept));
}

void stream(std::vector<uint8_t>& out, const char* encoder, int32_t w, int32_t h, int32_t frames, int32_t colours)
{
    videotest::ScreenEncoder e(encoder, w, h, 10);
    for (int32_t i = 0; i < frames && e.ok(); ++i)
        frame(out, e.encode(videotest::screenPicture(w, h, i, colours)));
}

void write(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    for (const char* encoder : {"flashsv", "flashsv2"}) {
        std::vector<uint8_t> plain, palette, resized;
        stream(plain, encoder, 96, 64, 12, 0);
        stream(palette, encoder, 80, 48, 12, 4);
        stream(resized, encoder, 64, 32, 3, 0);
        stream(resized, encoder, 48, 40, 3, 3);
        write(dir + "/" + encoder + "_plain", plain);
        write(dir + "/" + encoder + "_palette", palette);
        write(dir + "/" + encoder + "_resized", resized);
    }
    return 0;
}
