// Glyph runs of an embedded font side by side with Cairo: 2,000 glyphs of 12 px DejaVu
// Sans (a DefineFont3 font the movie writer made from the font file), 50 runs of 40, drawn
// by the text-field device into a node's edge list and painted over a white 320 x 480
// canvas at scale level 2. Cairo fills the same outlines, read by FreeType and kept as
// paths, at the same origins on an ARGB32 image surface, one fill a run. Every iteration
// draws with both, one after the other; the reported time is ours and the counter
// `vs_cairo` is our time over Cairo's. Target: `vs_cairo` at most 1.
//
// The advanced case: the same 2,000 glyphs of a node whose text settings ask for advanced
// anti-aliasing (pixel grid fitting), through the glyph renderer the field drawing makes
// for each pass, their distance fields cached from the first iteration on, then painted
// as the frame paints them. FreeType renders the same glyphs anti-aliased at 12 px,
// unhinted, at the same pen positions and composites them source over in the same colour
// into a white buffer of the same size. The counter `vs_freetype` is our time over
// FreeType's. Target: at most 1.5.
#include "bench/player-display/MoviePlayer.h"
#include "player/display/SObject.h"
#include "player/display/TextGlyphs.h"
#include "player/glyphs/CSMSettings.h"
#include "player/movie/ScriptThread.h"
#include "player/textfields/RichEdit.h"
#include "render/software/Canvas.h"
#include "render/software/RColor.h"
#include "render/software/RRaster.h"
#include "tools/swfgen/GlyphSource.h"
#include "tools/swfgen/Movie.h"
#include "tools/swfgen/Tags.h"

#include "bench/Loop.h"
#include "memory/GCRoot.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace vello;

constexpr const char* kFontFile = TARMO_BENCH_FONT_DIR "/DejaVuSans.ttf";
constexpr const char* kText = "Sphinx of black quartz, judge my vow. The quick brown fox jumps over the lazy dog";
constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 480;
constexpr int32_t kScale = 2;
constexpr int32_t kRuns = 50;
constexpr int32_t kRunLength = 40;
// Twips.
constexpr int32_t kTextHeight = 240;
constexpr int32_t kLineStep = 192;
constexpr int32_t kLeft = 60;
constexpr int32_t kEm = 20480;
constexpr uint32_t kColour = 0xff202840;

std::string sortedCharacters()
{
    std::string text(kText);
    std::sort(text.begin(), text.end());
    text.erase(std::unique(text.begin(), text.end()), text.end());
    return text;
}

// Run i: 40 characters of the text from a place of its own.
std::string runText(int32_t i)
{
    const std::string text(kText);
    std::string run;
    for (int32_t k = 0; k < kRunLength; ++k)
        run += text[size_t((i * 7 + k) % int32_t(text.size()))];
    return run;
}

class MemoryCanvas : public render::Canvas {
public:
    MemoryCanvas()
        : Canvas(nullptr, kWidth, kHeight, render::kFormat32Alpha, 0)
        , m_memory(size_t(kWidth) * size_t(kHeight))
    {
        m_pixels = reinterpret_cast<uint8_t*>(m_memory.data());
        m_rowBytes = kWidth * 4;
    }
    bool hasPixels() const override { return true; }

private:
    std::vector<uint32_t> m_memory;
};

