// Events along the display path, the player's own events, the uncaught-error report and
// the compiled status and error events, over both real libraries.
#include "testsupport/PlayerApiTest.h"

#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display/DisplayObject.h"
#include "api/display/LoaderInfoObject.h"
#include "api/events/PropagationPath.h"
#include "api/events/TouchEventObject.h"
#include "api/events/tests/EventValues.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplayView.h"
#include "player/display/SObject.h"
#include "player/host/PlayerSupport.h"
#include "player/host/View.h"
#include "platform/Clock.h"

#include "vm/builtins/ArrayObject.h"
#include "vm/core/String.h"

#include <cmath>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

// A tree of display objects: nodes linked by hand, each object made for its node as a
// timeline places one.
class PropagationTest : public PlayerApiTest {
protected:
    vello::SObject* newNode(vello::SObject* parent)
    {
        auto* node = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) vello::SObject();
        node->setCharacter(nullptr);
        if (parent) {
            node->parent = parent;
            node->nextSibling = parent->firstChild.value();
            parent->firstChild = node;
        }
        return node;
    }
    DisplayObject* placed(vello::SObject* node, uint32_t cid = pg::cid::Sprite)
    {
        core.setNodeUnderConstruction(node);
        auto* made = dynamic_cast<DisplayObject*>(construct(cid));
        core.setNodeUnderConstruction(nullptr);
        return made;
    }
    // A sprite of its own node, unscaled at (x, y) twips.
    DisplayObject* spriteAt(int32_t x, int32_t y)
    {
        DisplayObject* made = placed(newNode(nullptr));
        render::MATRIX& at = made->node()->matrix;
        render::matrixIdentity(&at, render::MatrixForm::kFloat);
        at.tx = x;
        at.ty = y;
        return made;
    }
    // A sprite made by the code of a movie of another domain.
    DisplayObject* spriteOfAnotherDomain()
    {
        PlayerCodeContext* otherCode = new (gc()) PlayerCodeContext(libraryEnv, toplevel, &otherContext);
        DisplayObject* made = nullptr;
        core.setNodeUnderConstruction(newNode(nullptr));
        EXPECT_EQ(core.callInFrame(otherCode, [&] {
                      made = dynamic_cast<DisplayObject*>(
                          toplevel->constructObject(toplevel->getPlayerClass(pg::cid::Sprite), ""));
                  }),
                  nullptr);
        core.setNodeUnderConstruction(nullptr);
        return made;
    }
    // A listener that logs "name phase" for each event it gets.
    RecordingFunction* logger(const std::string& name, std::function<void(EventObject*)> also = {})
    {
        RecordingFunction* f = function(name.c_str());
        recordings.recordings[f].action = [this, name, also](Atom value) {
            auto* e = dynamic_cast<EventObject*>(atomPtr<ScriptObject>(value));
            log.push_back(name + " " + std::to_string(e->m_eventPhase));
            if (also)
                also(e);
        };
        return f;
    }
    // dispatchEvent as a script calls it; the record of what it threw in `thrown`.
    bool dispatch(EventDispatcherObject* target, EventObject* e, ExceptionRecord** thrown = nullptr)
    {
        Atom result = undefinedAtom;
        ExceptionRecord* record =
            asMovie([&] { result = callMethod(pg::mid::EventDispatcher_dispatchEvent, target, {e->atom()}); });
        if (thrown)
            *thrown = record;
        else
            EXPECT_EQ(record, nullptr);
        return result == trueAtom;
    }
    ScriptObject* build(uint32_t cid, const char* signature, auto... values)
    {
        ScriptObject* made = nullptr;
        EXPECT_EQ(asMovie([&] {
                      made = toplevel->constructObject(toplevel->getPlayerClass(cid), signature, values...);
                  }),
                  nullptr);
        return made;
    }
    std::string textOf(Atom value) { return coretest::text(core.atomToString(value)); }
    std::string property(ScriptObject* object, const char* name)
    {
        Atom value = undefinedAtom;
        EXPECT_EQ(asMovie([&] { value = toplevel->getPublicProperty(object->atom(), str(name)); }), nullptr);
        return textOf(value);
    }

    std::vector<std::string> log;
    vello::test::TestSecurityContexts contexts{player};
    // The code of a movie of another domain.
    vello::SecurityContext& otherContext = *contexts.forUrl("http://other.example/b.swf", 10);
    // root (the stage's place) > container > sprite.
    vello::SObject* rootNode = newNode(nullptr);
    vello::SObject* containerNode = newNode(rootNode);
    vello::SObject* spriteNode = newNode(containerNode);
    DisplayObject* root = placed(rootNode);
    DisplayObject* container = placed(containerNode);
    DisplayObject* sprite = placed(spriteNode);
};

// ---- Propagation

TEST_F(PropagationTest, ABubblingEventGoesDownThroughCaptureToTheTargetAndBackUp)
{
    for (DisplayObject* object : {root, container}) {
        const std::string name = object == root ? "root" : "container";
        ASSERT_TRUE(add(object, "x", logger(name + " capture"), true));
        ASSERT_TRUE(add(object, "x", logger(name)));
    }
    ASSERT_TRUE(add(sprite, "x", logger("sprite")));
    EXPECT_TRUE(dispatch(sprite, event("x", true)));
    EXPECT_EQ(log, (std::vector<std::string>{"root capture 1", "container capture 1", "sprite 2", "container 3",
                                              "root 3"}));
    log.clear();
    EXPECT_TRUE(dispatch(sprite, event("x", false)));
    EXPECT_EQ(log, (std::vector<std::string>{"root capture 1", "container capture 1", "sprite 2"}))
        << "without bubbling the capture still runs";
    log.clear();
    bool triggers = false;
    ASSERT_EQ(asMovie([&] { triggers = sprite->willTrigger(str("x")); }), nullptr);
    EXPECT_TRUE(triggers);
    ASSERT_EQ(asMovie([&] { triggers = sprite->willTrigger(str("y")); }), nullptr);
    EXPECT_FALSE(triggers);
    // A lone sprite of its own: only an ancestor's listener makes it trigger.
    EXPECT_FALSE(placed(newNode(nullptr))->willTrigger(str("x")));
}

