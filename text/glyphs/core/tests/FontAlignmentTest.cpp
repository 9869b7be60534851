// The font alignment analysis over small synthetic outlines: the character classes
// against their table, the peak picking of the edge finder, the stems and edges it finds,
// the font pass's reference values and the glyph pass's four values and flags.
#include "text/glyphs/core/FontAlignment.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace saffron {
namespace {

// ---------------------------------------------------------------------------------------
// Character classes.

constexpr int kScript = -1;

struct TableRow {
    int upper; // kScript: the row of codes that take the script rule
    int stems;
    int edges;
    const char* codes;
};

// The class table as its rows list the code points.
const TableRow kTable[] = {
    {0, 0, 0,
     "U+006C, U+0073, U+0076–U+007A, U+00FF, U+015B, U+015D, U+015F, U+0161, U+0175, U+0177, "
     "U+017A, U+017C, U+017E"},
    {0, 1, 0,
     "U+0061–U+0067, U+0069–U+006B, U+0070–U+0072, U+0074, U+00A2, U+00DE, U+00E0–U+00E5, "
     "U+00E7–U+00F0, U+00FD–U+00FE, U+0101, U+0103, U+0105, U+0107, U+0109, U+010B, U+010D, "
     "U+010F, U+0111, U+0113, U+0115, U+0117, U+0119, U+011B, U+011D, U+011F, U+0121, U+0123, "
     "U+0129, U+012B, U+012D, U+012F, U+0131, U+0135, U+0137–U+0138, U+013A, U+013C, U+013E, "
     "U+0140, U+0142, U+0155, U+0157, U+0159, U+0163, U+0165, U+0167, U+017F, U+0192, U+01CE, "
     "U+01D0, U+01FB"},
    {0, 2, 0,
     "U+0068, U+006E–U+006F, U+0075, U+00B5, U+00E6, U+00F1–U+00F6, U+00F8–U+00FC, U+0125, "
     "U+0127, U+0133, U+0144, U+0146, U+0148–U+0149, U+014B, U+014D, U+014F, U+0151, U+0153, "
     "U+0169, U+016B, U+016D, U+016F, U+0171, U+0173, U+01A1, U+01B0, U+01D2, U+01D4, U+01D6, "
     "U+01D8, U+01DA, U+01DC, U+01FD, U+01FF"},
    {0, 3, 0, "U+006D"},
    {1, 0, 0,
     "U+0026–U+0027, U+002F, U+0032–U+0033, U+0036–U+0039, U+003C, U+003E, U+0041, U+004C, "
     "U+0053, U+0056–U+0058, U+005A, U+005C, U+00AA–U+00AB, U+00B0, U+00B2–U+00B3, U+00B8, "
     "U+00BA–U+00BE, U+00C0–U+00C5, U+00D7, U+0100, U+0102, U+0104, U+015A, U+015C, U+015E, "
     "U+0160, U+0174, U+0179, U+017B, U+017D, U+01CD, U+01FA"},
    {1, 0, 1, "U+002D, U+005E–U+005F, U+007E, U+00AD, U+00AF"},
    {1, 0, 2, "U+0023, U+003D"},
    {1, 1, 0,
     "U+0021, U+0024, U+0028–U+002A, U+002C, U+002E, U+0031, U+0034–U+0035, U+003F–U+0040, "
     "U+0043, U+0045–U+0047, U+0049–U+004B, U+0050, U+0052, U+0054, U+0059, U+005B, U+005D, "
     "U+007B–U+007D, U+00A1, U+00A3, U+00A5–U+00A6, U+00A9, U+00AE, U+00B4, U+00B6, U+00B9, "
     "U+00BF, U+00C6–U+00CF, U+00DD, U+0106, U+0108, U+010A, U+010C, U+0112, U+0114, U+0116, "
     "U+0118, U+011A, U+011C, U+011E, U+0120, U+0122, U+0128, U+012A, U+012C, U+012E, U+0130, "
     "U+0134, U+0136, U+0139, U+013B, U+013D, U+013F, U+0141, U+0154, U+0156, U+0158, U+0162, "
     "U+0164, U+0166, U+0176, U+0178, U+018F, U+01CF, U+01FC"},
    {1, 1, 1, "U+002B, U+0060, U+00AC, U+00B7, U+00F7"},
    {1, 1, 2, "U+003A–U+003B, U+00B1"},
    {1, 2, 0,
     "U+0025, U+0030, U+0042, U+0044, U+0048, U+004D–U+004F, U+0051, U+0055, U+00A4, U+00A7, "
     "U+00D0–U+00D6, U+00D8–U+00DC, U+00DF, U+010E, U+0110, U+0124, U+0126, U+0132, U+0143, "
     "U+0145, U+0147, U+014A, U+014C, U+014E, U+0150, U+0152, U+0168, U+016A, U+016C, U+016E, "
     "U+0170, U+0172, U+01A0, U+01AF, U+01D1, U+01D3, U+01D5, U+01D7, U+01D9, U+01DB, U+01FE"},
    {1, 2, 1, "U+0022, U+00A8"},
    {kScript, 0, 0,
     "U+007F–U+00A0, U+0180–U+018E, U+0190–U+0191, U+0193–U+019F, U+01A2–U+01AE, U+01B1–U+01CC, "
     "U+01DD–U+01F9"},
};

// "U+0041, U+0043–U+0045" as its codes.
std::vector<int32_t> codesOf(const std::string& list)
{
    std::vector<int32_t> codes;
    const std::string dash = "–";
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find(", ", at);
        if (end == std::string::npos)
            end = list.size();
        const std::string item = list.substr(at, end - at);
        const int32_t first = std::stoi(item.substr(2, 4), nullptr, 16);
        int32_t last = first;
        if (item.size() > 6) {
            EXPECT_EQ(item.substr(6, dash.size()), dash) << item;
            last = std::stoi(item.substr(6 + dash.size() + 2, 4), nullptr, 16);
        }
        for (int32_t code = first; code <= last; ++code)
            codes.push_back(code);
        at = end + 2;
    }
    return codes;
}