// The device's side: a field of the font's movie on a node whose list paints with the
// benchmark's raster.
class Ours {
public:
    // `advanced`: the node's text settings ask for advanced anti-aliasing, and each pass
    // draws through the glyph renderer.
    explicit Ours(const swfgen::tags::Font& font, bool advanced = false)
        : m_movie(movieOf(font, advanced))
        , m_raster(&m_pools, -1, nullptr)
    {
        m_movie.player->version().setRootSwfVersion(10);
        m_canvas.lock(nullptr);
        m_raster.setCanvas(&m_canvas, nullptr, kScale, 10, false);
        Gelmo::GC* const gc = m_movie.gc.get();
        m_movie.list->stageRaster = &m_raster;
        m_node = new (gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject();
        m_node->setCharacter(nullptr);
        m_node->setSurface(m_movie.list->stageSurface);
        auto* timeline = new (gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
            ScriptThread(m_movie.player.get());
        timeline->player = m_movie.movie;
        m_node->setTimeline(timeline);
        m_field = new (gc, Gelmo::GCAllocFlags::ContainsPointers) RichEdit(m_node);
        m_kept = {m_node, timeline, m_field};
        m_root.emplace(gc, m_kept.data(), sizeof m_kept);
        m_field->m_editFlags |= RichEdit::kUseOutlines;
        // The edit text's character gives the node its text settings and the bounds the
        // glyph colour covers.
        if (advanced)
            m_node->setCharacter(m_movie.movie->findCharacter(kFieldId));
        m_advanced = advanced;
        m_field->m_swfVersion = 10;
        render::matrixSetScaleFloat(float(kScale) / 20.0f, float(kScale) / 20.0f, &m_field->m_toPixels);
        m_field->m_bounds = {0, kWidth * 20, 0, kHeight * 20};
        m_format.init("dejavu", -kTextHeight, 0, render::SRGB{kColour}, 10);
        for (int32_t i = 0; i < kRuns; ++i) {
            std::vector<EChar> run;
            for (char c : runText(i))
                run.push_back({uint16_t(uint8_t(c)), 0, 0});
            m_runs.push_back(std::move(run));
        }
    }
    ~Ours()
    {
        release();
        m_movie.list->stageRaster = nullptr;
        m_root.reset();
        m_canvas.unlock(true);
    }

    // After a draw: whether the node's colours hold the glyph renderer's glyph colour.
    bool drewGlyphImages() const
    {
        for (const render::RColor* colour = m_node->colors; colour; colour = colour->m_link) {
            if (colour->m_kind == render::RColor::kGlyphCoverage || colour->m_kind == render::RColor::kGlyphText)
                return true;
        }
        return false;
    }

    // Pixels of the canvas that are not the white background.
    int64_t inkedPixels()
    {
        const auto* pixels = reinterpret_cast<const uint32_t*>(m_canvas.getPixels());
        return std::count_if(pixels, pixels + size_t(kWidth) * kHeight,
                             [](uint32_t p) { return (p & 0xffffff) != 0xffffff; });
    }

    void release()
    {
        m_node->releaseRenderCache();
    }

    void draw()
    {
        CTEDevice& device = m_field->device();
        device.beginDraw(nullptr);
        // As the field drawing makes it for a pass.
        std::unique_ptr<StaticTextRenderer> renderer;
        if (m_advanced)
            renderer = m_movie.player->advancedTextRenderer(m_node, m_field->m_toPixels, m_field->m_toPixels, false);
        device.setGlyphRenderer(renderer.get());
        device.setFormat(m_format, 10);
        for (int32_t i = 0; i < kRuns; ++i)
            device.drawRun(kLeft, kLineStep * (i + 1), m_runs[size_t(i)].data(), kRunLength, m_format.m_color, 0);
        device.setGlyphRenderer(nullptr);
        device.endDraw();
        m_raster.resetBuckets();
        m_raster.setBackground(255, 255, 255);
        m_raster.addShape(m_node->edges, m_node->colors, nullptr);
        m_raster.paint();
        benchmark::DoNotOptimize(m_canvas.getPixels());
    }

private:
    static constexpr uint16_t kFieldId = 2;

    // The font; for the advanced case also an edit text over the canvas in it, under CSM
    // settings that ask for advanced anti-aliasing with pixel fitting.
    static std::vector<uint8_t> movieOf(const swfgen::tags::Font& font, bool advanced)
    {
        swfgen::Movie movie;
        movie.version = 10;
        movie.timeline.add(swfgen::tags::defineFont2(1, font, true));
        if (advanced) {
            swfgen::tags::EditText field;
            field.bounds = {0, kWidth * 20, 0, kHeight * 20};
            field.fontId = 1;
            field.fontHeight = uint16_t(kTextHeight);
            movie.timeline.add(swfgen::tags::defineEditText(kFieldId, field));
            const auto pixelFit = uint8_t(saffron::CSMSettings::kGridPixel);
            movie.timeline.add(swfgen::tags::csmTextSettings(kFieldId, 1, pixelFit, 0, 0));
        }
        movie.timeline.showFrame();
        return movie.build();
    }

    benchsupport::MoviePlayer m_movie;
    render::RasterPools m_pools;
    MemoryCanvas m_canvas;
    render::RRaster m_raster;
    SObject* m_node = nullptr;
    RichEdit* m_field = nullptr;
    std::array<void*, 3> m_kept{};
    std::optional<Gelmo::GCRoot> m_root;
    CTECharFormat m_format;
    std::vector<std::vector<EChar>> m_runs;
    bool m_advanced = false;
};

// FreeType's outline as a Cairo path, in pixels from the glyph's origin.
struct PathScale {
    cairo_t* cr;
    double scale;
};

int moveTo(const FT_Vector* to, void* user)
{
    auto* m = static_cast<PathScale*>(user);
    cairo_move_to(m->cr, to->x * m->scale, -to->y * m->scale);
    return 0;
}

int lineTo(const FT_Vector* to, void* user)
{
    auto* m = static_cast<PathScale*>(user);
    cairo_line_to(m->cr, to->x * m->scale, -to->y * m->scale);
    return 0;
}

int conicTo(const FT_Vector* control, const FT_Vector* to, void* user)
{
    auto* m = static_cast<PathScale*>(user);
    double x0 = 0;
    double y0 = 0;
    cairo_get_current_point(m->cr, &x0, &y0);
    const double cx = control->x * m->scale;
    const double cy = -control->y * m->scale;
    const double x3 = to->x * m->scale;
    const double y3 = -to->y * m->scale;
    cairo_curve_to(m->cr, x0 + 2.0 / 3.0 * (cx - x0), y0 + 2.0 / 3.0 * (cy - y0), x3 + 2.0 / 3.0 * (cx - x3),
                   y3 + 2.0 / 3.0 * (cy - y3), x3, y3);
    return 0;
}

int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user)
{
    auto* m = static_cast<PathScale*>(user);
    cairo_curve_to(m->cr, c1->x * m->scale, -c1->y * m->scale, c2->x * m->scale, -c2->y * m->scale,
                   to->x * m->scale, -to->y * m->scale);
    return 0;
}

// Cairo's side: every glyph's path made once, filled at the run origins the device uses.
class Theirs {
public:
    explicit Theirs(const swfgen::tags::Font& font)
    {
        FT_Init_FreeType(&m_library);
        FT_New_Face(m_library, kFontFile, 0, &m_face);
        m_surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
        m_cr = cairo_create(m_surface);
        FT_Outline_Funcs walk{};
        walk.move_to = moveTo;
        walk.line_to = lineTo;
        walk.conic_to = conicTo;
        walk.cubic_to = cubicTo;
        PathScale scale{m_cr, double(kTextHeight) / (double(m_face->units_per_EM) * 20.0)};
        std::map<char, int32_t> advances;
        for (const swfgen::tags::Glyph& glyph : font.glyphs)
            advances[char(glyph.code)] = glyph.advance;
        for (char c : sortedCharacters()) {
            FT_Load_Char(m_face, FT_ULong(uint8_t(c)), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING);
            cairo_new_path(m_cr);
            FT_Outline_Decompose(&m_face->glyph->outline, &walk, &scale);
            m_paths[c] = cairo_copy_path(m_cr);
        }
        cairo_new_path(m_cr);
        // The origins as the device advances them: whole twips from the font's advances.
        for (int32_t i = 0; i < kRuns; ++i) {
            int32_t pen = kLeft;
            for (char c : runText(i)) {
                m_glyphs.push_back({c, double(pen) / 20.0, double(kLineStep * (i + 1)) / 20.0});
                pen += kTextHeight * advances[c] / kEm;
            }
        }
    }
    ~Theirs()
    {
        for (auto& [c, path] : m_paths)
            cairo_path_destroy(path);
        cairo_destroy(m_cr);
        cairo_surface_destroy(m_surface);
        FT_Done_Face(m_face);
        FT_Done_FreeType(m_library);
    }

