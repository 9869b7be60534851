// Writes the seed corpus of movie_intake_fuzz: writer movies, plain and compressed, each
// with a labelled sprite, a movie of buttons with condition actions, sounds and a colour
// transform, a movie of imports and an export, and the fixture movies named after the
// directory, each behind four chunk-seed bytes.

#include "tools/swfgen/Description.h"
#include "tools/swfgen/Movie.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_intake_seeds DIR [MOVIE...]\n");
        return 2;
    }
    const std::string dir = argv[1];
    int index = 0;
    for (swfgen::Compression compression : {swfgen::Compression::None, swfgen::Compression::Zlib}) {
        for (uint8_t version : {7, 10}) {
            swfgen::Movie movie;
            movie.version = version;
            movie.compression = compression;
            movie.timeline.add(swfgen::tags::fileAttributes(0x08));
            // A sprite with labels of its own before the root's.
            movie.timeline.add(swfgen::tags::defineSprite(
                5, 2,
                {swfgen::tags::frameLabel("in"), swfgen::tags::showFrame(), swfgen::tags::frameLabel("out"),
                 swfgen::tags::showFrame()}));
            movie.timeline.add(swfgen::tags::frameLabel("start"));
            movie.timeline.add(swfgen::rawTag(82, {1, 0, 0, 0, 0, 'a', 0}));
            movie.timeline.showFrame();
            movie.timeline.add(swfgen::rawTag(300, std::vector<uint8_t>(70, 3), true));
            movie.timeline.showFrame();
            std::vector<uint8_t> bytes = {1, 2, 3, 4};
            const std::vector<uint8_t> file = movie.build();
            bytes.insert(bytes.end(), file.begin(), file.end());
            std::ofstream out(dir + "/movie-" + std::to_string(index++), std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
    }
    {
        const char* const buttons = R"(movie version=8 width=64 height=64 rate=12
shape box id=1
  fill solid #ff0000
  rect 0 0 20 20
end
sound tone id=2 format=pcm8 wave=square freq=440 seconds=0.05 rate=5512
button b id=3 menu
  state up char=box
  state over down char=box depth=2 x=2
  state hit char=box depth=3
  actions over out press release hex="07"
  actions dragout dragover releaseoutside menuover menuout key=13 hex="0600"
  sounds leave=tone enter=tone press=tone release=tone
  cxform red=0.5 badd=16
end
button old id=4 version=1
  state all char=box
  actions hex="07"
end
place b depth=1
place old depth=2 x=30
frame
)";
        std::vector<uint8_t> bytes = {1, 2, 3, 4};
        const std::vector<uint8_t> file = swfgen::movieFromDescription(buttons, {}).build();
        bytes.insert(bytes.end(), file.begin(), file.end());
        std::ofstream out(dir + "/buttons", std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    {
        // Imports of both forms, ImportAssets2 with each first reserved byte, and an export.
        const char* const imports = R"(movie version=7 width=64 height=64 rate=12
shape box id=1
  fill solid #ff0000
  rect 0 0 20 20
end
export box=Box
import url=lib.swf star=Star
import2 url=other.swf reserved=0 moon=Moon
import2 url=more.swf sun=Sun
frame
)";
        std::vector<uint8_t> bytes = {1, 2, 3, 4};
        const std::vector<uint8_t> file = swfgen::movieFromDescription(imports, {}).build();
        bytes.insert(bytes.end(), file.begin(), file.end());
        std::ofstream out(dir + "/imports", std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::vector<char> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (file.empty()) {
            std::fprintf(stderr, "make_intake_seeds: cannot read %s\n", argv[i]);
            return 1;
        }
        std::vector<char> bytes = {1, 2, 3, 4};
        bytes.insert(bytes.end(), file.begin(), file.end());
        std::ofstream out(dir + "/fixture-" + std::to_string(i - 2), std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::ofstream done(dir + "/done");
    return 0;
}
