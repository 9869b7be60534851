// The player-global block as the player reads it: its domain, its native rows and class
// factories, a native's declared defaults, a virtual native reaching an override, and
// trace.
#include "api/display-compiled/tests/PlayerGlobalFixture.h"

#include "api/display/GraphicsObject.h"
#include "player/display/GraphicsData.h"
#include "player/display/SObject.h"
#include "api/events/EventDispatcherObject.h"
#include "api/events/EventObject.h"

#include "vm/abc/Domain.h"
#include "vm/abc/NativeClassEntry.h"
#include "vm/builtins/ErrorObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/Multiname.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/ScriptEnv.h"
#include "vm/exec/glue/ScriptGlobals.h"

#include <string>
#include <vector>

namespace ovrik::test {
namespace {

using PlayerGlobalBindingTest = PlayerGlobalTest;

TEST_F(PlayerGlobalBindingTest, TheBlockReadsIntoADomainOnTheBuiltInOneWithItsNativeRows)
{
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->module(), &pg::moduleEntry);
    ASSERT_NE(pool->domain(), core.builtinDomain());
    EXPECT_EQ(pool->domain()->base(), core.builtinDomain());

    const PoolBindingInfo& binding = pg::bindingInfo();
    EXPECT_EQ(binding.nativeMethodCount, pg::methodCount);
    EXPECT_EQ(binding.nativeClassCount, pg::classCount);
    struct Method {
        const char* what;
        uint32_t id;
        bool native;
    };
    const Method methods[] = {
        {"Graphics.lineStyle", pg::mid::Graphics_lineStyle, true},
        {"EventDispatcher.addEventListener", pg::mid::EventDispatcher_addEventListener, true},
        {"DisplayObject.mouseX", pg::mid::DisplayObject_get_mouseX, true},
        {"trace", pg::mid::trace, true},
        {"Point.length, not built", pg::mid::Point_get_length, false},
        {"IllegalOperationError, compiled", pg::mid::IllegalOperationError_iinit, false},
    };
    for (const Method& m : methods) {
        EXPECT_EQ(binding.nativeMethodAt(m.id) != nullptr, m.native) << m.what;
    }
    // Classes without a native half have no row, and so no factory.
    EXPECT_NE(binding.nativeClassAt(pg::cid::Event), nullptr);
    EXPECT_EQ(binding.nativeClassAt(pg::cid::FocusEvent), nullptr);
    EXPECT_NE(binding.nativeClassAt(pg::cid::Point), nullptr) << "natives read a point in place";
}

TEST_F(PlayerGlobalBindingTest, ThePlayersErrorsRunErrorsConstructor)
{
    const Multiname name(core.internNamespace(core.newNamespace(core.internStringLatin1("vello.errors"),
                                                                NamespaceKind::Public, core.currentApiMask())),
                         core.internStringLatin1("InvalidSWFError"));
    ScriptEnv* script = playerEnv->scriptEnvOf(pool->scriptTraitsAt(pg::sid::MouseEvent)->init());
    ScriptObject* global = aotFindDefinition(script, &name);
    ASSERT_NE(global, nullptr);
    auto* cls = atomPtr<ClassClosure>(getSlotAtom(global, pg::slot::InvalidSWFError - 1));
    Atom argv[] = {cls->atom(), str("m"), intToAtom(gc(), 2136)};
    auto* error = atomPtr<ErrorObject>(cls->construct(2, argv));
    EXPECT_EQ(coretest::text(core.atomToString(error->m_slots.message)), "m");
    EXPECT_EQ(error->m_slots._errorID, 2136);
    EXPECT_EQ(coretest::text(core.atomToString(error->m_slots.name)), "InvalidSWFError")
        << "the class's own prototype names the instance";
}

TEST_F(PlayerGlobalBindingTest, ANativeClassObjectIsMadeByItsFactoryWithItsStaticSlots)
{
    const Multiname name(core.internNamespace(core.newNamespace(core.internStringLatin1("vello.events"),
                                                                NamespaceKind::Public, core.currentApiMask())),
                         core.internStringLatin1("MouseEvent"));
    ScriptEnv* script = playerEnv->scriptEnvOf(pool->scriptTraitsAt(pg::sid::MouseEvent)->init());
    ScriptObject* global = aotFindDefinition(script, &name);
    ASSERT_NE(global, nullptr);
    auto* cls = atomPtr<ClassClosure>(getSlotAtom(global, pg::slot::MouseEvent - 1));
    auto* mouseEvent = dynamic_cast<MouseEventClass*>(cls);
    ASSERT_NE(mouseEvent, nullptr) << "the factory of the class's row made it";
    EXPECT_EQ(coretest::text(mouseEvent->m_slots.CLICK), "click");
    EXPECT_EQ(coretest::text(mouseEvent->m_slots.MOUSE_DOWN), "mouseDown");
    EXPECT_EQ(mouseEvent->EventClass::m_slots.ENTER_FRAME, nullptr) << "Event's statics are Event's class object's";
}

TEST_F(PlayerGlobalBindingTest, LineStyleReachesTheNativeWithItsDeclaredDefaults)
{
    auto* graphics = make<GraphicsObject>(pg::cid::Graphics);
    auto* node = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) vello::SObject();
    node->setCharacter(nullptr);
    graphics->m_sobject.set(gc(), graphics, node);
    struct Case {
        const char* what;
        std::vector<Atom> args;
        // The line style recorded: no line, width in twips, alpha x 255, miter factor.
        bool noLine;
        uint16_t width;
        uint16_t alpha;
        uint16_t miter;
    };
    const Case cases[] = {
        {"no arguments: NaN draws no line, alpha 1, round joins", {}, true, 0, 25500, 0},
        {"a thickness only", {makeIntAtom(2)}, false, 40, 25500, 0},
        {"a miter join takes the default limit 3", {makeIntAtom(1), makeIntAtom(0), makeIntAtom(1), falseAtom,
                                                    str("normal"), nullStringAtom, str("miter")},
         false, 20, 25500, 768},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(pg::mid::Graphics_lineStyle, graphics, c.args), undefinedAtom) << c.what;
        const vello::GraphicsData* data = node->graphics();
        ASSERT_NE(data, nullptr) << c.what;
        using Record = vello::GraphicsRecord;
        const Record last(data->end() - Record::lengthOf(Record::kLineStyle));
        ASSERT_EQ(last.code(), Record::kLineStyle) << c.what;
        EXPECT_EQ(last.noLine(), c.noLine) << c.what;
        EXPECT_EQ(last.lineWidth(), c.width) << c.what;
        EXPECT_EQ(last.lineAlpha(), c.alpha) << c.what;
        EXPECT_EQ(last.miterFactor(), c.miter) << c.what;
        EXPECT_EQ(last.lineColour(), 0u) << c.what;
    }
    node->setGraphicsData(nullptr);
}

