#include "text/glyphs/core/GlyphDistanceField.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace saffron {
namespace {

struct FieldFree {
    void operator()(GlyphDistanceField* field) const { freeGlyphDistanceField(nullptr, field); }
};
using FieldPtr = std::unique_ptr<GlyphDistanceField, FieldFree>;

uint32_t word(const GlyphDistanceField* field, int index)
{
    uint32_t w = 0;
    std::memcpy(&w, reinterpret_cast<const char*>(field) + 4 * index, sizeof w);
    return w;
}

GlyphOutlineSource box(float xmin, float ymin, float xmax, float ymax, const std::vector<OutlineElement>& elements)
{
    GlyphOutlineSource source;
    source.xmin = xmin;
    source.ymin = ymin;
    source.xmax = xmax;
    source.ymax = ymax;
    source.emSize = 1024.0f;
    source.characterCode = 'A';
    source.elementCount = static_cast<int32_t>(elements.size());
    source.elements = elements.data();
    return source;
}

TEST(GlyphDistanceFieldTest, EmptySourceGivesAHeaderAlone)
{
    const GlyphOutlineSource source = box(0, 0, 10, 10, {});
    FieldPtr field(createGlyphDistanceField(nullptr, &source));
    ASSERT_TRUE(field);
    EXPECT_EQ(word(field.get(), 0), 0x494D5031u);
    EXPECT_EQ(word(field.get(), 1), 80u);
    EXPECT_EQ(word(field.get(), 2), 80u);
    EXPECT_EQ(word(field.get(), 3), 0u);
    EXPECT_EQ(word(field.get(), 4), uint32_t('A'));
    EXPECT_EQ(glyphDistanceFieldSize(field.get()), 80u);
    EXPECT_EQ(glyphDistanceFieldSize(nullptr), 0u);
    EXPECT_EQ(createGlyphDistanceField(nullptr, nullptr), nullptr);
}

TEST(GlyphDistanceFieldTest, BoxesAreNormalisedIntoTheUnitSquare)
{
    struct Case {
        const char* name;
        GlyphOutlineSource source;
        float scale, xmin, ymin, xmax, ymax;
    };
    GlyphOutlineSource stroked = box(0, 0, 1000, 1000, {});
    stroked.kind = kStrokedGlyph;
    stroked.strokeWidth = 100.0f;
    const Case cases[] = {
        {"square", box(0, 0, 1000, 1000, {}), 1.0f / 1400, 0.1429f, 0.1429f, 0.8571f, 0.8571f},
        {"wide", box(0, 0, 1000, 500, {}), 1.0f / 1400, 0.1429f, 0.3214f, 0.8571f, 0.6786f},
        {"point", box(5, 5, 5, 5, {}), 1.0f / 1.4f, 0.5f, 0.5f, 0.5f, 0.5f},
        {"stroked", stroked, 1.0f / 1540, 0.1429f, 0.1429f, 0.8571f, 0.8571f},
    };
    // The scale is a 16.16 value (1/1400 is 46 units), so the bounds come out within the
    // scale's own precision of the exact figures.
    const float unit = 1.0f / 65536;
    for (const Case& c : cases) {
        FieldPtr field(createGlyphDistanceField(nullptr, &c.source));
        ASSERT_TRUE(field) << c.name;
        EXPECT_NEAR(field->scale, c.scale, 1.5f * unit) << c.name;
        EXPECT_NEAR(field->xmin, c.xmin, 0.02f) << c.name;
        EXPECT_NEAR(field->ymin, c.ymin, 0.02f) << c.name;
        EXPECT_NEAR(field->xmax, c.xmax, 0.02f) << c.name;
        EXPECT_NEAR(field->ymax, c.ymax, 0.02f) << c.name;
        // The record is consistent with its own transform, to a few 16.16 units.
        EXPECT_NEAR(field->emSize, 1024.0f * field->scale, 4 * unit) << c.name;
        if (c.source.kind != kStrokedGlyph) {
            EXPECT_NEAR(field->xmin, c.source.xmin * field->scale + field->xOffset, 4 * unit) << c.name;
            EXPECT_NEAR(field->ymax, c.source.ymax * field->scale + field->yOffset, 4 * unit) << c.name;
        }
    }
    FieldPtr field(createGlyphDistanceField(nullptr, &stroked));
    EXPECT_NEAR(field->strokeWidth, 100.0f * field->scale, 4.0f / 65536);
    EXPECT_NEAR(field->xmin, 0.0f * field->scale + field->xOffset - field->strokeWidth / 2, 4.0f / 65536);
    EXPECT_EQ(field->kind, kStrokedGlyph);
}

TEST(GlyphDistanceFieldTest, ElementsAreMappedInOrder)
{
    const std::vector<OutlineElement> elements = {
        {kMoveTo, 0, 0, 77, 77}, {kLineTo, 1000, 0, 77, 77}, {kCurveTo, 1000, 1000, 1200, 500}, {kLineTo, 0, 0, 0, 0}};
    const GlyphOutlineSource source = box(0, 0, 1000, 1000, elements);
    FieldPtr field(createGlyphDistanceField(nullptr, &source));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->totalSize, 80u + 20u * 4);
    const OutlineElement* e = field->elements();
    const float s = field->scale, xo = field->xOffset, yo = field->yOffset;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(e[i].type, elements[i].type);
        EXPECT_NEAR(e[i].x1, elements[i].x1 * s + xo, 4.0f / 65536) << i;
        EXPECT_NEAR(e[i].y1, elements[i].y1 * s + yo, 4.0f / 65536) << i;
    }
    EXPECT_NEAR(e[2].x2, 1200 * s + xo, 4.0f / 65536);
    EXPECT_NEAR(e[2].y2, 500 * s + yo, 4.0f / 65536);
}

