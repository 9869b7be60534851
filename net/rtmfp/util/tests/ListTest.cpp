#include "net/rtmfp/util/List.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <vector>

namespace RTMFPUtil {
namespace {

class Item : public Object {
public:
    explicit Item(int32_t size = 0)
        : m_size(size)
    {
    }
    int32_t size() const { return m_size; }

private:
    int32_t m_size;
};

using ListTest = vello::test::ProcessHeapTest;

std::vector<Object*> elementsOf(const List& list)
{
    std::vector<Object*> elements;
    for (int32_t index = list.nextIndex(0); index > 0; index = list.nextIndex(index))
        elements.push_back(list.objectAt(index));
    return elements;
}

TEST_F(ListTest, ANewListIsEmpty)
{
    List list;
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.nextIndex(0), 0);
    EXPECT_EQ(list.prevIndex(0), 0);
    EXPECT_EQ(list.firstObject(), nullptr);
    EXPECT_EQ(list.lastObject(), nullptr);
    EXPECT_FALSE(list.removeFirst());
    EXPECT_FALSE(list.removeLast());
}

TEST_F(ListTest, FreedSlotsComeBackOnlyAfterEveryOtherFreeSlot)
{
    Item a, b, c, d;
    List list;
    EXPECT_EQ(list.append(&a), 2);
    EXPECT_EQ(list.append(&b), 3);
    // The third element leaves the inline slots: the array grows to 16 slots.
    EXPECT_EQ(list.append(&c), 4);
    EXPECT_TRUE(list.removeAt(3));
    EXPECT_EQ(list.objectAt(3), nullptr);
    EXPECT_EQ(list.nextIndex(3), -1);
    for (int32_t expected = 5; expected <= 15; ++expected)
        EXPECT_EQ(list.append(&d), expected);
    EXPECT_EQ(list.append(&d), 3);
    // Then growth beyond 16, 16 slots prepared at a time, and every element where it was.
    for (int32_t expected = 16; expected < 100; ++expected)
        ASSERT_EQ(list.append(&d), expected);
    EXPECT_EQ(list.count(), 98);
    EXPECT_EQ(list.objectAt(2), &a);
    EXPECT_EQ(list.objectAt(4), &c);
    EXPECT_EQ(list.lastObject(), &d);
}

TEST_F(ListTest, PositionsAndMoves)
{
    Item a, b, c;
    List list;
    const int32_t ia = list.append(&a);
    const int32_t ic = list.append(&c);
    const int32_t ib = list.insertBefore(&b, ic);
    EXPECT_EQ(elementsOf(list), (std::vector<Object*>{&a, &b, &c}));
    EXPECT_EQ(list.prevIndex(ia), 0);
    EXPECT_EQ(list.nextIndex(ic), 0);
    EXPECT_EQ(list.indexOf(&b), ib);

    EXPECT_TRUE(list.rotateAfter(ia));
    EXPECT_EQ(elementsOf(list), (std::vector<Object*>{&b, &c, &a}));
    EXPECT_TRUE(list.rotateAfter(0));
    EXPECT_EQ(elementsOf(list), (std::vector<Object*>{&b, &c, &a}));
    EXPECT_TRUE(list.moveToFront(ia));
    EXPECT_EQ(elementsOf(list), (std::vector<Object*>{&a, &b, &c}));
    EXPECT_TRUE(list.moveToBack(ia));
    EXPECT_EQ(elementsOf(list), (std::vector<Object*>{&b, &c, &a}));
    EXPECT_TRUE(list.moveToFront(0));
    EXPECT_EQ(list.prepend(&c) > 0, true);
    EXPECT_EQ(list.insertAfter(&a, ib) > 0, true);
    EXPECT_EQ(elementsOf(list), (std::vector<Object*>{&c, &b, &a, &c, &a}));
    EXPECT_EQ(list.indexOf(&c), list.nextIndex(0));

    auto biggerThan = [](Object* element, void* argument1, void*) {
        return static_cast<Item*>(element) == argument1;
    };
    EXPECT_EQ(list.findIndex(biggerThan, &a, nullptr), list.nextIndex(list.nextIndex(list.nextIndex(0))));
    EXPECT_EQ(list.findIndex(nullptr, &a, nullptr), -1);

    List copy;
    EXPECT_TRUE(copy.appendAll(&list));
    EXPECT_EQ(elementsOf(copy), elementsOf(list));
    EXPECT_FALSE(copy.appendAll(nullptr));
    EXPECT_TRUE(list.appendAll(&list));
    EXPECT_EQ(list.count(), 10);
}

TEST_F(ListTest, InvalidIndicesAnswerWithoutTouchingTheList)
{
    Item a;
    List list;
    const int32_t index = list.append(&a);
    ASSERT_TRUE(list.removeAt(index));
    // A freed slot, the free ring's sentinel, slots never prepared, past the array, negative.
    for (int32_t bad : {index, 1, 3, 15, 1000, -1}) {
        EXPECT_EQ(list.nextIndex(bad), -1) << bad;
        EXPECT_EQ(list.prevIndex(bad), -1) << bad;
        EXPECT_EQ(list.objectAt(bad), nullptr) << bad;
        EXPECT_FALSE(list.removeAt(bad)) << bad;
        EXPECT_FALSE(list.moveToFront(bad)) << bad;
        EXPECT_FALSE(list.moveToBack(bad)) << bad;
        EXPECT_FALSE(list.rotateAfter(bad)) << bad;
        EXPECT_EQ(list.insert(&a, bad, true), -1) << bad;
    }
    EXPECT_EQ(list.objectAt(0), nullptr);
    EXPECT_FALSE(list.removeAt(0));
    EXPECT_EQ(list.indexOf(&a), -1);
    EXPECT_EQ(list.count(), 0);
}

TEST_F(ListTest, CallbacksHoldTheElementsAndSeeEveryRemoval)
{
    auto* a = new Item;
    auto* b = new Item;
    {
        List list(retainNullable, releaseNullable);
        list.append(a);
        list.append(b);
        EXPECT_EQ(a->refCount(), 2);
        EXPECT_TRUE(list.removeFirst());
        EXPECT_EQ(a->refCount(), 1);
        list.append(a);
        EXPECT_EQ(a->refCount(), 2);
    }
    EXPECT_EQ(a->refCount(), 1);
    EXPECT_EQ(b->refCount(), 1);
    a->release();
    b->release();
}

TEST_F(ListTest, SumListKeepsTheTotalOfItsElements)
{
    Item small(3), large(40), other(500);
    SumList list([](Object* element) { return static_cast<Item*>(element)->size(); });
    const int32_t first = list.append(&small);
    list.append(&large);
    list.prepend(&other);
    EXPECT_EQ(list.sum(), 543);
    EXPECT_TRUE(list.removeAt(first));
    EXPECT_EQ(list.sum(), 540);
    EXPECT_FALSE(list.removeAt(first));
    EXPECT_FALSE(list.removeAt(0));
    EXPECT_EQ(list.insert(&small, first, true), -1);
    EXPECT_EQ(list.sum(), 540);
    EXPECT_TRUE(list.removeLast());
    EXPECT_EQ(list.sum(), 500);
    list.removeAll();
    EXPECT_EQ(list.sum(), 0);
    EXPECT_EQ(list.count(), 0);
}

} // namespace
} // namespace RTMFPUtil
