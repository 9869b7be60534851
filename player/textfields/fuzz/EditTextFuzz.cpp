// edit_text_fuzz: arbitrary DefineEditText bodies (from the rectangle on, as a movie keeps
// the record) through the text-field engine: construction on a node placed under a
// script-2 or script-3 clip, the variable binding, renaming, and destruction both by hand
// and by the collector. The first byte picks the movie's version and script generation;
// the record sits in a block of exactly its size so the sanitizers see any read past it.
//
// With bit 0x40 of that byte the input is a font instead: a DefineFont2 or DefineFont3
// body (its length in two bytes first) and a text (UTF-16, little-endian) after it. The
// font is loaded in a movie of its own, and a field of the font's name measures the text,
// breaks it, lays it out, scrolls and deletes part of it; then a field of the same
// records in a device font of that name (arbitrary bytes) does the same and draws into a
// software canvas.
//
// Either way the same bytes are then read as a font and drawn (FontDrawingFuzz.cpp).
#include "FontDrawingFuzz_p.h"

#include "player/core/SCharacter.h"
#include "player/core/SParser.h"
#include "player/display/SObject.h"
#include "player/host/CorePlayer.h"
#include "player/host/DisplayContext.h"
#include "player/host/PlayerServices.h"
#include "player/display/DisplayList.h"
#include "testsupport/AppUrlStream.h"
#include "player/movie/CharacterLife.h"
#include "player/movie/IntakeStandIns.h"
#include "player/movie/ScriptPlayer.h"
#include "player/objects/ScriptObject.h"
#include "player/textfields/RichEdit.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"
#include "memory/SystemAlloc.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vello;

