// Script tags and the script environments of movies: a movie's blocks bound to compiled
// modules, its symbols to classes, script objects for its nodes and its frame scripts
// run, over the test module (named by its stub) and the recording stand-ins.
#include "api/display-compiled/playerglobal_module.h"
#include "api/display/LoaderInfoObject.h"
#include "api/events/EventDispatcherObject.h"
#include "api/events/EventObject.h"
#include "net/http/UrlResolution.h"
#include "api/display/DisplayObject.h"
#include "player/script3/DisplayObjectStandIns.h"
#include "player/movie/CharacterLife.h"
#include "player/core/SParserBuffer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "player/script3/tests/ScriptTagsLog.h"
#include "player/movie/tests/TimelineFixture.h"
#include "player/script3/BroadcastRegistries.h"
#include "player/script3/tests/scriptextra_module.h"
#include "player/script3/tests/scripttags_module.h"
#include "testsupport/RecordingLoaderLink.h"
#include "testsupport/CoreTestSupport.h"
#include "tools/swfgen/Movie.h"

#include "vm/abc/AotModule.h"
#include "vm/abc/Domain.h"
#include "vm/builtins/ByteArray.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/Multiname.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"
#include "vm/exec/FunctionObject.h"
#include "vm/exec/LazyValueTable.h"
#include "vm/library/builtin_module.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace vello::test {
namespace {

namespace pg = ovrik::playerglobal;
namespace st = ovrik::scripttags;
namespace sx = ovrik::scriptextra;
using ovrik::test::scriptLog;

class RecordingTrace : public ovrik::TraceOutput {
public:
    void traceLine(const char* line) override { lines.emplace_back(line); }
    std::vector<std::string> lines;
};

// What the broadcast listeners below do with each event: the type and the receiver.
using BroadcastHook = std::function<void(const std::string& type, ovrik::ScriptObject* receiver)>;
BroadcastHook g_onBroadcast;
// The event the hook is called for.
ovrik::EventObject* g_broadcastEvent = nullptr;

// A listener function that hands every event it gets to `g_onBroadcast`.
class BroadcastListener : public ovrik::FunctionObject {
public:
    BroadcastListener(ovrik::VTable* vtable, ovrik::ScriptObject* delegate)
        : FunctionObject(vtable, delegate, nullptr)
    {
    }
    ovrik::Atom call(int32_t argc, ovrik::Atom* argv) override
    {
        auto* event = argc > 0 && ovrik::isObject(argv[1])
                          ? dynamic_cast<ovrik::EventObject*>(ovrik::atomPtr<ovrik::ScriptObject>(argv[1]))
                          : nullptr;
        g_broadcastEvent = event;
        if (event && g_onBroadcast)
            g_onBroadcast(coretest::text(event->typeString()), event->m_currentTarget);
        g_broadcastEvent = nullptr;
        return ovrik::undefinedAtom;
    }
    ovrik::CodeContext* getFunctionCodeContext() const override { return nullptr; }
};

class ScriptTagsTest : public coretest::HeapTest {
protected:
    // A dispatcher of the movie's, of class `cid`, that listens for `types` (a player
    // broadcast reaches only a receiver that listens).
    ovrik::EventDispatcherObject* listeningDispatcher(std::initializer_list<const char*> types,
                                                      uint32_t cid = pg::cid::EventDispatcher)
    {
        ovrik::PlayerToplevel* toplevel = core->movieToplevel();
        ovrik::ClassClosure* functionClass = toplevel->functionClass();
        ovrik::VTable* vtable = functionClass->ivtable();
        auto* listener = new (gc(), vtable) BroadcastListener(vtable, functionClass->prototypePtr());
        auto* context = new (gc()) ovrik::PlayerCodeContext(movie, static_cast<ovrik::DomainEnv*>(movie->domainEnvironment));
        ovrik::EventDispatcherObject* made = nullptr;
        EXPECT_EQ(core->callInFrame(context,
                                    [&] {
                                        made = dynamic_cast<ovrik::EventDispatcherObject*>(toplevel->constructObject(
                                            toplevel->getPlayerClass(cid), ""));
                                        for (const char* type : types)
                                            made->addListener(core->internStringLatin1(type), listener, false, 0,
                                                              false);
                                    }),
                  nullptr);
        return made;
    }

    explicit ScriptTagsTest(bool withDebugger = true)
    {
        scriptLog().clear();
        player.makeActionLists();
        core = new ovrik::PlayerAvmCore(gc(), &player, withDebugger, &pg::bindingInfo());
        core->setTraceOutput(&trace);
        player.attachAvmCore(core);
        modules = {st::moduleEntry, sx::moduleEntry};
        core->readContext().modules = modules;
    }
    ~ScriptTagsTest() override
    {
        g_onBroadcast = nullptr;
        core->displayObjects().reset();
        // The errors the tests reported go while the core's types are all alive.
        coretest::collectWithCleanStack(gc());
        for (SCharacter* record : recordsToDestroy)
            destroyCharacter(record);
        player.attachAvmCore(nullptr);
        delete core;
        ovrik::releaseLazyValues(pg::moduleEntry.info);
        ovrik::releaseLazyValues(ovrik::builtin::moduleEntry.info);
        // The table's copies are the modules the pools were read with.
        for (const ovrik::AotModuleEntry& module : modules)
            ovrik::releaseLazyValues(module.info);
    }

    // A node made by hand, outside any timeline, handed to the script bridge unless it is
    // a movie's root (ShowFrame queues those).
    SObject* place(CorePlayer* owner, SObject* parent, const PlaceRecord& record)
    {
        auto* node = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject();
        node->setCharacter(record.character);
        node->characterType = int32_t(record.character->type);
        node->depth = record.depth;
        node->parent = parent;
        node->name = record.name;
        if (parent) {
            Gelmo::WriteBarrier<SObject>* link = &parent->firstChild;
            while (link->value() && link->value()->depth < record.depth)
                link = &link->value()->nextSibling;
            node->nextSibling = link->value();
            *link = node;
        }
        if (record.character->id != ScriptThread::kRootCharacterId)
            owner->queueConstructions(node);
        return node;
    }

    // The player's root movie over `bytes`, its window set before any frame is built;
    // with a URL, the movie is loaded from it as the player's first movie.
    ScriptPlayer* load(const Bytes& bytes, const std::string& url = std::string())
    {
        movie = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptPlayer(&player);
        movie->host = &host;
        movie->rootMovie = !url.empty();
        movie->url = url;
        movie->securityContext = &context;
        movie->setDisplayList(DisplayList::create(nullptr, gc()));
        player.m_rootMovie = movie;
        AppUrlStream(bytes).deliver(*movie, 1 << 20);
        return movie;
    }

