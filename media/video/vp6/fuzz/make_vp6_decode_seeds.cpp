// The seed corpus of vp6_decode_fuzz: streams of the stream writer (tools/vp6write) in the
// fuzz target's layout (see VP6DecodeFuzz.cpp): seeded plans of every macroblock type and
// filter mode in the boolean and Huffman codings, sub-versions 6 to 8, a size change, and
// a colour stream with its alpha stream.
#include "tools/vp6write/Picture.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

void append(std::vector<uint8_t>& out, const std::vector<uint8_t>& picture, uint8_t flags)
{
    out.push_back(uint8_t(picture.size() >> 8));
    out.push_back(uint8_t(picture.size()));
    out.push_back(flags);
    out.insert(out.end(), picture.begin(), picture.end());
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::string directory = argv[1];
    struct Seed {
        const char* name;
        vp6write::PlanKind kind;
        int32_t pictures;
        bool alpha;
        bool resize;
    };
    const Seed seeds[] = {
        {"boolean_v8", {4, 3, 8, 1, false, false}, 12, false, false},
        {"separated_v7", {3, 3, 7, 1, false, true}, 12, false, false},
        {"huffman_v6", {3, 2, 6, 0, true, true}, 12, false, false},
        {"huffman_v8", {4, 2, 8, 1, true, true}, 12, false, true},
        {"alpha", {2, 2, 8, 1, false, true}, 6, true, false},
    };
    uint32_t seed = 1;
    for (const Seed& s : seeds) {
        std::vector<uint8_t> bytes;
        vp6write::StreamWriter colour, alpha;
        for (int32_t index = 0; index < s.pictures; ++index) {
            vp6write::PlanKind kind = s.kind;
            if (s.resize && index >= 10)
                kind.columns += 1;
            vp6write::PicturePlan plan = vp6write::seededPlan(seed, s.resize && index == 10 ? 0 : index, kind);
            if (s.alpha)
                append(bytes, alpha.write(vp6write::seededPlan(seed + 100, index, kind)), 1);
            append(bytes, colour.write(plan), index % 3 == 2 ? 0x42 : 0);
        }
        ++seed;
        if (!writeFile(directory + "/" + s.name, bytes)) {
            std::fprintf(stderr, "%s: cannot write %s/%s\n", argv[0], directory.c_str(), s.name);
            return 1;
        }
    }
    return 0;
}