void runFields(uint8_t mode, const uint8_t* data, size_t length)
{
    Gelmo::GC gc(Gelmo::GCHeap::instance(), 3);
    Gelmo::GCAutoEnter entered(&gc);
    {
        CorePlayer player(&gc);
        player.services().m_editTexts = std::make_unique<EditTextTable>(15);
        player.version().setRootSwfVersion(5 + (mode & 7));

        auto* movie = new (&gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptPlayer(&player);
        movie->swfVersion = 5 + (mode & 7);
        movie->actionScript3 = (mode & 0x08) != 0;
        auto* timeline = new (&gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptThread(&player);
        timeline->player = movie;
        auto* clip = new (&gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject();
        clip->setCharacter(nullptr);
        clip->setTimeline(timeline);
        clip->setScriptObject(ScriptObject::create(player, 0));

        std::unique_ptr<uint8_t[]> record(new uint8_t[length ? length : 1]);
        if (length)
            std::memcpy(record.get(), data, length);
        SCharacter* const character = allocCharacter(3, nullptr);
        character->type = CharacterType::EditText;
        character->movie = movie;
        SParser reader;
        reader.attach(record.get(), 0, static_cast<int32_t>(length), length);
        reader.getRect(character->bounds);
        character->data = record.get() + reader.pos();
        character->length = reader.readPastEnd() ? 0 : static_cast<int32_t>(length) - reader.pos();

        std::vector<RichEdit*> engines;
        for (int i = 0; i < 3; ++i) {
            auto* node = new (&gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject();
            node->setCharacter(character);
            node->parent = clip;
            engines.push_back(static_cast<RichEdit*>(node->createRichEdit()));
        }
        engines[0]->rebindVariable();
        if (mode & 0x10)
            engines[1]->setVariableName(engines[2]->variableName());
        if (mode & 0x20)
            engines[2]->setVariableName(nullptr);
        delete engines[1];
        // The others go with their nodes when the collector finds them unreferenced.
        engines.clear();
        clip->setScriptObject(nullptr);
        gc.collect();
        Gelmo::systemFree(character);
    }
}

constexpr uint16_t kDefineFont2 = 48;
constexpr uint16_t kDefineFont3 = 75;
// Enough text for many lines, little enough to keep each run short.
constexpr size_t kMaxTextUnits = 600;

void appendLE(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A movie of `version` whose only definition is the font body, then one frame.
std::vector<uint8_t> fontMovie(uint8_t version, uint16_t tagCode, const uint8_t* body, size_t length)
{
    std::vector<uint8_t> movie = {'F', 'W', 'S', version};
    appendLE(movie, 0, 4);
    movie.push_back(0);  // an empty frame rectangle
    appendLE(movie, 12 << 8, 2);
    appendLE(movie, 1, 2);
    appendLE(movie, uint32_t(tagCode) << 6 | 0x3F, 2);
    appendLE(movie, static_cast<uint32_t>(length), 4);
    movie.insert(movie.end(), body, body + length);
    appendLE(movie, 1u << 6, 2);  // ShowFrame
    appendLE(movie, 0, 2);        // End
    const auto total = static_cast<uint32_t>(movie.size());
    for (int i = 0; i < 4; ++i)
        movie[4 + i] = static_cast<uint8_t>(total >> (8 * i));
    return movie;
}

// The font's name as its body gives it (after id, flags and language), bounded by it.
std::string fontName(const uint8_t* body, size_t length)
{
    if (length < 5)
        return std::string();
    const size_t nameLength = std::min<size_t>(body[4], length - 5);
    return std::string(reinterpret_cast<const char*>(body + 5), nameLength);
}

// Fills `field` with the text in one format of the font's name and lays it out, measures
// every line, finds a character in each and scrolls to the end.
void fillAndLayOut(RichEdit& field, uint8_t mode, uint8_t version, const uint8_t* font, size_t fontLength,
                   const uint8_t* text, size_t textUnits)
{
    CTECharFormat format;
    format.init(fontName(font, fontLength).c_str(), (mode & 0x80) ? -480 : -240, ECharFormat::kKerning,
                render::SRGB{0xff000000}, version);
    const int32_t charFormat = field.internCharFormat(format);
    const int32_t paraFormat = field.internParaFormat(EParaFormat());
    for (size_t i = 0; i < textUnits && charFormat >= 0 && paraFormat >= 0; ++i) {
        const EChar record{static_cast<uint16_t>(text[2 * i] | text[2 * i + 1] << 8), uint16_t(charFormat),
                           uint16_t(paraFormat)};
        ELine& last = *field.line(field.lineCount() - 1);
        last.insertChars(last.length(), &record, 1, false);
        if (isLineEnd(record.code) && !field.insertLine(field.lineCount()))
            break;
    }
    field.relayoutFrom(0, 0);
    for (int32_t i = 0; i < field.lineCount(); ++i) {
        int32_t right = 0;
        field.getCharX(i, field.getLineLength(i), &right, false);
        field.findCharAtX(i, right / 2, false);
    }
    field.calcMaxScrollV();
    field.calcMaxScrollH();
    field.setScrollV(field.lineCount());
}

void runFont(uint8_t mode, const uint8_t* data, size_t length)
{
    if (length < 2)
        return;
    const size_t fontLength = std::min<size_t>(size_t(data[0]) | size_t(data[1]) << 8, length - 2);
    const uint8_t* const font = data + 2;
    const uint8_t* const text = font + fontLength;
    const size_t textUnits = std::min((length - 2 - fontLength) / 2, kMaxTextUnits);
    const auto version = static_cast<uint8_t>(5 + (mode & 7));

    Gelmo::GC gc(Gelmo::GCHeap::instance(), 3);
    Gelmo::GCAutoEnter entered(&gc);
    {
        CorePlayer player(&gc);
        player.version().setRootSwfVersion(version);
        IntakeHost host;
        auto* movie = new (&gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptPlayer(&player);
        movie->host = &host;
        movie->setDisplayList(DisplayList::create(nullptr, &gc));
        AppUrlStream(fontMovie(version, (mode & 0x08) ? kDefineFont3 : kDefineFont2, font, fontLength))
            .deliver(*movie, 1 << 20);
        movie->buildFrame(0);

        auto* timeline = new (&gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptThread(&player);
        timeline->player = movie;
        auto* node = new (&gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject();
        node->setCharacter(nullptr);
        node->setTimeline(timeline);
        // The text in the embedded font, then the same records in a device font of the
        // font's name (arbitrary bytes), drawn into a software canvas.
        for (const bool outlines : {true, false}) {
            auto* field = new (&gc, Gelmo::GCAllocFlags::ContainsPointers) RichEdit(node);
            if (outlines)
                field->m_editFlags |= RichEdit::kUseOutlines;
            if (mode & 0x10)
                field->m_editFlags |= RichEdit::kWordWrap;
            if (mode & 0x20)
                field->m_editFlags |= RichEdit::kPassword;
            field->m_swfVersion = version;
            field->m_textRect = {0, (mode & 0x80) ? 300 : 2000, 0, 1000};
            fillAndLayOut(*field, mode, version, font, fontLength, text, textUnits);
            if (!outlines) {
                field->m_bounds = {0, 2000, 0, 1000};
                SoftwareCanvas canvas(nullptr, 100, 50, 8, 0);
                if (canvas.createContext()) {
                    const TextDrawPass pass{&canvas, nullptr};
                    field->draw(&pass, nullptr, nullptr, nullptr);
                }
            }
            field->deleteText(field->m_textLength / 3, field->m_textLength / 2);
            delete field;
        }
        gc.collect();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    if (size < 1)
        return 0;
    if (Gelmo::GCHeap::instance())
        Gelmo::GCHeap::destroy();
    Gelmo::GCHeap::create({});
    if (input[0] & 0x40)
        runFont(input[0], input + 1, size - 1);
    else
        runFields(input[0], input + 1, size - 1);
    vello::fuzz::drawFontRuns(input[0], input + 1, size - 1);
    Gelmo::GCHeap::destroy();
    return 0;
}
