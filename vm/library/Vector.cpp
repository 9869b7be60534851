// The compiled half of the vector classes: `Vector`'s constructor, and for the four
// instantiable classes (Vector.<*>, .<int>, .<uint>, .<Number>) the class initialiser
// with the nineteen prototype closures it makes, the constructor, the AS3 methods and
// the private helpers around the natives of the vector objects.
//
// One template over the element kind carries every body; the entry points the module
// names are one-line forwarders to it. The length-changing work is the natives'
// (`_spliceHelper` above all), so every refusal happens there, before the vector changes.
#include "vm/library/builtin_compiled.h"
#include "vm/library/builtin_module.h"
#include "vm/library/CompiledSupport.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/VectorClass.h"
#include "vm/builtins/VectorObject.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/StringTable.h"
#include "vm/core/Toplevel.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/BuiltinGlueNatives.h"

#include <cmath>
#include <cstdint>

namespace ovrik::builtin::compiled {

namespace {

const AotModuleInfo& module() { return moduleEntry.info; }

// The closures a vector class initialiser stores on its prototype, in order.
#define TARMO_VECTOR_CLOSURE(V, name) {&cells::V##_cinit_##name, mid::V##_cinit_##name, {mn::name}, 1}
#define TARMO_VECTOR_CLOSURES(V)                                                                                  \
    {                                                                                                             \
        TARMO_VECTOR_CLOSURE(V, toString), TARMO_VECTOR_CLOSURE(V, toLocaleString), TARMO_VECTOR_CLOSURE(V, join), \
            TARMO_VECTOR_CLOSURE(V, concat), TARMO_VECTOR_CLOSURE(V, every), TARMO_VECTOR_CLOSURE(V, filter),     \
            TARMO_VECTOR_CLOSURE(V, forEach), TARMO_VECTOR_CLOSURE(V, indexOf),                                   \
            TARMO_VECTOR_CLOSURE(V, lastIndexOf), TARMO_VECTOR_CLOSURE(V, map), TARMO_VECTOR_CLOSURE(V, pop),     \
            TARMO_VECTOR_CLOSURE(V, push), TARMO_VECTOR_CLOSURE(V, reverse), TARMO_VECTOR_CLOSURE(V, shift),      \
            TARMO_VECTOR_CLOSURE(V, slice), TARMO_VECTOR_CLOSURE(V, some), TARMO_VECTOR_CLOSURE(V, sort),         \
            TARMO_VECTOR_CLOSURE(V, splice), TARMO_VECTOR_CLOSURE(V, unshift),                                    \
    }

const PrototypeFunction kObjectClosures[] = TARMO_VECTOR_CLOSURES(Vector_object);
const PrototypeFunction kIntClosures[] = TARMO_VECTOR_CLOSURES(Vector_int);
const PrototypeFunction kUintClosures[] = TARMO_VECTOR_CLOSURES(Vector_uint);
const PrototypeFunction kDoubleClosures[] = TARMO_VECTOR_CLOSURES(Vector_double);

#undef TARMO_VECTOR_CLOSURES
#undef TARMO_VECTOR_CLOSURE

// What the four classes differ in: the object and class types, the element's machine
// form, the class's types and prototype closures, and the conversions of elements.
struct ObjectKind {
    using Vector = ObjectVectorObject;
    using Class = ObjectVectorClass;
    using Element = Atom;
    static Traits* instanceType() { return cells::Vector_object_instance; }
    static Traits** classCell() { return &cells::Vector_object_class; }
    static constexpr const PrototypeFunction (&closures)[19] = kObjectClosures;
    // A search element passed as Object: undefined is null.
    static Element fromAtom(Atom value) { return value == undefinedAtom ? nullObjectAtom : value; }
    static Atom toAtom(AvmCore*, Element value) { return value; }
    static bool same(Element a, Element b) { return AvmCore::strictEquals(a, b) == trueAtom; }
};

struct IntKind {
    using Vector = IntVectorObject;
    using Class = IntVectorClass;
    using Element = std::int32_t;
    static Traits* instanceType() { return cells::Vector_int_instance; }
    static Traits** classCell() { return &cells::Vector_int_class; }
    static constexpr const PrototypeFunction (&closures)[19] = kIntClosures;
    static Element fromAtom(Atom value) { return AvmCore::toInt32(value); }
    static Atom toAtom(AvmCore* core, Element value) { return aotIntToAtom(core, value); }
    static bool same(Element a, Element b) { return a == b; }
};

struct UintKind {
    using Vector = UIntVectorObject;
    using Class = UIntVectorClass;
    using Element = std::uint32_t;
    static Traits* instanceType() { return cells::Vector_uint_instance; }
    static Traits** classCell() { return &cells::Vector_uint_class; }
    static constexpr const PrototypeFunction (&closures)[19] = kUintClosures;
    static Element fromAtom(Atom value) { return AvmCore::toUint32(value); }
    static Atom toAtom(AvmCore* core, Element value) { return aotUintToAtom(core, value); }
    static bool same(Element a, Element b) { return a == b; }
};

struct DoubleKind {
    using Vector = DoubleVectorObject;
    using Class = DoubleVectorClass;
    using Element = double;
    static Traits* instanceType() { return cells::Vector_double_instance; }
    static Traits** classCell() { return &cells::Vector_double_class; }
    static constexpr const PrototypeFunction (&closures)[19] = kDoubleClosures;
    static Element fromAtom(Atom value) { return AvmCore::toNumber(value); }
    static Atom toAtom(AvmCore* core, Element value) { return core->doubleToAtom(value); }
    // NaN is never found; -0 finds 0.
    static bool same(Element a, Element b) { return a == b; }
};

// A value of the `thisObject` parameters, typed Object: undefined is null.
Atom objectOrNull(Atom value)
{
    return value == undefinedAtom ? nullObjectAtom : value;
}

// The receiver of a compiled method: TypeError 1009 for null.
template <class K>
typename K::Vector* receiver(MethodEnv* env, ScriptObject* self)
{
    aotCheckReceiver(env, self);
    return static_cast<typename K::Vector*>(self);
}

template <class K>
struct VectorBodies {
    using Vector = typename K::Vector;
    using Element = typename K::Element;