    ovrik::ScriptObject* rootObject() const
    {
        return ovrik::DisplayObject::objectOfNode(static_cast<SObject*>(movie->rootObject));
    }
    SObject* child(int32_t depth) const
    {
        for (SObject* node = static_cast<SObject*>(movie->rootObject)->firstChild.value(); node;
             node = node->nextSibling.value()) {
            if (node->depth == depth)
                return node;
        }
        return nullptr;
    }
    std::string className(const ovrik::ScriptObject* object) const
    {
        return object ? coretest::text(object->traits()->name()) : "(none)";
    }
    ovrik::Atom property(ovrik::ScriptObject* object, const char* name)
    {
        const ovrik::Multiname multiname(core->findPublicNamespace(), core->internConstantString(name));
        return core->movieToplevel()->getProperty(object->atom(), &multiname, object->vtable());
    }
    bool traced(const char* text) const
    {
        return std::any_of(trace.lines.begin(), trace.lines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }
    // The movie's stub of `module`, and a block of another version.
    static std::vector<uint8_t> stubOf(const ovrik::AotModuleEntry& module)
    {
        std::vector<uint8_t> bytes(4 + ovrik::kAotDigestSize, 0);
        std::copy(module.digest, module.digest + ovrik::kAotDigestSize, bytes.begin() + 4);
        return bytes;
    }
    // The test movie loaded with its document block read, and a new `scripttags.Plain`.
    ovrik::ScriptObject* newPlain()
    {
        load(readFile(TARMO_SCRIPT_TAGS_MOVIE));
        const std::vector<uint8_t> document = stubOf(st::moduleEntry);
        core->handleAbcBlock(document.data(), 24, movie, false);
        ovrik::ClassClosure* plainClass = core->findClassByName("scripttags.Plain");
        return plainClass ? core->movieToplevel()->constructObject(plainClass, "") : nullptr;
    }

    TimelinePlayer player{gc()};
    RecordingIntakeHost host;
    // Character records the tests made by hand, freed once their nodes are collected.
    std::vector<SCharacter*> recordsToDestroy;
    // The movies' remote context (the fixture's root keeps it).
    SecurityContext& context = *test::newTestContext(player, "http://example.test/movie.swf", 10);
    RecordingTrace trace;
    ovrik::PlayerAvmCore* core = nullptr;
    std::vector<ovrik::AotModuleEntry> modules;
    ScriptPlayer* movie = nullptr;
    ScriptPlayer* otherMovie = nullptr;
    // A listener the display list holds weakly, kept here (inside the root) for the test.
    ovrik::ScriptObject* keptListener = nullptr;
    Gelmo::GCRoot m_root{gc(), this, sizeof(*this)};
};

// Errors thrown by compiled code carry no stack trace without a debugger: a trace's text
// can outlive its string when the collector finalizes both at once.
class ScriptErrorsTest : public ScriptTagsTest {
protected:
    ScriptErrorsTest()
        : ScriptTagsTest(false)
    {
    }
};

// The whole path over three frames: the document class becomes the root's object once,
// a named child is the root's property before the root's frame script, frame scripts run
// in frame order, parents are constructed before children queued ahead of them, what a
// frame script places is constructed at once, and the root finishes after "exitFrame".
TEST_F(ScriptTagsTest, AMoviesFramesConstructTheirObjectsAndRunTheirScriptsInOrder)
{
    load(readFile(TARMO_SCRIPT_TAGS_MOVIE));
    ASSERT_NE(movie->startAvm(), nullptr);
    ASSERT_NE(core->getStage(), nullptr) << "the first toplevel makes the stage";
    ovrik::ScriptObject* receiver = listeningDispatcher({"frameConstructed", "exitFrame"});
    keptListener = receiver;
    DisplayList::addListenerRef(movie->display->frameConstructedListeners, receiver);
    DisplayList::addListenerRef(movie->display->exitFrameListeners, receiver);
    g_onBroadcast = [](const std::string& type, ovrik::ScriptObject*) { scriptLog().push_back(type); };
    ovrik::test::documentFrameScript() = [this](ovrik::ScriptObject* object) {
        const int32_t frame = static_cast<ScriptThread*>(movie)->curFrame;
        scriptLog().push_back("frame " + std::to_string(frame + 1));
        scriptLog().push_back(ovrik::isObject(property(object, "kid")) ? "kid set" : "kid unset");
        if (frame == 0) {
            PlaceRecord record;
            record.flags = PlaceRecord::kHasCharacter;
            record.character = child(1)->character;
            record.depth = 9;
            DisplayList::placeObject(&player, static_cast<SObject*>(movie->rootObject), record);
        }
    };

    const std::vector<std::vector<std::string>> frames = {
        {"Document script", "new Document", "new Child", "frameConstructed", "frame 1", "kid set", "new Child",
         "exitFrame"},
        {"new Child", "frameConstructed", "frame 2", "kid set", "exitFrame"},
        {"frameConstructed", "frame 3", "kid set", "exitFrame"},
    };
    for (int32_t frame = 0; frame < 3; ++frame) {
        scriptLog().clear();
        movie->buildFrame(frame);
        core->executeQueued();
        EXPECT_EQ(scriptLog(), frames[size_t(frame)]) << "frame " << frame + 1;
        // The first frame's end tells the root's LoaderInfo, made then, that it is ready.
        auto* root = dynamic_cast<ovrik::EventDispatcherObject*>(rootObject());
        auto* info = root ? dynamic_cast<ovrik::LoaderInfoObject*>(root->keptLoaderInfo()) : nullptr;
        ASSERT_NE(info, nullptr) << "frame " << frame + 1;
        EXPECT_TRUE(info->isReady());
    }
    EXPECT_EQ(className(rootObject()), "Document");
    EXPECT_EQ(className(ovrik::DisplayObject::objectOfNode(child(1))), "Child");
    EXPECT_EQ(className(ovrik::DisplayObject::objectOfNode(child(2))), "Shape") << "an unbound shape";
    EXPECT_EQ(className(ovrik::DisplayObject::objectOfNode(child(3))), "Child");
    EXPECT_EQ(property(rootObject(), "kid2"), ovrik::DisplayObject::objectOfNode(child(3))->atom());
    EXPECT_EQ(core->constructQueueLength(), 0u);
    // A rewind replays frame 1's tags: the block is not handed over again.
    scriptLog().clear();
    movie->buildFrame(0, true);
    EXPECT_EQ(std::count(scriptLog().begin(), scriptLog().end(), "Document script"), 0);
    EXPECT_EQ(movie->decodedAbcTags.size(), 3u) << "one DoABC and two SymbolClass tags";
    EXPECT_FALSE(trace.lines.size()) << trace.lines.front();
    ovrik::test::documentFrameScript() = nullptr;
}

// Blocks that cannot load are reported and leave the movie playing; a throwing entry
// script does not stop the next; a module is read once: named again in its domain it
// adds nothing, named from another it is unknown there.
TEST_F(ScriptErrorsTest, BlocksThatCannotLoadAreReportedAndTheNextStillRuns)
{
    load(readFile(TARMO_SCRIPT_TAGS_MOVIE));
    ASSERT_NE(movie->startAvm(), nullptr);
    struct Case {
        std::vector<uint8_t> block;
        const char* error;
    };
    std::vector<uint8_t> unknown(24, 0xab);
    std::fill(unknown.begin(), unknown.begin() + 4, 0);
    const Case cases[] = {
        {unknown, "Error #1107"},
        {{16, 0, 47, 0, 0, 0, 0, 0}, "Error #1042"},
        {{0, 0}, "Error #1107"},
    };
    for (const Case& c : cases) {
        trace.lines.clear();
        core->handleAbcBlock(c.block.data(), int32_t(c.block.size()), movie, true);
        EXPECT_TRUE(traced(c.error)) << c.error;
    }

    trace.lines.clear();
    const std::vector<uint8_t> failing = stubOf(sx::moduleEntry);
    const std::vector<uint8_t> document = stubOf(st::moduleEntry);
    core->handleAbcBlock(failing.data(), 24, movie, true);
    core->handleAbcBlock(document.data(), 24, movie, true);
    core->runDeferredScripts();
    EXPECT_EQ(scriptLog(), (std::vector<std::string>{"Failing script", "Document script"}));
    EXPECT_TRUE(traced("Error #1009"));

    // Named again in the same domain: nothing new runs; from another domain: unknown.
    trace.lines.clear();
    scriptLog().clear();
    core->handleAbcBlock(document.data(), 24, movie, true);
    core->runDeferredScripts();
    EXPECT_TRUE(scriptLog().empty());
    EXPECT_TRUE(trace.lines.empty());
    ScriptPlayer* other = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
        ScriptPlayer(&player);
    otherMovie = other;
    other->securityContext = &context;
    other->domainEnvironment = ovrik::DomainEnv::create(core, ovrik::Domain::create(core, core->builtinDomain()),
                                                        nullptr);
    static_cast<ovrik::DomainEnv*>(other->domainEnvironment)->setToplevel(core->movieToplevel());
    core->handleAbcBlock(document.data(), 24, other, true);
    EXPECT_TRUE(traced("Error #1107"));
}

// A script-3 movie that a loader of another security domain loads runs in a domain of
// its own under the movies' base domain; one of the loader's domain gets none of its own.
TEST_F(ScriptTagsTest, AMovieOfAnotherDomainThanItsLoadersGetsADomainEnvironmentOfItsOwn)
{
    load(readFile(TARMO_SCRIPT_TAGS_MOVIE));
    ASSERT_NE(movie->startAvm(), nullptr);
    ovrik::DomainEnv* const shared = core->movieDomainEnv();
    ASSERT_NE(shared, nullptr);
    swfgen::Movie bytes;
    bytes.version = 10;
    bytes.timeline.add(swfgen::tags::fileAttributes(0x08));
    bytes.timeline.showFrame();
    const Bytes loadedBytes = bytes.build();
    SecurityContext* const otherContext = test::newTestContext(player, "http://other.example/movie.swf", 10);
    player.security().setSecurityContexts(&context, &context);
    for (SecurityContext* given : {otherContext, &context}) {
        const bool own = given != &context;
        test::RecordingLoaderLink loader;
        otherMovie = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptPlayer(&player);
        otherMovie->host = &host;
        otherMovie->securityContext = given;
        otherMovie->loaderObject = &loader;
        AppUrlStream(loadedBytes).deliver(*otherMovie, 1 << 20);
        ASSERT_TRUE(otherMovie->actionScript3) << own;
        auto* const env = static_cast<ovrik::DomainEnv*>(otherMovie->domainEnvironment);
        if (!own) {
            EXPECT_EQ(env, nullptr) << "the loader's domain: the shared environment comes with its scripts";
        } else {
            ASSERT_NE(env, nullptr);
            EXPECT_NE(env, shared);
            EXPECT_NE(env->domain(), shared->domain());
            EXPECT_EQ(env->base(), shared->base()) << "under the movies' base environment";
            EXPECT_EQ(env->toplevel(), core->movieToplevel());
        }
        otherMovie->loaderObject = nullptr;
    }
    player.security().setSecurityContexts(nullptr, nullptr);
}

// SymbolClass checks the character's type and, for the root, that the class is a Sprite;
// a node's class must be a display object; a font record gets no object.
TEST_F(ScriptTagsTest, SymbolBindingsCheckTheirCharactersAndClasses)
{
    load(readFile(TARMO_SCRIPT_TAGS_MOVIE));
    const std::vector<uint8_t> document = stubOf(st::moduleEntry);
    core->handleAbcBlock(document.data(), 24, movie, false);
    struct Case {
        CharacterType type;
        const char* className;
        const char* error;
    };
    const Case cases[] = {
        {CharacterType::Forwarding, "scripttags.Child", "Error #2136"},
        {CharacterType::Font, "scripttags.Child", nullptr},
        {CharacterType::Sound, "scripttags.Child", nullptr},
        {CharacterType::Shape, "scripttags::Plain", nullptr},
    };
    std::vector<SCharacter*> characters;
    for (const Case& c : cases) {
        trace.lines.clear();
        SCharacter* character = allocCharacter(uint16_t(100 + characters.size()), movie);
        characters.push_back(character);
        character->type = c.type;
        core->bindSymbolClass(movie, character, c.className);
        EXPECT_EQ(trace.lines.empty(), c.error == nullptr) << int(c.type);
        if (c.error) {
            EXPECT_TRUE(traced(c.error)) << c.error;
        }
    }
    trace.lines.clear();
    core->bindSymbolClass(movie, nullptr, "scripttags.Square");
    EXPECT_TRUE(traced("Error #2023"));

    // The shape bound to a class that is no display object: reported, no object.
    PlaceRecord record;
    record.character = characters[3];
    record.depth = 5;
    SObject* shape = place(&player, nullptr, record);
    shape->setTimeline(movie);
    trace.lines.clear();
    EXPECT_EQ(core->createScriptObjectForSObject(shape, false), nullptr);
    EXPECT_TRUE(traced("Error #2022"));
    EXPECT_EQ(ovrik::DisplayObject::objectOfNode(shape), nullptr);
    characters.push_back(allocCharacter(120, movie));
    characters.back()->type = CharacterType::Font;
    record.character = characters.back();
    SObject* font = place(&player, nullptr, record);
    font->setTimeline(movie);
    EXPECT_EQ(core->createScriptObjectForSObject(font, false), nullptr) << "an unbound font has no class";
    for (SCharacter* character : characters)
        destroyCharacter(character);
}

// An uncaught VerifyError out of a constructor ends queued work for good.
TEST_F(ScriptErrorsTest, AnUncaughtVerifyErrorStopsQueuedWorkForGood)
{
    load(readFile(TARMO_SCRIPT_TAGS_MOVIE));
    const std::vector<uint8_t> document = stubOf(st::moduleEntry);
    core->handleAbcBlock(document.data(), 24, movie, false);
    SCharacter* clip = allocCharacter(200, movie);
    clip->type = CharacterType::Sprite;
    core->bindSymbolClass(movie, clip, "scripttags.Broken");
    PlaceRecord record;
    record.character = clip;
    SObject* broken = place(&player, nullptr, record);
    broken->setTimeline(movie);
    core->queueConstruction(broken);
    core->executeQueued();
    EXPECT_TRUE(core->verifyErrorReported());
    EXPECT_TRUE(traced("VerifyError"));
    core->queueConstruction(broken);
    core->executeQueued();
    EXPECT_EQ(core->constructQueueLength(), 1u) << "nothing is worked off any more";
    destroyCharacter(clip);
}

// ScriptLimits: the recursion limit, and the time-out in milliseconds (0 s: 15 s, at
// most 60 s).
TEST_F(ScriptTagsTest, ScriptLimitsSetTheRecursionLimitAndAClampedTimeOut)
{
    const struct {
        uint16_t seconds;
        int32_t milliseconds;
    } cases[] = {{0, 15000}, {1, 1000}, {61, 60000}};
    for (const auto& c : cases) {
        const uint8_t body[4] = {200, 0, uint8_t(c.seconds), uint8_t(c.seconds >> 8)};
        auto* timeline = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
            ScriptPlayer(&player);
        otherMovie = timeline;
        SParserBuffer* record = SParserBuffer::create(body, 4, 4, false, nullptr);
        timeline->attachShared(record, 0, 4);
        record->release();
        timeline->scriptLimits();
        EXPECT_EQ(player.scriptRun().scriptTimeLimit(), c.milliseconds) << c.seconds;
        EXPECT_EQ(player.scriptRun().m_maxActionDepth, 200);
    }
}

// A script-made sprite builds its first frame and skips its next advance: in SWF 9 only
// its own timeline is marked, from SWF 10 every timeline of its new subtree.
TEST_F(ScriptTagsTest, AScriptMadeSpriteSkipsItsNextAdvanceInSwf9AndMarksItsSubtreeInSwf10)
{
    load(readFile(TARMO_SCRIPT_TAGS_MOVIE));
    ASSERT_NE(movie->startAvm(), nullptr);
    movie->buildFrame(0);
    SCharacter* clip = child(1)->character;
    SCharacter* outer = nullptr;
    for (uint16_t id = 1; id < 16 && !outer; ++id) {
        SCharacter* character = movie->findCharacter(id);
        if (character && character != clip && character->type == CharacterType::Sprite)
            outer = character;
    }
    ASSERT_NE(outer, nullptr);
    for (const int version : {9, 10}) {
        movie->swfVersion = version;
        ovrik::ScriptObject* container = core->movieToplevel()->objectClass()->createInstance();
        SObject* made = core->createSObjectForDisplayObject(container, outer, nullptr, nullptr);
        ASSERT_NE(made, nullptr) << version;
        SObject* inner = made->firstChild.value();
        ASSERT_TRUE(inner && inner->timeline.value()) << "frame 1 of the sprite is built";
        EXPECT_TRUE(made->timeline.value()->flags & ScriptThread::kSkipAdvance) << version;
        EXPECT_EQ(bool(inner->timeline.value()->flags & ScriptThread::kSkipAdvance), version >= 10) << version;
    }
}

// Queued work waits while the player holds script execution under a debugger; a
// termination asked for during a constructor ends it with the uncatchable time-out.
TEST_F(ScriptTagsTest, QueuedWorkWaitsForAHeldPlayerAndATerminationEndsAConstruction)
{
    load(readFile(TARMO_SCRIPT_TAGS_MOVIE));
    const std::vector<uint8_t> document = stubOf(st::moduleEntry);
    core->handleAbcBlock(document.data(), 24, movie, false);
    SCharacter* clip = allocCharacter(500, movie);
    clip->type = CharacterType::Sprite;
    PlaceRecord record;
    record.character = clip;
    SObject* node = place(&player, nullptr, record);
    node->setTimeline(movie);
    const uint32_t queued = core->constructQueueLength();
    ASSERT_GT(queued, 0u);
    core->setScriptExecutionHeld(true);
    core->executeQueued();
    EXPECT_EQ(core->constructQueueLength(), queued) << "held";
    core->setScriptExecutionHeld(false);
    core->executeQueued();
    EXPECT_EQ(core->constructQueueLength(), 0u);
    EXPECT_NE(ovrik::DisplayObject::objectOfNode(node), nullptr);

    SObject* late = place(&player, nullptr, record);
    late->setTimeline(movie);
    core->requestInterrupt(ovrik::InterruptReason::Terminate);
    EXPECT_EQ(core->createScriptObjectForSObject(late, false), nullptr);
    core->clearInterrupt();
    EXPECT_TRUE(core->scriptTerminated());
    EXPECT_NE(ovrik::DisplayObject::objectOfNode(late), nullptr) << "the constructor itself ran to its end";
    // The nodes die in the fixture's last collection, before their record goes.
    recordsToDestroy.push_back(clip);
}

// Outside a frame construction a removed node of an ActionScript 3 movie stays alive,
// owned by its display object, while either construction queue holds a node; with both
// empty it is destroyed, and a node the frame queue still names is dropped from it.
TEST_F(ScriptTagsTest, ARemovedNodeStaysWhileAConstructionWaits)
{
    load(readFile(TARMO_SCRIPT_TAGS_MOVIE));
    ASSERT_NE(movie->startAvm(), nullptr);
    movie->buildFrame(0);
    core->executeQueued();
    ASSERT_FALSE(player.constructionsPending());
    SObject* const root = static_cast<SObject*>(movie->rootObject);
    DisplayList* const list = movie->display;
    SCharacter* shape = allocCharacter(600, movie);
    shape->type = CharacterType::Shape;
    recordsToDestroy.push_back(shape);
    // A child linked under the root by hand, never queued itself.
    const auto linkChild = [&](int32_t depth) {
        auto* node = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject();
        node->setCharacter(shape);
        node->characterType = int32_t(CharacterType::Shape);
        node->depth = depth;
        node->parent = root;
        node->nextSibling = root->firstChild.value();
        root->firstChild = node;
        return node;
    };

    PlaceRecord record;
    record.character = shape;
    record.depth = 50;
    SObject* waiting = place(&player, root, record);
    ASSERT_TRUE(player.constructionsPending());
    SObject* kept = linkChild(1);
    EXPECT_FALSE(player.destroyChild(&root->firstChild, list)) << "a construction waits";
    EXPECT_NE(kept->flags & kNodeOrphan, 0u);
    EXPECT_NE(root->firstChild.value(), kept) << "unlinked all the same";

    core->executeQueued();
    ASSERT_FALSE(player.constructionsPending());
    core->queueFrameWork(waiting);
    ASSERT_TRUE(player.constructionsPending());
    player.unqueueConstruction(waiting);
    EXPECT_FALSE(player.constructionsPending()) << "the node left the frame queue";
    SObject* const next = root->firstChild.value();
    linkChild(1);
    EXPECT_TRUE(player.destroyChild(&root->firstChild, list)) << "no construction waits";
    EXPECT_EQ(root->firstChild.value(), next);
}

// A node's constructor runs in its own movie's context, whichever movie's node came
// before it and whatever security context its movie holds by then.
TEST_F(ScriptTagsTest, ConstructionsRunInTheirMoviesContextAsItNowIs)
{
    load(readFile(TARMO_SCRIPT_TAGS_MOVIE));
    ASSERT_NE(movie->startAvm(), nullptr);
    ScriptPlayer* other = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
        ScriptPlayer(&player);
    otherMovie = other;
    other->domainEnvironment = movie->domainEnvironment;
    SCharacter* clip = allocCharacter(500, movie);
    clip->type = CharacterType::Sprite;
    PlaceRecord record;
    record.character = clip;
    SecurityContext* const laterContext = test::newTestContext(player, "http://example.test/movie.swf", 10);
    SecurityContext& later = *laterContext;
    using Seen = std::pair<ScriptPlayer*, SecurityContext*>;
    std::vector<Seen> seen;
    // The "added" of each new object bubbles to a parent that listens, while the
    // construction's context is the calling one.
    auto* parent = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject();
    parent->setCharacter(clip);
    parent->characterType = int32_t(clip->type);
    dynamic_cast<ovrik::DisplayObject*>(listeningDispatcher({"added"}, pg::cid::Sprite))->bindNode(parent);
    g_onBroadcast = [&](const std::string& type, ovrik::ScriptObject*) {
        ovrik::PlayerCodeContext* calling = core->callingCodeContext();
        if (type == "added" && calling)
            seen.emplace_back(calling->player(), calling->securityContext());
    };
    const std::vector<Seen> steps = {{movie, &context}, {other, &context}, {movie, &context}, {movie, &later}};
    for (const auto& [owner, security] : steps) {
        owner->securityContext = security;
        place(&player, parent, record)->setTimeline(owner);
        core->executeQueued();
    }
    EXPECT_EQ(seen, steps);
    movie->securityContext = &context;
    // The nodes die in the fixture's last collection, before their record goes.
    recordsToDestroy.push_back(clip);
}

// A movie is on the stage when its root's parent is bound to a Stage object.
TEST_F(ScriptTagsTest, AMovieIsOnTheStageWhenItsRootsParentIsTheStage)
{
    load(readFile(TARMO_SCRIPT_TAGS_MOVIE));
    ASSERT_EQ(movie->buildFrame(0), 0);
    auto* root = static_cast<SObject*>(movie->rootObject);
    ASSERT_NE(root, nullptr);
    SObject* parent = root->parent.value();
    ASSERT_NE(parent, nullptr);
    ovrik::PlayerToplevel* toplevel = core->movieToplevel();
    ovrik::ScriptObject* plain = toplevel->objectClass()->createInstance();
    ovrik::ScriptObject* stage = core->getStage();
    ASSERT_NE(stage, nullptr);
    ovrik::ScriptObject* content = toplevel->objectClass()->createInstance();
    void* const rootBinding = root->scriptObject;
    void* const parentBinding = parent->scriptObject;
    // The slots are swapped by hand, so the nodes no longer hold the display objects
    // they were bound to.
    const uint32_t rootFlags = root->flags;
    const uint32_t parentFlags = parent->flags;
    root->flags &= ~vello::kNodeBoundDisplayObject;
    parent->flags &= ~vello::kNodeBoundDisplayObject;
    root->scriptObject = static_cast<Gelmo::RCObject*>(content);
    parent->scriptObject = static_cast<Gelmo::RCObject*>(plain);
    EXPECT_FALSE(movie->isOnStage()) << "the parent is no stage";
    parent->scriptObject = static_cast<Gelmo::RCObject*>(stage);
    EXPECT_TRUE(movie->isOnStage());
    root->scriptObject = rootBinding;
    parent->scriptObject = parentBinding;
    root->flags = rootFlags;
    parent->flags = parentFlags;
}

// The parameters object holds the decoded variables of the movie's query string, read
// under the player's code-page choice, and of the host's launch argument, read under the
// host's own choice and then released.
TEST_F(ScriptTagsTest, TheParametersObjectHoldsTheQueryStringsAndTheLaunchArgumentsVariables)
{
    player.launchArgument = "level=3&name=%80";
    player.launchArgumentInCodePage = true;
    load(readFile(TARMO_SCRIPT_TAGS_MOVIE), "http://example.com/m.swf?a=1&b=two+words&c=%41%2&=nameless&d&e=%C3%84");
    ovrik::ScriptObject* parameters = movie->parametersObject();
    ASSERT_NE(parameters, nullptr);
    EXPECT_EQ(movie->parametersObject(), parameters) << "made once";
    EXPECT_TRUE(player.launchArgument.empty()) << "released once read";
    const std::pair<const char*, const char*> cases[] = {
        {"a", "1"}, {"b", "two words"}, {"c", "A"}, {"d", ""}, {"e", "\xC3\x84"}, {"level", "3"}, {"name", "\xC3\x84"},
    };
    for (const auto& [name, value] : cases) {
        const ovrik::Atom read = property(parameters, name);
        ASSERT_TRUE(ovrik::isString(read)) << name;
        EXPECT_EQ(coretest::text(ovrik::atomPtr<ovrik::String>(read)), value) << name;
    }
    EXPECT_TRUE(trace.lines.empty());
}

// --- Services of the runtime ---

// The callout's answers, recorded: a refusal for one permission kind, and URL mappings.
class RecordingCallout : public ovrik::PlayerAvmCore::SecurityCallout {
public:
    explicit RecordingCallout(ovrik::PlayerAvmCore* core)
        : m_core(core)
    {
    }
    ovrik::String* applicationId() override { return nullptr; }
    ovrik::String* publisherId(int32_t) override { return nullptr; }
    ovrik::String* applicationDirectory() override { return nullptr; }
    ovrik::ExceptionRecord* checkPermission(int32_t kind, ovrik::Atom) override
    {
        kinds.push_back(kind);
        return kind == refused ? ovrik::ExceptionRecord::create(m_core, ovrik::intToAtom(m_core->gc(), kind)) : nullptr;
    }
    ovrik::String* mapUrl(ovrik::String* url, ovrik::String* text) override
    {
        asked.push_back(coretest::text(url) + " " + coretest::text(text));
        return answer ? m_core->newStringUTF8(answer) : nullptr;
    }
    ovrik::String* mapUrl2(ovrik::String* url) override
    {
        asked.push_back(coretest::text(url));
        return answer ? m_core->newStringUTF8(answer) : nullptr;
    }

