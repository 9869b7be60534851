// Feeds arbitrary bytes to the engine's walks over outside text: the first line as a
// locale name (findLocale, its parents and flags) and as a device-font family or
// PostScript name (the family table both ways), the rest as UTF-16 units decoded
// code point by code point, classed, case-mapped under the locale's rules, composed in
// short runs, and broken into lines and words. Every walk must end inside the text and
// move forward: no crash, no read outside the bytes.
#include "text/layout/CharacterProperties.h"
#include "text/layout/FamilyNames.h"
#include "text/layout/Locale.h"
#include "text/layout/TextBoundaries.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace cts;

struct Classes {
    std::vector<uint32_t> line;
    std::vector<uint32_t> word;
};

uint32_t lineAt(const void* self, uint32_t at)
{
    return static_cast<const Classes*>(self)->line[at];
}

uint32_t wordAt(const void* self, uint32_t at)
{
    return static_cast<const Classes*>(self)->word[at];
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const void* newline = size ? std::memchr(data, '\n', size) : nullptr;
    size_t nameLength = newline ? static_cast<size_t>(static_cast<const uint8_t*>(newline) - data) : size;
    const LocaleRecord* locale = findLocale(reinterpret_cast<const char*>(data), nameLength);
    check(locale != nullptr);
    uint32_t depth = 0;
    for (const LocaleRecord* r = locale; r; r = parentLocale(r))
        check(++depth <= 3);
    uint32_t caseFlags = localeTurkicCasing(locale);
    const char* family = nullptr;
    bool bold = false;
    bool italic = false;
    if (familyOfPostScriptName(reinterpret_cast<const char*>(data), nameLength, &family, &bold, &italic))
        check(lookupPostScriptName(family, bold, italic) != nullptr);
    for (int style = 0; style < 4; ++style)
        (void)lookupPostScriptName(reinterpret_cast<const char*>(data), nameLength, style & 1, style & 2);
    (void)localeOpenTypeTag(locale);

    size_t offset = newline ? nameLength + 1 : size;
    std::vector<uint16_t> units((size - offset) / 2);
    if (!units.empty())
        std::memcpy(units.data(), data + offset, units.size() * 2);
    uint32_t end = static_cast<uint32_t>(units.size());

    Classes classes;
    std::vector<uint32_t> run;
    for (uint32_t index = 0;;) {
        uint32_t before = index;
        int32_t cp = nextCodePoint(units.data(), &index, end);
        if (cp == -1)
            break;
        check(index > before && index <= end);
        uint32_t c = cp < 0 ? 0xFFFD : static_cast<uint32_t>(cp);
        (void)generalCategory(c);
        (void)graphemeClass(c);
        (void)scriptCode(c);
        (void)bidiClass(c);
        (void)mirrorChar(c);
        (void)joiningType(c);
        (void)isUprightInVertical(c);
        (void)isWhitespace(c);
        (void)isDefaultIgnorable(c);
        (void)isVariationSelector(c);
        uint32_t mapped[3];
        check(toUpper(c, caseFlags, mapped) <= 3);
        check(toLower(c, caseFlags, mapped) <= 3);
        run.push_back(c);
        if (run.size() == 3) {
            (void)composeCanonical(run.data(), 3);
            (void)composeCanonical(run.data(), 2);
            (void)composeHangul(run.data(), 3);
            run.clear();
        }
        classes.line.push_back(lineBreakClass(c));
        classes.word.push_back(wordBreakClass(c));
    }

    uint32_t count = static_cast<uint32_t>(classes.line.size());
    BreakClassSource lines{&classes, lineAt};
    for (uint32_t at = 0; at < count;) {
        LineBreakResult b = nextLineBreak(at, count, lines);
        check(b.position > at && b.position <= count);
        at = b.position;
    }
    BreakClassSource words{&classes, wordAt};
    for (uint32_t at = 0; at < count;) {
        uint32_t b = nextWordBoundary(at, count, words);
        check(b > at && b <= count);
        at = b;
    }
    return 0;
}
