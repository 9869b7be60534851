// The game's compiled module as the player finds it: the movie's only ABC tag is the
// stub that names the module by the digest of its block, and the block read through that
// stub builds on the built-in and player-global blocks, whose classes its scripts extend.
// The player-global block is read as the player reads it: into a domain of its own on the
// built-in domain, for the player's API versions.
#include "testsupport/MovieFile.h"
#include "testsupport/CoreTestSupport.h"
#include "testsupport/PlayerApiVersions.h"

#include "api/display-compiled/playerglobal_module.h"
#include "game/game_module.h"
#include "vm/library/BuiltinStartup.h"
#include "vm/library/builtin_module.h"

#include "vm/abc/AbcBuffer.h"
#include "vm/abc/AbcEnv.h"
#include "vm/abc/AbcReader.h"
#include "vm/abc/Domain.h"
#include "vm/abc/PoolObject.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/XMLObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/CodeContext.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/Multiname.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/ExecCore.h"
#include "vm/exec/LazyValueTable.h"
#include "vm/exec/ScriptEnv.h"
#include "vm/exec/glue/ScriptGlobals.h"

#include <algorithm>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

namespace b = ovrik::builtin;
namespace pg = ovrik::playerglobal;
namespace g = ovrik::game;
using swftest::Bytes;

// The 24 bytes after the flags and the empty name of the movie's only ABC tag.
Bytes stubOfTheMovie()
{
    swftest::PackedMovie movie;
    swftest::readPackedMovie(TARMO_GAME_MOVIE, movie);
    std::vector<const swftest::TagView*> abcTags;
    for (const swftest::TagView& tag : movie.tags)
        if (tag.code == 82 || tag.code == 72)
            abcTags.push_back(&tag);
    EXPECT_EQ(abcTags.size(), 1u);
    if (abcTags.size() != 1 || abcTags[0]->body.size() != 29) {
        ADD_FAILURE() << "the ABC tag is lazy, unnamed and carries a 24-byte stub";
        return {};
    }
    const Bytes& body = abcTags[0]->body;
    EXPECT_EQ(Bytes(body.begin(), body.begin() + 5), (Bytes{1, 0, 0, 0, 0})) << "lazy, no name";
    return Bytes(body.begin() + 5, body.end());
}

TEST(GameMovieStub, NamesTheGameModuleByTheDigestOfItsBlock)
{
    const Bytes stub = stubOfTheMovie();
    ASSERT_EQ(stub.size(), 24u);
    Bytes expected(4, 0);
    expected.insert(expected.end(), g::moduleEntry.digest, g::moduleEntry.digest + kAotDigestSize);
    EXPECT_EQ(stub, expected) << "four zero bytes, then the module's digest";
    EXPECT_EQ(stub, swftest::readFile(TARMO_GAME_STUB)) << "the movie carries the stub made with the block";
    EXPECT_TRUE(std::equal(g::abcDigest, g::abcDigest + kAotDigestSize, g::moduleEntry.digest));

    ASSERT_EQ(aotModuleTable.size(), 1u);
    EXPECT_EQ(&aotModuleTable[0], &g::moduleEntry);
    EXPECT_EQ(findAotModule(aotModuleTable, stub.data() + 4), &g::moduleEntry);
    EXPECT_EQ(g::moduleEntry.info.abcData, g::abcData);
    EXPECT_EQ(g::moduleEntry.info.abcLength, g::abcLength);
}

// A core with the built-in library in its built-in domain and a toplevel over it, the
// player's library in a domain on that one, and the game read through the movie's stub
// into a domain of its own on the player's. No script of the game has run.
class GameModuleTest : public coretest::HeapTest {
protected:
    GameModuleTest()
    {
        coretest::setPlayerApiVersions(core);
        const BuiltinStartup library = startBuiltinLibrary(core);
        toplevel = library.toplevel;
        builtinPool = library.pool;
        libraryEnv = library.domainEnv;
        // The player's library: a domain of its own on the built-in one.
        playerPool = core.parsePlayerGlobalAbc(pg::bindingInfo());
        playerEnv = DomainEnv::create(&core, playerPool->domain(), libraryEnv);
        core.preparePool(playerPool, new (gc()) CodeContext(playerEnv, nullptr));

        stub = stubOfTheMovie();
        gameEnv = DomainEnv::create(&core, Domain::create(&core, playerPool->domain()), playerEnv);
        AbcBuffer* buffer = new (gc()) AbcBuffer(stub.data(), stub.size());
        gamePool = parseAbcBlock(core.readContext(), buffer, nullptr, gameEnv->domain(), nullptr,
                                 core.currentApiMask());
        core.preparePool(gamePool, new (gc()) CodeContext(gameEnv, nullptr));
    }

    ~GameModuleTest() override
    {
        releaseLazyValues(g::moduleEntry.info);
        releaseLazyValues(pg::moduleEntry.info);
    }

