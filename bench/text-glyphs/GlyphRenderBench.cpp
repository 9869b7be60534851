// The game's two fonts (the DejaVu faces its movie embeds, read through FreeType as the
// movie writer reads them) rendered at 12, 20 and 40 pixels: by renderGlyphImage from
// their distance-field records, and by FreeType's anti-aliased rasteriser from the same
// outlines at the same sizes. Images are cached, so one pass over the glyphs bounds the
// cost of a frame that misses the cache. Target: at most 2x FreeType's time; the
// ratio benchmark measures both in turn and reports it as "ratio".
//
// The hinted pair renders with outline grid fitting (grid-fit type 3, the stem fitter
// running on every render) against FreeType's hinted rendering of the same glyphs and
// sizes: each glyph loaded with the face's own hinting, then rasterised. Target: at most
// 2x; "ratio" again.
#include "text/glyphs/core/GlyphDistanceField.h"
#include "text/glyphs/core/GlyphPlacement.h"
#include "text/glyphs/core/GlyphRaster.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace saffron;

// The game's two faces and the characters its texts use.
struct FaceSet {
    const char* file;
    const char* characters;
};
constexpr FaceSet kFaces[] = {
    {"DejaVuSans-Bold.ttf", "0123456789 !,.ACDEGIJLMNORSTUabcdeghilmnoprstuvyz"},
    {"DejaVuSans.ttf", " .CTadeginostuLPmpr"},
};
constexpr int kSizes[] = {12, 20, 40};

struct OutlineWalk {
    std::vector<OutlineElement> elements;
};

int onMove(const FT_Vector* to, void* user)
{
    static_cast<OutlineWalk*>(user)->elements.push_back({kMoveTo, float(to->x), float(-to->y), 0, 0});
    return 0;
}
int onLine(const FT_Vector* to, void* user)
{
    static_cast<OutlineWalk*>(user)->elements.push_back({kLineTo, float(to->x), float(-to->y), 0, 0});
    return 0;
}
int onConic(const FT_Vector* c, const FT_Vector* to, void* user)
{
    static_cast<OutlineWalk*>(user)->elements.push_back(
        {kCurveTo, float(to->x), float(-to->y), float(c->x), float(-c->y)});
    return 0;
}
int onCubic(const FT_Vector*, const FT_Vector*, const FT_Vector* to, void* user)
{
    return onLine(to, user); // TrueType faces have none
}

// The outline's box on whole pixels (26.6 units).
FT_BBox pixelBox(const FT_Outline& outline)
{
    FT_BBox box;
    FT_Outline_Get_CBox(&outline, &box);
    box.xMin &= ~63;
    box.yMin &= ~63;
    box.xMax = (box.xMax + 63) & ~63;
    box.yMax = (box.yMax + 63) & ~63;
    return box;
}

std::vector<unsigned char> bufferFor(const FT_BBox& box)
{
    return std::vector<unsigned char>(size_t((box.xMax - box.xMin) / 64) * size_t((box.yMax - box.yMin) / 64) + 1);
}

// FreeType's anti-aliased rasteriser on an outline already moved into its box.
void rasterise(FT_Library library, FT_Outline* outline, const FT_BBox& box, std::vector<unsigned char>& buffer)
{
    FT_Bitmap bitmap{};
    bitmap.width = unsigned((box.xMax - box.xMin) / 64);
    bitmap.rows = unsigned((box.yMax - box.yMin) / 64);
    bitmap.pitch = int(bitmap.width);
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    bitmap.num_grays = 256;
    bitmap.buffer = buffer.data();
    std::memset(bitmap.buffer, 0, buffer.size());
    FT_Outline_Get_Bitmap(library, outline, &bitmap);
    benchmark::DoNotOptimize(bitmap.buffer[0]);
}

// A glyph both ways: its record, and FreeType's outline scaled to each size.
struct BenchGlyph {
    FT_Face face = nullptr;
    FT_UInt index = 0;
    GlyphDistanceField* field = nullptr;
    FT_Outline scaled[std::size(kSizes)]{};
    FT_BBox box[std::size(kSizes)]{};
};

class GlyphSet {
public:
    GlyphSet()
    {
        if (FT_Init_FreeType(&m_library) != 0)
            throw std::runtime_error("FreeType did not start");
        for (const FaceSet& set : kFaces)
            addFace(set);
    }
    ~GlyphSet()
    {
        for (BenchGlyph& g : m_glyphs) {
            freeGlyphDistanceField(nullptr, g.field);
            for (FT_Outline& o : g.scaled)
                FT_Outline_Done(m_library, &o);
        }
        for (FT_Face face : m_faces)
            FT_Done_Face(face);
        FT_Done_FreeType(m_library);
    }
    GlyphSet(const GlyphSet&) = delete;
    GlyphSet& operator=(const GlyphSet&) = delete;

