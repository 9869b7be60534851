// Device text side by side with FreeType: a field of 1,000 characters in 12 px DejaVu
// Sans (a device font), 25 lines of 40, drawn by `RichEdit::draw` into a 320 x 480
// software canvas through its platform context. FreeType loads, renders and composites
// the same glyphs at the same pen positions into a canvas of the same size, source over
// in the same colour. Every iteration draws with both; the reported time is ours and the
// counter `vs_freetype` is our time over FreeType's. Target: at most 1.5.
#include "player/display/SObject.h"
#include "player/host/CorePlayer.h"
#include "player/host/DeviceFontCache.h"
#include "player/host/DisplayContext.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/textfields/RichEdit.h"

#include "platform/Font.h"
#include "platform/FontFace_p.h"

#include "bench/Loop.h"
#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace vello;

constexpr const char* kText = "Sphinx of black quartz, judge my vow. The quick brown fox jumps over the lazy dog";
constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 480;
constexpr int32_t kLines = 25;
constexpr int32_t kLineLength = 40;
constexpr int32_t kSize = 12;
constexpr uint32_t kColour = 0xff202840;

std::u16string lineText(int32_t line)
{
    std::u16string text;
    for (int32_t i = 0; i < kLineLength; ++i)
        text.push_back(char16_t(kText[size_t(line * 7 + i) % std::string_view(kText).size()]));
    return text;
}

// FreeType's side: each glyph loaded at 12 px unhinted, rendered to a bitmap and blended
// into the rows, at the device's pen positions and baselines.
class Theirs {
public:
    Theirs(const std::vector<int32_t>& baselines)
        : m_font(platform::Font::named("DejaVu Sans", kSize))
        , m_pixels(size_t(kWidth) * kHeight * 4)
        , m_baselines(baselines)
    {
        FT_Face face = m_font->face()->face;
        FT_Set_Pixel_Sizes(face, 0, kSize);
    }

    void draw()
    {
        std::fill(m_pixels.begin(), m_pixels.end(), uint8_t(0xff));
        FT_Face face = m_font->face()->face;
        const float scale = float(kSize) / float(face->units_per_EM);
        for (int32_t line = 0; line < kLines; ++line) {
            double pen = 2;
            float pending = 0;
            for (char16_t c : lineText(line)) {
                const FT_UInt glyph = FT_Get_Char_Index(face, c);
                FT_Fixed units = 0;
                FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &units);
                float advance = float(units) * scale;
                if (c == u' ')
                    advance = std::ceil(pending + std::round(advance)) - pending;
                FT_Vector shift{FT_Pos(std::lround((pen - std::floor(pen)) * 64)), 0};
                FT_Set_Transform(face, nullptr, &shift);
                if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_RENDER) == 0)
                    blend(face->glyph, int32_t(std::floor(pen)), m_baselines[size_t(line)]);
                pen += advance;
                pending += advance;
            }
        }
        benchmark::DoNotOptimize(m_pixels.data());
    }

private:
    void blend(FT_GlyphSlot slot, int32_t x, int32_t baseline)
    {
        const FT_Bitmap& bitmap = slot->bitmap;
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
                const uint32_t colour[3] = {kColour & 0xff, kColour >> 8 & 0xff, kColour >> 16 & 0xff};
                for (int i = 0; i < 3; ++i)
                    p[i] = uint8_t((colour[i] * coverage + p[i] * (255 - coverage) + 127) / 255);
            }
        }
    }

    platform::Ref<platform::Font> m_font;
    std::vector<uint8_t> m_pixels;
    std::vector<int32_t> m_baselines;
};

