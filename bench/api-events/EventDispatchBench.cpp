// dispatchEvent of a bubbling event at the innermost of ten sprites nested under a root,
// one listener on each of the eleven objects (the path built, capture, target and bubble
// walked, each listener in its own frame), beside the same eleven listeners called
// through `callInFrame` with one event. The ratio is what the propagation adds to the
// calls themselves; the target is at most 2.
#include "testsupport/PlayerApiTest.h"

#include "api/display/DisplayObject.h"
#include "player/display/SObject.h"

#include "bench/Loop.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using ovrik::Atom;

constexpr int kNested = 10;

// A listener that only counts its calls.
class CountingListener : public ovrik::FunctionObject {
public:
    CountingListener(ovrik::VTable* vtable, ovrik::ScriptObject* delegate)
        : FunctionObject(vtable, delegate, nullptr)
    {
    }
    Atom call(int32_t, Atom*) override
    {
        ++calls;
        return ovrik::undefinedAtom;
    }
    // It runs in the code context of whoever calls it.
    ovrik::CodeContext* getFunctionCodeContext() const override { return nullptr; }
    static inline uint64_t calls = 0;
};

// The events API's machine: a player core over both libraries with a movie, and the
// nested sprites with their listeners.
struct Machine : ovrik::test::PlayerApiTest {
    Machine()
    {
        vello::SObject* parent = nullptr;
        for (int i = 0; i <= kNested; ++i) {
            auto* node = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) vello::SObject();
            node->setCharacter(nullptr);
            if (parent) {
                node->parent = parent;
                parent->firstChild = node;
            }
            core.setNodeUnderConstruction(node);
            objects.push_back(static_cast<ovrik::EventDispatcherObject*>(construct(ovrik::playerglobal::cid::Sprite)));
            core.setNodeUnderConstruction(nullptr);
            ovrik::ClassClosure* functionClass = toplevel->functionClass();
            auto* listener = new (gc(), functionClass->ivtable())
                CountingListener(functionClass->ivtable(), functionClass->prototypePtr());
            listeners.push_back(listener);
            add(objects.back(), "x", listener);
            parent = node;
        }
        eventObject = event("x", true);
    }
    void TestBody() override {}
    using PlayerApiTest::asMovie;
    using PlayerApiTest::core;
    using PlayerApiTest::movieContext;

    std::vector<ovrik::EventDispatcherObject*> objects;
    std::vector<ovrik::ScriptObject*> listeners;
    ovrik::EventObject* eventObject = nullptr;
};

void BM_BubblingDispatchThroughTenSprites(benchmark::State& state)
{
    Machine m;
    ovrik::EventDispatcherObject* target = m.objects.back();
    tarmo::bench::loop(state, [&] {
        // The same event, made new again: no target, no phase, no stop.
        m.eventObject->setTarget(nullptr);
        m.eventObject->m_eventPhase = ovrik::EventObject::kAtTarget;
        m.asMovie([&] { benchmark::DoNotOptimize(target->dispatchEventFunction(m.eventObject)); });
    });
    if (CountingListener::calls == 0)
        state.SkipWithError("no listener ran");
}
BENCHMARK(BM_BubblingDispatchThroughTenSprites);

void BM_ElevenListenersThroughCallInFrame(benchmark::State& state)
{
    Machine m;
    ovrik::CodeContext* context = m.movieContext;
    tarmo::bench::loop(state, [&] {
        m.asMovie([&] {
            for (ovrik::ScriptObject* listener : m.listeners) {
                Atom argv[2] = {ovrik::undefinedAtom, m.eventObject->atom()};
                benchmark::DoNotOptimize(m.core.callInFrame(context, [&] { listener->call(1, argv); }));
            }
        });
    });
}
BENCHMARK(BM_ElevenListenersThroughCallInFrame);

} // namespace
