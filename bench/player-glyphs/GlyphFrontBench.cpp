// A line of 40 glyphs of a DefineFont3 font (the DejaVu face the movie writer embeds) at
// 20 pixels through the glyph renderer front: each glyph queued by the text glyph
// renderer (placement, cutoffs, its distance field built) and its image made as the
// painters ask for it, with both caches emptied first. Beside it, FreeType loading and
// rendering the same characters of the same face anti-aliased at the same size. Target:
// at most 2x FreeType's time ("ratio"); the warm line (both caches holding the glyphs)
// is reported beside it.
#include "bench/Loop.h"
#include "bench/player-display/MoviePlayer.h"

#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/glyphs/SADFPath.h"
#include "player/glyphs/SSaffronRenderer.h"
#include "player/glyphs/Vavuviz.h"
#include "tools/swfgen/Description.h"

#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <stdexcept>
#include <string>

namespace {

constexpr const char* kCharacters = "ABCDEFGHIJKLMNOPQRSTabcdefghijklmnopqrst";
constexpr int kPixels = 20;
constexpr const char* kFace = "DejaVuSans.ttf";

std::vector<uint8_t> lineMovie()
{
    const std::string text = std::string("movie version=10 width=320 height=480 rate=12\n") +
                             "font body face=" + kFace + " kind=font3 chars=\"" + kCharacters + "\"\n" +
                             "text line font=body size=" + std::to_string(kPixels) + " color=#000000 version=2 \"" +
                             kCharacters + "\"\n" + "csmtext line renderer=1 gridfit=1 thickness=0 sharpness=0\n" +
                             "place line depth=1 x=0 y=100\nframe\n";
    swfgen::DescriptionContext context;
    context.fontDirectory = TARMO_BENCH_FONT_DIR;
    return swfgen::movieFromDescription(text, context).build();
}

// The movie's text node and font, and the front.
struct FrontLine {
    FrontLine()
        : loaded(lineMovie())
    {
        loaded.list->player = loaded.player.get();
        vello::SObject* const root = loaded.list->root.value();
        vello::SObject* const movieRoot = root ? root->firstChild.value() : nullptr;
        node = movieRoot ? movieRoot->firstChild.value() : nullptr;
        if (!node || !node->getRaster())
            throw std::runtime_error("no text node");
        font = loaded.movie->findCharacter(1);
        front = saffron::Vavuviz::forPlayer(loaded.player.get());
        hash = saffron::fontHash(font);
        const double s = double(node->getRaster()->m_antiAlias) / 20;
        render::matrixSetABCD(&matrix, s, 0, 0, s, 0, 0);
    }
    ~FrontLine() { saffron::Vavuviz::destroyForGlobals(*loaded.player->glyphGlobals()); }

    // The line queued and each glyph's image made.
    void draw()
    {
        saffron::SSaffronRenderer renderer(front, node, &matrix, &matrix);
        render::RColor* const colour = renderer.prepare(false, false, nullptr, false);
        float x = 10;
        for (const char* c = kCharacters; *c; ++c) {
            renderer.drawGlyph(font, node->colors, hash, uint16_t(*c), render::SRGB{0xff000000}, kPixels * 20, x * 20,
                               100 * 20, false);
            x += 12.25f;
        }
        render::RDensityInfo* const list = colour->densityInfo();
        for (int32_t i = 0; i < list->m_glyphCount; ++i)
            front->renderImage(list->m_glyphs[i], list->m_settings[list->m_glyphs[i].settingsIndex]);
        benchmark::DoNotOptimize(list->m_glyphs[0].image);
    }
    // Drops the line's glyph colour (its images go back to the front).
    void clearLine() { node->releaseRenderCache(); }
    void emptyCaches()
    {
        front->createDistanceFieldCache();
        front->createImageCache();
    }

    benchsupport::MoviePlayer loaded;
    vello::SObject* node = nullptr;
    vello::SCharacter* font = nullptr;
    saffron::Vavuviz* front = nullptr;
    uint32_t hash = 0;
    render::MATRIX matrix;
};

struct FreeTypeLine {
    FreeTypeLine()
    {
        if (FT_Init_FreeType(&library) != 0)
            throw std::runtime_error("FreeType did not start");
        const std::string path = std::string(TARMO_BENCH_FONT_DIR) + "/" + kFace;
        if (FT_New_Face(library, path.c_str(), 0, &face) != 0)
            throw std::runtime_error("no font " + path);
        FT_Set_Pixel_Sizes(face, 0, kPixels);
    }
    ~FreeTypeLine()
    {
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
    FreeTypeLine(const FreeTypeLine&) = delete;
    FreeTypeLine& operator=(const FreeTypeLine&) = delete;

    void draw()
    {
        for (const char* c = kCharacters; *c; ++c) {
            FT_Load_Char(face, FT_ULong(*c), FT_LOAD_RENDER);
            benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
        }
    }

    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

// Both in turn on every iteration, ours with empty caches: "ratio" is our time over
// FreeType's, and "warm_us" the line again with the caches holding it.
void BM_FrontLineVersusFreeType(benchmark::State& state)
{
    FrontLine ours;
    FreeTypeLine theirs;
    const tarmo::bench::SideSeconds seconds = tarmo::bench::loopSides(
        state,
        [&] {
            tarmo::bench::untimed(state, [&] {
                ours.clearLine();
                ours.emptyCaches();
            });
            ours.draw();
        },
        [&] { theirs.draw(); });
    const double iterations = double(state.iterations());
    state.counters["front_us"] = 1e6 * seconds.ours / iterations;
    state.counters["freetype_us"] = 1e6 * seconds.baseline / iterations;
    state.counters["ratio"] = seconds.ours / seconds.baseline;

    ours.clearLine();
    ours.draw();
    constexpr int kWarmRuns = 64;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kWarmRuns; ++i) {
        ours.clearLine();
        ours.draw();
    }
    const std::chrono::duration<double> warm = std::chrono::steady_clock::now() - start;
    state.counters["warm_us"] = 1e6 * warm.count() / kWarmRuns;
    ours.clearLine();
}

// The cold line alone, both caches emptied before each.
void BM_FrontLineCold(benchmark::State& state)
{
    FrontLine ours;
    tarmo::bench::loop(state, [&] {
        tarmo::bench::untimed(state, [&] {
            ours.clearLine();
            ours.emptyCaches();
        });
        ours.draw();
    });
    ours.clearLine();
}

// The warm line alone: both caches hold every glyph and image.
void BM_FrontLineWarm(benchmark::State& state)
{
    FrontLine ours;
    ours.draw();
    tarmo::bench::loop(state, [&] {
        tarmo::bench::untimed(state, [&] { ours.clearLine(); });
        ours.draw();
    });
    ours.clearLine();
}

void BM_FreeTypeLine(benchmark::State& state)
{
    FreeTypeLine theirs;
    tarmo::bench::loop(state, [&] { theirs.draw(); });
}

BENCHMARK(BM_FrontLineVersusFreeType)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrontLineCold)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrontLineWarm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FreeTypeLine)->Unit(benchmark::kMicrosecond);

} // namespace