    ScriptEnv* gameScript(uint32_t index) const
    {
        return gameEnv->scriptEnvOf(gamePool->scriptTraitsAt(index)->init());
    }
    ScriptEnv* playerScript(uint32_t index) const
    {
        return playerEnv->scriptEnvOf(playerPool->scriptTraitsAt(index)->init());
    }
    Namespace* package(const char* uri)
    {
        return core.internNamespace(
            core.newNamespace(core.internStringLatin1(uri), NamespaceKind::Public, core.currentApiMask()));
    }

    // ovrik.name(value, flags), called by name on the built-in entry script's global.
    Atom describe(const char* name, Atom value, uint32_t flags)
    {
        ScriptObject* global = toplevel->mainScriptEnv()->global();
        const Multiname function(package("ovrik"), core.internStringLatin1(name));
        Atom argv[] = {global->atom(), value, makeIntAtom(int32_t(flags))};
        return toplevel->callProperty(global->atom(), &function, 2, argv, global->vtable());
    }
    Atom property(Atom object, const char* name)
    {
        return atomPtr<ScriptObject>(object)->getAtomProperty(stringAtom(core.internStringLatin1(name)));
    }

    ExecCore core{gc()};
    Toplevel* toplevel = nullptr;
    PoolObject* builtinPool = nullptr;
    PoolObject* playerPool = nullptr;
    PoolObject* gamePool = nullptr;
    DomainEnv* libraryEnv = nullptr;
    DomainEnv* playerEnv = nullptr;
    DomainEnv* gameEnv = nullptr;
    Bytes stub;
    Gelmo::GCRoot m_fixtureRoot{gc(), this, sizeof(*this)};
};

TEST_F(GameModuleTest, ItsScriptsDefineTheTimelineClassesOverMovieClip)
{
    ASSERT_NE(gamePool, nullptr);
    EXPECT_EQ(gamePool->module(), &g::moduleEntry);
    EXPECT_EQ(gamePool->classCount(), g::classCount);
    EXPECT_EQ(gamePool->scriptCount(), g::scriptCount);
    for (uint32_t k = 0; k < g::scriptCount; ++k)
        EXPECT_EQ(gameScript(k)->global(), nullptr) << "script " << k << " runs on first use only";

    struct Case {
        const char* name;
        uint32_t script;
        uint32_t classIndex;
    };
    const Case cases[] = {{"MainTimeline", g::sid::game_MainTimeline, g::cid::MainTimeline},
                          {"S_23", g::sid::game_S_23, g::cid::S_23},
                          {"sprite107_32", g::sid::game_sprite107_32, g::cid::sprite107_32},
                          {"sprite155_30", g::sid::game_sprite155_30, g::cid::sprite155_30},
                          {"sprite446_35", g::sid::game_sprite446_35, g::cid::sprite446_35}};
    const char* const chain[] = {"MovieClip",         "Sprite",        "DisplayObjectContainer", "InteractiveObject",
                                 "DisplayObject",     "EventDispatcher", "Object"};
    Traits* movieClip = playerPool->classTraitsAt(pg::cid::MovieClip)->itraits();
    for (const Case& c : cases) {
        const Multiname name(package("brisola_marteva_vla"), core.internStringLatin1(c.name));
        ScriptObject* global = aotFindDefinition(gameScript(c.script), &name);
        ASSERT_EQ(global, gameScript(c.script)->global()) << c.name;
        ASSERT_NE(global, nullptr) << c.name;

        // Each script holds its one class in slot 1.
        auto* cls = atomPtr<ClassClosure>(getSlotAtom(global, 0));
        ASSERT_NE(cls, nullptr) << c.name;
        Traits* type = cls->ivtable()->traits();
        EXPECT_EQ(type, gamePool->classTraitsAt(c.classIndex)->itraits()) << c.name;
        EXPECT_EQ(coretest::text(type->name()), c.name);
        EXPECT_EQ(type->base(), movieClip) << c.name << " extends the player's MovieClip";
        std::vector<std::string> bases;
        for (Traits* t = type->base(); t; t = t->base())
            bases.push_back(coretest::text(t->name()));
        EXPECT_EQ(bases, std::vector<std::string>(std::begin(chain), std::end(chain))) << c.name;

        // An interface call on a timeline reaches the dispatcher's methods through the
        // class entry in its VTable; numbers of no method it implements answer -1.
        AotClassEntry entry = cls->ivtable()->classEntry();
        ASSERT_NE(entry, nullptr) << c.name;
        EXPECT_EQ(entry, g::moduleEntry.info.classEntries[c.classIndex]) << c.name;
        EXPECT_EQ(entry(pg::ifn::IEventDispatcher_addEventListener), int32_t(pg::disp::EventDispatcher_addEventListener));
        EXPECT_EQ(entry(pg::ifn::IEventDispatcher_removeEventListener),
                  int32_t(pg::disp::EventDispatcher_removeEventListener));
        EXPECT_EQ(entry(pg::ifn::IEventDispatcher_dispatchEvent), int32_t(pg::disp::EventDispatcher_dispatchEvent));
        EXPECT_EQ(entry(pg::ifn::IEventDispatcher_hasEventListener),
                  int32_t(pg::disp::EventDispatcher_hasEventListener));
        EXPECT_EQ(entry(pg::ifn::IEventDispatcher_willTrigger), int32_t(pg::disp::EventDispatcher_willTrigger));
        EXPECT_EQ(entry(pg::interfaceMethodEnd), -1) << c.name;
        EXPECT_EQ(entry(g::interfaceMethodEnd + 100), -1) << c.name;
    }
}

