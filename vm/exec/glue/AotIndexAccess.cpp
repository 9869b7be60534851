#include "vm/exec/glue/AotIndexAccess.h"

#include "vm/abc/BuiltinTypeTable.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/Multiname.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/AotPropertyAccess.h"
#include "vm/exec/glue/AotValues.h"
#include "vm/exec/glue/TypedVectorLayout.h"

namespace ovrik {
namespace {

constexpr uint32_t kFirstNamedIndex = 0x80000000u;

Atom objectAtom(const ScriptObject* o) { return reinterpret_cast<Atom>(o) | kObjectType; }

// An integral double within 0 to 2^31 - 1: the element index it stands for.
bool isElementIndex(double d) { return d >= 0 && d < 2147483648.0 && double(int32_t(d)) == d; }

ScriptObject* nonNull(MethodEnv* env, ScriptObject* object)
{
    if (!object)
        aotThrowNullObjectError(env->toplevel());
    return object;
}

Atom boxElement(AvmCore* core, double value) { return aotDoubleToAtom(core, value); }
Atom boxElement(AvmCore* core, int32_t value) { return aotIntToAtom(core, value); }
Atom boxElement(AvmCore* core, uint32_t value) { return aotUintToAtom(core, value); }

// Element `index` of a typed Vector whose elements are T; RangeError 1125 naming
// `indexName` (made only then) and the length when the index is past the end.
template <class T, class IndexName>
Atom readTyped(MethodEnv* env, ScriptObject* vector, uint32_t index, IndexName indexName)
{
    const VectorLayout* layout = static_cast<const VectorLayout*>(vector);
    if (index < layout->m_length)
        return boxElement(env->core(), layout->elementsAs<T>()[index]);
    AvmCore* core = env->core();
    env->toplevel()->throwRangeErrorWithArgs(errors::kIndexOutOfRange, indexName(core),
                                             core->internUint32(layout->m_length));
}

// The element of a Vector.<Number>, .<int> or .<uint> at `index` (an int index is
// compared as unsigned, so a negative one is out of range); for any other Vector the
// answer of `other`.
template <class IndexName, class Other>
Atom readVector(MethodEnv* env, ScriptObject* vector, uint32_t index, IndexName indexName, Other other)
{
    const BuiltinTypeTable* types = env->core()->builtinTypes();
    Traits* traits = vector->traits();
    if (types) {
        if (traits == types->type(BuiltinType::VectorDouble))
            return readTyped<double>(env, vector, index, indexName);
        if (traits == types->type(BuiltinType::VectorInt))
            return readTyped<int32_t>(env, vector, index, indexName);
        if (traits == types->type(BuiltinType::VectorUint))
            return readTyped<uint32_t>(env, vector, index, indexName);
    }
    return other();
}

} // namespace

Atom aotGetIndexByInt(MethodEnv* env, const Multiname* templ, int32_t index, Atom receiver)
{
    if (isObject(receiver) && index >= 0)
        return atomPtr<ScriptObject>(receiver)->getUintProperty(uint32_t(index));
    return aotGetPropertyNamedBy(env, templ, aotIntToAtom(env->core(), index), receiver);
}

Atom aotGetIndexByUint(MethodEnv* env, const Multiname* templ, uint32_t index, Atom receiver)
{
    if (isObject(receiver) && index < kFirstNamedIndex)
        return atomPtr<ScriptObject>(receiver)->getUintProperty(index);
    return aotGetPropertyNamedBy(env, templ, aotUintToAtom(env->core(), index), receiver);
}

Atom aotGetIndexChecked(MethodEnv* env, const Multiname* templ, uint32_t index, ScriptObject* array)
{
    return aotGetIndex(env, templ, index, nonNull(env, array));
}

Atom aotGetIndex(MethodEnv* env, const Multiname* templ, uint32_t index, ScriptObject* array)
{
    if (index < kFirstNamedIndex)
        return array->getUintProperty(index);
    return aotGetPropertyNamedBy(env, templ, aotUintToAtom(env->core(), index), array->atom());
}

Atom aotGetIndexByDouble(MethodEnv* env, const Multiname* templ, double index, ScriptObject* array)
{
    nonNull(env, array);
    if (isElementIndex(index))
        return array->getUintProperty(uint32_t(index));
    return aotGetPropertyNamedBy(env, templ, aotDoubleToAtom(env->core(), index), array->atom());
}

ScriptObject* aotGetIndexObjectResult(MethodEnv* env, const Multiname* templ, int32_t index, ScriptObject* object)
{
    return atomPtr<ScriptObject>(aotGetIndexByInt(env, templ, index, objectAtom(object)));
}

ScriptObject* aotGetIndexObjectStatic(MethodEnv* env, uint32_t index, ScriptObject* object)
{
    Multiname fallback;
    const Multiname* templ = aotStaticTemplate(aotStaticTemplates().indexObject, fallback, env);
    return atomPtr<ScriptObject>(aotGetIndexByUint(env, templ, index, objectAtom(object)));
}

Atom aotGetVectorElementByUint(MethodEnv* env, const Multiname* templ, uint32_t index, ScriptObject* vector)
{
    nonNull(env, vector);
    if (index >= kFirstNamedIndex)
        return aotGetPropertyNamedBy(env, templ, aotUintToAtom(env->core(), index), vector->atom());
    return readVector(
        env, vector, index, [index](AvmCore* core) { return core->internUint32(index); },
        [&] { return vector->getUintProperty(index); });
}

Atom aotGetVectorElementByInt(MethodEnv* env, const Multiname* templ, int32_t index, ScriptObject* vector)
{
    nonNull(env, vector);
    return readVector(
        env, vector, uint32_t(index), [index](AvmCore* core) { return core->internInt(index); },
        [&] {
            if (index >= 0)
                return vector->getUintProperty(uint32_t(index));
            return aotGetPropertyNamedBy(env, templ, aotIntToAtom(env->core(), index), vector->atom());
        });
}

Atom aotGetVectorElementByAtom(MethodEnv* env, Atom index, ScriptObject* vector)
{
    Multiname fallback;
    const Multiname* templ = aotStaticTemplate(aotStaticTemplates().vectorElement, fallback, env);
    if (const std::optional<int32_t> i = aotIntegralIndex(index))
        return aotGetVectorElementByInt(env, templ, *i, vector);
    nonNull(env, vector);
    return aotGetPropertyNamedBy(env, templ, index, vector->atom());
}

void aotSetIndexByUint(MethodEnv* env, const Multiname* templ, uint32_t index, Atom receiver, Atom value)
{
    if (isObject(receiver) && index < kFirstNamedIndex) {
        atomPtr<ScriptObject>(receiver)->setUintProperty(index, value);
        return;
    }
    aotSetPropertyNamedBy(env, templ, aotUintToAtom(env->core(), index), receiver, value);
}

void aotSetIndexByDouble(MethodEnv* env, double index, Atom receiver, Atom value)
{
    if (isObject(receiver) && isElementIndex(index)) {
        atomPtr<ScriptObject>(receiver)->setUintProperty(uint32_t(index), value);
        return;
    }
    Multiname fallback;
    const Multiname* templ = aotStaticTemplate(aotStaticTemplates().indexDouble, fallback, env);
    aotSetPropertyNamedBy(env, templ, aotDoubleToAtom(env->core(), index), receiver, value);
}

void aotSetIndexObjectValue(MethodEnv* env, int32_t index, ScriptObject* object, ScriptObject* value)
{
    if (index >= 0) {
        object->setUintProperty(uint32_t(index), objectAtom(value));
        return;
    }
    Multiname fallback;
    const Multiname* templ = aotStaticTemplate(aotStaticTemplates().indexObjectValue, fallback, env);
    aotSetPropertyNamedBy(env, templ, aotIntToAtom(env->core(), index), object->atom(), objectAtom(value));
}

} // namespace ovrik