// A dispatcher with a C++ type of its own, as the stage and the native application are.
class OwnListenersDispatcher : public EventDispatcherObject {
public:
    using EventDispatcherObject::EventDispatcherObject;

    bool addListener(String* type, ScriptObject*, bool useCapture, int32_t priority, bool) override
    {
        recordStandInCall(this, "own addListener",
                          {describeString(type), describeBool(useCapture), std::to_string(priority)});
        return true;
    }
};

// The override answers through the row; the plain dispatcher's own entry checks its
// arguments (a null listener is TypeError 2007) and records nothing.
TEST_F(PlayerGlobalBindingTest, AddEventListenerReachesAnOverrideOfTheListenerEntry)
{
    auto* plain = make<EventDispatcherObject>(pg::cid::EventDispatcher);
    auto* own = make<OwnListenersDispatcher>(pg::cid::EventDispatcher);
    ExceptionRecord* thrown = coretest::thrownBy(
        core, [&] { call(pg::mid::EventDispatcher_addEventListener, plain, {str("click"), nullObjectAtom}); });
    ASSERT_NE(thrown, nullptr) << "a null listener";
    auto* error = isObject(thrown->atom()) ? dynamic_cast<ErrorObject*>(atomPtr<ScriptObject>(thrown->atom())) : nullptr;
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->m_slots._errorID, 2007);
    call(pg::mid::EventDispatcher_addEventListener, own, {str("click"), nullObjectAtom, trueAtom, makeIntAtom(3)});
    const std::vector<StandInCall> expected = {
        {"own addListener", {"\"click\"", "true", "3"}},
    };
    EXPECT_EQ(core.standInCalls(), expected);
}

class RecordingTraceOutput : public TraceOutput {
public:
    void traceLine(const char* line) override { lines.emplace_back(line); }
    std::vector<std::string> lines;
};

TEST_F(PlayerGlobalBindingTest, TraceWritesItsArgumentsAsOneLineOfTheConsole)
{
    RecordingTraceOutput output;
    core.setTraceOutput(&output);
    ScriptObject* global = ScriptObject::create(gc(), vtableOf(pool->scriptTraitsAt(pg::entryScript)), nullptr);
    struct Case {
        const char* what;
        std::vector<Atom> args;
        std::string line;
    };
    const Case cases[] = {
        {"numbers and null", {makeIntAtom(1), makeIntAtom(2), nullObjectAtom}, "1 2 null"},
        {"no argument", {}, ""},
        {"a string and undefined", {str("a b"), undefinedAtom}, "a b undefined"},
    };
    for (const Case& c : cases) {
        output.lines.clear();
        EXPECT_EQ(call(pg::mid::trace, global, c.args), undefinedAtom) << c.what;
        EXPECT_EQ(output.lines, std::vector<std::string>{c.line}) << c.what;
    }
    core.setTraceOutput(nullptr);
}

} // namespace
} // namespace ovrik::test
