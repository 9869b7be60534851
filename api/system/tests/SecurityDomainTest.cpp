// vello.system.SecurityDomain, the loader contexts, Proxy's own routing and defaults and
// the constant classes, over both real libraries: one SecurityDomain object per sandbox
// domain, unbound when its domain goes and finalised with it in either order; the
// contexts' fields as their constructors leave them; a plain Proxy refusing every routed
// operation.
#include "testsupport/PlayerApiTest.h"

#include "testsupport/CollectorFixture.h"
#include "testsupport/FinalisationOrder.h"

#include "api/system/ProxyObject.h"
#include "api/system/SecurityDomainObject.h"

#include "vm/builtins/ArrayObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/Multiname.h"
#include "vm/core/QNameObject.h"
#include "vm/core/String.h"

#include <functional>
#include <memory>
#include <string>

namespace ovrik::test {
namespace {

class SecurityDomainTest : public PlayerApiTest {
protected:
    SecurityDomainClass* domainClass()
    {
        return static_cast<SecurityDomainClass*>(toplevel->getPlayerClass(pg::cid::SecurityDomain));
    }
    SecurityDomainObject* currentIn(CodeContext* codeContext)
    {
        SecurityDomainObject* made = nullptr;
        ExceptionRecord* const thrown = core.callInFrame(codeContext, [&] { made = domainClass()->get_currentDomain(); });
        EXPECT_EQ(thrown, nullptr) << messageOf(thrown);
        return made;
    }
    PlayerCodeContext* codeContextOf(vello::SecurityContext* securityContext)
    {
        return new (gc()) PlayerCodeContext(libraryEnv, toplevel, securityContext);
    }
    Atom read(uint32_t cid, const char* name) { return read(toplevel->getPlayerClass(cid), name); }
    Atom read(ScriptObject* object, const char* name)
    {
        Atom value = undefinedAtom;
        lastThrown = asMovie([&] { value = toplevel->getPublicProperty(object->atom(), str(name)); });
        return value;
    }
    std::string messageOf(ExceptionRecord* thrown)
    {
        return thrown ? text(thrown->atom()) : "";
    }
    std::string text(Atom value) { return coretest::text(core.atomToString(value)); }
    // The object of a domain of its own, whose context only this call holds.
    __attribute__((noinline)) SecurityDomainObject* objectOfPassingDomain()
    {
        vello::test::TestSecurityContexts contexts(player);
        return currentIn(codeContextOf(contexts.make(vello::kSandboxRemote, 10, "passing", movie->getHandle())));
    }
    // The object of a passing domain, both held by nothing but each other, and the
    // order the collection is to finalise them in; nothing of the two stays on the stack.
    struct Unheld {
        std::unique_ptr<FinaliseFirst> order;
        Gelmo::GCWeakRef* object = nullptr;
        Gelmo::GCWeakRef* domain = nullptr;
    };
    __attribute__((noinline)) Unheld unheldDomainAndObject(bool domainFirst)
    {
        SecurityDomainObject* const object = objectOfPassingDomain();
        vello::SecurityDomain* const domain = object ? object->domain() : nullptr;
        if (!domain)
            return {};
        Unheld made;
        made.order = domainFirst ? std::make_unique<FinaliseFirst>(gc(), domain, object)
                                 : std::make_unique<FinaliseFirst>(gc(), object, domain);
        made.object = gc()->weakRefFor(object);
        made.domain = gc()->weakRefFor(domain);
        return made;
    }
    ExceptionRecord* lastThrown = nullptr;
};

TEST_F(SecurityDomainTest, OneObjectPerSandboxDomainThatOnlyThePlayerMakes)
{
    vello::test::TestSecurityContexts contexts(player);
    PlayerCodeContext* const first = codeContextOf(contexts.make(vello::kSandboxRemote, 10, "one", movie->getHandle()));
    PlayerCodeContext* const again = codeContextOf(contexts.make(vello::kSandboxRemote, 10, "one", movie->getHandle()));
    PlayerCodeContext* const other = codeContextOf(contexts.make(vello::kSandboxRemote, 10, "two", movie->getHandle()));
    SecurityDomainObject* const object = currentIn(first);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(currentIn(first), object) << "a second read";
    EXPECT_EQ(currentIn(again), object) << "another movie of the same domain";
    SecurityDomainObject* const another = currentIn(other);
    ASSERT_NE(another, nullptr);
    EXPECT_NE(another, object);
    EXPECT_NE(object->domain(), another->domain());

    EXPECT_EQ(errorIdOf(core.callInFrame(first, [&] { toplevel->constructObject(domainClass(), ""); })), 2012)
        << "new SecurityDomain() from script";
    EXPECT_EQ(currentIn(first), object) << "the refused construction changed nothing";
    EXPECT_EQ(errorIdOf(core.callInFrame(nullptr, [&] { domainClass()->get_currentDomain(); })), 2000)
        << "no script frame";
    vello::ScriptPlayer* const unsecured = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
        vello::ScriptPlayer(&player);
    Gelmo::GCRoot root(gc(), &unsecured, sizeof unsecured);
    EXPECT_EQ(currentIn(new (gc()) PlayerCodeContext(unsecured, libraryEnv)), nullptr)
        << "a movie's code without a security context";
    unsecured->~ScriptPlayer();
    Gelmo::GCAllocBase::free(unsecured);
}

// Whichever of the two goes first, the other is told: the domain unbinds a kept object,
// the object unlinks itself from a living domain. The fixture's teardown finalises
// whatever is left in any order, the case the sanitizer build watches.
TEST_F(SecurityDomainTest, AnObjectKeptPastItsMoviesContextStaysSoundlyLinked)
{
    SecurityDomainObject* kept = objectOfPassingDomain();
    ASSERT_NE(kept, nullptr);
    Gelmo::GCRoot root(gc(), &kept, sizeof kept);
    gc()->collect();
    gc()->collect();
    if (vello::SecurityDomain* const domain = kept->domain()) {
        EXPECT_EQ(domain->domainObject(), static_cast<Gelmo::RCObject*>(kept)) << "still linked both ways";
    }
    kept = nullptr;
    gc()->collect();
}

// A domain and its object that die together are finalised in either order: the first
// to go unlinks itself from the other, which then reads nothing of it.
TEST_F(SecurityDomainTest, ADomainAndItsObjectAreFinalisedInEitherOrder)
{
    for (const bool domainFirst : {true, false}) {
        SCOPED_TRACE(domainFirst ? "the domain first" : "the object first");
        Unheld unheld = unheldDomainAndObject(domainFirst);
        ASSERT_TRUE(unheld.order);
        collectWithScrubbedStack(gc());
        EXPECT_EQ(unheld.object->get(), nullptr) << "the object was collected";
        EXPECT_EQ(unheld.domain->get(), nullptr) << "the domain was collected";
        EXPECT_TRUE(unheld.order->firstGone());
    }
}

TEST_F(SecurityDomainTest, LoaderContextsCarryTheirDefaultsAndTheSandboxsCodeImport)
{
    vello::test::TestSecurityContexts contexts(player);
    struct Case {
        int32_t sandboxType;
        bool allowCodeImport;
    } const cases[] = {{vello::kSandboxRemote, true}, {vello::kSandboxApplication, false}};
    for (const Case& c : cases) {
        PlayerCodeContext* const code = codeContextOf(contexts.make(c.sandboxType, 10, "loading", movie->getHandle()));
        ScriptObject* made = nullptr;
        ASSERT_EQ(core.callInFrame(code, [&] {
                      made = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::LoaderContext), "");
                  }),
                  nullptr);
        EXPECT_EQ(read(made, "allowCodeImport"), booleanAtom(c.allowCodeImport)) << c.sandboxType;
        EXPECT_EQ(read(made, "allowLoadBytesCodeExecution"), booleanAtom(c.allowCodeImport)) << c.sandboxType;
    }
    ScriptObject* const context = construct(pg::cid::LoaderContext);
    EXPECT_EQ(text(read(context, "imageDecodingPolicy")), "onDemand");
    EXPECT_EQ(read(context, "parameters"), nullObjectAtom);
    EXPECT_EQ(read(context, "requestedContentParent"), nullObjectAtom);
    for (const bool allow : {false, true}) {
        EXPECT_EQ(asMovie([&] {
                      toplevel->setPublicProperty(context, str("allowLoadBytesCodeExecution"), booleanAtom(allow));
                  }),
                  nullptr);
        EXPECT_EQ(read(context, "allowCodeImport"), booleanAtom(allow));
    }
    ScriptObject* const jpeg = construct(pg::cid::JPEGLoaderContext);
    EXPECT_EQ(AvmCore::toNumber(read(jpeg, "deblockingFilter")), 0.0);
    EXPECT_EQ(read(jpeg, "checkPolicyFile"), falseAtom);
    EXPECT_EQ(text(read(jpeg, "imageDecodingPolicy")), "onDemand") << "through LoaderContext's constructor";
}