TEST(GlyphDistanceFieldTest, UnsupportedSourcesGiveNoRecord)
{
    std::vector<OutlineElement> elements = {{kMoveTo, 0, 0, 0, 0}, {kLineTo, 10, 10, 0, 0}};
    struct Case {
        const char* name;
        void (*spoil)(GlyphOutlineSource&, std::vector<OutlineElement>&);
    };
    const Case cases[] = {
        {"nan bound", [](GlyphOutlineSource& s, std::vector<OutlineElement>&) { s.xmax = NAN; }},
        {"huge bound", [](GlyphOutlineSource& s, std::vector<OutlineElement>&) { s.ymin = -32768.0f; }},
        {"infinite point", [](GlyphOutlineSource&, std::vector<OutlineElement>& e) { e[1].y1 = INFINITY; }},
        {"huge point", [](GlyphOutlineSource&, std::vector<OutlineElement>& e) { e[1].x1 = 40000.0f; }},
        {"huge stroke",
         [](GlyphOutlineSource& s, std::vector<OutlineElement>&) {
             s.kind = kStrokedGlyph;
             s.strokeWidth = 1e6f;
         }},
        {"extent beyond 16.16",
         [](GlyphOutlineSource& s, std::vector<OutlineElement>&) {
             s.xmin = -30000.0f;
             s.xmax = 30000.0f;
         }},
        {"negative count", [](GlyphOutlineSource& s, std::vector<OutlineElement>&) { s.elementCount = -1; }},
    };
    for (const Case& c : cases) {
        std::vector<OutlineElement> copy = elements;
        GlyphOutlineSource source = box(0, 0, 10, 10, copy);
        c.spoil(source, copy);
        source.elements = copy.data();
        EXPECT_EQ(createGlyphDistanceField(nullptr, &source), nullptr) << c.name;
    }
    // A huge control point of a line is never read.
    elements[1].x2 = NAN;
    const GlyphOutlineSource fine = box(0, 0, 10, 10, elements);
    FieldPtr field(createGlyphDistanceField(nullptr, &fine));
    EXPECT_TRUE(field);
}

TEST(GlyphDistanceFieldTest, CompactFloats)
{
    struct Case {
        float value;
        int result;
        uint16_t packed;
    };
    const Case cases[] = {
        {1.0f, 0, 0x4600}, {-1.0f, 0, 0xC600}, {0.0f, 0, 0}, {1e-6f, -1, 0}, {1e-40f, 0, 0}, {0.75f, 0, 0x4300},
    };
    for (const Case& c : cases) {
        uint16_t packed = 0xBEEF;
        EXPECT_EQ(packCompactFloat(c.value, &packed), c.result) << c.value;
        EXPECT_EQ(packed, c.packed) << c.value;
    }
    uint16_t untouched = 0xBEEF;
    EXPECT_EQ(packCompactFloat(40000.0f, &untouched), 1);
    EXPECT_EQ(untouched, 0xBEEF);
    EXPECT_EQ(unpackCompactFloat(0x4600), 1.0f);
    EXPECT_EQ(unpackCompactFloat(0xC300), -0.75f);
    EXPECT_EQ(unpackCompactFloat(0x7C00), 0.0f); // ten low bits clear
    // Nine fraction bits survive: 1.2345 comes back truncated to 2^-9.
    uint16_t packed = 0;
    packCompactFloat(1.2345f, &packed);
    EXPECT_NEAR(unpackCompactFloat(packed), 1.2345f, 1.0f / 512);
    EXPECT_LE(unpackCompactFloat(packed), 1.2345f);
}

TEST(GlyphDistanceFieldTest, AlignmentValuesFollowTheirFlags)
{
    GlyphOutlineSource source;
    const float values[4] = {0.25f, -0.5f, 0.125f, 40000.0f};
    packAlignmentValues(values, &source, 1);
    EXPECT_EQ(source.alignment[3], 0); // too large to pack
    GlyphDistanceField header{};
    header.alignment[1] = 9.0f;
    header.alignment[3] = 9.0f;
    unpackAlignmentValues(&source, &header);
    EXPECT_EQ(header.alignment[0], 0.25f);
    EXPECT_EQ(header.alignment[2], 0.125f);
    EXPECT_EQ(header.alignment[1], 9.0f); // left as it was
    EXPECT_EQ(header.alignment[3], 0.0f);
    EXPECT_EQ(header.alignmentFlags, 1);

    packAlignmentValues(values, &source, 2);
    unpackAlignmentValues(&source, &header);
    EXPECT_EQ(header.alignment[1], -0.5f);
    EXPECT_EQ(header.alignment[2], 0.0f);
}

} // namespace
} // namespace saffron
