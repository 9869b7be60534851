#include "player/core/CharacterDump.h"

#include "player/core/BitmapStoreStandIn.h"
#include "player/core/SCharacter.h"
#include "player/core/ScriptPlayer.h"
#include "player/core/ShapeParser.h"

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
        return text + format("bitmap type=0x%02x id=%u matrix=", record->fillType, core ? core->id : 0)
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
            text += format(" store=%u/%u", core->tagCode, core->id);
        break;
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
    ShapeParser parser(c.movie, &target, c.data, 0, c.length, static_cast<size_t>(c.length), identity);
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
