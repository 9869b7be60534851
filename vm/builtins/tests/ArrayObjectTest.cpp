// Array storage: the dense run, the sparse elements in the dynamic table, the length,
// and push, pop and unshift, against the rules and against a map-plus-length model.
#include "vm/builtins/tests/ArrayTestFixture.h"

#include "vm/core/AtomHashtable.h"
#include "vm/core/Traits.h"

#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

using namespace ovrik;
using test::ArrayTest;

class ArrayObjectTest : public ArrayTest {
protected:
    // Bytes of the inline property table's pair block.
    uint64_t tableBytes(ArrayObject* a)
    {
        return a->bytesUsed() - Gelmo::GC::itemSize(a) - sizeof(uintptr_t) -
               uint64_t(a->denseAtoms().capacity()) * sizeof(Atom);
    }

    // The indexes for-in visits, in order; other names as themselves.
    std::vector<std::string> enumerated(ArrayObject* a)
    {
        std::vector<std::string> names;
        for (int32_t k = a->nextNameIndex(0); k != 0; k = a->nextNameIndex(k)) {
            const Atom name = a->nextName(k);
            if (name != nullStringAtom)
                names.push_back(text(name));
        }
        return names;
    }
};

TEST_F(ArrayObjectTest, ASparseStoreFoldsIntoTheDenseRunAndTheEmptiedTableShrinks)
{
    ArrayObject* a = arrayClass->newArray();
    a->setUintProperty(5, i(1));
    EXPECT_EQ(a->getLength(), 6u);
    EXPECT_EQ(a->denseCount(), 0u);
    EXPECT_EQ(a->lowSparseIndex(), 5u);
    EXPECT_TRUE(a->hasUintProperty(5));
    for (uint32_t k = 0; k < 5; ++k)
        a->setUintProperty(k, i(int32_t(10 + k)));
    EXPECT_EQ(a->denseCount(), 6u);
    EXPECT_EQ(a->lowSparseIndex(), 0u);
    EXPECT_EQ(elements(a), "10,11,12,13,14,1");
    EXPECT_TRUE(a->checkInvariants());

    // A table grown by many sparse elements is back at its smallest once they fold.
    ArrayObject* b = arrayClass->newArray();
    for (uint32_t k = 40; k > 1; --k)
        b->setUintProperty(k, i(int32_t(k)));
    EXPECT_GT(tableBytes(b), 2 * sizeof(Atom) * AtomHashtable::kMinCapacity);
    b->setUintProperty(0, i(0));
    b->setUintProperty(1, i(1));
    EXPECT_EQ(b->denseCount(), 41u);
    EXPECT_EQ(tableBytes(b), 2 * sizeof(Atom) * AtomHashtable::kMinCapacity);
    EXPECT_TRUE(b->checkInvariants());
}

TEST_F(ArrayObjectTest, DeletingInsideTheDenseRunMovesTheTailAndRefillingFoldsItBack)
{
    ArrayObject* a = array({i(0), i(1), i(2), i(3)});
    EXPECT_TRUE(a->deleteAtomProperty(i(1)));
    EXPECT_EQ(a->getUintProperty(1), undefinedAtom);
    EXPECT_FALSE(a->hasAtomProperty(i(1)));
    EXPECT_EQ(elements(a), "0,_,2,3");
    EXPECT_EQ(a->getLength(), 4u);
    EXPECT_EQ(a->denseCount(), 1u);
    EXPECT_EQ(a->lowSparseIndex(), 2u);
    EXPECT_TRUE(a->checkInvariants());

    a->setUintProperty(1, str("x"));
    EXPECT_EQ(a->denseCount(), 4u);
    EXPECT_EQ(elements(a), "0,x,2,3");
    a->delUintProperty(2);
    EXPECT_EQ(a->getUintProperty(2), undefinedAtom) << "an older value came back";
    EXPECT_FALSE(a->hasUintProperty(2));
    EXPECT_EQ(elements(a), "0,x,_,3");
    EXPECT_TRUE(a->checkInvariants());
}

TEST_F(ArrayObjectTest, ShrinkingTheLengthDropsElementsAndGrowingAddsNone)
{
    ArrayObject* a = array({i(0), i(1), i(2), i(3)});
    a->setUintProperty(100, i(100));
    a->setAtomProperty(str("length"), i(2));
    EXPECT_EQ(elements(a), "0,1");
    EXPECT_FALSE(a->hasUintProperty(100));
    a->setLength(10);
    EXPECT_EQ(a->getLength(), 10u);
    EXPECT_EQ(a->getUintProperty(9), undefinedAtom);
    EXPECT_EQ(elements(a), "0,1,_,_,_,_,_,_,_,_");
    EXPECT_TRUE(a->checkInvariants());
}