    FT_Library library() const { return m_library; }
    const std::vector<FT_Face>& faces() const { return m_faces; }
    std::vector<BenchGlyph>& glyphs() { return m_glyphs; }

private:
    void addFace(const FaceSet& set)
    {
        FT_Face face = nullptr;
        const std::string path = std::string(TARMO_BENCH_FONT_DIR) + "/" + set.file;
        if (FT_New_Face(m_library, path.c_str(), 0, &face) != 0)
            throw std::runtime_error("no font " + path);
        FT_Outline_Funcs walk{};
        walk.move_to = onMove;
        walk.line_to = onLine;
        walk.conic_to = onConic;
        walk.cubic_to = onCubic;
        for (const char* c = set.characters; *c; ++c) {
            const FT_UInt index = FT_Get_Char_Index(face, FT_ULong(static_cast<unsigned char>(*c)));
            if (FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0)
                continue;
            OutlineWalk outline;
            FT_Outline_Decompose(&face->glyph->outline, &walk, &outline);
            if (outline.elements.empty())
                continue; // the space
            FT_BBox box;
            FT_Outline_Get_CBox(&face->glyph->outline, &box);
            GlyphOutlineSource source;
            source.xmin = float(box.xMin);
            source.xmax = float(box.xMax);
            source.ymin = float(-box.yMax);
            source.ymax = float(-box.yMin);
            source.emSize = float(face->units_per_EM);
            source.characterCode = *c;
            source.elementCount = int32_t(outline.elements.size());
            source.elements = outline.elements.data();
            BenchGlyph glyph;
            glyph.face = face;
            glyph.index = index;
            glyph.field = createGlyphDistanceField(nullptr, &source);
            for (size_t s = 0; s < std::size(kSizes); ++s) {
                FT_Set_Pixel_Sizes(face, 0, FT_UInt(kSizes[s]));
                FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
                const FT_Outline& o = face->glyph->outline;
                FT_Outline_New(m_library, FT_UInt(o.n_points), o.n_contours, &glyph.scaled[s]);
                FT_Outline_Copy(&o, &glyph.scaled[s]);
                glyph.box[s] = pixelBox(glyph.scaled[s]);
                FT_Outline_Translate(&glyph.scaled[s], -glyph.box[s].xMin, -glyph.box[s].yMin);
            }
            m_glyphs.push_back(glyph);
        }
        m_faces.push_back(face);
    }

    FT_Library m_library = nullptr;
    std::vector<FT_Face> m_faces;
    std::vector<BenchGlyph> m_glyphs;
};

GlyphSet& glyphSet()
{
    static GlyphSet set;
    return set;
}

// Our side: each glyph placed at the size as the front places it, rendered into its own
// image with the default stroke-modulation cutoffs.
struct SaffronPass {
    std::vector<RasterParams> params;
    std::vector<GlyphImage*> images;

    SaffronPass(std::vector<BenchGlyph>& glyphs, int size, int32_t gridFitType = kGridFitPixel)
    {
        for (BenchGlyph& g : glyphs) {
            GlyphRenderSpec r{};
            r.x0 = 10.3f;
            r.y0 = 20.7f;
            r.size = float(size);
            r.resolution = 72;
            r.xScale = r.yScale = 1.0f;
            r.pivotX = r.x0;
            r.pivotY = r.y0;
            r.gridFitType = gridFitType;
            r.outsideCutoff = -0.56f;
            r.insideCutoff = 0.5f;
            r.gamma = 1.0f;
            r.fringeStrength = 1.0f;
            RasterParams p{};
            GlyphPlacement placement{};
            GlyphScaleInfo scale{};
            setupGlyphRaster(nullptr, g.field, &r, &p, &placement, &scale, nullptr, 1);
            params.push_back(p);
            images.push_back(createGlyphImage(nullptr, 0, placement.width, placement.height, 12));
        }
    }
    ~SaffronPass()
    {
        for (GlyphImage* image : images)
            freeGlyphImage(nullptr, image);
    }
    SaffronPass(const SaffronPass&) = delete;
    SaffronPass& operator=(const SaffronPass&) = delete;

    void run(std::vector<BenchGlyph>& glyphs)
    {
        for (size_t k = 0; k < glyphs.size(); ++k) {
            renderGlyphImage(nullptr, glyphs[k].field, &params[k], images[k]);
            benchmark::DoNotOptimize(images[k]->pixels[0]);
        }
    }
};

struct FreeTypePass {
    std::vector<std::vector<unsigned char>> buffers;
    size_t sizeIndex;

    FreeTypePass(std::vector<BenchGlyph>& glyphs, size_t index) : sizeIndex(index)
    {
        for (BenchGlyph& g : glyphs)
            buffers.push_back(bufferFor(g.box[index]));
    }