    int32_t refused = -1;
    const char* answer = nullptr;
    std::vector<int32_t> kinds;
    std::vector<std::string> asked;

private:
    ovrik::PlayerAvmCore* m_core;
};

// The running code's movie and the permission check both take the innermost frame that
// names a movie; outside one, the movie is a SecurityError 2000 and the permission is
// asked for no movie.
TEST_F(ScriptTagsTest, TheRunningCodesMovieAndItsPermissionsComeFromTheInnermostMovieFrame)
{
    load(readFile(TARMO_SCRIPT_TAGS_MOVIE));
    ovrik::PlayerToplevel* toplevel = movie->startAvm();
    ASSERT_NE(toplevel, nullptr);
    RecordingCallout callout(core);
    callout.refused = 7;
    core->setSecurityCallout(&callout);
    auto* library = new (gc()) ovrik::PlayerCodeContext(core->movieDomainEnv(), toplevel, nullptr);

    ScriptPlayer* found = nullptr;
    EXPECT_EQ(core->callInFrame(movie->newCodeContext(), [&] {
        core->callInFrame(library, [&] { found = toplevel->getCurrentScriptPlayer(); });
        core->checkRuntimePermission(3);
    }), nullptr);
    EXPECT_EQ(found, movie) << "a frame of no movie is passed over";

    ovrik::ExceptionRecord* refusal =
        core->callInFrame(movie->newCodeContext(), [&] { core->checkRuntimePermission(7); });
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->atom(), ovrik::intToAtom(gc(), 7)) << "the callout's own error is thrown";
    EXPECT_EQ(callout.kinds, (std::vector<int32_t>{3, 7}));

