#include "vm/builtins/VectorObject.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/VectorClass.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/AtomWriteBarrier.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/CompatibilityFlags.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/MathUtils.h"
#include "vm/core/Multiname.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"

#include "memory/GC.h"
#include "memory/WriteBarrier.h"
#include "platform/Assert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ovrik {

namespace {

// An element index below 2^32 - 1 spelled in decimal without a leading zero.
bool isArrayIndexText(const String* s, uint32_t& index)
{
    const int32_t n = s->length();
    if (n == 0 || n > 10 || (n > 1 && s->charCodeAt(0) == u'0'))
        return false;
    uint64_t value = 0;
    for (int32_t i = 0; i < n; ++i) {
        const char16_t c = s->charCodeAt(i);
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + uint64_t(c - u'0');
    }
    if (value >= 0xFFFFFFFFu)
        return false;
    index = uint32_t(value);
    return true;
}

// A name that spells a negative number: such names fall back to the prototype chain.
bool isNegativeName(Atom name)
{
    if (isInteger(name))
        return atomGetInt(name) < 0;
    return isString(name) && !atomPtr<String>(name)->isEmpty() && atomPtr<String>(name)->charCodeAt(0) == u'-';
}

} // namespace

// --- VectorBaseObject ---

VectorBaseObject::VectorBaseObject(VTable* ivtable, ScriptObject* prototype)
    : VectorLayout(ivtable, prototype)
{
}

bool VectorBaseObject::getVectorIndex(Atom name, uint32_t& index, bool& numeric) const
{
    numeric = false;
    if (isInteger(name)) {
        // The core gives non-negative ints; a negative one still reads as a number.
        numeric = true;
        const int32_t value = atomGetInt(name);
        if (value < 0)
            return false;
        index = uint32_t(value);
        return true;
    }
    if (!isString(name))
        return false;
    const String* s = atomPtr<String>(name);
    if (isArrayIndexText(s, index)) {
        numeric = true;
        return true;
    }
    if (s->isEmpty())
        return false;
    const char16_t first = s->charCodeAt(0);
    if (first != u'-' && (first < u'0' || first > u'9'))
        return false;
    double value = 0;
    if (!MathUtils::convertStringToDouble(s, value))
        value = MathUtils::parseInt(s, 0);
    if (std::isnan(value))
        return false;
    numeric = true;
    if (value != std::trunc(value) || value < double(INT32_MIN) || value > double(INT32_MAX))
        return false;
    // "-0" names element 0.
    if (value < 0)
        return false;
    index = uint32_t(value);
    return true;
}

bool VectorBaseObject::vectorIndexRangeFlag() const
{
    const CompatibilityFlags* flags = core()->currentCompatibilityFlags();
    return flags && flags->isSet(CompatibilityFlag::VectorNameRangeError);
}

Atom VectorBaseObject::getAtomProperty(Atom name) const
{
    uint32_t index = 0;
    bool numeric = false;
    if (getVectorIndex(name, index, numeric))
        return getUintProperty(index);
    if (numeric) {
        if (vectorIndexRangeFlag())
            throwNameRangeError(name);
        if (!isNegativeName(name))
            throwNameReferenceError(errors::kReadSealed, name);
    }
    return getAtomPropertyFromProtoChain(name, getDelegate(), traits());
}

void VectorBaseObject::setAtomProperty(Atom name, Atom value)
{
    uint32_t index = 0;
    bool numeric = false;
    if (getVectorIndex(name, index, numeric)) {
        setUintProperty(index, value);
        return;
    }
    if (numeric && vectorIndexRangeFlag())
        throwNameRangeError(name);
    throwNameReferenceError(errors::kWriteSealed, name);
}

bool VectorBaseObject::hasAtomProperty(Atom name) const
{
    uint32_t index = 0;
    bool numeric = false;
    if (getVectorIndex(name, index, numeric))
        return index < m_length;
    if (numeric && (vectorIndexRangeFlag() || !isNegativeName(name)))
        return false;
    return ScriptObject::hasAtomProperty(name);
}

