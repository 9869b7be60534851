// The line glyph program: its encoding of glyphs, moves and clusters built from shaped
// lines of a real font, visual order at odd levels, ligature clusters, and the iterator.
#include "text/layout/LineProgram.h"

#include "text/layout/tests/LineText.h"
#include "text/layout/tests/OpenedFont.h"
#include "text/layout/tests/SystemFonts.h"

#include "text/layout/GlyphMapping.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cts::test {
namespace {

constexpr int32_t kPixel = 2048;

// The opcodes of a program, glyph id bytes left out.
std::vector<int> opcodes(const LineProgram* p)
{
    std::vector<int> ops;
    for (int32_t pc = 0; pc < p->codeCount; ++pc) {
        ops.push_back(p->code[pc]);
        if (p->code[pc] == kOpGlyph || p->code[pc] == kOpClusterGlyph)
            pc += 2;
    }
    return ops;
}

std::vector<LineItem> items(const LineProgram* p, uint32_t mask, Allocator* allocator, ErrorCell* err)
{
    std::vector<LineItem> out;
    LineProgramIterator* it = LineProgramIterator::open(p, mask, allocator, err);
    LineItem item;
    while (it && it->hasNext() && it->next(&item))
        out.push_back(item);
    LineProgramIterator::close(it);
    return out;
}

class LineProgramTest : public vello::test::ProcessHeapTest {
protected:
    void SetUp() override
    {
        const SystemFontFile file = findSystemFamily("DejaVu Sans");
        ASSERT_FALSE(file.path.empty());
        font = std::make_unique<OpenedFont>(readFontFile(file.path), uint32_t(file.index));
        ASSERT_TRUE(font->font);
    }
    std::unique_ptr<OpenedFont> font;
};

TEST_F(LineProgramTest, ProgramsEncodeGlyphsMovesAndClusters)
{
    struct Case {
        const char* name;
        std::u16string text;
        ParagraphOptions options;
        std::function<void(AtomStore*)> edit;
        std::function<void(AtomStore*, const LineProgram*, Allocator*)> check;
    };
    auto setGlyph = [](uint32_t id) {
        return [id](AtomStore* s) {
            s->set_code(0, id);
            s->set_rotation(0, kRotationHalf);
            s->atoms[0].renderFlags = 1;
            s->atoms[0].color = 0xFF112233;
        };
    };
    ParagraphOptions rtl;
    rtl.locale = "he";
    rtl.paragraphLevel = 1;
    ParagraphOptions ligatures;
    ligatures.ligatures = true;
    const Case cases[] = {
        {"one glyph of id 5 is the byte 33 after the register opcodes", u"a", {}, setGlyph(5),
         [](AtomStore*, const LineProgram* p, Allocator*) {
             ASSERT_GE(p->codeCount, 6);
             EXPECT_EQ(std::vector<int>(p->code, p->code + 6), (std::vector<int>{12, 13, 14, 15, 16, 33}));
             EXPECT_EQ(p->code[p->codeCount - 1], kOpEnd);
         }},
        {"id 300 takes opcode 27 and two bytes", u"a", {}, setGlyph(300),
         [](AtomStore*, const LineProgram* p, Allocator*) {
             ASSERT_GE(p->codeCount, 8);
             EXPECT_EQ(std::vector<int>(p->code + 5, p->code + 8), (std::vector<int>{27, 1, 44}));
         }},
        {"clusters that meet emit no move", u"abc", {}, nullptr,
         [](AtomStore*, const LineProgram* p, Allocator* allocator) {
             for (int op : opcodes(p))
                 EXPECT_FALSE(op >= kOpMove && op <= kOpShiftAgain) << op;
             ErrorCell err = 0;
             const std::vector<LineItem> clusters = items(p, kMaskClusters, allocator, &err);
             ASSERT_EQ(clusters.size(), 3u);
             EXPECT_EQ(clusters[0].values[0], 0);
             EXPECT_EQ(clusters[1].values[0], clusters[0].values[2]);
             EXPECT_EQ(clusters[2].values[3], 2);
             EXPECT_EQ(clusters[2].values[4], 3);
         }},
        {"a right-to-left line lists its clusters from minus its width", u"\u05D0\u05D1\u05D2 \u05D3", rtl, nullptr,
         [](AtomStore* s, const LineProgram* p, Allocator* allocator) {
             ErrorCell err = 0;
             const std::vector<LineItem> clusters = items(p, kMaskClusters, allocator, &err);
             ASSERT_EQ(clusters.size(), 5u);
             EXPECT_EQ(clusters[0].values[0], -measureWidth(s, 0, s->count));
             for (size_t k = 0; k < clusters.size(); ++k) {
                 EXPECT_EQ(clusters[k].values[3], int64_t(4 - k)) << k;
                 EXPECT_EQ(clusters[k].values[7], 1);
                 if (k > 0) {
                     EXPECT_EQ(clusters[k].values[0], clusters[k - 1].values[2]) << k;
                 }
             }
             EXPECT_EQ(clusters.back().values[2], 0);
             const std::vector<LineItem> glyphs = items(p, kMaskGlyphs, allocator, &err);
             ASSERT_EQ(glyphs.size(), 5u);
             EXPECT_EQ(glyphs[0].values[5], clusters[0].values[0]);
         }},
        {"a ligature of three components becomes three clusters", u"ffi", ligatures, nullptr,
         [](AtomStore* s, const LineProgram* p, Allocator* allocator) {
             ASSERT_EQ(s->count, 1) << "the font's ffi ligature";
             ErrorCell err = 0;
             const std::vector<LineItem> clusters = items(p, kMaskClusters, allocator, &err);
             ASSERT_EQ(clusters.size(), 3u);
             for (size_t k = 0; k < 3; ++k) {
                 EXPECT_EQ(clusters[k].values[3], int64_t(k));
                 EXPECT_EQ(clusters[k].values[4], int64_t(k + 1));
             }
             EXPECT_EQ(clusters[0].values[0], 0);
             EXPECT_EQ(clusters[2].values[2], s->atoms[0].advance);
             EXPECT_LT(clusters[0].values[2], clusters[1].values[2]);
             EXPECT_EQ(items(p, kMaskGlyphs, allocator, &err).size(), 1u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineParagraph para(font->font, 20 * kPixel, c.text, c.options);
        ASSERT_TRUE(para.store);
        if (c.edit)
            c.edit(para.store);
        LineProgram* p = buildLineProgram(para.store, 0, para.count, c.options.paragraphLevel, nullptr);
        ASSERT_TRUE(p);
        c.check(para.store, p, &para.allocator);
        LineProgram::destroy(&para.allocator, p);
    }
}

TEST_F(LineProgramTest, TheIteratorPastTheEndRecordsKind18)
{
    LineParagraph para(font->font, 20 * kPixel, u"ab");
    LineProgram* p = buildLineProgram(para.store, 0, para.count, 0, nullptr);
    ASSERT_TRUE(p);
    ErrorCell err = 0;
    LineProgramIterator* it = LineProgramIterator::open(p, kMaskGlyphs | kMaskClusters, &para.allocator, &err);
    ASSERT_TRUE(it);
    std::vector<uint32_t> kinds;
    LineItem item;
    while (it->hasNext() && it->next(&item))
        kinds.push_back(item.kind);
    // The first glyph, then each cluster as the next one starts (or the program ends).
    EXPECT_EQ(kinds, (std::vector<uint32_t>{kItemGlyph, kItemCluster, kItemGlyph, kItemCluster}));
    EXPECT_EQ(err, 0u);
    EXPECT_FALSE(it->next(&item));
    EXPECT_EQ(errorKind(err), kErrorPastProgram);
    LineProgramIterator::close(it);
    LineProgram::destroy(&para.allocator, p);
}

} // namespace
} // namespace cts::test
