// The text line dump: value formats, glyph, graphic and embedded-run elements, nested
// lines, clusters and the font attributes the host and the device-font cache answer.
#include "text/layout/LineDump.h"

#include "text/layout/tests/LineText.h"
#include "text/layout/tests/OpenedFont.h"
#include "text/layout/tests/SystemFonts.h"

#include "text/layout/DeviceFontCache.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace cts::test {
namespace {

// A program from hand-written code and operands, in the allocator's memory.
LineProgram* makeProgram(Allocator* allocator, const std::vector<uint8_t>& code, const std::vector<int64_t>& operands)
{
    auto* p = static_cast<LineProgram*>(allocateBytes(allocator, sizeof(LineProgram)));
    *p = LineProgram();
    p->allocator = allocator;
    p->code = static_cast<uint8_t*>(allocateBytes(allocator, code.size()));
    std::memcpy(p->code, code.data(), code.size());
    p->codeCount = int32_t(code.size());
    if (!operands.empty()) {
        p->operands = static_cast<int64_t*>(allocateBytes(allocator, operands.size() * sizeof(int64_t)));
        std::memcpy(p->operands, operands.data(), operands.size() * sizeof(int64_t));
    }
    p->operandCount = int32_t(operands.size());
    return p;
}

struct Host {
    const Font* embedded = nullptr;
    const char* name = nullptr;
};

bool embeddedFont(void* context, const Font* font, const char** name, bool* bold, bool* italic)
{
    const auto* h = static_cast<const Host*>(context);
    if (font != h->embedded)
        return false;
    *name = h->name;
    *bold = true;
    *italic = false;
    return true;
}

int32_t childIndex(void*, const void*, int64_t graphic)
{
    return graphic == 7 ? 3 : -1;
}

std::string dump(Allocator* allocator, Host* host, const DeviceFontCache* cache, const LineProgram* p,
                 uint32_t rotation = 0)
{
    LineDumpHost h;
    h.context = host;
    h.deviceFonts = cache;
    h.embeddedFont = embeddedFont;
    h.graphicChildIndex = childIndex;
    LineDumpWriter w;
    LineDumpWriter::init(&w, allocator, h, 0);
    LineDumpWriter::writeLine(&w, nullptr, p, rotation);
    std::string out = w.text ? std::string(w.text, w.length) : std::string();
    LineDumpWriter::release(&w);
    return out;
}

class LineDumpTest : public vello::test::ProcessHeapTest {};

TEST_F(LineDumpTest, FixedValuesPrintElevenExactDigits)
{
    Allocator allocator = sizeClassAllocator();
    struct Case {
        int64_t value;
        const char* text;
    };
    for (const Case& c : {Case{25600, " v='12.50000000000'"}, Case{4096, " v='2.00000000000'"},
                          Case{-2048, " v='-1.00000000000'"}, Case{1, " v='0.00048828125'"},
                          Case{-3, " v='-0.00146484375'"}, Case{0, " v='0.00000000000'"}}) {
        LineDumpWriter w;
        LineDumpWriter::init(&w, &allocator, {}, 0);
        appendFixed(&w, "v", c.value);
        EXPECT_EQ(std::string(w.text, w.length), c.text) << c.value;
        LineDumpWriter::release(&w);
    }
}

TEST_F(LineDumpTest, LinesPrintTheirElementsAndClusters)
{
    Allocator allocator = sizeClassAllocator();
    const SystemFontFile file = findSystemFamily("DejaVu Sans");
    ASSERT_FALSE(file.path.empty());
    OpenedFont opened(readFontFile(file.path), uint32_t(file.index));
    ASSERT_TRUE(opened.font);
    ErrorCell err = 0;
    DeviceFontCache* cache = DeviceFontCache::create(&allocator, &err);
    ASSERT_TRUE(cache);
    const int64_t font = reinterpret_cast<int64_t>(opened.font);
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        std::vector<int64_t> operands;
        Host host;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a line without elements", {kOpEnd}, {}, {},
         "<line ascent='0.00000000000' descent='0.00000000000' rotation='0'>\n"
         "  <elements>\n  </elements>\n  <clusters>\n  </clusters>\n</line>\n"},
        {"a device font missing from the cache, at 12.5 and 2 pixels up",
         {kOpFont, kOpSize, kOpColour, kOpMove, kOpRise, kOpClusterShortGlyph + 5, kOpEnd},
         {font, 20 * 2048, int64_t(0xFF00FF80), 25600, -4096},
         {},
         "<line ascent='0.00000000000' descent='0.00000000000' rotation='0'>\n"
         "  <elements>\n"
         "    <glyph isEmbedded='n' fontName='' isBold='n' isItalic='n' gid='5' pointSize='20.00000000000'"
         " x='12.50000000000' y='2.00000000000' rotation='0' color='#FF00FF80'/>\n"
         "  </elements>\n"
         "  <clusters>\n"
         // The move takes the cluster's right edge half way; the glyph then sets it.
         "    <cluster xLeft='6.25000000000' xCenter='17.09960937500' xRight='21.69921875000' cursorOnLeft='n'"
         " cursorOnRight='y' wordBoundaryOnLeft='n' wordBoundaryOnRight='n'/>\n"
         "  </clusters>\n"
         "</line>\n"},
        {"an embedded font without a name and a graphic",
         {kOpFont, kOpClusterGlyph, 0, 3, kOpRotation, kOpGraphic, kOpEnd},
         {font, 2, 7},
         {opened.font, nullptr},
         "<line ascent='0.00000000000' descent='0.00000000000' rotation='0'>\n"
         "  <elements>\n"
         "    <glyph isEmbedded='y' fontName='Builtin-Notdef' isBold='y' isItalic='n' gid='3'"
         " pointSize='0.00000000000' x='0.00000000000' y='0.00000000000' rotation='0' color='#00000000'/>\n"
         "    <graphic child='3' x='0.00000000000' y='0.00000000000' rotation='180'/>\n"
         "  </elements>\n"
         "  <clusters>\n"
         "    <cluster xLeft='0.00000000000' xCenter='0.00000000000' xRight='0.00000000000' cursorOnLeft='n'"
         " cursorOnRight='y' wordBoundaryOnLeft='n' wordBoundaryOnRight='n'/>\n"
         "  </clusters>\n"
         "</line>\n"},
    };
    for (const Case& c : cases) {
        LineProgram* p = makeProgram(&allocator, c.code, c.operands);
        Host host = c.host;
        EXPECT_EQ(dump(&allocator, &host, cache, p), c.expected) << c.name;
        LineProgram::destroy(&allocator, p);
    }
    DeviceFontCache::destroy(cache);
}

