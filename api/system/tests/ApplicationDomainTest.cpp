// vello.system.ApplicationDomain over both real libraries: handles of the running code's
// domain, domains made by script, definitions by name and the domain memory.
#include "testsupport/PlayerApiTest.h"

#include "api/system/ApplicationDomainObject.h"

#include "vm/builtins/ByteArray.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/String.h"

#include <string>

namespace ovrik::test {
namespace {

class ApplicationDomainTest : public PlayerApiTest {
protected:
    ClassClosure* domainClass() { return toplevel->getPlayerClass(pg::cid::ApplicationDomain); }
    ApplicationDomainObject* current()
    {
        Atom value = undefinedAtom;
        EXPECT_EQ(asMovie([&] { value = toplevel->getPublicProperty(domainClass()->atom(), str("currentDomain")); }),
                  nullptr);
        return isObject(value) ? dynamic_cast<ApplicationDomainObject*>(atomPtr<ScriptObject>(value)) : nullptr;
    }
    ApplicationDomainObject* made(ApplicationDomainObject* parent)
    {
        ScriptObject* result = nullptr;
        EXPECT_EQ(asMovie([&] { result = toplevel->constructObject(domainClass(), "o", parent); }), nullptr);
        return dynamic_cast<ApplicationDomainObject*>(result);
    }
    Atom read(ScriptObject* object, const char* name)
    {
        Atom value = undefinedAtom;
        lastThrown = asMovie([&] { value = toplevel->getPublicProperty(object->atom(), str(name)); });
        return value;
    }
    void write(ScriptObject* object, const char* name, Atom value)
    {
        lastThrown = asMovie([&] { toplevel->setPublicProperty(object, str(name), value); });
    }
    Atom invoke(ScriptObject* object, const char* method, const char* signature, auto... values)
    {
        Atom result = undefinedAtom;
        lastThrown = asMovie(
            [&] { result = toplevel->callPublicMethod(object->atom(), str(method), signature, values...); });
        return result;
    }
    ScriptObject* byteArray(uint32_t length)
    {
        ScriptObject* array = nullptr;
        EXPECT_EQ(asMovie([&] { array = toplevel->constructObject(toplevel->byteArrayClass(), ""); }), nullptr);
        write(array, "length", core.doubleToAtom(length));
        EXPECT_EQ(lastThrown, nullptr);
        return array;
    }
    std::string messageOf(ExceptionRecord* thrown)
    {
        auto* error = thrown && isObject(thrown->atom())
                          ? dynamic_cast<ErrorObject*>(atomPtr<ScriptObject>(thrown->atom()))
                          : nullptr;
        return error ? coretest::text(core.atomToString(toplevel->getPublicProperty(error->atom(), str("message"))))
                     : "";
    }
    ExceptionRecord* lastThrown = nullptr;
};

TEST_F(ApplicationDomainTest, EveryReadOfTheCurrentDomainIsANewHandleWithoutAVisibleParent)
{
    ApplicationDomainObject* first = current();
    ApplicationDomainObject* second = current();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second) << "two objects";
    EXPECT_EQ(first->domainEnv(), second->domainEnv()) << "for the same domain";
    EXPECT_EQ(first->domainEnv(), movieContext->domainEnv());
    EXPECT_EQ(first->securityContext(), &context);
    EXPECT_EQ(read(first, "parentDomain"), nullObjectAtom);
    EXPECT_EQ(read(domainClass(), "MIN_DOMAIN_MEMORY_LENGTH"), makeIntAtom(1024));
    EXPECT_EQ(errorIdOf(core.callInFrame(nullptr, [&] {
                  toplevel->getPublicProperty(domainClass()->atom(), str("currentDomain"));
              })),
              2000)
        << "no movie's code runs";
}

TEST_F(ApplicationDomainTest, DomainsMadeByScriptChainToTheirParentsAndHideTheTopDomain)
{
    ApplicationDomainObject* middle = made(current());
    ASSERT_NE(middle, nullptr);
    EXPECT_EQ(middle->domainEnv()->base(), movieContext->domainEnv());
    EXPECT_EQ(middle->securityContext(), nullptr) << "owned by no context until content loads into it";
    ApplicationDomainObject* child = made(middle);
    Atom parent = read(child, "parentDomain");
    ASSERT_TRUE(isObject(parent));
    auto* handle = dynamic_cast<ApplicationDomainObject*>(atomPtr<ScriptObject>(parent));
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->domainEnv(), middle->domainEnv());
    EXPECT_EQ(read(middle, "parentDomain"), nullObjectAtom) << "its parent is the top of this chain";
    ApplicationDomainObject* orphan = made(nullptr);
    ASSERT_NE(orphan, nullptr);
    EXPECT_NE(orphan->domainEnv(), nullptr);