TEST(CharacterClasses, EveryCodeOfTheTableTakesItsRow)
{
    std::map<int32_t, const TableRow*> rowOf;
    for (const TableRow& row : kTable) {
        for (int32_t code : codesOf(row.codes)) {
            EXPECT_TRUE(rowOf.emplace(code, &row).second) << std::hex << code << " is in two rows";
        }
    }
    for (int32_t code = 33; code <= 511; ++code) {
        const auto found = rowOf.find(code);
        ASSERT_NE(found, rowOf.end()) << std::hex << code << " is in no row";
        const TableRow& row = *found->second;
        const CharacterClass got = classifyCharacter(code);
        // The script rule puts the Latin codes of the last row on capital height with
        // neither stems nor edges.
        const bool upper = row.upper == kScript ? true : row.upper == 1;
        EXPECT_EQ(got.upper, upper) << std::hex << code;
        EXPECT_EQ(got.stems, row.stems) << std::hex << code;
        EXPECT_EQ(got.edges, row.edges) << std::hex << code;
    }
}

TEST(CharacterClasses, OtherCodesTakeTheScriptRule)
{
    struct Case {
        int32_t code;
        int stems;
        AlignmentScript script;
    };
    const Case cases[] = {
        {0x0915, 2, AlignmentScript::Devanagari}, {0x0637, 1, AlignmentScript::Arabic},
        {0x0750, 1, AlignmentScript::Arabic},     {0xFB50, 1, AlignmentScript::Arabic},
        {0xFEFF, 1, AlignmentScript::Arabic},     {0x05D3, 2, AlignmentScript::Hebrew},
        {0xFB1F, 2, AlignmentScript::Hebrew},     {0x0E1E, 2, AlignmentScript::Thai},
        {0x0E31, 0, AlignmentScript::Thai},       {0x0E32, 2, AlignmentScript::Thai},
        {0x0E4F, 2, AlignmentScript::Thai},       {0x0E47, 0, AlignmentScript::Thai},
        {0x4E00, 0, AlignmentScript::Latin},      {0x0020, 0, AlignmentScript::Latin},
        {0x0080, 0, AlignmentScript::Latin},      {0x05F5, 0, AlignmentScript::Latin},
    };
    for (const Case& c : cases) {
        const CharacterClass got = classifyCharacter(c.code);
        EXPECT_TRUE(got.upper) << std::hex << c.code;
        EXPECT_EQ(got.stems, c.stems) << std::hex << c.code;
        EXPECT_EQ(got.edges, 0) << std::hex << c.code;
        EXPECT_EQ(scriptOf(c.code), c.script) << std::hex << c.code;
    }
    EXPECT_EQ(scriptOf('m'), AlignmentScript::Latin);
}

// ---------------------------------------------------------------------------------------
// Peak picking, over profiles of 100 values.

