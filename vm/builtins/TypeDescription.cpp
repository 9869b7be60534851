#include "vm/builtins/TypeDescription.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"

#include "vm/abc/BindingTable.h"
#include "vm/abc/BuiltinTypeTable.h"
#include "vm/abc/MethodInfo.h"
#include "vm/abc/MethodSignature.h"
#include "vm/abc/PoolObject.h"
#include "vm/abc/TraitsBindings.h"
#include "vm/core/AbcBytes.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/MethodFrame.h"
#include "vm/core/Namespace.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace ovrik {

namespace {

using namespace describe_flag;

// The keys of description objects and the texts they are interned from.
#define OVRIK_DESCRIPTION_KEYS(X) \
    X(access, "access") X(accessors, "accessors") X(any, "*") X(bases, "bases") X(constructor, "constructor") \
    X(declaredBy, "declaredBy") X(empty, "") X(interfaces, "interfaces") X(isDynamic, "isDynamic") \
    X(isFinal, "isFinal") X(isStatic, "isStatic") X(key, "key") X(metadata, "metadata") X(method, "method") \
    X(methods, "methods") X(name, "name") X(native, "native") X(optional, "optional") X(parameters, "parameters") \
    X(readonly, "readonly") X(readwrite, "readwrite") X(returnType, "returnType") X(traits, "traits") \
    X(type, "type") X(uri, "uri") X(value, "value") X(variables, "variables") X(writeonly, "writeonly")

enum class Key : uint8_t {
#define OVRIK_KEY_NAME(name, text) name,
    OVRIK_DESCRIPTION_KEYS(OVRIK_KEY_NAME)
#undef OVRIK_KEY_NAME
    count,
};

constexpr const char* kKeyTexts[] = {
#define OVRIK_KEY_TEXT(name, text) text,
    OVRIK_DESCRIPTION_KEYS(OVRIK_KEY_TEXT)
#undef OVRIK_KEY_TEXT
};
static_assert(std::size(kKeyTexts) == size_t(Key::count) && size_t(Key::count) == 28);

// One call's builder: the toplevel it makes its objects in and the keys it has
// interned so far.
class TypeInfoBuilder {
public:
    explicit TypeInfoBuilder(Toplevel* toplevel)
        : m_toplevel(toplevel)
        , m_core(toplevel->core())
    {
    }

    Atom describe(Traits* type, uint32_t flags);

private:
    String* key(Key k)
    {
        String*& cached = m_names[size_t(k)];
        if (!cached)
            cached = m_core->internConstantString(kKeyTexts[size_t(k)]);
        return cached;
    }
    Atom keyAtom(Key k) { return stringAtom(key(k)); }

    ScriptObject* newObject() { return m_toplevel->objectClass()->createInstance(); }
    ArrayObject* newArray() { return static_cast<ArrayClass*>(m_toplevel->arrayClass())->newArray(); }
    static void push(ArrayObject* array, Atom value) { array->push(&value, 1); }
    void put(ScriptObject* object, Key k, Atom value) { object->setAtomProperty(keyAtom(k), value); }
    static Atom objectOrNull(ScriptObject* object) { return object ? object->atom() : nullObjectAtom; }

    // The qualified name of a type, "*" for the any type.
    Atom typeName(Traits* type) { return type ? stringAtom(type->formatClassName()) : keyAtom(Key::any); }

    ScriptObject* traitsObject(Traits* type, uint32_t flags);
    BindingTable* memberTable(Traits* type, const std::vector<Traits*>& chain, uint32_t flags);
    ScriptObject* memberObject(TraitsBindings* bindings, TraitsMetadata* metadata, const BindingTable::Entry& entry,
                               uint32_t flags);
    ArrayObject* parameterArray(MethodSignature* signature);
    void addMetadataList(ArrayObject* into, PoolObject* pool, const uint8_t* list);
    ScriptObject* metadataObject(PoolObject* pool, uint32_t index);
    String* poolString(PoolObject* pool, uint32_t index);
    // The API versions of the calling code.
    ApiMask callerApiMask() const;