TEST_F(ArrayObjectTest, IndexNamesAndOtherNames)
{
    ArrayObject* a = arrayClass->newArray();
    a->setAtomProperty(str("7"), str("seven"));
    EXPECT_EQ(a->getUintProperty(7), str("seven"));
    EXPECT_EQ(a->getAtomProperty(i(7)), str("seven"));
    EXPECT_EQ(a->getLength(), 8u);

    // None of these is an element: each is a property of its own, and the length stays.
    for (const char* name : {"07", "-1", "4294967295", "1.5"}) {
        a->setAtomProperty(str(name), str(name));
        EXPECT_EQ(a->getAtomProperty(str(name)), str(name)) << name;
        EXPECT_EQ(a->getLength(), 8u) << name;
    }
    EXPECT_EQ(a->getUintProperty(7), str("seven"));
    EXPECT_EQ(a->getIntProperty(-1), str("-1"));
    a->setIntProperty(-2147483647 - 1, i(5));
    EXPECT_EQ(a->getAtomProperty(str("-2147483648")), i(5));
    EXPECT_TRUE(a->checkInvariants());
}

TEST_F(ArrayObjectTest, TheLengthReadByNameIsUnsigned)
{
    ArrayObject* a = arrayClass->newArray();
    a->setLength(3000000000u);
    EXPECT_EQ(AvmCore::toNumber(a->getAtomProperty(str("length"))), 3000000000.0);
}

TEST_F(ArrayObjectTest, PushPopAndUnshiftOnDenseAndSparseArrays)
{
    ArrayObject* empty = arrayClass->newArray();
    EXPECT_EQ(empty->pop(), undefinedAtom);
    EXPECT_EQ(empty->getLength(), 0u);

    ArrayObject* a = array({i(1), i(2)});
    const Atom more[] = {i(3), i(4)};
    EXPECT_EQ(a->push(more, 2), 4u);
    EXPECT_EQ(a->unshift(more, 2), 6u);
    EXPECT_EQ(elements(a), "3,4,1,2,3,4");
    EXPECT_EQ(a->pop(), i(4));
    EXPECT_EQ(elements(a), "3,4,1,2,3");

    // With a hole, element by element through the store rules.
    ArrayObject* sparse = arrayWithHoles({i(1), kHole, i(3)});
    EXPECT_EQ(sparse->unshift(more, 2), 5u);
    EXPECT_EQ(elements(sparse), "3,4,1,undefined,3");
    sparse->setLength(7);
    EXPECT_EQ(sparse->push(more, 1), 8u);
    EXPECT_EQ(elements(sparse), "3,4,1,undefined,3,_,_,3");
    EXPECT_EQ(sparse->pop(), i(3));
    EXPECT_EQ(sparse->pop(), undefinedAtom);
    EXPECT_EQ(sparse->getLength(), 6u);
    EXPECT_TRUE(sparse->checkInvariants());
}

TEST_F(ArrayObjectTest, PushAtTheLastLengthStoresANamedProperty)
{
    ArrayObject* a = arrayClass->newArray();
    a->setLength(4294967294u);
    const Atom values[] = {i(1), i(2)};
    EXPECT_EQ(a->push(values, 2), 4294967295u);
    EXPECT_EQ(a->getUintProperty(4294967294u), i(1));
    EXPECT_EQ(a->getAtomProperty(str("4294967295")), i(2));
    EXPECT_EQ(a->getLength(), 4294967295u);
    EXPECT_EQ(a->getUintProperty(0), undefinedAtom) << "the length wrapped";
    EXPECT_TRUE(a->checkInvariants());
}

TEST_F(ArrayObjectTest, ForInVisitsTheDenseIndexesThenTheNamedProperties)
{
    ArrayObject* a = array({str("a"), str("b")});
    a->setAtomProperty(str("x"), i(1));
    EXPECT_EQ(enumerated(a), (std::vector<std::string>{"0", "1", "x"}));
    EXPECT_EQ(a->nextValue(2), str("b"));
}

TEST_F(ArrayObjectTest, ASealedSubclassKeepsTheScriptObjectRules)
{
    auto* traits = coretest::FakeTraits::create(gc());
    traits->m_core = &core;
    traits->m_name = core.internStringLatin1("SealedArray");
    traits->m_sizeofInstance = uint16_t(sizeof(ArrayObject));
    traits->m_totalSize = uint32_t(sizeof(ArrayObject));
    VTable* vtable = core.newVTable(traits, 0, nullptr, toplevel);
    auto* sealed = new (gc(), vtable) ArrayObject(vtable, nullptr, 0);

    try {
        sealed->setUintProperty(0, i(1));
        ADD_FAILURE() << "a sealed array took an element";
    } catch (const coretest::ScriptError& e) {
        EXPECT_EQ(e.kind, "ReferenceError");
        EXPECT_EQ(e.id, 1056);
    }
    const Atom value = i(1);
    sealed->push(&value, 1);
    sealed->setLength(0);
    EXPECT_EQ(sealed->getLength(), 1u);
}

