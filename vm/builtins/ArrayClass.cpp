#include "vm/builtins/ArrayClass.h"

#include "vm/builtins/ArraySorter.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/AvmCore.h"
#include "vm/core/CallStackEntry.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/Multiname.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/exec/ExecClasses.h"
#include "vm/exec/ExecToplevel.h"
#include "vm/exec/MethodClosure.h"
#include "vm/exec/TypedValueLists.h"

#include "memory/GC.h"
#include "platform/Assert.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ovrik {

namespace {

// A length never exceeds the largest element index + 1.
constexpr uint64_t kMaxLength = ArrayObject::kNotAnIndex;

// Every array is made here, so that a running sampler records it under "Array".
ArrayObject* makeArray(VTable* ivtable, ScriptObject* prototype, uint32_t capacity)
{
    AvmCore* core = ivtable->traits()->core();
    CallStackEntry sample(core, core->sampler() ? core->internConstantString("Array") : nullptr);
    return new (core->gc(), ivtable) ArrayObject(ivtable, prototype, capacity);
}

ArrayObject* asArray(Atom value)
{
    return isObject(value) ? dynamic_cast<ArrayObject*>(atomPtr<ScriptObject>(value)) : nullptr;
}

Multiname publicName(AvmCore* core, String* name)
{
    return Multiname(core->findPublicNamespace(), name);
}

// Sets the public `length` of `o` through the toplevel, so a setter runs.
void storeLength(Toplevel* toplevel, Atom o, uint64_t length)
{
    AvmCore* core = toplevel->core();
    const Multiname name = publicName(core, core->constants().length);
    const Atom value = uintToAtom(core->gc(), uint32_t(std::min(length, kMaxLength)));
    static_cast<ExecToplevel*>(toplevel)->setProperty(o, &name, value, atomPtr<ScriptObject>(o)->vtable());
}

// `slice`'s clamp of a relative position into [0, n].
uint32_t clampPosition(double x, uint32_t n)
{
    if (std::isnan(x))
        return 0;
    if (x < 0)
        return uint32_t(std::max(double(n) + x, 0.0));
    if (x > double(n))
        return n;
    return uint32_t(std::trunc(x));
}

// ToInteger of ToNumber: NaN 0, infinities kept, other values truncated.
double toInteger(Atom value)
{
    const double d = AvmCore::toNumber(value);
    return std::isnan(d) ? 0.0 : std::trunc(d);
}

// The iteration family: calls `fn(x, i, o)` with `receiver` as `this` for each index
// below the length read once, until `visit(x, result)` answers false.
template <class Visit>
void walkElements(Toplevel* toplevel, Atom o, ScriptObject* fn, Atom receiver, Visit visit)
{
    const uint32_t n = ArrayClass::objectLength(toplevel, o);
    ScriptObject* object = atomPtr<ScriptObject>(o);
    Gelmo::GC* gc = toplevel->core()->gc();
    for (uint32_t i = 0; i < n; ++i) {
        const Atom x = object->getUintProperty(i);
        Atom argv[4] = {receiver, x, uintToAtom(gc, i), o};
        if (!visit(x, fn->call(3, argv)))
            return;
    }
}

// The element-by-element pop and shift of an object that is not an Array: `take`
// answers the element removed and moves the others; then the last index is deleted and
// the length stored one lower. An empty object has its length stored as 0.
template <class Take>
Atom removeGenerically(Toplevel* toplevel, Atom o, Take take)
{
    if (!isObject(o))
        return undefinedAtom;
    ScriptObject* object = atomPtr<ScriptObject>(o);
    const uint32_t n = ArrayClass::objectLength(toplevel, o);
    if (n == 0) {
        storeLength(toplevel, o, 0);
        return undefinedAtom;
    }
    const Atom removed = take(object, n);
    object->delUintProperty(n - 1);
    storeLength(toplevel, o, n - 1);
    return removed;
}

// A method bound to its object ignores any other `this`: asking for one is an error.
void checkCallbackReceiver(Toplevel* toplevel, ScriptObject* fn, Atom receiver)
{
    if (fn->isMethodClosure() && !isNull(receiver))
        toplevel->throwTypeError(errors::kCallbackThisNotNull);
}

} // namespace

// --- The class object ---

