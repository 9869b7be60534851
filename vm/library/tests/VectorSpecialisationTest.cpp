// The Vector specialisation table over the real vector classes: the vectorcheck block's
// generated rows, installed by the loader, filled once by the type applications of its
// compiled code, and its `is` and `as` tests telling the specialisations apart, also
// Vector.<A> from Vector.<B>, whose types the loader now makes one per element class.
#include "vm/library/tests/CompiledLibraryFixture.h"

#include "vm/abc/AbcEnv.h"
#include "vm/abc/Domain.h"
#include "vm/abc/PoolObject.h"
#include "vm/builtins/VectorClass.h"
#include "vm/core/CodeContext.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/ErrorMessages.h"

#include "vm/library/builtin_module.h"
#include "vm/library/tests/vectorcheck_module.h"

#include <algorithm>
#include <string>

namespace ovrik::test {
namespace {

namespace b = ovrik::builtin;
namespace vc = ovrik::vectorcheck;

class VectorSpecialisationTest : public CompiledLibraryTest {
protected:
    VectorSpecialisationTest()
    {
        const PoolBindingInfo binding{.abcData = vc::abcData,
                                      .abcLength = vc::abcLength,
                                      .module = &vc::moduleEntry,
                                      .methodTable = vc::moduleEntry.info.methodTable,
                                      .methodCount = vc::moduleEntry.info.methodCount};
        pool = core.parsePlayerGlobalAbc(binding);
        DomainEnv* libraryEnv = toplevel->mainScriptEnv()->scope()->abcEnv()->domainEnv();
        DomainEnv* env = DomainEnv::create(&core, pool->domain(), libraryEnv);
        entry = core.preparePool(pool, new (gc()) CodeContext(env, nullptr), toplevel);
        Namespace* checks = core.internNamespace(
            core.newNamespace(core.internConstantString("checks"), NamespaceKind::Public, core.currentApiMask()));
        const Multiname probeName(checks, core.internConstantString("Probe"));
        ScriptObject* global = aotFindDefinition(entry, &probeName);
        const auto classIn = [&](uint32_t slotId) { return atomPtr<ClassClosure>(getSlotAtom(global, slotId - 1)); };
        probe = classIn(vc::slot::Probe);
        thing = classIn(vc::slot::Thing);
        other = classIn(vc::slot::Other);
    }

    AotVectorSpecialisation& row(uint32_t index) { return vc::vectorSpecialisations[index]; }

    // Probe.<method>(value) through a property call.
    Atom check(const char* method, Atom value) { return callMethod(probe->atom(), method, {value}); }
    ObjectVectorObject* vectorOf(ClassClosure* element) { return VectorClass::of(toplevel)->newVector(element); }