TEST(ProfilePeaks, ThresholdSeparationAndTheStrongestInPositionOrder)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, float>> values; // index, value; the rest 0
        int wanted;
        std::vector<int> peaks;
    };
    const Case cases[] = {
        {"nothing above the threshold", {{10, 0.04f}, {50, 0.03f}}, 3, {}},
        {"just above it", {{10, 0.05f}}, 3, {10}},
        {"a higher value within 0.13 moves the peak", {{10, 5}, {20, 6}}, 3, {20}},
        {"a lower value within 0.13 is lost", {{10, 5}, {22, 3}}, 3, {10}},
        {"the sample that closes a peak starts none", {{10, 5}, {24, 3}}, 3, {10}},
        {"peaks further apart are both kept", {{10, 5}, {30, 3}}, 3, {10, 30}},
        {"more than wanted keeps the strongest, left to right", {{10, 3}, {40, 9}, {70, 6}}, 2, {40, 70}},
        {"among equals the first recorded", {{10, 5}, {40, 5}, {70, 5}}, 2, {10, 40}},
        {"fewer than wanted gives them all", {{10, 5}, {40, 5}}, 3, {10, 40}},
    };
    for (const Case& c : cases) {
        std::vector<float> profile(100, 0.0f);
        for (const auto& [index, value] : c.values)
            profile[size_t(index)] = value;
        int32_t indices[8] = {};
        const int32_t found
            = detail::pickProfilePeaks(profile.data(), int32_t(profile.size()), kEdgeThreshold, c.wanted, indices);
        ASSERT_EQ(found, int32_t(c.peaks.size())) << c.name;
        for (size_t i = 0; i < c.peaks.size(); ++i)
            EXPECT_EQ(indices[i], c.peaks[i]) << c.name << ": peak " << i;
    }
}

// ---------------------------------------------------------------------------------------
// Synthetic fonts: glyphs in a 1,024-unit em, y up.

using Box = std::array<float, 4>; // x0, y0, x1, y1

struct TestGlyph {
    std::vector<OutlineElement> elements;
    GlyphOutlineSource source;
};

TestGlyph glyphOf(int32_t code, std::vector<OutlineElement> elements, int32_t kind = 0, float stroke = 0)
{
    TestGlyph glyph;
    glyph.elements = std::move(elements);
    GlyphOutlineSource& s = glyph.source;
    s.kind = kind;
    s.strokeWidth = stroke;
    s.xmin = s.ymin = 1e9f;
    s.xmax = s.ymax = -1e9f;
    for (const OutlineElement& e : glyph.elements) {
        s.xmin = std::min(s.xmin, e.x1);
        s.xmax = std::max(s.xmax, e.x1);
        s.ymin = std::min(s.ymin, e.y1);
        s.ymax = std::max(s.ymax, e.y1);
    }
    s.emSize = 1024;
    s.characterCode = code;
    s.elementCount = int32_t(glyph.elements.size());
    return glyph;
}

// A filled glyph of rectangles.
TestGlyph filled(int32_t code, const std::vector<Box>& boxes)
{
    std::vector<OutlineElement> elements;
    for (const Box& b : boxes) {
        elements.push_back({kMoveTo, b[0], b[1]});
        elements.push_back({kLineTo, b[2], b[1]});
        elements.push_back({kLineTo, b[2], b[3]});
        elements.push_back({kLineTo, b[0], b[3]});
        elements.push_back({kLineTo, b[0], b[1]});
    }
    return glyphOf(code, std::move(elements));
}

// A stroked glyph: one centre line through the points.
TestGlyph stroked(int32_t code, float width, const std::vector<std::pair<float, float>>& points)
{
    std::vector<OutlineElement> elements;
    for (const auto& [x, y] : points)
        elements.push_back({elements.empty() ? kMoveTo : kLineTo, x, y});
    return glyphOf(code, std::move(elements), kStrokedGlyph, width);
}

class TestFont {
public:
    void add(TestGlyph glyph)
    {
        TestGlyph& kept = m_glyphs[glyph.source.characterCode] = std::move(glyph);
        kept.source.elements = kept.elements.data();
    }
    GlyphOutlineSource* source(int32_t code)
    {
        const auto found = m_glyphs.find(code);
        return found == m_glyphs.end() ? nullptr : &found->second.source;
    }
    FontAlignmentBlock* analyse()
    {
        return analyzeFontAlignment(nullptr, this, &TestFont::fetch, &TestFont::release);
    }

    int fetched = 0;
    int released = 0;

private:
    static GlyphOutlineSource* fetch(void*, void* font, int32_t code)
    {
        auto* self = static_cast<TestFont*>(font);
        GlyphOutlineSource* const source = self->source(code);
        self->fetched += source ? 1 : 0;
        return source;
    }
    static void release(void*, void* font, int32_t, GlyphOutlineSource*) { ++static_cast<TestFont*>(font)->released; }

    std::map<int32_t, TestGlyph> m_glyphs;
};

