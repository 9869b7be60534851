// vello.system.System and IME over both real libraries: the heap figures, the version,
// the refused constructions, the collection request with and without a debugger, the
// clipboard's gate, the guard of natively made classes, the release of an XML tree, the
// code-page mode, exit, and the one IME object with its conversion modes.
#include "api/system/IMEObject.h"
#include "api/system/SystemClass.h"
#include "testsupport/PlayerApiTest.h"

#include "vm/builtins/XMLClass.h"
#include "vm/builtins/XMLObject.h"
#include "vm/builtins/E4XNode.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/String.h"

#include "memory/GC.h"

#include <cmath>
#include <cstdlib>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Set in a death test's child that ends the process at once, with every object of the
// player still live: the leak check at its exit would report them all and change the
// status the test looks for.
bool g_endsAtOnce = false;

} // namespace

#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((used)) int __lsan_is_turned_off()
{
    return g_endsAtOnce;
}
#endif

namespace ovrik::test {
namespace {

class RecordingClipboard : public vello::PlatformEClipboard {
public:
    void clear() override { calls.push_back("clear"); }
    void putPlainText(const char* text, int32_t swfVersion) override
    {
        calls.push_back(std::string(text) + " " + std::to_string(swfVersion));
    }
    std::vector<std::string> calls;
};

class SystemClassTest : public PlayerApiTest {
protected:
    SystemClass* system() { return dynamic_cast<SystemClass*>(toplevel->getPlayerClass(pg::cid::System)); }
    ClassClosure* ime() { return toplevel->getPlayerClass(pg::cid::IME); }
    // `cls.name` as the movie's code reads it (compiled getters run).
    Atom read(ClassClosure* cls, const char* name)
    {
        Atom value = undefinedAtom;
        EXPECT_EQ(asMovie([&] { value = toplevel->getPublicProperty(cls->atom(), str(name)); }), nullptr) << name;
        return value;
    }
    void write(ClassClosure* cls, const char* name, Atom value)
    {
        EXPECT_EQ(asMovie([&] { toplevel->setPublicProperty(cls, str(name), value); }), nullptr) << name;
    }
    int32_t thrownId(std::function<void()> body) { return errorIdOf(asMovie(body)); }
    std::string text(Atom value) { return coretest::text(core.atomToString(value)); }
};

TEST_F(SystemClassTest, TheFiguresTheVersionAndTheRefusedConstruction)
{
    ASSERT_NE(system(), nullptr);
    EXPECT_EQ(text(read(system(), "vmVersion")), "1.4 cyclone");
    const double total = AvmCore::toNumber(read(system(), "totalMemoryNumber"));
    EXPECT_GT(total, 0);
    EXPECT_EQ(std::fmod(total, 4096), 0) << "whole pages";
    EXPECT_EQ(AvmCore::toNumber(read(system(), "totalMemory")), total) << "below 4 GiB both agree";
    EXPECT_GE(AvmCore::toNumber(read(system(), "freeMemory")), 0);
    EXPECT_GT(AvmCore::toNumber(read(system(), "privateMemory")), 0);

    Atom argv[1] = {nullObjectAtom};
    for (ClassClosure* cls : {static_cast<ClassClosure*>(system()), toplevel->getPlayerClass(pg::cid::Capabilities)}) {
        ExceptionRecord* thrown = asMovie([&] { cls->construct(0, argv); });
        EXPECT_EQ(errorIdOf(thrown), 2012);
    }
}

TEST_F(SystemClassTest, ACollectionIsRequestedWithADebuggerOrForTrustedContent)
{
    ASSERT_NE(system(), nullptr);
    EXPECT_EQ(thrownId([&] { system()->gc(); }), 0);
    EXPECT_TRUE(gc()->isCollectionRequested()) << "the core has a debugger";
    gc()->collectIfRequested();
    EXPECT_FALSE(gc()->isCollectionRequested()) << "the next collector entry consumes it";
}

TEST_F(SystemClassTest, TheClipboardIsBehindTheUserActionGate)
{
    RecordingClipboard clipboard;
    player.testClipboard = &clipboard;
    EXPECT_EQ(thrownId([&] { system()->setClipboard(nullptr); }), 2007);
    EXPECT_EQ(thrownId([&] { system()->setClipboard(str("copied")); }), 2176) << "remote content, no user action";
    EXPECT_TRUE(clipboard.calls.empty());
    player.pointer().m_userEvent = true;
    EXPECT_EQ(thrownId([&] { system()->setClipboard(str("copied")); }), 0) << "inside a mouse-down handler";
    player.pointer().m_userEvent = false;
    EXPECT_EQ(clipboard.calls, (std::vector<std::string>{"clear", "copied 10"}));
    player.testClipboard = nullptr;
}

TEST_F(SystemClassTest, NativeConstructionOnlyAndTheCodePageMode)
{
    EXPECT_EQ(thrownId([&] { system()->nativeConstructionOnly(intToAtom(gc(), 3)); }), 1508);
    ScriptObject* const object = construct(pg::cid::EventDispatcher);
    EXPECT_EQ(thrownId([&] { system()->nativeConstructionOnly(object->atom()); }), 2012) << "not made by the player";

    EXPECT_FALSE(AvmCore::toBoolean(read(system(), "useCodePage")));
    write(system(), "useCodePage", trueAtom);
    EXPECT_TRUE(player.intakeHost()->useCodePage);
    EXPECT_TRUE(AvmCore::toBoolean(read(system(), "useCodePage")));
    write(system(), "useCodePage", falseAtom);
    EXPECT_FALSE(player.intakeHost()->useCodePage);
}

TEST_F(SystemClassTest, DisposeXMLDetachesEveryDescendantAndTheRootKeepsItsChildren)
{
    EXPECT_EQ(thrownId([&] { system()->disposeXML(nullptr); }), 0);
    XMLObject* root = nullptr;
    ASSERT_EQ(asMovie([&] {
                  Atom argv[2] = {nullObjectAtom, stringAtom(str("<a><b><c><d/></c></b><e>t</e></a>"))};
                  root = dynamic_cast<XMLObject*>(atomPtr<ScriptObject>(toplevel->xmlClass()->construct(1, argv)));
              }),
              nullptr);
    ASSERT_NE(root, nullptr);
    E4XNode* const node = root->node();
    E4XNode* const b = node->childAt(0);
    E4XNode* const c = b->childAt(0);
    E4XNode* const d = c->childAt(0);
    E4XNode* const e = node->childAt(1);
    E4XNode* const t = e->childAt(0);
    EXPECT_EQ(thrownId([&] { system()->disposeXML(root); }), 0);
    EXPECT_EQ(node->childCount(), 2u) << "the root keeps its children";
    for (E4XNode* descendant : {b, c, d, e, t})
        EXPECT_EQ(descendant->parent(), nullptr);
    EXPECT_EQ(b->childCount(), 0u);
    EXPECT_EQ(c->childCount(), 0u);
}

TEST_F(SystemClassTest, ExitNeedsTheEnvironmentsPermission)
{
    unsetenv(SystemClass::kEnableExitVariable);
    EXPECT_EQ(thrownId([&] { system()->exit(3); }), 2018);
    EXPECT_EXIT(
        {
            setenv(SystemClass::kEnableExitVariable, "", 1);
            g_endsAtOnce = true;
            system()->exit(3);
        },
        testing::ExitedWithCode(3), "");
}

TEST_F(SystemClassTest, TheOneImeObjectAndItsStubs)
{
    ClassClosure* const imeClass = ime();
    ASSERT_NE(dynamic_cast<IMEClass*>(imeClass), nullptr);
    const Atom first = read(system(), "ime");
    ASSERT_TRUE(isObject(first));
    EXPECT_EQ(read(system(), "ime"), first) << "the same object on every read";
    EXPECT_EQ(toplevel->imeObject(), atomPtr<ScriptObject>(first));

    EXPECT_EQ(read(imeClass, "isSupported"), falseAtom);
    write(imeClass, "enabled", trueAtom);
    EXPECT_EQ(read(imeClass, "enabled"), falseAtom);
    write(imeClass, "conversionMode", stringAtom(str("JAPANESE_HIRAGANA")));
    EXPECT_TRUE(isNull(read(imeClass, "conversionMode")));

    Atom argv[1] = {imeClass->atom()};
    EXPECT_EQ(thrownId([&] { imeClass->construct(0, argv); }), 2012);
    static_cast<IMEClass*>(imeClass)->setConstructionAllowed(true);
    EXPECT_EQ(thrownId([&] { imeClass->construct(0, argv); }), 0) << "one construction per permission";
    EXPECT_EQ(thrownId([&] { imeClass->construct(0, argv); }), 2012);

    ClassClosure* const modes = toplevel->getPlayerClass(pg::cid::IMEConversionMode);
    for (const char* mode : {"ALPHANUMERIC_FULL", "ALPHANUMERIC_HALF", "CHINESE", "JAPANESE_HIRAGANA",
                             "JAPANESE_KATAKANA_FULL", "JAPANESE_KATAKANA_HALF", "KOREAN", "UNKNOWN"})
        EXPECT_EQ(text(read(modes, mode)), mode);
}

// A core without a debugger hears remote content's request as nothing.
class SystemWithoutDebuggerTest : public coretest::HeapTest {
protected:
    SystemWithoutDebuggerTest()
    {
        libraryEnv = DomainEnv::create(&core, core.builtinDomain(), nullptr);
        AbcEnv* abcEnv = AbcEnv::create(&core, core.builtinPool(), new (gc()) CodeContext(libraryEnv, nullptr));
        toplevel = static_cast<PlayerToplevel*>(core.createToplevel(abcEnv));
        core.preparePlayerGlobal(toplevel, libraryEnv);
    }
    ~SystemWithoutDebuggerTest() override
    {
        movie->~ScriptPlayer();
        Gelmo::GCAllocBase::free(movie);
        releaseLazyValues(pg::moduleEntry.info);
        releaseLazyValues(builtin::moduleEntry.info);
    }

