#include "vm/core/HeapHashtable.h"

#include "testsupport/CollectorFixture.h"
#include "vm/core/tests/NameFixture.h"

#include <gtest/gtest.h>

#include <array>

namespace ovrik {
namespace {

class HeapHashtableTest : public test::CollectorTest {};

// Adds a key object that only the table knows of, and answers its weak reference.
__attribute__((noinline)) Gelmo::GCWeakRef* addDoomedKey(Gelmo::GC* gc, HeapHashtable* table, Atom value)
{
    auto* key = new (gc) test::CountedThing;
    table->add(reinterpret_cast<Atom>(key) | kObjectType, value);
    return gc->weakRefFor(key);
}

__attribute__((noinline)) int32_t countByEnumeration(HeapHashtable* table)
{
    int32_t n = 0;
    for (int32_t i = table->next(0); i != 0; i = table->next(i))
        ++n;
    return n;
}

TEST_F(HeapHashtableTest, StrongTablesKeepTheirKeysAliveThroughReapsAndCollections)
{
    HeapHashtable* table = HeapHashtable::create(gc(), 2);
    EXPECT_FALSE(table->weakKeys());
    EXPECT_EQ(table->table().capacity(), 4u) << "two pairs round up to four";
    Gelmo::GCWeakRef* key = addDoomedKey(gc(), table, makeIntAtom(5));
    test::reapWithScrubbedStack(gc());
    test::collectWithScrubbedStack(gc());
    ASSERT_TRUE(test::isAlive(key));
    const Atom keyAtom = reinterpret_cast<Atom>(key->get()) | kObjectType;
    EXPECT_EQ(test::objectOf(keyAtom)->refCount(), 1u) << "the table counts its key";
    EXPECT_EQ(table->get(keyAtom), makeIntAtom(5));
    EXPECT_TRUE(table->contains(keyAtom));
    EXPECT_TRUE(table->remove(keyAtom));
    EXPECT_EQ(table->get(keyAtom), undefinedAtom);
    EXPECT_EQ(test::objectOf(keyAtom)->refCount(), 0u);
}

TEST_F(HeapHashtableTest, TheCountedVariantDropsItsPairsWithItself)
{
    const Atom key = newObjectAtom();
    const Atom value = newObjectAtom();
    HeapHashtableRC* table = HeapHashtableRC::create(gc(), 4);
    table->add(key, value);
    EXPECT_EQ(test::objectOf(value)->refCount(), 1u);
    delete table;
    EXPECT_EQ(test::objectOf(key)->refCount(), 0u) << "the destructor released the key";
    EXPECT_EQ(test::objectOf(value)->refCount(), 0u) << "the destructor released the value";
}

TEST_F(HeapHashtableTest, AWeakKeyEntryDisappearsFromEnumerationOnceItsKeyIsCollected)
{
    WeakKeyHashtable* table = WeakKeyHashtable::create(gc(), 8);
    EXPECT_TRUE(table->weakKeys());
    const Atom kept = newObjectAtom();
    table->add(kept, makeIntAtom(1));
    table->add(makeIntAtom(42), makeIntAtom(2));
    Gelmo::GCWeakRef* doomed = addDoomedKey(gc(), table, makeIntAtom(3));
    EXPECT_EQ(countByEnumeration(table), 3);

    test::collectWithScrubbedStack(gc());
    EXPECT_FALSE(test::isAlive(doomed)) << "the table did not keep its key alive";
    EXPECT_EQ(table->size(), 3u) << "the dead pair stays until the table meets it";
    EXPECT_EQ(countByEnumeration(table), 2);
    EXPECT_EQ(table->size(), 2u) << "enumeration removed the dead pair";

    EXPECT_EQ(table->get(kept), makeIntAtom(1));
    EXPECT_EQ(table->get(makeIntAtom(42)), makeIntAtom(2)) << "int keys are stored as they are";
    const int32_t first = table->next(0);
    const int32_t second = table->next(first);
    std::array<Atom, 2> keys = {WeakKeyHashtable::storedKeyTarget(table->keyAt(first)),
                                WeakKeyHashtable::storedKeyTarget(table->keyAt(second))};
    std::sort(keys.begin(), keys.end());
    std::array<Atom, 2> expected = {kept, makeIntAtom(42)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected) << "a live weak key reads back as its object";
}

// Adds a value object that only the table knows of, and answers its weak reference.
__attribute__((noinline)) Gelmo::GCWeakRef* addDoomedValue(Gelmo::GC* gc, HeapHashtable* table, Atom key)
{
    auto* value = new (gc) test::CountedThing;
    table->add(key, reinterpret_cast<Atom>(value) | kObjectType);
    return gc->weakRefFor(value);
}

TEST_F(HeapHashtableTest, AWeakValueEntryReadsUndefinedAndLeavesOnceItsValueIsCollected)
{
    WeakValueHashtable* table = WeakValueHashtable::create(gc(), 2);
    EXPECT_FALSE(table->weakKeys());
    const Atom kept = newObjectAtom();
    table->add(makeIntAtom(1), kept);
    table->add(makeIntAtom(2), makeIntAtom(20));
    Gelmo::GCWeakRef* doomed = addDoomedValue(gc(), table, makeIntAtom(3));
    EXPECT_EQ(test::objectOf(kept)->refCount(), 0u) << "the table counts no value";
    EXPECT_EQ(countByEnumeration(table), 3);

    test::collectWithScrubbedStack(gc());
    EXPECT_FALSE(test::isAlive(doomed)) << "the table did not keep its value alive";
    EXPECT_EQ(table->get(makeIntAtom(3)), undefinedAtom);
    EXPECT_FALSE(table->contains(makeIntAtom(3)));
    EXPECT_EQ(countByEnumeration(table), 2);
    EXPECT_EQ(table->size(), 2u) << "enumeration removed the dead pair";
    EXPECT_EQ(table->get(makeIntAtom(1)), kept) << "a live value reads back as its object";
    EXPECT_EQ(table->get(makeIntAtom(2)), makeIntAtom(20)) << "ints are stored as they are";
}

__attribute__((noinline)) void fillWithDoomedValues(Gelmo::GC* gc, WeakValueHashtable* table)
{
    int32_t key = 100;
    while (!table->table().isFull())
        addDoomedValue(gc, table, makeIntAtom(key++));
}

TEST_F(HeapHashtableTest, AnAddToAFullWeakValueTableFirstDeletesTheDeadPairs)
{
    WeakValueHashtable* table = WeakValueHashtable::create(gc(), 16);
    fillWithDoomedValues(gc(), table);
    test::collectWithScrubbedStack(gc());
    const Atom value = newObjectAtom();
    table->add(makeIntAtom(1), value);
    EXPECT_EQ(table->size(), 1u) << "the dead pairs went before the add";
    EXPECT_EQ(table->table().capacity(), 16u);
    EXPECT_EQ(table->get(makeIntAtom(1)), value);
}

class WeakKeyKindTest : public test::NameTest {};

TEST_F(WeakKeyKindTest, EachWeakKeyComesBackWithItsOwnKind)
{
    auto* box = static_cast<double*>(gc()->alloc(sizeof(double)));
    *box = 0.25;
    struct Row {
        const char* name;
        Atom key;
    };
    const Row rows[] = {
        {"an object", newObjectAtom()},
        {"a String", stringAtom("key")},
        {"a Namespace",
         reinterpret_cast<Atom>(namespaces().newNamespace(str("urn:key"), NamespaceKind::Public, 1)) | kNamespaceType},
        {"a boxed double", reinterpret_cast<Atom>(box) | kDoubleType},
        {"an int", makeIntAtom(7)},
    };
    WeakKeyHashtable* table = WeakKeyHashtable::create(gc(), 8);
    for (const Row& row : rows) {
        table->add(row.key, trueAtom);
        bool found = false;
        for (int32_t i = table->next(0); i != 0; i = table->next(i))
            found = found || WeakKeyHashtable::storedKeyTarget(table->keyAt(i)) == row.key;
        EXPECT_TRUE(found) << row.name << " comes back as itself, tag and all";
    }
}

// Adds a String key made here, which nothing but the table reaches.
__attribute__((noinline)) void addUnheldName(HeapHashtable* table, StringTable& strings)
{
    table->add(stringAtom(strings.internStringLatin1("made here")), trueAtom);
}

TEST_F(WeakKeyKindTest, ATableWeakeningObjectsAloneKeepsItsNames)
{
    WeakKeyHashtable* objects = WeakKeyHashtable::create(gc(), 8, WeakKeyHashtable::WeakKeys::Objects);
    addUnheldName(objects, strings());
    Gelmo::GCWeakRef* doomed = addDoomedKey(gc(), objects, trueAtom);
    test::collectWithScrubbedStack(gc());
    EXPECT_FALSE(test::isAlive(doomed));
    ASSERT_EQ(countByEnumeration(objects), 1) << "the object key was weak, the name not";
    const Atom name = objects->keyAt(objects->next(0));
    ASSERT_TRUE(isString(name)) << "stored as itself";
    EXPECT_TRUE(atomPtr<String>(name)->equalsLatin1("made here"));
    EXPECT_EQ(WeakKeyHashtable::storedKeyTarget(name), name);
}

// Fills `table` up to the point where the next new key rebuilds it, with keys that die.
__attribute__((noinline)) void fillWithDoomedKeys(Gelmo::GC* gc, WeakKeyHashtable* table)
{
    while (!table->table().isFull())
        addDoomedKey(gc, table, trueAtom);
}

TEST_F(HeapHashtableTest, AnAddToAFullWeakTableFirstDeletesTheDeadPairs)
{
    WeakKeyHashtable* table = WeakKeyHashtable::create(gc(), 16);
    fillWithDoomedKeys(gc(), table);
    EXPECT_EQ(table->size(), 12u);
    test::collectWithScrubbedStack(gc());

    const Atom key = newObjectAtom();
    table->add(key, falseAtom);
    EXPECT_EQ(table->size(), 1u) << "the dead pairs went before the add";
    EXPECT_EQ(table->table().capacity(), 16u) << "pruning made room without growing";
    EXPECT_EQ(table->get(key), falseAtom);
}

TEST_F(HeapHashtableTest, WeakTablesKeyDoublesByTheirBox)
{
    WeakKeyHashtable* table = WeakKeyHashtable::create(gc(), 4);
    auto box = [&](double d) {
        auto* cell = static_cast<double*>(gc()->alloc(sizeof(double)));
        *cell = d;
        return reinterpret_cast<Atom>(cell) | kDoubleType;
    };
    const Atom a = box(0.5);
    const Atom b = box(0.5);
    table->add(a, makeIntAtom(1));
    EXPECT_EQ(table->get(a), makeIntAtom(1));
    EXPECT_EQ(table->get(b), undefinedAtom) << "an equal value in another box is another key";
}

} // namespace
} // namespace ovrik