ArrayClass::ArrayClass(VTable* cvtable)
    : ClassClosure(cvtable)
{
    toplevel()->setBuiltinClass(BuiltinClassId::Array, this);
    ClassClosure* objectClass = toplevel()->objectClass();
    TARMO_ASSERT(objectClass && objectClass->prototypePtr());
    setPrototypePtr(makeArray(ivtable(), objectClass->prototypePtr(), 0));
}

Atom ArrayClass::call(int32_t argc, Atom* argv)
{
    return construct(argc, argv);
}

ScriptObject* ArrayClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return makeArray(ivtable, prototype, 0);
}

ArrayClass* ArrayClass::of(Toplevel* toplevel)
{
    ClassClosure* cls = toplevel->arrayClass();
    TARMO_ASSERT(cls);
    return static_cast<ArrayClass*>(cls);
}

ArrayObject* ArrayClass::newArray(uint32_t capacity)
{
    return makeArray(ivtable(), prototypePtr(), capacity);
}

ArrayObject* ArrayClass::newArrayFromAtoms(const Atom* atoms, uint32_t count)
{
    ArrayObject* array = newArray(count);
    array->push(atoms, count);
    return array;
}

ArrayObject* ArrayClass::newArrayFromArgWord(uint32_t signature, MethodEnv* env, const ArgWord* values)
{
    ArrayObject* array = newArray(signatureCodeCount(signature));
    appendValuesByWord(array->denseAtoms(), signature, env, values);
    array->setLength(array->denseCount());
    return array;
}

ArrayObject* ArrayClass::newArrayFromArgText(const uint8_t* codes, MethodEnv* env, const ArgWord* values)
{
    uint32_t count = 0;
    while (textCodeAt(codes, count) != TypeCode::End)
        ++count;
    ArrayObject* array = newArray(count);
    appendValuesByText(array->denseAtoms(), codes, env, values);
    array->setLength(array->denseCount());
    return array;
}

uint32_t ArrayClass::objectLength(Toplevel* toplevel, Atom o)
{
    return uint32_t(AvmCore::toInt32(getPublicProperty(toplevel, o, toplevel->core()->constants().length)));
}

Atom ArrayClass::getPublicProperty(Toplevel* toplevel, Atom o, String* name)
{
    TARMO_ASSERT(isObject(o));
    const Multiname multiname = publicName(toplevel->core(), name);
    return static_cast<ExecToplevel*>(toplevel)->getProperty(o, &multiname, atomPtr<ScriptObject>(o)->vtable());
}

bool ArrayClass::hasPublicProperty(Toplevel* toplevel, Atom o, String* name)
{
    TARMO_ASSERT(isObject(o));
    const Multiname multiname = publicName(toplevel->core(), name);
    return static_cast<ExecToplevel*>(toplevel)->hasProperty(o, &multiname, atomPtr<ScriptObject>(o)->vtable());
}

// --- Natives on the storage or element by element ---

Atom ArrayClass::_pop(Atom o)
{
    if (ArrayObject* array = asArray(o))
        return array->pop();
    return removeGenerically(toplevel(), o, [](ScriptObject* object, uint32_t n) {
        return object->getUintProperty(n - 1);
    });
}

Atom ArrayClass::_shift(Atom o)
{
    ArrayObject* array = asArray(o);
    if (array && array->isDense()) {
        if (array->getLength() == 0)
            return undefinedAtom;
        const Atom first = array->denseAtoms().get(0);
        array->spliceDense(0, 1, nullptr, 0);
        return first;
    }
    return removeGenerically(toplevel(), o, [](ScriptObject* object, uint32_t n) {
        const Atom first = object->getUintProperty(0);
        for (uint32_t i = 0; i + 1 < n; ++i)
            object->setUintProperty(i, object->getUintProperty(i + 1));
        return first;
    });
}

Atom ArrayClass::_reverse(Atom o)
{
    ArrayObject* array = asArray(o);
    if (array && array->isDense()) {
        array->denseAtoms().reverse();
        return o;
    }
    if (!isObject(o))
        return o;
    ScriptObject* object = atomPtr<ScriptObject>(o);
    const uint32_t n = objectLength(o);
    for (uint32_t j = 0, k = n - 1; n != 0 && j < k; ++j, --k) {
        const Atom front = object->getUintProperty(j);
        const Atom back = object->getUintProperty(k);
        object->setUintProperty(j, back);
        object->setUintProperty(k, front);
    }
    return o;
}

