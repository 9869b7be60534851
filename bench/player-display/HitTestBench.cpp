// The stage hit test over 100 shapes in button-like clips and 20 DefineButtons: one point
// asked again and again (answered from the hit cache), and points spread over the stage
// with the cache cleared before every query, so that the node test walks the tree. Baseline:
// Cairo's `cairo_in_fill` on the same outlines, each tested when its bounds hold the
// point, as the node test does. The counter `vs_cairo` is our time over Cairo's.
// Target: the uncached node test at most 2 x Cairo.
//
// Clearing the hit cache leaves the tree's measure (each subtree's device bounds, kept
// until the display list changes), as Cairo's side keeps its outlines' precomputed
// bounds: nothing changes between the queries, so neither side measures again.
#include "player/display/Surface.h"
#include "player/objects/ScriptObject.h"
#include "player/core/SCharacter.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplaySeams.h"
#include "player/display/SObject.h"
#include "player/display/SubDisp.h"
#include "player/display/TransformBlock.h"
#include "player/display/tests/OutlineEdges.h"
#include "player/host/CorePlayer.h"
#include "render/software/RColor.h"
#include "render/software/RRaster.h"
#include "tools/swfgen/Description.h"
#include "tools/swfgen/Movie.h"

#include "memory/GCRoot.h"

#include "MoviePlayer.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kShapes = 100;
constexpr int kButtons = 20;
constexpr int kCell = 40;
constexpr int kColumns = 10;
constexpr int kTwips = 20;
constexpr int kQueries = 64;

// The outline of shape `i` in its own space (twips): a star of 5 to 9 points inside a
// 30-pixel box.
std::vector<render::SPOINT> outlineOf(int i)
{
    const int points = 5 + i % 5;
    std::vector<render::SPOINT> out;
    for (int k = 0; k < 2 * points; ++k) {
        const double radius = (k % 2 ? 6.0 : 15.0) * kTwips;
        const double angle = M_PI * k / points;
        out.push_back({int32_t(std::lround(300 + radius * std::cos(angle))),
                       int32_t(std::lround(300 + radius * std::sin(angle)))});
    }
    return out;
}

constexpr uint16_t kHitBoxId = 400;

// The buttons' hit shape: a 30-pixel square.
std::vector<render::SPOINT> hitBox()
{
    return {{0, 0}, {600, 0}, {600, 600}, {0, 600}};
}

std::string describe()
{
    std::string text = "movie version=10 width=400 height=480 rate=12\n";
    for (int i = 0; i < kShapes; ++i) {
        text += "shape s" + std::to_string(i) + " id=" + std::to_string(i + 1) + "\n  fill solid #ff0000\n  poly";
        for (const render::SPOINT& p : outlineOf(i))
            text += " " + std::to_string(p.x / double(kTwips)) + " " + std::to_string(p.y / double(kTwips));
        text += "\nend\n";
        text += "sprite c" + std::to_string(i) + " id=" + std::to_string(200 + i) + " frames=1\n  place s"
                + std::to_string(i) + " depth=1\n  frame\nend\n";
    }
    text += "shape hitbox id=" + std::to_string(kHitBoxId) + "\n  fill solid #00ff00\n  rect 0 0 30 30\nend\n";
    text += "button b id=401\n  state up over down hit char=hitbox\nend\n";
    for (int i = 0; i < kShapes; ++i)
        text += "place c" + std::to_string(i) + " depth=" + std::to_string(i + 1) + " x="
                + std::to_string(kCell * (i % kColumns)) + " y=" + std::to_string(kCell * (i / kColumns)) + "\n";
    for (int i = 0; i < kButtons; ++i)
        text += "place b depth=" + std::to_string(kShapes + 1 + i) + " x=" + std::to_string(kCell * (i % kColumns) + 5)
                + " y=" + std::to_string(400 + kCell * (i / kColumns)) + "\n";
    text += "frame\n";
    return text;
}

// The measured edges of each drawing, built once from its outline through the state's
// matrix and kept by character and position (the stage's transforms are translations), as
// the render pass keeps a node's edges: a button record's temporary node finds the edges
// its record had in the query before.
class StageEdges : public vello::HitTestSeams {
public:
    StageEdges()
        : m_colour(nullptr, true)
    {
    }

    const render::REdge* measureEdges(vello::SObject* node, const vello::TransformBlock& state,
                                      const vello::Scale9Map*) override
    {
        const uint16_t id = node->character ? node->character->id : 0;
        const Key key{id, state.matrix.tx, state.matrix.ty};
        const auto cached = m_built.find(key);
        if (cached != m_built.end())
            return cached->second.head;
        Built& built = m_built[key];
        if (id >= 1 && id <= kShapes)
            vello::test::appendOutlineEdges(outlineOf(id - 1), state.matrix, 1, &m_colour, &built.edges);
        else if (id == kHitBoxId)
            vello::test::appendOutlineEdges(hitBox(), state.matrix, 1, &m_colour, &built.edges);
        built.head = vello::test::linkEdges(&built.edges);
        return built.head;
    }

private:
    struct Key {
        uint16_t id;
        int32_t x;
        int32_t y;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& key) const
        {
            return std::hash<uint64_t>()((uint64_t(key.id) << 48) ^ (uint64_t(uint32_t(key.x)) << 24)
                                         ^ uint64_t(uint32_t(key.y)));
        }
    };
    struct Built {
        std::vector<render::REdge> edges;
        render::REdge* head = nullptr;
    };
    render::RColor m_colour;
    std::unordered_map<Key, Built, KeyHash> m_built;
};

