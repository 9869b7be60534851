// Writes the seed corpus of gpu_shape_reader_fuzz: the bodies of shape and morph-shape
// tags of our writer (after the id and bounds, where the readers start), each behind a
// mode byte naming its tag form: fills of every kind, strokes with every cap and join,
// new-styles segments, curves, morphs of both versions.
#include "tools/swfgen/Records.h"
#include "tools/swfgen/Tags.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace swfgen;

// The bytes of a RECT at `at`: five bits of width, then four fields of it.
size_t rectSize(const std::vector<uint8_t>& body, size_t at)
{
    const size_t bits = at < body.size() ? body[at] >> 3 : 0;
    return (5 + 4 * bits + 7) / 8;
}

// The character data of a definition tag: past the id, the bounds and, for the fourth
// shape and the second morph, the edge bounds and the flags byte.
std::vector<uint8_t> characterData(const Tag& tag, int32_t rects, bool flagsByte)
{
    size_t at = 2;
    for (int32_t i = 0; i < rects; ++i)
        at += rectSize(tag.body, at);
    at += flagsByte ? 1 : 0;
    return {tag.body.begin() + std::min(at, tag.body.size()), tag.body.end()};
}

StyleChange moveFill(int32_t x, int32_t y, uint32_t fill, std::optional<uint32_t> line)
{
    StyleChange change;
    change.moveTo = std::make_pair(x, y);
    change.fill1 = fill;
    change.line = line;
    return change;
}

std::vector<ShapeRecord> outline(int32_t x, int32_t y, uint32_t fill, std::optional<uint32_t> line)
{
    return {moveFill(x, y, fill, line), StraightEdge{600, 0}, CurvedEdge{200, 200, -200, 200}, StraightEdge{0, 300},
            StraightEdge{-600, -700}};
}

Shape everyFill()
{
    GradientFill linear;
    linear.matrix.scaleX = linear.matrix.scaleY = 0x8000;
    linear.stops = {{0, {255, 0, 0, 255}}, {255, {0, 0, 255, 200}}};
    GradientFill focal = linear;
    focal.kind = GradientKind::FocalRadial;
    focal.spreadMode = 1;
    focal.focalPoint = 0x00C0;
    BitmapFill bitmap;
    bitmap.kind = BitmapFillKind::RepeatingSmoothed;
    bitmap.bitmapId = 9;
    Shape shape;
    shape.fills = {SolidFill{{10, 200, 30, 255}}, linear, focal, bitmap};
    LineStyle round;
    round.width = 60;
    LineStyle miter;
    miter.width = 100;
    miter.join = JoinStyle::Miter;
    miter.startCap = CapStyle::Square;
    miter.endCap = CapStyle::None;
    miter.fill = FillStyle{linear};
    shape.lines = {round, miter};
    shape.records = outline(0, 0, 1, 1);
    const std::vector<ShapeRecord> second = outline(1000, 0, 3, 2);
    shape.records.insert(shape.records.end(), second.begin(), second.end());
    StyleChange next = moveFill(200, 900, 1, 1);
    next.newStyles = std::make_pair(std::vector<FillStyle>{SolidFill{{1, 2, 3, 255}}}, std::vector<LineStyle>{round});
    shape.records.push_back(next);
    shape.records.push_back(StraightEdge{400, 400});
    return shape;
}

tags::MorphShape morph()
{
    tags::MorphShape shape;
    GradientFill start;
    start.stops = {{0, {255, 0, 0, 255}}, {255, {0, 0, 255, 255}}};
    GradientFill end = start;
    end.matrix.translateX = 400;
    shape.fills = {{SolidFill{{255, 0, 0, 255}}, SolidFill{{0, 255, 0, 128}}}, {start, end}};
    LineStyle line;
    line.width = 40;
    LineStyle wide = line;
    wide.width = 200;
    shape.lines = {{line, wide}};
    shape.startEdges = outline(0, 0, 2, 1);
    StyleChange endStart;
    endStart.moveTo = std::make_pair(100, 100);
    shape.endEdges = {endStart, StraightEdge{500, 100}, CurvedEdge{100, 300, -100, 100},
                      StraightEdge{0, 200}, StraightEdge{-500, -700}};
    return shape;
}

void write(const std::string& path, uint8_t mode, const std::vector<uint8_t>& body)
{
    std::ofstream out(path, std::ios::binary);
    out.put(char(mode));
    out.write(reinterpret_cast<const char*>(body.data()), std::streamsize(body.size()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_gpu_shape_seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const Shape shape = everyFill();
    // Mode: the tag form in bits 0-1, alpha in bit 2, the non-zero rule in bit 3, the SWF
    // version from 6 in bits 5-7.
    write(dir + "/shape3", 0x04 | 0x80, characterData(tags::defineShape(1, shape, ShapeVersion::Shape3), 1, false));
    write(dir + "/shape4", 0x01 | 0x04 | 0x08 | 0x80,
          characterData(tags::defineShape(1, shape, ShapeVersion::Shape4), 2, true));
    Shape plain = shape;
    plain.fills.resize(1);
    plain.records = outline(0, 0, 1, 1);
    write(dir + "/shape1", 0x00, characterData(tags::defineShape(1, plain, ShapeVersion::Shape1), 1, false));
    write(dir + "/morph", 0x02 | 0x04 | 0x40, characterData(tags::defineMorphShape(1, morph(), false), 2, false));
    write(dir + "/morph2", 0x03 | 0x04 | 0x80, characterData(tags::defineMorphShape(1, morph(), true), 4, true));
    std::ofstream done(dir + "/done");
    return 0;
}
