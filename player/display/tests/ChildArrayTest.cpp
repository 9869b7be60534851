// The child index array: its first capacity, its growth and the child that ends it.

#include "player/objects/ScriptObject.h"
#include "player/display/SObject.h"

#include "DisplayTestFixture.h"

#include <gtest/gtest.h>

namespace vello {
namespace {

class ChildArrayTest : public test::DisplayTest {};

TEST_F(ChildArrayTest, ListsTheChildrenInOrderAndGrowsFromTwo)
{
    SObject* parent = newNode();
    parent->flags |= kNodeChildArrayStale;
    parent->rebuildChildArray();
    ASSERT_NE(parent->childArray.value(), nullptr);
    EXPECT_EQ(parent->childArray->items.capacity(), 2u);
    EXPECT_EQ(parent->childCount, 0);
    EXPECT_FALSE(parent->flags & kNodeChildArrayStale);

    SObject* children[3] = {newNode(), newNode(), newNode()};
    for (int i = 2; i >= 0; --i)
        adopt(parent, children[i]);
    parent->rebuildChildArray();
    ASSERT_EQ(parent->childCount, 3);
    EXPECT_EQ(parent->childArray->items.capacity(), 4u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(parent->childArray->items.get(i), children[i]);
}

TEST_F(ChildArrayTest, AChildWhoseObjectCarriesTheEndFlagEndsTheArray)
{
    SObject* parent = newNode();
    SObject* children[4] = {newNode(), newNode(), newNode(), newNode()};
    for (int i = 3; i >= 0; --i)
        adopt(parent, children[i]);
    ScriptObject* const object = ScriptObject::create(player(), 0);
    object->setObjectFlags(0x100);
    children[2]->setScriptObject(object);
    parent->rebuildChildArray();
    EXPECT_EQ(parent->childCount, 2);
    EXPECT_EQ(parent->childArray->items.length(), 2u);
    EXPECT_EQ(parent->childArray->items.get(1), children[1]);
    children[2]->setScriptObject(nullptr);
}

} // namespace
} // namespace vello
