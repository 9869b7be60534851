#include "net/rtmfp/util/SortedCollection.h"

#include "net/rtmfp/util/Data.h"
#include "net/rtmfp/util/List.h"
#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace RTMFPUtil {
namespace {

// An element ordered by a field, counting the instances alive.
class Keyed : public Object {
public:
    explicit Keyed(int field)
        : m_field(field)
    {
        ++s_live;
    }
    ~Keyed() override { --s_live; }
    int field() const { return m_field; }

    static inline int s_live = 0;

private:
    int m_field;
};

bool fieldIsBefore(const Object* a, const Object* b)
{
    return static_cast<const Keyed*>(a)->field() < static_cast<const Keyed*>(b)->field();
}

bool fieldIsEqual(const Object* a, const Object* b)
{
    return static_cast<const Keyed*>(a)->field() == static_cast<const Keyed*>(b)->field();
}

// Callbacks that hold a reference and count what they saw, null apart.
struct Counting {
    static inline int adds = 0;
    static inline int removes = 0;
    static inline int nullRemoves = 0;
    static void reset() { adds = removes = nullRemoves = 0; }
    static Object* add(Object* element)
    {
        adds += element != nullptr;
        return retainNullable(element);
    }
    static Object* remove(Object* element)
    {
        removes += element != nullptr;
        nullRemoves += element == nullptr;
        return releaseNullable(element);
    }
};

class SortedCollectionTest : public vello::test::ProcessHeapTest {
protected:
    SortedCollectionTest()
    {
        Keyed::s_live = 0;
        Counting::reset();
    }
    ~SortedCollectionTest() override { EXPECT_EQ(Keyed::s_live, 0); }
};

std::vector<Object*> elementsOf(const SortedCollection& collection)
{
    std::vector<Object*> elements;
    collection.forEach(
        [](Object* element, void* user) {
            static_cast<std::vector<Object*>*>(user)->push_back(element);
            return true;
        },
        &elements);
    return elements;
}

Data* newData(const std::string& bytes)
{
    return new Data(bytes.data(), uint32_t(bytes.size()));
}

std::string bytesOf(const Object* data)
{
    auto* d = static_cast<const Data*>(data);
    return std::string(reinterpret_cast<const char*>(d->bytes()), d->length());
}

TEST_F(SortedCollectionTest, ASetOfPointersKeepsOneEntryPerObjectInAddressOrder)
{
    std::vector<Keyed*> objects;
    for (int i = 0; i < 8; ++i)
        objects.push_back(new Keyed(i));
    {
        Set set(pointerIsBefore, pointerIsEqual, Counting::add, Counting::remove);
        for (Keyed* object : objects)
            EXPECT_TRUE(set.add(object));
        // The same object again: the new reference in, the old one out, one entry.
        EXPECT_TRUE(set.add(objects[3]));
        EXPECT_EQ(set.count(), 8u);
        EXPECT_EQ(Counting::adds, 9);
        EXPECT_EQ(Counting::removes, 1);
        EXPECT_EQ(objects[3]->refCount(), 2);

        std::vector<Object*> expected(objects.begin(), objects.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(elementsOf(set), expected);
        EXPECT_EQ(set.firstObject(), expected.front());
        EXPECT_TRUE(set.contains(objects[5]));
        EXPECT_EQ(set.objectForKey(objects[5]), objects[5]);

        EXPECT_TRUE(set.removeObject(objects[5]));
        EXPECT_FALSE(set.removeObject(objects[5]));
        EXPECT_FALSE(set.contains(objects[5]));
        EXPECT_EQ(set.objectForKey(objects[5]), nullptr);
        EXPECT_EQ(objects[5]->refCount(), 1);

        // addAll: the same set changes nothing, a null one fails, another adds its own.
        EXPECT_TRUE(set.addAll(&set));
        EXPECT_FALSE(set.addAll(nullptr));
        Set other(pointerIsBefore, pointerIsEqual, retainNullable, releaseNullable);
        EXPECT_TRUE(set.addAll(&other));
        other.add(objects[5]);
        other.add(objects[0]);
        EXPECT_TRUE(set.addAll(&other));
        EXPECT_EQ(set.count(), 8u);
        EXPECT_EQ(set.objectForKey(objects[5]), objects[5]);
    }
    // Destruction released every element once and handed the head's null to the callback.
    EXPECT_EQ(Counting::adds, Counting::removes);
    EXPECT_EQ(Counting::nullRemoves, 1);
    for (Keyed* object : objects) {
        EXPECT_EQ(object->refCount(), 1);
        object->release();
    }
}

TEST_F(SortedCollectionTest, EqualGoesBeforeAndEquivalentGoesAfter)
{
    SortedCollection byField(fieldIsBefore, fieldIsEqual, retainNullable, releaseNullable);
    SortedCollection byFieldThenPointer(fieldIsBefore, pointerIsEqual, retainNullable, releaseNullable);
    std::vector<Object*> made;
    for (int field : {5, 1, 5, 9, 5}) {
        auto* object = new Keyed(field);
        made.push_back(object);
        byField.add(object);
        byFieldThenPointer.add(object);
        object->release();
    }
    // Equal fields in reverse order of insertion where equal means the same field...
    EXPECT_EQ(elementsOf(byField), (std::vector<Object*>{made[1], made[4], made[2], made[0], made[3]}));
    // ...and in insertion order where equal means the same object.
    EXPECT_EQ(elementsOf(byFieldThenPointer), (std::vector<Object*>{made[1], made[0], made[2], made[4], made[3]}));

    // removeObject takes that very element; removeKey the first equal one.
    EXPECT_TRUE(byField.removeObject(made[2]));
    EXPECT_EQ(elementsOf(byField), (std::vector<Object*>{made[1], made[4], made[0], made[3]}));
    Keyed probe(5);
    EXPECT_FALSE(byField.removeObject(&probe));
    EXPECT_EQ(byField.objectForKey(&probe), made[4]);
    EXPECT_TRUE(byField.removeKey(&probe));
    EXPECT_EQ(elementsOf(byField), (std::vector<Object*>{made[1], made[0], made[3]}));
    EXPECT_FALSE(byFieldThenPointer.contains(&probe));
    EXPECT_TRUE(byField.removeFirst());
    EXPECT_EQ(byField.firstObject(), made[0]);

    // Lists both ways.
    List list(retainNullable, releaseNullable);
    EXPECT_TRUE(byFieldThenPointer.copyToList(&list));
    EXPECT_EQ(list.count(), 5);
    SortedCollection copy(fieldIsBefore, pointerIsEqual, retainNullable, releaseNullable);
    EXPECT_TRUE(copy.addAllFromList(&list));
    EXPECT_EQ(elementsOf(copy), elementsOf(byFieldThenPointer));
    EXPECT_FALSE(copy.copyToList(nullptr));
    EXPECT_FALSE(copy.addAllFromList(nullptr));

    copy.removeAll();
    EXPECT_EQ(copy.count(), 0u);
    EXPECT_EQ(copy.topLevel(), 0u);
    EXPECT_EQ(copy.firstObject(), nullptr);
    EXPECT_FALSE(copy.removeFirst());
}

TEST_F(SortedCollectionTest, ADictionaryKeyedByDataReplacesEqualKeys)
{
    Dictionary dictionary(dataIsBefore, dataIsEqual);
    Data* first = newData("group");
    Data* second = newData("group");
    Data* third = newData("group");
    auto* one = new Keyed(1);
    auto* two = new Keyed(2);
    EXPECT_TRUE(dictionary.setValueForKey(one, first));
    EXPECT_TRUE(dictionary.setValueForKey(two, second));
    EXPECT_EQ(dictionary.count(), 1u);
    EXPECT_EQ(dictionary.valueForKey(third), two);
    // The replaced association let go of its key and value.
    EXPECT_EQ(first->refCount(), 1);
    EXPECT_EQ(one->refCount(), 1);
    EXPECT_EQ(second->refCount(), 2);

    Data* other = newData("other");
    EXPECT_TRUE(dictionary.setValueForKey(nullptr, other));
    EXPECT_TRUE(dictionary.contains(other));
    EXPECT_EQ(dictionary.valueForKey(other), nullptr);

    // The snapshot walk lets the visitor empty the dictionary; each entry stays alive
    // for its visit.
    struct Visit {
        Dictionary* dictionary;
        std::vector<std::string> keys;
    } visit{&dictionary, {}};
    dictionary.forEachKeyValue(
        [](Object* key, Object* value, void* user) {
            auto* visit = static_cast<Visit*>(user);
            visit->keys.push_back(bytesOf(key));
            visit->dictionary->removeAll();
            EXPECT_GE(key->refCount(), 1);
            return true;
        },
        &visit);
    EXPECT_EQ(visit.keys.size(), 2u);
    EXPECT_EQ(dictionary.count(), 0u);
    EXPECT_FALSE(dictionary.removeValueForKey(third));
    dictionary.forEachKeyValue(nullptr, nullptr);

    EXPECT_TRUE(dictionary.setValueForKey(one, first));
    int visited = 0;
    dictionary.forEachKeyValueLive(
        [](Object*, Object* value, void* user) {
            ++*static_cast<int*>(user);
            return static_cast<Keyed*>(value)->field() != 1;
        },
        &visited);
    EXPECT_EQ(visited, 1);
    EXPECT_TRUE(dictionary.removeValueForKey(third));

    for (Object* object : std::initializer_list<Object*>{first, second, third, one, two, other}) {
        EXPECT_EQ(object->refCount(), 1);
        object->release();
    }
}

TEST_F(SortedCollectionTest, ASnapshotWalkVisitsEveryElementOnceWhileTheVisitorRemovesThem)
{
    Set set(fieldIsBefore, fieldIsEqual, retainNullable, releaseNullable);
    for (int field = 0; field < 20; ++field) {
        auto* object = new Keyed(field);
        set.add(object);
        object->release();
    }
    struct Visit {
        Set* set;
        std::vector<int> fields;
    } visit{&set, {}};
    set.forEachSnapshot(
        [](Object* element, void* user) {
            auto* visit = static_cast<Visit*>(user);
            auto* keyed = static_cast<Keyed*>(element);
            // Only the snapshot holds the elements already removed.
            EXPECT_EQ(keyed->refCount(), visit->fields.empty() ? 2 : 1);
            visit->fields.push_back(keyed->field());
            visit->set->removeAll();
            return true;
        },
        &visit, retainNullable, releaseNullable);
    std::vector<int> expected(20);
    for (int i = 0; i < 20; ++i)
        expected[i] = i;
    EXPECT_EQ(visit.fields, expected);
    EXPECT_EQ(set.count(), 0u);
    EXPECT_EQ(Keyed::s_live, 0);

    // A visitor answering 0 stops the walk.
    for (int field : {1, 2}) {
        auto* object = new Keyed(field);
        set.add(object);
        object->release();
    }
    int visits = 0;
    set.forEachSnapshot(
        [](Object*, void* user) {
            ++*static_cast<int*>(user);
            return false;
        },
        &visits, retainNullable, releaseNullable);
    EXPECT_EQ(visits, 1);
}

TEST_F(SortedCollectionTest, RemovalsLowerTheTopLevel)
{
    std::mt19937 random(7);
    SortedCollection collection(fieldIsBefore, pointerIsEqual, retainNullable, releaseNullable);
    std::vector<Keyed*> elements;
    for (int i = 0; i < 300; ++i) {
        auto* object = new Keyed(int(random() % 1000));
        elements.push_back(object);
        collection.add(object);
        object->release();
    }
    const uint32_t top = collection.topLevel();
    EXPECT_GE(top, 2u);
    EXPECT_LT(top, 20u);
    std::shuffle(elements.begin(), elements.end(), random);
    uint32_t previous = top;
    for (Keyed* element : elements) {
        ASSERT_TRUE(collection.removeObject(element));
        ASSERT_LE(collection.topLevel(), previous);
        previous = collection.topLevel();
    }
    EXPECT_EQ(collection.topLevel(), 0u);
}

// The order a set or dictionary of Data keeps: by hash, equivalent keys (equal hashes,
// other bytes) in the order they first came in.
struct DataEntry {
    uint64_t sequence;
    Object* element; // the Data of a set, the value of a dictionary
};

std::vector<std::string> expectedKeyOrder(const std::map<std::string, DataEntry>& oracle)
{
    std::vector<std::pair<std::string, uint64_t>> keys;
    for (const auto& [bytes, entry] : oracle)
        keys.emplace_back(bytes, entry.sequence);
    auto hashOf = [](const std::string& bytes) { return Data(bytes.data(), uint32_t(bytes.size())).hash(); };
    std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        const uint32_t ha = hashOf(a.first), hb = hashOf(b.first);
        return ha != hb ? ha < hb : a.second < b.second;
    });
    std::vector<std::string> order;
    for (const auto& key : keys)
        order.push_back(key.first);
    return order;
}