TEST_F(LineDumpTest, AnEmbeddedRunNestsAWholeLineOneLevelDeeper)
{
    Allocator allocator = sizeClassAllocator();
    LineProgram* nested = makeProgram(&allocator, {kOpGraphic, kOpEnd}, {9});
    nested->ascent = 2048;
    nested->descent = 1024;
    LineProgram* outer = makeProgram(&allocator, {kOpMove, kOpRotation, kOpEmbeddedRun, kOpEnd},
                                     {2048, 1, reinterpret_cast<int64_t>(nested)});
    Host host;
    const std::string text = dump(&allocator, &host, nullptr, outer);
    EXPECT_EQ(text,
              "<line ascent='0.00000000000' descent='0.00000000000' rotation='0'>\n"
              "  <elements>\n"
              "    <embeddedRun x='1.00000000000' y='0.00000000000'>\n"
              "      <line ascent='1.00000000000' descent='-0.50000000000' rotation='270'>\n"
              "        <elements>\n"
              "          <graphic child='-1' x='1.00000000000' y='0.00000000000' rotation='270'/>\n"
              "        </elements>\n"
              "        <clusters>\n"
              "        </clusters>\n"
              "      </line>\n"
              "    </embeddedRun>\n"
              "  </elements>\n"
              "  <clusters>\n"
              "  </clusters>\n"
              "</line>\n");
    // Destroying the outer program frees the nested one.
    LineProgram::destroy(&allocator, outer);
}

} // namespace
} // namespace cts::test
