#include "text/glyphs/core/GlyphRaster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

namespace saffron {
namespace {

constexpr float kScale = 16.0f; // unit square to pixels in these tests

struct FieldFree {
    void operator()(GlyphDistanceField* field) const { freeGlyphDistanceField(nullptr, field); }
};
struct ImageFree {
    void operator()(GlyphImage* image) const { freeGlyphImage(nullptr, image); }
};
using FieldPtr = std::unique_ptr<GlyphDistanceField, FieldFree>;
using ImagePtr = std::unique_ptr<GlyphImage, ImageFree>;

// Elements given in pixels, stored in the record in unit-square units (exact for
// multiples of 1/16 pixel).
FieldPtr fieldOf(std::vector<OutlineElement> pixels, int32_t kind = 0, float strokePixels = 0.0f)
{
    std::vector<OutlineElement> placeholder(pixels.size());
    GlyphOutlineSource source;
    source.xmax = source.ymax = 100.0f;
    source.kind = kind;
    source.strokeWidth = 1.0f;
    source.elementCount = static_cast<int32_t>(pixels.size());
    source.elements = placeholder.data();
    FieldPtr field(createGlyphDistanceField(nullptr, &source));
    field->strokeWidth = strokePixels / kScale;
    OutlineElement* e = field->elements();
    for (size_t k = 0; k < pixels.size(); ++k)
        e[k] = {pixels[k].type, pixels[k].x1 / kScale, pixels[k].y1 / kScale, pixels[k].x2 / kScale,
                pixels[k].y2 / kScale};
    return field;
}

std::vector<OutlineElement> rectangle(float x0, float y0, float x1, float y1, bool clockwise = true)
{
    if (clockwise)
        return {{kMoveTo, x0, y0}, {kLineTo, x1, y0}, {kLineTo, x1, y1}, {kLineTo, x0, y1}, {kLineTo, x0, y0}};
    return {{kMoveTo, x0, y0}, {kLineTo, x0, y1}, {kLineTo, x1, y1}, {kLineTo, x1, y0}, {kLineTo, x0, y0}};
}

// A square ring (a hole wound the other way) and a closed run of curves, both within
// 24 x 24 pixels.
std::vector<OutlineElement> ringOutline()
{
    std::vector<OutlineElement> ring = rectangle(3.3f, 2.6f, 20.7f, 21.2f);
    const std::vector<OutlineElement> hole = rectangle(8.1f, 7.4f, 15.9f, 16.3f, false);
    ring.insert(ring.end(), hole.begin(), hole.end());
    return ring;
}

std::vector<OutlineElement> blobOutline()
{
    return {{kMoveTo, 4.2f, 12.1f},
            {kCurveTo, 12.3f, 3.4f, 3.9f, 2.8f},
            {kCurveTo, 20.6f, 12.2f, 21.1f, 3.1f},
            {kCurveTo, 12.05f, 21.3f, 20.2f, 21.7f},
            {kCurveTo, 4.2f, 12.1f, 3.3f, 20.9f}};
}

RasterParams paramsWith(float outside, float inside, float gamma = 1.0f, int32_t mode = 0)
{
    RasterParams p{};
    p.matrix[0] = kScale;
    p.matrix[4] = kScale;
    p.matrix[8] = 1.0f;
    p.subpixelMode = mode;
    p.outsideCutoff = outside;
    p.insideCutoff = inside;
    p.gamma = gamma;
    p.one = 1.0f;
    p.fringeStrength = 0.5f;
    return p;
}

ImagePtr render(const GlyphDistanceField* field, RasterParams params, int width, int height, int format = 0)
{
    ImagePtr image(createGlyphImage(nullptr, format, uint16_t(width), uint16_t(height), 0));
    std::memset(image->pixels, 0xAB, size_t(width) * height * (format ? 4 : 1));
    renderGlyphImage(nullptr, field, &params, image.get());
    return image;
}

// The slow reference: the outline flattened as the rasteriser flattens it, exact
// distances to it, non-zero winding at the samples, the cutoff mapping in doubles.
class Reference {
public:
    Reference(const GlyphDistanceField* field, const RasterParams& params) : m_params(params)
    {
        const OutlineElement* e = field->elements();
        double cx = 0, cy = 0;
        auto map = [&](float x, float y) {
            return std::pair<double, double>{params.matrix[0] * x + params.matrix[1] * y + params.matrix[2],
                                             params.matrix[3] * x + params.matrix[4] * y + params.matrix[5]};
        };
        for (uint32_t k = 0; k < field->elementCount; ++k) {
            auto [x, y] = map(e[k].x1, e[k].y1);
            if (e[k].type == kLineTo) {
                m_segments.push_back({cx, cy, x, y});
            } else if (e[k].type == kCurveTo) {
                auto [qx, qy] = map(e[k].x2, e[k].y2);
                const double d = std::hypot(qx - (cx + x) / 2, qy - (cy + y) / 2);
                const int v = std::min(121, int(std::floor(std::sqrt(5 * d))) + 1);
                double px = cx, py = cy;
                for (int s = 1; s <= v; ++s) {
                    const double t = double(s) / v;
                    const double nx = (1 - t) * (1 - t) * cx + 2 * t * (1 - t) * qx + t * t * x;
                    const double ny = (1 - t) * (1 - t) * cy + 2 * t * (1 - t) * qy + t * t * y;
                    m_segments.push_back({px, py, nx, ny});
                    px = nx;
                    py = ny;
                }
            }
            cx = x;
            cy = y;
        }
    }