// Short keys with leading zero bytes: [0, 5], [0, 0, 5] and [5] hash alike, so many keys
// are equivalent without being equal.
std::string randomKey(std::mt19937& random)
{
    const size_t zeros = random() % 3;
    return std::string(zeros, '\0') + char(random() % 24);
}

TEST_F(SortedCollectionTest, RandomRunsAgreeWithOrderedMaps)
{
    std::mt19937 random(302);
    SortedCollection plain(fieldIsBefore, pointerIsEqual, Counting::add, Counting::remove);
    // The same elements where equal fields are equal: each goes just before its equals.
    SortedCollection byValue(fieldIsBefore, fieldIsEqual, retainNullable, releaseNullable);
    Set set(dataIsBefore, dataIsEqual, Counting::add, Counting::remove);
    Dictionary dictionary(dataIsBefore, dataIsEqual);
    std::multimap<int, Keyed*> plainOracle, byValueOracle;
    std::map<std::string, DataEntry> setOracle, dictionaryOracle;
    uint64_t sequence = 0;
    Keyed outsider(7);

    auto pickPlain = [&]() {
        auto it = plainOracle.begin();
        std::advance(it, random() % plainOracle.size());
        return it;
    };

    for (int step = 0; step < 10000; ++step) {
        SCOPED_TRACE(step);
        const unsigned choice = random() % 8;
        // The plain collection: equivalent fields in insertion order.
        if (choice < 4 || plainOracle.empty()) {
            auto* object = new Keyed(int(random() % 40));
            ASSERT_TRUE(plain.add(object));
            ASSERT_TRUE(byValue.add(object));
            plainOracle.emplace(object->field(), object);
            byValueOracle.emplace_hint(byValueOracle.lower_bound(object->field()), object->field(), object);
            object->release();
        } else if (choice < 6) {
            auto it = pickPlain();
            ASSERT_TRUE(byValue.removeObject(it->second));
            auto [from, to] = byValueOracle.equal_range(it->first);
            byValueOracle.erase(std::find_if(from, to, [&](const auto& entry) { return entry.second == it->second; }));
            ASSERT_TRUE(plain.removeObject(it->second));
            plainOracle.erase(it);
        } else if (choice < 7) {
            // The byValue collection drops the first of its order, equal field or not.
            ASSERT_EQ(byValue.firstObject(), byValueOracle.begin()->second);
            ASSERT_TRUE(byValue.removeFirst());
            Keyed* first = byValueOracle.begin()->second;
            byValueOracle.erase(byValueOracle.begin());
            auto [from, to] = plainOracle.equal_range(first->field());
            plainOracle.erase(std::find_if(from, to, [&](const auto& entry) { return entry.second == first; }));
            ASSERT_TRUE(plain.removeObject(first));
        } else {
            Keyed* object = pickPlain()->second;
            ASSERT_TRUE(plain.contains(object));
            ASSERT_EQ(plain.objectForKey(object), object);
            ASSERT_FALSE(plain.contains(&outsider));
            Keyed probe(object->field());
            ASSERT_EQ(byValue.objectForKey(&probe), byValueOracle.lower_bound(object->field())->second);
        }

        // The set of Data: an equal key replaces, keeping its place.
        const std::string key = randomKey(random);
        Data* probe = newData(key);
        const unsigned setChoice = random() % 3;
        auto present = setOracle.find(key);
        if (setChoice == 0) {
            ASSERT_TRUE(set.add(probe));
            if (present != setOracle.end())
                present->second.element = probe;
            else
                setOracle.emplace(key, DataEntry{sequence++, probe});
        } else if (setChoice == 1) {
            ASSERT_EQ(set.removeKey(probe), present != setOracle.end());
            if (present != setOracle.end())
                setOracle.erase(present);
        } else {
            ASSERT_EQ(set.objectForKey(probe), present != setOracle.end() ? present->second.element : nullptr);
            ASSERT_EQ(set.contains(probe), present != setOracle.end());
        }
        probe->release();

        // The dictionary keyed by Data.
        const std::string dictionaryKey = randomKey(random);
        Data* keyData = newData(dictionaryKey);
        auto entry = dictionaryOracle.find(dictionaryKey);
        const unsigned dictionaryChoice = random() % 3;
        if (dictionaryChoice == 0) {
            auto* value = new Keyed(step);
            ASSERT_TRUE(dictionary.setValueForKey(value, keyData));
            if (entry != dictionaryOracle.end())
                entry->second.element = value;
            else
                dictionaryOracle.emplace(dictionaryKey, DataEntry{sequence++, value});
            value->release();
        } else if (dictionaryChoice == 1) {
            ASSERT_EQ(dictionary.removeValueForKey(keyData), entry != dictionaryOracle.end());
            if (entry != dictionaryOracle.end())
                dictionaryOracle.erase(entry);
        } else {
            ASSERT_EQ(dictionary.valueForKey(keyData),
                      entry != dictionaryOracle.end() ? entry->second.element : nullptr);
        }
        keyData->release();

        // Every element held once: the values alive are the listed ones.
        ASSERT_EQ(plain.count(), plainOracle.size());
        ASSERT_EQ(byValue.count(), plainOracle.size());
        ASSERT_EQ(set.count(), setOracle.size());
        ASSERT_EQ(dictionary.count(), dictionaryOracle.size());
        ASSERT_EQ(Keyed::s_live, int(plainOracle.size() + dictionaryOracle.size()) + 1);
        ASSERT_EQ(Counting::adds - Counting::removes, int(plainOracle.size() + setOracle.size()));

        if (step % 500 == 0 || step == 9999) {
            std::vector<Object*> plainExpected;
            for (const auto& [field, object] : plainOracle)
                plainExpected.push_back(object);
            ASSERT_EQ(elementsOf(plain), plainExpected);
            std::vector<Object*> byValueExpected;
            for (const auto& [field, object] : byValueOracle)
                byValueExpected.push_back(object);
            ASSERT_EQ(elementsOf(byValue), byValueExpected);

            std::vector<std::string> setOrder;
            for (Object* element : elementsOf(set))
                setOrder.push_back(bytesOf(element));
            ASSERT_EQ(setOrder, expectedKeyOrder(setOracle));
            for (const std::string& bytes : setOrder) {
                Data equalKey(bytes.data(), uint32_t(bytes.size()));
                ASSERT_EQ(set.objectForKey(&equalKey), setOracle.at(bytes).element);
            }

            struct Pairs {
                std::vector<std::string> keys;
                std::vector<Object*> values;
            } pairs;
            dictionary.forEachKeyValueLive(
                [](Object* key, Object* value, void* user) {
                    static_cast<Pairs*>(user)->keys.push_back(bytesOf(key));
                    static_cast<Pairs*>(user)->values.push_back(value);
                    return true;
                },
                &pairs);
            ASSERT_EQ(pairs.keys, expectedKeyOrder(dictionaryOracle));
            for (size_t i = 0; i < pairs.keys.size(); ++i)
                ASSERT_EQ(pairs.values[i], dictionaryOracle.at(pairs.keys[i]).element);
        }
    }
    const int added = Counting::adds;
    plain.removeAll();
    byValue.removeAll();
    set.removeAll();
    dictionary.removeAll();
    EXPECT_EQ(Counting::removes, added);
    EXPECT_EQ(Keyed::s_live, 1);
}

} // namespace
} // namespace RTMFPUtil
