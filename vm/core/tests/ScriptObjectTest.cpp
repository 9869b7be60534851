#include "testsupport/CoreTestSupport.h"

#include "memory/GCWeakRef.h"
#include "memory/ZeroCountTable.h"

#include <cstring>
#include <map>
#include <string>

namespace {

using coretest::ScriptError;
using coretest::text;
using ovrik::Atom;
using ovrik::makeIntAtom;
using ovrik::ScriptObject;
using ovrik::undefinedAtom;

class ScriptObjectTest : public coretest::ObjectModelTest {
protected:
    // name -> value of every enumerated property, by nextNameIndex / nextName / nextValue.
    std::map<std::string, Atom> enumerate(ScriptObject* o)
    {
        std::map<std::string, Atom> found;
        int32_t steps = 0;
        for (int32_t i = o->nextNameIndex(0); i != 0; i = o->nextNameIndex(i)) {
            EXPECT_GE(i, 1);
            const Atom name = o->nextName(i);
            EXPECT_TRUE(ovrik::isString(name)) << "names are Strings";
            EXPECT_TRUE(found.emplace(text(ovrik::atomPtr<ovrik::String>(name)), o->nextValue(i)).second)
                << "a name comes once";
            EXPECT_LT(++steps, 1000);
        }
        return found;
    }
};

TEST_F(ScriptObjectTest, DynamicSetGetHasDelete)
{
    ScriptObject* o = newObject();
    const Atom five = makeIntAtom(5);
    o->setAtomProperty(nameAtom("x"), makeIntAtom(1));
    o->setAtomProperty(nameAtom("5"), makeIntAtom(2));
    o->setAtomProperty(nameAtom("u"), undefinedAtom);
    o->setAtomProperty(makeIntAtom(-3), makeIntAtom(3));

    struct Read {
        const char* what;
        Atom name;
        Atom value;
        bool has;
    };
    const Read reads[] = {
        {"string name", nameAtom("x"), makeIntAtom(1), true},
        // "5" and 5 name one property.
        {"index as int atom", five, makeIntAtom(2), true},
        {"index as String", nameAtom("5"), makeIntAtom(2), true},
        // A stored undefined is still a property.
        {"stored undefined", nameAtom("u"), undefinedAtom, true},
        // A negative int names the String of its digits.
        {"negative int", nameAtom("-3"), makeIntAtom(3), true},
        {"absent", nameAtom("y"), undefinedAtom, false},
        // "05" is not an index spelling: another property than 5.
        {"leading zero", nameAtom("05"), undefinedAtom, false},
    };
    for (const Read& r : reads) {
        EXPECT_EQ(o->getAtomProperty(r.name), r.value) << r.what;
        EXPECT_EQ(o->hasAtomProperty(r.name), r.has) << r.what;
    }
    EXPECT_EQ(o->getUintProperty(5), makeIntAtom(2));
    EXPECT_TRUE(o->hasUintProperty(5));

    // Replacing keeps one property.
    o->setUintProperty(5, makeIntAtom(20));
    EXPECT_EQ(o->getAtomProperty(nameAtom("5")), makeIntAtom(20));
    EXPECT_EQ(enumerate(o).size(), 4u);

    EXPECT_TRUE(o->deleteAtomProperty(nameAtom("x")));
    EXPECT_FALSE(o->hasAtomProperty(nameAtom("x")));
    EXPECT_EQ(o->getAtomProperty(nameAtom("x")), undefinedAtom);
    EXPECT_TRUE(o->delUintProperty(5));
    EXPECT_FALSE(o->hasAtomProperty(five));
    // Deleting what is not there still succeeds on a dynamic object.
    EXPECT_TRUE(o->deleteAtomProperty(nameAtom("never")));
}

TEST_F(ScriptObjectTest, NamesThatAreNotInternedOrNotStrings)
{
    ScriptObject* o = newObject();
    // A fresh String names the same property as its interned twin.
    o->setAtomProperty(ovrik::stringAtom(core.newStringLatin1("fresh")), makeIntAtom(1));
    EXPECT_EQ(o->getAtomProperty(nameAtom("fresh")), makeIntAtom(1));
    // Booleans, null and undefined name the Strings of their texts.
    o->setAtomProperty(ovrik::trueAtom, makeIntAtom(2));
    o->setAtomProperty(ovrik::nullObjectAtom, makeIntAtom(3));
    o->setAtomProperty(undefinedAtom, makeIntAtom(4));
    EXPECT_EQ(o->getAtomProperty(nameAtom("true")), makeIntAtom(2));
    EXPECT_EQ(o->getAtomProperty(nameAtom("null")), makeIntAtom(3));
    EXPECT_EQ(o->getAtomProperty(nameAtom("undefined")), makeIntAtom(4));
}

TEST_F(ScriptObjectTest, SealedObjectsHaveNoDynamicProperties)
{
    ScriptObject* sealed = newObject(objectPrototype, vtableOf(sealedTraits("Sealed")));
    objectPrototype->setAtomProperty(nameAtom("shared"), makeIntAtom(7));

    EXPECT_EQ(sealed->getAtomProperty(nameAtom("shared")), makeIntAtom(7)) << "reads still reach the prototype";
    EXPECT_TRUE(sealed->hasAtomProperty(nameAtom("shared")));
    EXPECT_FALSE(sealed->deleteAtomProperty(nameAtom("shared")));
    EXPECT_EQ(sealed->nextNameIndex(0), 0);
    try {
        sealed->setAtomProperty(nameAtom("x"), makeIntAtom(1));
        FAIL() << "a sealed object took a property";
    } catch (const ScriptError& e) {
        EXPECT_EQ(e.kind, "ReferenceError");
        EXPECT_EQ(e.id, 1056);
        EXPECT_EQ(e.arg1, "x");
        EXPECT_EQ(e.arg2, "Sealed");
    }
    try {
        sealed->setUintProperty(12, makeIntAtom(1));
        FAIL() << "a sealed object took an index";
    } catch (const ScriptError& e) {
        EXPECT_EQ(e.id, 1056);
        EXPECT_EQ(e.arg1, "12");
    }
}

TEST_F(ScriptObjectTest, EnumerationIsOneBasedAndEndsWithZero)
{
    ScriptObject* o = newObject();
    EXPECT_EQ(o->nextNameIndex(0), 0) << "an object without properties enumerates nothing";
    const char* names[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i"};
    for (size_t i = 0; i < std::size(names); ++i)
        o->setAtomProperty(nameAtom(names[i]), makeIntAtom(int32_t(i)));
    o->setUintProperty(42, makeIntAtom(42));
    o->deleteAtomProperty(nameAtom("c"));

    const std::map<std::string, Atom> found = enumerate(o);
    EXPECT_EQ(found.size(), std::size(names)); // nine names, one deleted, one index
    EXPECT_EQ(found.count("c"), 0u);
    for (size_t i = 0; i < std::size(names); ++i) {
        if (std::strcmp(names[i], "c") != 0) {
            EXPECT_EQ(found.at(names[i]), makeIntAtom(int32_t(i))) << names[i];
        }
    }
    // An index comes back as the String of its digits.
    EXPECT_EQ(found.at("42"), makeIntAtom(42));

    // Indexes past the table and indexes of empty pairs name nothing.
    EXPECT_EQ(o->nextName(-1), ovrik::nullStringAtom);
    EXPECT_EQ(o->nextName(0), ovrik::nullStringAtom);
    EXPECT_EQ(o->nextName(100000), ovrik::nullStringAtom);
    EXPECT_EQ(o->nextValue(100000), undefinedAtom);
    EXPECT_EQ(o->nextNameIndex(100000), 0);
}

TEST_F(ScriptObjectTest, NonEnumerablePropertiesAreSkippedButKept)
{
    ScriptObject* o = newObject();
    o->setAtomProperty(nameAtom("callee"), makeIntAtom(1));
    o->setAtomProperty(nameAtom("kept"), makeIntAtom(2));
    o->setUintProperty(3, makeIntAtom(3));
    EXPECT_TRUE(o->getAtomPropertyIsEnumerable(nameAtom("callee")));

    o->setAtomPropertyIsEnumerable(nameAtom("callee"), false);
    o->setAtomPropertyIsEnumerable(makeIntAtom(3), false);
    EXPECT_FALSE(o->getAtomPropertyIsEnumerable(nameAtom("callee")));
    EXPECT_EQ(enumerate(o).size(), 1u);
    EXPECT_EQ(enumerate(o).count("kept"), 1u);
    // Hidden, not gone: reads, stores and tests still see it.
    EXPECT_EQ(o->getAtomProperty(nameAtom("callee")), makeIntAtom(1));
    EXPECT_TRUE(o->hasUintProperty(3));
    o->setAtomProperty(nameAtom("callee"), makeIntAtom(10));
    EXPECT_EQ(o->getAtomProperty(nameAtom("callee")), makeIntAtom(10));
    EXPECT_FALSE(o->getAtomPropertyIsEnumerable(nameAtom("callee"))) << "a store keeps the property hidden";

    o->setAtomPropertyIsEnumerable(nameAtom("callee"), true);
    EXPECT_EQ(enumerate(o).at("callee"), makeIntAtom(10));

    // Absent and inherited properties are not enumerable own properties.
    objectPrototype->setAtomProperty(nameAtom("inherited"), makeIntAtom(5));
    ScriptObject* child = newObject(objectPrototype);
    EXPECT_FALSE(child->getAtomPropertyIsEnumerable(nameAtom("inherited")));
    child->setAtomPropertyIsEnumerable(nameAtom("absent"), false);
    EXPECT_FALSE(child->hasAtomProperty(nameAtom("absent")));

    EXPECT_TRUE(o->deleteAtomProperty(makeIntAtom(3)));
    EXPECT_FALSE(o->hasUintProperty(3)) << "a hidden property deletes too";
}

TEST_F(ScriptObjectTest, IndexKeysSwitchToStringsAt2To28)
{
    ScriptObject* o = newObject();
    const uint32_t lastInt = (1u << 28) - 1;
    struct Case {
        uint32_t index;
        bool intKey;
        const char* digits;
    };
    const Case cases[] = {
        {0, true, "0"},
        {lastInt, true, "268435455"},
        {lastInt + 1, false, "268435456"},
        {0xFFFFFFFFu, false, "4294967295"},
    };
    for (const Case& c : cases) {
        const Atom key = o->indexKey(c.index);
        if (c.intKey) {
            EXPECT_EQ(key, makeIntAtom(int32_t(c.index))) << c.digits;
        } else {
            ASSERT_TRUE(ovrik::isString(key)) << c.digits;
            ovrik::String* s = ovrik::atomPtr<ovrik::String>(key);
            EXPECT_TRUE(s->isInterned()) << c.digits;
            EXPECT_EQ(text(s), c.digits);
            EXPECT_EQ(s, name(c.digits)) << "the interned decimal String";
        }
        // The String spelling of the index names the same key.
        EXPECT_EQ(o->propertyKey(nameAtom(c.digits)), key) << c.digits;

        o->setUintProperty(c.index, makeIntAtom(7));
        EXPECT_EQ(o->getAtomProperty(nameAtom(c.digits)), makeIntAtom(7)) << c.digits;
        EXPECT_EQ(o->getUintProperty(c.index), makeIntAtom(7)) << c.digits;
        EXPECT_TRUE(o->delUintProperty(c.index));
        EXPECT_FALSE(o->hasUintProperty(c.index)) << c.digits;
    }
}

TEST_F(ScriptObjectTest, GetFollowsTheDelegateChain)
{
    ScriptObject* grandparent = newObject();
    ScriptObject* parent = newObject(grandparent);
    ScriptObject* o = newObject(parent);
    grandparent->setAtomProperty(nameAtom("deep"), makeIntAtom(1));
    grandparent->setAtomProperty(nameAtom("shadowed"), makeIntAtom(2));
    parent->setAtomProperty(nameAtom("shadowed"), makeIntAtom(3));
    grandparent->setUintProperty(9, makeIntAtom(9));

    EXPECT_EQ(o->getAtomProperty(nameAtom("deep")), makeIntAtom(1));
    EXPECT_EQ(o->getAtomProperty(nameAtom("shadowed")), makeIntAtom(3)) << "the nearest object wins";
    EXPECT_EQ(o->getUintProperty(9), makeIntAtom(9)) << "index reads fall back to the chain";
    EXPECT_TRUE(o->hasAtomProperty(nameAtom("deep")));
    EXPECT_EQ(o->getAtomProperty(nameAtom("nowhere")), undefinedAtom);
    EXPECT_EQ(o->getAtomPropertyFromProtoChain(nameAtom("deep"), parent, o->traits()), makeIntAtom(1));
    EXPECT_EQ(o->getAtomPropertyFromProtoChain(nameAtom("deep"), nullptr, o->traits()), undefinedAtom);

    // Own properties shadow without touching the delegate; enumeration is own only.
    o->setAtomProperty(nameAtom("deep"), makeIntAtom(4));
    EXPECT_EQ(grandparent->getAtomProperty(nameAtom("deep")), makeIntAtom(1));
    EXPECT_EQ(enumerate(o).size(), 1u);
    // Deleting acts on the object itself only.
    EXPECT_TRUE(o->deleteAtomProperty(nameAtom("shadowed")));
    EXPECT_EQ(o->getAtomProperty(nameAtom("shadowed")), makeIntAtom(3));
}

TEST_F(ScriptObjectTest, DestroyingReleasesTheDelegate)
{
    ScriptObject* proto = newObject();
    EXPECT_EQ(proto->refCount(), 0u);
    ScriptObject* o = newObject(proto);
    ScriptObject* other = newObject(proto);
    EXPECT_EQ(proto->refCount(), 2u);
    delete o;
    EXPECT_EQ(proto->refCount(), 1u);

    other->setDelegate(nullptr);
    EXPECT_EQ(proto->refCount(), 0u);
    EXPECT_TRUE(proto->isInZeroCountTable());
}

TEST_F(ScriptObjectTest, PlainObjectsRefuseCallsConstructionAndTypeArguments)
{
    ScriptObject* o = newObject();
    Atom argv[2] = {o->atom(), makeIntAtom(1)};
    struct Case {
        const char* what;
        int32_t id;
        std::string arg1;
        Atom (ScriptObject::*op)(int32_t, Atom*);
    };
    const Case cases[] = {
        {"call", 1006, "value", &ScriptObject::call},
        {"construct", 1007, "", &ScriptObject::construct},
        {"applyTypeArgs", 1127, "", &ScriptObject::applyTypeArgs},
    };
    for (const Case& c : cases) {
        try {
            (o->*c.op)(1, argv);
            ADD_FAILURE() << c.what << " returned";
        } catch (const ScriptError& e) {
            EXPECT_EQ(e.kind, "TypeError") << c.what;
            EXPECT_EQ(e.id, c.id) << c.what;
            EXPECT_EQ(e.arg1, c.arg1) << c.what;
        }
    }
    try {
        o->getDescendants(nullptr);
        ADD_FAILURE() << "descendants of a plain object";
    } catch (const ScriptError& e) {
        EXPECT_EQ(e.id, 1016);
        EXPECT_EQ(e.arg1, "Object");
    }
}

TEST_F(ScriptObjectTest, DefaultAnswersOfThePlainObject)
{
    ScriptObject* o = newObject(nullptr, vtableOf(dynamicTraits("Foo")));
    EXPECT_EQ(text(o->objectDescription()), "[object Foo]");
    EXPECT_EQ(o->toAtom(), o->atom());
    EXPECT_EQ(ovrik::atomPtr<ScriptObject>(o->toAtom()), o);
    EXPECT_EQ(ovrik::atomKind(o->toAtom()), ovrik::kObjectType);
    EXPECT_FALSE(o->isMethodClosure());
    EXPECT_EQ(o->getFunctionCodeContext(), nullptr);
    EXPECT_EQ(o->getGlobalMemoryProvider(), nullptr);
    EXPECT_EQ(o->getCallMethodEnv(), nullptr);
    EXPECT_GE(o->bytesUsed(), sizeof(ScriptObject));
    ovrik::StringBuffer printed;
    o->print(printed);
    EXPECT_EQ(printed.view(), "[object Foo]");

    ScriptObject* made = o->createInstance(objectIVTable, objectPrototype);
    EXPECT_EQ(made->vtable(), objectIVTable);
    EXPECT_EQ(made->getDelegate(), objectPrototype);
}

TEST_F(ScriptObjectTest, LayoutPutsTheTableAfterTheNativePart)
{
    ScriptObject* o = newObject();
    // The header: table pointer, count word, VTable, delegate.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(o) % 8, 0u);
    EXPECT_GE(Gelmo::GC::itemSize(o), size_t(objectTraits->m_totalSize));
    o->setAtomProperty(nameAtom("x"), makeIntAtom(1));
    const auto* table = reinterpret_cast<const ovrik::AtomHashtable*>(reinterpret_cast<const char*>(o) +
                                                                      objectTraits->m_hashTableOffset);
    EXPECT_TRUE(table->isInitialized()) << "the first store sets the inline table up";
    EXPECT_EQ(table->size(), 1u);
}

// --- The order of the virtual operations ---

// The slot of a virtual member function in its class's table of virtual operations,
// from the pointer-to-member representation (address = 1 + offset in the table).
template <class F>
size_t slotOf(F function)
{
    static_assert(sizeof(F) == 2 * sizeof(uintptr_t));
    uintptr_t words[2];
    std::memcpy(words, &function, sizeof words);
    EXPECT_EQ(words[0] % sizeof(void*), 1u) << "not a virtual function";
    return (words[0] - 1) / sizeof(void*);
}

TEST(ScriptObjectVirtualTable, OperationsStandInTheirOrder)
{
    // Slots 0 and 1 are the two destructors.
    const size_t slots[] = {
        slotOf(&ScriptObject::toAtom),
        slotOf(&ScriptObject::bytesUsed),
        slotOf(&ScriptObject::getDescendants),
        slotOf(&ScriptObject::callProperty),
        slotOf(&ScriptObject::constructProperty),
        slotOf(&ScriptObject::getAtomProperty),
        slotOf(&ScriptObject::getAtomPropertyFromProtoChain),
        slotOf(&ScriptObject::setAtomProperty),
        slotOf(&ScriptObject::deleteAtomProperty),
        slotOf(&ScriptObject::hasAtomProperty),
        slotOf(&ScriptObject::getAtomPropertyIsEnumerable),
        slotOf(&ScriptObject::setAtomPropertyIsEnumerable),
        slotOf(&ScriptObject::getMultinameProperty),
        slotOf(&ScriptObject::setMultinameProperty),
        slotOf(&ScriptObject::deleteMultinameProperty),
        slotOf(&ScriptObject::hasMultinameProperty),
        slotOf(&ScriptObject::getUintProperty),
        slotOf(&ScriptObject::setUintProperty),
        slotOf(&ScriptObject::delUintProperty),
        slotOf(&ScriptObject::hasUintProperty),
        slotOf(&ScriptObject::defaultValue),
        slotOf(&ScriptObject::toString),
        slotOf(&ScriptObject::call),
        slotOf(&ScriptObject::construct),
        slotOf(&ScriptObject::nextName),
        slotOf(&ScriptObject::nextValue),
        slotOf(&ScriptObject::nextNameIndex),
        slotOf(&ScriptObject::applyTypeArgs),
        slotOf(&ScriptObject::isMethodClosure),
        slotOf(&ScriptObject::createInstance),
        slotOf(&ScriptObject::objectDescription),
        slotOf(&ScriptObject::getFunctionCodeContext),
        slotOf(&ScriptObject::getGlobalMemoryProvider),
        slotOf(&ScriptObject::print),
        slotOf(&ScriptObject::getCallMethodEnv),
    };
    ASSERT_EQ(std::size(slots), 35u);
    for (size_t i = 0; i < std::size(slots); ++i)
        EXPECT_EQ(slots[i], i + 2) << "operation " << i + 3 << " of 37";

    // A class object's overrides keep their slots, and nothing is appended before them.
    EXPECT_EQ(slotOf(&ovrik::ClassClosure::call), slotOf(&ScriptObject::call));
    EXPECT_EQ(slotOf(&ovrik::ClassClosure::construct), slotOf(&ScriptObject::construct));
    EXPECT_EQ(slotOf(&ovrik::ClassClosure::objectDescription), slotOf(&ScriptObject::objectDescription));
}

TEST(AvmCoreVirtualTable, OperationsStandInTheirOrder)
{
    using ovrik::AvmCore;
    const size_t slots[] = {
        slotOf(&AvmCore::createDebugger),   slotOf(&AvmCore::createProfiler),
        slotOf(&AvmCore::createSampler),    slotOf(&AvmCore::presweep),
        slotOf(&AvmCore::initStackLimit),   slotOf(&AvmCore::createToplevel),
        slotOf(&AvmCore::newCompatibilityFlags), slotOf(&AvmCore::defaultApiVersion),
        slotOf(&AvmCore::handleInterrupt),  slotOf(&AvmCore::handleStackOverflow),
        slotOf(&AvmCore::getErrorMessage),  slotOf(&AvmCore::languageIndex),
    };
    for (size_t i = 1; i < std::size(slots); ++i)
        EXPECT_EQ(slots[i], slots[i - 1] + 1) << "operation " << i;
    EXPECT_EQ(slots[0], 2u) << "the factories follow the two destructors";
}

} // namespace

namespace {

class ScriptObjectCountsTest : public coretest::ObjectModelTest {
protected:
    // Stores a new object under `key` from a frame of its own, so that no stack word of
    // the test refers to it.
    __attribute__((noinline)) void storeNewObject(ScriptObject* owner, const char* key)
    {
        owner->setAtomProperty(nameAtom(key), newObject()->atom());
    }

