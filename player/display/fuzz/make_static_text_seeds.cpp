// Writes the seed corpus of static_text_fuzz: fonts of square glyphs as DefineFontInfo2,
// DefineFont2 (with wide and with one-byte codes) and DefineFont3 bodies, and a
// DefineFont4 body, each with texts of two lines, of two records on one baseline and of
// a record before any font, as DefineText and DefineText2, with and without selections.
#include "player/display/tests/StaticTextMovie.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> withoutId(const swfgen::Tag& tag)
{
    return std::vector<uint8_t>(tag.body.begin() + 2, tag.body.end());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_static_text_seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::u16string codes = u"ABCDabcx";
    using vello::test::glyphRecord;
    using vello::test::squareFont;
    swfgen::tags::Font narrow = squareFont("narrow", codes, 1024);
    narrow.wideCodes = false;
    // By the mode's font kind: DefineFont (its information record), DefineFont2,
    // DefineFont3, DefineFont4.
    const std::vector<std::pair<uint8_t, std::vector<uint8_t>>> fonts = {
        {0, withoutId(swfgen::tags::defineFontInfo(1, squareFont("info", codes, 1024, false), true))},
        {1, withoutId(swfgen::tags::defineFont2(1, squareFont("sans", codes, 1024), false))},
        {1, withoutId(swfgen::tags::defineFont2(1, narrow, false))},
        {2, withoutId(swfgen::tags::defineFont2(1, squareFont("fine", codes, 20480), true))},
        {3, withoutId(swfgen::tags::defineFont4(1, "four", false, false, {'O', 'T', 'T', 'O', 0, 1, 0, 0}))},
    };
    const std::vector<std::vector<swfgen::TextRecord>> texts = {
        {glyphRecord(1, 400, 0, 400, {0, 1, 4}, 200, swfgen::Rgba{0x20, 0x30, 0x80, 0xc0}),
         glyphRecord(std::nullopt, 0, 0, 1000, {2, 3, 7}, 200)},
        {glyphRecord(1, 400, 0, 400, {0, 1}, 200), glyphRecord(std::nullopt, 0, 800, 600, {5, 6}, 200)},
        {glyphRecord(std::nullopt, 0, 0, 0, {0}, 100), glyphRecord(1, 1024, 100, 1200, {3, 2, 1, 0}, 512)},
    };
    int index = 0;
    for (const auto& [kind, font] : fonts) {
        for (size_t t = 0; t < texts.size(); ++t) {
            for (const bool version2 : {false, true}) {
                const swfgen::Tag text = swfgen::tags::defineText(2, {0, 4000, -1000, 2000}, swfgen::Matrix{},
                                                                  texts[t], version2);
                const auto mode = uint8_t(kind | (version2 ? 0x04 : 0) | ((t + index) % 6) << 3
                                          | (version2 ? 0x40 : 0) | (t == 2 ? 0x80 : 0));
                std::vector<uint8_t> bytes = {mode, uint8_t(font.size()), uint8_t(font.size() >> 8)};
                bytes.insert(bytes.end(), font.begin(), font.end());
                const std::vector<uint8_t> body = withoutId(text);
                bytes.insert(bytes.end(), body.begin(), body.end());
                std::ofstream(dir + "/seed-" + std::to_string(index++), std::ios::binary)
                    .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            }
        }
    }
    std::ofstream(dir + "/done") << index << "\n";
    return 0;
}