// Random stores, deletes, length changes, pushes, pops and unshifts at dense, sparse
// and large indexes, each followed by a comparison with a map and a length.
TEST_F(ArrayObjectTest, RandomOperationsMatchAMapAndALength)
{
    std::mt19937 random(20261214);
    for (int round = 0; round < 8; ++round) {
        ArrayObject* a = arrayClass->newArray();
        std::map<uint32_t, int32_t> model;
        uint32_t length = 0;

        auto pickIndex = [&]() -> uint32_t {
            switch (random() % 4) {
            case 0:
                return uint32_t(random() % (a->denseCount() + 2));
            case 1:
                return uint32_t(random() % 64);
            case 2:
                return (1u << 28) + uint32_t(random() % 8);
            default:
                return uint32_t(random() % 2000000000u);
            }
        };
        for (int step = 0; step < 400; ++step) {
            const int32_t value = int32_t(random() % 1000);
            const uint32_t op = random() % 8;
            std::string what;
            if (op <= 2) {
                const uint32_t index = pickIndex();
                a->setUintProperty(index, i(value));
                model[index] = value;
                if (index >= length)
                    length = index + 1;
                what = "store " + std::to_string(index);
            } else if (op == 3) {
                const uint32_t index = pickIndex();
                a->delUintProperty(index);
                model.erase(index);
                what = "delete " + std::to_string(index);
            } else if (op == 4) {
                const uint32_t newLength = random() % 2 ? uint32_t(random() % 80) : pickIndex();
                a->setLength(newLength);
                if (newLength < length)
                    model.erase(model.lower_bound(newLength), model.end());
                length = newLength;
                what = "length " + std::to_string(newLength);
            } else if (op == 5) {
                const Atom v = i(value);
                a->push(&v, 1);
                model[length++] = value;
                what = "push";
            } else if (op == 6) {
                const Atom popped = a->pop();
                if (length == 0) {
                    EXPECT_EQ(popped, undefinedAtom);
                } else {
                    const auto it = model.find(length - 1);
                    EXPECT_EQ(popped, it == model.end() || it->second < 0 ? undefinedAtom : i(it->second));
                    model.erase(model.lower_bound(length - 1), model.end());
                    --length;
                }
                what = "pop";
            } else {
                // Moving every index is linear in the length: only short arrays.
                if (length > 5000)
                    continue;
                const Atom v = i(value);
                const bool wasDense = a->isDense();
                a->unshift(&v, 1);
                std::map<uint32_t, int32_t> shifted;
                // Holes read as undefined and are stored as undefined elements.
                for (uint32_t k = 0; k < length; ++k) {
                    const auto it = model.find(k);
                    if (it != model.end())
                        shifted[k + 1] = it->second;
                    else if (!wasDense)
                        shifted[k + 1] = -1;
                }
                shifted[0] = value;
                model = std::move(shifted);
                ++length;
                what = "unshift";
            }
            const std::string at = "round " + std::to_string(round) + " step " + std::to_string(step) + " " + what;

            ASSERT_EQ(a->getLength(), length) << at;
            ASSERT_TRUE(a->checkInvariants()) << at;
            for (const auto& [index, expected] : model) {
                ASSERT_TRUE(a->hasUintProperty(index)) << at << " index " << index;
                const Atom got = a->getUintProperty(index);
                ASSERT_EQ(got, expected < 0 ? undefinedAtom : i(expected)) << at << " index " << index;
            }
            // The enumeration: the dense prefix in order, then the sparse part as a set.
            std::set<uint32_t> seen;
            uint32_t position = 0;
            for (int32_t k = a->nextNameIndex(0); k != 0; k = a->nextNameIndex(k), ++position) {
                const Atom name = a->nextName(k);
                if (name == nullStringAtom)
                    continue;
                const auto index = uint32_t(AvmCore::toNumber(name));
                if (position < a->denseCount()) {
                    ASSERT_EQ(index, position) << at;
                }
                ASSERT_TRUE(seen.insert(index).second) << at << " twice " << index;
            }
            std::set<uint32_t> expectedIndexes;
            for (const auto& entry : model)
                expectedIndexes.insert(entry.first);
            ASSERT_EQ(seen, expectedIndexes) << at;
        }
    }
}

} // namespace