    Toplevel* m_toplevel;
    AvmCore* m_core;
    std::array<String*, size_t(Key::count)> m_names{};
};

Atom TypeInfoBuilder::describe(Traits* type, uint32_t flags)
{
    if (type && (flags & kUseItraits))
        type = type->itraits();
    if (!type)
        return nullObjectAtom;
    ScriptObject* description = newObject();
    put(description, Key::name, stringAtom(type->formatClassName()));
    put(description, Key::isDynamic, booleanAtom(type->isDynamic()));
    put(description, Key::isFinal, booleanAtom(type->isFinal()));
    put(description, Key::isStatic, booleanAtom(type->itraits() != nullptr));
    put(description, Key::traits, objectOrNull((flags & kIncludeTraits) ? traitsObject(type, flags) : nullptr));
    return description->atom();
}

ScriptObject* TypeInfoBuilder::traitsObject(Traits* type, uint32_t flags)
{
    TraitsBindings* bindings = getTraitsBindings(*type);
    TraitsMetadata* metadata = getTraitsMetadata(*type);
    ScriptObject* traits = newObject();

    ArrayObject* typeMetadata = nullptr;
    if (flags & kIncludeMetadata) {
        typeMetadata = newArray();
        if (const uint8_t* list = metadata->metadataPosition())
            addMetadataList(typeMetadata, type->pool(), list);
    }

    // The type and its bases, nearest first.
    std::vector<Traits*> chain;
    for (Traits* t = type; t; t = t->base())
        chain.push_back(t);

    ArrayObject* bases = nullptr;
    if (flags & kIncludeBases) {
        bases = newArray();
        for (size_t i = 1; i < chain.size(); ++i)
            push(bases, typeName(chain[i]));
    }

    ArrayObject* interfaces = nullptr;
    if (flags & kIncludeInterfaces) {
        interfaces = newArray();
        if (Traits* const* list = type->secondarySupertypes())
            for (Traits* const* p = list; *p; ++p)
                if ((*p)->isInterface())
                    push(interfaces, typeName(*p));
    }

    ArrayObject* constructor = nullptr;
    if ((flags & kIncludeConstructor) && type->init()) {
        MethodSignature* signature = type->init()->signature();
        if (signature->paramCount() > 0)
            constructor = parameterArray(signature);
    }

    ArrayObject* variables = nullptr;
    ArrayObject* accessors = nullptr;
    ArrayObject* methods = nullptr;
    if (flags & (kIncludeVariables | kIncludeAccessors | kIncludeMethods)) {
        BindingTable* table = memberTable(type, chain, flags);

        // The namespaces of the bases that carry a URI.
        std::vector<const Namespace*> baseUris;
        if (flags & kHideNsuriMethods) {
            for (size_t i = 1; i < chain.size(); ++i) {
                BindingTable* own = getTraitsBindings(*chain[i])->table();
                for (uint32_t at = own->nextIndex(0); at != 0; at = own->nextIndex(at)) {
                    const Namespace* ns = own->entryAt(at).ns;
                    if (!ns->getURI()->isEmpty() && std::find(baseUris.begin(), baseUris.end(), ns) == baseUris.end())
                        baseUris.push_back(ns);
                }
            }
        }

        for (uint32_t at = table->nextIndex(0); at != 0; at = table->nextIndex(at)) {
            const BindingTable::Entry& entry = table->entryAt(at);
            if (entry.value == kBindingNone || entry.ns->getKind() != NamespaceKind::Public)
                continue;
            if (std::find(baseUris.begin(), baseUris.end(), entry.ns) != baseUris.end())
                continue;
            ArrayObject** group = nullptr;
            if (isSlotBinding(entry.value))
                group = (flags & kIncludeVariables) ? &variables : nullptr;
            else if (isMethodBinding(entry.value))
                group = (flags & kIncludeMethods) ? &methods : nullptr;
            else if (isAccessorBinding(entry.value))
                group = (flags & kIncludeAccessors) ? &accessors : nullptr;
            if (!group)
                continue;
            if (!*group)
                *group = newArray();
            push(*group, memberObject(bindings, metadata, entry, flags)->atom());
        }
    }

    put(traits, Key::bases, objectOrNull(bases));
    put(traits, Key::interfaces, objectOrNull(interfaces));
    put(traits, Key::metadata, objectOrNull(typeMetadata));
    put(traits, Key::accessors, objectOrNull(accessors));
    put(traits, Key::methods, objectOrNull(methods));
    put(traits, Key::variables, objectOrNull(variables));
    put(traits, Key::constructor, objectOrNull(constructor));
    return traits;
}

BindingTable* TypeInfoBuilder::memberTable(Traits* type, const std::vector<Traits*>& chain, uint32_t flags)
{
    BindingTable* table = BindingTable::create(m_core->gc(), 8);
    const ApiMask callerMask = callerApiMask();
    // From the root down, so that a derived type's binding replaces its base's.
    for (size_t i = chain.size(); i-- > 0;) {
        Traits* t = chain[i];
        const bool isRoot = i + 1 == chain.size();
        if (isRoot && (flags & kHideObject) && !t->isInterface())
            continue;
        BindingTable* own = getTraitsBindings(*t)->table();
        for (uint32_t at = own->nextIndex(0); at != 0; at = own->nextIndex(at)) {
            const BindingTable::Entry& entry = own->entryAt(at);
            const bool versioned =
                entry.ns->getKind() == NamespaceKind::Public && m_core->isVersionedURI(entry.ns->getURI());
            if (versioned && (entry.apiMask() & callerMask) == 0)
                continue;
            table->add(entry.name, entry.ns, entry.value);
        }
    }
    // Interface members are hidden under the interfaces' own namespaces: the class's
    // public member of the same name describes them.
    if (Traits* const* list = type->secondarySupertypes()) {
        for (Traits* const* p = list; *p; ++p) {
            if (!(*p)->isInterface())
                continue;
            BindingTable* own = getTraitsBindings(**p)->table();
            for (uint32_t at = own->nextIndex(0); at != 0; at = own->nextIndex(at))
                table->add(own->entryAt(at).name, own->entryAt(at).ns, kBindingNone);
        }
    }
    return table;
}

ApiMask TypeInfoBuilder::callerApiMask() const
{
    if (const std::optional<uint32_t> mask =
            MethodFrame::callingApiMask(m_core->currentMethodFrame(), m_core->methodEnvQueries()))
        return *mask;
    return m_core->defaultApiVersion();
}

ScriptObject* TypeInfoBuilder::memberObject(TraitsBindings* bindings, TraitsMetadata* metadata,
                                            const BindingTable::Entry& entry, uint32_t flags)
{
    ScriptObject* member = newObject();
    const Binding binding = entry.value;
    // The metadata lists of the member: the slot's, the method's or the getter's, then
    // the setter's.
    const uint8_t* lists[2] = {};
    PoolObject* listPools[2] = {};

    if (isSlotBinding(binding)) {
        const uint32_t index = bindingIndex(binding);
        put(member, Key::access, keyAtom(bindingKind(binding) == BindingKind::Const ? Key::readonly : Key::readwrite));
        put(member, Key::type, typeName(bindings->slotType(index)));
        lists[0] = metadata->slotMetadata(index, listPools[0]);
    } else if (isMethodBinding(binding)) {
        MethodInfo* method = bindings->methodAt(bindingIndex(binding));
        MethodSignature* signature = method->signature();
        put(member, Key::declaredBy, typeName(method->declaringTraits()));
        put(member, Key::returnType, typeName(signature->returnType()));
        put(member, Key::parameters, parameterArray(signature)->atom());
        lists[0] = metadata->methodMetadata(bindingIndex(binding), listPools[0]);
    } else {
        MethodInfo* getter = hasGetter(binding) ? bindings->methodAt(getterIndex(binding)) : nullptr;
        MethodInfo* setter = hasSetter(binding) ? bindings->methodAt(setterIndex(binding)) : nullptr;
        MethodInfo* declarer = getter ? getter : setter;
        put(member, Key::declaredBy, typeName(declarer ? declarer->declaringTraits() : nullptr));
        const Key access = getter && setter ? Key::readwrite : getter ? Key::readonly : Key::writeonly;
        put(member, Key::access, keyAtom(access));
        Traits* valueType = nullptr;
        if (getter)
            valueType = getter->signature()->returnType();
        else if (setter && setter->signature()->paramCount() >= 1)
            valueType = setter->signature()->paramType(1);
        put(member, Key::type, typeName(valueType));
        if (getter)
            lists[0] = metadata->methodMetadata(getterIndex(binding), listPools[0]);
        if (setter)
            lists[1] = metadata->methodMetadata(setterIndex(binding), listPools[1]);
    }

    put(member, Key::name, stringAtom(entry.name));
    String* uri = entry.ns->getURI();
    put(member, Key::uri, uri->isEmpty() ? nullObjectAtom : stringAtom(uri));
    ArrayObject* memberMetadata = nullptr;
    if ((flags & kIncludeMetadata) && (lists[0] || lists[1])) {
        memberMetadata = newArray();
        for (int k = 0; k < 2; ++k)
            if (lists[k])
                addMetadataList(memberMetadata, listPools[k], lists[k]);
    }
    put(member, Key::metadata, objectOrNull(memberMetadata));
    return member;
}

ArrayObject* TypeInfoBuilder::parameterArray(MethodSignature* signature)
{
    ArrayObject* parameters = newArray();
    const uint32_t count = signature->paramCount();
    for (uint32_t i = 1; i <= count; ++i) {
        ScriptObject* parameter = newObject();
        put(parameter, Key::type, typeName(signature->paramType(i)));
        put(parameter, Key::optional, booleanAtom(i > signature->requiredCount()));
        push(parameters, parameter->atom());
    }
    return parameters;
}

// A metadata list is a count and that many indices into the pool's metadata table,
// each read within the block.
void TypeInfoBuilder::addMetadataList(ArrayObject* into, PoolObject* pool, const uint8_t* list)
{
    const uint8_t* end = pool->blockEnd();
    uint32_t count = 0;
    if (!decodeVarU32(list, end, count))
        return;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t index = 0;
        if (!decodeVarU32(list, end, index) || index >= pool->metadataCount())
            return;
        if (ScriptObject* entry = metadataObject(pool, index))
            push(into, entry->atom());
    }
}

