// Definitions by name, class aliases and the package functions, over a movie of our own
// played headless on the Linux host: its module defines a.b.C, a.b.D and a class whose
// script fails to initialise, and its document constructor traces what its lookups,
// its alias and an authoring-only call gave. Each test loads the movie and runs its
// checks in the name of the movie's code, right after the movie's block was read.
#include "api/display-compiled/playerglobal_module.h"
#include "player/host/CTGlobals.h"
#include "player/host/LinuxPlayer.h"
#include "player/host/PlayerEntry.h"
#include "player/movie/ScriptPlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "testsupport/CollectorFixture.h"
#include "testsupport/CoreTestSupport.h"
#include "testsupport/MovieFile.h"

#include "vm/abc/Domain.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/Multiname.h"
#include "vm/core/String.h"
#include "vm/core/Traits.h"
#include "vm/core/TryFrame.h"
#include "vm/core/VTable.h"

#include "memory/GCHeap.h"
#include "memory/RuntimeClocks.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/HeadlessBackend.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vello;
using ovrik::Atom;

constexpr uint64_t kStartNanoseconds = 100'000'000'000;
constexpr uint64_t kRunNanoseconds = 500'000'000;
constexpr uint64_t kNanosecondsPerSecond = 1'000'000'000;

class RecordingTrace final : public ovrik::TraceOutput {
public:
    void traceLine(const char* line) override { lines.emplace_back(line); }
    std::vector<std::string> lines;
};

struct LookupRun;

// The Linux host; with a recording trace its cores' lines are recorded instead of
// going to the player's own trace output.
class LookupPlayer final : public LinuxPlayer {
public:
    LookupPlayer(CoreGlobals* globals, Gelmo::GC* gc, RecordingTrace* recording)
        : LinuxPlayer(globals, gc, false)
        , m_recording(recording)
    {
    }
    ovrik::TraceOutput* playerTraceOutput() override
    {
        return m_recording ? m_recording : LinuxPlayer::playerTraceOutput();
    }

private:
    RecordingTrace* m_recording;
};

// One headless run of the movie, and the way to its code.
struct LookupRun {
    // Run in the name of the movie's code once its block is read, before any frame.
    std::function<void(LookupRun&)> inMovie;
    // Run right after, outside any script frame.
    std::function<void(LookupRun&)> outsideScripts;
    bool recordTrace = true;
    bool stderrTrace = false;
    // What the checks in the movie's name keep for the checks outside.
    Atom kept = ovrik::undefinedAtom;
    int32_t traceMode = 0;

    RecordingTrace trace;
    CTGlobals* globals = nullptr;
    LookupPlayer* player = nullptr;
    ScriptPlayer* root = nullptr;

    ovrik::PlayerAvmCore* core() const { return static_cast<ovrik::PlayerAvmCore*>(player->avmCore()); }
    ovrik::PlayerToplevel* toplevel() const { return core()->movieToplevel(); }
    ovrik::DomainEnv* movieEnv() const { return static_cast<ovrik::DomainEnv*>(root->domainEnvironment); }
    ovrik::String* str(const char* text) const { return core()->internConstantString(text); }
    std::string text(Atom value) const { return coretest::text(core()->atomToString(value)); }

    // What `call` gave as text, or the text of the error it threw.
    std::string outcome(const std::function<Atom()>& call) const
    {
        ovrik::ExceptionRecord* caught = nullptr;
        Atom result = ovrik::undefinedAtom;
        {
            ovrik::TryFrame attempt(core());
            try {
                result = call();
                attempt.leave();
            } catch (const ovrik::ScriptException&) {
                caught = attempt.restoreForCatch();
            }
        }
        return text(caught ? caught->atom() : result);
    }
    // The package function `qualifiedName` called with `args`.
    Atom call(const char* qualifiedName, std::vector<Atom> args) const
    {
        const Atom function = toplevel()->resolveDefinitionByName(movieEnv(), str(qualifiedName));
        Atom argv[8] = {ovrik::nullObjectAtom};
        for (size_t i = 0; i < args.size(); ++i)
            argv[i + 1] = args[i];
        return ovrik::atomPtr<ovrik::ScriptObject>(function)->call(int32_t(args.size()), argv);
    }
    // `body` in the name of code of `domainEnv` (a domain of the movie's toplevel).
    void inDomain(ovrik::DomainEnv* domainEnv, const std::function<void()>& body) const
    {
        auto* context = new (player->gc()) ovrik::PlayerCodeContext(root, domainEnv);
        if (ovrik::ExceptionRecord* failure = core()->callInFrame(context, body))
            ADD_FAILURE() << "uncaught: " << text(failure->atom());
    }
};

