// A bitmap seen through a projection, side by side with Cairo: a 256 x 256 opaque bitmap
// scaled by 1.2, turned by 20 degrees and moved, painted smoothed into a 550 x 400 canvas.
// Ours goes the whole way of a projected bitmap: the projected bounds with their clips and
// the perspective mapping, the polygon's edges at anti-alias factor 4 and the kind-6
// bilinear sampler, with the bitmap's plane at depth 1 in front of a unit focal length, so
// that W is 1 everywhere (an affine mapping, t = 1). Cairo paints the same bitmap through
// the same matrix with CAIRO_FILTER_BILINEAR over the same quad. Every iteration paints
// both, one after the other; the reported time is ours and the counter `vs_cairo` is our
// time over Cairo's. Target: `vs_cairo` at most 1.5.
#include "render/software/EdgeBuilder.h"
#include "render/software/Projection.h"
#include "render/software/RColor.h"
#include "render/software/RRaster.h"

#include "bench/Loop.h"
#include "bench/render-software/CairoSides.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace render;
using tarmo::bench::CairoCanvas;
using tarmo::bench::RingsBitmap;

constexpr int32_t kCanvasWidth = 550;
constexpr int32_t kCanvasHeight = 400;
constexpr int32_t kSide = tarmo::bench::kRingsSide;
constexpr int32_t kFactor = 4;
constexpr double kScale = 1.2;
constexpr double kDegrees = 20;
constexpr double kMoveX = 130;
constexpr double kMoveY = 3;

double radians()
{
    return kDegrees * 3.14159265358979323846 / 180;
}

struct Ours {
    Ours(cairo_surface_t* surface, const std::vector<uint32_t>& words)
        : canvas(surface, kCanvasWidth, kCanvasHeight)
        , raster(&pools)
        , bitmap(words)
        , colour(&raster, false)
    {
        canvas.lock(nullptr);
        raster.setCanvas(&canvas, nullptr, kFactor, 10, false);
        // A unit focal length in grid units, no centre: a point at depth 1 shows where it is.
        ViewProjection view;
        view.projection.m[0] = view.projection.m[5] = 1;
        view.projection.m[10] = view.projection.m[11] = 1;
        view.pixelSize = kFactor;
        view.focalLength = 1;
        // The bitmap's texels to grid units at depth 1: scaled, turned, moved.
        Matrix4x4 placement;
        const float grid = float(kScale * kFactor);
        matrix4x4Scaling(&placement, grid, grid, 1, true);
        matrix4x4AxisRotationByIndex(&placement, 2, radians(), false);
        matrix4x4Translation(&placement, float(kMoveX * kFactor), float(kMoveY * kFactor), 1, false);
        SRECT bounds;
        projectedBounds(view, placement, SRECT{0, kSide, 0, kSide}, &bounds, &polygon, kSide, kSide);

        colour.setKind(RColor::kProjectedBitmap);
        ProjectedBitmapRecord* r = colour.projectedRecord();
        r->bitmap = &bitmap;
        r->fillType = 0x41;
        r->mapping = polygon.mapping;
        settings.sampleFactor = kFactor;
        builder.init(10, &edgePool, &settings, &edges);
        builder.setFill(&colour, nullptr, 1);
        for (int32_t i = 0; i < polygon.count; ++i) {
            const Vector4& a = polygon.vertices[i];
            const Vector4& b = polygon.vertices[(i + 1) % polygon.count];
            CURVE side;
            curveSetLineFromFloats(&side, FloatPoint{a.x, a.y}, FloatPoint{b.x, b.y});
            builder.addCurve(side);
        }
    }
    ~Ours()
    {
        colour.releaseCache();
        canvas.unlock(true);
    }

    void paint()
    {
        raster.resetBuckets();
        raster.addShape(edges, &colour, nullptr);
        raster.paint();
    }

    RasterPools pools;
    CairoCanvas canvas;
    RRaster raster;
    RingsBitmap bitmap;
    RColor colour;
    ProjectedPolygon polygon;
    EdgePool edgePool;
    EdgeTargetSettings settings;
    EdgeBuilder builder;
    REdge* edges = nullptr;
};

void paintCairo(cairo_t* cr, cairo_surface_t* image)
{
    cairo_save(cr);
    cairo_translate(cr, kMoveX, kMoveY);
    cairo_rotate(cr, radians());
    cairo_scale(cr, kScale, kScale);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_rectangle(cr, 0, 0, kSide, kSide);
    cairo_fill(cr);
    cairo_restore(cr);
}

void BM_ProjectedBitmapVersusCairo(benchmark::State& state)
{
    const std::vector<uint32_t> words = tarmo::bench::makeRingsBitmap();
    cairo_surface_t* image =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(words.data())),
                                            CAIRO_FORMAT_ARGB32, kSide, kSide, kSide * 4);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kCanvasWidth, kCanvasHeight);
    cairo_t* cr = cairo_create(surface);
    auto ours = std::make_unique<Ours>(surface, words);
    const tarmo::bench::SideSeconds seconds = tarmo::bench::loopSides(
        state, [&] { ours->paint(); },
        [&] {
            paintCairo(cr, image);
            cairo_surface_flush(surface);
            benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
        });
    state.counters["vs_cairo"] = seconds.baseline > 0 ? seconds.ours / seconds.baseline : 0;
    state.SetItemsProcessed(state.iterations() * int64_t(kCanvasWidth) * kCanvasHeight);
    ours.reset();
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    cairo_surface_destroy(image);
}

BENCHMARK(BM_ProjectedBitmapVersusCairo)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
