// The older engine's Array (id 252 of the native table).
#include "avm1/builtins/ArrayNatives.h"

#include "player/core/PlayerConversions.h"
#include "player/core/StringRep16.h"
#include "player/core/VelloString.h"
#include "player/movie/ScriptThread.h"
#include "player/objects/OwnedObjectWatcher.h"
#include "player/objects/ScriptNames.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/NativeTable.h"
#include "player/script2/Script2Host.h"

#include "memory/GCHeap.h"
#include "memory/GCRoot.h"
#include "memory/SystemAlloc.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace vello {

namespace {

constexpr uint32_t kArrayFamily = 252;
constexpr uint8_t kTypeArray = ScriptObject::kTypeArray;

enum ArrayMethod : uint32_t {
    kConstructor = 0,
    kPush,
    kPop,
    kConcat,
    kShift,
    kUnshift,
    kSlice,
    kJoin,
    kSplice,
    kToString,
    kSort,
    kReverse,
    kSortOn,
};

// Sort options.
constexpr uint32_t kCaseInsensitive = 1;
constexpr uint32_t kDescending = 2;
constexpr uint32_t kUniqueSort = 4;
constexpr uint32_t kReturnIndexedArray = 8;
constexpr uint32_t kNumeric = 16;
// A field list longer than this is more than the heap can be asked for.
constexpr uint32_t kMaxSortFields = 0x1FFFFFFF;

// Values held outside the collector for the length of a call: their words are a root,
// so the objects, strings and number cells they name live whatever runs meanwhile (a
// compare function, a store that collects). The words are not counted. The block is the
// plain allocator's, whose exhaustion aborts the heap.
class RootedValues {
public:
    RootedValues(Gelmo::GC* gc, size_t room)
        : m_capacity(std::max<size_t>(room, 1))
        , m_values(allocate(m_capacity))
        , m_root(gc, m_values.get(), m_capacity * sizeof(ScriptAtom))
    {
    }
    RootedValues(const RootedValues&) = delete;
    RootedValues& operator=(const RootedValues&) = delete;

    void push(const ScriptAtom& value)
    {
        if (m_size == m_capacity) {
            Gelmo::SystemBlock<ScriptAtom> grown(allocate(m_capacity * 2));
            std::copy(m_values.get(), m_values.get() + m_size, grown.get());
            m_capacity *= 2;
            m_root.set(grown.get(), m_capacity * sizeof(ScriptAtom));
            m_values = std::move(grown);
        }
        m_values.get()[m_size++].setWord(value.word());
    }
    size_t size() const { return m_size; }
    const ScriptAtom& operator[](size_t i) const { return m_values.get()[i]; }

private:
    // Undefined words throughout.
    static ScriptAtom* allocate(size_t count)
    {
        auto* const block = static_cast<ScriptAtom*>(Gelmo::systemAlloc(count * sizeof(ScriptAtom)));
        std::uninitialized_fill_n(block, count, ScriptAtom());
        return block;
    }

