// A wrapped field of 200 paragraphs (or as many as asked) of twelve words in an outline
// font of its own, its lines laid out, for the text-field benchmarks; its collected
// objects are held for the benchmark's life.
#pragma once

#include "bench/player-display/MoviePlayer.h"

#include "player/display/SObject.h"
#include "player/movie/ScriptThread.h"
#include "player/textfields/RichEdit.h"
#include "tools/swfgen/Movie.h"
#include "tools/swfgen/Tags.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace benchsupport {

inline constexpr int32_t kParagraphs = 200;
// Twelve words a paragraph, about five lines of a 2000-twip field at 120 twips a glyph.
inline constexpr const char* kWords[] = {"lorem", "ipsum", "dolor", "sit", "amet", "consectetur",
                                  "adipiscing", "elit", "sed", "do", "eiusmod", "tempor"};

inline std::vector<uint8_t> fontMovie()
{
    swfgen::Movie movie;
    movie.version = 10;
    swfgen::tags::Font font;
    font.name = "f";
    font.ascent = 1000;
    font.descent = 200;
    font.wideCodes = true;
    for (uint16_t code : {uint16_t('\n'), uint16_t(' ')}) {
        swfgen::tags::Glyph glyph;
        glyph.code = code;
        glyph.advance = 512;
        font.glyphs.push_back(glyph);
    }
    for (uint16_t code = 'a'; code <= 'z'; ++code) {
        swfgen::tags::Glyph glyph;
        glyph.code = code;
        glyph.advance = int16_t(384 + (code % 5) * 64);
        font.glyphs.push_back(glyph);
    }
    movie.timeline.add(swfgen::tags::defineFont2(1, font, false));
    movie.timeline.showFrame();
    return movie.build();
}

struct WrappedField : MoviePlayer {
    explicit WrappedField(int32_t paragraphs = kParagraphs)
        : MoviePlayer(fontMovie())
    {
        vello::SObject*& node = kept.node;
        node = new (gc.get(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) vello::SObject();
        node->setCharacter(nullptr);
        kept.timeline = new (gc.get(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
            vello::ScriptThread(player.get());
        kept.timeline->player = movie;
        node->setTimeline(kept.timeline);
        field = new (gc.get(), Gelmo::GCAllocFlags::ContainsPointers) vello::RichEdit(node);
        kept.field = field;
        keptRoot.emplace(gc.get(), &kept, sizeof kept);
        field->m_editFlags |= vello::RichEdit::kUseOutlines | vello::RichEdit::kWordWrap;
        field->m_swfVersion = 10;
        // Bounds whose area inside the 2-pixel gutter is the text rectangle, and the device
        // matrix taken once: an edit that scrolls its caret into view keeps both.
        field->m_bounds = {-40, 2040, -40, 1040};
        field->updateDeviceMatrix();
        field->m_textRect = {0, 2000, 0, 1000};

        vello::CTECharFormat format;
        format.init("f", -240, 0, render::SRGB{0xff000000}, 10);
        const auto charFormat = uint16_t(field->internCharFormat(format));
        const auto paraFormat = uint16_t(field->internParaFormat(vello::EParaFormat()));
        letter = {uint16_t('e'), charFormat, paraFormat};
        for (int32_t p = 0; p < paragraphs; ++p) {
            std::string text;
            for (const char* word : kWords)
                text += std::string(word) + ' ';
            text.back() = '\n';
            vello::ELine& line = *field->line(field->lineCount() - 1);
            for (char c : text) {
                const vello::EChar record{uint16_t(c), charFormat, paraFormat};
                line.insertChars(line.length(), &record, 1, false);
            }
            field->insertLine(field->lineCount());
        }
        field->relayoutFrom(0, 0);
        middle = field->m_textLength / 2;
    }
    ~WrappedField()
    {
        delete field;
        keptRoot.reset();
    }

    // One character in at the middle, or out again, and the lines around it relaid.
    void editMiddle(bool insert)
    {
        int32_t lineIndex = 0;
        int32_t offset = 0;
        field->findLine(middle, &lineIndex, &offset);
        vello::ELine& line = *field->line(lineIndex);
        if (insert)
            line.insertChars(offset, &letter, 1, false);
        else
            line.deleteChars(offset, 1);
        field->relayoutFrom(std::max(0, lineIndex - 1), field->lineCount() - lineIndex);
    }

    // The collected objects of the field, held for the benchmark's life.
    struct Kept {
        vello::SObject* node = nullptr;
        vello::ScriptThread* timeline = nullptr;
        vello::RichEdit* field = nullptr;
    } kept;
    std::optional<Gelmo::GCRoot> keptRoot;
    vello::RichEdit* field = nullptr;
    vello::EChar letter;
    int32_t middle = 0;
};

} // namespace benchsupport
