// The transcoder target's seed corpus: Nellymoser messages of our encoder at 8 and 16 kHz,
// Speex messages of the library's encoder, and messages that pass untouched, each behind
// the target's 5-byte message head.
#include "testsupport/VoiceTestSupport.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

using media::soundtest::sineTone;

void message(std::vector<uint8_t>& out, uint8_t header, const std::vector<uint8_t>& data)
{
    const size_t size = data.size() + 1;
    out.insert(out.end(), {uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size), uint8_t(size >> 8), uint8_t(size)});
    out.push_back(header);
    out.insert(out.end(), data.begin(), data.end());
}

void write(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const std::string dir = argv[1];
    const std::vector<uint8_t> nelly = media::soundtest::nellyEncodeSamples(sineTone(8000, 0.1));
    const auto speex = media::soundtest::speexEncode(sineTone(16000, 0.1), 2);
    std::vector<uint8_t> nelly8k;
    message(nelly8k, 0x52, std::vector<uint8_t>(nelly.begin(), nelly.begin() + 128));
    write(dir + "/nelly8k", nelly8k);
    std::vector<uint8_t> mixed;
    message(mixed, 0xB2, speex[0]);
    message(mixed, 0x42, std::vector<uint8_t>(nelly.begin(), nelly.begin() + 192));
    message(mixed, 0xB2, speex[1]);
    message(mixed, 0x2E, std::vector<uint8_t>(40, 0xFF));
    message(mixed, 0x0E, std::vector<uint8_t>(40, 0x10));
    write(dir + "/mixed", mixed);
    return 0;
}