    ovrik::ExceptionRecord* outside = core->callInFrame(library, [&] { toplevel->getCurrentScriptPlayer(); });
    ASSERT_NE(outside, nullptr);
    ASSERT_TRUE(ovrik::isObject(outside->atom()));
    EXPECT_EQ(className(ovrik::atomPtr<ovrik::ScriptObject>(outside->atom())), "SecurityError");
    core->handleUncaughtException(outside, nullptr, toplevel);
    EXPECT_TRUE(traced("Error #2000: No active security context.")) << (trace.lines.empty() ? "" : trace.lines[0]);
    core->setSecurityCallout(nullptr);
    EXPECT_EQ(core->callInFrame(library, [&] { core->checkRuntimePermission(7); }), nullptr)
        << "without a callout everything is allowed";
}

// The URL mappings set the record only when the callout answers a URL, and parse what it
// answers: the first on its own (a relative answer stays relative, with no base to
// join), the second as a raw text.
TEST_F(ScriptTagsTest, UrlMappingsSetTheRecordOnlyWhenTheCalloutAnswers)
{
    RecordingCallout callout(core);
    UrlResolution record;
    record.setUrl("http://first.example/kept.swf", UrlResolution::kUtf8Mode, false);
    EXPECT_FALSE(core->mapUrlThroughCallout("app:/a.swf", "x", &record)) << "no callout";
    core->setSecurityCallout(&callout);
    EXPECT_FALSE(core->mapUrlThroughCallout("app:/a.swf", "x", &record));
    UrlResolution source;
    source.setUrl("app:/b.swf", UrlResolution::kUtf8Mode, false);
    EXPECT_FALSE(core->mapUrlThroughCallout2(&source, &record));
    EXPECT_STREQ(record.m_url.c_str(), "http://first.example/kept.swf");

    callout.answer = "https://mapped.example:8443/c.swf";
    EXPECT_TRUE(core->mapUrlThroughCallout("app:/a.swf", "x", &record));
    EXPECT_STREQ(record.m_url.c_str(), "https://mapped.example:8443/c.swf");
    EXPECT_EQ(record.m_protocol, UrlResolution::kProtocolHttp);
    EXPECT_STREQ(record.hostName(), "mapped.example");
    EXPECT_EQ(record.m_port, 8443);
    EXPECT_STREQ(record.m_path.c_str(), "/c.swf");
    UrlResolution target;
    EXPECT_TRUE(core->mapUrlThroughCallout2(&source, &target));
    EXPECT_STREQ(target.m_url.c_str(), "https://mapped.example:8443/c.swf");
    EXPECT_EQ(target.m_protocol, UrlResolution::kProtocolHttp);

    callout.answer = "maps/c.swf";
    EXPECT_TRUE(core->mapUrlThroughCallout("app:/a.swf", "x", &record));
    EXPECT_STREQ(record.m_url.c_str(), "maps/c.swf");
    EXPECT_EQ(record.m_protocol, UrlResolution::kProtocolFile) << "nothing of the earlier URL is kept";
    EXPECT_EQ(record.m_host.buffer(), nullptr);
    EXPECT_STREQ(record.m_path.c_str(), "maps/c.swf");
    EXPECT_TRUE(core->mapUrlThroughCallout2(&source, &target));
    EXPECT_STREQ(target.m_url.c_str(), "file://maps/c.swf") << "a raw text becomes a file URL";
    EXPECT_EQ(target.m_protocol, UrlResolution::kProtocolFile);
    EXPECT_EQ(callout.asked, (std::vector<std::string>{"app:/a.swf x", "app:/b.swf", "app:/a.swf x", "app:/b.swf",
                                                       "app:/a.swf x", "app:/b.swf"}));
    core->setSecurityCallout(nullptr);
}

// Closures by name: a method, an accessor (getter, else setter), and null for the wrong
// kind, an unbound name and a name never interned.
TEST_F(ScriptTagsTest, ClosuresByNameAnswerOnlyForTheirKindOfBinding)
{
    ovrik::ScriptObject* plain = newPlain();
    ASSERT_NE(plain, nullptr);
    scriptLog().clear();
    ovrik::ScriptObject* setter = nullptr;
    auto call = [&](ovrik::ScriptObject* closure) {
        ASSERT_NE(closure, nullptr);
        ovrik::Atom argv[2] = {ovrik::nullObjectAtom, ovrik::undefinedAtom};
        closure->call(closure == setter ? 1 : 0, argv);
    };
    setter = ovrik::getAccessorClosureByName(plain, "label");
    call(ovrik::getMethodClosureByName(plain, "greet"));
    call(ovrik::getMethodClosureIfMethod(plain, "greet"));
    call(ovrik::getAccessorClosureByName(plain, "size"));
    call(setter);
    EXPECT_EQ(scriptLog(), (std::vector<std::string>{"greet", "greet", "get size", "set label"}));

    const struct {
        const char* name;
        bool method;
        bool accessor;
    } cases[] = {
        {"greet", true, false},
        {"size", false, true},
        {"label", false, true},
        {"unbound", false, false},
        {"a name no code ever interned", false, false},
    };
    core->internConstantString("unbound");
    for (const auto& c : cases) {
        EXPECT_EQ(ovrik::getMethodClosureIfMethod(plain, c.name) != nullptr, c.method) << c.name;
        EXPECT_EQ(ovrik::getAccessorClosureByName(plain, c.name) != nullptr, c.accessor) << c.name;
    }
    EXPECT_EQ(ovrik::getMethodClosureByName(plain, "unbound"), nullptr);
    EXPECT_EQ(ovrik::getMethodClosureIfMethod(nullptr, "greet"), nullptr);
}

// A class bound to a character record is forgotten with the record: a new record
// (perhaps at the same address) gets its type's default class.
TEST_F(ScriptTagsTest, AClassBindingGoesWithItsCharacterRecord)
{
    load(readFile(TARMO_SCRIPT_TAGS_MOVIE));
    const std::vector<uint8_t> document = stubOf(st::moduleEntry);
    core->handleAbcBlock(document.data(), 24, movie, false);
    SCharacter* clip = allocCharacter(400, movie);
    clip->type = CharacterType::Sprite;
    core->bindSymbolClass(movie, clip, "scripttags.Child");
    ASSERT_NE(ovrik::movieClassBindings(movie), nullptr);
    PlaceRecord record;
    record.character = clip;
    SObject* bound = place(&player, nullptr, record);
    bound->setTimeline(movie);
    EXPECT_EQ(className(core->createScriptObjectForSObject(bound, false)), "Child");
    destroyCharacter(clip);

    SCharacter* fresh = allocCharacter(400, movie);
    fresh->type = CharacterType::Sprite;
    record.character = fresh;
    SObject* unbound = place(&player, nullptr, record);
    unbound->setTimeline(movie);
    EXPECT_EQ(className(core->createScriptObjectForSObject(unbound, false)), "MovieClip");
    destroyCharacter(fresh);
}

// The placed node goes to the object of the class its placement constructs, not to a
// display object that class's constructor makes before its super constructor runs.
TEST_F(ScriptTagsTest, APlacedNodeGoesToItsClassesObjectNotOneMadeBeforeSuper)
{
    load(readFile(TARMO_SCRIPT_TAGS_MOVIE));
    const std::vector<uint8_t> document = stubOf(st::moduleEntry);
    core->handleAbcBlock(document.data(), 24, movie, false);
    SCharacter* clip = allocCharacter(400, movie);
    clip->type = CharacterType::Sprite;
    core->bindSymbolClass(movie, clip, "scripttags.Early");
    PlaceRecord record;
    record.character = clip;
    SObject* placed = place(&player, nullptr, record);
    placed->setTimeline(movie);
    ovrik::ScriptObject* made = core->createScriptObjectForSObject(placed, false);
    EXPECT_EQ(className(made), "Early");
    EXPECT_EQ(ovrik::DisplayObject::objectOfNode(placed), made);
    auto* early = dynamic_cast<ovrik::DisplayObject*>(made);
    ASSERT_NE(early, nullptr);
    EXPECT_EQ(early->node(), placed);
    EXPECT_TRUE(early->m_displayFlags & ovrik::DisplayObject::kTimelinePlaced);
    destroyCharacter(clip);
}

// An older movie's root is wrapped by an AVM1Movie bound to it, and nothing is reported.
TEST_F(ScriptTagsTest, AnOlderMoviesRootIsWrappedByAnAVM1Movie)
{
    ASSERT_NE(newPlain(), nullptr);
    ASSERT_NE(core->movieToplevel(), nullptr);
    SCharacter* record = allocCharacter(401, movie);
    recordsToDestroy.push_back(record);
    record->type = CharacterType::Sprite;
    auto* root = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject();
    root->setCharacter(record);
    trace.lines.clear();
    auto* const wrapper = static_cast<ovrik::ScriptObject*>(root->wrapAvm1Movie());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_TRUE(core->movieToplevel()->isInstanceOfPlayerClass(wrapper->atom(), "vello.display", "AVM1Movie"));
    auto* const bound = dynamic_cast<ovrik::DisplayObject*>(wrapper);
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->node(), root);
    EXPECT_TRUE(trace.lines.empty());
}

