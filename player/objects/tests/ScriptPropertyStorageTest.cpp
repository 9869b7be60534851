#include "player/objects/ConstantPool.h"
#include "player/objects/ScriptNameHashTable.h"
#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptProperty.h"
#include "player/core/tests/ScriptTestPlayer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace vello;
using vello::test::ScriptPlayerTest;

class ScriptPropertyStorageTest : public ScriptPlayerTest {
protected:
    std::vector<ScriptAtom> names(const char* prefix, int count)
    {
        std::vector<ScriptAtom> result;
        for (int i = 0; i < count; ++i)
            result.push_back(name((prefix + std::to_string(i)).c_str()));
        return result;
    }
};

TEST_F(ScriptPropertyStorageTest, NameTableGrowsAtFourFifthsAndRebuildsOverDeletedEntries)
{
    auto* table = new (gc(), Gelmo::GCAllocFlags::ContainsPointers) ScriptNameHashTable(10);
    EXPECT_EQ(table->capacity(), 16u);
    const std::vector<ScriptAtom> keys = names("key", 13);
    for (int i = 0; i < 12; ++i)
        table->add(keys[i], uintptr_t(i + 1), true);
    EXPECT_EQ(table->capacity(), 16u);
    table->add(keys[12], 13, true);
    EXPECT_EQ(table->capacity(), 32u) << "5 x (12 + 1) >= 4 x 16";
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(table->get(keys[i], true), uintptr_t(i + 1)) << i;

    const struct {
        int deleted;
        uint32_t capacity;
    } rebuilds[] = {{4, 64}, {5, 32}};
    for (const auto& c : rebuilds) {
        auto* t = new (gc(), Gelmo::GCAllocFlags::ContainsPointers) ScriptNameHashTable(32);
        for (int i = 0; i < 13; ++i)
            t->add(keys[i], uintptr_t(i + 1), true);
        for (int i = 0; i < c.deleted; ++i)
            EXPECT_TRUE(t->remove(keys[i], true));
        EXPECT_EQ(t->deleted(), uint32_t(c.deleted));
        t->grow(true);
        EXPECT_EQ(t->capacity(), c.capacity) << c.deleted << " deleted";
        EXPECT_EQ(t->deleted(), 0u);
        EXPECT_EQ(t->count(), uint32_t(13 - c.deleted));
        for (int i = 0; i < 13; ++i)
            EXPECT_EQ(t->findIndex(keys[i], true) >= 0, i >= c.deleted) << i;
    }
}

TEST_F(ScriptPropertyStorageTest, NameTableCaseRulesAndCountedValues)
{
    auto* table = new (gc(), Gelmo::GCAllocFlags::ContainsPointers) RCObjectScriptNameHashTable(16);
    ScriptObject* first = ScriptObject::create(player(), 0);
    ScriptObject* second = ScriptObject::create(player(), 0);
    table->replaceCounted(name("Foo"), first, true);
    EXPECT_EQ(first->refCount(), 1u);
    EXPECT_EQ(table->get(name("foo"), true), 0u) << "with case 'foo' is another name";
    EXPECT_EQ(table->get(name("foo"), false), uintptr_t(first)) << "without case the lower twins match";

    table->replaceCounted(name("Foo"), second, true);
    EXPECT_EQ(first->refCount(), 0u);
    EXPECT_EQ(second->refCount(), 1u);
    table->clearReleasing();
    EXPECT_EQ(second->refCount(), 0u);
    EXPECT_EQ(table->count(), 0u);
    EXPECT_FALSE(table->remove(name("Foo"), true));
}

TEST_F(ScriptPropertyStorageTest, NameIndexRebuildKeepsEveryLiveRecord)
{
    ScriptObject* object = ScriptObject::create(player(), 8);
    ASSERT_NE(object->nameIndex(), nullptr);
    const std::vector<ScriptAtom> keys = names("member", 60);
    for (int i = 0; i < 60; ++i)
        object->setMember(keys[i], integer(i));
    EXPECT_GT(object->nameIndex()->capacity(), 64u);
    for (int i = 0; i < 60; i += 3)
        EXPECT_TRUE(object->deleteMember(keys[i]));
    object->nameIndex()->rebuild(object->records());
    EXPECT_EQ(object->nameIndex()->deleted(), 0u);
    for (int i = 0; i < 60; ++i) {
        ScriptProperty* record = object->findMember(keys[i]);
        if (i % 3 == 0) {
            EXPECT_EQ(record, nullptr) << i;
        } else {
            ASSERT_NE(record, nullptr) << i;
            EXPECT_EQ(record->m_value.intValue(), i);
        }
    }
}