    void draw()
    {
        cairo_identity_matrix(m_cr);
        cairo_set_source_rgb(m_cr, 1, 1, 1);
        cairo_paint(m_cr);
        cairo_set_source_rgba(m_cr, (kColour >> 16 & 0xff) / 255.0, (kColour >> 8 & 0xff) / 255.0,
                              (kColour & 0xff) / 255.0, 1.0);
        cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_WINDING);
        for (size_t g = 0; g < m_glyphs.size(); ++g) {
            cairo_identity_matrix(m_cr);
            cairo_translate(m_cr, m_glyphs[g].x, m_glyphs[g].y);
            cairo_append_path(m_cr, m_paths[m_glyphs[g].code]);
            if ((g + 1) % kRunLength == 0)
                cairo_fill(m_cr);
        }
        cairo_surface_flush(m_surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(m_surface));
    }

private:
    struct Placed {
        char code;
        double x;
        double y;
    };
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
    cairo_surface_t* m_surface = nullptr;
    cairo_t* m_cr = nullptr;
    std::map<char, cairo_path_t*> m_paths;
    std::vector<Placed> m_glyphs;
};

void BM_GlyphRunsVersusCairo(benchmark::State& state)
{
    const swfgen::GlyphSource source(kFontFile);
    const swfgen::tags::Font font = source.font("dejavu", sortedCharacters(), kEm, true);
    auto ours = std::make_unique<Ours>(font);
    Theirs theirs(font);
    const tarmo::bench::SideSeconds seconds = tarmo::bench::loopSides(
        state,
        [&] {
            ours->draw();
            // The edges and colours go, as a frame's do before the next.
            ours->release();
        },
        [&] { theirs.draw(); });
    state.counters["vs_cairo"] = seconds.baseline > 0 ? seconds.ours / seconds.baseline : 0;
    state.SetItemsProcessed(state.iterations() * kRuns * kRunLength);
    ours.reset();
}

