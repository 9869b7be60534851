// Outline-font fields over a one-font movie whose glyphs are 512 of 1024 units wide (so
// 120 twips at the fields' 12 px) unless a test chooses, and lines filled from plain text.
#pragma once

#include "player/movie/tests/TimelineFixture.h"

#include "player/textfields/RichEdit.h"
#include "tools/swfgen/Movie.h"
#include "tools/swfgen/Tags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace vello::test {

class FieldFixture : public TimelineFixture {
protected:
    // A field of `version` in a text rectangle of 2000 x 1000 twips, its font "f" with a
    // glyph for each of `codes`.
    RichEdit* field(uint8_t version, std::initializer_list<uint16_t> codes)
    {
        std::vector<std::pair<uint16_t, int16_t>> glyphs;
        for (uint16_t code : codes)
            glyphs.emplace_back(code, int16_t(512));
        return fieldWithAdvances(version, glyphs);
    }
    // The same with a chosen advance (of 1024 units) per code.
    RichEdit* fieldWithAdvances(uint8_t version, std::vector<std::pair<uint16_t, int16_t>> glyphs)
    {
        // The code table is searched in code order.
        std::sort(glyphs.begin(), glyphs.end());
        swfgen::Movie movie;
        movie.version = version;
        swfgen::tags::Font font;
        font.name = "f";
        font.ascent = 1000;
        font.descent = 200;
        font.wideCodes = true;
        for (const auto& [code, advance] : glyphs) {
            swfgen::tags::Glyph glyph;
            glyph.code = code;
            glyph.advance = advance;
            font.glyphs.push_back(glyph);
        }
        movie.timeline.add(swfgen::tags::defineFont2(1, font, false));
        movie.timeline.showFrame();
        ScriptPlayer* const loaded = load(movie.build());
        EXPECT_EQ(loaded->buildFrame(0), 0);
        auto* node = keep(new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject());
        node->setCharacter(nullptr);
        auto* timeline = keep(new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
                                  ScriptThread(&player()));
        timeline->player = loaded;
        node->setTimeline(timeline);
        auto* made = keep(new (gc(), Gelmo::GCAllocFlags::ContainsPointers) RichEdit(node));
        made->m_editFlags |= RichEdit::kUseOutlines;
        made->m_swfVersion = version;
        made->m_textRect = {0, 2000, 0, 1000};
        return made;
    }
    // The text area `rect` as the field's own: bounds whose area inside the gutter it is,
    // and the device matrix taken once, so that selections scrolling the caret into view
    // later keep the area (and the metrics of formats interned after this).
    static void settleTextRect(RichEdit* f, const render::SRECT& rect)
    {
        constexpr int32_t kGutter = 40;
        f->m_bounds = {rect.xmin - kGutter, rect.xmax + kGutter, rect.ymin - kGutter, rect.ymax + kGutter};
        f->updateDeviceMatrix();
        f->m_textRect = rect;
    }
    // The format every test character uses: 15 + 5 units high, a tab unit of `tabUnit`.
    static CTECharFormat formatWithTabUnit(int32_t tabUnit)
    {
        CTECharFormat format;
        format.init("f", -240, 0, render::SRGB{0xff000000}, 8);
        format.m_ascent = 15;
        format.m_descent = 5;
        format.m_tabUnit = tabUnit;
        format.m_styleFlags |= ECharFormat::kMetricsResolved;
        return format;
    }
    // Lines of `text` (UTF-16) split after each LF, in one paragraph of `para`.
    static void setText(RichEdit* f, const std::u16string& text, const EParaFormat& para, int32_t tabUnit = 10)
    {
        const auto charFormat = uint16_t(f->internCharFormat(formatWithTabUnit(tabUnit)));
        const auto paraFormat = uint16_t(f->internParaFormat(para));
        int32_t line = 0;
        for (char16_t c : text) {
            const EChar record{uint16_t(c), charFormat, paraFormat};
            ELine& l = *f->line(line);
            l.insertChars(l.length(), &record, 1, false);
            if (c == u'\n') {
                ASSERT_TRUE(f->insertLine(++line));
            }
        }
    }
    static void setText(RichEdit* f, const std::string& text, const EParaFormat& para, int32_t tabUnit = 10)
    {
        setText(f, std::u16string(text.begin(), text.end()), para, tabUnit);
    }
    // The lines' texts, each LF as "\n".
    static std::vector<std::u16string> lineTexts(RichEdit* f)
    {
        std::vector<std::u16string> texts;
        for (int32_t i = 0; i < f->lineCount(); ++i) {
            const ELine& l = *f->line(i);
            std::u16string text;
            for (int32_t k = 0; k < l.length(); ++k)
                text += char16_t(l.at(k).code);
            texts.push_back(text);
        }
        return texts;
    }
};

} // namespace vello::test