    double distance(double x, double y) const
    {
        double best = 1e9;
        for (const auto& s : m_segments) {
            const double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
            const double len2 = dx * dx + dy * dy;
            double t = len2 > 0 ? ((x - s.x0) * dx + (y - s.y0) * dy) / len2 : 0;
            t = std::clamp(t, 0.0, 1.0);
            best = std::min(best, std::hypot(x - (s.x0 + t * dx), y - (s.y0 + t * dy)));
        }
        return best;
    }

    bool inside(double x, double y) const
    {
        int winding = 0;
        for (const auto& s : m_segments) {
            if ((s.y0 < y && y <= s.y1) || (s.y1 < y && y <= s.y0)) {
                const double cross = s.x0 + (y - s.y0) * (s.x1 - s.x0) / (s.y1 - s.y0);
                if (cross < x)
                    winding += s.y1 > s.y0 ? 1 : -1;
            }
        }
        return winding != 0;
    }

    int coverage(double x, double y) const
    {
        const double d = distance(x, y);
        const double m = inside(x, y) ? d : -d;
        const double e = m_params.outsideCutoff, c = m_params.insideCutoff;
        if (c - e <= 2.0 / 65536)
            return m <= (e + c) / 2 ? 0 : 255;
        if (m <= e)
            return 0;
        if (m >= c)
            return 255;
        const double f = (m - e) / (c - e);
        return int(std::floor(255 * (m_params.gamma == 1.0f ? f : std::pow(f, double(m_params.gamma)))));
    }

private:
    struct Segment {
        double x0, y0, x1, y1;
    };
    RasterParams m_params;
    std::vector<Segment> m_segments;
};

void expectNearReference(const GlyphDistanceField* field, const RasterParams& params, int width, int height,
                         int tolerance, const char* name)
{
    const ImagePtr image = render(field, params, width, height);
    const Reference reference(field, params);
    int mismatches = 0;
    for (int i = 0; i < height; ++i) {
        for (int j = 0; j < width; ++j) {
            const int expected = reference.coverage(j, i);
            const int actual = image->pixels[i * width + j];
            if (std::abs(expected - actual) > tolerance && ++mismatches <= 5)
                ADD_FAILURE() << name << ": pixel (" << j << ", " << i << ") is " << actual << ", reference "
                              << expected;
        }
    }
}

TEST(GlyphRasterTest, CoverageFollowsTheReference)
{
    const std::vector<OutlineElement> triangle = {
        {kMoveTo, 2.3f, 3.1f}, {kLineTo, 21.6f, 9.7f}, {kLineTo, 6.2f, 20.4f}, {kLineTo, 2.3f, 3.1f}};
    struct Case {
        const char* name;
        std::vector<OutlineElement> outline;
        RasterParams params;
    };
    const Case cases[] = {
        {"square", rectangle(4.3f, 5.6f, 18.7f, 17.2f), paramsWith(-1.0f, 1.0f)},
        {"square, wide band", rectangle(4.3f, 5.6f, 18.7f, 17.2f), paramsWith(-3.0f, 2.0f)},
        {"ring", ringOutline(), paramsWith(-0.8f, 0.6f)},
        {"curves", blobOutline(), paramsWith(-1.0f, 1.0f)},
        {"triangle with gamma", triangle, paramsWith(-1.5f, 1.0f, 1.8f)},
        {"hard edges", triangle, paramsWith(0.0f, 0.0f)},
    };
    for (const Case& c : cases) {
        FieldPtr field = fieldOf(c.outline);
        expectNearReference(field.get(), c.params, 24, 24, c.params.gamma == 1.0f ? 1 : 3, c.name);
    }
}

TEST(GlyphRasterTest, CutoffsShapeTheRamp)
{
    // A square whose top edge lies at y = 5.5: the samples of row 5 are half a pixel out,
    // those of row 6 half a pixel in.
    FieldPtr field = fieldOf(rectangle(-4.0f, 5.5f, 30.0f, 30.0f));
    struct Case {
        const char* name;
        float outside, inside;
        int row5, row6;
    };
    const Case cases[] = {
        {"no band: hard coverage", 0.0f, 0.0f, 0, 255},
        {"equal cutoffs threshold at their value", 0.5f, 0.5f, 0, 0},
        {"equal cutoffs below the sample", -0.6f, -0.6f, 255, 255},
        {"halfway with gamma 1", -1.0f, 0.0f, 127, 255},
        {"wide ramp", -2.0f, 2.0f, 95, 159},
    };
    for (const Case& c : cases) {
        const ImagePtr image = render(field.get(), paramsWith(c.outside, c.inside), 8, 10);
        EXPECT_EQ(image->pixels[5 * 8 + 4], c.row5) << c.name;
        EXPECT_EQ(image->pixels[6 * 8 + 4], c.row6) << c.name;
        EXPECT_EQ(image->pixels[0], 0) << c.name;
    }
}

TEST(GlyphRasterTest, VertexOnASampleRowIsCountedOnce)
{
    // The left side passes through (3, 8) exactly on row 8; the right side crosses row 8
    // once. A double count on the left would leave the samples right of x = 15 covered.
    FieldPtr field = fieldOf({{kMoveTo, 5.0f, 2.0f},
                              {kLineTo, 3.0f, 8.0f},
                              {kLineTo, 5.0f, 14.0f},
                              {kLineTo, 15.5f, 13.5f},
                              {kLineTo, 15.5f, 2.5f},
                              {kLineTo, 5.0f, 2.0f}});
    const ImagePtr image = render(field.get(), paramsWith(0.0f, 0.0f), 20, 16);
    for (int j = 0; j < 20; ++j)
        EXPECT_EQ(image->pixels[8 * 20 + j], j > 3 && j <= 15 ? 255 : 0) << "column " << j;
}

TEST(GlyphRasterTest, WideStrokesAreCappedAtHalfWidth108)
{
    // A stroked horizontal centre line at y = 120 with a stroke of 300 pixels.
    FieldPtr field = fieldOf({{kMoveTo, -50.0f, 120.0f}, {kLineTo, 80.0f, 120.0f}}, kStrokedGlyph, 300.0f);
    RasterParams params = paramsWith(-1.0f, 1.0f);
    const ImagePtr image = render(field.get(), params, 4, 240);
    EXPECT_EQ(image->pixels[120 * 4 + 1], 255);
    EXPECT_EQ(image->pixels[13 * 4 + 1], 255); // 107 from the line
    EXPECT_EQ(image->pixels[12 * 4 + 1], 127); // 108: on the capped edge
    EXPECT_EQ(image->pixels[10 * 4 + 1], 0);   // 110
    EXPECT_EQ(image->pixels[228 * 4 + 1], 127);
    EXPECT_EQ(params.outsideCutoff, -1.0f); // restored after the render
    EXPECT_EQ(params.insideCutoff, 1.0f);

    FieldPtr thin = fieldOf({{kMoveTo, -50.0f, 10.0f}, {kLineTo, 80.0f, 10.0f}}, kStrokedGlyph, 4.0f);
    const ImagePtr lines = render(thin.get(), paramsWith(-0.5f, 0.5f), 4, 20);
    EXPECT_EQ(lines->pixels[10 * 4], 255);
    EXPECT_EQ(lines->pixels[12 * 4], 127); // 2 pixels out: the stroke's edge
    EXPECT_EQ(lines->pixels[13 * 4], 0);
}

TEST(GlyphRasterTest, SubpixelModeLimitsColourFringes)
{
    FieldPtr field = fieldOf(rectangle(5.2f, -4.0f, 40.0f, 40.0f));
    for (float strength : {0.0f, 0.5f, 1.0f}) {
        RasterParams params = paramsWith(-1.0f, 1.0f, 1.0f, kSubpixelHorizontal);
        params.fringeLimiter = 1;
        params.fringeStrength = strength;
        const ImagePtr image = render(field.get(), params, 12, 4, 1);
        const int r = int(64 * (1.0f - strength));
        auto word = [&](int j) {
            uint32_t w = 0;
            std::memcpy(&w, image->pixels + 4 * (2 * 12 + j), 4);
            return w;
        };
        EXPECT_EQ(word(11), 0xFFFFFFFFu) << strength;
        EXPECT_EQ(word(0), 0u) << strength;
        bool coloured = false;
        for (int j = 0; j < 12; ++j) {
            const uint32_t w = word(j);
            const int red = int(w >> 16 & 0xFF), green = int(w >> 8 & 0xFF), blue = int(w & 0xFF);
            EXPECT_EQ(int(w >> 24), std::max({red, green, blue})) << j;
            const int y = int(std::floor(0.299 * red)) + int(std::floor(0.587 * green)) + int(std::floor(0.114 * blue));
            const int deviation = std::abs(red - y) + std::abs(green - y) + std::abs(blue - y);
            // Measured against the luma of the limited pixel, which the floors of the
            // luma tables put up to two levels below a grey.
            EXPECT_LE(deviation, r + 6) << "pixel " << j << " at strength " << strength;
            coloured = coloured || red != green || green != blue;
        }
        EXPECT_EQ(coloured, strength < 1.0f) << strength;
    }
}

TEST(GlyphRasterTest, PortableMappingMatchesTheWideOne)
{
#if defined(__x86_64__)
    if (!detail::hasWideMap)
        GTEST_SKIP() << "no AVX2 here: every render already takes the portable loop";
    const std::vector<OutlineElement> sliver = {
        {kMoveTo, 0.4f, 0.3f}, {kLineTo, 23.6f, 9.7f}, {kLineTo, 1.2f, 23.4f}, {kLineTo, 0.4f, 0.3f}};
    const std::vector<OutlineElement> arc = {{kMoveTo, 3.0f, 20.0f}, {kCurveTo, 21.0f, 19.0f, 12.0f, -2.0f}};
    const std::vector<OutlineElement> bar = {{kMoveTo, 2.5f, 12.3f}, {kLineTo, 21.5f, 12.3f}};
    FieldPtr fields[] = {fieldOf(ringOutline()), fieldOf(blobOutline()), fieldOf(sliver),
                         fieldOf(arc, kStrokedGlyph, 2.5f), fieldOf(bar, kStrokedGlyph, 5.0f)};
    struct Cutoffs {
        float outside, inside, gamma;
    };
    const Cutoffs cutoffs[] = {{-1.0f, 1.0f, 1.0f}, {-0.8f, 0.6f, 1.0f}, {-3.0f, 2.0f, 1.0f},
                               {0.0f, 0.0f, 1.0f},  {0.5f, 0.5f, 1.0f},  {-1.5f, 1.0f, 1.8f}};
    // From images narrower than eight pixels (whole rows in one run) to ones whose samples
    // no longer fit on the stack.
    const float sizes[] = {0.3f, 1.0f, 2.7f};
    for (int mode : {int(kSubpixelNone), int(kSubpixelHorizontal)}) {
        for (const float size : sizes) {
            const int side = int(std::ceil(24 * size));
            for (size_t f = 0; f < std::size(fields); ++f) {
                for (const Cutoffs& c : cutoffs) {
                    RasterParams params = paramsWith(c.outside, c.inside, c.gamma, mode);
                    params.matrix[0] = params.matrix[4] = kScale * size;
                    const int format = mode == kSubpixelHorizontal ? 1 : 0;
                    const ImagePtr wide = render(fields[f].get(), params, side, side, format);
                    detail::hasWideMap = false;
                    const ImagePtr plain = render(fields[f].get(), params, side, side, format);
                    detail::hasWideMap = true;
                    const size_t bytes = size_t(side) * side * (format ? 4 : 1);
                    const auto diff = std::mismatch(wide->pixels, wide->pixels + bytes, plain->pixels);
                    EXPECT_EQ(diff.first, wide->pixels + bytes)
                        << "field " << f << ", mode " << mode << ", size " << size << ", cutoffs " << c.outside
                        << " .. " << c.inside << ": byte " << (diff.first - wide->pixels) << " is "
                        << int(*diff.first) << " wide, " << int(*diff.second) << " portable";
                }
            }
        }
    }
#else
    GTEST_SKIP() << "only x86-64 has the wide mapping";
#endif
}

TEST(GlyphRasterTest, FailuresLeaveAClearedImage)
{
    FieldPtr field = fieldOf(rectangle(2.0f, 2.0f, 6.0f, 6.0f));
    FieldPtr empty = fieldOf({});
    FieldPtr wrongTag = fieldOf(rectangle(2.0f, 2.0f, 6.0f, 6.0f));
    wrongTag->tag = 0x494D5032;
    RasterParams params = paramsWith(-1.0f, 1.0f);
    struct Case {
        const char* name;
        const GlyphDistanceField* field;
        int32_t mode;
        int format;
    };
    const Case cases[] = {
        {"null field", nullptr, 0, 0},   {"no elements", empty.get(), 0, 0}, {"wrong tag", wrongTag.get(), 0, 0},
        {"mode 5", field.get(), 5, 0},    {"mode 2", field.get(), 2, 1},      {"mode 3", field.get(), 3, 1},
        {"mode 1 into one byte per pixel", field.get(), 1, 0},
    };
    for (const Case& c : cases) {
        params.subpixelMode = c.mode;
        const ImagePtr image = render(c.field, params, 8, 8, c.format);
        const size_t bytes = 64u * (c.format ? 4 : 1);
        EXPECT_TRUE(std::all_of(image->pixels, image->pixels + bytes, [](uint8_t b) { return b == 0; })) << c.name;
    }
    // Outlines that leave the range of sample space are not drawn.
    FieldPtr far = fieldOf(rectangle(2.0f, 2.0f, 9000.0f, 6.0f));
    const ImagePtr image = render(far.get(), paramsWith(-1.0f, 1.0f), 8, 8);
    EXPECT_TRUE(std::all_of(image->pixels, image->pixels + 64, [](uint8_t b) { return b == 0; }));
}

TEST(GlyphRasterTest, SampledDistancesCoverTheUnitSquare)
{
    // A square from 0.25 to 0.75 of the unit square, sampled 220 x 100: 100 grid units
    // per unit, 2.2 columns per grid unit across.
    std::vector<OutlineElement> placeholder(5);
    GlyphOutlineSource source;
    source.xmax = source.ymax = 100.0f;
    source.elementCount = 5;
    source.elements = placeholder.data();
    FieldPtr field(createGlyphDistanceField(nullptr, &source));
    const std::vector<OutlineElement> square = rectangle(0.25f, 0.25f, 0.75f, 0.75f);
    std::copy(square.begin(), square.end(), field->elements());
    std::vector<float> out(220 * 100, 99.0f);
    sampleDistanceImage(nullptr, field.get(), 4.0f, out.data(), 220, 100);
    auto at = [&](int column, int row) { return out[size_t(row) * 220 + size_t(column)]; };
    EXPECT_NEAR(at(55, 50), 0.0f, 0.01f);          // on the left edge
    EXPECT_NEAR(at(58, 50), 300.0f / 220, 0.01f);  // 3 columns in
    EXPECT_NEAR(at(52, 50), -300.0f / 220, 0.01f); // 3 columns out
    EXPECT_EQ(at(110, 50), 128.0f);                // deep inside: beyond the band
    EXPECT_EQ(at(0, 0), -128.0f);
    EXPECT_NEAR(at(110, 27), 2.0f, 0.01f);         // 2 rows below the top edge

    std::fill(out.begin(), out.end(), 99.0f);
    sampleDistanceImage(nullptr, nullptr, 4.0f, out.data(), 220, 100);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));
}

TEST(GlyphRasterTest, ContextKeepsItsClient)
{
    int client = 0;
    SaffronContext* context = createSaffronContext(&client);
    EXPECT_EQ(saffronContextClient(context), &client);
    EXPECT_EQ(saffronContextClient(nullptr), nullptr);
    freeSaffronContext(context);
    freeSaffronContext(nullptr);
}

} // namespace
} // namespace saffron