ArrayObject* ArrayClass::_concat(Atom o, ArrayObject* args)
{
    const uint32_t n = isObject(o) ? objectLength(o) : 0;
    ArrayObject* receiver = asArray(o);
    const uint32_t argc = args ? args->getLength() : 0;
    // The receiver's elements count only when it is an Array: another object's
    // length, whatever it claims, contributes no elements.
    uint64_t total = receiver ? n : 0;
    for (uint32_t k = 0; k < argc; ++k) {
        const ArrayObject* arg = asArray(args->getUintProperty(k));
        total += arg ? arg->getLength() : 1;
    }
    ArrayObject* result = newArray(uint32_t(std::min<uint64_t>(total, AtomList::kMaxCapacity + uint64_t(1))));

    auto appendArray = [result](ArrayObject* source, uint32_t length) {
        const AtomList& dense = source->denseAtoms();
        const uint32_t count = std::min(dense.length(), length);
        result->push(dense.data(), count);
        for (uint32_t i = count; i < length; ++i)
            result->appendElement(source->getUintProperty(i));
    };
    if (receiver && (total != 0))
        appendArray(receiver, n);
    for (uint32_t k = 0; k < argc; ++k) {
        const Atom value = args->getUintProperty(k);
        if (ArrayObject* arg = asArray(value))
            appendArray(arg, arg->getLength());
        else
            result->appendElement(value);
    }
    return result;
}

ArrayObject* ArrayClass::_slice(Atom o, double begin, double end)
{
    if (!isObject(o))
        return nullptr;
    ScriptObject* object = atomPtr<ScriptObject>(o);
    const uint32_t n = objectLength(o);
    const uint32_t start = clampPosition(begin, n);
    const uint32_t stop = std::max(start, clampPosition(end, n));
    ArrayObject* result = newArray(stop - start);
    for (uint32_t i = start; i < stop; ++i)
        result->appendElement(object->getUintProperty(i));
    return result;
}

uint32_t ArrayClass::_unshift(Atom o, ArrayObject* args)
{
    ArrayObject* array = asArray(o);
    if (!array)
        return 0;
    for (uint32_t k = args ? args->getLength() : 0; k > 0; --k) {
        const Atom value = args->getUintProperty(k - 1);
        array->unshift(&value, 1);
    }
    return array->getLength();
}

ArrayObject* ArrayClass::_splice(Atom o, ArrayObject* args)
{
    const uint32_t argc = args ? args->getLength() : 0;
    if (argc == 0 || !isObject(o))
        return nullptr;
    ScriptObject* object = atomPtr<ScriptObject>(o);
    const uint32_t n = objectLength(o);
    const uint32_t start = clampPosition(toInteger(args->getUintProperty(0)), n);
    uint32_t removeCount = n - start;
    if (argc >= 2) {
        const double d = toInteger(args->getUintProperty(1));
        const uint32_t asked = d < 0 ? 0 : uint32_t(AvmCore::doubleToInt32(d));
        removeCount = std::min(removeCount, asked);
    }
    ArrayObject* removed = newArray(removeCount);
    for (uint32_t i = 0; i < removeCount; ++i)
        removed->appendElement(object->getUintProperty(start + i));
    const uint32_t insertCount = argc > 2 ? argc - 2 : 0;

    ArrayObject* array = asArray(o);
    if (array && array->isDense() && array->getLength() == n && args->isDense()) {
        array->spliceDense(start, removeCount, args->denseAtoms().data() + std::min(argc, 2u), insertCount);
        return removed;
    }
    // Shifted indexes are 64-bit: near the top they name properties, never low elements.
    if (insertCount < removeCount) {
        const uint32_t shift = removeCount - insertCount;
        for (uint32_t k = start + removeCount; k < n; ++k)
            object->setUintProperty(k - shift, object->getUintProperty(k));
        for (uint32_t k = n; k > n - shift; --k)
            object->delUintProperty(k - 1);
    } else {
        const uint64_t shift = insertCount - removeCount;
        for (uint64_t k = n; k > uint64_t(start) + removeCount; --k)
            setElementOrName(object, k - 1 + shift, object->getUintProperty(uint32_t(k - 1)));
    }
    for (uint32_t i = 0; i < insertCount; ++i)
        setElementOrName(object, uint64_t(start) + i, args->getUintProperty(2 + i));
    storeLength(toplevel(), o, uint64_t(n) + insertCount - removeCount);
    return removed;
}