TEST_F(PropagationTest, EachListenerSeesItsObjectAsCurrentTargetAndTheEventEndsAtTheLastObjectVisited)
{
    // Objects without listeners are passed over: the current target must still read as
    // if each had been visited.
    struct Case {
        const char* what;
        bool bubbles;
        bool stopAtTarget;
        DisplayObject* last;
    };
    const Case cases[] = {
        {"bubbling up to the root", true, false, root},
        {"not bubbling", false, false, sprite},
        {"stopped at the target", true, true, sprite},
    };
    std::vector<std::string> seen;
    const auto at = [&](const char* name, DisplayObject* object, bool stop) {
        return logger(name, [&seen, name, object, stop](EventObject* e) {
            seen.push_back(std::string(name) + (e->m_currentTarget == object ? " itself" : " another"));
            if (stop)
                e->stopPropagation();
        });
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(add(container, "x", at("container capture", container, false), true));
        ASSERT_TRUE(add(sprite, "x", at("sprite", sprite, c.stopAtTarget)));
        ASSERT_TRUE(add(container, "x", at("container", container, false)));
        seen.clear();
        EventObject* e = event("x", c.bubbles);
        EXPECT_TRUE(dispatch(sprite, e));
        std::vector<std::string> expected = {"container capture itself", "sprite itself"};
        if (c.bubbles && !c.stopAtTarget)
            expected.push_back("container itself");
        EXPECT_EQ(seen, expected) << c.what;
        EXPECT_EQ(e->m_currentTarget, c.last) << c.what;
        container->releaseListenerTables();
        sprite->releaseListenerTables();
    }
}

TEST_F(PropagationTest, AnEventStoppedBeforeItsDispatchEndsAfterTheFirstObjectVisited)
{
    // The walk asks whether the event stopped after the listeners that ran; an event that
    // was stopped already must still end after the first object, listeners or none.
    struct Case {
        const char* what;
        bool rootCapture;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"the root listens in capture", true, {"root capture 1"}},
        {"the root does not listen", false, {}},
    };
    for (const Case& c : cases) {
        root->releaseListenerTables();
        if (c.rootCapture) {
            ASSERT_TRUE(add(root, "x", logger("root capture"), true));
        }
        ASSERT_TRUE(add(container, "x", logger("container capture"), true));
        ASSERT_TRUE(add(sprite, "x", logger("sprite")));
        ASSERT_TRUE(add(root, "x", logger("root")));
        log.clear();
        EventObject* e = event("x", true);
        e->m_stopPropagation = 1;
        EXPECT_TRUE(dispatch(sprite, e));
        EXPECT_EQ(log, c.expected) << c.what;
    }
}

TEST_F(PropagationTest, BeforeAnyCaptureListenerTheWalkEndsWhereItWouldAndTheFirstOneIsHeard)
{
    // No capture listener has been made in this core yet, so the walk has no capture
    // phase to pass through: the event must still end where a full walk ends, and a
    // capture listener made by a listener is heard from the next dispatch on.
    ASSERT_TRUE(add(sprite, "x", logger("sprite", [&](EventObject*) {
                        if (log.size() == 1)
                            add(container, "x", logger("container capture"), true);
                    })));
    ASSERT_TRUE(add(root, "x", logger("root")));
    EventObject* stoppedEarly = event("x", true);
    stoppedEarly->m_stopPropagation = 1;
    EXPECT_TRUE(dispatch(sprite, stoppedEarly));
    EXPECT_EQ(log, std::vector<std::string>{});
    EXPECT_EQ(stoppedEarly->m_currentTarget, root) << "stopped before its dispatch, it ends at the first object";

    EventObject* e = event("x", true);
    EXPECT_TRUE(dispatch(sprite, e));
    EXPECT_EQ(log, (std::vector<std::string>{"sprite 2", "root 3"}));
    EXPECT_EQ(e->m_currentTarget, root);
    log.clear();
    EXPECT_TRUE(dispatch(sprite, event("x", true)));
    EXPECT_EQ(log, (std::vector<std::string>{"container capture 1", "sprite 2", "root 3"}));
}

TEST_F(PropagationTest, ADispatchCallsTheRegistrationsAsTheyStoodWhenTheObjectsTurnCame)
{
    // The first listener removes the second and adds one more: the dispatch still calls
    // the second and not the new one; the next dispatch calls the new one and not the
    // second. A few registrations and many (past what one object's walk keeps on the
    // stack) behave alike.
    for (const int count : {3, 12}) {
        DisplayObject* target = placed(newNode(containerNode));
        std::vector<RecordingFunction*> listeners;
        for (int i = 0; i < count; ++i)
            listeners.push_back(logger("l" + std::to_string(i)));
        RecordingFunction* late = logger("late");
        RecordingFunction* first = logger("first", [&](EventObject*) {
            if (remove(target, "x", listeners[0]))
                add(target, "x", late);
        });
        ASSERT_TRUE(add(target, "x", first));
        for (RecordingFunction* listener : listeners)
            ASSERT_TRUE(add(target, "x", listener));
        log.clear();
        EXPECT_TRUE(dispatch(target, event("x", false)));
        std::vector<std::string> expected = {"first 2"};
        for (int i = 0; i < count; ++i)
            expected.push_back("l" + std::to_string(i) + " 2");
        EXPECT_EQ(log, expected) << count << " listeners";
        log.clear();
        EXPECT_TRUE(dispatch(target, event("x", false)));
        expected.erase(expected.begin() + 1);
        expected.push_back("late 2");
        EXPECT_EQ(log, expected) << count << " listeners, the second dispatch";
    }
}

