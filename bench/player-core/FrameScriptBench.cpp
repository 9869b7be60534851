// Frame scripts: `executeQueued` running the registered frame scripts of 500 clips placed
// under a movie's root (queueing the clips, ordering the queue, each clip's table lookup, its try frame and
// the player call around it, the pending-goto check), beside 500 calls of the same
// closures through the player's call routine, in one run. Each script is an empty
// function, so the ratio is what the queued step adds to the calls themselves.
#include "api/display-compiled/playerglobal_ids.h"
#include "api/display-compiled/playerglobal_module.h"
#include "api/display/MovieClipObject.h"
#include "bench/player-core/ScriptedRootFixture.h"
#include "player/core/SCharacter.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplayObjectLink.h"
#include "player/display/SObject.h"
#include "player/host/CorePlayer.h"
#include "player/movie/ScriptPlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/ClassClosure.h"
#include "vm/core/Toplevel.h"
#include "vm/exec/FunctionObject.h"
#include "vm/exec/ScriptEnv.h"
#include "vm/exec/LazyValueTable.h"
#include "vm/library/builtin_module.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kClips = 500;

// A function whose call does nothing.
class EmptyFunction final : public ovrik::FunctionObject {
public:
    EmptyFunction(ovrik::VTable* vtable, ovrik::ScriptObject* delegate)
        : FunctionObject(vtable, delegate, nullptr)
    {
    }
    ovrik::Atom call(int32_t, ovrik::Atom*) override { return ovrik::undefinedAtom; }
};

// A player with its core, a root movie on frame 1 with its window, and 500 clip nodes
// under the root, each with its object and an empty frame script for frame 1.
struct FrameScriptFixture : benchsupport::ScriptedRootFixture {
    FrameScriptFixture()
    {
        movie->curFrame = 0;
        ovrik::ClassClosure* functionClass = toplevel->functionClass();
        // The clips share the root's timeline: each stands on its frame 1.
        placeSprites(kClips, true);
        core->executeQueued();
        for (vello::SObject* node = root->firstChild.value(); node; node = node->nextSibling.value()) {
            auto* clip = dynamic_cast<ovrik::MovieClipObject*>(vello::scriptObjectOfNode(node));
            if (!clip)
                continue;
            ovrik::VTable* vtable = functionClass->ivtable();
            auto* script = new (gc.get(), vtable) EmptyFunction(vtable, functionClass->prototypePtr());
            ovrik::Atom pair[] = {ovrik::makeIntAtom(0), script->atom()};
            clip->addFrameScript(pair, 2);
            scripts.push_back(script);
        }
        nodes.reserve(kClips);
        for (vello::SObject* node = root->firstChild.value(); node; node = node->nextSibling.value())
            nodes.push_back(node);
    }
    ~FrameScriptFixture()
    {
        scripts.clear();
        for (vello::SObject* node = root->firstChild.value(); node; node = node->nextSibling.value())
            node->setTimeline(nullptr);
    }

    std::vector<ovrik::ScriptObject*> scripts;
    std::vector<vello::SObject*> nodes;
};

void BM_ExecuteQueuedRuns500FrameScripts(benchmark::State& state)
{
    FrameScriptFixture f;
    if (f.scripts.size() != size_t(kClips)) {
        state.SkipWithError("the clips got no objects");
        return;
    }
    ovrik::ScriptObject* global = f.toplevel->mainScriptEnv() ? f.toplevel->mainScriptEnv()->global() : nullptr;
    const ovrik::Atom receiver = global ? global->atom() : ovrik::nullObjectAtom;
    ovrik::CodeContext* context = f.toplevel->getBaseDomain();
    const tarmo::bench::SideSeconds seconds = tarmo::bench::loopSides(
        state,
        [&] {
            // Queued as their frames' ends queue them.
            for (vello::SObject* node : f.nodes)
                f.core->queueFrameWork(node);
            f.core->executeQueued();
        },
        [&] {
            for (ovrik::ScriptObject* script : f.scripts) {
                ovrik::Atom argv[1] = {receiver};
                ovrik::ExceptionRecord* thrown = f.core->callInFrame(context, [&] { script->call(0, argv); });
                benchmark::DoNotOptimize(thrown);
            }
        });
    state.counters["vs_player_calls"] = seconds.baseline > 0 ? seconds.ours / seconds.baseline : 0;
}
BENCHMARK(BM_ExecuteQueuedRuns500FrameScripts)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