    PoolObject* pool = nullptr;
    ScriptEnv* entry = nullptr;
    ClassClosure* probe = nullptr;
    ClassClosure* thing = nullptr;
    ClassClosure* other = nullptr;
};

TEST_P(VectorSpecialisationTest, IsAndAsTellTheSpecialisationsApart)
{
    ClassClosure* strings = toplevel->stringClass();
    const Atom ints = construct(toplevel->vectorIntClass());
    const Atom anys = construct(toplevel->vectorObjectClass());
    const Atom words = vectorOf(strings)->atom();
    const Atom things = vectorOf(thing)->atom();
    const Atom others = vectorOf(other)->atom();
    struct Case {
        const char* what;
        Atom value;
        bool isInt, isString, isThing, isAny;
    };
    const Case cases[] = {
        {"Vector.<int>", ints, true, false, false, false},
        {"Vector.<*>", anys, false, false, false, true},
        {"Vector.<String>", words, false, true, false, true},
        {"Vector.<Thing>", things, false, false, true, true},
        {"Vector.<Other>", others, false, false, false, true},
        {"a Thing", construct(thing), false, false, false, false},
        {"null", nullObjectAtom, false, false, false, false},
        {"5", makeIntAtom(5), false, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(check("isIntVector", c.value), booleanAtom(c.isInt)) << c.what;
        EXPECT_EQ(check("isStringVector", c.value), booleanAtom(c.isString)) << c.what;
        EXPECT_EQ(check("isThingVector", c.value), booleanAtom(c.isThing)) << c.what;
        EXPECT_EQ(check("isAnyVector", c.value), booleanAtom(c.isAny)) << c.what;
        EXPECT_EQ(check("asThingVector", c.value), c.isThing ? c.value : nullObjectAtom) << c.what;
    }
    EXPECT_EQ(row(vc::vec::int_).specialised, toplevel->vectorIntClass()->ivtable()->traits());
    EXPECT_EQ(row(vc::vec::any).specialised, toplevel->vectorObjectClass()->ivtable()->traits());
}

TEST_P(VectorSpecialisationTest, ARowIsFilledOnceAndApplicationsGiveOneClass)
{
    EXPECT_EQ(row(vc::vec::Thing).specialised, nullptr);
    const Atom first = callMethod(probe->atom(), "thingVectorClass");
    auto* cls = atomPtr<ClassClosure>(first);
    Traits* type = cls->ivtable()->traits();
    EXPECT_EQ(row(vc::vec::Thing).specialised, type);
    EXPECT_EQ(coretest::text(type->name()), "Vector.<checks::Thing>");
    EXPECT_EQ(row(vc::vec::String).specialised, nullptr) << "only the row of the type applied";

    EXPECT_EQ(callMethod(probe->atom(), "thingVectorClass"), first) << "the same class again";
    EXPECT_EQ(aotApplyTypeAtom(someEnv(), toplevel->vectorClass()->atom(), thing->atom()), first);
    // A filled row stays as it is.
    Traits* sentinel = toplevel->objectClass()->ivtable()->traits();
    row(vc::vec::Thing).specialised = sentinel;
    callMethod(probe->atom(), "thingVectorClass");
    EXPECT_EQ(row(vc::vec::Thing).specialised, sentinel);
    row(vc::vec::Thing).specialised = type;

    // Type application through the support routine fills the int row the same way.
    EXPECT_EQ(aotApplyType(someEnv(), toplevel->vectorClass()->atom(), toplevel->intClass()->atom()),
              toplevel->vectorIntClass());
    EXPECT_EQ(row(vc::vec::int_).specialised, toplevel->vectorIntClass()->ivtable()->traits());
}

TEST_P(VectorSpecialisationTest, TheLoaderGivesEachElementClassItsOwnVectorType)
{
    auto* thingVectors = atomPtr<ClassClosure>(callMethod(probe->atom(), "thingVectorClass"));
    Traits* thingType = thingVectors->ivtable()->traits();
    Traits* otherType = vectorOf(other)->traits();
    Traits* anyType = toplevel->vectorObjectClass()->ivtable()->traits();
    EXPECT_NE(thingType, otherType);
    EXPECT_NE(thingType, anyType);
    EXPECT_TRUE(thingType->isSubtypeOf(anyType)) << "a Vector.<Thing> is a Vector.<*>";
    EXPECT_FALSE(otherType->isSubtypeOf(thingType));
    EXPECT_EQ(thingType->base(), anyType);

    // The block's variable typed Vector.<Thing> has the type of the class applied at run
    // time: it takes a Vector.<Thing> and refuses a Vector.<Other>.
    const Atom things = vectorOf(thing)->atom();
    set(probe->atom(), "things", things);
    EXPECT_EQ(get(probe->atom(), "things"), things);
    const Atom others = vectorOf(other)->atom();
    EXPECT_EQ(raised([&] { set(probe->atom(), "things", others); }).id, errors::kCheckTypeFailed);
    EXPECT_FALSE(AvmCore::istype(others, thingType));
    EXPECT_TRUE(AvmCore::istype(others, anyType));

    // Vector.<Thing>(v) keeps a Vector.<Thing> and copies any other vector.
    Atom argv[2] = {thingVectors->atom(), things};
    EXPECT_EQ(thingVectors->call(1, argv), things);
    argv[1] = others;
    const Atom copy = thingVectors->call(1, argv);
    EXPECT_NE(copy, others);
    EXPECT_EQ(atomPtr<ScriptObject>(copy)->traits(), thingType);
}

// Last, so that the cores of the tests above, gone now, filled rows before this one.
TEST_P(VectorSpecialisationTest, TheLoaderInstallsTheGeneratedRowsEmptyInEachNewCore)
{
    const auto installed = installedVectorSpecialisations();
    EXPECT_NE(std::find(installed.begin(), installed.end(), &vc::moduleEntry.info), installed.end());
    EXPECT_EQ(vc::moduleEntry.info.vectorSpecialisations, vc::vectorSpecialisations);
    ASSERT_EQ(vc::moduleEntry.info.vectorSpecialisationCount, 4u);
    // One row per Vector type the block's compiled code tests for, in the order listed.
    struct Case {
        uint32_t row;
        Traits** elementCell;
    };
    const Case cases[] = {{vc::vec::int_, &b::cells::int_instance},
                          {vc::vec::String, &b::cells::String_instance},
                          {vc::vec::Thing, &vc::cells::Thing_instance},
                          {vc::vec::any, nullptr}};
    for (const Case& c : cases) {
        EXPECT_EQ(row(c.row).elementCell, c.elementCell) << c.row;
        EXPECT_EQ(row(c.row).specialised, nullptr) << c.row << ": no type applied in this core yet";
    }
}

INSTANTIATE_TEST_SUITE_P(Debugger, VectorSpecialisationTest, ::testing::Bool(), debuggerName);

} // namespace
} // namespace ovrik::test
