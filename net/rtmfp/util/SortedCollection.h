// The sorted collections of the peer-to-peer stack: a skip list ordered by an IOrderer,
// the Set (an element equal to a present one replaces it) and the Dictionary (a Set of
// key/value associations).
//
// An orderer's isBefore is the strict order on keys and isEqual the equality among keys
// that are neither before nor after each other ("equivalent"). An element equivalent to
// present ones but not equal goes after all of them, so equivalents keep their insertion
// order; in a plain collection an element equal to a present one goes just before it.
//
// Node levels are drawn from a JunkyRandomSource with ratio 1/3 (on average 1.5 links a
// node), at most 20 levels.
#pragma once

#include "net/rtmfp/util/JunkyRandomSource.h"
#include "net/rtmfp/util/Object.h"

#include <cstdint>

namespace RTMFPUtil {

class List;

class IOrderer : public Object {
public:
    virtual bool isBefore(const Object* a, const Object* b) const = 0;
    // By default, the same object.
    virtual bool isEqual(const Object* a, const Object* b) const { return a == b; }
};

using OrderFunction = bool (*)(const Object* a, const Object* b);

// By address, unsigned.
bool pointerIsBefore(const Object* a, const Object* b);
bool pointerIsEqual(const Object* a, const Object* b);
// Data keys by their hash (unsigned), told apart by their bytes; a null Data hashes as
// an empty one and equals nothing.
bool dataIsBefore(const Object* a, const Object* b);
bool dataIsEqual(const Object* a, const Object* b);

class SortedCollection : public Object {
public:
    // Answers 0 to stop.
    using Visitor = bool (*)(Object* element, void* user);

    // Aborts the process when either function is null or the head cannot be had.
    SortedCollection(OrderFunction before, OrderFunction equal, ObjectCallback onAdd, ObjectCallback onRemove);
    // With retainOrderer the collection holds a reference to the orderer.
    SortedCollection(IOrderer* orderer, bool retainOrderer, ObjectCallback onAdd, ObjectCallback onRemove);
    ~SortedCollection() override;

    // The key by which the element is ordered: the element itself.
    virtual Object* keyOf(Object* element) const { return element; }

    bool add(Object* element) { return insert(keyOf(element), element); }
    // 0 when no node can be had.
    bool insert(Object* key, Object* element);
    bool contains(Object* key) const;
    // The first element in order whose key is equal, not retained.
    Object* objectForKey(Object* key) const;
    // Removes the first element whose key is this very object.
    bool removeObject(Object* element);
    // Removes the first element whose key is equal.
    bool removeKey(Object* key);
    bool removeFirst();
    void removeAll();

    uint32_t count() const { return m_count; }
    Object* firstObject() const;
    // The highest level in use.
    uint32_t topLevel() const { return m_topLevel; }

    // Front to back over the live collection, which the visitor must not change.
    void forEach(Visitor visitor, void* user) const;
    // Over a copy taken first, each element held by retainFn / releaseFn until visited:
    // the visitor may change the collection and sees exactly the elements present.
    void forEachSnapshot(Visitor visitor, void* user, ObjectCallback retainFn, ObjectCallback releaseFn) const;
    // 1 when every element was appended, in order.
    bool copyToList(List* list) const;
    // 0 at the first element whose add fails; the rest are not added.
    bool addAllFromList(const List* list);

protected:
    bool m_replaceEqual = false;

private:
    static constexpr uint32_t kLevels = 20;
    // floor((2^31 - 1) / 3): a node climbs a level while a draw falls below it.
    static constexpr uint32_t kLevelThreshold = 715827882;

    struct Node;
    struct Search;
    using Match = bool (*)(const SortedCollection& collection, Object* element, Object* key);

    static Node* newNode(uint32_t level);
    static Node** links(Node* node);
    void find(Object* key, Match match, Search& search) const;
    uint32_t drawLevel();
    void removeNode(Node* node, Search& search);
    bool removeMatching(Object* key, Match match);
    static bool matchEqual(const SortedCollection& collection, Object* element, Object* key);
    static bool matchSameKey(const SortedCollection& collection, Object* element, Object* key);

    IOrderer* m_orderer = nullptr;
    bool m_ownsOrderer = false;
    ObjectCallback m_onAdd;
    ObjectCallback m_onRemove;
    uint32_t m_count = 0;
    uint32_t m_topLevel = 0;
    Node* m_head = nullptr;
    JunkyRandomSource m_levelSource;
};

class Set : public SortedCollection {
public:
    Set(OrderFunction before, OrderFunction equal, ObjectCallback onAdd, ObjectCallback onRemove);

    // Adds every element of other, stopping at the first that fails: 0 then, or for a null
    // other; 1 otherwise (a Set added to itself is left as it is).
    bool addAll(const SortedCollection* other);
};

class IAssociation : public Object {
public:
    virtual Object* key() const = 0;
    virtual Object* value() const = 0;
};

// Holds a reference to its key and its value (either may be null).
class Association : public IAssociation {
public:
    Association(Object* key, Object* value);
    ~Association() override;

    Object* key() const override { return m_key; }
    Object* value() const override { return m_value; }

private:
    Object* m_key;
    Object* m_value;
};

// A Set of associations ordered by their keys; it holds a reference to each.
class Dictionary : public Set {
public:
    using KeyValueVisitor = bool (*)(Object* key, Object* value, void* user);

    Dictionary(OrderFunction before, OrderFunction equal);

    Object* keyOf(Object* element) const override;
    virtual IAssociation* makeAssociation(Object* key, Object* value);

    // Replaces the entry of an equal key.
    bool setValueForKey(Object* value, Object* key);
    // Not retained; null when no entry has an equal key.
    Object* valueForKey(Object* key) const;
    bool removeValueForKey(Object* key) { return removeKey(key); }

    // Over a snapshot (the visitor may change the dictionary); nothing for a null visitor.
    void forEachKeyValue(KeyValueVisitor visitor, void* user) const;
    // Over the live dictionary, which the visitor must not change.
    void forEachKeyValueLive(KeyValueVisitor visitor, void* user) const;
};

} // namespace RTMFPUtil