class LoadingDelegate final : public platform::ApplicationDelegate {
public:
    explicit LoadingDelegate(LookupRun& run)
        : m_run(run)
    {
    }

    bool didFinishLaunching(platform::Application&) override
    {
        platform::processVirtualClock()->advanceTo(kStartNanoseconds);
        Gelmo::setTimerSource(nullptr);
        auto* player = static_cast<LookupPlayer*>(m_run.globals->createPlayer(nullptr));
        m_run.player = player;
        runPlayerEntry(player, [&] {
            SecurityHolder noRequester;
            // The movie is the application's initial content.
            player->setEmbeddedMovie(swftest::readFile(TARMO_LOOKUP_MOVIE));
            const std::string url = LinuxPlayer::initialContentUrl();
            player->movieLoading().loadRootMovie(url.c_str(), false, 0, noRequester, nullptr);
            ScriptPlayer* root = player->m_rootMovie;
            if (!root || !root->loaded)
                return;
            m_run.root = root;
            if (!player->avmCore())
                return;
            if (m_run.inMovie)
                m_run.inDomain(m_run.movieEnv(), [&] { m_run.inMovie(m_run); });
            if (m_run.outsideScripts)
                m_run.outsideScripts(m_run);
        });
        return true;
    }

private:
    LookupRun& m_run;
};

LookupRun* g_run = nullptr;

// Plays the movie for half a virtual second with `run`'s settings and checks.
void play(LookupRun& run)
{
    if (Gelmo::GCHeap::instance())
        Gelmo::GCHeap::destroy();
    ASSERT_TRUE(Gelmo::GCHeap::create({}));
    ovrik::PlayerAvmCore::setPlayerGlobalBinding(&ovrik::playerglobal::bindingInfo());
    g_run = &run;
    {
        auto globals = std::make_unique<CTGlobals>();
        globals->factories.player = [](CoreGlobals& owner, Gelmo::GC* gc) -> CorePlayer* {
            return new LookupPlayer(&owner, gc, g_run->recordTrace ? &g_run->trace : nullptr);
        };
        globals->init();
        globals->stderrTrace = run.stderrTrace;
        globals->traceMode = run.traceMode;
        run.globals = globals.get();
        platform::HeadlessConfig config;
        config.log = [](const std::string&) {};
        platform::InputScript script;
        script.endNanoseconds = kStartNanoseconds + kRunNanoseconds;
        platform::HeadlessBackend backend(config, std::move(script));
        const int code = platform::applicationMain(0, nullptr, backend, nullptr,
                                                   [&run](platform::Application&) -> std::unique_ptr<platform::ApplicationDelegate> {
                                                       return std::make_unique<LoadingDelegate>(run);
                                                   });
        EXPECT_EQ(code, 0);
        Gelmo::setTimerSource(nullptr);
        EXPECT_NE(run.player, nullptr);
        EXPECT_NE(run.root, nullptr);
        if (run.player) {
            run.player->shutdown();
            CorePlayer::destroy(run.player);
        }
        while (globals->playerRefCount > 0)
            globals->release();
    }
    g_run = nullptr;
    ovrik::PlayerAvmCore::setPlayerGlobalBinding(nullptr);
    Gelmo::GCHeap::destroy();
}

const std::vector<std::string> kDocumentLines = {
    "Sprite [class Sprite]",
    "C [class C]",
    "alias true [class C]",
    "BKExecute IllegalOperationError: Error #2013: Feature can only be used in Vello Authoring.",
};

TEST(LookupMovieTest, TheDocumentConstructorTracesItsLookupsItsAliasAndTheAuthoringRefusal)
{
    LookupRun run;
    play(run);
    EXPECT_EQ(run.trace.lines, kDocumentLines);
}

