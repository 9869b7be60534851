// A raster context over a 32-bit canvas with alpha and the shapes of one test scene.
#pragma once

#include "render/software/RColor.h"
#include "render/software/RRaster.h"

#include "CanvasFixture.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

namespace render::testing {

// A 32-bit canvas with alpha, cleared to `fill`, locked, and a main context bound to it.
struct Scene {
    explicit Scene(int32_t s, int32_t swfVersion = 10, uint32_t fill = 0, const SRECT* clip = nullptr,
                   int32_t width = 64, int32_t height = 64)
        : canvas(width, height, render::kFormat32Alpha)
        , raster(&pools)
    {
        auto* words = reinterpret_cast<uint32_t*>(canvas.memory());
        std::fill(words, words + width * height, fill);
        canvas.lock(nullptr);
        raster.setCanvas(&canvas, clip, s, swfVersion, false);
        raster.resetBuckets();
        raster.m_canvasHasContent = true;
    }
    ~Scene() { canvas.unlock(true); }

    RColor* colour(uint32_t argb)
    {
        colours.push_back(std::make_unique<RColor>(&raster, false));
        colours.back()->setSolid(argb, nullptr);
        return colours.back().get();
    }
    REdge* edge(RColor* colour, int32_t x0, int32_t y0, int32_t x2, int32_t y2, uint8_t kind = 1, int8_t direction = 1)
    {
        REdge& e = edges.emplace_back();
        e.colour0 = colour;
        e.x0 = int16_t(x0);
        e.y0 = int16_t(y0);
        e.x2 = int16_t(x2);
        e.y2 = int16_t(y2);
        e.x1 = int16_t((x0 + x2) / 2);
        e.y1 = int16_t((y0 + y2) / 2);
        e.kind = kind;
        e.direction = direction;
        return &e;
    }
    // The two vertical sides of a rectangle in grid units, linked after `tail` when given.
    REdge* rect(RColor* colour, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t kind = 1, int8_t direction = 1,
                REdge* head = nullptr)
    {
        REdge* left = edge(colour, x0, y0, x0, y1, kind, direction);
        REdge* right = edge(colour, x1, y0, x1, y1, kind, int8_t(-direction));
        left->next = right;
        right->next = head;
        return left;
    }
    void shape(REdge* list, RColor* colour, RColor* clip = nullptr, GroupStack* groups = nullptr)
    {
        raster.addShape(list, colour, clip, groups);
    }
    uint32_t at(int32_t x, int32_t y) { return reinterpret_cast<uint32_t*>(canvas.storedRow(y))[x]; }

    render::RasterPools pools;
    MemoryCanvas canvas;
    RRaster raster;
    std::deque<REdge> edges;
    std::vector<std::unique_ptr<RColor>> colours;
};

// Aligned rectangles; with `slanted` a slanted shape on the same rows sends every row
// through the general path.
inline void alignedRows(Scene& scene, bool slanted)
{
    RColor* green = scene.colour(0xff00c000);
    RColor* half = scene.colour(0x80800000);
    scene.shape(scene.rect(green, 8, 8, 96, 120), green);
    scene.shape(scene.rect(half, 40, 16, 160, 64), half);
    if (slanted) {
        RColor* grey = scene.colour(0xff808080);
        REdge* l = scene.edge(grey, 200, 0, 200, 240);
        l->next = scene.edge(grey, 240, 0, 250, 240);
        scene.shape(l, grey);
    }
}

} // namespace render::testing
