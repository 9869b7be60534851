// Writes the strings-file fuzz target's seeds into the directory named by the first
// argument: tables from our own writer, and the other encodings and forms the reader
// takes.
#include "player/host/StringsFile.h"

#include <fstream>
#include <string>
#include <vector>

namespace {

void write(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> utf8(const std::string& text)
{
    std::vector<uint8_t> bytes = {0xEF, 0xBB, 0xBF};
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string dir = argv[1];
    write(dir + "/table.strings",
          runtime::writeStringsFile({{"Title", "Tarmo"}, {"Quote \"me\"", "Back\\slash"}, {"Euro", "\xE2\x82\xAC"}}));
    write(dir + "/empty.strings", runtime::writeStringsFile({}));
    write(dir + "/forms.strings",
          utf8("/* comment */\n\"key\" = \"value\\n\\t\\U00E9\\101\";\n// line\nword = other.word;\n\"self\";\n"));
    write(dir + "/stamp", {});
    return 0;
}