TEST(LookupMovieTest, NamesResolveToDefinitionsOfTheMovieDomainAndItsBases)
{
    LookupRun run;
    run.inMovie = [](LookupRun& r) {
        ovrik::PlayerToplevel* toplevel = r.toplevel();
        ovrik::DomainEnv* env = r.movieEnv();
        struct Case {
            const char* name;
            std::string outcome;
        };
        const Case cases[] = {
            {"a.b.C", "[class C]"},
            {"a.b::C", "[class C]"},
            {"vello.display.Sprite", "[class Sprite]"},
            {"Vector.<String>", "[class Vector.<String>]"},
            {"Vector.<a.b.C>", "[class Vector.<a.b::C>]"},
            {"__AS3__.vec.Vector.<int>", "[class Vector.<int>]"},
            {"Vector.<Vector.<a.b::D>>", "[class Vector.<__AS3__.vec::Vector.<a.b::D>>]"},
            {"Vector.<Nope>", "ReferenceError: Error #1065: Variable Nope is not defined."},
            {"Nope", "ReferenceError: Error #1065: Variable Nope is not defined."},
            {"a.b.Nope", "ReferenceError: Error #1065: Variable a.b::Nope is not defined."},
            // Not the Vector form: the bare name is looked up as any other, and the
            // class is no public definition.
            {"Vector", "ReferenceError: Error #1065: Variable Vector is not defined."},
            {"a.b.Broken", "TypeError: Error #1010: A term is undefined and has no properties."},
            // A function of the built-in library's entry script, the one that makes Object.
            {"isNaN", "function Function() {}"},
            {nullptr, "ArgumentError: Error #1507: Argument name cannot be null."},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(r.outcome([&] { return toplevel->resolveDefinitionByName(env, c.name ? r.str(c.name) : nullptr); }),
                      c.outcome)
                << (c.name ? c.name : "null");
        }
        // One class whatever the separator, and the one SymbolClass names find.
        const Atom dotted = toplevel->resolveDefinitionByName(env, r.str("a.b.C"));
        EXPECT_EQ(toplevel->resolveDefinitionByName(env, r.str("a.b::C")), dotted);
        ovrik::ClassClosure* c = r.core()->findClassByName("a.b.C", env);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->atom(), dotted);
        // Vector names are type applications of their element.
        Atom element[1] = {c->atom()};
        EXPECT_EQ(toplevel->resolveDefinitionByName(env, r.str("Vector.<a.b.C>")),
                  toplevel->builtinClass(ovrik::BuiltinClassId::Vector)->applyTypeArgs(1, element));
        Atom string[1] = {toplevel->stringClass()->atom()};
        EXPECT_EQ(toplevel->resolveDefinitionByName(env, r.str("Vector.<String>")),
                  toplevel->builtinClass(ovrik::BuiltinClassId::Vector)->applyTypeArgs(1, string));
        // The domain without an environment has nothing to search.
        EXPECT_EQ(r.outcome([&] { return toplevel->resolveDefinitionByName(nullptr, r.str("a.b.C")); }),
                  "ReferenceError: Error #2131: Definition a.b::C cannot be found.");
        // The running code's domain is the movie's.
        EXPECT_EQ(r.call("vello.utils.getDefinitionByName", {ovrik::stringAtom(r.str("a.b::D"))}),
                  toplevel->resolveDefinitionByName(env, r.str("a.b.D")));
        r.kept = toplevel->resolveDefinitionByName(env, r.str("vello.utils.getDefinitionByName"));
    };
    run.outsideScripts = [](LookupRun& r) {
        ovrik::PlayerToplevel* toplevel = r.toplevel();
        ASSERT_TRUE(ovrik::isObject(r.kept));
        Atom argv[2] = {ovrik::nullObjectAtom, ovrik::stringAtom(r.str("a.b.C"))};
        EXPECT_EQ(ovrik::atomPtr<ovrik::ScriptObject>(r.kept)->call(1, argv), ovrik::nullObjectAtom);
        EXPECT_EQ(toplevel->resolveDefinitionInCallerDomain(r.str("a.b.C")), ovrik::nullObjectAtom);
    };
    play(run);
}