bool VectorBaseObject::hasUintProperty(uint32_t index) const
{
    return index < m_length;
}

Atom VectorBaseObject::nextName(int32_t index)
{
    if (index <= 0 || uint32_t(index) > m_length)
        return nullStringAtom;
    return uintToAtom(gc(), uint32_t(index - 1));
}

Atom VectorBaseObject::nextValue(int32_t index)
{
    if (index <= 0 || uint32_t(index) > m_length)
        return undefinedAtom;
    return getUintProperty(uint32_t(index - 1));
}

int32_t VectorBaseObject::nextNameIndex(int32_t index)
{
    if (index < 0 || uint32_t(index) >= m_length)
        return 0;
    return index + 1;
}

void VectorBaseObject::throwIndexOutOfRange(uint32_t index) const
{
    AvmCore* core = this->core();
    toplevel()->throwRangeErrorWithArgs(errors::kIndexOutOfRange, core->internUint32(index),
                                        core->internUint32(m_length));
}

void VectorBaseObject::throwFixedLength() const
{
    toplevel()->throwRangeError(errors::kFixedVectorLength);
}

void VectorBaseObject::throwNameRangeError(Atom name) const
{
    AvmCore* core = this->core();
    toplevel()->throwRangeErrorWithArgs(errors::kIndexOutOfRange, core->atomToString(name),
                                        core->internUint32(m_length));
}

void VectorBaseObject::throwNameReferenceError(int32_t errorId, Atom name) const
{
    AvmCore* core = this->core();
    const Multiname multiname(core->findPublicNamespace(), core->internString(core->atomToString(name)));
    toplevel()->throwReferenceError(errorId, &multiname, traits());
}

// --- TypedVectorObject ---

template <class T>
TypedVectorObject<T>::TypedVectorObject(VTable* ivtable, ScriptObject* prototype)
    : VectorBaseObject(ivtable, prototype)
{
}

template <class T>
TypedVectorObject<T>::~TypedVectorObject()
{
    dropBlock();
}

template <class T>
void TypedVectorObject<T>::dropBlock()
{
    if (!m_data)
        return;
    Gelmo::GC* gc = this->gc();
    if constexpr (kHoldsAtoms) {
        for (uint32_t i = 0; i < m_length; ++i)
            releaseAtomInTeardown(gc, data()[i]);
    }
    void* block = m_data;
    m_data = nullptr;
    m_length = 0;
    m_capacity = 0;
    gc->free(block);
}

template <class T>
uint64_t TypedVectorObject<T>::bytesUsed() const
{
    return ScriptObject::bytesUsed() + uint64_t(m_capacity) * sizeof(T);
}

template <class T>
Atom TypedVectorObject<T>::boxElement(T element) const
{
    if constexpr (kHoldsAtoms)
        return element;
    else if constexpr (std::is_same_v<T, double>)
        return doubleToAtom(gc(), element);
    else if constexpr (std::is_same_v<T, int32_t>)
        return intToAtom(gc(), element);
    else
        return uintToAtom(gc(), element);
}

template <class T>
T TypedVectorObject<T>::convertElement(Atom value)
{
    if constexpr (kHoldsAtoms)
        return static_cast<ObjectVectorObject*>(this)->coerceElement(value);
    else if constexpr (std::is_same_v<T, double>)
        return AvmCore::toNumber(value);
    else if constexpr (std::is_same_v<T, int32_t>)
        return AvmCore::toInt32(value);
    else
        return uint32_t(AvmCore::toInt32(value));
}

template <class T>
void TypedVectorObject<T>::storeElement(uint32_t index, T element)
{
    TARMO_ASSERT(index < m_length);
    if constexpr (kHoldsAtoms)
        atomWriteBarrier(gc(), m_data, &data()[index], element);
    else
        data()[index] = element;
}

template <class T>
void TypedVectorObject<T>::storeConverted(uint32_t index, Atom value)
{
    const T element = convertElement(value);
    // A conversion that ran script may have shortened the vector.
    if (index < m_length)
        storeElement(index, element);
}

