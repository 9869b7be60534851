#include "net/rtmfp/util/SortedCollection.h"

#include "net/rtmfp/util/Data.h"
#include "net/rtmfp/util/List.h"
#include "net/rtmfp/util/Memory.h"
#include "platform/Assert.h"

namespace RTMFPUtil {

namespace {

class FunctionOrderer : public IOrderer {
public:
    FunctionOrderer(OrderFunction before, OrderFunction equal)
        : m_before(before)
        , m_equal(equal)
    {
    }

    bool isBefore(const Object* a, const Object* b) const override { return m_before(a, b); }
    bool isEqual(const Object* a, const Object* b) const override { return m_equal(a, b); }

private:
    OrderFunction m_before;
    OrderFunction m_equal;
};

uint32_t hashOf(const Object* data)
{
    return data ? static_cast<const Data*>(data)->hash() : 0;
}

} // namespace

bool pointerIsBefore(const Object* a, const Object* b)
{
    return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
}

bool pointerIsEqual(const Object* a, const Object* b)
{
    return a == b;
}

bool dataIsBefore(const Object* a, const Object* b)
{
    return hashOf(a) < hashOf(b);
}

bool dataIsEqual(const Object* a, const Object* b)
{
    return a && static_cast<const Data*>(a)->isEqual(static_cast<const Data*>(b));
}

// A node's links (levels 0 to its own) follow it in the same block.
struct SortedCollection::Node {
    Object* element;
    uint32_t level;
};

// What a search leaves: the last node before the key on each level (on level 0, the last
// node before the match, equivalents included), the match, and whether an equivalent
// element was passed on the way.
struct SortedCollection::Search {
    Node* before[kLevels];
    Node* found = nullptr;
    bool passedEquivalent = false;
};

SortedCollection::Node** SortedCollection::links(Node* node)
{
    return reinterpret_cast<Node**>(node + 1);
}

SortedCollection::Node* SortedCollection::newNode(uint32_t level)
{
    auto* node = static_cast<Node*>(rtmfpMalloc(sizeof(Node) + (level + 1) * sizeof(Node*)));
    if (!node)
        return nullptr;
    node->element = nullptr;
    node->level = level;
    for (uint32_t i = 0; i <= level; ++i)
        links(node)[i] = nullptr;
    return node;
}

SortedCollection::SortedCollection(OrderFunction before, OrderFunction equal, ObjectCallback onAdd,
                                   ObjectCallback onRemove)
    : m_ownsOrderer(true)
    , m_onAdd(onAdd)
    , m_onRemove(onRemove)
{
    if (!before || !equal)
        TARMO_FATAL("a sorted collection needs both its order functions");
    m_orderer = new FunctionOrderer(before, equal);
    m_head = newNode(kLevels - 1);
    if (!m_head)
        TARMO_FATAL("a sorted collection could not have its head");
}

SortedCollection::SortedCollection(IOrderer* orderer, bool retainOrderer, ObjectCallback onAdd,
                                   ObjectCallback onRemove)
    : m_orderer(orderer)
    , m_ownsOrderer(retainOrderer)
    , m_onAdd(onAdd)
    , m_onRemove(onRemove)
{
    if (!orderer)
        TARMO_FATAL("a sorted collection needs its orderer");
    if (retainOrderer)
        orderer->retain();
    m_head = newNode(kLevels - 1);
    if (!m_head)
        TARMO_FATAL("a sorted collection could not have its head");
}

SortedCollection::~SortedCollection()
{
    removeAll();
    // The head carries no element; the null-tolerant callbacks take the null it hands on.
    if (m_onRemove)
        m_onRemove(nullptr);
    rtmfpFree(m_head);
    if (m_ownsOrderer)
        m_orderer->release();
}

void SortedCollection::find(Object* key, Match match, Search& search) const
{
    Node* node = m_head;
    for (uint32_t level = kLevels; level-- > 0;) {
        if (level <= m_topLevel) {
            for (Node* next = links(node)[level]; next && m_orderer->isBefore(keyOf(next->element), key);
                 next = links(node)[level])
                node = next;
        }
        search.before[level] = node;
    }
    for (Node* candidate = links(node)[0]; candidate && !m_orderer->isBefore(key, keyOf(candidate->element));
         candidate = links(candidate)[0]) {
        if (match(*this, candidate->element, key)) {
            search.found = candidate;
            return;
        }
        search.before[0] = candidate;
        search.passedEquivalent = true;
    }
}

bool SortedCollection::matchEqual(const SortedCollection& collection, Object* element, Object* key)
{
    return collection.m_orderer->isEqual(collection.keyOf(element), key);
}

bool SortedCollection::matchSameKey(const SortedCollection& collection, Object* element, Object* key)
{
    return collection.keyOf(element) == key;
}

uint32_t SortedCollection::drawLevel()
{
    uint32_t level = 0;
    while (level < kLevels - 1 && m_levelSource.next() < kLevelThreshold)
        ++level;
    return level;
}

bool SortedCollection::insert(Object* key, Object* element)
{
    Search search;
    find(key, matchEqual, search);
    if (search.found && m_replaceEqual) {
        Object* old = search.found->element;
        if (m_onAdd)
            m_onAdd(element);
        search.found->element = element;
        if (m_onRemove)
            m_onRemove(old);
        return true;
    }
    // An equivalent passed: level 0 only, right after the last equivalent, so that
    // equivalents keep their insertion order.
    uint32_t level = search.passedEquivalent ? 0 : drawLevel();
    uint32_t topLevel = m_topLevel;
    if (level > topLevel)
        level = topLevel = topLevel + 1;
    Node* node = newNode(level);
    if (!node)
        return false;
    m_topLevel = topLevel;
    node->element = element;
    if (m_onAdd)
        m_onAdd(element);
    for (uint32_t i = 0; i <= level; ++i) {
        links(node)[i] = links(search.before[i])[i];
        links(search.before[i])[i] = node;
    }
    ++m_count;
    return true;
}

bool SortedCollection::contains(Object* key) const
{
    Search search;
    find(key, matchEqual, search);
    return search.found != nullptr;
}

Object* SortedCollection::objectForKey(Object* key) const
{
    Search search;
    find(key, matchEqual, search);
    return search.found ? search.found->element : nullptr;
}

void SortedCollection::removeNode(Node* node, Search& search)
{
    // Equivalent nodes may stand between a level's predecessor and the node (a node equal
    // to a present one goes in before it, at a level of its own): walk past them.
    for (uint32_t i = 0; i <= node->level; ++i) {
        Node* before = search.before[i];
        while (links(before)[i] != node) {
            before = links(before)[i];
            TARMO_ASSERT(before);
        }
        links(before)[i] = links(node)[i];
    }
    Object* element = node->element;
    if (m_onRemove)
        m_onRemove(element);
    rtmfpFree(node);
    --m_count;
    while (m_topLevel > 0 && !links(m_head)[m_topLevel])
        --m_topLevel;
}

bool SortedCollection::removeMatching(Object* key, Match match)
{
    Search search;
    find(key, match, search);
    if (!search.found)
        return false;
    removeNode(search.found, search);
    return true;
}

bool SortedCollection::removeObject(Object* element)
{
    return removeMatching(keyOf(element), matchSameKey);
}

bool SortedCollection::removeKey(Object* key)
{
    return removeMatching(key, matchEqual);
}

bool SortedCollection::removeFirst()
{
    Node* first = links(m_head)[0];
    if (!first)
        return false;
    Search search;
    for (Node*& before : search.before)
        before = m_head;
    removeNode(first, search);
    return true;
}

void SortedCollection::removeAll()
{
    while (removeFirst()) {
    }
}

Object* SortedCollection::firstObject() const
{
    Node* first = links(m_head)[0];
    return first ? first->element : nullptr;
}

void SortedCollection::forEach(Visitor visitor, void* user) const
{
    if (!visitor)
        return;
    for (Node* node = links(m_head)[0]; node; node = links(node)[0]) {
        if (!visitor(node->element, user))
            return;
    }
}

void SortedCollection::forEachSnapshot(Visitor visitor, void* user, ObjectCallback retainFn,
                                       ObjectCallback releaseFn) const
{
    if (!visitor)
        return;
    List snapshot(retainFn, releaseFn);
    copyToList(&snapshot);
    for (int32_t index = snapshot.nextIndex(0); index > 0; index = snapshot.nextIndex(index)) {
        if (!visitor(snapshot.objectAt(index), user))
            return;
    }
}

bool SortedCollection::copyToList(List* list) const
{
    if (!list)
        return false;
    for (Node* node = links(m_head)[0]; node; node = links(node)[0]) {
        if (list->append(node->element) < 0)
            return false;
    }
    return true;
}

bool SortedCollection::addAllFromList(const List* list)
{
    if (!list)
        return false;
    for (int32_t index = list->nextIndex(0); index > 0; index = list->nextIndex(index)) {
        if (!add(list->objectAt(index)))
            return false;
    }
    return true;
}

Set::Set(OrderFunction before, OrderFunction equal, ObjectCallback onAdd, ObjectCallback onRemove)
    : SortedCollection(before, equal, onAdd, onRemove)
{
    m_replaceEqual = true;
}

bool Set::addAll(const SortedCollection* other)
{
    if (!other)
        return false;
    if (other == this)
        return true;
    struct Adding {
        Set* set;
        bool failed;
    } adding{this, false};
    other->forEachSnapshot(
        [](Object* element, void* user) {
            auto* adding = static_cast<Adding*>(user);
            adding->failed = !adding->set->add(element);
            return !adding->failed;
        },
        &adding, retainNullable, releaseNullable);
    return !adding.failed;
}

Association::Association(Object* key, Object* value)
    : m_key(retainNullable(key))
    , m_value(retainNullable(value))
{
}

Association::~Association()
{
    releaseNullable(m_key);
    releaseNullable(m_value);
}

Dictionary::Dictionary(OrderFunction before, OrderFunction equal)
    : Set(before, equal, retainNullable, releaseNullable)
{
}

Object* Dictionary::keyOf(Object* element) const
{
    return element ? static_cast<IAssociation*>(element)->key() : nullptr;
}

IAssociation* Dictionary::makeAssociation(Object* key, Object* value)
{
    return new Association(key, value);
}

bool Dictionary::setValueForKey(Object* value, Object* key)
{
    IAssociation* association = makeAssociation(key, value);
    if (!association)
        return false;
    const bool inserted = insert(key, association);
    association->release();
    return inserted;
}

Object* Dictionary::valueForKey(Object* key) const
{
    Object* association = objectForKey(key);
    return association ? static_cast<IAssociation*>(association)->value() : nullptr;
}

namespace {

struct KeyValueVisit {
    Dictionary::KeyValueVisitor visitor;
    void* user;
};

bool visitAssociation(Object* element, void* user)
{
    auto* visit = static_cast<KeyValueVisit*>(user);
    auto* association = static_cast<IAssociation*>(element);
    return visit->visitor(association->key(), association->value(), visit->user);
}

} // namespace

void Dictionary::forEachKeyValue(KeyValueVisitor visitor, void* user) const
{
    if (!visitor)
        return;
    KeyValueVisit visit{visitor, user};
    forEachSnapshot(visitAssociation, &visit, retainNullable, releaseNullable);
}

void Dictionary::forEachKeyValueLive(KeyValueVisitor visitor, void* user) const
{
    if (!visitor)
        return;
    KeyValueVisit visit{visitor, user};
    forEach(visitAssociation, &visit);
}

} // namespace RTMFPUtil
