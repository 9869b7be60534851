#include "player/host/PlayerSupport.h"

#include "player/core/CString.h"
#include "player/core/PlayerConversions.h"

#include "memory/GC.h"
#include "memory/SystemAlloc.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace vello {

// ---- Named chains.

NamedObject* findNamed(const VarHashTable& table, const char* name)
{
    HashTable::Word value = 0;
    return table.lookup(name, &value) ? reinterpret_cast<NamedObject*>(value) : nullptr;
}

namespace {

// Makes `object` the first under the name, its chain untouched.
bool setFirstNamed(VarHashTable& table, const char* name, NamedObject* object)
{
    table.remove(name);
    const bool ownsKeys = table.flags() & VarHashTable::kOwnsKeys;
    char* key = ownsKeys ? duplicateCString(name) : const_cast<char*>(name);
    if (table.insert(key, reinterpret_cast<HashTable::Word>(object)))
        return true;
    if (ownsKeys)
        freeCString(key);
    return false;
}

} // namespace

bool addNamed(VarHashTable& table, const char* name, NamedObject* object)
{
    NamedObject* first = findNamed(table, name);
    object->m_chain = first;
    if (setFirstNamed(table, name, object))
        return true;
    object->m_chain = nullptr;
    return false;
}

void removeNamed(VarHashTable& table, const char* name, NamedObject* object)
{
    NamedObject* first = findNamed(table, name);
    if (!first)
        return;
    if (first == object) {
        NamedObject* next = object->m_chain;
        object->m_chain = nullptr;
        if (next)
            setFirstNamed(table, name, next);
        else
            table.remove(name);
        return;
    }
    unlinkNode(&first, object);
}

void releaseNamedUse(VarHashTable& table, NamedUse* item)
{
    if (!item || !item->m_name)
        return;
    if (--item->m_useCount <= 0)
        table.remove(item->m_name);
}

bool unlinkNode(NamedObject** head, NamedObject* node)
{
    for (NamedObject** link = head; *link; link = &(*link)->m_chain) {
        if (*link == node) {
            *link = node->m_chain;
            node->m_chain = nullptr;
            return true;
        }
    }
    return false;
}

// ---- Tables.

EditTextTable::~EditTextTable()
{
    removeAll();
}

GradRampHashTable::~GradRampHashTable()
{
    removeAll();
}

uint32_t GradRampHashTable::keyHash(const GradientKey& key)
{
    const uint32_t mixed = (key.wordAfterLastStop() ^ key.stops[1].colour) & 0x3FFFFFFFu;
    return mixed | uint32_t(key.stopCount) << 26 | uint32_t(key.flags) << 30;
}

bool GradRampHashTable::keysEqual(const GradientKey& a, const GradientKey& b)
{
    if ((a.flags & 3) != (b.flags & 3) || a.stopCount != b.stopCount)
        return false;
    if (a.stopCount == 0)
        return true;
    if (a.focal != b.focal)
        return false;
    for (int i = 0; i < a.stopCount && i < GradientKey::kMaxStops; ++i) {
        if (a.stops[i].ratio != b.stops[i].ratio || a.stops[i].colour != b.stops[i].colour)
            return false;
    }
    return true;
}

uint32_t GradRampHashTable::hash(Word key) const
{
    return keyHash(*reinterpret_cast<const GradientKey*>(key));
}

bool GradRampHashTable::equal(Word storedKey, Word searchedKey) const
{
    return keysEqual(*reinterpret_cast<const GradientKey*>(storedKey), *reinterpret_cast<const GradientKey*>(searchedKey));
}

void GradRampHashTable::freeEntry(Word, Word value)
{
    // The table holds its ramps as plain words: a removed entry's ramp goes here.
    delete reinterpret_cast<GradientRamp*>(value);
}

GradientRamp* GradRampHashTable::acquireGradientRamp(const GradientKey& key)
{
    Word found = 0;
    if (lookup(reinterpret_cast<Word>(&key), &found)) {
        auto* ramp = reinterpret_cast<GradientRamp*>(found);
        ++ramp->refCount;
        return ramp;
    }
    std::unique_ptr<GradientRamp> ramp(new (std::nothrow) GradientRamp);
    if (!ramp)
        return nullptr;
    std::memset(ramp->colours, 0, sizeof ramp->colours);
    ramp->key = key;
    render::buildGradientRamp(ramp->colours, ramp->key.record(), uint8_t(key.flags & 3));
    ramp->refCount = 1;
    // The stored key lives in the entry, so it outlives the caller's.
    if (!insert(reinterpret_cast<Word>(&ramp->key), reinterpret_cast<Word>(ramp.get())))
        return nullptr;
    // The table holds it now.
    return ramp.release();
}

void GradRampHashTable::releaseGradientRamp(GradientRamp* ramp)
{
    if (!ramp || --ramp->refCount > 0)
        return;
    // Removing the entry frees it.
    remove(reinterpret_cast<Word>(&ramp->key));
}

GradientKey GradientKey::fromRecord(const render::GradientStops& record, uint8_t flags)
{
    GradientKey key;
    key.flags = uint8_t(flags & 3);
    key.stopCount = std::min<uint8_t>(record.count, kMaxStops);
    for (int i = 0; i < key.stopCount; ++i)
        key.stops[i] = {record.ratios[i], record.colours[i]};
    return key;
}