// The movie's first frame with every clip taking presses (so that it is a target), device
// bounds computed, and the query points.
struct HitStage {
    HitStage()
        : loaded(swfgen::movieFromDescription(describe(), {}).build())
    {
        vello::CorePlayer& player = *loaded.player;
        player.hitTestSeams().install(&edges);
        vello::DisplayList* const list = loaded.list;
        objects.resize(kShapes);
        objectsRoot.emplace(loaded.gc.get(), objects.data(), objects.size() * sizeof(void*));
        size_t n = 0;
        for (vello::SObject* child = static_cast<vello::SObject*>(loaded.movie->rootObject)->firstChild.value(); child;
             child = child->nextSibling.value()) {
            auto* thread = static_cast<vello::ScriptThread*>(child->timeline.value());
            if (!thread || n == objects.size())
                continue;
            auto* object = vello::ScriptObject::create(player, 0);
            object->setStoredEventFlags(0x400);
            objects[n++] = object;
            thread->scriptObject = object;
        }
        list->prepareSurfaces();
        list->stageSurface->bounds = {0, 400 * kTwips, 0, 480 * kTwips};
        for (int i = 0; i < kQueries; ++i) {
            // Spread over the stage, landing inside, beside and between the shapes.
            const int x = (i * 97 + 13) % 400;
            const int y = (i * 61 + 7) % 480;
            points.push_back({x * kTwips, y * kTwips});
        }
    }
    ~HitStage()
    {
        objectsRoot.reset();
        loaded.player->hitTestSeams().install(nullptr);
    }

    vello::DisplayList* list() const { return loaded.list; }

    StageEdges edges;
    benchsupport::MoviePlayer loaded;
    std::vector<void*> objects;
    std::optional<Gelmo::GCRoot> objectsRoot;
    std::vector<render::SPOINT> points;
};

// Cairo's side: the same outlines placed where the stage has them, each with its bounds.
struct CairoShapes {
    explicit CairoShapes()
    {
        surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
        cr = cairo_create(surface);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        const auto add = [&](const std::vector<render::SPOINT>& outline, double dx, double dy) {
            cairo_new_path(cr);
            Shape shape{nullptr, 1e9, -1e9, 1e9, -1e9};
            for (size_t i = 0; i < outline.size(); ++i) {
                const double x = outline[i].x + dx;
                const double y = outline[i].y + dy;
                if (i == 0)
                    cairo_move_to(cr, x, y);
                else
                    cairo_line_to(cr, x, y);
                shape.xmin = std::min(shape.xmin, x);
                shape.xmax = std::max(shape.xmax, x);
                shape.ymin = std::min(shape.ymin, y);
                shape.ymax = std::max(shape.ymax, y);
            }
            cairo_close_path(cr);
            shape.path = cairo_copy_path(cr);
            shapes.push_back(shape);
        };
        for (int i = 0; i < kShapes; ++i)
            add(outlineOf(i), kCell * kTwips * (i % kColumns), kCell * kTwips * (i / kColumns));
        for (int i = 0; i < kButtons; ++i)
            add(hitBox(), (kCell * (i % kColumns) + 5) * kTwips,
                (400 + kCell * (i / kColumns)) * kTwips);
    }
    ~CairoShapes()
    {
        for (Shape& shape : shapes)
            cairo_path_destroy(shape.path);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    // The topmost shape holding the point, or -1.
    int hitTest(double x, double y)
    {
        int found = -1;
        for (size_t i = 0; i < shapes.size(); ++i) {
            const Shape& shape = shapes[i];
            if (x < shape.xmin || x > shape.xmax || y < shape.ymin || y > shape.ymax)
                continue;
            cairo_new_path(cr);
            cairo_append_path(cr, shape.path);
            if (cairo_in_fill(cr, x, y))
                found = int(i);
        }
        return found;
    }

    struct Shape {
        cairo_path_t* path;
        double xmin;
        double xmax;
        double ymin;
        double ymax;
    };
    cairo_surface_t* surface;
    cairo_t* cr;
    std::vector<Shape> shapes;
};

template <class Ours, class Theirs>
void sideBySide(benchmark::State& state, Ours ours, Theirs theirs)
{
    const tarmo::bench::SideSeconds seconds = tarmo::bench::loopSides(state, ours, theirs);
    state.counters["vs_cairo"] = seconds.baseline > 0 ? seconds.ours / seconds.baseline : 0;
}

void BM_StageHitTestUncached(benchmark::State& state)
{
    HitStage stage;
    CairoShapes cairo;
    sideBySide(
        state,
        [&] {
            for (const render::SPOINT& p : stage.points) {
                stage.list()->resetHitCache();
                benchmark::DoNotOptimize(stage.list()->hitTest(p, false));
            }
        },
        [&] {
            for (const render::SPOINT& p : stage.points)
                benchmark::DoNotOptimize(cairo.hitTest(p.x, p.y));
        });
}
BENCHMARK(BM_StageHitTestUncached)->UseManualTime();

void BM_StageHitTestCached(benchmark::State& state)
{
    HitStage stage;
    CairoShapes cairo;
    sideBySide(
        state,
        [&] {
            for (int i = 0; i < kQueries; ++i)
                benchmark::DoNotOptimize(stage.list()->hitTest(stage.points[0], false));
        },
        [&] {
            for (int i = 0; i < kQueries; ++i)
                benchmark::DoNotOptimize(cairo.hitTest(stage.points[0].x, stage.points[0].y));
        });
}
BENCHMARK(BM_StageHitTestCached)->UseManualTime();

} // namespace