    size_t m_capacity;
    Gelmo::SystemBlock<ScriptAtom> m_values;
    size_t m_size = 0;
    Gelmo::GCRoot m_root;
};

// A plain array of `count` items (the plain allocator's; exhaustion aborts the heap).
template <class T>
Gelmo::SystemBlock<T> plainArray(size_t count)
{
    return Gelmo::SystemBlock<T>(static_cast<T*>(Gelmo::systemAlloc(std::max<size_t>(count, 1) * sizeof(T))));
}

int32_t integerOf(Script2Host& player, const ScriptAtom& value)
{
    return int32_t(toUint32(player.scriptConversions().toNumber(value)));
}

bool given(const NativeCallInfo* call, int32_t i)
{
    return call->m_argc > i && !call->m_argv[i].unboxed().isUndefined();
}

bool isNumber(const ScriptAtom& value)
{
    return value.tag() == ScriptAtom::kInteger || value.tag() == ScriptAtom::kNumber;
}

double numberOf(const ScriptAtom& value)
{
    return value.tag() == ScriptAtom::kInteger ? double(value.intValue()) : value.numberValue();
}

ScriptAtom indexName(Script2Host& player, int64_t i)
{
    ScriptAtom name;
    internIndexName(name, player, int32_t(i));
    return name;
}

// Element i: the member named by i, undefined when there is none (the word, uncounted).
ScriptAtom elementOf(Script2Host& player, ScriptObject* array, int64_t i)
{
    ScriptProperty* const record = array->findMember(indexName(player, i));
    return record ? record->m_value.unboxed() : ScriptAtom();
}

void storeElement(Script2Host& player, ScriptObject* array, int64_t i, const ScriptAtom& value)
{
    array->setMember(indexName(player, i), value, 0);
}

ScriptObject* arrayOf(Script2Host& player, const ScriptAtom& value)
{
    const ScriptAtom actual = value.unboxed();
    if (actual.kind() != ScriptAtom::kObject)
        return nullptr;
    ScriptObject* const object = player.scriptConversions().toObject(actual);
    return object && object->type() == kTypeArray ? object : nullptr;
}

// A new array as the call's result (counted there, so it lives while it is filled).
ScriptObject* newResultArray(NativeCallInfo* call, int64_t room)
{
    ScriptObject* const made = call->m_player->scriptGlobals().newArrayObject(int32_t(std::min<int64_t>(room, 1 << 20)));
    if (made)
        call->m_result.assignObject(made);
    return made;
}

// The data of a shared object (type 20, or listed by a shared object) is marked changed
// member by member before a method that changes it runs, for the shared objects that
// hold it to send or store.
void markMembersChanged(Script2Host& player, ScriptObject* self)
{
    if (self->type() != ScriptObject::kTypeSharedObjectData && !self->onSharedObjectList())
        return;
    OwnedObjectWatcher* const watcher = player.ownedObjectWatcher();
    if (!watcher)
        return;
    for (int32_t i = 0; i < self->recordCount(); ++i) {
        ScriptProperty* const record = &self->records()[i];
        if (record->name())
            watcher->memberStored(self, record, record->m_value);
    }
}

// Push and unshift mark each element they store in such data, by its index name.
void markElementChanged(Script2Host& player, ScriptObject* self, int64_t i)
{
    if (self->type() != ScriptObject::kTypeSharedObjectData && !self->onSharedObjectList())
        return;
    OwnedObjectWatcher* const watcher = player.ownedObjectWatcher();
    if (ScriptProperty* const record = watcher ? self->findMember(indexName(player, i)) : nullptr)
        watcher->memberStored(self, record, record->m_value);
}

// A negative position counts from the end, a position past the end is the end.
int64_t clampPosition(int64_t p, int64_t length)
{
    return p < 0 ? std::max<int64_t>(0, length + p) : std::min(p, length);
}

void construct(NativeCallInfo* call)
{
    Script2Host& player = *call->m_player;
    ScriptObject* self = nullptr;
    if (call->m_construct) {
        self = player.scriptConversions().toObject(call->m_this);
        if (!self)
            return;
        self->setType(kTypeArray);
    } else {
        self = newResultArray(call, call->m_argc);
        if (!self)
            return;
    }
    if (call->m_argc == 1 && isNumber(call->m_argv[0].unboxed())) {
        self->setLength(toUint32(numberOf(call->m_argv[0].unboxed())), true);
        return;
    }
    self->setLength(0, true);
    for (int32_t i = 0; i < call->m_argc; ++i)
        self->push(call->m_argv[i], 0);
}

void concat(NativeCallInfo* call, ScriptObject* self)
{
    Script2Host& player = *call->m_player;
    const uint32_t length = self->getLength();
    ScriptObject* const made = newResultArray(call, int64_t(length) + call->m_argc);
    if (!made)
        return;
    for (uint32_t i = 0; i < length; ++i)
        made->push(elementOf(player, self, i), 0);
    for (int32_t a = 0; a < call->m_argc; ++a) {
        // Arrays are spread one level; any other value goes in itself.
        if (ScriptObject* const other = arrayOf(player, call->m_argv[a])) {
            const uint32_t count = other->getLength();
            for (uint32_t i = 0; i < count; ++i)
                made->push(elementOf(player, other, i), 0);
        } else {
            made->push(call->m_argv[a], 0);
        }
    }
}

void slice(NativeCallInfo* call, ScriptObject* self)
{
    Script2Host& player = *call->m_player;
    const int64_t length = self->getLength();
    const int64_t start = clampPosition(given(call, 0) ? integerOf(player, call->m_argv[0]) : 0, length);
    int64_t end = clampPosition(given(call, 1) ? integerOf(player, call->m_argv[1]) : length, length);
    if (end < start)
        end = start;
    ScriptObject* const made = newResultArray(call, end - start);
    if (!made)
        return;
    for (int64_t i = start; i < end; ++i)
        made->push(elementOf(player, self, i), 0);
}

void join(NativeCallInfo* call, ScriptObject* self, bool separatorArgument)
{
    Script2Host& player = *call->m_player;
    VelloString separator(",");
    if (separatorArgument && call->m_argc > 0)
        player.scriptConversions().toVelloString(call->m_argv[0], separator);
    const uint32_t length = self->getLength();
    VelloString joined;
    VelloString piece;
    for (uint32_t i = 0; i < length; ++i) {
        if (i > 0)
            joined.appendChars(separator.c_str(), separator.length());
        player.scriptConversions().toVelloString(elementOf(player, self, i), piece);
        joined.appendChars(piece.c_str(), piece.length());
    }
    call->m_result.setVelloString(player, joined, player.version().currentSwfVersion());
}

void splice(NativeCallInfo* call, ScriptObject* self)
{
    Script2Host& player = *call->m_player;
    if (call->m_argc < 1 || !given(call, 0))
        return;
    const int64_t length = self->getLength();
    const int64_t start = clampPosition(integerOf(player, call->m_argv[0]), length);
    int64_t count = length - start;
    if (call->m_argc > 1) {
        if (!given(call, 1))
            return;
        const int64_t asked = integerOf(player, call->m_argv[1]);
        if (asked < 0)
            return;
        count = std::min(asked, length - start);
    }
    markMembersChanged(player, self);
    RootedValues kept(player.gc(), size_t(length - count + std::max(call->m_argc - 2, 0)));
    for (int64_t i = 0; i < start; ++i)
        kept.push(elementOf(player, self, i));
    for (int32_t a = 2; a < call->m_argc; ++a)
        kept.push(call->m_argv[a].unboxed());
    for (int64_t i = start + count; i < length; ++i)
        kept.push(elementOf(player, self, i));
    ScriptObject* const removed = newResultArray(call, count);
    if (!removed)
        return;
    for (int64_t i = start; i < start + count; ++i)
        removed->push(elementOf(player, self, i), 0);
    self->setLength(0, true);
    for (size_t i = 0; i < kept.size(); ++i)
        self->push(kept[i], 0);
}

void reverse(NativeCallInfo* call, ScriptObject* self)
{
    Script2Host& player = *call->m_player;
    markMembersChanged(player, self);
    const int64_t length = self->getLength();
    for (int64_t i = 0, j = length - 1; i < j; ++i, --j) {
        RootedValues pair(player.gc(), 2);
        pair.push(elementOf(player, self, i));
        pair.push(elementOf(player, self, j));
        storeElement(player, self, i, pair[1]);
        storeElement(player, self, j, pair[0]);
    }
    call->m_result = call->m_this;
}

// --- Sorting ---

// One sort call's state: the values read once by index, the index array the sort
// permutes, the fields and the compare function.
struct ArraySortContext {
    ArraySortContext(Script2Host& player, ScriptThread* thread, ScriptObject* array, uint32_t count)
        : player(player)
        , thread(thread)
        , array(array)
        , fieldNames(player.gc(), 0)
        , held(player.gc(), 1)
        , count(count)
        , values(player.gc(), count)
    {
    }