TEST_F(PropagationTest, StopPropagationLetsTheObjectFinishStopImmediatePropagationDoesNot)
{
    struct Case {
        const char* what;
        bool immediate;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"stopPropagation", false, {"first 2", "second 2"}},
        {"stopImmediatePropagation", true, {"first 2"}},
    };
    for (const Case& c : cases) {
        DisplayObject* target = placed(newNode(containerNode));
        ASSERT_TRUE(add(target, "x", logger("first", [&](EventObject* e) {
                            c.immediate ? e->stopImmediatePropagation() : e->stopPropagation();
                        }),
                        false, 1));
        ASSERT_TRUE(add(target, "x", logger("second")));
        ASSERT_TRUE(add(container, "x", logger("container")));
        log.clear();
        EXPECT_TRUE(dispatch(target, event("x", true)));
        EXPECT_EQ(log, c.expected) << c.what;
        container->releaseListenerTables();
    }
}

TEST_F(PropagationTest, ASecondDispatchSendsACloneAndOnlyPreventDefaultOfACancelableEventAnswersFalse)
{
    std::vector<EventObject*> seen;
    ASSERT_TRUE(add(sprite, "x", logger("sprite", [&](EventObject* e) {
                        seen.push_back(e);
                        e->preventDefault();
                    })));
    EventObject* plain = event("x", true, false);
    EXPECT_TRUE(dispatch(sprite, plain)) << "not cancelable";
    EXPECT_TRUE(dispatch(sprite, plain));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], plain);
    EXPECT_NE(seen[1], plain) << "a clone the second time";
    EXPECT_EQ(plain->m_target, sprite);
    EXPECT_EQ(plain->m_eventPhase, 3u) << "the first dispatch's values stay";
    EXPECT_FALSE(dispatch(sprite, event("x", true, true)));
    EXPECT_TRUE(dispatch(sprite, event("nobody", true, true)));
    ExceptionRecord* thrown = nullptr;
    Atom result = undefinedAtom;
    thrown = asMovie([&] { result = callMethod(pg::mid::EventDispatcher_dispatchEvent, sprite, {nullObjectAtom}); });
    EXPECT_EQ(errorIdOf(thrown), 1009);
}

TEST_F(PropagationTest, DispatchesNestedTooDeepOnOneDispatcherRaise2094Once)
{
    // Each listener call dispatches again on the same sprite; the deepest one's dispatch
    // raises 2094, and one more at that depth does nothing.
    int calls = 0;
    int errors = 0;
    std::function<void(EventObject*)> again = [&](EventObject*) {
        ++calls;
        ExceptionRecord* thrown = nullptr;
        dispatch(sprite, event("x"), &thrown);
        if (errorIdOf(thrown) != 2094) {
            EXPECT_EQ(thrown, nullptr);
            return;
        }
        ++errors;
        dispatch(sprite, event("x"), &thrown);
        EXPECT_EQ(thrown, nullptr) << "reported once per nesting";
    };
    RecordingTraceOutput output;
    core.setTraceOutput(&output);
    ASSERT_TRUE(add(sprite, "x", logger("again", again)));
    EXPECT_TRUE(dispatch(sprite, event("x")));
    EXPECT_EQ(calls, 256) << "256 nested dispatches run their listeners";
    EXPECT_EQ(errors, 1) << "the 257th raises, the next at that depth does nothing";
    EXPECT_EQ(sprite->dispatchDepth(), 0u);
    core.setTraceOutput(nullptr);
}

// ---- The player's own events

TEST_F(PropagationTest, TheNativeBuildersBuildOnlyForAListenerAndAnswerPreventDefault)
{
    EventDispatcherObject* plain = dispatcher();
    EXPECT_FALSE(plain->dispatchSimpleEvent(str("complete"), false, true)) << "nobody listens";
    EXPECT_TRUE(log.empty());
    ASSERT_TRUE(add(plain, "complete", logger("complete", [](EventObject* e) { e->preventDefault(); })));
    EXPECT_TRUE(plain->dispatchSimpleEvent(str("complete"), false, true));
    EXPECT_FALSE(plain->dispatchSimpleEvent(str("complete"), false, false)) << "not cancelable";
    EXPECT_EQ(log.size(), 2u);

    // Progress counts beyond 32 bits arrive whole.
    double loaded = 0;
    ASSERT_TRUE(add(plain, "progress", logger("progress", [&](EventObject* e) {
                        loaded = core.toNumber(toplevel->getPublicProperty(e->atom(), str("bytesLoaded")));
                    })));
    plain->dispatchProgressEvent(str("progress"), false, false, uint64_t(1) << 40, uint64_t(1) << 41);
    EXPECT_EQ(loaded, 1099511627776.0);
}