    // --- Helpers every body uses ---

    static typename K::Class* classOf(MethodEnv* env) { return K::Class::of(env->toplevel()); }

    // `value` as a vector of the class: null for null and undefined, TypeError 1034 for
    // anything that is no vector of the class.
    static Vector* cast(MethodEnv* env, Atom value)
    {
        return static_cast<Vector*>(aotCoerceObject(env, K::instanceType(), value));
    }

    // The same, TypeError 1009 for null: the `this` of a prototype closure, an item of
    // concat.
    static Vector* castChecked(MethodEnv* env, Atom value)
    {
        Vector* v = cast(env, value);
        aotCheckReceiver(env, v);
        return v;
    }

    static Atom atomOf(ScriptObject* object) { return object ? object->atom() : nullObjectAtom; }

    static Vector* newThisType(Vector* v, std::uint32_t length) { return static_cast<Vector*>(v->newThisType(length)); }

    // RangeError 1126 through Error.throwError.
    [[noreturn]] static void throwFixed(MethodEnv* env)
    {
        throwErrorByNumber(env, def::RangeError, slot::RangeError, errors::kFixedVectorLength, {});
    }

    // --- The private helpers ---

    // A relative position as an index: negative values count back from `length`, NaN
    // is 0, values past `length` are `length`, others truncate toward zero.
    static std::uint32_t clamp(double value, std::uint32_t length)
    {
        if (value < 0) {
            value += double(length);
            return value < 0 ? 0 : std::uint32_t(value);
        }
        if (std::isnan(value))
            return 0;
        if (value > double(length))
            return length;
        return std::uint32_t(value);
    }

    static Vector* concat(MethodEnv* env, Vector* v, ScriptObject* items)
    {
        Vector* result = newThisType(v, 0);
        result->_spliceHelper(0, v->length(), 0, v->atom(), 0);
        // The switch is the calling content's; any object of this core can ask for it.
        const bool appending = glue::bugCompat(classOf(env), glue::kConcatOrderBug);
        aotCheckReceiver(env, items);
        const double count = AvmCore::toNumber(
            aotGetPropertyOnAtom(env->toplevel(), aotNameRecord(module(), mn::length), items->atom()));
        for (std::uint32_t i = 0; double(i) < count; ++i) {
            Vector* item = cast(env, items->getUintProperty(i));
            aotCheckReceiver(env, item);
            const std::uint32_t position = appending ? result->length() : v->length();
            result->_spliceHelper(position, item->length(), 0, item->atom(), 0);
        }
        return result;
    }