BENCHMARK(BM_GlyphRunsVersusCairo)->UseManualTime()->Unit(benchmark::kMicrosecond);

// FreeType's side of the advanced case: each glyph loaded at 12 px unhinted, rendered to
// an anti-aliased bitmap and blended into the rows at the run origins the device uses.
class FreeTypeRuns {
public:
    explicit FreeTypeRuns(const swfgen::tags::Font& font)
        : m_pixels(size_t(kWidth) * kHeight * 4)
    {
        FT_Init_FreeType(&m_library);
        FT_New_Face(m_library, kFontFile, 0, &m_face);
        FT_Set_Pixel_Sizes(m_face, 0, uint32_t(kTextHeight / 20));
        std::map<char, int32_t> advances;
        for (const swfgen::tags::Glyph& glyph : font.glyphs)
            advances[char(glyph.code)] = glyph.advance;
        for (int32_t i = 0; i < kRuns; ++i) {
            int32_t pen = kLeft;
            for (char c : runText(i)) {
                m_glyphs.push_back({FT_Get_Char_Index(m_face, FT_ULong(uint8_t(c))), double(pen) / 20.0,
                                    kLineStep * (i + 1) / 20});
                pen += kTextHeight * advances[c] / kEm;
            }
        }
    }
    ~FreeTypeRuns()
    {
        FT_Done_Face(m_face);
        FT_Done_FreeType(m_library);
    }

    void draw()
    {
        std::fill(m_pixels.begin(), m_pixels.end(), uint8_t(0xff));
        for (const Placed& placed : m_glyphs) {
            const double whole = std::floor(placed.x);
            FT_Vector shift{FT_Pos(std::lround((placed.x - whole) * 64)), 0};
            FT_Set_Transform(m_face, nullptr, &shift);
            if (FT_Load_Glyph(m_face, placed.glyph, FT_LOAD_NO_HINTING | FT_LOAD_RENDER) == 0)
                blend(m_face->glyph, int32_t(whole), placed.baseline);
        }
        benchmark::DoNotOptimize(m_pixels.data());
    }

private:
    struct Placed {
        FT_UInt glyph;
        double x;
        int32_t baseline;
    };

    void blend(FT_GlyphSlot slot, int32_t x, int32_t baseline)
    {
        const FT_Bitmap& bitmap = slot->bitmap;
        const uint32_t colour[3] = {kColour & 0xff, kColour >> 8 & 0xff, kColour >> 16 & 0xff};
        for (uint32_t row = 0; row < bitmap.rows; ++row) {
            const int32_t y = baseline - slot->bitmap_top + int32_t(row);
            if (y < 0 || y >= kHeight)
                continue;
            for (uint32_t column = 0; column < bitmap.width; ++column) {
                const int32_t px = x + slot->bitmap_left + int32_t(column);
                const uint32_t coverage = bitmap.buffer[row * uint32_t(bitmap.pitch) + column];
                if (px < 0 || px >= kWidth || coverage == 0)
                    continue;
                uint8_t* p = &m_pixels[(size_t(y) * kWidth + size_t(px)) * 4];
                for (int i = 0; i < 3; ++i)
                    p[i] = uint8_t((colour[i] * coverage + p[i] * (255 - coverage) + 127) / 255);
            }
        }
    }

    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
    std::vector<uint8_t> m_pixels;
    std::vector<Placed> m_glyphs;
};

void BM_AdvancedGlyphRunsVersusFreeType(benchmark::State& state)
{
    const swfgen::GlyphSource source(kFontFile);
    const swfgen::tags::Font font = source.font("dejavu", sortedCharacters(), kEm, true);
    auto ours = std::make_unique<Ours>(font, true);
    // The first pass makes the distance fields the timed ones find cached.
    ours->draw();
    const bool rendered = ours->drewGlyphImages() && ours->inkedPixels() > 0;
    ours->release();
    if (!rendered) {
        state.SkipWithError("the glyph renderer drew nothing");
        return;
    }
    FreeTypeRuns theirs(font);
    const tarmo::bench::SideSeconds seconds = tarmo::bench::loopSides(
        state,
        [&] {
            ours->draw();
            ours->release();
        },
        [&] { theirs.draw(); });
    state.counters["vs_freetype"] = seconds.baseline > 0 ? seconds.ours / seconds.baseline : 0;
    state.SetItemsProcessed(state.iterations() * kRuns * kRunLength);
    ours.reset();
}

BENCHMARK(BM_AdvancedGlyphRunsVersusFreeType)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
