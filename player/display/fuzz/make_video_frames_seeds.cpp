// The video frames target's seed corpus: streams of libavcodec's `flv` encoder (Spark)
// and `flashsv` encoder (screen video), 16 frames of 64 x 48 with a key frame every 5,
// in the target's input format.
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
    // 16 frames, deblocking field 1, Spark.
    std::vector<uint8_t> spark = {0xF3};
    videotest::FlvEncoder flv(64, 48, 5, 6);
    for (int32_t i = 0; i < 16 && flv.ok(); ++i)
        frame(spark, flv.encode(videotest::movingPicture(64, 48, i)));
    std::vector<uint8_t> screen = {0xF0};
    videotest::ScreenEncoder flashsv("flashsv", 64, 48, 5);
    for (int32_t i = 0; i < 16 && flashsv.ok(); ++i)
        frame(screen, flashsv.encode(videotest::screenPicture(64, 48, i)));
    write(dir + "/spark", spark);
    write(dir + "/screen", screen);
    return 0;
}