TEST_F(PropagationTest, TheCatalogueBuildersSendTheirClassesAndOutputProgressHasOneOfItsOwn)
{
    EventDispatcherObject* plain = dispatcher();
    std::string printed;
    for (const char* type : {"data", "locationChanging", "sampleData", "complete", "outputProgress", "progress"})
        ASSERT_TRUE(add(plain, type, logger(type, [&](EventObject* e) {
                            printed = textOf(toplevel->callPublicMethod(e->atom(), str("toString"), ""));
                        })));
    ScriptObject* bytes = nullptr;
    ASSERT_EQ(asMovie([&] { bytes = toplevel->constructObject(toplevel->byteArrayClass(), ""); }), nullptr);
    struct Case {
        std::function<bool()> send;
        const char* printed;
    };
    const Case cases[] = {
        {[&] { return plain->dispatchDataEvent(str("data"), false, false, "<tooth/>"); },
         "[DataEvent type=\"data\" bubbles=false cancelable=false eventPhase=2 data=\"<tooth/>\"]"},
        {[&] { return plain->dispatchLocationChangeEvent(str("locationChanging"), false, true, str("app:/x")); },
         "[LocationChangeEvent type=\"locationChanging\" bubbles=false cancelable=true eventPhase=2 "
         "location=\"app:/x\"]"},
        {[&] { return plain->dispatchSampleDataEvent(str("sampleData"), false, false, 2048.0, bytes); },
         "[SampleDataEvent type=\"sampleData\" bubbles=false cancelable=false eventPhase=2 position=2048 data=]"},
        {[&] { return plain->dispatchShaderEvent(str("complete"), false, false, nullptr, bytes, nullptr); },
         "[ShaderEvent type=\"complete\" bubbles=false cancelable=false eventPhase=2 bitmapData=null byteArray= "
         "vector=null]"},
        {[&] { return plain->dispatchProgressEvent(str("outputProgress"), false, false, 5, 10); },
         "[OutputProgressEvent type=\"outputProgress\" bubbles=false cancelable=false eventPhase=2 bytesPending=5 "
         "bytesTotal=10]"},
        {[&] { return plain->dispatchProgressEvent(str("progress"), false, false, 5, 10); },
         "[ProgressEvent type=\"progress\" bubbles=false cancelable=false eventPhase=2 bytesLoaded=5 "
         "bytesTotal=10]"},
    };
    for (const Case& c : cases) {
        printed.clear();
        EXPECT_FALSE(c.send()) << c.printed;
        EXPECT_EQ(printed, c.printed);
    }
}

TEST_F(PropagationTest, ABroadcastServesParentsBeforeChildrenDepthFirst)
{
    // C with children A (with A1) and B, in child order.
    vello::SObject* c = newNode(nullptr);
    vello::SObject* b = newNode(c);
    vello::SObject* a = newNode(c);
    vello::SObject* a1 = newNode(a);
    const std::pair<vello::SObject*, const char*> named[] = {{c, "C"}, {a, "A"}, {a1, "A1"}, {b, "B"}};
    DisplayObject* top = nullptr;
    for (const auto& [node, name] : named) {
        DisplayObject* object = placed(node);
        if (node == c)
            top = object;
        ASSERT_TRUE(add(object, "added", function(name)));
    }
    calls.clear();
    top->broadcastSimpleEvent(str("added"), false, false, c);
    EXPECT_EQ(calls, (std::vector<std::string>{"C", "A", "A1", "B"}));
}

TEST_F(PropagationTest, UnheardErrorsAreReportedAsUnhandledAndErrorLevelStatusOnly)
{
    RecordingTraceOutput output;
    core.setTraceOutput(&output);
    EventDispatcherObject* plain = dispatcher();
    ScriptObject* info = toplevel->objectClass()->createInstance();
    toplevel->setPublicProperty(info, str("level"), stringAtom(str("status")));
    toplevel->setPublicProperty(info, str("code"), stringAtom(str("NetStream.Play.StreamNotFound")));
    plain->dispatchNetStatusEvent(str("netStatus"), false, false, info);
    plain->dispatchStatusEvent(str("status"), false, false, "Camera.Muted", "status");
    EXPECT_TRUE(output.lines.empty()) << "status-level events are never reported";
    toplevel->setPublicProperty(info, str("level"), stringAtom(str("error")));
    plain->dispatchNetStatusEvent(str("netStatus"), false, false, info);
    plain->dispatchStatusEvent(str("status"), false, false, "Camera.Muted", "error");
    plain->dispatchIOErrorEvent(str("ioError"), false, false, 2032, str("http://example.com/a"));
    ASSERT_EQ(output.lines.size(), 3u);
    EXPECT_EQ(output.lines[0].rfind("Error #2044", 0), 0u) << output.lines[0];
    EXPECT_NE(output.lines[0].find(" level=error, code=NetStream.Play.StreamNotFound"), std::string::npos);
    EXPECT_NE(output.lines[1].find(" level=error, code=Camera.Muted"), std::string::npos) << output.lines[1];
    EXPECT_NE(output.lines[2].find(" text=Error #2032"), std::string::npos) << output.lines[2];
    EXPECT_EQ(output.lines[2].find("URL"), std::string::npos) << "the console line has no URL";
    core.setTraceOutput(nullptr);
}

TEST_F(PropagationTest, AThrowingConstructorIsReportedOnceAndDispatchesNothing)
{
    RecordingTraceOutput output;
    core.setTraceOutput(&output);
    EventDispatcherObject* plain = dispatcher();
    ASSERT_TRUE(add(plain, "asyncError", logger("heard")));
    // The error must be an Error: a String fails the constructor's coercion.
    const Atom notAnError = stringAtom(str("oops"));
    EXPECT_FALSE(plain->dispatchAsyncErrorEvent(str("asyncError"), false, false, 2095, "onData", &notAnError));
    EXPECT_TRUE(log.empty());
    int reports = 0;
    for (const std::string& line : output.lines)
        reports += line.find("Error #1034") != std::string::npos;
    EXPECT_EQ(reports, 1);
    core.setTraceOutput(nullptr);
}