template <class T>
Atom TypedVectorObject<T>::getUintProperty(uint32_t index) const
{
    if (index >= m_length)
        throwIndexOutOfRange(index);
    return boxElement(data()[index]);
}

template <class T>
void TypedVectorObject<T>::setUintProperty(uint32_t index, Atom value)
{
    if (index < m_length) {
        storeConverted(index, value);
        return;
    }
    if (index != m_length || m_fixed)
        throwIndexOutOfRange(index);
    grow(uint64_t(index) + 1, false);
    m_length = index + 1;
    storeConverted(index, value);
}

template <class T>
void TypedVectorObject<T>::fillZero(uint32_t from, uint32_t to)
{
    std::fill(data() + from, data() + to, zeroElement());
}

template <class T>
void TypedVectorObject<T>::grow(uint64_t n, bool exact)
{
    if (n <= m_capacity)
        return;
    if (!exact)
        n += n / 4;
    // Blocks stay addressable with 32-bit byte counts.
    constexpr uint64_t kSlotLimit = sizeof(T) == 4 ? uint64_t(1) << 30 : uint64_t(1) << 29;
    if (n >= kSlotLimit)
        Gelmo::GC::abortTooLarge();
    Gelmo::GC* gc = this->gc();
    void* block = nullptr;
    if constexpr (kHoldsAtoms) {
        block = gc->alloc(size_t(n) * sizeof(T), Gelmo::GCAllocFlags::ContainsPointers);
    } else {
        block = gc->alloc(size_t(n) * sizeof(T), Gelmo::GCAllocFlags::CanFail);
        if (!block)
            toplevel()->throwError(errors::kOutOfMemory);
    }
    T* elements = static_cast<T*>(block);
    std::fill(elements, elements + n, zeroElement());
    void* old = m_data;
    if (old) {
        // The atoms move with their references; the old slots are cleared so that the
        // freed block holds none.
        std::memcpy(static_cast<void*>(elements), old, size_t(m_length) * sizeof(T));
        if constexpr (kHoldsAtoms)
            std::fill(static_cast<T*>(old), static_cast<T*>(old) + m_length, zeroElement());
    }
    m_data = block;
    m_capacity = uint32_t(n);
    if (old)
        gc->free(old);
}

template <class T>
void TypedVectorObject<T>::changeLength(uint32_t newLength)
{
    if (newLength < m_length) {
        if constexpr (kHoldsAtoms) {
            for (uint32_t i = newLength; i < m_length; ++i)
                releaseAtomField(&data()[i]);
        }
        fillZero(newLength, m_length);
    } else if (newLength > m_capacity) {
        grow(newLength, true);
    }
    m_length = newLength;
}

template <class T>
void TypedVectorObject<T>::set_length(uint32_t newLength)
{
    // An object vector accepts its own length while fixed; the typed ones refuse any.
    if (m_fixed && (!kHoldsAtoms || newLength != m_length))
        throwFixedLength();
    changeLength(newLength);
}

template <class T>
uint32_t TypedVectorObject<T>::push(const Atom* args, uint32_t argc)
{
    checkNotFixed();
    grow(uint64_t(m_length) + argc, false);
    for (uint32_t i = 0; i < argc; ++i)
        setUintProperty(m_length, args[i]);
    return m_length;
}

template <class T>
T TypedVectorObject<T>::pop()
{
    checkNotFixed();
    if (m_length == 0) {
        if constexpr (kHoldsAtoms)
            return undefinedAtom;
        else
            return T(0);
    }
    const uint32_t last = m_length - 1;
    const T element = data()[last];
    data()[last] = zeroElement();
    m_length = last;
    // The caller's stack holds the atom while its count may reach zero.
    if constexpr (kHoldsAtoms)
        releaseAtom(element);
    return element;
}

