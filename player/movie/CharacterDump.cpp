#include "player/movie/CharacterDump.h"

#include "player/bitmaps/SBitmapCore.h"
#include "player/movie/FontTables.h"
#include "player/core/SCharacter.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ShapeParser.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace vello {

namespace {

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

std::string format(const char* pattern, ...)
{
    char text[256];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

std::string rect(const SRECT& r)
{
    if (r.xmin == render::kRectEmpty)
        return "empty";
    return format("[%d %d %d %d]", r.xmin, r.xmax, r.ymin, r.ymax);
}

std::string matrixText(const MATRIX& m)
{
    return format("[%d %d %d %d %d %d]", m._fixed.a, m._fixed.b, m._fixed.c, m._fixed.d, m.tx, m.ty);
}

std::string colourText(const render::RColor* colour)
{
    if (!colour)
        return "none";
    const render::RPixel& p = colour->m_colour;
    std::string text = format("order=%u transparent=%d ", colour->m_order, colour->m_blend);
    switch (colour->m_kind) {
    case render::RColor::kSolid:
        return text + format("solid bgra=%u,%u,%u,%u", p.b, p.g, p.r, p.a);
    case render::RColor::kBitmap: {
        const render::BitmapFillRecord* record = colour->bitmapRecord();
        const auto* core = static_cast<const SBitmapCore*>(record->bitmap);
        return text + format("bitmap type=0x%02x id=%u matrix=", record->fillType, core ? core->characterId() : 0)
            + matrixText(record->matrix);
    }
    case render::RColor::kGradient: {
        const render::GradientFillRecord* record = colour->gradientRecord();
        text += format("gradient type=0x%02x flags=%u focal=%d matrix=", record->type, record->flags, record->focal)
            + matrixText(record->matrix) + " stops=";
        for (int32_t i = 0; i < record->stops.count; ++i)
            text += format("%s%u:%08x", i ? "," : "", record->stops.ratios[i], record->stops.colours[i]);
        return text;
    }
    default:
        return text + format("kind %u", colour->m_kind);
    }
}

std::string typeName(CharacterType type)
{
    switch (type) {
    case CharacterType::Shape:
        return "shape";
    case CharacterType::Bitmap:
        return "bitmap";
    case CharacterType::MorphShape:
        return "morph";
    case CharacterType::Forwarding:
        return "forward";
    case CharacterType::Button:
        return "button";
    case CharacterType::Font:
        return "font";
    case CharacterType::Text:
        return "text";
    case CharacterType::Sound:
        return "sound";
    case CharacterType::Sprite:
        return "sprite";
    case CharacterType::EditText:
        return "edittext";
    case CharacterType::Video:
        return "video";
    case CharacterType::BinaryData:
        return "binary";
    default:
        return format("type %d", static_cast<int32_t>(type));
    }
}

void dumpStyles(const ShapeParser& parser, std::string& out)
{
    for (int32_t i = 1; i <= parser.fillCount; ++i)
        out += format("  fill %d: ", i) + colourText(parser.fills[i].color) + "\n";
    for (int32_t i = 1; i <= parser.lineCount; ++i) {
        const ShapeParser::LineStyle& line = parser.lines[i];
        out += format("  line %d: width=%d miter=%d flags=0x%04x ", i, line.width, line.miterLimit, line.flags)
            + colourText(line.color) + "\n";
    }
}

// Offsets of the stored pointers from the record's data, so the text does not depend on
// where the movie lies in memory; -1 for none.
int32_t offsetFrom(const SCharacter& c, const uint8_t* p)
{
    return p && c.data ? static_cast<int32_t>(p - c.data) : -1;
}

// The keys under which the movie's font tables hold the font, sorted; the style
// character shown as its number.
std::string registeredNames(const SCharacter& c)
{
    std::vector<std::string> names;
    struct Search {
        const SCharacter* font;
        std::vector<std::string>* names;
        const char* table;
    };
    const auto collect = [](HashTable::Word key, HashTable::Word value, void* user) {
        auto* search = static_cast<Search*>(user);
        const auto* text = reinterpret_cast<const char*>(key);
        if (value == reinterpret_cast<HashTable::Word>(search->font))
            search->names->push_back(format("%s%d:%s", search->table, static_cast<uint8_t>(text[0]), text + 1));
        return 1;
    };
    if (c.movie) {
        Search classic{&c, &names, ""};
        static_cast<ScriptPlayer*>(c.movie)->fonts.forEachWhile(collect, &classic);
        Search font4{&c, &names, "4/"};
        static_cast<ScriptPlayer*>(c.movie)->font4Fonts.forEachWhile(collect, &font4);
    }
    std::sort(names.begin(), names.end());
    std::string text;
    for (size_t i = 0; i < names.size(); ++i)
        text += (i ? "," : " registered=") + names[i];
    return text;
}

using Entry = std::pair<HashTable::Word, HashTable::Word>;

// A table's entries in key order, so the text does not depend on the bucket layout.
std::vector<Entry> sortedEntries(const HashTable& table)
{
    std::vector<Entry> entries;
    table.forEachWhile(
        [](HashTable::Word key, HashTable::Word value, void* user) {
            static_cast<std::vector<Entry>*>(user)->emplace_back(key, value);
            return 1;
        },
        &entries);
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::string fontText(const SCharacter& c)
{
    const FontFields& f = c.area.font;
    std::string text = format(" flags=0x%02x language=%u glyphs=%u hint=%d nameToOffsets=%d body=%d info=%u/%d",
                              f.fontFlags, f.languageCode, f.glyphCount, f.csmTableHint, f.nameToOffsets,
                              f.fontBodyLength, f.infoTagCode, f.fontInfo ? f.fontInfoLength : -1);
    if (!f.isFont4)
        text += format(" codeTable=%d", c.codeTableOffset());
    else
        text += format(" font4 name=\"%s\"", f.fontName ? f.fontName : "");
    text += registeredNames(c);
    if (f.glyphBounds) {
        text += " glyphBounds=";
        for (int32_t i = 0; i < f.glyphCount; ++i)
            text += (i ? "," : "") + rect(f.glyphBounds[i]);
    }
    if (f.kerning) {
        const std::vector<Entry> pairs = sortedEntries(*f.kerning);
        text += " kerning=";
        for (size_t i = 0; i < pairs.size(); ++i)
            text += format("%s%lx:%ld", i ? "," : "", static_cast<unsigned long>(pairs[i].first),
                           static_cast<long>(static_cast<intptr_t>(pairs[i].second)));
    }
    if (f.zones) {
        const std::vector<Entry> zones = sortedEntries(*f.zones);
        text += " zones=";
        for (size_t i = 0; i < zones.size(); ++i) {
            const auto* zone = reinterpret_cast<const FontZoneRecord*>(zones[i].second);
            text += format("%s%lx:%08x/%08x/%u", i ? "," : "", static_cast<unsigned long>(zones[i].first), zone->zone0,
                           zone->zone1, zone->mask);
        }
    }
    return text;
}

} // namespace

std::string dumpCharacter(const SCharacter& c)
{
    std::string text = format("character %u %s tag=%u bounds=", c.id, typeName(c.type).c_str(), c.tagCode)
        + rect(c.bounds) + " edges=" + rect(c.edgeBounds)
        + format(" offset=%d length=%d", c.dataOffset, c.hasData() ? c.length : -1);
    if (c.exportName)
        text += format(" export=%s", c.exportName);
    if (c.scalingGrid)
        text += format(" grid=%d", c.scalingGridLength);
    switch (c.type) {
    case CharacterType::Shape:
        text += format(" flags=0x%02x", c.area.shape.flags);
        break;
    case CharacterType::MorphShape:
        text += " end=" + rect(c.area.morph.endBounds) + " endEdges=" + rect(c.area.morph.endEdgeBounds)
            + format(" flags=0x%02x", c.area.morph.flags);
        break;
    case CharacterType::Bitmap:
        if (const SBitmapCore* core = c.area.bitmap.core)
            text += format(" store=%u/%u", core->tagCode(), core->characterId());
        break;
    case CharacterType::Font:
        text += fontText(c);
        break;
    case CharacterType::Text:
    case CharacterType::EditText:
        text += format(" csm=%d", c.area.text.csmSettings ? c.area.text.csmSettingsLength : -1);
        break;
    case CharacterType::Button: {
        const ButtonFields& b = c.area.button;
        text += format(" track=0x%02x sounds=%d cxform=%d", b.trackFlags, b.sounds ? b.soundsLength : -1,
                       b.cxform ? b.cxformLength : -1);
        break;
    }
    case CharacterType::Sound: {
        const SoundFields& s = c.area.sound;
        text += format(" format=0x%02x samples=%u seek=%d internal=%u counted=%.1f at=%d", s.format, s.sampleCount,
                       s.seekSamples, s.internal, s.counted, offsetFrom(c, s.samples));
        break;
    }
    case CharacterType::Sprite:
        text += format(" frames=%d body=%d", c.area.sprite.frameCount, c.area.sprite.bodyLength);
        break;
    case CharacterType::Video: {
        const VideoFields& v = c.area.video;
        text += format(" frames=%u last=%d codec=%u flags=0x%02x arrays=%s", v.numFrames, v.lastFrame, v.codec,
                       v.videoFlags, v.frameData && v.frameSizes ? "yes" : "no");
        break;
    }
    default:
        break;
    }
    return text + "\n";
}

std::string dumpShape(const SCharacter& c)
{
    const bool morph = c.type == CharacterType::MorphShape;
    if ((c.type != CharacterType::Shape && !morph) || !c.hasData())
        return {};
    MATRIX identity;
    render::matrixIdentity(&identity, render::MatrixForm::kFixed);
    ShapeTarget target;
    ShapeParser parser(static_cast<ScriptPlayer*>(c.movie), &target, c.data, 0, c.length, static_cast<size_t>(c.length),
                       identity);
    parser.setTagCode(c.tagCode);
    std::string out;
    bool styled = false;
    if (morph) {
        const int32_t offset = static_cast<int32_t>(parser.getUInt32Guarded());
        styled = parser.getMorphStyles(parser.pos() + offset);
    } else {
        styled = parser.getStyles();
    }
    dumpStyles(parser, out);
    if (!styled)
        return out + "  styles past the data\n";
    ShapeEdge edge;
    for (int32_t guard = 0; guard < 100000; ++guard) {
        const int32_t result = parser.getEdge(&edge);
        if (parser.readPastEnd())
            return out + "  records past the data\n";
        if (result == ShapeParser::kEndOfShape)
            return out + "  end\n";
        if (result == ShapeParser::kEdge) {
            out += format("  %s %d,%d %d,%d %d,%d\n", edge.isLine ? "line" : "curve", edge.start.x, edge.start.y,
                          edge.control.x, edge.control.y, edge.anchor.x, edge.anchor.y);
            continue;
        }
        out += format("  style 0x%02x move=%d,%d fill0=%d fill1=%d line=%d\n", result, parser.point.x,
                      parser.point.y, parser.fill0, parser.fill1, parser.line);
        if (result & ShapeParser::kNewStyles)
            dumpStyles(parser, out);
    }
    return out + "  too many records\n";
}

std::string dumpDictionary(const ScriptPlayer& movie)
{
    std::vector<const SCharacter*> records;
    for (const SCharacter* head : movie.characters) {
        for (const SCharacter* c = head; c; c = c->next)
            records.push_back(c);
    }
    std::sort(records.begin(), records.end(), [](const SCharacter* a, const SCharacter* b) { return a->id < b->id; });
    std::string out;
    for (const SCharacter* c : records)
        out += dumpCharacter(*c) + dumpShape(*c);
    return out;
}

} // namespace vello
