// Writes the seed corpus of edit_text_fuzz: the DefineEditText records of the fields the
// tests place (each from its rectangle on, behind one mode byte), in both script
// generations.
#include "tools/swfgen/Tags.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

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
    std::ofstream done(dir + "/done");
    return 0;
}