// Three bars from the baseline, the first one much shorter (a profile's peaks grow with
// the length of their edges, and vary a few times over with where the edge falls between
// samples).
const std::vector<Box> kThreeBars = {{100, 0, 170, 100}, {300, 0, 370, 600}, {500, 0, 570, 600}};

struct FieldFree {
    void operator()(GlyphDistanceField* field) const { freeGlyphDistanceField(nullptr, field); }
};

TEST(StemEdges, LeftEdgesOfStemsAndTopEdges)
{
    TestGlyph bars = filled('m', kThreeBars);
    bars.source.elements = bars.elements.data();
    const std::unique_ptr<GlyphDistanceField, FieldFree> record(createGlyphDistanceField(nullptr, &bars.source));
    ASSERT_NE(record, nullptr);
    const float s = record->scale;
    const auto normalisedX = [&](float x) { return x * s + record->xOffset; };
    const auto normalisedY = [&](float y) { return y * s + record->yOffset; };
    // A sample is 1/220 of the unit square; an edge is found within a sample or so.
    constexpr float kReach = 1.5f / kAlignmentLongSide;

    struct Case {
        const char* name;
        int32_t mode;
        int32_t wanted;
        std::vector<float> at;
    };
    const Case cases[] = {
        {"three stems", kStemEdges, 3, {normalisedX(100), normalisedX(300), normalisedX(500)}},
        {"the two strongest of three, left to right", kStemEdges, 2, {normalisedX(300), normalisedX(500)}},
        {"the tops: the two tall bars share theirs", kHorizontalEdges, 3, {normalisedY(100), normalisedY(600)}},
    };
    std::vector<float> buffer(kAlignmentSamples);
    for (const Case& c : cases) {
        const bool stems = c.mode == kStemEdges;
        int32_t count = c.wanted;
        float positions[3] = {};
        findStemEdges(nullptr, record.get(), c.mode, stems ? kAlignmentLongSide : kAlignmentShortSide,
                      stems ? kAlignmentShortSide : kAlignmentLongSide, kEdgeThreshold, buffer.data(), &count,
                      positions);
        ASSERT_EQ(count, int32_t(c.at.size())) << c.name;
        for (size_t i = 0; i < c.at.size(); ++i)
            EXPECT_NEAR(positions[i], c.at[i], kReach) << c.name << ": edge " << i;
    }
    int32_t count = 2;
    float positions[2];
    findStemEdges(nullptr, nullptr, kStemEdges, kAlignmentLongSide, kAlignmentShortSide, kEdgeThreshold,
                  buffer.data(), &count, positions);
    EXPECT_EQ(count, 0) << "a null record";
}

// ---------------------------------------------------------------------------------------
// The passes.

struct Aligned {
    float a0, a1, a2, a3;
    int32_t flags;
};

Aligned alignedValues(const GlyphOutlineSource& source)
{
    return {unpackCompactFloat(source.alignment[0]), unpackCompactFloat(source.alignment[1]),
            unpackCompactFloat(source.alignment[2]), unpackCompactFloat(source.alignment[3]), source.alignmentFlags};
}

struct BlockFree {
    void operator()(FontAlignmentBlock* block) const { freeFontAlignment(nullptr, block); }
};
using BlockPtr = std::unique_ptr<FontAlignmentBlock, BlockFree>;

// A Latin font whose reference capitals are stroked: 'Z' and 'z' with their bars, 'L'
// and 'l' filled.
void addLatinReferences(TestFont& font)
{
    font.add(stroked('Z', 60, {{100, 700}, {500, 700}, {100, 0}, {500, 0}}));
    font.add(stroked('z', 50, {{100, 500}, {400, 500}, {100, 0}, {400, 0}}));
    font.add(filled('L', {{120, 0, 200, 700}, {200, 0, 500, 80}}));
    font.add(filled('l', {{150, 0, 230, 740}}));
}

// Font units, within a sample or so of the glyphs measured here.
constexpr float kUnits = 8.0f;

TEST(FontAlignmentPass, ReferenceGlyphsGiveBaselinesStemsAndEdgeHeights)
{
    TestFont font;
    addLatinReferences(font);
    const BlockPtr block(font.analyse());
    ASSERT_NE(block, nullptr);
    EXPECT_FLOAT_EQ(block->latinBaseline, -30) << "under the stroked 'Z'";
    EXPECT_NEAR(block->upperEdge, 730 + 30, kUnits) << "the top of 'Z' above the baseline";
    EXPECT_NEAR(block->lowerEdge, 525 + 30, kUnits) << "the top of 'z'";
    EXPECT_NEAR(block->upperStemX, 120, kUnits);
    EXPECT_NEAR(block->lowerStemX, 150, kUnits);
    for (float missing : {block->arabicBaseline, block->devanagariBaseline, block->hebrewBaseline, block->thaiBaseline,
                          block->devanagariEdge, block->hebrewEdge, block->thaiEdge})
        EXPECT_EQ(missing, 0.0f) << "glyphs the font lacks measure 0";
    EXPECT_EQ(font.released, font.fetched) << "every fetched source is given back";
    EXPECT_GT(font.fetched, 0);
}

