// The seed corpus of number_parse_fuzz: numbers and currency amounts of the parse
// tests' kinds as little-endian UTF-16, one file each; the argument is the directory.
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const std::string dir = argv[1];
    const std::u16string texts[] = {
        u"abc-12",  u" \u00A012.5\u00A0 ", u"( 12 )",         u"(12",         u"12 -",
        u"+5",      u"-12\u202C",          u"1,234,567.25",   u"12,,345",     u"12.",
        u"\uFF11\uFF12", u"\u0661\u0662",  u"\U000104A4\U000104A2", u"\u22127", u"\u0967\u096A",
        u"USD 12",  u"-$5.25",             u"12 EUR",         u"($5)",        u"kr-5",
    };
    int n = 0;
    for (const std::u16string& text : texts) {
        std::string bytes;
        for (char16_t unit : text) {
            bytes += char(unit & 0xFF);
            bytes += char(unit >> 8);
        }
        std::ofstream(dir + "/text" + std::to_string(n++), std::ios::binary) << bytes;
    }
    return 0;
}