TEST_F(ScriptPropertyStorageTest, FlagsLiveInTheNameWordAndTheIndirectBlock)
{
    ScriptObject* object = ScriptObject::create(player(), 0);
    ScriptProperty* record = object->setMember(name("x"), integer(1));
    record->setExtraByte(0);
    EXPECT_FALSE(record->isIndirect()) << "a zero byte leaves a direct record";
    record->setFlags(0x10002);
    EXPECT_FALSE(record->isIndirect()) << "bits above 15 are dropped";
    EXPECT_EQ(record->getFlags(), 2);
    record->setFlags(0x0801);
    EXPECT_TRUE(record->isIndirect());
    EXPECT_EQ(record->getFlags(), 0x0803);
    EXPECT_EQ(record->name(), name("x").stringRep());
    EXPECT_EQ(record->getNameAtom(), name("x"));
    record->clearFlags(0x0801);
    EXPECT_EQ(record->getFlags(), 2);
    record->markExtraByte();
    EXPECT_EQ(record->extraByte(), 1);
    record->clear();
    EXPECT_EQ(record->m_nameWord, 0u);
    EXPECT_TRUE(record->getNameAtom().isUndefined());
}

TEST_F(ScriptPropertyStorageTest, ConstantPoolMaterialisesNamesOnce)
{
    static const char data[] = "alpha\0beta\0alpha";
    const uint32_t offsets[] = {0, 6, 11};
    ConstantPool* pool = ConstantPool::create(player(), data, sizeof data, offsets, 3);
    pool->materializeAll();
    std::vector<uintptr_t> first;
    for (uint32_t i = 0; i < 3; ++i) {
        ScriptAtom value;
        EXPECT_TRUE(pool->get(i, value));
        first.push_back(value.word());
    }
    pool->materializeAll();
    for (uint32_t i = 0; i < 3; ++i) {
        ScriptAtom value;
        pool->get(i, value);
        EXPECT_EQ(value.word(), first[i]) << i;
    }
    EXPECT_EQ(first[0], first[2]) << "the same text is the same name";
    EXPECT_EQ(first[0], name("alpha").word());
    ScriptAtom outside;
    outside.setNull();
    EXPECT_FALSE(pool->get(3, outside));
    EXPECT_TRUE(outside.isUndefined());
}

class RecordingDebugger : public PlayerDebugger {
public:
    void noteScriptProblem(int problem) override { m_problems.push_back(problem); }
    void noteMemberDeleted(ScriptObject*, StringRep16* name) override { m_deleted.push_back(name); }
    std::vector<int> m_problems;
    std::vector<StringRep16*> m_deleted;
};

class RecordingTextFields : public BoundTextFields {
public:
    bool any() const override { return true; }
    void empty(SObject* timeline, StringRep16* name) override { m_emptied.emplace_back(timeline, name); }
    std::vector<std::pair<SObject*, StringRep16*>> m_emptied;
};