template <class T>
uint32_t TypedVectorObject<T>::unshift(const Atom* args, uint32_t argc)
{
    if (argc == 0)
        return m_length;
    checkNotFixed();
    grow(uint64_t(m_length) + argc, false);
    std::memmove(static_cast<void*>(data() + argc), data(), size_t(m_length) * sizeof(T));
    fillZero(0, argc);
    m_length += argc;
    // A conversion that throws leaves the rest of the new front at its zero value.
    for (uint32_t k = 0; k < argc; ++k) {
        if constexpr (kHoldsAtoms)
            setUintProperty(k, args[k]);
        else
            storeConverted(k, args[k]);
    }
    return m_length;
}

template <class T>
void TypedVectorObject<T>::_spliceHelper(uint32_t insertPoint, uint32_t insertCount, uint32_t deleteCount,
                                         Atom args, int32_t offset)
{
    const int64_t delta = int64_t(insertCount) - int64_t(deleteCount);
    if (m_fixed && (!kHoldsAtoms || delta != 0))
        throwFixedLength();
    // Callers clamp; these keep a careless one inside the block.
    insertPoint = std::min(insertPoint, m_length);
    deleteCount = std::min(deleteCount, m_length - insertPoint);
    const int64_t clampedDelta = int64_t(insertCount) - int64_t(deleteCount);
    const uint64_t newLength = uint64_t(int64_t(m_length) + clampedDelta);
    if (clampedDelta > 0)
        grow(newLength, false);

    T* elements = data();
    if (clampedDelta < 0) {
        if constexpr (kHoldsAtoms)
            decrementAtomRegion(elements + insertPoint + insertCount, deleteCount - insertCount);
        const uint32_t tail = m_length - insertPoint - deleteCount;
        std::memmove(static_cast<void*>(elements + insertPoint + insertCount), elements + insertPoint + deleteCount,
                     size_t(tail) * sizeof(T));
        fillZero(uint32_t(newLength), m_length);
    } else if (clampedDelta > 0) {
        const uint32_t tail = m_length - insertPoint;
        std::memmove(static_cast<void*>(elements + insertPoint + clampedDelta), elements + insertPoint,
                     size_t(tail) * sizeof(T));
        fillZero(insertPoint, uint32_t(insertPoint + clampedDelta));
    }
    m_length = uint32_t(newLength);

    if (insertCount == 0)
        return;
    insertFrom(insertPoint, insertCount, args, offset);
}

template <class T>
void TypedVectorObject<T>::insertFrom(uint32_t insertPoint, uint32_t insertCount, Atom args, int32_t offset)
{
    // Only a non-null object is read; with anything else the inserted slots read zero or
    // null, also those that held a deleted element.
    if (!isObject(args)) {
        if constexpr (kHoldsAtoms) {
            for (uint32_t k = insertPoint; k < insertPoint + insertCount; ++k)
                releaseAtomField(&data()[k]);
        }
        fillZero(insertPoint, insertPoint + insertCount);
        return;
    }
    ScriptObject* source = atomPtr<ScriptObject>(args);
    if (source->vtable() == vtable() && offset >= 0) {
        auto* same = static_cast<TypedVectorObject*>(source);
        if (uint64_t(uint32_t(offset)) + insertCount <= same->m_length) {
            if constexpr (kHoldsAtoms) {
                for (uint32_t k = 0; k < insertCount; ++k)
                    setUintProperty(insertPoint + k, same->data()[uint32_t(offset) + k]);
            } else {
                std::memmove(static_cast<void*>(data() + insertPoint), same->data() + offset,
                             size_t(insertCount) * sizeof(T));
            }
            return;
        }
    }
    for (uint32_t k = 0; k < insertCount; ++k)
        setUintProperty(insertPoint + k, source->getUintProperty(uint32_t(offset) + k));
}

template <class T>
void TypedVectorObject<T>::_reverse()
{
    if (m_length > 1)
        std::reverse(data(), data() + m_length);
}

template <class T>
Atom TypedVectorObject<T>::callWithElement(ScriptObject* callback, Atom thisObject, Atom element, uint32_t index)
{
    Atom argv[4] = {thisObject, element, uintToAtom(gc(), index), atom()};
    return callback->call(3, argv);
}

