// regexp_fuzz's seed corpus: each seed is the target's 4-byte header (widths, flag bits,
// split limit, the pattern's length in units), the pattern and the subject, 16-bit units
// written low byte first.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

enum Widths : uint8_t { kNarrow = 0, kWideSubject = 1, kWidePattern = 2 };
enum FlagBits : uint8_t { kG = 1, kI = 2, kM = 4, kS = 8, kX = 16, kNoFlags = 32 };
constexpr uint8_t kNoLimit = 255;

void appendUnits(std::vector<uint8_t>& out, const std::u16string& units, bool wide)
{
    for (const char16_t unit : units) {
        out.push_back(uint8_t(unit & 0xFF));
        if (wide)
            out.push_back(uint8_t(unit >> 8));
    }
}

void write(const std::string& path, uint8_t widths, uint8_t flags, uint8_t limit, const std::u16string& pattern,
           const std::u16string& subject)
{
    std::vector<uint8_t> bytes = {widths, flags, limit, uint8_t(pattern.size())};
    appendUnits(bytes, pattern, widths & kWidePattern);
    appendUnits(bytes, subject, widths & kWideSubject);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const std::string dir = argv[1];
    // Groups replaced globally, by "$" forms and by a function.
    write(dir + "/groups", kNarrow, kG, kNoLimit, u"(\\w+)-(\\d+)", u"ab-12 cd-345 e-");
    // Named groups, one of which never takes part.
    write(dir + "/named", kNarrow, 0, kNoLimit, u"(?P<y>\\d{4})|(?P<z>x)", u"x 2024 y");
    // Flags from a "/pattern/flags" text.
    write(dir + "/slashes", kNarrow, kNoFlags, kNoLimit, u"/a.c/gims", u"A\nC abc");
    // The empty source splits into characters, up to the limit.
    write(dir + "/characters", kNarrow, kG, 3, u"", u"abcdef");
    // Alternation whose groups do not all take part, and empty matches.
    write(dir + "/alternation", kNarrow, kG | kI, kNoLimit, u"(a)|(b)|c*", u"abcABC");
    // Extended and multi-line flags over lines.
    write(dir + "/lines", kNarrow, kG | kM | kX, 2, u"^ (\\w) # first letter", u"one\ntwo\nthree");
    // 16-bit text: é, 中, a surrogate pair and unpaired surrogates in both.
    write(dir + "/wide", kWideSubject | kWidePattern, kG, kNoLimit, u"(.)\xDC00|\u4E2D",
          u"\u00E9a\u4E2D\xD83D\xDE00\xDC00" u"b\xD800");
    // A recursion that goes deep, and a nesting PCRE refuses.
    write(dir + "/deep", kNarrow, 0, kNoLimit, u"(a|b)*c", std::u16string(3000, u'a'));
    write(dir + "/nested", kNarrow, 0, kNoLimit, std::u16string(120, u'(') + u"a" + std::u16string(120, u')'), u"a");
    return 0;
}
