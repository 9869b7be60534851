// Reads the styles and edges of arbitrary bytes to the end, as every drawing does, in
// each record form: colours with and without alpha, LINESTYLE2 and morph styles; then
// draws the same bytes through the shape or morph drawer, strokes included, and paints
// them into a 64 x 64 raster. The first byte picks the form and the parser's options;
// the rest sits in a block of exactly its size so the sanitizers see any read past it.
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ShapeParser.h"
#include "render/software/EdgeBuilder.h"
#include "render/software/RRaster.h"
#include "render/software/ShapeDrawer.h"
#include "render/software/tests/RasterScene.h"

#include "memory/GCHeap.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

void readShape(uint8_t mode, const uint8_t* data, size_t length)
{
    using namespace vello;
    static const int32_t codes[] = {2, 32, 83, 46, 84, 22, 32, 83};
    const int32_t code = codes[mode & 7];
    const bool morph = code == 46 || code == 84;
    IntakeHost host;
    ScriptPlayer movie;
    movie.host = &host;
    movie.swfVersion = 6 + (mode >> 6);
    ShapeTarget target;
    render::RRaster raster;
    MATRIX matrix;
    render::matrixIdentity(&matrix, render::MatrixForm::kFixed);
    ShapeParser parser(&movie, &target, data, 0, static_cast<int32_t>(length), length, matrix);
    parser.setTagCode(code);
    parser.lenientIndices = (mode & 0x08) != 0;
    parser.forceSmooth = (mode & 0x10) != 0;
    if (mode & 0x20)
        parser.raster = &raster;
    parser.morphRatio = morph ? (mode * 257) & 0xffff : 0;
    bool styled = false;
    if (morph) {
        const int32_t offset = static_cast<int32_t>(parser.getUInt32Guarded() & 0xffff);
        styled = parser.getMorphStyles(parser.pos() + offset);
    } else {
        styled = parser.getStyles();
    }
    if (!styled)
        return;
    ShapeEdge edge;
    // Every record takes at least six bits, so the data bounds the loop.
    for (size_t i = 0; i <= length * 2 + 2; ++i) {
        const int32_t result = parser.getEdge(&edge);
        if (result == ShapeParser::kEndOfShape || parser.readPastEnd())
            break;
    }
}

// The drawers over the bytes, at anti-alias level 4 (2 for odd modes), into a canvas.
void drawShape(uint8_t mode, const uint8_t* data, size_t length)
{
    using namespace vello;
    static const int32_t codes[] = {2, 32, 83, 46, 84, 22, 32, 83};
    const int32_t code = codes[mode & 7];
    const bool morph = code == 46 || code == 84;
    IntakeHost host;
    ScriptPlayer movie;
    movie.host = &host;
    movie.swfVersion = 6 + (mode >> 6);
    ShapeTarget target;
    render::testing::Scene scene((mode & 1) ? 2 : 4, movie.swfVersion);
    // Twips to grid units at one pixel per 20 twips, so that shapes land on the canvas.
    MATRIX matrix;
    render::matrixSetScaleFixed(0x10000 * scene.raster.m_antiAlias / 20, 0x10000 * scene.raster.m_antiAlias / 20,
                                &matrix);
    ShapeParser parser(&movie, &target, data, 0, static_cast<int32_t>(length), length, matrix);
    parser.setTagCode(code);
    parser.lenientIndices = (mode & 0x08) != 0;
    parser.raster = &scene.raster;
    parser.morphRatio = morph ? (mode * 257) & 0xffff : 0;
    parser.windingFill = code == 83 && (mode & 0x10) != 0;
    render::EdgePool pool(1 << 16);
    render::EdgeTargetSettings settings;
    settings.sampleFactor = scene.raster.m_antiAlias;
    render::REdge* edges = nullptr;
    render::ShapeDrawTarget drawTarget;
    drawTarget.swfVersion = movie.swfVersion;
    drawTarget.allocator = &pool;
    drawTarget.settings = &settings;
    drawTarget.edgeList = &edges;
    drawTarget.clipLayer = (mode & 0x20) != 0;
    if (morph)
        render::buildMorphShapeEdges(&parser, drawTarget);
    else
        render::buildShapeEdges(&parser, drawTarget, true, false);
    render::RColor* colours = *parser.colourList();
    if (edges && colours) {
        scene.shape(edges, colours);
        scene.raster.paint();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    using namespace vello;
    if (size < 2)
        return 0;
    const uint8_t mode = input[0];
    const size_t length = size - 1;
    auto bytes = std::make_unique<uint8_t[]>(length);
    std::memcpy(bytes.get(), input + 1, length);

    if (Gelmo::GCHeap::instance())
        Gelmo::GCHeap::destroy();
    Gelmo::GCHeap::create({});
    readShape(mode, bytes.get(), length);
    drawShape(mode, bytes.get(), length);
    Gelmo::GCHeap::destroy();
    return 0;
}
