// Queued construction: `executeQueued` making the script objects of 500 sprites placed
// under a movie's root (ordering the queue, the class of each node's character, the
// player call around each constructor, the "added" dispatch), beside 500 bare
// `constructNative` calls of the same class, `MovieClip`. The ratio is what the queue
// adds to the constructors themselves.
#include "api/display-compiled/playerglobal_module.h"
#include "api/display/DisplayObject.h"
#include "bench/player-display/PlayerWithMovie.h"
#include "player/script3/DisplayObjectStandIns.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "player/core/SCharacter.h"
#include "player/movie/ScriptPlayer.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/host/CollectorHooks.h"
#include "player/host/CorePlayer.h"

#include "memory/WriteBarrier.h"
#include "vm/exec/LazyValueTable.h"
#include "vm/library/builtin_module.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kSprites = 500;

// A player with its core, a root movie with its window, and a sprite character.
struct QueueFixture : benchsupport::PlayerWithMovie {
    QueueFixture()
    {
        // The player's collector hooks, which a running player has: the sweep of its name
        // table drops the instance names of the clips the collector takes.
        player->collectorHooks().m_gcInterface = std::make_unique<vello::GCInterface>(gc.get(), player.get());
        core = new ovrik::PlayerAvmCore(gc.get(), player.get(), true, &ovrik::playerglobal::bindingInfo());
        player->attachAvmCore(core);
        movie->setDisplayList(vello::DisplayList::create(nullptr, gc.get()));
        player->m_rootMovie = movie;
        toplevel = movie->startAvm();
        root = movie->display->root.value();
        root->setTimeline(movie);
        sprite = movie->createCharacter(7);
        sprite->type = vello::CharacterType::Sprite;
        movieClip = toplevel->getPlayerClass(ovrik::playerglobal::cid::MovieClip);
    }
    ~QueueFixture()
    {
        core->displayObjects().reset();
        root->firstChild = nullptr;
        player->m_rootMovie = nullptr;
        player->attachAvmCore(nullptr);
        delete core;
        ovrik::releaseLazyValues(ovrik::playerglobal::moduleEntry.info);
        ovrik::releaseLazyValues(ovrik::builtin::moduleEntry.info);
    }

    // 500 sprite nodes under the root, each queued for construction.
    void placeSprites()
    {
        for (int i = 0; i < kSprites; ++i) {
            auto* node = new (gc.get(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
                vello::SObject();
            node->setCharacter(sprite);
            node->characterType = int32_t(vello::CharacterType::Sprite);
            node->depth = kSprites - i;
            node->parent = root;
            node->nextSibling = root->firstChild.value();
            root->firstChild = node;
            core->queueConstruction(node);
        }
    }
    // The nodes go, and the stand-in's bindings with them.
    void clearSprites()
    {
        core->displayObjects().reset();
        root->firstChild = nullptr;
    }

    ovrik::PlayerAvmCore* core = nullptr;
    ovrik::PlayerToplevel* toplevel = nullptr;
    vello::SObject* root = nullptr;
    vello::SCharacter* sprite = nullptr;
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