    static Vector* slice(Vector* v, double start, double end)
    {
        const std::uint32_t s = clamp(start, v->length());
        std::uint32_t e = clamp(end, v->length());
        Vector* result = newThisType(v, 0);
        if (e < s)
            e = s;
        result->_spliceHelper(0, e - s, 0, v->atom(), std::int32_t(s));
        return result;
    }

    static Vector* splice(MethodEnv* env, Vector* v, Atom start, Atom deleteCount, ScriptObject* items)
    {
        const std::uint32_t s = clamp(AvmCore::toNumber(start), v->length());
        const std::uint32_t d = clamp(AvmCore::toNumber(deleteCount), v->length() - s);
        Vector* removed = newThisType(v, 0);
        removed->_spliceHelper(0, d, 0, v->atom(), std::int32_t(s));
        aotCheckReceiver(env, items);
        const std::uint32_t count = AvmCore::toUint32(
            aotGetPropertyOnAtom(env->toplevel(), aotNameRecord(module(), mn::length), items->atom()));
        v->_spliceHelper(s, count, d, items->atom(), 0);
        return removed;
    }

    // The first element, removed; undefined for an empty vector.
    static Atom shift(MethodEnv* env, Vector* v)
    {
        if (v->isFixed())
            throwFixed(env);
        if (v->length() == 0)
            return undefinedAtom;
        const Atom first = v->getUintProperty(0);
        v->_spliceHelper(0, 0, 1, nullObjectAtom, 0);
        return first;
    }

    // --- The AS3 methods ---

    // The elements joined by `separator`, each as the `+` operator gives it (null as
    // "null"), a null separator as "null". The text grows by appends on a buffer with
    // room to spare, so the time is linear in the result's length.
    static String* join(MethodEnv* env, Vector* v, String* separator)
    {
        AvmCore* core = env->core();
        Toplevel* toplevel = env->toplevel();
        StringTable& strings = core->strings();
        String* glue = separator ? separator : core->atomToString(nullObjectAtom);
        String* result = strings.emptyString();
        const Atom empty = stringAtom(strings.emptyString());
        const std::uint32_t n = v->length();
        for (std::uint32_t i = 0; i < n; ++i) {
            result = String::append(strings, result, core->atomToString(toplevel->addAtoms(empty, v->getUintProperty(i))));
            if (i + 1 < n)
                result = String::append(strings, result, glue);
        }
        return result;
    }

    // Like join with ",", each element by its own public `toLocaleString`; null and
    // undefined elements leave their places empty.
    static String* toLocaleString(MethodEnv* env, Vector* v)
    {
        AvmCore* core = env->core();
        StringTable& strings = core->strings();
        const Multiname* name = aotNameRecord(module(), mn::toLocaleString);
        constexpr std::uint32_t kReceiverOnly = signatureOf({TypeCode::Any});
        String* comma = strings.oneCharString(u',');
        String* result = strings.emptyString();
        const std::uint32_t n = v->length();
        for (std::uint32_t i = 0; i < n; ++i) {
            const Atom x = v->getUintProperty(i);
            if (!isNullOrUndefined(x)) {
                const ArgWord values[] = {ArgWord(x)};
                result = String::append(strings, result,
                                        core->atomToString(aotCallPropertyB(env, name, x, kReceiverOnly, values)));
            }
            if (i + 1 < n)
                result = String::append(strings, result, comma);
        }
        return result;
    }

    static double indexOf(Vector* v, Element searchElement, double fromIndex)
    {
        std::uint32_t i = clamp(fromIndex, v->length());
        const std::uint32_t n = v->length();
        for (; i < n; ++i) {
            if (K::same(v->data()[i], searchElement))
                return double(i);
        }
        return -1;
    }

    static double lastIndexOf(Vector* v, Element searchElement, double fromIndex)
    {
        std::int64_t i = clamp(fromIndex, v->length());
        if (i == v->length())
            --i;
        for (; i >= 0; --i) {
            if (K::same(v->data()[i], searchElement))
                return double(i);
        }
        return -1;
    }

    static bool every(MethodEnv* env, Vector* v, ScriptObject* callback, Atom thisObject)
    {
        return classOf(env)->_every(v->atom(), callback, objectOrNull(thisObject));
    }