// Symbol classes are first-come per class and per character; a class finds the
// character of its nearest bound base, of the kind asked for, and the timelines' class
// names find theirs through the movie's tables.
TEST_F(ScriptTagsTest, SymbolClassesAreFirstComeAndFoundThroughBaseClasses)
{
    load(readFile(TARMO_SCRIPT_TAGS_MOVIE));
    const std::vector<uint8_t> document = stubOf(st::moduleEntry);
    core->handleAbcBlock(document.data(), 24, movie, false);
    ovrik::PlayerToplevel* toplevel = core->movieToplevel();
    ClassBindingTables* tables = ovrik::movieClassBindings(movie);
    ASSERT_NE(tables, nullptr);
    ovrik::ClassClosure* movieClip = toplevel->getPlayerClass(pg::cid::MovieClip);
    ovrik::ClassClosure* sprite = toplevel->getPlayerClass(pg::cid::Sprite);
    ovrik::ClassClosure* child = core->findClassByName("scripttags.Child");
    ASSERT_NE(child, nullptr);
    ovrik::Traits* childType = child->traits()->itraits();

    SCharacter* first = allocCharacter(500, movie);
    SCharacter* second = allocCharacter(501, movie);
    SCharacter* aliased = allocCharacter(502, movie);
    first->type = CharacterType::Sprite;
    second->type = CharacterType::Sprite;
    aliased->type = CharacterType::Reserved97;
    tables->bindClass(first, movieClip);
    tables->bindClass(second, movieClip);
    tables->bindCharacter(first, sprite);
    EXPECT_EQ(tables->findDefinition(movieClip->traits()->itraits()), first) << "the class keeps its first character";
    EXPECT_EQ(tables->classOfCharacter(second), movieClip) << "the later character still gets the class";
    EXPECT_EQ(toplevel->classOfCharacter(first), movieClip) << "the character keeps its first class";

    // Found through the movie's code, which names the URL of a refusal.
    vello::SCharacter* found = nullptr;
    auto find = [&](ovrik::Traits* type, int32_t kind) {
        found = nullptr;
        return core->callInFrame(movie->newCodeContext(), [&] { found = toplevel->findCharacterDefinition(type, kind); });
    };
    struct Case {
        const char* what;
        ovrik::Traits* type;
        int32_t kind;
        SCharacter* expected;
    };
    tables->bindClass(aliased, sprite);
    const Case cases[] = {
        {"a subclass finds its base's character", childType, 6, first},
        {"any kind is accepted", childType, -1, first},
        {"97 counts as a sprite", sprite->traits()->itraits(), 6, aliased},
        {"an unbound type finds none", toplevel->getPlayerClassTraits(pg::cid::Shape), 6, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(find(c.type, c.kind), nullptr) << c.what;
        EXPECT_EQ(found, c.expected) << c.what;
    }
    ovrik::ExceptionRecord* refused = find(childType, 1);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(className(ovrik::atomPtr<ovrik::ScriptObject>(refused->atom())), "InvalidSWFError");
    const ovrik::Multiname message(core->findPublicNamespace(), core->internConstantString("message"));
    EXPECT_EQ(coretest::text(core->atomToString(toplevel->getProperty(
                  refused->atom(), &message, ovrik::atomPtr<ovrik::ScriptObject>(refused->atom())->vtable()))),
              "Error #2136: The SWF file http://example.test/movie.swf contains invalid data.");

    // The timelines' class names: the character of the class or of its bound base (the
    // player's own answer, past the fixture's hook).
    EXPECT_EQ(player.Script3Host::findClassCharacter(movie, "scripttags.Child"), first);
    EXPECT_EQ(player.Script3Host::findClassCharacter(movie, "scripttags.Plain"), nullptr);
    EXPECT_EQ(player.Script3Host::findClassCharacter(movie, "scripttags.Nothing"), nullptr);

    // A text field's font class: the font bound to it, and quietly none for a class
    // bound to another kind of character (2136) or a name no class bears (1014).
    ovrik::ClassClosure* plain = core->findClassByName("scripttags.Plain");
    ASSERT_NE(plain, nullptr);
    SCharacter* font = allocCharacter(503, movie);
    font->type = CharacterType::Font;
    tables->bindClass(font, plain);
    trace.lines.clear();
    EXPECT_EQ(player.Script3Host::fontCharacterOfClass(movie, "scripttags.Plain"), font);
    EXPECT_EQ(player.Script3Host::fontCharacterOfClass(movie, "scripttags.Child"), nullptr) << "a sprite's class";
    EXPECT_EQ(player.Script3Host::fontCharacterOfClass(movie, "scripttags.Nothing"), nullptr) << "no such class";
    EXPECT_TRUE(trace.lines.empty()) << "nothing is reported";
    tables->unbindCharacter(font);
    destroyCharacter(font);

    // Stopped content's classes lose their aliases in both tables, for the registering
    // domain and toplevel-wide: Child (bound through its base to a character of the
    // movie) goes, Plain (bound to none now) stays.
    ASSERT_EQ(core->callInFrame(movie->newCodeContext(), [&] {
                  toplevel->registerClassAlias(core->internConstantString("child"), child);
                  toplevel->registerClassAlias(core->internConstantString("plain"), plain);
              }),
              nullptr);
    toplevel->removeAliasesOf(movie);
    EXPECT_EQ(toplevel->getAliasName(child->atom()), nullptr);
    EXPECT_EQ(toplevel->getClassForAlias(core->internConstantString("child")), toplevel->objectClass());
    EXPECT_EQ(core->callInFrame(movie->newCodeContext(), [&] {
                  EXPECT_EQ(toplevel->lookupClassAlias(core->internConstantString("child"), true), ovrik::undefinedAtom);
              }),
              nullptr);
    EXPECT_NE(toplevel->getAliasName(plain->atom()), nullptr);
    EXPECT_EQ(toplevel->getClassForAlias(core->internConstantString("plain")), plain);

    // Unbinding forgets the character's class and the class's character.
    tables->unbindCharacter(first);
    EXPECT_EQ(tables->classOfCharacter(first), nullptr);
    EXPECT_EQ(first->flags & ClassBindingTables::kCharacterBound, 0);
    EXPECT_EQ(tables->findDefinition(movieClip->traits()->itraits()), aliased) << "now Sprite's character answers";
    EXPECT_EQ(tables->classOfCharacter(second), movieClip);
    const ovrik::Atom secondKey = ClassBindingTables::characterKey(nullptr, second);
    for (SCharacter* record : {first, second, aliased})
        destroyCharacter(record);
    EXPECT_EQ(tables->weakValues.value()->get(secondKey), ovrik::undefinedAtom) << "a destroyed record leaves the tables";
}

// A ByteArray subclass bound to a binary-data character starts with the character's
// bytes: a view into the movie's buffer that holds the buffer's record, until the first
// write copies them and leaves the movie's bytes as they were. Other arrays start empty.
TEST_F(ScriptTagsTest, ABoundByteArrayViewsItsCharactersBytesUntilItsFirstWrite)
{
    load(readFile(TARMO_SCRIPT_TAGS_MOVIE));
    const std::vector<uint8_t> document = stubOf(st::moduleEntry);
    core->handleAbcBlock(document.data(), 24, movie, false);
    ovrik::PlayerToplevel* toplevel = core->movieToplevel();
    ClassBindingTables* tables = ovrik::movieClassBindings(movie);
    ASSERT_NE(tables, nullptr);
    ovrik::ClassClosure* bytesClass = core->findClassByName("scripttags.Bytes");
    ASSERT_NE(bytesClass, nullptr);
    SParserBuffer* const body = movie->buffer();
    ASSERT_NE(body, nullptr);
    // The header's "WS" and version byte stand for the data of a DefineBinaryData tag.
    SCharacter* data = allocCharacter(600, movie);
    data->type = CharacterType::BinaryData;
    data->data = body->data + 1;
    data->length = 3;
    tables->bindClass(data, bytesClass);
    const int32_t references = body->references;

    ovrik::ByteArrayObject* bound = nullptr;
    ovrik::ByteArrayObject* plain = nullptr;
    EXPECT_EQ(core->callInFrame(movie->newCodeContext(), [&] {
                  bound = dynamic_cast<ovrik::ByteArrayObject*>(toplevel->constructObject(bytesClass, ""));
                  plain = dynamic_cast<ovrik::ByteArrayObject*>(toplevel->constructObject(toplevel->byteArrayClass(), ""));
              }),
              nullptr);
    ASSERT_NE(bound, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->get_length(), 0u) << "an unbound class starts empty";
    EXPECT_EQ(bound->get_length(), 3u);
    EXPECT_EQ(bound->get_position(), 0u);
    EXPECT_EQ(bound->byteArray().buffer(), body->data + 1) << "a view, not a copy";
    EXPECT_EQ(body->references, references + 1) << "the array holds the movie's buffer";
    EXPECT_EQ(bound->readUnsignedByte(), uint32_t('W'));

    bound->set_position(0);
    bound->writeByte('X');
    EXPECT_EQ(bound->byteArray().buffer()[0], 'X');
    EXPECT_EQ(bound->byteArray().buffer()[1], 'S');
    EXPECT_EQ(body->data[1], 'W') << "the movie's bytes stay as they were";
    EXPECT_EQ(body->references, references) << "the copy lets go of the movie's buffer";

    tables->unbindCharacter(data);
    destroyCharacter(data);
}

// --- Broadcasts and their registries ---

class BroadcastTest : public ScriptTagsTest {
protected:
    explicit BroadcastTest(bool withDebugger = true)
        : ScriptTagsTest(withDebugger)
    {
        load(readFile(TARMO_SCRIPT_TAGS_MOVIE));
        movie->startAvm();
        window = movie->display;
        shapeRecord = allocCharacter(300, movie);
        shapeRecord->type = CharacterType::Shape;
        g_onBroadcast = [this](const std::string& type, ovrik::ScriptObject* receiver) {
            delivered.push_back(type + " " + nameOf(receiver));
            if (onDeliver)
                onDeliver(receiver);
        };
    }

    ~BroadcastTest() override { destroyCharacter(shapeRecord); }

    // A dispatcher known by name, listening for the player's broadcasts; on the stage
    // unless `offStage`. Its "activate" listener registers it with the player's list.
    ovrik::ScriptObject* dispatcher(const char* name, bool offStage = false)
    {
        // A display object, registered before it has its node: the tests place it on the
        // broadcast lists themselves.
        ovrik::ScriptObject* object =
            listeningDispatcher({"enterFrame", "frameConstructed", "exitFrame", "render", "allComplete", "activate"},
                                pg::cid::Sprite);
        PlaceRecord record;
        record.character = shapeRecord;
        SObject* node = place(&player, offStage ? nullptr : window->root.value(), record);
        node->setTimeline(movie);
        // On the stage, the node draws into the window's stage surface, as placed nodes do.
        if (!offStage)
            node->setSurface(window->root.value()->surface);
        dynamic_cast<ovrik::DisplayObject*>(object)->bindNode(node);
        names.emplace_back(object, name);
        return object;
    }
    std::string nameOf(const ovrik::ScriptObject* object) const
    {
        for (const auto& [known, name] : names) {
            if (known == object)
                return name;
        }
        return "?";
    }

    DisplayList* window = nullptr;
    SCharacter* shapeRecord = nullptr;
    std::vector<std::pair<const ovrik::ScriptObject*, std::string>> names;
    std::vector<std::string> delivered;
    std::function<void(ovrik::ScriptObject* receiver)> onDeliver;
};

class BroadcastWithoutDebuggerTest : public BroadcastTest {
protected:
    BroadcastWithoutDebuggerTest()
        : BroadcastTest(false)
    {
    }
};

// "render" reaches the stage's listeners that are on a stage and that one of the given
// contexts may reach, never nests, and counts registrations from SWF 10 only.
TEST_F(BroadcastTest, RenderGoesToReachableListenersOnTheStageOnce)
{
    SecurityContext& stranger = *test::newTestContext(player, "http://stranger.example/movie.swf", 10);
    ovrik::ScriptObject* shown = dispatcher("shown");
    ovrik::ScriptObject* hidden = dispatcher("hidden", true);
    ovrik::ScriptObject* foreign = dispatcher("foreign");
    addRenderListener(window, shown, &context);
    addRenderListener(window, hidden, &context);
    addRenderListener(window, foreign, &stranger);
    SecurityContext* contexts[] = {&context};
    onDeliver = [&](ovrik::ScriptObject*) { core->renderEvent(core->getStage(), contexts, 1); };
    core->renderEvent(core->getStage(), contexts, 1);
    EXPECT_EQ(delivered, std::vector<std::string>{"render shown"}) << "the nested render did nothing";
    EXPECT_FALSE(core->renderEventActive());
    delivered.clear();
    core->renderEvent(core->getStage(), nullptr, 0);
    EXPECT_TRUE(delivered.empty()) << "no contexts, no receivers";

    for (const int version : {10, 9}) {
        player.version().setCurrentSwfVersion(version);
        addRenderListener(window, shown, &context);
        removeRenderListener(window, shown, &context);
        delivered.clear();
        onDeliver = nullptr;
        core->renderEvent(core->getStage(), contexts, 1);
        EXPECT_EQ(delivered.size(), version == 10 ? 1u : 0u) << "SWF " << version;
        removeRenderListener(window, shown, &context);
    }
}

// The frame broadcasts: receivers fixed when the broadcast starts, a throwing listener
// reported while the rest still run.
TEST_F(BroadcastTest, FrameBroadcastsFixTheirReceiversAndSurviveAThrowingListener)
{
    ovrik::ScriptObject* first = dispatcher("first");
    ovrik::ScriptObject* second = dispatcher("second");
    ovrik::ScriptObject* late = dispatcher("late");
    DisplayList::addListenerRef(window->enterFrameListeners, first);
    DisplayList::addListenerRef(window->enterFrameListeners, second);
    onDeliver = [&](ovrik::ScriptObject* receiver) {
        if (receiver == first) {
            DisplayList::addListenerRef(window->enterFrameListeners, late);
            core->movieToplevel()->throwTypeError(1009);
        }
    };
    core->enterFrameEvent(window);
    EXPECT_EQ(delivered, (std::vector<std::string>{"enterFrame first", "enterFrame second"}));
    EXPECT_TRUE(traced("Error #1009"));
    delivered.clear();
    onDeliver = nullptr;
    core->enterFrameEvent(window);
    EXPECT_EQ(delivered, (std::vector<std::string>{"enterFrame first", "enterFrame second", "enterFrame late"}));
}

// A frame broadcast holds its window while its listeners run; the full-screen event
// carries its flag to the stage.
TEST_F(BroadcastTest, BroadcastsHoldTheirWindowAndFullScreenCarriesItsFlag)
{
    ovrik::ScriptObject* first = dispatcher("first");
    DisplayList::addListenerRef(window->exitFrameListeners, first);
    std::vector<DisplayList*> held;
    onDeliver = [&](ovrik::ScriptObject*) { held.push_back(core->broadcastHold()); };
    core->exitFrameEvent(window);
    EXPECT_EQ(held, std::vector<DisplayList*>{window});
    EXPECT_EQ(core->broadcastHold(), nullptr);

    // The stage's own listener sees each full-screen event with its flag.
    std::vector<std::string> flags;
    auto* stage = dynamic_cast<ovrik::EventDispatcherObject*>(core->getStage());
    ASSERT_NE(stage, nullptr);
    ovrik::ClassClosure* functionClass = core->movieToplevel()->functionClass();
    auto* listener = new (gc(), functionClass->ivtable()) BroadcastListener(functionClass->ivtable(),
                                                                           functionClass->prototypePtr());
    auto* stageContext =
        new (gc()) ovrik::PlayerCodeContext(movie, static_cast<ovrik::DomainEnv*>(movie->domainEnvironment));
    ASSERT_EQ(core->callInFrame(stageContext,
                                [&] { stage->addListener(core->internStringLatin1("fullScreen"), listener, false, 0, false); }),
              nullptr);
    g_onBroadcast = [&](const std::string& type, ovrik::ScriptObject*) {
        const ovrik::Atom flag = core->movieToplevel()->getPublicProperty(g_broadcastEvent->atom(),
                                                                          core->internStringLatin1("fullScreen"));
        flags.push_back(type + (flag == ovrik::trueAtom ? " on" : " off") +
                        (g_broadcastEvent->get_bubbles() || g_broadcastEvent->get_cancelable() ? " flagged" : ""));
    };
    core->fullScreenEvent(core->getStage(), true);
    core->fullScreenEvent(core->getStage(), false);
    core->fullScreenEvent(nullptr, true);
    EXPECT_EQ(flags, (std::vector<std::string>{"fullScreen on", "fullScreen off"}));
}

// The player's weak lists: growth, activate broadcasts, and a movie's release.
TEST_F(BroadcastTest, PlayerListsGrowBroadcastAndForgetAnUnloadedMoviesDispatchers)
{
    Gelmo::List<void*>& list = core->activateListeners();
    ovrik::ScriptObject* kept = dispatcher("kept");
    ASSERT_EQ(list.length(), 1u) << "its listener registered it";
    list.removeAt(0);
    for (int i = 0; i < 128; ++i)
        addWeakDispatcher(list, kept);
    EXPECT_EQ(list.capacity(), 128u);
    addWeakDispatcher(list, kept);
    EXPECT_EQ(list.capacity(), 192u) << "the 129th registration";
    while (list.length())
        list.removeAt(0);

    ScriptPlayer* other = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
        ScriptPlayer(&player);
    otherMovie = other;
    addWeakDispatcher(list, kept);
    ovrik::ScriptObject* theirs = dispatcher("theirs");
    dynamic_cast<ovrik::DisplayObject*>(theirs)->node()->setTimeline(other);
    ovrik::ScriptObject* stranger = dispatcher("stranger");
    removeWeakDispatcher(&player, list, stranger);
    removeWeakDispatcher(&player, list, stranger);
    EXPECT_EQ(list.length(), 2u) << "removing what is not registered changes nothing";
    core->activateEvent(true);
    core->activateEvent(false);
    EXPECT_EQ(delivered, (std::vector<std::string>{"activate kept", "activate theirs"}));
    player.playerTimers().releaseMovie(other);
    ASSERT_EQ(list.length(), 1u);
    EXPECT_EQ(static_cast<Gelmo::GCWeakRef*>(list.get(0))->get(), kept);
}

// A released movie's display objects hear no more frame events; the others do.
TEST_F(BroadcastTest, AReleasedMoviesFrameListenersAreNotCalled)
{
    ScriptPlayer* other = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
        ScriptPlayer(&player);
    otherMovie = other;
    ovrik::ScriptObject* kept = dispatcher("kept");
    ovrik::ScriptObject* theirs = dispatcher("theirs");
    dynamic_cast<ovrik::DisplayObject*>(theirs)->node()->setTimeline(other);
    for (Gelmo::List<void*>* registry :
         {&window->enterFrameListeners, &window->frameConstructedListeners, &window->exitFrameListeners}) {
        DisplayList::addListenerRef(*registry, kept);
        DisplayList::addListenerRef(*registry, theirs);
    }
    auto frameEvents = [&] {
        delivered.clear();
        core->enterFrameEvent(window);
        core->frameConstructedEvent(window);
        core->exitFrameEvent(window);
        return delivered;
    };
    EXPECT_EQ(frameEvents(), (std::vector<std::string>{"enterFrame kept", "enterFrame theirs", "frameConstructed kept",
                                                       "frameConstructed theirs", "exitFrame kept", "exitFrame theirs"}));
    // The movie's window is one of the player's display lists, as a loaded movie's is.
    player.m_displayLists.make({[](CorePlayer& p) {
                                    return new (p.gc(), Gelmo::GCAllocFlags::ContainsPointers) DisplayListManager(p.gc());
                                },
                                [](DisplayListManager* manager) { delete manager; }},
                               player);
    player.m_displayLists->add(window);
    player.playerTimers().releaseMovie(other);
    EXPECT_EQ(frameEvents(), (std::vector<std::string>{"enterFrame kept", "frameConstructed kept", "exitFrame kept"}));
}

__attribute__((noinline)) void addCollectedListener(ovrik::PlayerAvmCore* core)
{
    core->addAllCompleteListener(core->movieToplevel()->objectClass()->createInstance());
}

// "allComplete" with a debugger: a collected listener leaves the list and the next is
// still called.
TEST_F(BroadcastTest, AllCompleteDropsCollectedListenersAndCallsTheRest)
{
    addCollectedListener(core);
    ovrik::ScriptObject* kept = dispatcher("kept");
    core->addAllCompleteListener(kept);
    coretest::collectWithCleanStack(gc());
    core->allCompleteEvent(kept);
    EXPECT_EQ(delivered, std::vector<std::string>{"allComplete kept"});
    EXPECT_EQ(core->allCompleteListenerCount(), 1u);
}

TEST_F(BroadcastWithoutDebuggerTest, AllCompleteNeedsADebugger)
{
    core->addAllCompleteListener(dispatcher("kept"));
    core->allCompleteEvent(nullptr);
    EXPECT_EQ(core->allCompleteListenerCount(), 0u);
    EXPECT_TRUE(delivered.empty());
}

} // namespace
} // namespace vello::test
