// The bounds update pass of a frame in which one leaf of a 500-node tree moved, against a
// plain depth-first visit of every node of the same tree: the pass must find its way to
// the changed leaf without paying for the rest of the tree.
#include "player/display/Surface.h"
#include "player/core/SCharacter.h"
#include "player/movie/CharacterLife.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"

#include "memory/SystemAlloc.h"

#include "DisplayHeap.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kClips = 20;
constexpr int kLeavesPerClip = 24;

using benchsupport::DisplayHeap;

// The stage with 20 clips of 24 shapes each: 501 nodes with the root.
struct Stage {
    explicit Stage(Gelmo::GC* gc)
        : list(vello::DisplayList::create(nullptr, gc))
    {
        record = vello::allocCharacter(1, nullptr);
        record->type = vello::CharacterType::Shape;
        record->bounds = record->edgeBounds = {0, 400, 0, 400};
        list->stageSurface->active = true;
        vello::SObject* root = list->root.value();
        for (int i = 0; i < kClips; ++i) {
            vello::SObject* clip = add(gc, root, nullptr);
            for (int j = 0; j < kLeavesPerClip; ++j)
                leaf = add(gc, clip, record);
        }
        // Every node measured once, as after the first frame.
        list->root.value()->updateDevBounds(list->baseTransform, vello::kNodeChanged);
    }
    ~Stage()
    {
        delete list;
        Gelmo::systemFree(record);
    }

    vello::SObject* add(Gelmo::GC* gc, vello::SObject* parent, vello::SCharacter* character)
    {
        auto* node = new (gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) vello::SObject();
        node->setCharacter(character);
        node->flags |= vello::kNodeVisible;
        node->parent = parent;
        node->nextSibling = parent->firstChild.value();
        parent->firstChild = node;
        node->setSurface(list->stageSurface);
        return node;
    }

    vello::DisplayList* list;
    vello::SCharacter* record;
    vello::SObject* leaf = nullptr;
};

void BM_BoundsPassOneLeafMoved(benchmark::State& state)
{
    DisplayHeap heap;
    Stage stage(heap.gc.get());
    int32_t step = 0;
    tarmo::bench::loop(state, [&] {
        stage.list->stageSurface->dirtyCount = 0;
        stage.leaf->matrix.tx = (++step & 1) * 20;
        stage.leaf->setModified(vello::kNodeChanged);
        stage.list->root.value()->updateDevBounds(stage.list->baseTransform, 0);
        benchmark::DoNotOptimize(stage.leaf->devBounds);
    });
}
BENCHMARK(BM_BoundsPassOneLeafMoved);

int32_t visit(const vello::SObject* node)
{
    int32_t count = 1;
    for (const vello::SObject* child = node->firstChild.value(); child; child = child->nextSibling.value())
        count += visit(child);
    return count;
}

void BM_DepthFirstVisitBaseline(benchmark::State& state)
{
    DisplayHeap heap;
    Stage stage(heap.gc.get());
    tarmo::bench::loop(state, [&] { benchmark::DoNotOptimize(visit(stage.list->root.value())); });
}
BENCHMARK(BM_DepthFirstVisitBaseline);

} // namespace
