// The mouse re-test after a frame (kind 2) with the pointer resting over the innermost of
// 20 nested sprites, each with its display object: the hit test, both event paths and
// their trimming, and no event (the node under the pointer did not change). Baseline: the
// display list's hit test of the same point alone, in the same iterations. Both sides
// clear the hit cache first, so both walk the tree. The counter `vs_hit_test` is our
// time over the hit test's. Target: at most 2 x the hit test.
#include "api/display-compiled/playerglobal_ids.h"
#include "api/display-compiled/playerglobal_module.h"
#include "api/display/DisplayObject.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/display/Surface.h"
#include "player/host/CorePlayer.h"
#include "testsupport/AppUrlStream.h"
#include "player/movie/ScriptPlayer.h"
#include "net/http/security/SecurityContext.h"
#include "testsupport/SecurityContexts.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "tools/swfgen/Movie.h"
#include "tools/swfgen/Records.h"
#include "tools/swfgen/Tags.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"
#include "memory/GCRoot.h"
#include "vm/abc/AbcEnv.h"
#include "vm/core/CodeContext.h"
#include "vm/core/DomainEnv.h"
#include "vm/exec/LazyValueTable.h"
#include "vm/library/builtin_module.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

namespace tags = swfgen::tags;
namespace pg = ovrik::playerglobal;

constexpr int kDepth = 20;
constexpr render::SPOINT kPointer{1000, 1000};

// A square shape in the innermost of `kDepth` nested sprites on a script-3 movie's root.
std::vector<uint8_t> nestedMovie()
{
    swfgen::Shape square;
    square.fills = {swfgen::SolidFill{{0, 0, 255, 255}}};
    swfgen::StyleChange start;
    start.moveTo = std::make_pair(0, 0);
    start.fill1 = 1;
    square.records = {start, swfgen::StraightEdge{2000, 0}, swfgen::StraightEdge{0, 2000},
                      swfgen::StraightEdge{-2000, 0}, swfgen::StraightEdge{0, -2000}};
    swfgen::Movie movie;
    movie.version = 10;
    movie.timeline.add(tags::defineShape(1, square, swfgen::ShapeVersion::Shape3));
    for (uint16_t id = 2; id < 2 + kDepth; ++id)
        movie.timeline.add(
            tags::defineSprite(id, 1, {tags::placeObject(uint16_t(id - 1), 1, swfgen::Matrix{}), tags::showFrame()}));
    movie.timeline.add(tags::placeObject(uint16_t(1 + kDepth), 1, swfgen::Matrix{}));
    movie.timeline.showFrame();
    return movie.build();
}

// A player with its core over both real libraries and the nested movie, every sprite
// node bound to a Sprite, for the life of one benchmark.
struct NestedStage {
    NestedStage()
    {
        if (Gelmo::GCHeap::instance())
            Gelmo::GCHeap::destroy();
        Gelmo::GCHeap::create({});
        gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        enter.emplace(gc.get());
        player = std::make_unique<vello::CorePlayer>(gc.get());
        core.emplace(gc.get(), player.get(), true, &pg::bindingInfo());
        player->attachAvmCore(&*core);
        libraryEnv = ovrik::DomainEnv::create(&*core, core->builtinDomain(), nullptr);
        ovrik::AbcEnv* abcEnv =
            ovrik::AbcEnv::create(&*core, core->builtinPool(), new (gc.get()) ovrik::CodeContext(libraryEnv, nullptr));
        toplevel = static_cast<ovrik::PlayerToplevel*>(core->createToplevel(abcEnv));
        core->preparePlayerGlobal(toplevel, libraryEnv);
        root.emplace(gc.get(), &kept, sizeof kept);
        kept.context = vello::test::newTestContext(*player, "http://movie.example/movie.swf", 10);
        codeContext = new (gc.get()) ovrik::PlayerCodeContext(libraryEnv, toplevel, kept.context);

        kept.movie = new (gc.get(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
            vello::ScriptPlayer(player.get());
        kept.movie->host = &host;
        kept.movie->securityContext = kept.context;
        vello::AppUrlStream(nestedMovie()).deliver(*kept.movie, 1 << 22);
        kept.list = vello::DisplayList::create(nullptr, gc.get());
        kept.list->player = player.get();
        kept.movie->setDisplayList(kept.list);
        kept.movie->actionScript3 = true;
        kept.movie->buildFrame(0);
        kept.list->prepareSurfaces();
        kept.list->stageSurface->bounds = {0, 11000, 0, 8000};
        bind(kept.list->root.value());
        for (vello::SObject* node = static_cast<vello::SObject*>(kept.movie->rootObject); node;
             node = node->firstChild.value()) {
            if (node->timeline.value() || node == kept.movie->rootObject)
                bind(node);
        }
    }
    ~NestedStage()
    {
        kept.list->dropRenderCaches();
        player->attachAvmCore(nullptr);
        root.reset();
        core.reset();
        ovrik::releaseLazyValues(pg::moduleEntry.info);
        ovrik::releaseLazyValues(ovrik::builtin::moduleEntry.info);
        player.reset();
        enter.reset();
        gc.reset();
        Gelmo::GCHeap::destroy();
    }
    void bind(vello::SObject* node)
    {
        core->setNodeUnderConstruction(node);
        // The node holds the object it is bound to.
        core->callInFrame(codeContext,
                          [&] { toplevel->constructObject(toplevel->getPlayerClass(pg::cid::Sprite), ""); });
        core->setNodeUnderConstruction(nullptr);
    }

    std::unique_ptr<Gelmo::GC> gc;
    std::optional<Gelmo::GCAutoEnter> enter;
    std::unique_ptr<vello::CorePlayer> player;
    std::optional<ovrik::PlayerAvmCore> core;
    ovrik::DomainEnv* libraryEnv = nullptr;
    ovrik::PlayerToplevel* toplevel = nullptr;
    ovrik::CodeContext* codeContext = nullptr;
    vello::IntakeHost host;
    struct Kept {
        vello::SecurityContext* context = nullptr;
        vello::ScriptPlayer* movie = nullptr;
        vello::DisplayList* list = nullptr;
    } kept;
    std::optional<Gelmo::GCRoot> root;
};

void BM_MouseRetestOverTheSameNode(benchmark::State& state)
{
    NestedStage stage;
    vello::DisplayList& list = *stage.kept.list;
    // The pointer came over the innermost sprite once: every later re-test finds it again.
    stage.player->handleMouseEvent(list, 2, kPointer.x, kPointer.y, 0, nullptr);
    const tarmo::bench::SideSeconds seconds = tarmo::bench::loopSides(
        state,
        [&] {
            list.resetHitCache();
            benchmark::DoNotOptimize(stage.player->handleMouseEvent(list, 2, kPointer.x, kPointer.y, 0, nullptr));
        },
        [&] {
            list.resetHitCache();
            benchmark::DoNotOptimize(list.hitTest(kPointer, false));
        });
    state.counters["vs_hit_test"] = seconds.baseline > 0 ? seconds.ours / seconds.baseline : 0;
}
BENCHMARK(BM_MouseRetestOverTheSameNode)->UseManualTime();

} // namespace
