// A 2,000-character Latin paragraph in DejaVu Sans at 20 pixels with kerning and
// ligatures: the engine prepares, shapes, fits it into 300-pixel lines and builds each
// line's glyph program; HarfBuzz shapes the same text with the same features over
// FreeType's font functions (`hb_ft_font_create`) and a greedy break over its advances
// cuts the same lines. Both sides run in turn on every iteration and "ratio" is our time
// over HarfBuzz's; target at most 2x.
#include "text/layout/LineFitting.h"
#include "text/layout/LineProgram.h"
#include "text/layout/tests/LineText.h"
#include "text/layout/tests/OpenedFont.h"
#include "text/layout/tests/SystemFonts.h"

#include "bench/Loop.h"
#include "memory/GCHeap.h"

#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace cts;

constexpr int32_t kPixels = 20;
constexpr int32_t kLineWidth = 300 * 2048;

const char16_t kWords[] =
    u"The office staff found the fluffy waffles quite effective, and after a brief affair with coffee "
    u"they walked to the river where the ferry waits for travellers who have lost their way in the "
    u"afternoon traffic of a city that never sleeps nor stops to wonder at its own reflection. ";

std::u16string paragraph()
{
    std::u16string text;
    while (text.size() < 2000)
        text += kWords;
    text.resize(2000);
    return text;
}

class Sides {
public:
    Sides()
    {
        if (!Gelmo::GCHeap::instance())
            Gelmo::GCHeap::create({});
        const test::SystemFontFile file = test::findSystemFamily("DejaVu Sans");
        if (file.path.empty())
            throw std::runtime_error("fontconfig has no DejaVu Sans");
        m_bytes = test::readFontFile(file.path);
        m_font = std::make_unique<test::OpenedFont>(m_bytes, uint32_t(file.index));
        if (!m_font->font || FT_Init_FreeType(&m_library) != 0
            || FT_New_Memory_Face(m_library, m_bytes.data(), FT_Long(m_bytes.size()), file.index, &m_face) != 0)
            throw std::runtime_error("DejaVu Sans does not open");
        FT_Set_Char_Size(m_face, 0, kPixels * 64, 72, 72);
        m_hbFont = hb_ft_font_create(m_face, nullptr);
        hb_ft_font_set_load_flags(m_hbFont, FT_LOAD_NO_HINTING);
        m_text = paragraph();
        m_options.kerning = true;
        m_options.ligatures = true;
    }
    ~Sides()
    {
        hb_font_destroy(m_hbFont);
        FT_Done_Face(m_face);
        FT_Done_FreeType(m_library);
    }
    Sides(const Sides&) = delete;
    Sides& operator=(const Sides&) = delete;

    void ours()
    {
        test::LineParagraph p(m_font->font, kPixels * 2048, m_text, m_options);
        p.justifier->mode = kJustifyNone;
        LineFitResult r;
        int32_t start = 0;
        while (p.nextLine(kLineWidth, &r, nullptr, nullptr, true)) {
            LineProgram* program = buildLineProgram(p.store, start, r.breakIndex, 0, nullptr);
            benchmark::DoNotOptimize(program);
            LineProgram::destroy(&p.allocator, program);
            start = r.breakIndex;
        }
    }

    void harfBuzz()
    {
        hb_buffer_t* buffer = hb_buffer_create();
        hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(m_text.data()), int(m_text.size()), 0,
                            int(m_text.size()));
        hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
        hb_buffer_set_script(buffer, HB_SCRIPT_LATIN);
        hb_buffer_set_language(buffer, hb_language_from_string("en", -1));
        const hb_feature_t features[] = {{HB_TAG('k', 'e', 'r', 'n'), 1, 0, ~0u},
                                         {HB_TAG('l', 'i', 'g', 'a'), 1, 0, ~0u}};
        hb_shape(m_hbFont, buffer, features, 2);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, nullptr);
        // Greedy lines: break after spaces, trailing spaces hang.
        int64_t line = 0;
        int64_t word = 0;
        int32_t lines = 0;
        for (unsigned i = 0; i < count; ++i) {
            const bool space = m_text[info[i].cluster] == u' ';
            const int64_t advance = int64_t(pos[i].x_advance) * 32;  // 26.6 to 1/2048 pixel
            if (space) {
                line += word;
                word = 0;
                continue;
            }
            word += advance;
            if (line + word > kLineWidth && line > 0) {
                ++lines;
                line = 0;
            }
        }
        benchmark::DoNotOptimize(lines);
        hb_buffer_destroy(buffer);
    }

private:
    std::vector<uint8_t> m_bytes;
    std::unique_ptr<test::OpenedFont> m_font;
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
    hb_font_t* m_hbFont = nullptr;
    std::u16string m_text;
    test::ParagraphOptions m_options;
};

void RatioToHarfBuzz(benchmark::State& state)
{
    Sides sides;
    const tarmo::bench::SideSeconds seconds =
        tarmo::bench::loopSides(state, [&] { sides.ours(); }, [&] { sides.harfBuzz(); });
    const double iterations = double(state.iterations());
    state.counters["engine_us"] = 1e6 * seconds.ours / iterations;
    state.counters["harfbuzz_us"] = 1e6 * seconds.baseline / iterations;
    state.counters["ratio"] = seconds.ours / seconds.baseline;
}

BENCHMARK(RatioToHarfBuzz)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