int32_t ArrayClass::_indexOf(Atom o, Atom value, int32_t position)
{
    if (!isObject(o))
        return -1;
    ScriptObject* object = atomPtr<ScriptObject>(o);
    const uint32_t n = objectLength(o);
    const int64_t signedLength = int32_t(n);
    const int64_t from = position < 0 ? std::max<int64_t>(position + signedLength, 0)
                                      : std::min<int64_t>(position, signedLength);
    for (uint32_t i = uint32_t(from); i < n; ++i) {
        if (AvmCore::strictEquals(object->getUintProperty(i), value) == trueAtom)
            return int32_t(i);
    }
    return -1;
}

int32_t ArrayClass::_lastIndexOf(Atom o, Atom value, int32_t position)
{
    if (!isObject(o))
        return -1;
    ScriptObject* object = atomPtr<ScriptObject>(o);
    const int64_t signedLength = int32_t(objectLength(o));
    int64_t from = position < 0 ? std::max<int64_t>(position + signedLength, 0)
                                : std::min<int64_t>(position, signedLength);
    if (from == signedLength)
        --from;
    for (int64_t i = from; i >= 0; --i) {
        if (AvmCore::strictEquals(object->getUintProperty(uint32_t(i)), value) == trueAtom)
            return int32_t(i);
    }
    return -1;
}

// --- The iteration family ---

bool ArrayClass::every(Toplevel* toplevel, Atom o, ScriptObject* fn, Atom receiver)
{
    if (!isObject(o) || !fn)
        return true;
    checkCallbackReceiver(toplevel, fn, receiver);
    bool all = true;
    walkElements(toplevel, o, fn, receiver, [&](Atom, Atom result) { return all = result == trueAtom; });
    return all;
}

bool ArrayClass::some(Toplevel* toplevel, Atom o, ScriptObject* fn, Atom receiver)
{
    if (!isObject(o) || !fn)
        return false;
    checkCallbackReceiver(toplevel, fn, receiver);
    bool any = false;
    walkElements(toplevel, o, fn, receiver, [&](Atom, Atom result) { return !(any = result == trueAtom); });
    return any;
}

void ArrayClass::forEach(Toplevel* toplevel, Atom o, ScriptObject* fn, Atom receiver)
{
    if (!isObject(o) || !fn)
        return;
    checkCallbackReceiver(toplevel, fn, receiver);
    walkElements(toplevel, o, fn, receiver, [](Atom, Atom) { return true; });
}

ArrayObject* ArrayClass::_filter(Atom o, ScriptObject* fn, Atom receiver)
{
    ArrayObject* result = newArray();
    if (!isObject(o) || !fn)
        return result;
    checkCallbackReceiver(toplevel(), fn, receiver);
    walkElements(toplevel(), o, fn, receiver, [result](Atom x, Atom kept) {
        if (kept == trueAtom)
            result->appendElement(x);
        return true;
    });
    return result;
}

ArrayObject* ArrayClass::_map(Atom o, ScriptObject* fn, Atom receiver)
{
    ArrayObject* result = newArray();
    if (!isObject(o) || !fn)
        return result;
    walkElements(toplevel(), o, fn, receiver, [result](Atom, Atom mapped) {
        result->appendElement(mapped);
        return true;
    });
    return result;
}

// --- Sorting ---