// The entry: its name, its item count n, then n key indices and n value indices.
ScriptObject* TypeInfoBuilder::metadataObject(PoolObject* pool, uint32_t index)
{
    const uint8_t* p = pool->metadataPosition(index);
    const uint8_t* end = pool->blockEnd();
    uint32_t nameIndex = 0;
    uint32_t itemCount = 0;
    if (!decodeVarU32(p, end, nameIndex) || !decodeVarU32(p, end, itemCount))
        return nullptr;
    String* name = poolString(pool, nameIndex);
    // The runtime's own blocks keep their version and native-binding entries to
    // themselves.
    if (pool->isNative() && (name == m_core->constants().version || name == key(Key::native)))
        return nullptr;
    // Every index takes at least one byte: a count the block cannot hold is refused.
    if (itemCount > uint32_t(end - p) / 2)
        return nullptr;
    std::vector<uint32_t> keys(itemCount);
    for (uint32_t& k : keys)
        if (!decodeVarU32(p, end, k))
            return nullptr;
    ArrayObject* items = newArray();
    for (uint32_t k : keys) {
        uint32_t valueIndex = 0;
        if (!decodeVarU32(p, end, valueIndex))
            return nullptr;
        ScriptObject* item = newObject();
        put(item, Key::key, stringAtom(poolString(pool, k)));
        put(item, Key::value, stringAtom(poolString(pool, valueIndex)));
        push(items, item->atom());
    }
    ScriptObject* entry = newObject();
    put(entry, Key::name, stringAtom(name));
    put(entry, Key::value, items->atom());
    return entry;
}