    void run(FT_Library library, std::vector<BenchGlyph>& glyphs)
    {
        for (size_t k = 0; k < glyphs.size(); ++k)
            rasterise(library, &glyphs[k].scaled[sizeIndex], glyphs[k].box[sizeIndex], buffers[k]);
    }
};

// FreeType's hinted rendering: every glyph loaded at the size with the face's hinting and
// rasterised into a buffer kept for it.
struct FreeTypeHintedPass {
    std::vector<std::vector<unsigned char>> buffers;
    int size;

    FreeTypeHintedPass(const std::vector<FT_Face>& faces, std::vector<BenchGlyph>& glyphs, int pixels) : size(pixels)
    {
        setSize(faces);
        for (BenchGlyph& g : glyphs) {
            FT_Load_Glyph(g.face, g.index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP);
            buffers.push_back(bufferFor(pixelBox(g.face->glyph->outline)));
        }
    }
    void setSize(const std::vector<FT_Face>& faces) const
    {
        for (FT_Face face : faces)
            FT_Set_Pixel_Sizes(face, 0, FT_UInt(size));
    }

    void run(FT_Library library, const std::vector<FT_Face>& faces, std::vector<BenchGlyph>& glyphs)
    {
        setSize(faces);
        for (size_t k = 0; k < glyphs.size(); ++k) {
            FT_Face face = glyphs[k].face;
            FT_Load_Glyph(face, glyphs[k].index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP);
            FT_Outline& outline = face->glyph->outline;
            const FT_BBox box = pixelBox(outline);
            FT_Outline_Translate(&outline, -box.xMin, -box.yMin);
            rasterise(library, &outline, box, buffers[k]);
        }
    }
};

size_t sizeIndexOf(int size)
{
    for (size_t s = 0; s < std::size(kSizes); ++s) {
        if (kSizes[s] == size)
            return s;
    }
    throw std::runtime_error("no such size");
}

void SaffronRender(benchmark::State& state)
{
    auto& glyphs = glyphSet().glyphs();
    SaffronPass pass(glyphs, int(state.range(0)));
    for (auto _ : state)
        pass.run(glyphs);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(glyphs.size()));
}

void FreeTypeRender(benchmark::State& state)
{
    auto& glyphs = glyphSet().glyphs();
    FreeTypePass pass(glyphs, sizeIndexOf(int(state.range(0))));
    for (auto _ : state)
        pass.run(glyphSet().library(), glyphs);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(glyphs.size()));
}

// Both in turn on every iteration: "ratio" is our time over FreeType's; the reported time
// is ours.
void RatioToFreeType(benchmark::State& state)
{
    auto& glyphs = glyphSet().glyphs();
    SaffronPass ours(glyphs, int(state.range(0)));
    FreeTypePass theirs(glyphs, sizeIndexOf(int(state.range(0))));
    const tarmo::bench::SideSeconds seconds = tarmo::bench::loopSides(
        state, [&] { ours.run(glyphs); }, [&] { theirs.run(glyphSet().library(), glyphs); });
    const double iterations = double(state.iterations());
    state.counters["saffron_us"] = 1e6 * seconds.ours / iterations;
    state.counters["freetype_us"] = 1e6 * seconds.baseline / iterations;
    state.counters["ratio"] = seconds.ours / seconds.baseline;
}

// Outline grid fitting against FreeType's hinting, both in turn on every iteration.
void RatioToFreeTypeHinted(benchmark::State& state)
{
    GlyphSet& set = glyphSet();
    auto& glyphs = set.glyphs();
    SaffronPass ours(glyphs, int(state.range(0)), kGridFitOutline);
    FreeTypeHintedPass theirs(set.faces(), glyphs, int(state.range(0)));
    const tarmo::bench::SideSeconds seconds = tarmo::bench::loopSides(
        state, [&] { ours.run(glyphs); }, [&] { theirs.run(set.library(), set.faces(), glyphs); });
    const double iterations = double(state.iterations());
    state.counters["saffron_us"] = 1e6 * seconds.ours / iterations;
    state.counters["freetype_us"] = 1e6 * seconds.baseline / iterations;
    state.counters["ratio"] = seconds.ours / seconds.baseline;
}

BENCHMARK(SaffronRender)->Arg(12)->Arg(20)->Arg(40)->Unit(benchmark::kMicrosecond);
BENCHMARK(FreeTypeRender)->Arg(12)->Arg(20)->Arg(40)->Unit(benchmark::kMicrosecond);
BENCHMARK(RatioToFreeType)->Arg(12)->Arg(20)->Arg(40)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(RatioToFreeTypeHinted)->Arg(12)->Arg(20)->Arg(40)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
