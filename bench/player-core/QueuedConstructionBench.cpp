// Queued construction: `executeQueued` making the script objects of 500 sprites placed
// under a movie's root (ordering the queue, the class of each node's character, the
// player call around each constructor, the "added" dispatch), beside 500 bare
// `constructNative` calls of the same class, `MovieClip`. The ratio is what the queue
// adds to the constructors themselves.
#include "api/display-compiled/playerglobal_module.h"
#include "api/display/DisplayObject.h"
#include "bench/player-core/ScriptedRootFixture.h"
#include "player/script3/DisplayObjectStandIns.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "player/core/SCharacter.h"
#include "player/movie/ScriptPlayer.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/host/CorePlayer.h"

#include "memory/WriteBarrier.h"
#include "vm/exec/LazyValueTable.h"
#include "vm/library/builtin_module.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kSprites = 500;

// The scripted root and the class the baseline constructs.
struct QueueFixture : benchsupport::ScriptedRootFixture {
    QueueFixture() { movieClip = toplevel->getPlayerClass(ovrik::playerglobal::cid::MovieClip); }
    ~QueueFixture() { core->displayObjects().reset(); }

    // 500 sprite nodes under the root, each queued for construction.
    void placeSprites() { ScriptedRootFixture::placeSprites(kSprites, false); }
    ovrik::ClassClosure* movieClip = nullptr;
};

void BM_ExecuteQueuedConstructs500Sprites(benchmark::State& state)
{
    QueueFixture f;
    f.placeSprites();
    tarmo::bench::loop(state, [&] {
        tarmo::bench::untimed(state, [&] {
            // The same nodes lose their objects and are queued again: what the timed part
            // leaves for the collector is their 500 objects, as in the baseline, not nodes
            // the untimed set-up made.
            f.core->displayObjects().reset();
            for (vello::SObject* node = f.root->firstChild.value(); node; node = node->nextSibling.value()) {
                Gelmo::GC::writeBarrierRC(nullptr, node, reinterpret_cast<Gelmo::RCObject**>(&node->scriptObject),
                                          nullptr);
                f.core->queueConstruction(node);
            }
        });
        f.core->executeQueued();
    });
    if (!ovrik::DisplayObject::objectOfNode(f.root->firstChild.value()))
        state.SkipWithError("the sprites got no objects");
}
BENCHMARK(BM_ExecuteQueuedConstructs500Sprites)->Unit(benchmark::kMicrosecond);

void BM_ConstructNative500MovieClips(benchmark::State& state)
{
    QueueFixture f;
    // In the movie's code, as the queue runs the constructors: a display object made
    // natively takes its node from the movie whose code runs.
    ovrik::CodeContext* context = f.movie->newCodeContext();
    tarmo::bench::loop(state, [&] {
        ovrik::ExceptionRecord* thrown = f.core->callInFrame(context, [&] {
            for (int i = 0; i < kSprites; ++i) {
                ovrik::ScriptObject* clip = f.core->constructNative(f.toplevel, f.movieClip, "");
                benchmark::DoNotOptimize(clip);
            }
        });
        if (thrown)
            state.SkipWithError("a constructor threw");
    });
}
BENCHMARK(BM_ConstructNative500MovieClips)->Unit(benchmark::kMicrosecond);

} // namespace