TEST_F(PropagationTest, ThePathStopsAtAnEventBoundary)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
        uint32_t count;
    };
    const Case cases[] = {
        {"to the top", [] {}, 3},
        {"a boundary on the container", [this] { container->setEventBoundary(true); }, 2},
    };
    for (const Case& c : cases) {
        c.arrange();
        PropagationPath path(gc());
        EventDispatcherObject::collectAncestorChain(sprite, &path);
        EXPECT_EQ(path.count(), c.count) << c.what;
        if (path.count() > 0) {
            EXPECT_EQ(path.at(0), spriteNode) << c.what;
        }
    }
}

TEST_F(PropagationTest, APathLongerThanItsOwnElementsGrowsAndIsBuiltAgainAfterItsRelease)
{
    // Forty sprites under the sprite: the path outgrows the elements kept in itself.
    constexpr uint32_t kDeeper = 40;
    std::vector<DisplayObject*> chain = {sprite};
    vello::SObject* parent = spriteNode;
    for (uint32_t i = 0; i < kDeeper; ++i) {
        parent = newNode(parent);
        chain.push_back(placed(parent));
    }
    int calls = 0;
    for (DisplayObject* object : chain)
        ASSERT_TRUE(add(object, "x", logger("o", [&calls](EventObject*) { ++calls; })));
    EXPECT_TRUE(dispatch(chain.back(), event("x", true)));
    EXPECT_EQ(calls, int(chain.size()));
    PropagationPath path(gc());
    for (int round = 0; round < 2; ++round) {
        EventDispatcherObject::collectAncestorChain(chain.back(), &path);
        ASSERT_EQ(path.count(), kDeeper + 3) << round;
        EXPECT_EQ(path.at(0), parent) << round;
        EXPECT_EQ(path.objectAt(kDeeper + 2), root) << round;
        path.release();
        EXPECT_TRUE(path.empty());
    }
}

TEST_F(PropagationTest, APathElementWhoseNodeWentReadsNullAndTheOthersStand)
{
    // The path reads its objects as they stand until a weak reference loses its target;
    // from then on each element asks after its node.
    vello::SObject* loose = newNode(nullptr);
    PropagationPath path(gc());
    path.append(loose, sprite);
    path.append(containerNode, container);
    EXPECT_EQ(path.objectAt(0), sprite);
    gc()->free(loose);
    EXPECT_EQ(path.objectAt(0), nullptr) << "its node was freed";
    EXPECT_EQ(path.objectAt(1), container);
}

// ---- Uncaught errors

class UncaughtErrorTest : public PropagationTest {
protected:
    UncaughtErrorTest()
    {
        rootNode->timeline = movie;
        movie->rootObject = rootNode;
        core.setTraceOutput(&output);
    }
    ~UncaughtErrorTest() override { core.setTraceOutput(nullptr); }
    // The movie's loaderInfo.uncaughtErrorEvents, as a script reads it.
    EventDispatcherObject* uncaughtErrorEvents()
    {
        ScriptObject* info = nullptr;
        EXPECT_EQ(asMovie([&] { info = sprite->get_loaderInfo(); }), nullptr);
        Atom events = undefinedAtom;
        EXPECT_EQ(asMovie([&] { events = callMethod(pg::mid::LoaderInfo_get_uncaughtErrorEvents, info); }), nullptr);
        return dynamic_cast<EventDispatcherObject*>(atomPtr<ScriptObject>(events));
    }
    int linesWith(const char* text)
    {
        int n = 0;
        for (const std::string& line : output.lines)
            n += line.find(text) != std::string::npos;
        return n;
    }
    RecordingTraceOutput output;
};

TEST_F(UncaughtErrorTest, AnUnhandledIOErrorEventPrintsUnlessAnUncaughtErrorListenerPreventsIt)
{
    EventObject* ioError = dynamic_cast<EventObject*>(
        build(pg::cid::IOErrorEvent, "SbbSi", str("ioError"), 0, 0, str("lost"), 2032));
    ASSERT_NE(ioError, nullptr);
    EXPECT_TRUE(dispatch(sprite, ioError));
    ASSERT_EQ(output.lines.size(), 1u);
    EXPECT_EQ(output.lines[0].rfind("Error #2044", 0), 0u);
    EXPECT_NE(output.lines[0].find(" text=lost"), std::string::npos);

    EventDispatcherObject* events = uncaughtErrorEvents();
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(uncaughtErrorEvents(), events) << "made once";
    Atom carried = undefinedAtom;
    RecordingFunction* handler = logger("uncaught", [&](EventObject* e) {
        carried = toplevel->getPublicProperty(e->atom(), str("error"));
        e->preventDefault();
    });
    ASSERT_TRUE(add(events, "uncaughtError", handler));
    output.lines.clear();
    EventObject* again = dynamic_cast<EventObject*>(
        build(pg::cid::IOErrorEvent, "SbbSi", str("ioError"), 0, 0, str("lost"), 2032));
    EXPECT_TRUE(dispatch(sprite, again));
    EXPECT_TRUE(output.lines.empty());
    EXPECT_EQ(log, std::vector<std::string>{"uncaught 2"}) << "at the movie's LoaderInfo";
    EXPECT_EQ(carried, again->atom()) << "the error is the unheard event";

    ASSERT_TRUE(remove(events, "uncaughtError", handler));
    EXPECT_TRUE(dispatch(sprite, dynamic_cast<EventObject*>(build(pg::cid::IOErrorEvent, "SbbSi", str("ioError"),
                                                                  0, 0, str("lost"), 2032))));
    EXPECT_EQ(linesWith("Error #2044"), 1) << "printed again once nobody listens";
}

