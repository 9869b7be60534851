// The core speaker target's seed corpus: runs of messages of each codec (PCM at two rates,
// Nellymoser 8 and 16 kHz by our encoder, Speex by the library's, a format change, an
// empty message and a transform tail), behind the target's 5-byte message head.
#include "testsupport/VoiceTestSupport.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

using media::soundtest::sineTone;

void message(std::vector<uint8_t>& out, uint8_t control, uint8_t header, const std::vector<uint8_t>& data)
{
    const size_t size = data.size() + 1;
    out.insert(out.end(), {control, uint8_t(size >> 8), uint8_t(size), 0, 40});
    out.push_back(header);
    out.insert(out.end(), data.begin(), data.end());
}

void write(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> pcm(int frames)
{
    std::vector<uint8_t> out;
    for (int16_t s : sineTone(11025, frames / 11025.0)) {
        out.push_back(uint8_t(s));
        out.push_back(uint8_t(s >> 8));
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const std::string dir = argv[1];
    std::vector<uint8_t> run = {0};
    for (int i = 0; i < 4; ++i)
        message(run, uint8_t(i << 1), 0x36, pcm(441));
    write(dir + "/pcm", run);

    const std::vector<uint8_t> nelly8 = media::soundtest::nellyEncodeSamples(sineTone(8000, 0.2));
    const std::vector<uint8_t> nelly16 = media::soundtest::nellyEncodeSamples(sineTone(16000, 0.2));
    std::vector<uint8_t> nelly = {1};
    for (int i = 0; i < 3; ++i)
        message(nelly, 2, 0x52, std::vector<uint8_t>(nelly8.begin() + i * 128, nelly8.begin() + (i + 1) * 128));
    message(nelly, 0, 0x42, std::vector<uint8_t>(nelly16.begin(), nelly16.begin() + 128));
    nelly.insert(nelly.end(), {4, 0, 0, 0, 40});
    write(dir + "/nelly", nelly);

    const auto packets = media::soundtest::speexEncode(sineTone(16000, 0.4), 2);
    std::vector<uint8_t> speex = {0};
    for (size_t i = 0; i < packets.size(); ++i)
        if (i != 3)
            message(speex, uint8_t((i & 1) << 1), 0xB2, packets[i]);
    write(dir + "/speex", speex);

    std::vector<uint8_t> tail = {0};
    std::vector<uint8_t> body = pcm(441);
    const int32_t xform[5] = {50, 100, 0, 0, 100};
    body.insert(body.end(), reinterpret_cast<const uint8_t*>(xform), reinterpret_cast<const uint8_t*>(xform) + 20);
    message(tail, 1, 0x36, body);
    message(tail, 3, 0x0B, {1, 2, 3, 4});
    write(dir + "/tail", tail);
    // Last: the stamp the build waits for.
    write(dir + "/speex", speex);
    return 0;
}