TEST(LookupMovieTest, ClassLookupsRefuseDefinitionsThatAreNoClass)
{
    LookupRun run;
    run.inMovie = [](LookupRun& r) {
        ovrik::PlayerToplevel* toplevel = r.toplevel();
        ovrik::DomainEnv* env = r.movieEnv();
        struct Case {
            const char* name;
            std::string outcome;
            bool classFound;
        };
        const Case cases[] = {
            {"a.b.D", "[class D]", true},
            {"vello.utils.getTimer", "ReferenceError: Error #1014: Class vello.utils::getTimer could not be found.", false},
            {"Nope", "ReferenceError: Error #1065: Variable Nope is not defined.", false},
            {"Vector.<a.b.D>", "[class Vector.<a.b::D>]", false},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(r.outcome([&] { return toplevel->getClassByName(env, r.str(c.name))->atom(); }), c.outcome) << c.name;
            EXPECT_EQ(r.outcome([&] { return toplevel->getClassByNameInCaller(r.str(c.name))->atom(); }), c.outcome)
                << c.name;
            // SymbolClass names: a class or nothing, never an error, never a Vector.
            EXPECT_EQ(r.core()->findClassByName(c.name, env) != nullptr, c.classFound) << c.name;
        }
    };
    play(run);
}

TEST(LookupMovieTest, ADefinitionExistsWhenItsScriptInitialisesAndEveryPartResolves)
{
    LookupRun run;
    run.inMovie = [](LookupRun& r) {
        struct Case {
            const char* name;
            bool exists;
        };
        const Case cases[] = {
            {"a.b.C", true},
            {"a.b::D", true},
            {"Vector.<a.b.C>", true},
            {"__AS3__.vec.Vector.<a.b.C>", true},
            {"nope.Vector.<a.b.C>", false},
            {"Vector.<Nope>", false},
            {"Nope", false},
            {"a.b.Broken", false},
            {nullptr, false},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(r.toplevel()->hasDefinitionByName(r.movieEnv(), c.name ? r.str(c.name) : nullptr), c.exists)
                << (c.name ? c.name : "null");
        }
    };
    play(run);
}

// The class-side and instance-side alias of a class.
struct AliasView {
    std::string ofClass;
    std::string ofInstance;
};

TEST(LookupMovieTest, AnAliasNamesTheClassLastRegisteredForItInTheDomainAndToplevelWide)
{
    LookupRun run;
    run.inMovie = [](LookupRun& r) {
        ovrik::PlayerToplevel* toplevel = r.toplevel();
        ovrik::ClassClosure* c = r.core()->findClassByName("a.b.C", r.movieEnv());
        ovrik::ClassClosure* d = r.core()->findClassByName("a.b.D", r.movieEnv());
        ASSERT_TRUE(c && d);
        auto aliasOf = [&](Atom value) {
            ovrik::String* alias = toplevel->getAliasName(value);
            return alias ? coretest::text(alias) : std::string("null");
        };
        toplevel->registerClassAlias(r.str("A"), c);
        EXPECT_EQ(aliasOf(c->atom()), "A");
        toplevel->registerClassAlias(r.str("A"), d);
        EXPECT_EQ(toplevel->getClassByAlias(r.str("A")), d);
        EXPECT_EQ(toplevel->getClassForAlias(r.str("A")), d);
        // The text counts, not the String.
        EXPECT_EQ(toplevel->lookupClassAlias(r.core()->newStringLatin1("A"), false), d->atom());
        EXPECT_EQ(aliasOf(c->atom()), "null");
        ovrik::ScriptObject* instance = toplevel->constructObject(d, "");
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(aliasOf(d->atom()), "A");
        EXPECT_EQ(aliasOf(instance->atom()), "A");
        EXPECT_EQ(coretest::text(toplevel->aliasOfTraits(d->traits()->itraits())), "A");
        EXPECT_EQ(coretest::text(toplevel->aliasOfTraits(c->traits()->itraits())), "");
        EXPECT_EQ(toplevel->getClassForAlias(r.str("unknown")), toplevel->objectClass());

        struct Case {
            const char* what;
            std::function<Atom()> call;
            std::string outcome;
        };
        const Case cases[] = {
            {"a null class first", [&] { toplevel->registerClassAlias(nullptr, nullptr); return ovrik::undefinedAtom; },
             "TypeError: Error #2007: Parameter classObject must be non-null."},
            {"then a null alias", [&] { toplevel->registerClassAlias(nullptr, c); return ovrik::undefinedAtom; },
             "TypeError: Error #2007: Parameter aliasName must be non-null."},
            {"an empty alias", [&] { toplevel->registerClassAlias(r.str(""), c); return ovrik::undefinedAtom; },
             "ArgumentError: Error #2085: Parameter aliasName must be non-empty string."},
            {"reading a null alias", [&] { return toplevel->getClassByAlias(nullptr)->atom(); },
             "TypeError: Error #2007: Parameter aliasName must be non-null."},
            {"reading an empty alias", [&] { return toplevel->getClassByAlias(r.str(""))->atom(); },
             "ArgumentError: Error #2085: Parameter aliasName must be non-empty string."},
            {"reading an unknown alias", [&] { return toplevel->getClassByAlias(r.str("unknown"))->atom(); },
             "ReferenceError: Error #1014: Class unknown could not be found."},
            {"the alias of undefined", [&] { return ovrik::stringAtom(toplevel->getAliasName(ovrik::undefinedAtom)); },
             "TypeError: Error #1010: A term is undefined and has no properties."},
            {"the alias of null", [&] { return ovrik::stringAtom(toplevel->getAliasName(ovrik::nullObjectAtom)); },
             "null"},
            {"the natives", [&] {
                 r.call("vello.net.registerClassAlias", {ovrik::stringAtom(r.str("N")), c->atom()});
                 return r.call("vello.net.getClassByAlias", {ovrik::stringAtom(r.str("N"))});
             },
             "[class C]"},
        };
        for (const Case& k : cases)
            EXPECT_EQ(r.outcome(k.call), k.outcome) << k.what;
    };
    play(run);
}