Atom ArrayClass::sort(Toplevel* toplevel, Atom o, ArrayObject* args)
{
    if (!isObject(o))
        return undefinedAtom;
    AvmCore* core = toplevel->core();
    auto refuse = [&](Atom value, ClassClosure* type) {
        toplevel->throwTypeError(errors::kCheckTypeFailed, core->atomToDebugString(value),
                                 core->traitsToErrorString(type->ivtable()->traits()));
    };
    const uint32_t argc = args ? args->getLength() : 0;
    int32_t options = 0;
    Atom compareFunction = undefinedAtom;
    if (argc > 0) {
        const Atom first = args->getUintProperty(0);
        ClassClosure* functionClass = toplevel->functionClass();
        if (isObject(first)) {
            if (!AvmCore::istype(first, functionClass->ivtable()->traits()))
                refuse(first, functionClass);
            compareFunction = first;
            if (argc > 1) {
                const Atom second = args->getUintProperty(1);
                if (!isNumber(second))
                    refuse(second, toplevel->numberClass());
                options = AvmCore::toInt32(second);
            }
        } else if (isNumber(first)) {
            options = AvmCore::toInt32(first);
        } else {
            refuse(first, functionClass);
        }
    }

    ArraySorter::Comparator compare = nullptr;
    if (compareFunction != undefinedAtom)
        compare = &ArraySorter::compareWithFunction;
    else if (options & kNumeric)
        compare = ArraySorter::numericComparator(core);
    else if (options & kCaseInsensitive)
        compare = &ArraySorter::compareStringsIgnoringCase;
    else
        compare = &ArraySorter::compareStrings;
    ArraySorter::Comparator altCompare = nullptr;
    if (options & kDescending) {
        altCompare = compare;
        compare = &ArraySorter::compareDescending;
    }
    ArraySorter sorter(of(toplevel), atomPtr<ScriptObject>(o), options, compare, altCompare, compareFunction, {});
    return sorter.run();
}

Atom ArrayClass::_sortOn(Atom o, Atom fieldNames, Atom sortOptions)
{
    if (!isObject(o))
        return undefinedAtom;
    AvmCore* core = this->core();
    SortFields fields(gc());
    int32_t options = 0;
    if (isString(fieldNames)) {
        options = AvmCore::toInt32(sortOptions);
        fields.add(core->internString(atomPtr<String>(fieldNames)), options);
    } else if (ArrayObject* names = asArray(fieldNames)) {
        const uint32_t count = names->getLength();
        // Field records beyond this many could not be addressed in 32 bits.
        if (count > 536870911)
            Gelmo::GC::abortTooLarge();
        ArrayObject* optionList = asArray(sortOptions);
        const bool perField = optionList && optionList->getLength() == count;
        if (perField)
            options = count ? AvmCore::toInt32(optionList->getUintProperty(0)) : 0;
        else if (!optionList)
            options = AvmCore::toInt32(sortOptions);
        for (uint32_t k = 0; k < count; ++k) {
            String* name = core->internString(core->atomToString(names->getUintProperty(k)));
            fields.add(name, perField ? AvmCore::toInt32(optionList->getUintProperty(k)) : options);
        }
    }
    ArraySorter sorter(this, atomPtr<ScriptObject>(o), options, &ArraySorter::compareFields, nullptr, undefinedAtom,
                       fields.view());
    return sorter.run();
}

// --- The execution side's classes ---

namespace {

class BuiltinExecClasses final : public ExecClasses {
public:
    ScriptObject* newArray(Toplevel* toplevel, uint32_t capacity) override
    {
        return ArrayClass::of(toplevel)->newArray(capacity);
    }
    ScriptObject* newArrayFromSignature(Toplevel* toplevel, uint32_t signature, MethodEnv* env,
                                        const ArgWord* values) override
    {
        return ArrayClass::of(toplevel)->newArrayFromArgWord(signature, env, values);
    }
    ScriptObject* newArrayFromSignatureText(Toplevel* toplevel, const uint8_t* codes, MethodEnv* env,
                                            const ArgWord* values) override
    {
        return ArrayClass::of(toplevel)->newArrayFromArgText(codes, env, values);
    }
    void pushArray(ScriptObject* array, Atom value) override { static_cast<ArrayObject*>(array)->appendElement(value); }
    uint32_t arrayLength(ScriptObject* array) override { return static_cast<ArrayObject*>(array)->getLength(); }
    std::span<const Atom> denseElements(ScriptObject* array) override
    {
        const AtomList& dense = static_cast<ArrayObject*>(array)->denseAtoms();
        return {dense.data(), dense.length()};
    }
    ScriptObject* newMethodClosure(Toplevel* toplevel, MethodEnv* env, Atom receiver) override
    {
        return MethodClosureClass::create(toplevel->methodClosureClass(), env, receiver);
    }
};

} // namespace

ExecClasses& builtinExecClasses()
{
    static BuiltinExecClasses classes;
    return classes;
}

} // namespace ovrik
