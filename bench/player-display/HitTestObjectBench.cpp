// hitTestObject of two placed clips through its compiled body, as compiled code that
// knows the receiver's type calls it (the method's frame and receiver check, the native
// hit test), beside the work it stands on called directly: the player's stage bounds of both clips and the overlap
// test of the two rectangles. The counter `vs_direct` is our time over the direct one's.
// Target: at most 1.5.
#include "testsupport/PlayerApiTest.h"

#include "api/display-compiled/playerglobal_compiled.h"

#include "api/display/ContainerObject.h"
#include "api/display/DisplayObject.h"
#include "player/core/SCharacter.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/movie/CharacterLife.h"

#include "memory/SystemAlloc.h"
#include "vm/exec/MethodEnv.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

namespace pg = ovrik::playerglobal;
// Calls per side and iteration, within one entry as a script's loop makes them: the
// clock's own cost stays small beside them.
constexpr int kCallsPerSide = 8;

// Two clips placed side by side under a container on a display list's root, each over
// a 20 by 20 pixel shape, and the compiled method bound once.
struct Machine : ovrik::test::PlayerApiTest {
    Machine()
    {
        list.reset(vello::DisplayList::create(nullptr, gc()));
        vello::SObject* rootNode = list->root.value();
        auto* holder = static_cast<ovrik::ContainerObject*>(placed(rootNode, nullptr));
        left = placed(holder->node(), shape());
        right = placed(holder->node(), shape());
        right->set_x(15);
        ovrik::PoolObject* pool = core.playerGlobalPool();
        ovrik::ToplevelVerifyErrors thrower(toplevel);
        ovrik::MethodInfo* method = pool->methodAt(pg::mid::DisplayObject_hitTestObject);
        method->resolveTypes(&thrower);
        ovrik::VTable* vtable = left->vtable();
        while (vtable->base() && vtable->traits() != method->declaringTraits())
            vtable = vtable->base();
        ovrik::ScopeChain* scope = ovrik::ScopeChain::create(
            gc(), vtable, toplevel->playerGlobalEnv(), ovrik::ScopeTypeChain::createEmpty(gc(), vtable->traits()),
            nullptr, nullptr);
        env = ovrik::MethodEnv::create(gc(), method, scope);
    }
    ~Machine() override
    {
        for (vello::SCharacter* record : characters)
            Gelmo::systemFree(record);
    }
    void TestBody() override {}

    vello::SCharacter* shape()
    {
        vello::SCharacter* record = vello::allocCharacter(1, movie);
        characters.push_back(record);
        record->type = vello::CharacterType::Shape;
        record->bounds = {0, 400, 0, 400};
        record->edgeBounds = record->bounds;
        return record;
    }
    // A sprite on a new node under `parent` (the root node itself when `record` is null
    // and the parent is the list's root).
    ovrik::DisplayObject* placed(vello::SObject* parent, vello::SCharacter* record)
    {
        vello::SObject* node = parent;
        if (record || parent != list->root.value()) {
            node = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) vello::SObject();
            node->setCharacter(record);
            render::matrixIdentity(&node->matrix, render::MatrixForm::kFloat);
            node->flags |= vello::kNodeVisible;
            node->xScale = node->yScale = 100;
        }
        core.setNodeUnderConstruction(node);
        auto* made = static_cast<ovrik::DisplayObject*>(construct(pg::cid::Sprite));
        core.setNodeUnderConstruction(nullptr);
        if (node != parent) {
            auto* container = static_cast<ovrik::ContainerObject*>(ovrik::DisplayObject::ofNode(parent));
            asMovie([&] { container->addChild(made); });
        }
        return made;
    }
    using PlayerApiTest::asMovie;
    using PlayerApiTest::player;

    std::unique_ptr<vello::DisplayList> list;
    std::vector<vello::SCharacter*> characters;
    ovrik::DisplayObject* left = nullptr;
    ovrik::DisplayObject* right = nullptr;
    ovrik::MethodEnv* env = nullptr;
};

void BM_HitTestObjectOfTwoPlacedClips(benchmark::State& state)
{
    Machine m;
    bool ours = false;
    bool direct = false;
    const tarmo::bench::SideSeconds seconds = tarmo::bench::loopSides(
        state,
        [&] {
            m.asMovie([&] {
                for (int i = 0; i < kCallsPerSide; ++i) {
                    ours = pg::compiled::DisplayObject_hitTestObject(m.left, m.right, m.env);
                    benchmark::DoNotOptimize(ours);
                }
            });
            benchmark::DoNotOptimize(ours);
        },
        [&] {
            m.asMovie([&] {
                for (int i = 0; i < kCallsPerSide; ++i) {
                    render::SRECT a;
                    render::SRECT b;
                    m.player.getStageBounds(m.left->node(), &a, false);
                    m.player.getStageBounds(m.right->node(), &b, false);
                    direct = render::rectTestOverlap(b, a);
                    benchmark::DoNotOptimize(direct);
                }
            });
            benchmark::DoNotOptimize(direct);
        });
    state.counters["vs_direct"] = seconds.baseline > 0 ? seconds.ours / seconds.baseline : 0;
    if (!ours || !direct)
        state.SkipWithError("the clips do not overlap");
}
BENCHMARK(BM_HitTestObjectOfTwoPlacedClips)->UseManualTime();

} // namespace
