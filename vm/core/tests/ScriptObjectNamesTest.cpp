// Property access by multiname, calls of properties, and conversion to primitives.
#include "testsupport/CoreTestSupport.h"

#include "vm/core/Multiname.h"
#include "vm/core/NamespaceSet.h"

#include <deque>
#include <vector>

namespace {

using coretest::ScriptError;
using coretest::text;
using ovrik::Atom;
using ovrik::makeIntAtom;
using ovrik::Multiname;
using ovrik::Namespace;
using ovrik::NamespaceKind;
using ovrik::ScriptObject;
using ovrik::undefinedAtom;

// A callable object that answers a fixed atom and records its arguments.
class FakeFunction : public ScriptObject {
public:
    FakeFunction(ovrik::VTable* vtable, Atom result)
        : ScriptObject(vtable, nullptr)
        , m_result(result)
    {
    }
    Atom call(int32_t argc, Atom* argv) override
    {
        calls.emplace_back(argv, argv + argc + 1);
        return m_result;
    }
    Atom construct(int32_t argc, Atom* argv) override
    {
        constructs.emplace_back(argv, argv + argc + 1);
        return m_result;
    }

    std::vector<std::vector<Atom>> calls;
    std::vector<std::vector<Atom>> constructs;

private:
    Atom m_result;
};

class ScriptObjectNamesTest : public coretest::ObjectModelTest {
protected:
    ScriptObjectNamesTest()
    {
        functionVTable = vtableOf(sealedTraits("Function", sizeof(FakeFunction)));
        publicNs = core.publicNamespaceForActiveApi();
        privateNs = core.newNamespace(name("priv"), NamespaceKind::Private, 0);
    }

    FakeFunction* function(Atom result) { return new (gc(), functionVTable) FakeFunction(functionVTable, result); }

    Multiname* setName(const char* local, std::initializer_list<Namespace*> members)
    {
        ovrik::NamespaceSet* set = ovrik::NamespaceSet::create(gc(), uint32_t(members.size()));
        uint32_t i = 0;
        for (Namespace* ns : members)
            set->setNamespaceAt(i++, ns);
        sets.emplace_back(set, name(local));
        return &sets.back();
    }