TEST_F(UncaughtErrorTest, AnUnheardIOErrorCarriesItsURLInTheEventButNotInTheConsoleLine)
{
    std::string text;
    ASSERT_TRUE(add(uncaughtErrorEvents(), "uncaughtError", logger("uncaught", [&](EventObject* e) {
                        const Atom error = toplevel->getPublicProperty(e->atom(), str("error"));
                        text = textOf(toplevel->getPublicProperty(error, str("text")));
                    })));
    sprite->dispatchIOErrorEvent(str("ioError"), false, false, 2032, str("http://example.com/a"));
    ASSERT_EQ(output.lines.size(), 1u);
    EXPECT_NE(text.find(" URL: http://example.com/a"), std::string::npos) << text;
    EXPECT_EQ(output.lines[0].find("URL"), std::string::npos) << output.lines[0];
    EXPECT_NE(output.lines[0].find(" text=Error #2032"), std::string::npos) << output.lines[0];
}

TEST_F(UncaughtErrorTest, AThrowingListenerEndsOnlyItselfAndThePropagationGoesOn)
{
    // Two throws on one path: after each, the next object's listener still runs in a
    // frame of its own, and the core's frames are as they were once the dispatch ends.
    const auto thrower = [&](const char* name) {
        return logger(name, [&](EventObject*) { toplevel->throwTypeError(1009); });
    };
    ASSERT_TRUE(add(sprite, "x", thrower("sprite")));
    ASSERT_TRUE(add(container, "x", thrower("container")));
    ASSERT_TRUE(add(root, "x", logger("root")));
    TryFrame* const before = core.tryFrame();
    EXPECT_TRUE(dispatch(sprite, event("x", true)));
    EXPECT_EQ(core.tryFrame(), before);
    EXPECT_EQ(log, (std::vector<std::string>{"sprite 2", "container 3", "root 3"}));
    EXPECT_EQ(linesWith("Error #1009"), 2) << "each throw is reported once";
}

TEST_F(UncaughtErrorTest, AListenersThrowReachesUncaughtErrorListenersAndTheirOwnThrowIsDropped)
{
    ScriptObject* thrownValue = toplevel->objectClass()->createInstance();
    RecordingFunction* thrower = function("thrower");
    recordings.recordings[thrower].action = [&](Atom) { core.throwAtom(thrownValue->atom()); };
    ASSERT_TRUE(add(sprite, "x", thrower));
    Atom carried = undefinedAtom;
    RecordingFunction* handler = logger("uncaught", [&](EventObject* e) {
        carried = toplevel->getPublicProperty(e->atom(), str("error"));
        toplevel->throwTypeError(1009);
    });
    ASSERT_TRUE(add(uncaughtErrorEvents(), "uncaughtError", handler));
    EXPECT_TRUE(dispatch(sprite, event("x")));
    EXPECT_EQ(carried, thrownValue->atom()) << "the thrown value is the error";
    EXPECT_EQ(linesWith("Error #1009"), 0) << "the handler's own throw is not reported";
    EXPECT_EQ(output.lines.size(), 2u) << "the unhandled throw is printed with its trace line: " << output.lines.size();
}

// ---- Input

TEST_F(PropagationTest, AMouseEventArrivesInLocalCoordinatesAndHidesAnInaccessibleRelatedObject)
{
    // A sprite at (10, 10) on the stage.
    DisplayObject* target = spriteAt(200, 200);
    double localX = 0, localY = 0;
    Atom related = undefinedAtom, inaccessible = undefinedAtom;
    ASSERT_TRUE(add(target, "mouseDown", logger("down", [&](EventObject* e) {
                        auto* mouse = dynamic_cast<MouseEventObject*>(e);
                        localX = mouse->get_localX();
                        localY = mouse->get_localY();
                        related = toplevel->getPublicProperty(e->atom(), str("relatedObject"));
                        inaccessible = toplevel->getPublicProperty(e->atom(), str("isRelatedObjectInaccessible"));
                    })));
    bool dispatched = false;
    target->dispatchMouseEvent(str("mouseDown"), true, false, 2018, 1000, nullptr, 0, 0, &dispatched);
    EXPECT_TRUE(dispatched);
    EXPECT_DOUBLE_EQ(localX, 90.9);
    EXPECT_DOUBLE_EQ(localY, 40);

    // A related object of another domain arrives as null, marked inaccessible.
    DisplayObject* stranger = spriteOfAnotherDomain();
    ASSERT_NE(stranger, nullptr);
    target->dispatchMouseEvent(str("mouseDown"), true, false, 0, 0, stranger, 0, 0, nullptr);
    EXPECT_EQ(related, nullObjectAtom);
    EXPECT_EQ(inaccessible, trueAtom);
    target->dispatchMouseEvent(str("mouseDown"), true, false, 0, 0, sprite, 0, 0, nullptr);
    EXPECT_EQ(related, sprite->atom());
    EXPECT_EQ(inaccessible, falseAtom);

    // A Shape is no interactive object: nothing is dispatched for it.
    log.clear();
    DisplayObject* shape = placed(newNode(nullptr), pg::cid::Shape);
    dispatched = false;
    target->dispatchMouseEvent(str("mouseDown"), true, false, 0, 0, shape, 0, 0, &dispatched);
    EXPECT_FALSE(dispatched);
    EXPECT_TRUE(log.empty());
}

// A view that counts its display updates.
class CountingView : public vello::coreplayer::DisplayView {
public:
    void setPlayer(vello::DisplayHost*) override {}
    bool isFullScreen() const override { return false; }
    render::SRECT stageRect() const override { return {}; }
    render::SRECT unscaledStageRect() const override { return {}; }
    void invalidateDirtyRegions() override {}
    void scaleLevelChanged() override {}
    void updateDisplay() override { ++updates; }
    int updates = 0;
};