TEST(LookupMovieTest, AnAliasOfAChildDomainIsItsOwnAndReachesOtherDomainsToplevelWide)
{
    LookupRun run;
    run.inMovie = [](LookupRun& r) {
        ovrik::PlayerToplevel* toplevel = r.toplevel();
        ovrik::PlayerAvmCore* core = r.core();
        ovrik::DomainEnv* movieEnv = r.movieEnv();
        ovrik::DomainEnv* child = ovrik::DomainEnv::create(core, ovrik::Domain::create(core, movieEnv->domain()), movieEnv);
        child->setToplevel(toplevel);
        ovrik::DomainEnv* other = core->newMovieDomainEnv();
        ASSERT_NE(other, nullptr);
        ovrik::ClassClosure* c = core->findClassByName("a.b.C", movieEnv);
        ovrik::ClassClosure* d = core->findClassByName("a.b.D", movieEnv);
        ASSERT_TRUE(c && d);
        auto classFrom = [&](ovrik::DomainEnv* env) {
            std::string found;
            r.inDomain(env, [&] { found = r.outcome([&] { return toplevel->getClassByAlias(r.str("B"))->atom(); }); });
            return found;
        };
        r.inDomain(child, [&] { toplevel->registerClassAlias(r.str("B"), c); });
        EXPECT_EQ(classFrom(child), "[class C]");
        EXPECT_EQ(classFrom(other), "[class C]") << "toplevel-wide";
        // Another domain's registration replaces the toplevel-wide entry, not the
        // child's own.
        r.inDomain(other, [&] { toplevel->registerClassAlias(r.str("B"), d); });
        EXPECT_EQ(classFrom(other), "[class D]");
        EXPECT_EQ(classFrom(child), "[class C]");
        EXPECT_EQ(classFrom(movieEnv), "[class D]") << "the base domain registered nothing";
        // A registration of the base domain is seen from the child below it.
        r.inDomain(movieEnv, [&] { toplevel->registerClassAlias(r.str("E"), d); });
        std::string seen;
        r.inDomain(child, [&] {
            seen = r.outcome([&] { return toplevel->lookupClassAlias(r.str("E"), false); });
            EXPECT_TRUE(ovrik::isUndefined(toplevel->lookupClassAlias(r.str("E"), true)));
        });
        EXPECT_EQ(seen, "[class D]");
    };
    run.outsideScripts = [](LookupRun& r) {
        // Without running code lookups fall back to the toplevel-wide entry and a
        // registration has no domain to go to.
        ovrik::PlayerToplevel* toplevel = r.toplevel();
        EXPECT_EQ(r.text(toplevel->lookupClassAlias(r.str("B"), false)), "[class D]");
        EXPECT_TRUE(ovrik::isUndefined(toplevel->lookupClassAlias(r.str("B"), true)));
        EXPECT_EQ(r.outcome([&] {
                      toplevel->registerClassAlias(r.str("F"), toplevel->objectClass());
                      return ovrik::undefinedAtom;
                  }),
                  "SecurityError: Error #2000: No active security context.");
    };
    play(run);
}

