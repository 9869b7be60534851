// The Spark decoder target's seed corpus: streams of our encoder (quality and budget modes,
// with and without the motion search, a size change midway) and of libavcodec's `flv`
// encoder, each in the target's frame format behind its flag byte.
#include "media/video/SparkEncoder.h"
#include "testsupport/VideoTestSupport.h"

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace media;

void frame(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes)
{
    out.push_back(uint8_t(bytes.size() >> 8));
    out.push_back(uint8_t(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.begin() + std::ptrdiff_t(std::min<size_t>(bytes.size(), 65535)));
}

void write(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Frames of our encoder appended to `out`.
void ours(std::vector<uint8_t>& out, int32_t w, int32_t h, int32_t frames, int32_t bytesPerFrame, bool adapter)
{
    SparkEncoder* e = sparkEncoderCreate(w, h);
    if (!e)
        return;
    SparkEncoderParams params;
    if (adapter) {
        params.disposableRun = 1;
        params.zeroMotion = 1;
        sparkEncoderSetParams(e, &params);
    }
    std::vector<uint8_t> coded(size_t(4 * ((w + 15) & ~15) * ((h + 15) & ~15) + 1024));
    for (int32_t i = 0; i < frames; ++i) {
        std::vector<uint8_t> bgra = videotest::toBgra(videotest::movingPicture(w, h, i), e->converter);
        const VideoFrameTarget source{kVideoFrameArgb32, w, h, 0, w * 4, bgra.data()};
        int32_t length = int32_t(coded.size()), score = 0, type = 0;
        if (sparkEncodeFrame(e, source, i % 5 == 0, bytesPerFrame, 60, 15, coded.data(), &length, &score, &type) == 0 &&
            length > 0)
            frame(out, std::vector<uint8_t>(coded.begin(), coded.begin() + length));
    }
    sparkEncoderDestroy(e);
}

void theirs(std::vector<uint8_t>& out, int32_t w, int32_t h, int32_t frames)
{
    videotest::FlvEncoder encoder(w, h, 5, 4);
    if (!encoder.ok())
        return;
    for (int32_t i = 0; i < frames; ++i)
        frame(out, encoder.encode(videotest::movingPicture(w, h, i)));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const std::string dir = argv[1];
    if (!SorensonTables::acquireEncoder())
        return 1;
    struct Seed {
        const char* name;
        uint8_t flags;
        void (*make)(std::vector<uint8_t>&);
    };
    const Seed seeds[] = {
        {"ours_quality", 1, [](std::vector<uint8_t>& o) { ours(o, 320, 240, 8, 0, false); }},
        {"ours_budget", 2, [](std::vector<uint8_t>& o) { ours(o, 176, 144, 10, 1000, true); }},
        {"ours_size_change", 5, [](std::vector<uint8_t>& o) {
             ours(o, 320, 240, 2, 0, false);
             ours(o, 99, 75, 6, 0, false);
         }},
        {"theirs_qcif", 1, [](std::vector<uint8_t>& o) { theirs(o, 176, 144, 10); }},
        {"theirs_odd", 0, [](std::vector<uint8_t>& o) { theirs(o, 100, 60, 8); }},
    };
    for (const Seed& seed : seeds) {
        std::vector<uint8_t> bytes{seed.flags};
        seed.make(bytes);
        write(dir + "/" + seed.name, bytes);
    }
    SorensonTables::releaseEncoder();
    return 0;
}