    static bool some(MethodEnv* env, Vector* v, ScriptObject* callback, Atom thisObject)
    {
        return classOf(env)->_some(v->atom(), callback, objectOrNull(thisObject));
    }

    static void forEach(MethodEnv* env, Vector* v, ScriptObject* callback, Atom thisObject)
    {
        classOf(env)->_forEach(v->atom(), callback, objectOrNull(thisObject));
    }

    static Vector* filter(MethodEnv* env, Vector* v, ScriptObject* callback, Atom thisObject)
    {
        return cast(env, atomOf(v->_filter(callback, objectOrNull(thisObject))));
    }

    static ScriptObject* map(Vector* v, ScriptObject* callback, Atom thisObject)
    {
        return v->_map(callback, objectOrNull(thisObject));
    }

    // The class's static `_sort` of the vector and an Array of the one argument.
    static Atom sort(MethodEnv* env, Vector* v, Atom argument)
    {
        auto* arrays = static_cast<ArrayClass*>(env->toplevel()->arrayClass());
        return classOf(env)->_sort(v->atom(), arrays->newArrayFromAtoms(&argument, 1));
    }

    // A callback of type Function: TypeError 1034 for anything else.
    static ScriptObject* function(MethodEnv* env, Atom callback)
    {
        return aotCoerceObject(env, cells::Function_instance, callback);
    }

    // --- The class ---

    static Atom classInit(ScriptObject* self, MethodEnv* env)
    {
        return initialiseClass(self, env, [env](ClassClosure* cls) {
            storePrototypeFunctions(env, cls, K::classCell(), K::closures);
        });
    }

    // `length` before `fixed`, so a fixed vector can be made with any length.
    static Atom construct(ScriptObject* self, std::uint32_t length, bool fixed, MethodEnv* env)
    {
        CompiledMethodFrame frame(env);
        aotCheckReceiver(env, self);
        glue::constructSuper(env, self);
        Vector* v = static_cast<Vector*>(self);
        v->set_length(length);
        v->set_fixed(fixed);
        return undefinedAtom;
    }

    // --- The prototype closures: `this` as a vector of the class ---

    static String* protoJoin(MethodEnv* env, Atom self, Atom separator)
    {
        Vector* v = castChecked(env, self);
        String* text = isNullOrUndefined(separator) ? env->core()->strings().oneCharString(u',')
                                                    : env->core()->atomToString(separator);
        return join(env, v, text);
    }

    static double protoIndexOf(MethodEnv* env, Atom self, Atom searchElement, Atom fromIndex)
    {
        Vector* v = castChecked(env, self);
        return indexOf(v, K::fromAtom(searchElement), AvmCore::toNumber(fromIndex));
    }

    static double protoLastIndexOf(MethodEnv* env, Atom self, Atom searchElement, Atom fromIndex)
    {
        Vector* v = castChecked(env, self);
        const double from = isNullOrUndefined(fromIndex) ? INFINITY : AvmCore::toNumber(fromIndex);
        return lastIndexOf(v, K::fromAtom(searchElement), from);
    }

    // RangeError 1126 on a fixed vector; each argument written at the end by an index
    // write, then the length set.
    static std::uint32_t protoPush(MethodEnv* env, Atom self, const Atom* items, std::uint32_t count)
    {
        Vector* v = castChecked(env, self);
        if (v->isFixed())
            throwFixed(env);
        const std::uint32_t n = v->length();
        for (std::uint32_t i = 0; i < count; ++i)
            aotSetIndexByDouble(env, double(n) + double(i), v->atom(), items[i]);
        v->set_length(n + count);
        return n + count;
    }

    static Atom protoSlice(MethodEnv* env, Atom self, Atom start, Atom end)
    {
        Vector* v = castChecked(env, self);
        const double s = isNullOrUndefined(start) ? 0 : AvmCore::toNumber(start);
        const double e = isNullOrUndefined(end) ? 2147483647 : AvmCore::toNumber(end);
        return slice(v, s, e)->atom();
    }
};

} // namespace

// --- Vector: never instantiated ---

Atom Vector_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    return undefinedAtom;
}

// --- The four instantiable classes, each a forwarder per entry point ---