render::GradientStops GradientKey::record() const
{
    render::GradientStops record;
    record.count = std::min<uint8_t>(stopCount, kMaxStops);
    for (int i = 0; i < record.count; ++i) {
        record.ratios[i] = stops[i].ratio;
        record.colours[i] = stops[i].colour;
    }
    return record;
}

const uint32_t* PlayerRampSource::acquireRamp(const render::GradientStops& stops, uint8_t flags)
{
    GradientRamp* ramp = m_table.acquireGradientRamp(GradientKey::fromRecord(stops, flags));
    return ramp ? ramp->colours : nullptr;
}

void PlayerRampSource::releaseRamp(const uint32_t* ramp)
{
    // The colours open the entry, so the pointer the renderer holds is the entry's.
    static_assert(offsetof(GradientRamp, colours) == 0);
    if (ramp)
        m_table.releaseGradientRamp(reinterpret_cast<GradientRamp*>(const_cast<uint32_t*>(ramp)));
}

// ---- Regular-expression strings.

vpcre_string::vpcre_string(const char* text, size_t length)
    : m_buffer(duplicateChars(text, length))
    , m_length(m_buffer ? length : 0)
{
}

vpcre_string::~vpcre_string()
{
    freeCString(m_buffer);
    m_buffer = nullptr;
    m_length = 0;
}

vpcre_string_list::vpcre_string_list(size_t count)
    : m_items(static_cast<vpcre_string**>(Gelmo::systemAlloc(count ? count * sizeof(vpcre_string*) : 1)))
    , m_count(count)
{
    for (size_t i = 0; i < count; ++i)
        m_items[i] = nullptr;
}

vpcre_string_list::~vpcre_string_list()
{
    // The slots are plain pointers that the list's users fill; the list owns them.
    for (size_t i = 0; i < m_count; ++i)
        delete m_items[i];
    Gelmo::systemFree(m_items);
}

// ---- Deferred frees.

namespace {
void* allocNodeMayFail(size_t bytes)
{
    return Gelmo::systemAlloc(bytes, Gelmo::AllocFlags::CanFail);
}
} // namespace

void deferFree(DeferredFreeNode** list, void* block, void* (*allocNode)(size_t))
{
    void* memory = (allocNode ? allocNode : allocNodeMayFail)(sizeof(DeferredFreeNode));
    if (!memory) {
        Gelmo::systemFree(block);
        return;
    }
    auto* node = static_cast<DeferredFreeNode*>(memory);
    node->block = block;
    node->next = *list;
    *list = node;
}

void freeDeferred(DeferredFreeNode** list)
{
    while (DeferredFreeNode* node = *list) {
        *list = node->next;
        Gelmo::systemFree(node->block);
        Gelmo::systemFree(node);
    }
}

// ---- Focus order.

int32_t tabOrderKey(const render::SRECT& bounds)
{
    return 2 * bounds.ymin + bounds.xmin / 3;
}

bool overlapsOnAxis(const render::SRECT& a, int axis, const render::SRECT& b)
{
    if (axis == 0 || axis == 1)
        return a.xmin < b.xmax && b.xmin < a.xmax;
    if (axis == 2 || axis == 3)
        return a.ymin < b.ymax && b.ymin < a.ymax;
    return false;
}

void sortByKey(TabOrderEntry* records, int32_t count)
{
    // An exchange of neighbours only, so equal keys never pass each other.
    for (int32_t end = count; end > 1; --end) {
        bool swapped = false;
        for (int32_t i = 1; i < end; ++i) {
            if (records[i - 1].key > records[i].key) {
                std::swap(records[i - 1], records[i]);
                swapped = true;
            }
        }
        if (!swapped)
            break;
    }
}

// ---- Small records of state and input.

void storeStateWord(StateRecord& record, int32_t value)
{
    record.word = value;
}

void storeAcceptState(StateRecord& record, bool accepted)
{
    if (record.stateCell)
        *record.stateCell = accepted ? kStateAccepted : kStateRefused;
}

void resetGestureRecord(GestureRecord& record)
{
    record = GestureRecord{};
}

void clearTouchRecord(TouchRecord& record)
{
    record = TouchRecord{};
}

void dropOwnedObject(ObjectOwner& owner)
{
    owner.m_ownedObject.reset();
}

// ---- Settings-backed answers.

bool allowThirdPartySharedObjects(const ContentOrigin& origin, int32_t thirdPartyStorage, bool userAllows,
                                  const std::function<bool()>& hostAllows)
{
    if (origin.playerUiDomain || origin.localFile || origin.application)
        return true;
    constexpr int32_t kSetTrue = 1;
    constexpr int32_t kSetFalse = 2;
    if (thirdPartyStorage == kSetTrue)
        return true;
    if (thirdPartyStorage != kSetFalse && userAllows)
        return true;
    return hostAllows && hostAllows();
}

bool deviceFontsDisabled(const ContentOrigin& origin, bool disableDeviceFontEnumeration)
{
    return !origin.application && disableDeviceFontEnumeration;
}

// ---- The system encoding.

bool isDoubleByteLeadIn(int encoding, uint8_t byte)
{
    return isLeadByte(byte, encoding);
}

bool isDoubleByteLead(uint8_t byte)
{
    // Mac OS Roman, encoding 0, on every host.
    static const int systemEncoding = 0;
    return isDoubleByteLeadIn(systemEncoding, byte);
}

} // namespace vello
