// Writes the seed corpus of media_wrapper_fuzz: a JPEG, a PNG and a GIF of the writer as
// whole files for an older-engine clip and a script-3 Loader, and an MP3 of the writer as
// a whole file and as a stream, each behind its mode byte and chunk seed.

#include "tools/swfgen/Audio.h"
#include "tools/swfgen/GifEncoder.h"
#include "tools/swfgen/Image.h"
#include "tools/swfgen/JpegEncoder.h"
#include "tools/swfgen/PngEncoder.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

void writeSeed(const std::string& path, uint8_t mode, uint8_t seed, const std::vector<uint8_t>& file)
{
    std::ofstream out(path, std::ios::binary);
    const char head[2] = {char(mode), char(seed)};
    out.write(head, 2);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_media_seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const swfgen::Image pixels = swfgen::makePattern("checker", 24, 16, {200, 30, 30, 255}, {30, 30, 200, 255});
    const std::vector<uint8_t> images[3] = {swfgen::encodeJpeg(pixels, swfgen::JpegOptions{}),
                                            swfgen::encodePng(pixels, swfgen::PngOptions{}),
                                            swfgen::encodeGif(pixels, swfgen::GifOptions{})};
    for (uint8_t kind = 1; kind <= 3; ++kind) {
        // Version 8 for a clip (bits 3-4: 2), version 10 for a Loader (3, bit 5).
        writeSeed(dir + "/image-clip-" + std::to_string(kind), uint8_t(kind | 2 << 3), 1, images[kind - 1]);
        writeSeed(dir + "/image-loader-" + std::to_string(kind), uint8_t(kind | 3 << 3 | 0x20), 1, images[kind - 1]);
    }
    swfgen::Tone tone;
    tone.rate = 44100;
    tone.seconds = 0.3;
    const std::vector<uint8_t> sound = swfgen::encodeMp3(swfgen::synthesize(tone), 128).frames;
    writeSeed(dir + "/mp3-file", 2 << 3, 1, sound);
    writeSeed(dir + "/mp3-stream", 0x04 | 2 << 3, 7, sound);
    std::ofstream done(dir + "/done");
    return 0;
}