String* TypeInfoBuilder::poolString(PoolObject* pool, uint32_t index)
{
    return index < pool->stringCount() ? pool->getStringAt(index) : key(Key::empty);
}

} // namespace

Traits* typeOfValue(Toplevel* toplevel, Atom value)
{
    AvmCore* core = toplevel->core();
    if (value == undefinedAtom)
        return core->builtinTypes()->type(BuiltinType::Void);
    if (isNull(value))
        return core->builtinTypes()->type(BuiltinType::Null);
    return toplevel->toTraits(value);
}

Atom describeTypeJSON(ScriptObject* global, Atom value, uint32_t flags)
{
    Toplevel* toplevel = global->toplevel();
    TypeInfoBuilder builder(toplevel);
    return builder.describe(typeOfValue(toplevel, value), flags);
}

String* getQualifiedClassName(ScriptObject* global, Atom value)
{
    Traits* type = typeOfValue(global->toplevel(), value);
    return type ? type->formatClassName() : nullptr;
}

String* getQualifiedSuperclassName(ScriptObject* global, Atom value)
{
    Toplevel* toplevel = global->toplevel();
    Traits* type = typeOfValue(toplevel, value);
    if (!type)
        return nullptr;
    if (type->itraits())
        type = type->itraits();
    Traits* base = type->base();
    if (!base || base == toplevel->core()->builtinTypes()->type(BuiltinType::Class))
        return nullptr;
    return base->formatClassName();
}

} // namespace ovrik