TEST(FontAlignmentPass, AFontWithoutStrokedGlyphsHasNoBaselines)
{
    TestFont font;
    font.add(filled('Z', {{100, 0, 500, 80}, {100, 620, 500, 700}}));
    font.add(filled(0x0637, {{100, 0, 500, 80}}));
    font.add(filled(0x05D1, {{100, 0, 500, 80}}));
    font.add(filled(0x0E1A, {{100, 0, 500, 80}}));
    const BlockPtr block(font.analyse());
    ASSERT_NE(block, nullptr);
    for (float baseline : {block->latinBaseline, block->arabicBaseline, block->devanagariBaseline,
                           block->hebrewBaseline, block->thaiBaseline})
        EXPECT_EQ(baseline, 0.0f);
    EXPECT_NEAR(block->upperEdge, 700, kUnits) << "the edges still measure from the 0 baseline";
}

TEST(FontAlignmentPass, EachGlyphTakesItsClassesStemsAndEdges)
{
    TestFont font;
    addLatinReferences(font);
    // A bar a little above the baseline, for the two classes with one edge.
    const std::vector<Box> lowBar = {{0, -60, 500, -20}};
    font.add(filled('m', kThreeBars));
    font.add(filled('n', kThreeBars));
    font.add(filled('H', {{100, 0, 180, 700}, {400, 0, 480, 700}, {180, 320, 400, 400}}));
    font.add(filled('_', lowBar));
    font.add(filled('-', lowBar));
    const BlockPtr block(font.analyse());
    ASSERT_NE(block, nullptr);

    constexpr float em = 1024;
    struct Case {
        int32_t code;
        float a0, a2, a3;
        const char* why;
    };
    const Case cases[] = {
        {'m', 100, 200, block->lowerEdge, "three stems wanted: the short first one counts"},
        {'n', 300, 200, block->lowerEdge, "two stems wanted: the two strongest"},
        {'H', 100, 300, block->upperEdge, "a capital without edges falls back on upperEdge"},
        {'_', block->upperStemX, 0, 10, "its edge near the baseline is kept"},
        {'-', block->upperStemX, 0, 0, "its edge near the baseline is none"},
    };
    for (const Case& c : cases) {
        GlyphOutlineSource& source = *font.source(c.code);
        alignGlyph(nullptr, block.get(), &source);
        const Aligned got = alignedValues(source);
        EXPECT_EQ(got.flags, 3) << char(c.code);
        EXPECT_NEAR(got.a0 * em, c.a0, kUnits) << char(c.code) << ": " << c.why;
        EXPECT_NEAR(got.a1 * em, -30, 0.1f) << char(c.code) << ": the Latin baseline";
        EXPECT_NEAR(got.a2 * em, c.a2, kUnits) << char(c.code) << ": " << c.why;
        EXPECT_NEAR(got.a3 * em, c.a3, c.a3 == 0 ? 0 : kUnits) << char(c.code) << ": " << c.why;
    }
    EXPECT_GT(alignedValues(*font.source('_')).a3, 0.0f);
}

TEST(FontAlignmentPass, WithoutABlockOrARecordTheFlagsAreCleared)
{
    TestFont font;
    font.add(filled('n', kThreeBars));
    GlyphOutlineSource& source = *font.source('n');
    source.alignment[0] = 0x4600;
    source.alignment[3] = 0x4700;
    source.alignmentFlags = 3;
    alignGlyph(nullptr, nullptr, &source);
    EXPECT_EQ(source.alignmentFlags, 0);
    EXPECT_EQ(source.alignment[0], 0x4600) << "the values are kept";
    EXPECT_EQ(source.alignment[3], 0x4700);

    TestFont empty;
    const BlockPtr block(empty.analyse());
    ASSERT_NE(block, nullptr);
    source.alignmentFlags = 3;
    source.xmax = std::nanf("");
    alignGlyph(nullptr, block.get(), &source);
    EXPECT_EQ(source.alignmentFlags, 0) << "a source no record can be built from";
    alignGlyph(nullptr, block.get(), nullptr);
}

} // namespace
} // namespace saffron