TEST_F(PropagationTest, UpdateAfterEventInTwoListenersGivesOneDisplayUpdate)
{
    vello::DisplayList* list = vello::DisplayList::create(nullptr, gc());
    CountingView view;
    list->view = &view;
    DisplayObject* target = placed(list->root.value());
    for (const char* name : {"a", "b"})
        ASSERT_TRUE(add(target, "mouseMove", logger(name, [&](EventObject*) { player.pointer().m_updateAfterEvent = true; })));
    target->dispatchMouseEvent(str("mouseMove"), true, false, 0, 0, nullptr, 0, 0, nullptr);
    EXPECT_EQ(view.updates, 1);
    EXPECT_FALSE(player.pointer().m_updateAfterEvent);
    list->view = nullptr;
}

// A process clock that stands still at a date for the length of a test.
class ClockScope {
public:
    explicit ClockScope(int64_t wallSeconds)
        : clock(wallSeconds * 1'000'000)
    {
        platform::setProcessClock(&clock);
    }
    ~ClockScope() { platform::setProcessClock(nullptr); }
    platform::VirtualClock clock;
};

TEST_F(PropagationTest, ATouchArrivesInLocalCoordinatesAndEveryTouchDatesTheLastInput)
{
    ClockScope date(1'700'000'000);
    // A sprite at (10, 10) on the stage.
    DisplayObject* target = spriteAt(200, 200);
    // (100.9 px, 50 px) on the stage, in twips.
    vello::coreplayer::TouchEventData touch;
    touch.x = 2018;
    touch.y = 1000;
    touch.contactX = 3;
    touch.contactY = 4;
    touch.pressure = 0.5;
    touch.id = 7;
    touch.primaryPoint = true;
    bool dispatched = false;
    EXPECT_FALSE(target->dispatchTouchEvent(str("touchBegin"), true, false, touch, nullptr, &dispatched));
    EXPECT_FALSE(dispatched) << "nobody listens: no event";
    EXPECT_EQ(core.lastUserInputTime(), 1'700'000'000);

    date.clock.advanceBy(5'000'000'000);
    double localX = 0, localY = 0;
    std::string values;
    ASSERT_TRUE(add(target, "touchBegin", logger("touch", [&](EventObject* e) {
                        auto* event = dynamic_cast<TouchEventObject*>(e);
                        localX = event->get_localX();
                        localY = event->get_localY();
                        for (const char* name : {"touchPointID", "isPrimaryTouchPoint", "sizeX", "sizeY", "pressure",
                                                 "relatedObject", "isRelatedObjectInaccessible"})
                            values += property(e, name) + " ";
                    })));
    target->dispatchTouchEvent(str("touchBegin"), true, false, touch, nullptr, &dispatched);
    EXPECT_TRUE(dispatched);
    EXPECT_EQ(core.lastUserInputTime(), 1'700'000'005);
    EXPECT_DOUBLE_EQ(localX, 90.9);
    EXPECT_DOUBLE_EQ(localY, 40);
    EXPECT_EQ(values, "7 true 3 4 0.5 null false ");

    // A related object of another domain arrives as null, marked inaccessible; a Shape is
    // no interactive object and no event is made for it.
    DisplayObject* stranger = spriteOfAnotherDomain();
    ASSERT_NE(stranger, nullptr);
    values.clear();
    target->dispatchTouchEvent(str("touchBegin"), true, false, touch, stranger, nullptr);
    EXPECT_EQ(values, "7 true 3 4 0.5 null true ");
    values.clear();
    dispatched = false;
    target->dispatchTouchEvent(str("touchBegin"), true, false, touch, placed(newNode(nullptr), pg::cid::Shape),
                               &dispatched);
    EXPECT_FALSE(dispatched);
    EXPECT_EQ(values, "");
}

TEST_F(PropagationTest, AGestureSendsOneEventPerPhaseOfItsMaskInTheOrderBeginUpdateEndAll)
{
    ClockScope date(1'700'000'000);
    // A sprite at (10, 10) on the stage.
    DisplayObject* target = spriteAt(200, 200);
    std::vector<std::string> events;
    const auto record = [&](EventObject* e) {
        events.push_back(coretest::text(e->vtable()->traits()->name()) + " " + property(e, "phase") + " " +
                         property(e, "localX") + "," + property(e, "localY"));
    };
    vello::GestureRecord gesture;
    gesture.x = 2018;
    gesture.y = 1000;
    EXPECT_FALSE(target->dispatchGestureEvent(str("gestureZoom"), true, false, gesture, nullptr));
    EXPECT_EQ(core.lastUserInputTime(), 1'700'000'000) << "dated with nobody listening";
    for (const char* type : {"gestureZoom", "gestureTwoFingerTap", "gesturePressAndTap"})
        ASSERT_TRUE(add(target, type, logger(type, record)));

    struct Case {
        const char* type;
        int32_t mask;
        bool transform;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"gestureZoom", 2 | 1 | 4, true,
         {"TransformGestureEvent begin 90.9,40", "TransformGestureEvent update 90.9,40",
          "TransformGestureEvent end 90.9,40"}},
        {"gestureZoom", 8 | 1, true, {"TransformGestureEvent update 90.9,40", "TransformGestureEvent all 90.9,40"}},
        {"gestureTwoFingerTap", 0, false, {"GestureEvent null 90.9,40"}},
        {"gestureTwoFingerTap", 16, false, {"GestureEvent null 90.9,40"}},
    };
    for (const Case& c : cases) {
        events.clear();
        gesture.phase = c.mask;
        gesture.transform = c.transform;
        bool dispatched = false;
        target->dispatchGestureEvent(str(c.type), true, false, gesture, &dispatched);
        EXPECT_TRUE(dispatched) << c.type << " " << c.mask;
        EXPECT_EQ(events, c.events) << c.type << " " << c.mask;
    }

    // A press-and-tap's tap point is local already.
    std::string tap;
    ASSERT_TRUE(add(target, "gesturePressAndTap", logger("tap", [&](EventObject* e) {
                        tap = property(e, "tapLocalX") + "," + property(e, "tapLocalY") + " " +
                              property(e, "localX") + "," + property(e, "localY");
                    })));
    gesture.phase = 8;
    gesture.transform = true;
    gesture.offsetX = 3.5;
    gesture.offsetY = 4;
    events.clear();
    target->dispatchGestureEvent(str("gesturePressAndTap"), true, false, gesture, nullptr);
    EXPECT_EQ(events, (std::vector<std::string>{"PressAndTapGestureEvent all 90.9,40"}));
    EXPECT_EQ(tap, "3.5,4 90.9,40");
}

TEST_F(PropagationTest, TheClientAListenerSetsBecomesTheViewsAndARequestFromTheListenerGetsNothing)
{
    vello::DisplayList* list = vello::DisplayList::create(nullptr, gc());
    vello::coreplayer::View view(&player, list);
    list->view = &view;
    DisplayObject* target = placed(list->root.value());
    EXPECT_FALSE(target->requestIMEClient()) << "nobody listens";
    EXPECT_EQ(view.imeClient(), nullptr);

    EventValues values(core, toplevel);
    ScriptObject* client = nullptr;
    ASSERT_EQ(asMovie([&] { client = values.make("ImeClient"); }), nullptr);
    bool nested = true;
    bool active = false;
    std::string printedEvent;
    ASSERT_TRUE(add(target, "imeStartComposition", logger("ime", [&](EventObject* e) {
                        printedEvent = textOf(toplevel->callPublicMethod(e->atom(), str("toString"), ""));
                        active = view.imeRequestActive();
                        nested = target->requestIMEClient();
                        toplevel->setPublicProperty(e, str("imeClient"), client->atom());
                    })));
    target->requestIMEClient();
    EXPECT_EQ(log, (std::vector<std::string>{"ime 2"})) << "the nested request dispatched nothing";
    EXPECT_FALSE(nested);
    EXPECT_TRUE(active);
    EXPECT_FALSE(view.imeRequestActive());
    EXPECT_EQ(printedEvent, "[IMEEvent type=\"imeStartComposition\" bubbles=false cancelable=false eventPhase=2 "
                            "text=\"\" imeClient=null]");
    EXPECT_EQ(view.imeClient(), client);
    list->view = nullptr;
}

TEST_F(PropagationTest, AFocusEventWithoutADirectionKeepsNone)
{
    std::string direction;
    ASSERT_TRUE(add(sprite, "focusIn", logger("focus", [&](EventObject* e) {
                        direction = textOf(toplevel->getPublicProperty(e->atom(), str("direction")));
                    })));
    sprite->dispatchFocusEvent(str("focusIn"), false, false, nullptr, false, 0, nullptr);
    EXPECT_EQ(direction, "none");
}

// ---- The compiled status events

TEST_F(PropagationTest, AnAccelerometerReadingTakesItsTimestampFirstAndHTTPStatusClonesShareTheirHeaders)
{
    ScriptObject* reading = build(pg::cid::AccelerometerEvent, "Sbbnnnn", str("update"), 0, 0, 5.0, 1.0, 2.0, 3.0);
    ASSERT_NE(reading, nullptr);
    EXPECT_EQ(property(reading, "timestamp"), "5");
    EXPECT_EQ(property(reading, "accelerationX"), "1");
    EXPECT_EQ(property(reading, "accelerationZ"), "3");
    Atom printed = undefinedAtom;
    ASSERT_EQ(asMovie([&] { printed = toplevel->callPublicMethod(reading->atom(), str("toString"), ""); }), nullptr);
    EXPECT_EQ(textOf(printed), "[AccelerometerEvent type=\"update\" bubbles=false cancelable=false timestamp=5 "
                               "accelerationX=1 accelerationY=2 accelerationZ=3]");

    ScriptObject* status = build(pg::cid::HTTPStatusEvent, "Sbbi", str("httpStatus"), 0, 0, 404);
    Atom copy = undefinedAtom;
    ASSERT_EQ(asMovie([&] { copy = toplevel->callPublicMethod(status->atom(), str("clone"), ""); }), nullptr);
    Atom headers = undefinedAtom, copied = undefinedAtom;
    ASSERT_EQ(asMovie([&] {
                  headers = toplevel->getPublicProperty(status->atom(), str("responseHeaders"));
                  copied = toplevel->getPublicProperty(copy, str("responseHeaders"));
              }),
              nullptr);
    EXPECT_TRUE(toplevel->isArray(headers));
    EXPECT_EQ(headers, copied) << "one Array";
    EXPECT_EQ(property(atomPtr<ScriptObject>(copy), "status"), "404");

    ScriptObject* error = build(pg::cid::ErrorEvent, "SbbSi", str("error"), 0, 0, str("bad"), 7);
    EXPECT_EQ(property(error, "errorID"), "7");
    EXPECT_EQ(property(error, "text"), "bad");
    ScriptObject* uncaught = build(pg::cid::UncaughtErrorEvent, "Sbba", str("uncaughtError"), 1, 1, stringAtom(str("v")));
    EXPECT_EQ(property(uncaught, "error"), "v");
    EXPECT_EQ(property(uncaught, "text"), "");
    ScriptObject* full = build(pg::cid::FullScreenEvent, "Sbbb", str("fullScreen"), 0, 0, 1);
    EXPECT_EQ(property(full, "fullScreen"), "true");
    EXPECT_EQ(property(full, "activating"), "false");
}

} // namespace
} // namespace ovrik::test