    auto* cls = dynamic_cast<ApplicationDomainClass*>(domainClass());
    ASSERT_NE(cls, nullptr);
    ApplicationDomainObject* forMovie = cls->createForMovie(movie);
    ASSERT_NE(forMovie, nullptr);
    EXPECT_NE(forMovie->domainEnv(), nullptr) << "a domain of its own";
    EXPECT_EQ(forMovie->securityContext(), nullptr);
    EXPECT_EQ(forMovie->securityDomain(), nullptr) << "the fixture's movie has no security context";
}

TEST_F(ApplicationDomainTest, DefinitionsAreLookedUpInTheDomainAndRefusedWithoutAnOwner)
{
    ApplicationDomainObject* domain = current();
    EXPECT_EQ(invoke(domain, "getDefinition", "S", str("Object")), toplevel->objectClass()->atom());
    EXPECT_EQ(invoke(domain, "hasDefinition", "S", str("Object")), trueAtom);
    EXPECT_EQ(invoke(domain, "hasDefinition", "S", str("NoSuchThing")), falseAtom);
    EXPECT_EQ(invoke(domain, "hasDefinition", "S", nullptr), falseAtom);
    invoke(domain, "getDefinition", "S", nullptr);
    EXPECT_EQ(errorIdOf(lastThrown), 2007);
    EXPECT_EQ(messageOf(lastThrown), "Error #2007: Parameter definitionName must be non-null.");
    invoke(domain, "getDefinition", "S", str("NoSuchThing"));
    EXPECT_EQ(errorIdOf(lastThrown), 1065) << "the lookup's error for a name the domain does not define";

    ApplicationDomainObject* unowned = made(nullptr);
    EXPECT_EQ(invoke(unowned, "getDefinition", "S", str("Object")), nullObjectAtom);
    EXPECT_EQ(lastThrown, nullptr);
    EXPECT_EQ(invoke(unowned, "hasDefinition", "S", str("Object")), falseAtom);

    vello::SecurityContext* const other = vello::test::newTestContext(player, "http://other.example/b.swf", 10);
    domain->setSecurityContext(other);
    invoke(domain, "getDefinition", "S", str("Object"));
    EXPECT_EQ(errorIdOf(lastThrown), 2047);
    EXPECT_EQ(messageOf(lastThrown),
              "Error #2047: Security sandbox violation: getDefinition: http://movie.example/movie.swf cannot access "
              "http://other.example/b.swf.");
    EXPECT_EQ(invoke(domain, "hasDefinition", "S", str("Object")), falseAtom);
    EXPECT_EQ(lastThrown, nullptr);
}

TEST_F(ApplicationDomainTest, DomainMemoryTakesArraysOfAtLeastTheMinimumAndNullRevertsToScratch)
{
    ApplicationDomainObject* domain = current();
    DomainEnv* env = domain->domainEnv();
    EXPECT_EQ(read(domain, "domainMemory"), nullObjectAtom);
    write(domain, "domainMemory", byteArray(1023)->atom());
    EXPECT_EQ(errorIdOf(lastThrown), 1504);
    EXPECT_TRUE(env->usesScratchMemory()) << "a refused array changes nothing";
    ScriptObject* array = byteArray(1024);
    write(domain, "domainMemory", array->atom());
    EXPECT_EQ(lastThrown, nullptr);
    EXPECT_EQ(read(domain, "domainMemory"), array->atom());
    EXPECT_EQ(env->globalMemorySize(), 1024u);
    EXPECT_FALSE(env->usesScratchMemory());
    write(domain, "domainMemory", nullObjectAtom);
    EXPECT_EQ(lastThrown, nullptr);
    EXPECT_TRUE(env->usesScratchMemory());
    EXPECT_EQ(read(domain, "domainMemory"), nullObjectAtom);

    ApplicationDomainObject* unowned = made(nullptr);
    EXPECT_EQ(read(unowned, "domainMemory"), nullObjectAtom);
    write(unowned, "domainMemory", byteArray(2048)->atom());
    EXPECT_EQ(lastThrown, nullptr);
    EXPECT_TRUE(unowned->domainEnv()->usesScratchMemory()) << "a domain no content owns ignores the setter";
    write(unowned, "domainMemory", nullObjectAtom);
    EXPECT_EQ(read(unowned, "domainMemory"), nullObjectAtom);
}

} // namespace
} // namespace ovrik::test