// Registers a Vector type nothing else holds under `alias`.
__attribute__((noinline)) void registerCollectableClass(LookupRun& r, const char* alias)
{
    const Atom vector = r.toplevel()->resolveDefinitionByName(r.movieEnv(), r.str("Vector.<a.b.D>"));
    r.toplevel()->registerClassAlias(r.str(alias), ovrik::atomPtr<ovrik::ClassClosure>(vector));
}

TEST(LookupMovieTest, AnAliasWhoseClassWasCollectedNamesNoClass)
{
    LookupRun run;
    run.inMovie = [](LookupRun& r) {
        registerCollectableClass(r, "gone");
        coretest::collectWithCleanStack(r.player->gc());
        EXPECT_EQ(r.outcome([&] { return r.toplevel()->getClassByAlias(r.str("gone"))->atom(); }),
                  "ReferenceError: Error #1014: Class gone could not be found.");
    };
    play(run);
}

// Runs the authoring script for a lookup by name; only its environment holds its
// global afterwards.
__attribute__((noinline)) void initialiseByName(LookupRun& r, const char* name)
{
    ovrik::Multiname parsed;
    r.toplevel()->parseQualifiedName(r.str(name), parsed);
    r.toplevel()->lookupDefinitionScript(r.movieEnv(), parsed);
}

TEST(LookupMovieTest, AScriptGlobalMadeForALookupByNameOutlivesAZeroCountReap)
{
    LookupRun run;
    run.inMovie = [](LookupRun& r) {
        initialiseByName(r, "quenby.utils.BKExecute");
        ovrik::test::reapWithScrubbedStack(r.player->gc());
        EXPECT_EQ(r.outcome([&] { return r.call("quenby.utils.BKExecute", {ovrik::stringAtom(r.str("x"))}); }),
                  "IllegalOperationError: Error #2013: Feature can only be used in Vello Authoring.");
    };
    play(run);
    EXPECT_EQ(run.trace.lines, kDocumentLines) << "the document reaches the same script";
}

TEST(LookupMovieTest, GetTimerCountsTheToplevelsMillisecondsOnTheVirtualClock)
{
    LookupRun run;
    run.inMovie = [](LookupRun& r) {
        const int32_t first = ovrik::AvmCore::toInt32(r.call("vello.utils.getTimer", {}));
        EXPECT_GE(first, 0);
        EXPECT_LT(first, 100) << "the toplevel was made as the movie loaded";
        platform::VirtualClock* clock = platform::processVirtualClock();
        clock->advanceBy(kNanosecondsPerSecond);
        const int32_t second = ovrik::AvmCore::toInt32(r.call("vello.utils.getTimer", {}));
        EXPECT_EQ(second - first, 1000);
    };
    play(run);
}

