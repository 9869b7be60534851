// Every drawing reads a shape's styles and records again: the styles and 1,000 edges of
// one shape (straight and curved, three fills and a line) read into device points per
// iteration, in edges per second. Measured, not asserted.
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ShapeParser.h"
#include "tools/swfgen/BitWriter.h"
#include "tools/swfgen/Records.h"

#include "memory/GCHeap.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

std::vector<uint8_t> thousandEdges()
{
    swfgen::Shape shape;
    shape.fills = {swfgen::SolidFill{{255, 0, 0, 255}}, swfgen::SolidFill{{0, 255, 0, 128}},
                   swfgen::SolidFill{{0, 0, 255, 255}}};
    shape.lines = {swfgen::LineStyle{}};
    swfgen::StyleChange start;
    start.moveTo = std::make_pair(0, 0);
    start.fill0 = 1;
    start.line = 1;
    shape.records.push_back(start);
    for (int i = 0; i < 1000; ++i) {
        if (i % 2)
            shape.records.push_back(swfgen::StraightEdge{(i % 7) * 20 - 60, (i % 5) * 30 - 60});
        else
            shape.records.push_back(swfgen::CurvedEdge{40, (i % 3) * 10, -20, 15});
    }
    swfgen::BitWriter out;
    swfgen::writeShapeWithStyle(out, shape, swfgen::ShapeVersion::Shape3);
    return out.take();
}

void readShape(benchmark::State& state)
{
    if (Gelmo::GCHeap::instance())
        Gelmo::GCHeap::destroy();
    Gelmo::GCHeap::create({});
    const std::vector<uint8_t> bytes = thousandEdges();
    {
        vello::IntakeHost host;
        vello::ScriptPlayer movie;
        movie.host = &host;
        vello::ShapeTarget target;
        render::MATRIX matrix;
        render::matrixSetScaleFixed(0x10000 / 20, 0x10000 / 20, &matrix);
        int64_t edges = 0;
        for (auto _ : state) {
            vello::ShapeParser parser(&movie, &target, bytes.data(), 0, static_cast<int32_t>(bytes.size()),
                                      bytes.size(), matrix);
            parser.setTagCode(32);
            parser.getStyles();
            vello::ShapeEdge edge;
            while (parser.getEdge(&edge) != vello::ShapeParser::kEndOfShape && !parser.readPastEnd()) {
                benchmark::DoNotOptimize(edge);
                ++edges;
            }
        }
        state.counters["edges"] = benchmark::Counter(static_cast<double>(edges), benchmark::Counter::kIsRate);
    }
    Gelmo::GCHeap::destroy();
}
BENCHMARK(readShape);

} // namespace