TEST_F(SecurityDomainTest, TheConstantClassesHoldTheirValuesAndStaySealed)
{
    const struct {
        uint32_t cid;
        const char* name;
        const char* value;
    } strings[] = {{pg::cid::ImageDecodingPolicy, "ON_DEMAND", "onDemand"},
                   {pg::cid::ImageDecodingPolicy, "ON_LOAD", "onLoad"},
                   {pg::cid::TouchscreenType, "FINGER", "finger"},
                   {pg::cid::TouchscreenType, "STYLUS", "stylus"},
                   {pg::cid::TouchscreenType, "NONE", "none"},
                   {pg::cid::KeyboardType, "KEYPAD", "keypad"},
                   {pg::cid::MouseCursor, "IBEAM", "ibeam"},
                   {pg::cid::MultitouchInputMode, "TOUCH_POINT", "touchPoint"},
                   {pg::cid::MultitouchInputMode, "GESTURE", "gesture"},
                   {pg::cid::Endian, "BIG_ENDIAN", "bigEndian"},
                   {pg::cid::Endian, "LITTLE_ENDIAN", "littleEndian"}};
    for (const auto& constant : strings)
        EXPECT_EQ(text(read(constant.cid, constant.name)), constant.value) << constant.name;
    const char* const locations[] = {"STANDARD", "LEFT", "RIGHT", "NUM_PAD", "D_PAD"};
    for (int32_t value = 0; value < 5; ++value)
        EXPECT_EQ(AvmCore::toNumber(read(pg::cid::KeyLocation, locations[value])), value) << locations[value];

    player.touchKind = 1;
    EXPECT_EQ(core.equals(read(pg::cid::TouchscreenType, "FINGER"), read(pg::cid::Capabilities, "touchscreenType")),
              trueAtom);

    Atom names = read(pg::cid::Keyboard, "CharCodeStrings");
    ASSERT_TRUE(isObject(names));
    auto* const list = atomPtr<ScriptObject>(names);
    EXPECT_EQ(AvmCore::toNumber(read(list, "length")), 72);
    EXPECT_EQ(text(list->getUintProperty(0)), "Up");
    EXPECT_EQ(text(list->getUintProperty(4)), "F1");
    EXPECT_EQ(text(list->getUintProperty(71)), "ModeSw");

    ScriptObject* const endian = construct(pg::cid::Endian);
    ScriptObject* const dictionary = construct(pg::cid::Dictionary);
    EXPECT_EQ(errorIdOf(asMovie([&] { toplevel->setPublicProperty(endian, str("extra"), trueAtom); })), 1056)
        << "a sealed object takes no new property";
    EXPECT_EQ(asMovie([&] { toplevel->setPublicProperty(dictionary, str("extra"), trueAtom); }), nullptr);
    EXPECT_EQ(read(dictionary, "extra"), trueAtom);
}

