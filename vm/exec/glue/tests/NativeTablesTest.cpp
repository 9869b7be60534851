// Spreading a block's native tables by id: good tables give each id its row and every
// other id none; a bad id stops the load with a message naming the row.
#include "vm/exec/glue/NativeTables.h"

#include "vm/abc/NativeClassEntry.h"
#include "vm/exec/NativeMethodEntry.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace ovrik;
using glue::NativeRowIndex;
using glue::NativeTables;

std::vector<NativeMethodEntry> methodRows(std::initializer_list<int32_t> ids)
{
    std::vector<NativeMethodEntry> rows;
    for (int32_t id : ids)
        rows.push_back({.methodId = id});
    rows.push_back({});
    return rows;
}

std::vector<NativeClassEntry> classRows(std::initializer_list<int32_t> ids)
{
    std::vector<NativeClassEntry> rows;
    for (int32_t id : ids)
        rows.push_back({.classId = id, .classSize = 24});
    rows.push_back({});
    return rows;
}

TEST(NativeTables, EachIdFindsItsRowAndEveryOtherIdNone)
{
    const std::vector<NativeMethodEntry> methods = methodRows({0, 3, 5});
    const std::vector<NativeClassEntry> classes = classRows({1, 2});
    const NativeRowIndex index(
        {.methodRows = methods.data(), .methodCount = 6, .classRows = classes.data(), .classCount = 4});
    const PoolBindingInfo binding = index.bind({.abcLength = 7});
    EXPECT_EQ(binding.abcLength, 7u) << "the record's other fields stay";
    EXPECT_EQ(binding.nativeMethodCount, 6u);
    EXPECT_EQ(binding.nativeClassCount, 4u);

    const NativeMethodEntry* expectedMethods[] = {&methods[0], nullptr, nullptr, &methods[1], nullptr, &methods[2]};
    for (uint32_t id = 0; id < 6; ++id)
        EXPECT_EQ(binding.nativeMethodAt(id), expectedMethods[id]) << "method " << id;
    const NativeClassEntry* expectedClasses[] = {nullptr, &classes[0], &classes[1], nullptr};
    for (uint32_t id = 0; id < 4; ++id)
        EXPECT_EQ(binding.nativeClassAt(id), expectedClasses[id]) << "class " << id;
    EXPECT_EQ(binding.nativeMethodAt(6), nullptr);
    EXPECT_EQ(binding.nativeClassAt(4), nullptr);
    EXPECT_TRUE(binding.hasNatives());

    // A block whose tables hold only their end rows still reads with natives allowed.
    const std::vector<NativeMethodEntry> noMethods = methodRows({});
    const std::vector<NativeClassEntry> noClasses = classRows({});
    const NativeRowIndex empty(
        {.methodRows = noMethods.data(), .methodCount = 2, .classRows = noClasses.data(), .classCount = 1});
    EXPECT_EQ(empty.methodRow(0), nullptr);
    EXPECT_EQ(empty.classRow(0), nullptr);
}

TEST(NativeTablesDeathTest, ABadIdStopsTheLoadNamingItsRow)
{
    struct Case {
        std::initializer_list<int32_t> methodIds;
        std::initializer_list<int32_t> classIds;
        const char* message;
    };
    // Five methods and three classes.
    const Case cases[] = {
        {{0, -2}, {}, "native method row 1 \\(id -2\\): a negative id; the block has 5 methods"},
        {{1, 5}, {}, "native method row 1 \\(id 5\\): past the block's ids; the block has 5 methods"},
        {{3, 2}, {}, "native method row 1 \\(id 2\\): out of order after the row before it \\(id 3\\)"},
        {{0, 4, 4}, {}, "native method row 2 \\(id 4\\): repeats the id of the row before it \\(id 4\\)"},
        {{}, {-5}, "native class row 0 \\(id -5\\): a negative id; the block has 3 classes"},
        {{}, {0, 3}, "native class row 1 \\(id 3\\): past the block's ids; the block has 3 classes"},
        {{}, {2, 1}, "native class row 1 \\(id 1\\): out of order after the row before it \\(id 2\\)"},
        {{}, {1, 1}, "native class row 1 \\(id 1\\): repeats the id of the row before it \\(id 1\\)"},
    };
    for (const Case& c : cases) {
        const std::vector<NativeMethodEntry> methods = methodRows(c.methodIds);
        const std::vector<NativeClassEntry> classes = classRows(c.classIds);
        const NativeTables tables{
            .methodRows = methods.data(), .methodCount = 5, .classRows = classes.data(), .classCount = 3};
        EXPECT_DEATH(NativeRowIndex{tables}, c.message);
    }
}

} // namespace