    ovrik::VTable* functionVTable = nullptr;
    Namespace* publicNs = nullptr;
    Namespace* privateNs = nullptr;
    // Stable addresses: tests keep pointers to the names.
    std::deque<Multiname> sets;
};

TEST_F(ScriptObjectNamesTest, DynamicPropertiesAnswerToPublicNamesOnly)
{
    ScriptObject* o = newObject();
    o->setAtomProperty(nameAtom("x"), makeIntAtom(1));

    Multiname attribute(publicNs, name("x"));
    attribute.setAttr(true);
    Multiname anyName(publicNs, nullptr);
    struct Case {
        const char* what;
        const Multiname* name;
        bool dynamic;
    };
    const Multiname publicName(publicNs, name("x"));
    const Multiname privateName(privateNs, name("x"));
    const Multiname noNamespace(static_cast<Namespace*>(nullptr), name("x"));
    const Case cases[] = {
        {"public", &publicName, true},
        {"no namespace", &noNamespace, true},
        {"set with public", setName("x", {privateNs, publicNs}), true},
        {"private", &privateName, false},
        {"set without public", setName("x", {privateNs}), false},
        {"attribute", &attribute, false},
        {"any name", &anyName, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(o->getMultinameProperty(c.name), c.dynamic ? makeIntAtom(1) : undefinedAtom) << c.what;
        EXPECT_EQ(o->hasMultinameProperty(c.name), c.dynamic) << c.what;
    }

    o->setMultinameProperty(&publicName, makeIntAtom(2));
    EXPECT_EQ(o->getAtomProperty(nameAtom("x")), makeIntAtom(2));
    EXPECT_FALSE(o->deleteMultinameProperty(&privateName));
    EXPECT_TRUE(o->hasAtomProperty(nameAtom("x")));
    EXPECT_TRUE(o->deleteMultinameProperty(&publicName));
    EXPECT_FALSE(o->hasAtomProperty(nameAtom("x")));

    try {
        o->setMultinameProperty(&privateName, makeIntAtom(3));
        FAIL() << "a private name became a dynamic property";
    } catch (const ScriptError& e) {
        EXPECT_EQ(e.kind, "ReferenceError");
        EXPECT_EQ(e.id, 1056);
        EXPECT_EQ(e.arg1, "priv::x");
        EXPECT_EQ(e.arg2, "Object");
    }
}

TEST_F(ScriptObjectNamesTest, CallAndConstructPropertyUseTheObjectAsReceiver)
{
    ScriptObject* o = newObject();
    FakeFunction* f = function(makeIntAtom(42));
    o->setAtomProperty(nameAtom("f"), f->atom());
    o->setAtomProperty(nameAtom("notAFunction"), makeIntAtom(1));

    const Multiname fName(publicNs, name("f"));
    Atom argv[2] = {undefinedAtom, makeIntAtom(7)};
    EXPECT_EQ(o->callProperty(&fName, 1, argv), makeIntAtom(42));
    ASSERT_EQ(f->calls.size(), 1u);
    EXPECT_EQ(f->calls[0], (std::vector<Atom>{o->atom(), makeIntAtom(7)}));
    EXPECT_EQ(o->constructProperty(&fName, 1, argv), makeIntAtom(42));
    ASSERT_EQ(f->constructs.size(), 1u);

    struct Case {
        const char* property;
        bool construct;
        int32_t id;
    };
    const Case cases[] = {{"notAFunction", false, 1006}, {"absent", false, 1006},
                          {"notAFunction", true, 1007}, {"absent", true, 1007}};
    for (const Case& c : cases) {
        const Multiname n(publicNs, name(c.property));
        try {
            c.construct ? o->constructProperty(&n, 1, argv) : o->callProperty(&n, 1, argv);
            ADD_FAILURE() << c.property << " was called";
        } catch (const ScriptError& e) {
            EXPECT_EQ(e.kind, "TypeError") << c.property;
            EXPECT_EQ(e.id, c.id) << c.property;
        }
    }
}

TEST_F(ScriptObjectNamesTest, PrimitiveValuesByHint)
{
    ScriptObject* anObject = newObject();
    const Atom text = ovrik::stringAtom(name("text"));
    struct Case {
        const char* what;
        // What the two methods answer.
        Atom valueOf;
        Atom toString;
        // What defaultValue and toString answer; 0 for TypeError 1050.
        Atom number;
        Atom string;
    };
    const Case cases[] = {
        {"both primitive", makeIntAtom(5), text, makeIntAtom(5), text},
        {"valueOf gives an object", anObject->atom(), text, text, text},
        {"toString gives an object", makeIntAtom(5), anObject->atom(), makeIntAtom(5), makeIntAtom(5)},
        {"null is primitive", ovrik::nullObjectAtom, text, ovrik::nullObjectAtom, text},
        {"neither primitive", anObject->atom(), anObject->atom(), 0, 0},
    };
    for (const Case& c : cases) {
        ScriptObject* o = newObject();
        o->setAtomProperty(nameAtom("valueOf"), function(c.valueOf)->atom());
        o->setAtomProperty(nameAtom("toString"), function(c.toString)->atom());
        for (const bool numberHint : {true, false}) {
            const Atom expected = numberHint ? c.number : c.string;
            try {
                const Atom result = numberHint ? o->defaultValue() : o->toString();
                EXPECT_EQ(result, expected) << c.what << (numberHint ? " number" : " string");
            } catch (const ScriptError& e) {
                EXPECT_EQ(expected, 0u) << c.what << " threw " << e.id;
                EXPECT_EQ(e.id, 1050) << c.what;
                EXPECT_EQ(e.arg1, "Object") << c.what;
            }
        }
    }
}

} // namespace