    Script2Host& player;
    ScriptThread* thread;
    ScriptObject* array;
    bool useFields = false;
    RootedValues fieldNames;
    std::vector<uint32_t> fieldOptions;
    // The compare function, held in `held` as well.
    ScriptObject* compareFunction = nullptr;
    RootedValues held;
    uint32_t options = 0;
    uint32_t count;
    RootedValues values;
    Gelmo::SystemBlock<uint32_t> indexes;
};

// The units of a and b in order; a text that is a prefix of the other sorts first.
int compareUnits(StringRep16* a, StringRep16* b)
{
    const int32_t lengthA = a ? a->length() : 0;
    const int32_t lengthB = b ? b->length() : 0;
    const char16_t* const unitsA = lengthA ? a->buffer() : nullptr;
    const char16_t* const unitsB = lengthB ? b->buffer() : nullptr;
    const int32_t common = std::min(lengthA, lengthB);
    for (int32_t i = 0; i < common; ++i) {
        if (unitsA[i] != unitsB[i])
            return unitsA[i] < unitsB[i] ? -1 : 1;
    }
    return lengthA == lengthB ? 0 : (lengthA < lengthB ? -1 : 1);
}

double compareByValue(Script2Host& player, const ScriptAtom& a, const ScriptAtom& b, uint32_t options)
{
    double result = 0;
    if ((options & kNumeric) && isNumber(a) && isNumber(b)) {
        const double x = numberOf(a);
        const double y = numberOf(b);
        result = x > y ? 1 : (x < y ? -1 : 0);
    } else {
        StringRep16* textA = nullptr;
        StringRep16* textB = nullptr;
        player.scriptConversions().toStringRep(textA, a);
        player.scriptConversions().toStringRep(textB, b);
        if (options & kCaseInsensitive) {
            textA = textA ? StringRep16::toUpperCase(textA) : nullptr;
            textB = textB ? StringRep16::toUpperCase(textB) : nullptr;
        }
        result = compareUnits(textA, textB);
    }
    return (options & kDescending) ? -result : result;
}

ScriptObject* objectOrNull(Script2Host& player, const ScriptAtom& value)
{
    const uintptr_t kind = value.kind();
    return kind == ScriptAtom::kObject || kind == ScriptAtom::kMovieClip ? player.scriptConversions().toObject(value) : nullptr;
}

double compareByFields(ArraySortContext& context, const ScriptAtom& a, const ScriptAtom& b)
{
    Script2Host& player = context.player;
    ScriptObject* const objectA = objectOrNull(player, a);
    ScriptObject* const objectB = objectOrNull(player, b);
    if (!objectA || !objectB)
        return compareByValue(player, a, b, context.fieldOptions.empty() ? 0 : context.fieldOptions[0]);
    for (size_t f = 0; f < context.fieldNames.size(); ++f) {
        ScriptAtom valueA;
        ScriptAtom valueB;
        const bool hasA = player.scriptLookup().getMember(objectA, context.fieldNames[f], valueA, 0, nullptr);
        const bool hasB = player.scriptLookup().getMember(objectB, context.fieldNames[f], valueB, 0, nullptr);
        double result = 0;
        if (hasA || hasB) {
            // A member only one object has is compared with undefined, in the same order.
            result = compareByValue(player, hasA ? valueA.unboxed() : ScriptAtom(), hasB ? valueB.unboxed() : ScriptAtom(),
                                    context.fieldOptions[f]);
        }
        valueA.release();
        valueB.release();
        if (result != 0)
            return result;
    }
    return 0;
}

// The comparison without the compare function: by fields, or by value.
double compareBuiltIn(ArraySortContext& context, const ScriptAtom& a, const ScriptAtom& b)
{
    if (context.useFields)
        return compareByFields(context, a, b);
    return compareByValue(context.player, a, b, context.options);
}

double callCompareFunction(ArraySortContext& context, const ScriptAtom& a, const ScriptAtom& b)
{
    Script2Host& player = context.player;
    const uint32_t height = player.stack().count();
    // The function takes a as argument 0 and b as argument 1.
    player.stack().push(b);
    player.stack().push(a);
    SObject* const target = context.thread ? context.thread->rootObject : nullptr;
    if (player.scriptCalls().callMethod(nullptr, target, player.scriptNames().names().m_emptyStringAtom, 2, false,
                                        context.compareFunction, 0, false))
        player.abortPendingActions(1);
    ScriptAtom result = player.stack().count() > height ? player.stack().pop() : ScriptAtom();
    player.stack().shrinkTo(height);
    const double number = player.scriptConversions().toNumber(result);
    result.release();
    return number;
}

double compareAt(ArraySortContext& context, uint32_t first, uint32_t second)
{
    const ScriptAtom& a = context.values[first];
    const ScriptAtom& b = context.values[second];
    if (context.compareFunction)
        return callCompareFunction(context, a, b);
    return compareBuiltIn(context, a, b);
}

// Quicksort of a range of items: the pivot is the first item of a range; `after(a, b)`
// is a comparison's result above 0, the first item sorting after the second. The ranges
// are taken in the order the recursive form takes them, so a compare function sees the
// same calls.
template <class Item, class After>
void quicksortItems(Item* items, size_t count, After&& after)
{
    std::vector<std::pair<int64_t, int64_t>> ranges;
    ranges.emplace_back(0, int64_t(count) - 1);
    while (!ranges.empty()) {
        const auto [lo, hi] = ranges.back();
        ranges.pop_back();
        if (lo >= hi)
            continue;
        if (hi == lo + 1) {
            if (after(items[size_t(lo)], items[size_t(hi)]))
                std::swap(items[size_t(lo)], items[size_t(hi)]);
            continue;
        }
        const Item pivot = items[size_t(lo)];
        int64_t i = lo + 1;
        int64_t j = hi;
        for (;;) {
            while (i < j && after(pivot, items[size_t(i)]))
                ++i;
            while (lo < j && !after(pivot, items[size_t(j)]))
                --j;
            if (i >= j) {
                if (lo != j)
                    std::swap(items[size_t(lo)], items[size_t(j)]);
                ranges.emplace_back(j + 1, hi);
                ranges.emplace_back(lo, j - 1);
                break;
            }
            std::swap(items[size_t(i)], items[size_t(j)]);
        }
    }
}

// A number with the index it came from.
struct KeyedNumber {
    double number;
    uint32_t index;
};

// The index array sorted. Numbers sorted numerically by value move with their indexes
// as pairs, so that the same decisions touch neighbouring memory only.
void quicksort(ArraySortContext& context)
{
    const bool numeric = (context.options & kNumeric) && !context.compareFunction && !context.useFields;
    bool allNumbers = numeric;
    for (uint32_t i = 0; allNumbers && i < context.count; ++i)
        allNumbers = isNumber(context.values[i]);
    if (allNumbers) {
        const Gelmo::SystemBlock<KeyedNumber> keyed = plainArray<KeyedNumber>(context.count);
        for (uint32_t i = 0; i < context.count; ++i)
            keyed.get()[i] = {numberOf(context.values[i]), i};
        // Above 0 exactly when a > b (a NaN compares as 0).
        quicksortItems(keyed.get(), context.count, [](const KeyedNumber& a, const KeyedNumber& b) { return a.number > b.number; });
        for (uint32_t k = 0; k < context.count; ++k)
            context.indexes.get()[k] = keyed.get()[k].index;
        return;
    }
    quicksortItems(context.indexes.get(), context.count, [&](uint32_t a, uint32_t b) { return compareAt(context, a, b) > 0; });
}

// Steps 1 and 2 of sort (10): the compare function and the options; false when the
// arguments make the call do nothing.
bool readSortArguments(ArraySortContext& context, const NativeCallInfo* call, uint32_t& options)
{
    Script2Host& player = context.player;
    options = 0;
    if (call->m_argc == 0)
        return true;
    const ScriptAtom first = call->m_argv[0].unboxed();
    if (first.kind() == ScriptAtom::kObject) {
        context.compareFunction = player.scriptConversions().toObject(first);
        context.held.push(first);
    } else if (isNumber(first)) {
        options = toUint32(numberOf(first));
    } else {
        return false;
    }
    if (call->m_argc > 1 && isNumber(call->m_argv[1].unboxed()))
        options = toUint32(numberOf(call->m_argv[1].unboxed()));
    return true;
}

ScriptAtom memberNameOf(Script2Host& player, const ScriptAtom& value)
{
    if (value.tag() == ScriptAtom::kName)
        return value;
    ScriptAtom name;
    player.scriptConversions().toName(name, value);
    return name;
}

// The fields and options of sortOn (12); false when the arguments make the call do
// nothing.
bool readSortOnArguments(ArraySortContext& context, const NativeCallInfo* call, uint32_t& options)
{
    Script2Host& player = context.player;
    if (call->m_argc == 0)
        return false;
    context.useFields = true;
    const ScriptAtom first = call->m_argv[0].unboxed();
    ScriptObject* const fieldArray = arrayOf(player, first);
    if (first.kind() != ScriptAtom::kObject && first.kind() != ScriptAtom::kMovieClip) {
        context.fieldNames.push(memberNameOf(player, first));
    } else if (fieldArray) {
        const uint32_t count = fieldArray->getLength();
        if (count > kMaxSortFields)
            Gelmo::GCHeap::abortOutOfMemory();
        for (uint32_t i = 0; i < count; ++i)
            context.fieldNames.push(memberNameOf(player, elementOf(player, fieldArray, i)));
    }
    const size_t fields = context.fieldNames.size();
    options = 0;
    ScriptObject* const optionArray = call->m_argc > 1 ? arrayOf(player, call->m_argv[1]) : nullptr;
    if (call->m_argc > 1 && isNumber(call->m_argv[1].unboxed())) {
        options = toUint32(numberOf(call->m_argv[1].unboxed()));
        context.fieldOptions.assign(fields, options & ~kDescending);
    } else if (fieldArray && optionArray && optionArray->getLength() == fields) {
        // Each field its own options, its descending bit applied by the comparison; the
        // first field's, without it, steer uniqueness and the index result.
        for (uint32_t i = 0; i < fields; ++i)
            context.fieldOptions.push_back(toUint32(player.scriptConversions().toNumber(elementOf(player, optionArray, i))));
        options = fields ? context.fieldOptions[0] & ~kDescending : 0;
    } else {
        context.fieldOptions.assign(fields, 0);
    }
    return true;
}

void sort(NativeCallInfo* call, ScriptObject* self, bool byFields)
{
    Script2Host& player = *call->m_player;
    const uint32_t length = self->getLength();
    ArraySortContext context(player, call->m_thread, self, length);
    uint32_t options = 0;
    if (!(byFields ? readSortOnArguments(context, call, options) : readSortArguments(context, call, options)))
        return;
    markMembersChanged(player, self);
    const bool descending = options & kDescending;
    context.options = options & ~kDescending;
    for (uint32_t i = 0; i < length; ++i)
        context.values.push(elementOf(player, self, i));
    context.indexes = plainArray<uint32_t>(length);
    uint32_t* const indexes = context.indexes.get();
    for (uint32_t i = 0; i < length; ++i)
        indexes[i] = i;

    quicksort(context);
    if (descending)
        std::reverse(indexes, indexes + length);

    if (context.options & kUniqueSort) {
        for (uint32_t k = 0; k + 1 < length; ++k) {
            if (compareBuiltIn(context, context.values[indexes[k]], context.values[indexes[k + 1]]) == 0) {
                call->m_result.setInt(0, player);
                return;
            }
        }
    }
    if (context.options & kReturnIndexedArray) {
        ScriptObject* const made = newResultArray(call, length);
        if (!made)
            return;
        for (uint32_t k = 0; k < length; ++k) {
            ScriptAtom position;
            position.setNumber(player, double(indexes[k]));
            made->push(position, 0);
        }
        return;
    }
    for (uint32_t k = 0; k < length; ++k) {
        if (indexes[k] != k)
            storeElement(player, self, k, context.values[indexes[k]]);
    }
    call->m_result = call->m_this;
}

} // namespace

