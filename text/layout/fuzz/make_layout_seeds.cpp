// Writes the seed corpus of opentype_layout_fuzz into the folder given: the tests' kinds
// of 'GSUB', 'GPOS' and 'GDEF' tables with feature lists and glyph runs that reach them.
#include "text/layout/fuzz/OpenTypeLayoutInput.h"
#include "text/layout/tests/LayoutWriter.h"

#include "text/layout/FontSource.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace cts::test;

uint32_t tag(const char* t)
{
    return cts::tableTag(t[0], t[1], t[2], t[3]);
}

void write(const std::string& folder, const std::string& name, const cts::fuzz::LayoutInput& input)
{
    const std::vector<uint8_t> bytes = cts::fuzz::writeLayoutInput(input);
    const std::string path = folder + "/" + name;
    if (FILE* const file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
}

cts::fuzz::LayoutInput seed(std::vector<uint32_t> features, std::vector<uint32_t> glyphs, const Bytes& gsub,
                            const Bytes& gpos, uint32_t flags = 0)
{
    cts::fuzz::LayoutInput in;
    in.features = std::move(features);
    in.glyphs = std::move(glyphs);
    in.flags = flags;
    in.tables[0] = gsub.data;
    in.tables[1] = gpos.data;
    in.tables[2] = gdefTable({{1, 2, 1}, {3, 3, 3}, {4, 4, 2}, {5, 5, 3}}, {{4, {250, 400}}}, {{3, 3, 1}}).data;
    return in;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::string folder = argv[1];
    Bytes none;
    Bytes scripts = layoutTable({{"DFLT", defaults({0}), {}}, {"latn", defaults({1}), {{"TRK ", {2}}}}},
                                {{"liga", {0}}, {"clig", {0, 1}}, {"vert", {2}}},
                                {lookup(4, 8, {ligature(1, {2}, 4)}), lookup(1, 0, {singleDelta({1, 2}, 1)}),
                                 lookup(2, 0, {multiple(1, {1, 2, 1})})});
    write(folder, "substitutions", seed({tag("liga"), tag("clig"), tag("vert")}, {1, 3, 2, 5, 1, 2}, scripts, none, 4));
    Bytes context = oneScript({{"test", {0}}}, {lookup(5, 0, {context3({{1}, {2}}, {{0, 1}, {1, 2}, {0, 0}})}),
                                                lookup(4, 0, {ligature(1, {2}, 9)}),
                                                lookup(1, 0, {singleDelta({2}, 5)})});
    write(folder, "context", seed({tag("test")}, {1, 2, 2, 1, 2}, context, none));
    // A rule that reaches itself twice: bounded by the nesting budget, not only the depth.
    write(folder, "self-branching", seed({tag("test")}, {1, 1, 1}, oneScript({{"test", {0}}}, {lookup(5, 0, {context3({{1}}, {{0, 0}, {0, 0}})})}), none));
    Bytes doubling = oneScript({{"test", {0, 1, 2, 3}}}, {lookup(2, 0, {multiple(1, {1, 1})}), lookup(2, 0, {multiple(1, {1, 1})}),
                                                          lookup(2, 0, {multiple(1, {1, 1})}), lookup(2, 0, {multiple(1, {1, 1})})});
    write(folder, "doubling", seed({tag("test")}, {1, 1}, doubling, none));
    Bytes gpos = oneScript({{"kern", {0}}, {"mark", {1}}},
                           {lookup(2, 0, {pairAdjust(1, 2, 4, -50, 1, 7)}),
                            lookup(4, 0, {markToBase(3, 1, anchor(50, 0), anchor(300, 600))})});
    write(folder, "positioning", seed({tag("kern"), tag("mark")}, {1, 2, 1, 3, 1, 3, 5}, none, gpos));
    write(folder, "positioning-rtl", seed({tag("kern"), tag("mark")}, {1, 3, 2, 1}, none, gpos, 1 | 8));
    return 0;
}
