// Writes the interface-text fuzz target's seeds into the directory named by the first
// argument: the runtime bundle's own file (the second argument) in each encoding the
// reader takes, and small documents of the filler's edge cases.
#include "player/core/UtfConverters.h"

#include "memory/SystemAlloc.h"

#include <fstream>
#include <iterator>
#include <string>

namespace {

void write(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// UTF-8 text as UTF-16 of either byte order, with its mark.
std::string utf16(const std::string& utf8, bool bigEndian)
{
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    char16_t* units = vello::duplicateUTF8AsUTF16(utf8.c_str());
    for (const char16_t* unit = units; unit && *unit; ++unit) {
        const char high = char(*unit >> 8);
        const char low = char(*unit & 0xFF);
        out += bigEndian ? high : low;
        out += bigEndian ? low : high;
    }
    Gelmo::systemFree(units);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const std::string dir = argv[1];
    std::ifstream in(argv[2], std::ios::binary);
    const std::string bundled{std::istreambuf_iterator<char>(in), {}};
    if (bundled.empty())
        return 1;
    write(dir + "/bundled-utf8", bundled);
    write(dir + "/bundled-utf8-mark", "\xEF\xBB\xBF" + bundled);
    write(dir + "/bundled-utf16le", utf16(bundled, false));
    write(dir + "/bundled-utf16be", utf16(bundled, true));
    write(dir + "/edges",
          "<asf><str name=\"k\"><val>a<b/>b</val><val><![CDATA[c]]></val></str><str><val>x</val></str>"
          "<str name=\"\xC3\xA9\"><val><i/></val></str></asf><asf/>");
    write(dir + "/broken", "<asf><str name=\"k\"><val>v</str></asf>");
    write(dir + "/stamp", "");
    return 0;
}