void arrayNatives(NativeCallInfo* call)
{
    Script2Host& player = *call->m_player;
    const uint32_t index = call->m_index;
    if (index == kConstructor) {
        construct(call);
        return;
    }
    if (index > kSortOn)
        return;
    ScriptObject* const self = call->m_this.unboxed().kind() == ScriptAtom::kObject || call->m_this.unboxed().kind() == ScriptAtom::kMovieClip
                                   ? player.scriptConversions().toObject(call->m_this)
                                   : nullptr;
    if (!self)
        return;
    switch (index) {
    case kPush:
        markMembersChanged(player, self);
        for (int32_t i = 0; i < call->m_argc; ++i) {
            const uint32_t at = self->getLength();
            self->push(call->m_argv[i], 0);
            markElementChanged(player, self, at);
        }
        call->m_result.setNumber(player, self->getLength());
        break;
    case kPop: {
        markMembersChanged(player, self);
        ScriptAtom last;
        self->pop(last);
        call->m_result = last;
        break;
    }
    case kConcat:
        concat(call, self);
        break;
    case kShift:
        markMembersChanged(player, self);
        call->m_result = elementOf(player, self, 0);
        self->shiftElements(-1);
        break;
    case kUnshift:
        markMembersChanged(player, self);
        if (call->m_argc > 0) {
            self->shiftElements(call->m_argc);
            for (int32_t i = 0; i < call->m_argc; ++i) {
                self->setElement(i, call->m_argv[i]);
                markElementChanged(player, self, i);
            }
        }
        call->m_result.setNumber(player, self->getLength());
        break;
    case kSlice:
        slice(call, self);
        break;
    case kJoin:
    case kToString:
        join(call, self, index == kJoin);
        break;
    case kSplice:
        splice(call, self);
        break;
    case kSort:
    case kSortOn:
        sort(call, self, index == kSortOn);
        break;
    case kReverse:
        reverse(call, self);
        break;
    default:
        break;
    }
}

void installArrayNatives()
{
    NativeDispatchTable::install(kArrayFamily, &arrayNatives);
}

} // namespace vello