template <class T>
TypedVectorObject<T>* TypedVectorObject<T>::_filter(ScriptObject* callback, Atom thisObject)
{
    auto* result = static_cast<TypedVectorObject*>(newThisType(0));
    if (!callback || m_length == 0)
        return result;
    const uint32_t n = m_length;
    for (uint32_t i = 0; i < n; ++i) {
        const Atom element = getUintProperty(i);
        // Only the Boolean true selects: other truthy answers do not.
        if (callWithElement(callback, thisObject, element, i) == trueAtom)
            result->setUintProperty(result->m_length, element);
    }
    return result;
}

template <class T>
TypedVectorObject<T>* TypedVectorObject<T>::_map(ScriptObject* callback, Atom thisObject)
{
    auto* result = static_cast<TypedVectorObject*>(newThisType(m_length));
    if (!callback || m_length == 0)
        return result;
    const uint32_t n = m_length;
    for (uint32_t i = 0; i < n; ++i) {
        const Atom element = getUintProperty(i);
        result->setUintProperty(i, callWithElement(callback, thisObject, element, i));
    }
    return result;
}

template <class T>
void TypedVectorObject<T>::ensureLength(uint32_t n)
{
    checkNotFixed();
    if (m_capacity < n)
        grow(n, true);
    m_length = n;
}

template <class T>
void TypedVectorObject<T>::initFromObject(Atom value)
{
    AvmCore* core = this->core();
    if (!isObject(value))
        toplevel()->throwTypeError(errors::kCheckTypeFailed, core->atomToDebugString(value),
                                   core->traitsToErrorString(traits()));
    const uint32_t n = ArrayClass::objectLength(toplevel(), value);
    ScriptObject* source = atomPtr<ScriptObject>(value);
    for (uint32_t i = 0; i < n; ++i)
        setUintProperty(i, source->getUintProperty(i));
}

template class TypedVectorObject<int32_t>;
template class TypedVectorObject<uint32_t>;
template class TypedVectorObject<double>;
template class TypedVectorObject<Atom>;

// --- The four instance classes ---

VectorBaseObject* IntVectorObject::newThisType(uint32_t length)
{
    return IntVectorClass::of(toplevel())->newVector(length);
}

VectorBaseObject* UIntVectorObject::newThisType(uint32_t length)
{
    return UIntVectorClass::of(toplevel())->newVector(length);
}

VectorBaseObject* DoubleVectorObject::newThisType(uint32_t length)
{
    return DoubleVectorClass::of(toplevel())->newVector(length);
}

ObjectVectorObject::ObjectVectorObject(VTable* ivtable, ScriptObject* prototype)
    : TypedVectorObject(ivtable, prototype)
{
}

ObjectVectorObject::~ObjectVectorObject()
{
    Gelmo::GC::clearRC(&m_elementType);
}

VectorBaseObject* ObjectVectorObject::newThisType(uint32_t length)
{
    if (!m_elementType)
        return ObjectVectorClass::of(toplevel())->newVector(length);
    return VectorClass::of(toplevel())->newVector(m_elementType, length);
}

void ObjectVectorObject::setElementType(ClassClosure* elementType)
{
    Gelmo::GC::writeBarrierRC(gc(), this, &m_elementType, elementType);
}

Atom ObjectVectorObject::get_type() const
{
    return m_elementType ? m_elementType->atom() : nullObjectAtom;
}

void ObjectVectorObject::set_type(Atom type)
{
    ClassClosure* cls = isObject(type) ? dynamic_cast<ClassClosure*>(atomPtr<ScriptObject>(type)) : nullptr;
    setElementType(cls);
}

Atom ObjectVectorObject::coerceElement(Atom value)
{
    if (!m_elementType)
        return value;
    Traits* type = m_elementType->ivtable() ? m_elementType->ivtable()->traits() : nullptr;
    if (!type)
        return value;
    return toplevel()->coerce(value, type);
}

} // namespace ovrik
