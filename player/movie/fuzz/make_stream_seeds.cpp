// Writes the seed corpus of stream_sound_fuzz: movies with a stream of each coder on the
// main timeline, one on a sprite, one whose head is given again, and heads and blocks
// written byte for byte (short-form blocks, Speex, a block before any head).

#include "tools/swfgen/Description.h"
#include "tools/swfgen/Movie.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kMovies[] = {
    R"(movie version=10 width=64 height=64 rate=15
soundstream format=adpcm4 wave=saw freq=330 rate=22050 frames=6
frame 8
)",
    R"(movie version=10 width=64 height=64 rate=15
soundstream format=mp3 wave=sine freq=440 rate=22050 frames=6
frame 8
)",
    R"(movie version=9 width=64 height=64 rate=24
soundstream format=pcm16 wave=square freq=220 rate=44100 frames=4 stereo
frame 5
)",
    R"(movie version=8 width=64 height=64 rate=12
sprite voice frames=6
  soundstream format=adpcm2 wave=noise rate=11025 frames=5
  frame 6
end
place voice depth=1
frame 8
)",
    R"(movie version=10 width=64 height=64 rate=15
soundstream format=adpcm4 wave=sine freq=440 rate=22050 frames=8
frame 3
raw code=45 hex=0a1ade02
frame 6
)",
    R"(movie version=10 width=64 height=64 rate=15
raw code=19 hex=0102
raw code=18 hex=0616df02
frame
raw code=19 hex=5a5a5a5a5a5a5a5a
frame
raw code=19 hex=5a5a5a5a
raw code=19 hex=a5a5
frame
raw code=45 hex=06b6be05
raw code=19 hex=01020304
frame
)",
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_stream_seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    int index = 0;
    for (const char* description : kMovies) {
        const std::vector<uint8_t> file = swfgen::movieFromDescription(description, {}).build();
        std::ofstream out(dir + "/stream-" + std::to_string(index++), std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    std::ofstream done(dir + "/done");
    return 0;
}
