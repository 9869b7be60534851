// Writes the seed corpus of edit_text_fuzz: the DefineEditText records of the fields the
// tests place (each from its rectangle on, behind one mode byte), in both script
// generations; fonts for its drawing half; and fonts with texts (behind a mode byte
// with 0x40): DefineFont2 and DefineFont3 bodies with chosen advances, metrics and
// kerning, a text of words, paragraph ends, a tab and an ideograph each, and a font cut
// inside its code table.
#include "tools/swfgen/Records.h"
#include "tools/swfgen/Tags.h"

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

// Where a DefineFont2/3 body's code table starts: its offset follows the glyph offsets,
// counted from the first of them.
size_t codeTableStart(const std::vector<uint8_t>& body)
{
    const bool wideOffsets = (body[2] & 0x08) != 0;
    const size_t offsets = 5 + body[4] + 2;
    const size_t glyphs = size_t(body[offsets - 2]) | size_t(body[offsets - 1]) << 8;
    const size_t at = offsets + glyphs * (wideOffsets ? 4 : 2);
    size_t table = size_t(body[at]) | size_t(body[at + 1]) << 8;
    if (wideOffsets)
        table |= size_t(body[at + 2]) << 16 | size_t(body[at + 3]) << 24;
    return offsets + table;
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_edit_text_seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::vector<swfgen::tags::EditText> fields(4);
    fields[0].fontId = 1;
    fields[0].textColor = swfgen::Rgba{};
    fields[0].initialText = "0";
    fields[0].variableName = "score";
    fields[1].border = true;
    fields[1].readOnly = false;
    fields[1].noSelect = false;
    fields[1].variableName = "name";
    fields[2].multiline = fields[2].wordWrap = fields[2].html = fields[2].autoSize = true;
    fields[2].align = 1;
    fields[2].maxLength = 40;
    fields[3].fontClass = "tarmo.Font";
    fields[3].align = 3;
    fields[3].leading = -4;
    fields[3].variableName = "_root.a.b";
    int index = 0;
    for (swfgen::tags::EditText& field : fields) {
        field.bounds = {0, 2000, 0, 400};
        const swfgen::Tag tag = swfgen::tags::defineEditText(3, field);
        for (uint8_t mode : {uint8_t(0x03), uint8_t(0x0c), uint8_t(0x31)}) {
            std::vector<char> bytes = {static_cast<char>(mode)};
            bytes.insert(bytes.end(), tag.body.begin() + 2, tag.body.end());
            std::ofstream out(dir + "/field-" + std::to_string(index++), std::ios::binary);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
    }
    // Fonts for the drawing half: squares of "a" and "b" that kern, plain and small
    // text, as DefineFont2 and DefineFont3 bodies after their id, each followed by a run
    // of code units the drawing reads from the input's end.
    for (const bool smallText : {false, true}) {
        for (const bool font3 : {false, true}) {
            const int32_t em = font3 ? 20480 : 1024;
            swfgen::tags::Font font;
            font.name = "sq";
            font.ascent = int16_t(em * 4 / 5);
            font.descent = int16_t(em / 5);
            font.smallText = smallText;
            font.kerning = {{'a', 'b', int16_t(-em / 4)}};
            for (const uint16_t code : {uint16_t('a'), uint16_t('b')}) {
                swfgen::tags::Glyph glyph;
                glyph.code = code;
                glyph.advance = int16_t(em / 2);
                swfgen::StyleChange start;
                start.moveTo = std::make_pair(0, -em / 2);
                start.fill0 = 1;
                // A box with a bowed bottom, closed.
                glyph.outline = {start, swfgen::StraightEdge{em / 4, 0}, swfgen::StraightEdge{0, em / 2},
                                 swfgen::CurvedEdge{-em / 8, em / 8, -em / 8, -em / 8},
                                 swfgen::StraightEdge{0, -em / 2}};
                glyph.bounds = {0, em / 4, -em / 2, em / 16};
                font.glyphs.push_back(glyph);
            }
            const swfgen::Tag tag = swfgen::tags::defineFont2(1, font, font3);
            // Mode: version 8 or 10, DefineFont3 with 0x08, kerning with 0x20, scale 2
            // with 0x80.
            const uint8_t mode = uint8_t((smallText ? 4 : 2) | (font3 ? 0x08 : 0) | 0x20 | (font3 ? 0x80 : 0));
            std::vector<char> bytes = {static_cast<char>(mode)};
            bytes.insert(bytes.end(), tag.body.begin() + 2, tag.body.end());
            for (const char c : {'a', 'b', 'a', 'z', 'b'}) {
                bytes.push_back(c);
                bytes.push_back(0);
            }
            std::ofstream out(dir + "/font-" + std::to_string(index++), std::ios::binary);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
    }
    std::vector<swfgen::tags::Font> fonts(2);
    for (swfgen::tags::Font& font : fonts) {
        font.name = "f";
        font.ascent = 1000;
        font.descent = 200;
        font.leading = 40;
        for (uint16_t code : {uint16_t('\t'), uint16_t('\n'), uint16_t(' '), uint16_t('-'), uint16_t('a'),
                              uint16_t('b'), uint16_t(0x4e00)}) {
            swfgen::tags::Glyph glyph;
            glyph.code = code;
            glyph.advance = static_cast<int16_t>(256 + (code % 7) * 96);
            font.glyphs.push_back(glyph);
        }
        font.kerning = {{'a', 'b', -100}, {'b', 'a', 50}};
    }
    fonts[1].smallText = true;
    const std::u16string text = u"ab ba-ab\tb\n\u4e00\u4e00ab abab\nb";
    std::vector<char> textBytes;
    for (char16_t unit : text) {
        textBytes.push_back(static_cast<char>(unit & 0xff));
        textBytes.push_back(static_cast<char>(unit >> 8));
    }
    for (size_t f = 0; f < fonts.size(); ++f) {
        for (bool font3 : {false, true}) {
            const swfgen::Tag tag = swfgen::tags::defineFont2(1, fonts[f], font3);
            // Whole, and cut inside its code table.
            for (size_t cut : {tag.body.size(), codeTableStart(tag.body) + 3}) {
                // SWF 7, 8 and 9, wrapped; SWF 8 narrow and large, a password.
                for (uint8_t mode : {uint8_t(0x52), uint8_t(0x53), uint8_t(0x54), uint8_t(0xD3), uint8_t(0x73)}) {
                    std::vector<char> bytes = {static_cast<char>(mode | (font3 ? 0x08 : 0)),
                                               static_cast<char>(cut & 0xff), static_cast<char>(cut >> 8)};
                    bytes.insert(bytes.end(), tag.body.begin(), tag.body.begin() + static_cast<std::ptrdiff_t>(cut));
                    bytes.insert(bytes.end(), textBytes.begin(), textBytes.end());
                    std::ofstream out(dir + "/layout-font-" + std::to_string(index++), std::ios::binary);
                    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
                }
            }
        }
    }
    std::ofstream done(dir + "/done");
    return 0;
}