TEST_F(SecurityDomainTest, APlainProxyRefusesEveryRoutedOperationAndTellsAttributes)
{
    auto* const proxyClass = static_cast<ProxyClass*>(toplevel->getPlayerClass(pg::cid::Proxy));
    ASSERT_NE(proxyClass, nullptr);
    EXPECT_FALSE(proxyClass->bindingsFound()) << "before the first instance";
    auto* const proxy = dynamic_cast<ProxyObject*>(construct(pg::cid::Proxy));
    ASSERT_NE(proxy, nullptr);
    ASSERT_TRUE(proxyClass->bindingsFound());
    for (uint32_t method = 0; method < ProxyClass::kMethodCount; ++method)
        EXPECT_TRUE(isMethodBinding(proxyClass->binding(ProxyClass::Method(method)))) << method;
    const Binding found = proxyClass->binding(ProxyClass::kGetProperty);
    ASSERT_NE(dynamic_cast<ProxyObject*>(construct(pg::cid::Proxy)), nullptr);
    EXPECT_EQ(proxyClass->binding(ProxyClass::kGetProperty), found) << "a second instance";

    const Multiname x(core.findPublicNamespace(), str("x"), true);
    const struct {
        const char* operation;
        std::function<void()> run;
        int32_t errorId;
    } refusals[] = {
        {"p.x", [&] { proxy->getMultinameProperty(&x); }, 2088},
        {"p.x = 1", [&] { proxy->setMultinameProperty(&x, makeIntAtom(1)); }, 2089},
        {"p.x()", [&] { Atom argv[] = {proxy->atom()}; proxy->callProperty(&x, 0, argv); }, 2090},
        {"'x' in p", [&] { proxy->hasAtomProperty(stringAtom(str("x"))); }, 2091},
        {"delete p[3]", [&] { proxy->delUintProperty(3); }, 2092},
        {"p..x", [&] { proxy->getDescendants(&x); }, 2093},
        {"for in", [&] { proxy->nextNameIndex(0); }, 2105},
        {"nextName", [&] { proxy->nextName(1); }, 2106},
        {"nextValue", [&] { proxy->nextValue(1); }, 2107},
    };
    for (const auto& refusal : refusals) {
        ExceptionRecord* const thrown = asMovie(refusal.run);
        EXPECT_EQ(errorIdOf(thrown), refusal.errorId) << refusal.operation;
        ASSERT_NE(thrown, nullptr);
        EXPECT_EQ(text(read(atomPtr<ScriptObject>(thrown->atom()), "name")), "IllegalOperationError")
            << refusal.operation;
    }

    EXPECT_FALSE(proxy->isAttribute(stringAtom(str("x"))));
    EXPECT_FALSE(proxy->isAttribute(QNameObject::create(toplevel->qnameClass(), x)->atom()));
    Multiname attribute(core.findPublicNamespace(), str("x"), true);
    attribute.setAttr(true);
    EXPECT_TRUE(proxy->isAttribute(QNameObject::create(toplevel->qnameClass(), attribute)->atom()));
}

} // namespace
} // namespace ovrik::test