// A player with the host's device-font cache, as the Linux player has it.
class CachingPlayer final : public CorePlayer {
public:
    using CorePlayer::CorePlayer;
    platform::Ref<platform::Font> findDeviceFont(const char* name, float size, int32_t traits) override
    {
        return m_cache.findCachedFont(name, size, traits);
    }
    void storeDeviceFont(const platform::Ref<platform::Font>& font, const char* name, float size,
                         int32_t traits) override
    {
        m_cache.cacheFont(font, name, size, traits);
    }
    cts::Font* findEngineFont(const platform::Font* font, float size, int32_t traits) override
    {
        return m_cache.cachedFontValue(font, size, traits);
    }
    void storeEngineFont(cts::Font* engineFont, const platform::Font* font, float size,
                         int32_t traits) override
    {
        m_cache.setCachedFontValue(engineFont, font, size, traits);
    }

private:
    DeviceFontCache m_cache;
};

void BM_DeviceTextVersusFreeType(benchmark::State& state)
{
    if (!Gelmo::GCHeap::instance())
        Gelmo::GCHeap::create({});
    Gelmo::GC gc(Gelmo::GCHeap::instance(), 3);
    Gelmo::GCAutoEnter entered(&gc);
    {
        CachingPlayer player(&gc);
        player.version().setRootSwfVersion(10);
        auto* movie = new (&gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptPlayer(&player);
        movie->swfVersion = 10;
        auto* timeline = new (&gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptThread(&player);
        timeline->player = movie;
        auto* node = new (&gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject();
        node->setCharacter(nullptr);
        node->setTimeline(timeline);
        render::matrixIdentity(&node->matrix, render::MatrixForm::kFloat);
        auto* field = new (&gc, Gelmo::GCAllocFlags::ContainsPointers) RichEdit(node);
        field->m_swfVersion = 10;
        // The device matrix taken once, then the text area in device pixels.
        field->m_bounds = {0, kWidth * 20, 0, kHeight * 20};
        field->updateDeviceMatrix();
        field->m_textRect = {2, kWidth - 2, 2, kHeight - 2};
        CTECharFormat format;
        format.init("_sans", -kSize * 20, 0, render::SRGB{kColour}, 10);
        const int32_t charFormat = field->internCharFormat(format);
        const int32_t paraFormat = field->internParaFormat(EParaFormat());
        for (int32_t line = 0; line < kLines; ++line) {
            std::u16string text = lineText(line);
            if (line + 1 < kLines)
                text.push_back(u'\r');
            for (char16_t c : text) {
                const EChar record{uint16_t(c), uint16_t(charFormat), uint16_t(paraFormat)};
                ELine& last = *field->line(field->lineCount() - 1);
                last.insertChars(last.length(), &record, 1, false);
                if (c == u'\r')
                    field->insertLine(field->lineCount());
            }
        }
        field->relayoutFrom(0, 0);
        std::vector<int32_t> baselines;
        int32_t y = field->m_textRect.ymin;
        for (int32_t line = 0; line < kLines && line < field->lineCount(); ++line) {
            field->measureLine(line);
            baselines.push_back(y + field->line(line)->m_ascent);
            y += field->line(line)->m_height;
        }
        baselines.resize(kLines, kHeight);

        SoftwareCanvas canvas(nullptr, kWidth, kHeight, 8, 0);
        if (!canvas.createContext()) {
            state.SkipWithError("no canvas");
            return;
        }
        Theirs theirs(baselines);
        const tarmo::bench::SideSeconds seconds = tarmo::bench::loopSides(
            state,
            [&] {
                platform::BitmapContext& context = *canvas.graphicsContext();
                std::fill(context.pixels(), context.pixels() + size_t(context.rowBytes()) * kHeight, uint8_t(0xff));
                const TextDrawPass pass{&canvas, nullptr};
                field->draw(&pass, nullptr, nullptr, nullptr);
                benchmark::DoNotOptimize(context.pixels());
            },
            [&] { theirs.draw(); });
        state.counters["vs_freetype"] = seconds.baseline > 0 ? seconds.ours / seconds.baseline : 0;
        state.SetItemsProcessed(state.iterations() * kLines * kLineLength);
        delete field;
    }
}

BENCHMARK(BM_DeviceTextVersusFreeType)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
