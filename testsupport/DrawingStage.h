// A stage to draw script drawings on, for the pixel tests, the fuzz target and the
// benchmark of script drawing: a player over its own collector (on the process heap the
// caller made), a display list whose stage raster paints into a 32-bit canvas with alpha
// at an anti-alias level, the gradient ramps that raster asks for, and one shape node
// under the root with its command list. `paint` replays the list through a matrix from
// the node's twips to pixels and paints it over a clear canvas.
#pragma once

#include "player/core/SCharacter.h"
#include "player/core/VelloString.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplaySeams.h"
#include "player/display/GraphicsData.h"
#include "player/display/SObject.h"
#include "player/display/Scale9Map.h"
#include "player/display/SubDisp.h"
#include "player/display/Surface.h"
#include "player/display/TransformBlock.h"
#include "player/host/CorePlayer.h"
#include "player/movie/CharacterLife.h"

#include "render/software/Canvas.h"
#include "render/software/PixelFormats.h"
#include "render/software/RColor.h"
#include "render/software/RRaster.h"

#include "testsupport/BuiltRamps.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"
#include "memory/SystemAlloc.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace vello::test {

class DrawingStage {
public:
    DrawingStage(int32_t width, int32_t height, int32_t level)
        : m_canvas(width, height)
        , m_level(level)
    {
        m_gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        m_player = std::make_unique<CorePlayer>(m_gc.get());
        m_entered = std::make_unique<Gelmo::GCAutoEnter>(m_gc.get());
        m_list = DisplayList::create(nullptr, m_gc.get());
        m_list->player = m_player.get();
        m_list->createRoot(m_gc.get());
        m_provider.stage = &m_canvas;
        m_list->setCanvasProvider(&m_provider);
        m_raster = m_list->stageSurface->raster();
        m_list->stageRaster = m_raster;
        m_raster->m_rampSource = &m_ramps;
        m_character = allocCharacter(1, nullptr);
        m_character->type = CharacterType::Shape;
        m_node = new (m_gc.get(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject();
        m_node->setCharacter(m_character);
        render::matrixIdentity(&m_node->matrix, render::MatrixForm::kFloat);
        m_node->flags |= kNodeVisible;
        SObject* const root = m_list->root.value();
        m_node->parent = root;
        root->firstChild = m_node;
        m_node->setSurface(m_list->stageSurface);
        m_node->setGraphicsData(new GraphicsData(m_node));
    }
    ~DrawingStage()
    {
        m_node->releaseRenderCache();
        m_node->setGraphicsData(nullptr);
        m_list->setCanvasProvider(nullptr);
        delete m_list;
        m_entered.reset();
        setNumberToText(nullptr);
        m_player.reset();
        m_gc.reset();
        Gelmo::systemFree(m_character);
    }
    DrawingStage(const DrawingStage&) = delete;
    DrawingStage& operator=(const DrawingStage&) = delete;

    GraphicsData& data() { return *static_cast<GraphicsData*>(m_node->attr().graphicsData.get()); }
    SObject* node() { return m_node; }
    CorePlayer& player() { return *m_player; }
    render::RRaster& raster() { return *m_raster; }
    int32_t level() const { return m_level; }

    // A matrix from twips to pixels times `scale`, turned by `degrees`, moved by
    // (`x`, `y`) pixels, in the grid units of the stage's level.
    MATRIX toGrid(double scale, double degrees = 0, double x = 0, double y = 0) const
    {
        MATRIX m;
        render::matrixIdentity(&m, render::MatrixForm::kFloat);
        const double radians = degrees * 3.14159265358979323846 / 180;
        const double unit = scale * m_level / 20;
        render::matrixSetABCD(&m, unit * std::cos(radians), unit * std::sin(radians), -unit * std::sin(radians),
                              unit * std::cos(radians), int32_t(x * m_level), int32_t(y * m_level));
        return m;
    }

    // Clears the canvas to transparent black, replays the commands through `matrix` and
    // paints them; under `scale9` the geometry goes through the grid.
    void paint(const MATRIX& matrix, const Scale9Map* scale9 = nullptr, bool noStrokes = false)
    {
        clearCanvas();
        m_canvas.lock(nullptr);
        m_raster->setCanvas(&m_canvas, nullptr, m_level, 10, true);
        m_raster->resetBuckets();
        m_raster->setBackdrop(false);
        m_raster->m_canvasHasContent = true;
        m_node->releaseRenderCache();
        TransformBlock state;
        TransformBlock::setIdentity(&state, render::MatrixForm::kFloat);
        state.matrix = matrix;
        buildGraphicsEdges(data(), state, false, noStrokes, scale9, false);
        for (render::RColor* colour = m_node->colors; colour; colour = colour->m_link)
            colour->m_shapeLink = colour->m_link;
        if (m_node->colors)
            m_raster->addShape(m_node->edges, m_node->colors, nullptr, nullptr);
        m_raster->paint();
        m_raster->resetBuckets();
        m_canvas.unlock(true);
    }

    // The canvas back to transparent black.
    void clearCanvas() { std::fill(m_canvas.pixels.begin(), m_canvas.pixels.end(), 0u); }
    uint32_t pixel(int32_t x, int32_t y) const { return m_canvas.pixels[size_t(y * m_canvas.width() + x)]; }
    const std::vector<uint32_t>& pixels() const { return m_canvas.pixels; }
    int32_t width() const { return m_canvas.width(); }
    int32_t height() const { return m_canvas.height(); }

private:
    struct StageCanvas : render::Canvas {
        StageCanvas(int32_t w, int32_t h)
            : Canvas(nullptr, w, h, render::kFormat32Alpha, 0)
            , pixels(size_t(w) * size_t(h), 0u)
        {
            m_pixels = reinterpret_cast<uint8_t*>(pixels.data());
            m_rowBytes = w * 4;
        }
        bool hasPixels() const override { return true; }
        std::vector<uint32_t> pixels;
    };
    struct StageProvider : CanvasProvider {
        render::Canvas* canvas() override { return stage; }
        render::IGPURenderInterface* renderInterface() override { return nullptr; }
        render::Canvas* stage = nullptr;
    };

    StageCanvas m_canvas;
    int32_t m_level;
    std::unique_ptr<Gelmo::GC> m_gc;
    std::unique_ptr<CorePlayer> m_player;
    std::unique_ptr<Gelmo::GCAutoEnter> m_entered;
    DisplayList* m_list = nullptr;
    StageProvider m_provider;
    render::RRaster* m_raster = nullptr;
    BuiltRamps m_ramps;
    SCharacter* m_character = nullptr;
    SObject* m_node = nullptr;
};

} // namespace vello::test