TEST_F(ScriptPropertyStorageTest, DeletingMembersUpdatesHandlersResolveFieldsAndWatches)
{
    RecordingDebugger debugger;
    RecordingTextFields fields;
    player().setDebugger(&debugger);
    player().setBoundTextFields(&fields);
    SObject* clip = displayObject(6, 10, nullptr);
    ScriptAtom clipAtom;
    clipAtom.setMovieClip(clip);
    ScriptObject* object = clip->getScriptObject();

    const ScriptNameConstants& n = player().scriptNames().names();
    ScriptObject* function = ScriptObject::create(player(), 0);
    object->setMember(n.m_clipEventNames[1], objectAtom(function));
    object->setMember(name("onFoo"), integer(1));
    object->setMember(n.m_nameResolve, objectAtom(function));
    object->setMember(name("bound"), integer(2));
    object->setMember(name("fixed"), integer(3), ScriptProperty::kDontDelete);
    object->setStoredEventFlags(0x3);
    object->setObjectFlags(ScriptObject::kHasResolve);

    EXPECT_TRUE(object->deleteMember(name("onFoo")));
    EXPECT_EQ(object->storedEventFlags(), 0x3u) << "an on-name without event leaves the mask";
    EXPECT_TRUE(object->deleteMember(n.m_clipEventNames[1]));
    EXPECT_EQ(object->storedEventFlags(), 0x1u) << "onEnterFrame clears the enterFrame bit";
    EXPECT_TRUE(object->deleteMember(n.m_nameResolve));
    EXPECT_EQ(object->objectFlags() & ScriptObject::kHasResolve, 0);

    fields.m_emptied.clear();
    EXPECT_TRUE(object->deleteMember(name("bound")));
    ASSERT_EQ(fields.m_emptied.size(), 1u);
    EXPECT_EQ(fields.m_emptied[0].first, clip);
    EXPECT_EQ(fields.m_emptied[0].second, name("bound").stringRep());

    EXPECT_FALSE(object->deleteMember(name("fixed")));
    EXPECT_NE(object->findMember(name("fixed")), nullptr);
    EXPECT_FALSE(object->deleteMember(name("absent")));
    EXPECT_EQ(debugger.m_deleted.size(), 4u);

    // A box naming a bound variable leaves the player's variable table.
    auto* box = new (gc()) ScriptBox();
    box->m_second = name("tfVar");
    player().scriptNames().variableNames()->replaceCounted(name("tfVar"), box, true);
    ScriptAtom boxed;
    boxed.setWord(uintptr_t(box) | ScriptAtom::kBox);
    object->setMember(name("boxed"), boxed);
    EXPECT_TRUE(object->deleteMember(name("boxed")));
    EXPECT_EQ(player().scriptNames().variableNames()->findIndex(name("tfVar"), true), -1);

    // A watch without callback goes with its member.
    ScriptWatchHashTable* watches = object->accessorTable(true);
    auto* watch = new (gc(), Gelmo::GCAllocFlags::ContainsPointers) ScriptWatch();
    watches->add(name("watched"), uintptr_t(watch), true);
    object->setMember(name("watched"), integer(4), ScriptProperty::kWatched);
    EXPECT_TRUE(object->deleteMember(name("watched")));
    EXPECT_EQ(object->findWatch(name("watched")), nullptr);
    player().setDebugger(nullptr);
    player().setBoundTextFields(nullptr);
}

TEST_F(ScriptPropertyStorageTest, ATimelineVariableEntersTheBoxTableAsItsCountedBox)
{
    RecordingTextFields fields;
    player().setBoundTextFields(&fields);
    SObject* clip = displayObject(6, 10, nullptr);
    ScriptAtom clipAtom;
    clipAtom.setMovieClip(clip);
    ScriptObject* timeline = clip->getScriptObject();
    ASSERT_NE(timeline->setMember(name("v"), integer(1)), nullptr);
    ScriptNameHashTable* const boxes = player().scriptNames().variableNames();
    ASSERT_EQ(boxes->count(), 1u);
    ScriptNameHashTableIterator entries(boxes);
    auto* const box = reinterpret_cast<ScriptBox*>(entries.next());
    ASSERT_NE(box, nullptr);
    const ScriptAtom path = box->m_second;
    ASSERT_EQ(path.tag(), ScriptAtom::kName);
    EXPECT_EQ(timeline->findSlotExact(name("v"))->m_value.box(), box) << "the slot holds the box the table counts";

    // The slot array grows under many members; the table holds the box, not the slot.
    const ScriptProperty* const before = timeline->records();
    for (int i = 0; i < 40; ++i)
        timeline->setMember(name(("m" + std::to_string(i)).c_str()), integer(i));
    EXPECT_NE(timeline->records(), before);
    uintptr_t held = 0;
    ASSERT_TRUE(boxes->lookup(path, held, false));
    EXPECT_EQ(reinterpret_cast<ScriptBox*>(held)->m_value.intValue(), 1);

    // A later store re-boxes the slot: the waiting entry follows it.
    timeline->setMember(name("v"), integer(2));
    ASSERT_TRUE(boxes->lookup(path, held, false));
    EXPECT_EQ(reinterpret_cast<ScriptBox*>(held)->m_value.intValue(), 2);
    EXPECT_EQ(timeline->findSlotExact(name("v"))->m_value.box(), reinterpret_cast<ScriptBox*>(held));

    EXPECT_TRUE(timeline->deleteMember(name("v")));
    EXPECT_FALSE(boxes->lookup(path, held, false)) << "the deleted variable leaves the table";
    boxes->clearReleasing();
    player().setBoundTextFields(nullptr);
}

} // namespace
