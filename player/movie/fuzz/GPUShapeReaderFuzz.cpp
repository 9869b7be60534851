// Random shape and morph-shape tag bodies (what follows a definition's id and bounds)
// through the GPU readers into the GPU path's builders: every style and record form,
// the fill rule and the large-coordinate flag from the first byte. A list that builds is
// measured, and a morph list rebuilt at three ratios. The body sits in a block of exactly
// its size so the sanitizers see any read past it.
#include "player/movie/GPUShapeReader.h"
#include "player/movie/IntakeStandIns.h"
#include "player/movie/ScriptPlayer.h"
#include "render/gpu/triangulation/TriangulationMorphShape.h"
#include "render/gpu/triangulation/TriangulationShapeBuilder.h"

#include "memory/GCHeap.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// Keeps the measurements from being optimised away.
size_t g_sink = 0;

// Mode bits: 0-1 the tag (DefineShape or 3, DefineShape4, DefineMorphShape, 2), 2 alpha
// colours, 3 the non-zero rule, 4 large coordinates, 5-7 the SWF version from 6.
void readBody(uint8_t mode, const uint8_t* data, size_t length)
{
    using namespace vello;
    IntakeHost host;
    ScriptPlayer movie;
    movie.host = &host;
    movie.swfVersion = 6 + (mode >> 5);
    GPUShapeParser parser(&movie, data, 0, static_cast<int32_t>(length));
    parser.hasAlpha = (mode & 0x04) != 0;
    parser.nonZeroWinding = (mode & 0x08) != 0;
    const bool large = (mode & 0x10) != 0;
    GPUShapeBuildContext context;
    render::Triangulation::TriangulationShapeBuilder builder;
    switch (mode & 3) {
    case 0:
    case 1:
        if (const auto list = buildGPUShapeList(context, &builder, parser, (mode & 3) == 1, large))
            g_sink += list->size;
        break;
    default: {
        render::Triangulation::TriangulationMorphShapeBuilder morphBuilder;
        morphBuilder.setShapeBuilder(&builder);
        const auto list = buildGPUMorphShapeList(context, &morphBuilder, parser, (mode & 3) == 3, large);
        if (!list)
            break;
        auto* shape = static_cast<render::Triangulation::TriangulationMorphShape*>(list->firstShape);
        for (float ratio : {0.0f, 0.5f, 1.0f})
            if (render::IGPUShape* built = shape->prepare(ratio))
                g_sink += built->getMemorySize();
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    if (!Gelmo::GCHeap::instance())
        Gelmo::GCHeap::create({});
    const size_t length = size - 1;
    std::unique_ptr<uint8_t[]> body(new uint8_t[length == 0 ? 1 : length]);
    if (length)
        std::memcpy(body.get(), data + 1, length);
    readBody(data[0], body.get(), length);
    return 0;
}