TEST_F(GameModuleTest, ItsLazyValuesAndNameRecordsComeFromItsPoolAndTheLibraries)
{
    const AotModuleInfo& info = g::moduleEntry.info;
    MethodEnv* env = gameScript(g::sid::game_sprite155_30);

    // Definitions the game's code finds: the global objects of the libraries' scripts.
    struct Definition {
        const char* what;
        uint32_t value;
        ScriptEnv* script;
    };
    const Definition definitions[] = {
        {"Event", g::def::Event, playerScript(pg::sid::Event)},
        {"MouseEvent", g::def::MouseEvent, playerScript(pg::sid::MouseEvent)},
        {"setInterval", g::def::setInterval, playerScript(pg::entryScript)},
        {"Math", g::def::Math, nullptr},
    };
    for (const Definition& d : definitions) {
        const uintptr_t value = readLazyValue(env, info, d.value);
        EXPECT_NE(value, 0u) << d.what;
        if (d.script) {
            EXPECT_EQ(value, reinterpret_cast<uintptr_t>(d.script->global())) << d.what;
        }
        EXPECT_EQ(readLazyValue(env, info, d.value), value) << d.what << " is found once";
    }
    EXPECT_EQ(coretest::text(reinterpret_cast<String*>(readLazyValue(env, info, g::str::dent))), "dent");
    EXPECT_EQ(coretest::text(reinterpret_cast<String*>(readLazyValue(env, info, g::str::nosuperado))), "nosuperado");

    // The first environment of the game's pool filled the name records from its pool:
    // late-bound names in the open namespaces of the game's package.
    EXPECT_EQ(g::environmentCell, env->scope()->abcEnv());
    struct Name {
        uint32_t record;
        const char* name;
    };
    for (const Name n : {Name{g::mn::cepillo, "cepillo"}, Name{g::mn::frame1, "frame1"},
                         Name{g::mn::hitTestObject, "hitTestObject"}, Name{g::mn::text, "text"}}) {
        const Multiname* name = info.staticMultinames[n.record];
        ASSERT_NE(name, nullptr) << n.name;
        EXPECT_EQ(coretest::text(name->getName()), n.name);
        EXPECT_TRUE(name->isNsset()) << n.name;
    }
    // The name a tooth is found by is computed at run time, in the same namespaces.
    const Multiname* computed = info.staticMultinames[g::mn::runtimeName];
    ASSERT_NE(computed, nullptr);
    EXPECT_TRUE(computed->isRuntimeName());
    EXPECT_EQ(computed->getNsset(), info.staticMultinames[g::mn::cepillo]->getNsset());
    EXPECT_EQ(info.staticMultinames[g::nameRecordCount], nullptr);
}

// Type descriptions of the game's classes: their qualified names, the display chain as
// their instances' bases, and describeType's markup with the instances in its factory.
TEST_F(GameModuleTest, ItsClassesDescribeOverThePlayersDisplayChain)
{
    const char* const classes[] = {"MainTimeline", "S_23", "sprite107_32", "sprite155_30", "sprite446_35"};
    Traits* movieClip = playerPool->classTraitsAt(pg::cid::MovieClip)->itraits();
    for (const char* className : classes) {
        const Multiname name(package("brisola_marteva_vla"), core.internStringLatin1(className));
        ScriptObject* global = aotFindDefinition(gameScript(0), &name);
        ASSERT_NE(global, nullptr) << className;
        const Atom cls = getSlotAtom(global, 0);
        const std::string qualified = std::string("brisola_marteva_vla::") + className;

        const Atom instances = describe("describeTypeJSON", cls, 1535 | 512);
        EXPECT_EQ(coretest::text(core.atomToString(property(instances, "name"))), qualified);
        auto* bases = atomPtr<ArrayObject>(property(property(instances, "traits"), "bases"));
        ASSERT_EQ(bases->getLength(), 7u) << className;
        EXPECT_EQ(atomPtr<String>(bases->getUintProperty(0)), movieClip->formatClassName()) << className;
        EXPECT_EQ(coretest::text(core.atomToString(bases->getUintProperty(6))), "Object") << className;

        XMLObject* markup = XMLObject::as(describe("describeType", cls, 1535));
        ASSERT_NE(markup, nullptr) << className;
        const std::string text = coretest::text(markup->toXMLString());
        EXPECT_EQ(text.rfind("<type name=\"" + qualified + "\" base=\"Class\"", 0), 0u) << text;
        EXPECT_NE(text.find("<factory type=\"" + qualified + "\">"), std::string::npos) << className;
    }
}

} // namespace
} // namespace ovrik::test