    vello::CorePlayer player{gc()};
    PlayerAvmCore core{gc(), &player, false, &pg::bindingInfo()};
    DomainEnv* libraryEnv = nullptr;
    PlayerToplevel* toplevel = nullptr;
    vello::ScriptPlayer* movie =
        new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) vello::ScriptPlayer(&player);
    Gelmo::GCRoot m_root{gc(), this, sizeof(*this)};
};

TEST_F(SystemWithoutDebuggerTest, OnlyTrustedContentRequestsACollection)
{
    auto* const system = dynamic_cast<SystemClass*>(toplevel->getPlayerClass(pg::cid::System));
    ASSERT_NE(system, nullptr);
    vello::test::TestSecurityContexts contexts(player);
    for (const auto& [sandbox, requested] : {std::pair{vello::kSandboxRemote, false}, std::pair{vello::kSandboxApplication, true}}) {
        auto* codeContext = new (gc()) PlayerCodeContext(libraryEnv, toplevel, contexts.make(sandbox, 10, "movie", movie->getHandle()));
        EXPECT_EQ(core.callInFrame(codeContext, [&] { system->gc(); }), nullptr) << sandbox;
        EXPECT_EQ(gc()->isCollectionRequested(), requested) << sandbox;
        gc()->collectIfRequested();
    }
}

} // namespace
} // namespace ovrik::test