// Every entry point whose signature is the same in the four classes but for the element
// type `E` of the AS3 methods.
#define TARMO_VECTOR_BODIES(V, K, E)                                                                                  \
    Atom V##_cinit(ScriptObject* self, MethodEnv* env) { return VectorBodies<K>::classInit(self, env); }              \
    Atom V##_iinit(ScriptObject* self, std::uint32_t length, bool fixed, MethodEnv* env)                             \
    {                                                                                                                 \
        return VectorBodies<K>::construct(self, length, fixed, env);                                                  \
    }                                                                                                                 \
    ScriptObject* V##_static_castToThisType(ScriptObject* self, Atom value, MethodEnv* env)                          \
    {                                                                                                                 \
        CompiledMethodFrame frame(env);                                                                               \
        aotCheckReceiver(env, self);                                                                                  \
        return VectorBodies<K>::cast(env, value);                                                                     \
    }                                                                                                                 \
    String* V##_toString(ScriptObject* self, MethodEnv* env)                                                          \
    {                                                                                                                 \
        CompiledMethodFrame frame(env);                                                                               \
        return VectorBodies<K>::join(env, receiver<K>(env, self), env->core()->strings().oneCharString(u','));       \
    }                                                                                                                 \
    String* V##_toLocaleString(ScriptObject* self, MethodEnv* env)                                                    \
    {                                                                                                                 \
        CompiledMethodFrame frame(env);                                                                               \
        return VectorBodies<K>::toLocaleString(env, receiver<K>(env, self));                                          \
    }                                                                                                                 \
    String* V##_join(ScriptObject* self, String* separator, MethodEnv* env)                                           \
    {                                                                                                                 \
        CompiledMethodFrame frame(env);                                                                               \
        return VectorBodies<K>::join(env, receiver<K>(env, self), separator);                                         \
    }                                                                                                                 \
    bool V##_every(ScriptObject* self, ScriptObject* callback, Atom thisObject, MethodEnv* env)                       \
    {                                                                                                                 \
        CompiledMethodFrame frame(env);                                                                               \
        return VectorBodies<K>::every(env, receiver<K>(env, self), callback, thisObject);                             \
    }                                                                                                                 \
    Atom V##_forEach(ScriptObject* self, ScriptObject* callback, Atom thisObject, MethodEnv* env)                     \
    {                                                                                                                 \
        CompiledMethodFrame frame(env);                                                                               \
        VectorBodies<K>::forEach(env, receiver<K>(env, self), callback, thisObject);                                  \
        return undefinedAtom;                                                                                         \
    }                                                                                                                 \
    Atom V##_map(ScriptObject* self, ScriptObject* callback, Atom thisObject, MethodEnv* env)                         \
    {                                                                                                                 \
        CompiledMethodFrame frame(env);                                                                               \
        return VectorBodies<K>::atomOf(VectorBodies<K>::map(receiver<K>(env, self), callback, thisObject));           \
    }                                                                                                                 \
    bool V##_some(ScriptObject* self, Atom callback, Atom thisObject, MethodEnv* env)                                 \
    {                                                                                                                 \
        CompiledMethodFrame frame(env);                                                                               \
        auto* v = receiver<K>(env, self);                                                                             \
        return VectorBodies<K>::some(env, v, VectorBodies<K>::function(env, callback), thisObject);                   \
    }                                                                                                                 \
    ScriptObject* V##_filter(ScriptObject* self, ScriptObject* callback, Atom thisObject, MethodEnv* env)            \
    {                                                                                                                 \
        CompiledMethodFrame frame(env);                                                                               \
        return VectorBodies<K>::filter(env, receiver<K>(env, self), callback, thisObject);                            \
    }                                                                                                                 \
    ScriptObject* V##_concat(ScriptObject* self, const Atom*, std::uint32_t, ArrayObject* items, MethodEnv* env)     \
    {                                                                                                                 \
        CompiledMethodFrame frame(env);                                                                               \
        return VectorBodies<K>::concat(env, receiver<K>(env, self), items);                                           \
    }                                                                                                                 \
    ScriptObject* V##_reverse(ScriptObject* self, MethodEnv* env)                                                     \
    {                                                                                                                 \
        CompiledMethodFrame frame(env);                                                                               \
        auto* v = receiver<K>(env, self);                                                                             \
        v->_reverse();                                                                                                \
        return v;                                                                                                     \
    }                                                                                                                 \
    ScriptObject* V##_slice(ScriptObject* self, double start, double end, MethodEnv* env)                            \
    {                                                                                                                 \
        CompiledMethodFrame frame(env);                                                                               \
        return VectorBodies<K>::slice(receiver<K>(env, self), start, end);                                            \
    }                                                                                                                 \
    ScriptObject* V##_sort(ScriptObject* self, Atom comparefn, MethodEnv* env)                                        \
    {                                                                                                                 \
        CompiledMethodFrame frame(env);                                                                               \
        auto* v = receiver<K>(env, self);                                                                             \
        VectorBodies<K>::sort(env, v, comparefn);                                                                     \
        return v;                                                                                                     \
    }                                                                                                                 \
    ScriptObject* V##_splice(ScriptObject* self, double start, double deleteCount, const Atom*, std::uint32_t,       \
                             ArrayObject* items, MethodEnv* env)                                                      \
    {                                                                                                                 \
        CompiledMethodFrame frame(env);                                                                               \
        AvmCore* core = env->core();                                                                                  \
        return VectorBodies<K>::splice(env, receiver<K>(env, self), core->doubleToAtom(start),                        \
                                       core->doubleToAtom(deleteCount), items);                                      \
    }                                                                                                                 \
    double V##_indexOf(ScriptObject* self, E searchElement, double fromIndex, MethodEnv* env)                         \
    {                                                                                                                 \
        CompiledMethodFrame frame(env);                                                                               \
        return VectorBodies<K>::indexOf(receiver<K>(env, self), searchElement, fromIndex);                            \
    }                                                                                                                 \
    double V##_lastIndexOf(ScriptObject* self, E searchElement, double fromIndex, MethodEnv* env)                     \
    {                                                                                                                 \
        CompiledMethodFrame frame(env);                                                                               \
        return VectorBodies<K>::lastIndexOf(receiver<K>(env, self), searchElement, fromIndex);                        \
    }                                                                                                                 \
    std::uint32_t V##_clamp(ScriptObject* self, double value, std::uint32_t length, MethodEnv* env)                  \
    {                                                                                                                 \
        CompiledMethodFrame frame(env);                                                                               \
        receiver<K>(env, self);                                                                                       \
        return VectorBodies<K>::clamp(value, length);                                                                 \
    }                                                                                                                 \
    Atom V##__concat(ScriptObject* self, ScriptObject* items, MethodEnv* env)                                         \
    {                                                                                                                 \
        CompiledMethodFrame frame(env);                                                                               \
        return VectorBodies<K>::concat(env, receiver<K>(env, self), items)->atom();                                   \
    }                                                                                                                 \
    Atom V##__slice(ScriptObject* self, double start, double end, MethodEnv* env)                                     \
    {                                                                                                                 \
        CompiledMethodFrame frame(env);                                                                               \
        return VectorBodies<K>::slice(receiver<K>(env, self), start, end)->atom();                                    \
    }                                                                                                                 \
    Atom V##__splice(ScriptObject* self, Atom start, Atom deleteCount, ScriptObject* items, MethodEnv* env)           \
    {                                                                                                                 \
        CompiledMethodFrame frame(env);                                                                               \
        return VectorBodies<K>::splice(env, receiver<K>(env, self), start, deleteCount, items)->atom();               \
    }                                                                                                                 \
    Atom V##__shift(ScriptObject* self, MethodEnv* env)                                                               \
    {                                                                                                                 \
        CompiledMethodFrame frame(env);                                                                               \
        return VectorBodies<K>::shift(env, receiver<K>(env, self));                                                   \
    }                                                                                                                 \
    String* V##_cinit_toString(Atom self, MethodEnv* env)                                                             \
    {                                                                                                                 \
        CompiledMethodFrame frame(env);                                                                               \
        auto* v = VectorBodies<K>::castChecked(env, self);                                                            \
        return VectorBodies<K>::join(env, v, env->core()->strings().oneCharString(u','));                             \
    }                                                                                                                 \
    String* V##_cinit_toLocaleString(Atom self, MethodEnv* env)                                                       \
    {                                                                                                                 \
        CompiledMethodFrame frame(env);                                                                               \
        return VectorBodies<K>::toLocaleString(env, VectorBodies<K>::castChecked(env, self));                         \
    }                                                                                                                 \
    String* V##_cinit_join(Atom self, Atom separator, MethodEnv* env)                                                 \
    {                                                                                                                 \
        CompiledMethodFrame frame(env);                                                                               \
        return VectorBodies<K>::protoJoin(env, self, separator);                                                      \
    }                                                                                                                 \
    Atom V##_cinit_concat(Atom self, const Atom*, std::uint32_t, ArrayObject* items, MethodEnv* env)                  \
    {                                                                                                                 \
        CompiledMethodFrame frame(env);                                                                               \
        return VectorBodies<K>::concat(env, VectorBodies<K>::castChecked(env, self), items)->atom();                  \
    }                                                                                                                 \
    bool V##_cinit_every(Atom self, Atom callback, Atom thisObject, MethodEnv* env)                                   \
    {                                                                                                                 \
        CompiledMethodFrame frame(env);                                                                               \
        auto* v = VectorBodies<K>::castChecked(env, self);                                                            \
        return VectorBodies<K>::every(env, v, VectorBodies<K>::function(env, callback), thisObject);                  \
    }                                                                                                                 \
    Atom V##_cinit_filter(Atom self, Atom callback, Atom thisObject, MethodEnv* env)                                  \
    {                                                                                                                 \
        CompiledMethodFrame frame(env);                                                                               \
        auto* v = VectorBodies<K>::castChecked(env, self);                                                            \
        return VectorBodies<K>::filter(env, v, VectorBodies<K>::function(env, callback), thisObject)->atom();         \
    }                                                                                                                 \
    Atom V##_cinit_forEach(Atom self, Atom callback, Atom thisObject, MethodEnv* env)                                 \
    {                                                                                                                 \
        CompiledMethodFrame frame(env);                                                                               \
        auto* v = VectorBodies<K>::castChecked(env, self);                                                            \
        VectorBodies<K>::forEach(env, v, VectorBodies<K>::function(env, callback), thisObject);                       \
        return undefinedAtom;                                                                                         \
    }                                                                                                                 \
    double V##_cinit_indexOf(Atom self, Atom searchElement, Atom fromIndex, MethodEnv* env)                          \
    {                                                                                                                 \
        CompiledMethodFrame frame(env);                                                                               \
        return VectorBodies<K>::protoIndexOf(env, self, searchElement, fromIndex);                                    \
    }                                                                                                                 \
    double V##_cinit_lastIndexOf(Atom self, Atom searchElement, Atom fromIndex, MethodEnv* env)                      \
    {                                                                                                                 \
        CompiledMethodFrame frame(env);                                                                               \
        return VectorBodies<K>::protoLastIndexOf(env, self, searchElement, fromIndex);                                \
    }                                                                                                                 \
    Atom V##_cinit_map(Atom self, Atom callback, Atom thisObject, MethodEnv* env)                                     \
    {                                                                                                                 \
        CompiledMethodFrame frame(env);                                                                               \
        auto* v = VectorBodies<K>::castChecked(env, self);                                                            \
        return VectorBodies<K>::atomOf(VectorBodies<K>::map(v, VectorBodies<K>::function(env, callback), thisObject)); \
    }                                                                                                                 \
    Atom V##_cinit_pop(Atom self, MethodEnv* env)                                                                     \
    {                                                                                                                 \
        CompiledMethodFrame frame(env);                                                                               \
        auto* v = VectorBodies<K>::castChecked(env, self);                                                            \
        return K::toAtom(env->core(), v->pop());                                                                      \
    }                                                                                                                 \
    std::uint32_t V##_cinit_push(Atom self, const Atom* items, std::uint32_t count, ArrayObject*, MethodEnv* env)    \
    {                                                                                                                 \
        CompiledMethodFrame frame(env);                                                                               \
        return VectorBodies<K>::protoPush(env, self, items, count);                                                   \
    }                                                                                                                 \
    Atom V##_cinit_reverse(Atom self, MethodEnv* env)                                                                 \
    {                                                                                                                 \
        CompiledMethodFrame frame(env);                                                                               \
        auto* v = VectorBodies<K>::castChecked(env, self);                                                            \
        v->_reverse();                                                                                                \
        return v->atom();                                                                                             \
    }                                                                                                                 \
    Atom V##_cinit_shift(Atom self, MethodEnv* env)                                                                   \
    {                                                                                                                 \
        CompiledMethodFrame frame(env);                                                                               \
        auto* v = VectorBodies<K>::castChecked(env, self);                                                            \
        return K::toAtom(env->core(), V##_shift(v, aotCalleeEnv(env, mid::V##_shift)));                              \
    }                                                                                                                 \
    Atom V##_cinit_slice(Atom self, Atom start, Atom end, MethodEnv* env)                                             \
    {                                                                                                                 \
        CompiledMethodFrame frame(env);                                                                               \
        return VectorBodies<K>::protoSlice(env, self, start, end);                                                    \
    }                                                                                                                 \
    bool V##_cinit_some(Atom self, Atom callback, Atom thisObject, MethodEnv* env)                                    \
    {                                                                                                                 \
        CompiledMethodFrame frame(env);                                                                               \
        auto* v = VectorBodies<K>::castChecked(env, self);                                                            \
        return VectorBodies<K>::some(env, v, VectorBodies<K>::function(env, callback), thisObject);                   \
    }                                                                                                                 \
    Atom V##_cinit_sort(Atom self, Atom comparefn, MethodEnv* env)                                                    \
    {                                                                                                                 \
        CompiledMethodFrame frame(env);                                                                               \
        return VectorBodies<K>::sort(env, VectorBodies<K>::castChecked(env, self), comparefn);                        \
    }                                                                                                                 \
    Atom V##_cinit_splice(Atom self, Atom start, Atom deleteCount, const Atom*, std::uint32_t, ArrayObject* items,   \
                          MethodEnv* env)                                                                             \
    {                                                                                                                 \
        CompiledMethodFrame frame(env);                                                                               \
        AvmCore* core = env->core();                                                                                  \
        auto* v = VectorBodies<K>::castChecked(env, self);                                                            \
        return VectorBodies<K>::splice(env, v, core->doubleToAtom(AvmCore::toNumber(start)),                          \
                                       core->doubleToAtom(AvmCore::toNumber(deleteCount)), items)                     \
            ->atom();                                                                                                 \
    }                                                                                                                 \
    std::uint32_t V##_cinit_unshift(Atom self, const Atom* items, std::uint32_t count, ArrayObject*, MethodEnv* env) \
    {                                                                                                                 \
        CompiledMethodFrame frame(env);                                                                               \
        return VectorBodies<K>::castChecked(env, self)->unshift(items, count);                                        \
    }