    // Checks, in a frame of its own, that the property holds a live object counted once,
    // and answers a weak reference to it.
    __attribute__((noinline)) Gelmo::GCWeakRef* checkHeld(ScriptObject* owner, const char* key)
    {
        const Atom held = owner->getAtomProperty(nameAtom(key));
        if (!ovrik::isObject(held))
            return nullptr;
        ScriptObject* object = ovrik::atomPtr<ScriptObject>(held);
        EXPECT_EQ(object->refCount(), 1u);
        EXPECT_EQ(object->vtable(), objectIVTable) << "still a live object";
        return gc()->weakRefFor(object);
    }
};

TEST_F(ScriptObjectCountsTest, DestroyingAnObjectReleasesTheAtomsItHeld)
{
    ScriptObject* held = newObject();
    ovrik::String* value = core.newStringLatin1("a value");
    ScriptObject* owner = newObject();
    owner->setAtomProperty(nameAtom("v"), held->atom());
    owner->setUintProperty(3, held->atom());
    owner->setAtomProperty(nameAtom("s"), ovrik::stringAtom(value));
    owner->setAtomPropertyIsEnumerable(nameAtom("v"), false);
    EXPECT_EQ(held->refCount(), 2u);
    EXPECT_EQ(value->refCount(), 1u);

    // Replacing and deleting release too.
    owner->setUintProperty(3, makeIntAtom(0));
    EXPECT_EQ(held->refCount(), 1u);

    delete owner;
    EXPECT_EQ(held->refCount(), 0u);
    EXPECT_TRUE(held->isInZeroCountTable());
    EXPECT_EQ(value->refCount(), 0u);
}

TEST_F(ScriptObjectCountsTest, AnObjectHeldOnlyByAPropertySurvivesAReap)
{
    ScriptObject* owner = newObject();
    storeNewObject(owner, "only");
    coretest::clearStackBelow();
    gc()->zeroCountTable().reap();
    Gelmo::GCWeakRef* volatile weak = checkHeld(owner, "only");
    ASSERT_NE(weak, nullptr);

    // Once the property lets it go, the next reap reclaims it.
    owner->deleteAtomProperty(nameAtom("only"));
    coretest::clearStackBelow();
    gc()->zeroCountTable().reap();
    EXPECT_EQ(weak->get(), nullptr);
}

} // namespace