TEST(LookupMovieTest, WatsonAndTheAuthoringFunctionsAnswerAsThePlayerDoes)
{
    LookupRun run;
    run.inMovie = [](LookupRun& r) {
        EXPECT_EQ(r.call("watson", {ovrik::makeIntAtom(5)}), ovrik::falseAtom);
        // SWF 11 content keeps the behaviour the number names.
        EXPECT_EQ(r.call("watson", {ovrik::makeIntAtom(2272123)}), ovrik::trueAtom);
        const std::string refusal = "IllegalOperationError: Error #2013: Feature can only be used in Vello Authoring.";
        struct Case {
            const char* name;
            std::vector<Atom> args;
        };
        const Case cases[] = {
            {"quenby.utils.BKExecute", {ovrik::stringAtom(r.str("x"))}},
            {"quenby.utils.BKEndCommand", {ovrik::trueAtom, ovrik::stringAtom(r.str("x"))}},
        };
        for (const Case& c : cases) {
            bool illegalOperation = false;
            EXPECT_EQ(r.outcome([&] {
                          ovrik::ExceptionRecord* caught = nullptr;
                          {
                              ovrik::TryFrame attempt(r.core());
                              try {
                                  r.call(c.name, c.args);
                                  attempt.leave();
                              } catch (const ovrik::ScriptException&) {
                                  caught = attempt.restoreForCatch();
                              }
                          }
                          illegalOperation = caught && r.toplevel()->isInstanceOfPlayerClass(
                                                           caught->atom(), ovrik::playerglobal::cid::IllegalOperationError);
                          return caught ? caught->atom() : ovrik::undefinedAtom;
                      }),
                      refusal)
                << c.name;
            EXPECT_TRUE(illegalOperation) << c.name;
        }
        EXPECT_EQ(r.call("vello.debugger.enterDebugger", {}), ovrik::undefinedAtom);
        EXPECT_EQ(r.call("vello.profiler.profile", {ovrik::trueAtom}), ovrik::undefinedAtom);
        EXPECT_EQ(r.call("vello.profiler.showRedrawRegions", {ovrik::trueAtom}), ovrik::undefinedAtom);
    };
    play(run);
}

TEST(LookupMovieTest, TheTypeNameFunctionsAnswerWhatTheBuiltInLibraryAnswers)
{
    LookupRun run;
    run.inMovie = [](LookupRun& r) {
        ovrik::ClassClosure* c = r.core()->findClassByName("a.b.C", r.movieEnv());
        ASSERT_NE(c, nullptr);
        const Atom flags = r.toplevel()->resolveDefinitionByName(r.movieEnv(), r.str("ovrik.VELLO10_FLAGS"));
        struct Case {
            const char* forwarder;
            const char* builtin;
            std::vector<Atom> extra;
        };
        const Case cases[] = {
            {"vello.utils.getQualifiedClassName", "ovrik.getQualifiedClassName", {}},
            {"vello.utils.getQualifiedSuperclassName", "ovrik.getQualifiedSuperclassName", {}},
            // No alias is registered for C, so the description is the built-in one.
            {"vello.utils.describeType", "ovrik.describeType", {flags}},
        };
        for (const Case& k : cases) {
            std::vector<Atom> builtinArgs = {c->atom()};
            builtinArgs.insert(builtinArgs.end(), k.extra.begin(), k.extra.end());
            EXPECT_EQ(r.outcome([&] { return r.call(k.forwarder, {c->atom()}); }),
                      r.outcome([&] { return r.call(k.builtin, builtinArgs); }))
                << k.forwarder;
        }
    };
    play(run);
}

TEST(LookupMovieTest, ThePlayersTraceOutputWritesToStandardErrorWhileTheTraceLogIsOn)
{
    struct Case {
        const char* what;
        bool stderrTrace;
        int32_t traceMode;
        bool written;
    };
    const Case cases[] = {
        {"stderrTrace", true, 0, true},
        {"traceMode", false, 1, true},
        {"both clear", false, 0, false},
    };
    for (const Case& c : cases) {
        LookupRun run;
        run.recordTrace = false;
        run.stderrTrace = c.stderrTrace;
        run.traceMode = c.traceMode;
        run.inMovie = [](LookupRun& r) {
            r.call("trace", {ovrik::makeIntAtom(1), ovrik::makeIntAtom(2), ovrik::nullObjectAtom});
        };
        testing::internal::CaptureStderr();
        play(run);
        const std::string written = testing::internal::GetCapturedStderr();
        std::string expected = "1 2 null\n";
        for (const std::string& line : kDocumentLines)
            expected += line + "\n";
        EXPECT_EQ(written.find(expected) != std::string::npos, c.written) << c.what << ": " << written;
        EXPECT_EQ(written.find("1 2 null") != std::string::npos, c.written) << c.what;
    }
}

} // namespace
