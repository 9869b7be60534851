// The fuzz target's seed corpus: short tones of every decoded format, each behind the
// target's 12-byte header.
#include "testsupport/VoiceTestSupport.h"
#include "tools/swfgen/Audio.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

void write(const std::string& path, std::vector<uint8_t> header, const std::vector<uint8_t>& data)
{
    header.resize(12, 0x35);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

swfgen::Samples tone(int rate, bool stereo)
{
    swfgen::Tone t;
    t.seconds = 0.2;
    t.rate = rate;
    t.stereo = stereo;
    return swfgen::synthesize(t);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const std::string dir = argv[1];
    write(dir + "/pcm", {3, 0xF, 1, 0}, swfgen::encodePcm16(tone(44100, true)));
    write(dir + "/adpcm2", {1, 0xA, 1, 0}, swfgen::encodeAdpcm(tone(22050, false), 2));
    write(dir + "/adpcm5", {1, 0xF, 3, 0}, swfgen::encodeAdpcm(tone(44100, true), 5));
    write(dir + "/mp3stereo", {2, 0xF, 1, 36}, swfgen::encodeMp3(tone(44100, true), 128).frames);
    write(dir + "/mp3moving", {2, 0xF, 7, 36}, swfgen::encodeMp3(tone(44100, true), 128).frames);
    write(dir + "/mp3mono", {2, 0xE, 5, 0}, swfgen::encodeMp3(tone(22050, false), 64).frames);
    using media::soundtest::sineTone;
    write(dir + "/nelly8k", {5, 0x2, 1, 0}, media::soundtest::nellyEncodeSamples(sineTone(8000, 0.2)));
    write(dir + "/nelly", {6, 0x6, 9, 0}, media::soundtest::nellyEncodeSamples(sineTone(11025, 0.2)));
    write(dir + "/speex", {7, 0x2, 1, 0}, media::soundtest::speexEncode(sineTone(16000, 0.2), 10).front());
    return 0;
}