TARMO_VECTOR_BODIES(Vector_object, ObjectKind, Atom)
TARMO_VECTOR_BODIES(Vector_int, IntKind, std::int32_t)
TARMO_VECTOR_BODIES(Vector_uint, UintKind, std::uint32_t)
TARMO_VECTOR_BODIES(Vector_double, DoubleKind, double)

#undef TARMO_VECTOR_BODIES

// --- What the object vectors and the typed ones do differently ---

// Object vectors make a vector of their own element type; `shift` passes the element on.
ScriptObject* Vector_object_newThisType(ScriptObject* self, std::uint32_t length, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return VectorBodies<ObjectKind>::newThisType(receiver<ObjectKind>(env, self), length);
}

Atom Vector_object_shift(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return VectorBodies<ObjectKind>::shift(env, receiver<ObjectKind>(env, self));
}

// The typed classes make a new vector of the class itself; `shift` converts what
// `_shift` gives, so an empty Vector.<Number> gives NaN and the others 0.
ScriptObject* Vector_int_static_newThisType(ScriptObject* self, std::uint32_t length, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return static_cast<IntVectorClass*>(self)->newVector(length);
}

ScriptObject* Vector_uint_static_newThisType(ScriptObject* self, std::uint32_t length, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return static_cast<UIntVectorClass*>(self)->newVector(length);
}

ScriptObject* Vector_double_static_newThisType(ScriptObject* self, std::uint32_t length, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return static_cast<DoubleVectorClass*>(self)->newVector(length);
}

std::int32_t Vector_int_shift(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return AvmCore::toInt32(VectorBodies<IntKind>::shift(env, receiver<IntKind>(env, self)));
}

std::uint32_t Vector_uint_shift(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return AvmCore::toUint32(VectorBodies<UintKind>::shift(env, receiver<UintKind>(env, self)));
}

double Vector_double_shift(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return AvmCore::toNumber(VectorBodies<DoubleKind>::shift(env, receiver<DoubleKind>(env, self)));
}

} // namespace ovrik::builtin::compiled
