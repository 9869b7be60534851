#include "vm/builtins/ArraySorter.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/AvmCore.h"
#include "vm/core/CompatibilityFlags.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/Toplevel.h"

#include "memory/GCHeap.h"
#include "memory/SystemAlloc.h"
#include "platform/Assert.h"

#include <cmath>

namespace ovrik {

namespace {

// More elements than this are left unsorted: their positions would not fit the
// collector's 32-bit block sizes.
constexpr uint32_t kMaxSortLength = 268435455;
constexpr uint32_t kRangeStackSize = 32;

int32_t signOf(double d)
{
    return d < 0 ? -1 : d > 0 ? 1 : 0;
}

// The numeric comparison of two non-int values: NaN sorts last.
int32_t compareDoubles(double a, double b)
{
    const double d = a - b;
    if (!std::isnan(d))
        return signOf(d);
    if (!std::isnan(b))
        return 1;
    if (!std::isnan(a))
        return -1;
    return 0;
}

// The value of the public property `name` of the object `o`; undefined when it has none.
Atom fieldValue(Toplevel* toplevel, Atom o, String* name)
{
    if (!ArrayClass::hasPublicProperty(toplevel, o, name))
        return undefinedAtom;
    return ArrayClass::getPublicProperty(toplevel, o, name);
}

} // namespace

// --- Memory ---

void* plainAllocWithRetry(size_t size)
{
    if (void* block = Gelmo::systemAlloc(size, Gelmo::AllocFlags::CanFail))
        return block;
    if (Gelmo::GCHeap* heap = Gelmo::GCHeap::instance())
        heap->releaseMemory(size / 4096 + 1);
    if (void* block = Gelmo::systemAlloc(size, Gelmo::AllocFlags::CanFail))
        return block;
    Gelmo::GCHeap::abortOutOfMemory();
}

void plainFree(void* block)
{
    Gelmo::systemFree(block);
}

// --- The engine ---

ArraySorter::ArraySorter(ArrayClass* arrayClass, ScriptObject* target, int32_t options, Comparator compare,
                         Comparator altCompare, Atom scriptCompare, std::span<const SortField> fields)
    : m_target(target)
    , m_core(target->core())
    , m_toplevel(arrayClass->toplevel())
    , m_arrayClass(arrayClass)
    , m_options(options)
    , m_compare(compare)
    , m_altCompare(altCompare)
    , m_scriptCompare(scriptCompare)
    , m_sortValues(target->gc(), 0)
    , m_fields(fields)
    , m_elements(target->gc(), 0)
{
}

ArraySorter::~ArraySorter()
{
    plainFree(m_order);
}

Atom ArraySorter::run()
{
    const uint32_t len = ArrayClass::objectLength(m_toplevel, m_target->atom());
    if (len - 1 > kMaxSortLength - 1)
        return m_target->atom();

    m_order = static_cast<uint32_t*>(plainAllocWithRetry(sizeof(uint32_t) * len));
    m_sortValues.ensureCapacity(len);
    for (uint32_t i = 0; i < len; ++i)
        m_sortValues.add(0);
    m_firstUndefined = len;
    m_firstAbsent = len;

    if (m_compare == &compareFields && m_fields.size() == 1)
        readFieldValues(len);
    else
        readValues(len);
    if (m_firstUndefined > 1)
        quickSort(0, m_firstUndefined - 1);

    if ((m_options & ArrayClass::kUniqueSort) && hasEqualNeighbours(len))
        return makeIntAtom(0);
    if (m_options & ArrayClass::kReturnIndexedArray)
        return indexArray(len);
    writeBack(len);
    return m_target->atom();
}

void ArraySorter::readFieldValues(uint32_t len)
{
    m_elements.ensureCapacity(len);
    for (uint32_t i = 0; i < len; ++i)
        m_elements.add(0);
    m_haveElements = true;
    String* name = m_fields[0].name;
    for (uint32_t i = len; i-- > 0;) {
        m_order[i] = i;
        const Atom element = m_target->getUintProperty(i);
        m_elements.set(i, element);
        if (isObject(element))
            m_sortValues.set(i, fieldValue(m_toplevel, element, name));
        else
            setAside(i);
    }
    // The values are the field's: its own options choose the comparison.
    const int32_t fieldOptions = m_fields[0].options;
    Comparator compare = &compareStrings;
    if (fieldOptions & ArrayClass::kNumeric)
        compare = numericComparator(m_core);
    else if (fieldOptions & ArrayClass::kCaseInsensitive)
        compare = &compareStringsIgnoringCase;
    m_altCompare = nullptr;
    m_compare = compare;
    if (fieldOptions & ArrayClass::kDescending) {
        m_altCompare = compare;
        m_compare = &compareDescending;
    }
}

void ArraySorter::readValues(uint32_t len)
{
    const bool numeric = isNumeric(m_compare) || isNumeric(m_altCompare);
    for (uint32_t i = len; i-- > 0;) {
        m_order[i] = i;
        const Atom value = m_target->getUintProperty(i);
        m_sortValues.set(i, value);
        // Holes and undefined values too: a numeric sort has no place for them.
        if (numeric && !isNumber(value) && std::isnan(AvmCore::toNumber(value))) {
            ClassClosure* number = m_toplevel->numberClass();
            m_toplevel->throwTypeError(errors::kCheckTypeFailed, m_core->atomToDebugString(value),
                                       m_core->traitsToErrorString(number->ivtable()->traits()));
        }
        if (value == undefinedAtom)
            setAside(i);
    }
}

void ArraySorter::setAside(uint32_t position)
{
    const uint32_t index = m_order[position];
    m_order[position] = m_order[m_firstUndefined - 1];
    if (m_target->hasUintProperty(position)) {
        m_order[m_firstUndefined - 1] = index;
    } else {
        m_order[m_firstUndefined - 1] = m_order[m_firstAbsent - 1];
        m_order[m_firstAbsent - 1] = index;
        --m_firstAbsent;
    }
    --m_firstUndefined;
}

bool ArraySorter::hasEqualNeighbours(uint32_t len)
{
    for (uint32_t i = 0; i + 1 < len; ++i) {
        if (compare(i, i + 1) == 0)
            return true;
    }
    return false;
}

Atom ArraySorter::indexArray(uint32_t len)
{
    ArrayObject* result = m_arrayClass->newArray(len);
    for (uint32_t i = 0; i < len; ++i)
        result->appendElement(uintToAtom(m_core->gc(), m_order[i]));
    return result->atom();
}

void ArraySorter::writeBack(uint32_t len)
{
    const AtomList& values = m_haveElements ? m_elements : m_sortValues;
    for (uint32_t i = 0; i < m_firstAbsent; ++i)
        m_target->setUintProperty(i, values.get(m_order[i]));
    for (uint32_t i = m_firstAbsent; i < len; ++i)
        m_target->delUintProperty(i);
}

// --- Quicksort ---

void ArraySorter::quickSort(uint32_t lo, uint32_t hi)
{
    if (lo >= hi)
        return;
    struct Range {
        uint32_t lo;
        uint32_t hi;
    };
    Range stack[kRangeStackSize];
    uint32_t depth = 0;
    // Continues with the range on top of the stack; false when there is none.
    auto pop = [&]() {
        if (depth == 0)
            return false;
        --depth;
        lo = stack[depth].lo;
        hi = stack[depth].hi;
        return true;
    };
    auto push = [&](uint32_t from, uint32_t to) {
        // The larger part waits, so each entry is under half the range below it.
        TARMO_ASSERT(depth < kRangeStackSize);
        stack[depth++] = {from, to};
    };

    for (;;) {
        const uint32_t size = hi - lo + 1;
        if (size <= 3) {
            if (size == 2) {
                if (compare(lo, lo + 1) > 0)
                    swap(lo, lo + 1);
            } else if (size == 3) {
                if (compare(lo, lo + 1) > 0)
                    swap(lo, lo + 1);
                if (compare(lo + 1, lo + 2) > 0) {
                    swap(lo + 1, lo + 2);
                    if (compare(lo, lo + 1) > 0)
                        swap(lo, lo + 1);
                }
            }
            if (!pop())
                return;
            continue;
        }

        swap(lo, lo + size / 2);
        uint32_t i = lo;
        uint32_t j = hi + 1;
        for (;;) {
            do
                ++i;
            while (i <= hi && compare(i, lo) <= 0);
            do
                --j;
            while (j > lo && compare(j, lo) >= 0);
            if (j < i)
                break;
            swap(i, j);
        }
        swap(lo, j);

        // The parts are [lo, j - 1] and [i, hi]; what lies between equals the pivot.
        if (j - lo - 1 >= hi - i) {
            if (lo + 1 < j)
                push(lo, j - 1);
            if (i < hi) {
                lo = i;
                continue;
            }
        } else {
            if (i < hi)
                push(i, hi);
            if (lo + 1 < j) {
                hi = j - 1;
                continue;
            }
        }
        if (!pop())
            return;
    }
}

// --- Comparators ---

ArraySorter::Comparator ArraySorter::numericComparator(AvmCore* core)
{
    return core->currentCompatibilityFlags()->isSet(CompatibilityFlag::NumericSort) ? &compareNumbers
                                                                                    : &compareNumbersLegacy;
}

int32_t ArraySorter::compareStringValues(Atom a, Atom b, bool ignoreCase)
{
    String* first = m_core->atomToString(a);
    String* second = m_core->atomToString(b);
    if (ignoreCase) {
        first = first->toLowerCase();
        second = second->toLowerCase();
    }
    // compare() is positive when its argument orders after the String it is called on.
    const int32_t order = second->compare(*first);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

int32_t ArraySorter::compareStrings(ArraySorter& s, uint32_t i, uint32_t j)
{
    return s.compareStringValues(s.valueAt(i), s.valueAt(j), false);
}

int32_t ArraySorter::compareStringsIgnoringCase(ArraySorter& s, uint32_t i, uint32_t j)
{
    return s.compareStringValues(s.valueAt(i), s.valueAt(j), true);
}

int32_t ArraySorter::compareNumbers(ArraySorter& s, uint32_t i, uint32_t j)
{
    const Atom a = s.valueAt(i);
    const Atom b = s.valueAt(j);
    if (isInteger(a) && isInteger(b))
        return signOf(double(int64_t(atomGetInt(a)) - atomGetInt(b)));
    return compareDoubles(AvmCore::toNumber(a), AvmCore::toNumber(b));
}

int32_t ArraySorter::compareNumbersLegacy(ArraySorter& s, uint32_t i, uint32_t j)
{
    const Atom a = s.valueAt(i);
    const Atom b = s.valueAt(j);
    if (isInteger(a) && isInteger(b)) {
        // The wrapping 32-bit difference of the values times 8 (the width of the old
        // atom words): content made for it expects its wrong sign for integers 2^28
        // or more apart.
        const uint32_t difference = uint32_t(atomGetInt(a)) * 8u - uint32_t(atomGetInt(b)) * 8u;
        return signOf(double(int32_t(difference)));
    }
    return compareDoubles(AvmCore::toNumber(a), AvmCore::toNumber(b));
}

int32_t ArraySorter::compareWithFunction(ArraySorter& s, uint32_t i, uint32_t j)
{
    Atom argv[3] = {s.m_target->atom(), s.valueAt(i), s.valueAt(j)};
    const double result = AvmCore::toNumber(atomPtr<ScriptObject>(s.m_scriptCompare)->call(2, argv));
    return std::isnan(result) ? 0 : signOf(std::trunc(result));
}

int32_t ArraySorter::compareDescending(ArraySorter& s, uint32_t i, uint32_t j)
{
    return s.m_altCompare(s, j, i);
}

int32_t ArraySorter::compareFields(ArraySorter& s, uint32_t i, uint32_t j)
{
    const Atom a = s.valueAt(i);
    const Atom b = s.valueAt(j);
    const bool descendingCall = (s.m_options & ArrayClass::kDescending) != 0;
    if (!isObject(a) || !isObject(b)) {
        if (isObject(b))
            return descendingCall ? -1 : 1;
        if (isObject(a))
            return descendingCall ? 1 : -1;
        return 0;
    }
    for (const SortField& field : s.m_fields) {
        const int32_t sign = (field.options & ArrayClass::kDescending) ? -1 : 1;
        const Atom va = fieldValue(s.m_toplevel, a, field.name);
        const Atom vb = fieldValue(s.m_toplevel, b, field.name);
        if (va == undefinedAtom && vb == undefinedAtom) {
            // An element that has the property, even undefined, sorts first.
            const bool aHas = ArrayClass::hasPublicProperty(s.m_toplevel, a, field.name);
            const bool bHas = ArrayClass::hasPublicProperty(s.m_toplevel, b, field.name);
            if (bHas && !aHas)
                return sign;
            if (aHas && !bHas)
                return -sign;
            continue;
        }
        if (va == undefinedAtom || vb == undefinedAtom)
            return sign * (vb == undefinedAtom ? -1 : 1);
        if (field.options & ArrayClass::kNumeric) {
            const double x = AvmCore::toNumber(va);
            const double y = AvmCore::toNumber(vb);
            const double d = x - y;
            if (std::isnan(d)) {
                if (!std::isnan(y))
                    return sign;
                if (!std::isnan(x))
                    return -sign;
                continue;
            }
            if (d != 0)
                return sign * signOf(d);
            continue;
        }
        const int32_t order = s.compareStringValues(va, vb, (field.options & ArrayClass::kCaseInsensitive) != 0);
        if (order != 0)
            return sign * order;
    }
    return 0;
}

} // namespace ovrik
