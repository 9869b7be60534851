// Writes the seed corpus of clip_actions_fuzz: the CLIPACTIONS blocks of writer movies of
// SWF 5 and 6 (every event, a KeyPress record with its key, a wrong record size), each
// after a mode byte that picks the width the block was written in and a key code.
#include "tools/swfgen/Description.h"
#include "tools/swfgen/Movie.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Seed {
    int version;
    const char* lines;
};

constexpr Seed kSeeds[] = {
    {6, "  on load hex=0700\n  on enterframe hex=06\n  on mousedown mouseup hex=07\n  on initialize hex=00\n"
        "  on keypress keydown key=13 hex=0600\n  on construct unload hex=07\n"},
    {6, "  on enterframe hex=07\n  on mousemove size=2147483648 hex=00\n  on enterframe hex=06\n"},
    {6, "  on data keyup size=40 hex=0700\n"},
    {5, "  on load unload hex=0700\n  on mousedown keydown hex=06\n  on enterframe size=3 hex=00\n"},
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_clip_action_seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    int index = 0;
    for (const Seed& seed : kSeeds) {
        const std::string description = "movie version=" + std::to_string(seed.version)
                                        + "\nmove depth=1 clipactions\n" + seed.lines + "end\n";
        const swfgen::Movie movie = swfgen::movieFromDescription(description, {});
        for (const auto& tag : movie.timeline.tags()) {
            if (tag.code != 26)
                continue;
            // A move without a character or matrix: flags, depth, then the block.
            std::vector<uint8_t> out{uint8_t(seed.version < 6 ? 1 : 0), 13};
            out.insert(out.end(), tag.body.begin() + 3, tag.body.end());
            std::ofstream file(dir + "/clip-actions-" + std::to_string(index++), std::ios::binary);
            file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
        }
    }
    std::ofstream done(dir + "/done");
    return 0;
}
