// The compiled bodies of describeType and its helpers: the description objects of
// describeTypeJSON, one for the value and one for a class's instances, turned into one
// XML tree. Every element is a copy of one of the entry script's templates; attributes
// are set by XML attribute assignment and an element is appended by assigning it past
// the end of its parent's child list (`e.*`), as compiled E4X assignment does.
#include "vm/library/builtin_compiled.h"
#include "vm/library/builtin_module.h"

#include "vm/builtins/TypeDescription.h"
#include "vm/builtins/XMLListObject.h"
#include "vm/builtins/XMLObject.h"
#include "vm/core/AvmCore.h"
#include "vm/core/Multiname.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/exec/glue/Aot.h"

#include <cstdint>

namespace ovrik::builtin::compiled {

namespace {

const AotModuleInfo& module() { return moduleEntry.info; }

// o.name, late-bound.
Atom read(MethodEnv* env, Atom o, std::uint32_t name)
{
    return aotGetPropertyOnAtom(env->toplevel(), aotNameRecord(module(), name), o);
}

// A copy of the template in global slot `slotId`; TypeError 1009 when it is null.
XMLObject* element(MethodEnv* env, ScriptObject* global, std::uint32_t slotId)
{
    return static_cast<XMLObject*>(aotSlotObject<XMLObject>(env, global, slotId)->copy());
}

// The attribute of the same name as the `mn::` record, in no namespace.
Multiname attributeName(MethodEnv* env, String* name)
{
    Multiname attribute(env->core()->findPublicNamespace(), name, true);
    attribute.setAttr(true);
    return attribute;
}

// x.@name = value.
void setAttribute(MethodEnv* env, XMLObject* x, String* name, Atom value)
{
    const Multiname attribute = attributeName(env, name);
    x->setMultinameProperty(&attribute, value);
}
void setAttributeNamed(MethodEnv* env, XMLObject* x, std::uint32_t name, Atom value)
{
    setAttribute(env, x, aotNameRecord(module(), name)->getName(), value);
}
// x.@name = o.name.
void copyAttribute(MethodEnv* env, XMLObject* x, Atom o, std::uint32_t name)
{
    setAttributeNamed(env, x, name, read(env, o, name));
}

// The XML argument of a helper; TypeError 1009 when it is null.
XMLObject* checkedXML(MethodEnv* env, ScriptObject* x)
{
    aotCheckReceiver(env, x);
    return static_cast<XMLObject*>(x);
}

// The children of an element, read once by a helper, past whose end it appends.
class ChildList {
public:
    explicit ChildList(XMLObject* parent)
        : m_list(parent->children())
    {
    }
    void append(XMLObject* child) { m_list->setUintProperty(m_list->length(), child->atom()); }

private:
    XMLListObject* m_list;
};

// Calls each(value) for each value of a for-each loop over `collection` (nothing for
// null).
template <class Each>
void forEachValue(MethodEnv* env, Atom collection, Each each)
{
    Atom object = collection;
    std::int32_t index = 0;
    while (aotHasNext2(env, object, index, &index, &object))
        each(aotNextValue(env, object, index));
}

ScriptObject* asArray(MethodEnv* env, Atom value)
{
    return aotCoerceObject(env, cells::Array_instance, value);
}

} // namespace

ScriptObject* describeType(ScriptObject* self, Atom value, std::uint32_t flags, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    const Atom description = describeTypeJSON(self, value, flags);
    XMLObject* root = element(env, self, slot::typeXml);
    copyAttribute(env, root, description, mn::name);

    const Atom bases = read(env, read(env, description, mn::traits), mn::bases);
    if (AvmCore::toBoolean(read(env, bases, mn::length)))
        setAttribute(env, root, aotLazyString(env, module(), str::base),
                     aotGetIndexByInt(env, aotNameRecord(module(), mn::runtimeName), 0, bases));
    copyAttribute(env, root, description, mn::isDynamic);
    copyAttribute(env, root, description, mn::isFinal);
    copyAttribute(env, root, description, mn::isStatic);
    describeTraits(self, root, read(env, description, mn::traits), aotCalleeEnv(env, mid::describeTraits));

    const Atom instances = describeTypeJSON(self, value, flags | describe_flag::kUseItraits);
    if (instances != nullObjectAtom) {
        XMLObject* factory = element(env, self, slot::factoryXml);
        setAttributeNamed(env, factory, mn::type, read(env, instances, mn::name));
        describeTraits(self, factory, read(env, instances, mn::traits), aotCalleeEnv(env, mid::describeTraits));
        root->appendChild(factory->atom());
    }
    return root;
}

Atom describeTraits(ScriptObject* self, ScriptObject* e, Atom o, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    XMLObject* parent = checkedXML(env, e);
    ChildList children(parent);

    forEachValue(env, read(env, o, mn::bases), [&](Atom name) {
        XMLObject* x = element(env, self, slot::extendsXml);
        setAttributeNamed(env, x, mn::type, name);
        children.append(x);
    });
    forEachValue(env, read(env, o, mn::interfaces), [&](Atom name) {
        XMLObject* x = element(env, self, slot::implementsXml);
        setAttributeNamed(env, x, mn::type, name);
        children.append(x);
    });
    const Atom constructor = read(env, o, mn::constructor);
    if (constructor != nullObjectAtom) {
        XMLObject* x = element(env, self, slot::constructorXml);
        describeParams(self, x, constructor, aotCalleeEnv(env, mid::describeParams));
        children.append(x);
    }
    AvmCore* core = env->core();
    const Atom readonly = stringAtom(aotLazyString(env, module(), str::readonly));
    forEachValue(env, read(env, o, mn::variables), [&](Atom v) {
        const bool isConstant = core->equals(read(env, v, mn::access), readonly) == trueAtom;
        XMLObject* x = element(env, self, isConstant ? slot::constantXml : slot::variableXml);
        copyAttribute(env, x, v, mn::name);
        copyAttribute(env, x, v, mn::type);
        finish(self, x, v, aotCalleeEnv(env, mid::finish));
        children.append(x);
    });
    forEachValue(env, read(env, o, mn::accessors), [&](Atom v) {
        XMLObject* x = element(env, self, slot::accessorXml);
        for (std::uint32_t name : {mn::name, mn::access, mn::type, mn::declaredBy})
            copyAttribute(env, x, v, name);
        finish(self, x, v, aotCalleeEnv(env, mid::finish));
        children.append(x);
    });
    forEachValue(env, read(env, o, mn::methods), [&](Atom v) {
        XMLObject* x = element(env, self, slot::methodXml);
        for (std::uint32_t name : {mn::name, mn::declaredBy, mn::returnType})
            copyAttribute(env, x, v, name);
        describeParams(self, x, read(env, v, mn::parameters), aotCalleeEnv(env, mid::describeParams));
        finish(self, x, v, aotCalleeEnv(env, mid::finish));
        children.append(x);
    });
    describeMetadata(self, parent, asArray(env, read(env, o, mn::metadata)), aotCalleeEnv(env, mid::describeMetadata));
    return undefinedAtom;
}

Atom describeParams(ScriptObject* self, ScriptObject* x, Atom parameters, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    ChildList children(checkedXML(env, x));
    // for (var i:int in parameters): the names as ints, ascending.
    Atom object = parameters;
    std::int32_t index = 0;
    while (aotHasNext2(env, object, index, &index, &object)) {
        const std::int32_t i = AvmCore::toInt32(aotNextName(env, object, index));
        const Atom parameter = aotGetIndexByInt(env, aotNameRecord(module(), mn::runtimeName), i, parameters);
        XMLObject* p = element(env, self, slot::parameterXml);
        setAttribute(env, p, aotLazyString(env, module(), str::index), aotIntToAtom(env->core(), i + 1));
        copyAttribute(env, p, parameter, mn::type);
        copyAttribute(env, p, parameter, mn::optional);
        children.append(p);
    }
    return undefinedAtom;
}

Atom describeMetadata(ScriptObject* self, ScriptObject* x, ScriptObject* metadata, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    ChildList children(checkedXML(env, x));
    forEachValue(env, metadata ? metadata->atom() : nullObjectAtom, [&](Atom md) {
        XMLObject* m = element(env, self, slot::metadataXml);
        copyAttribute(env, m, md, mn::name);
        forEachValue(env, read(env, md, mn::value), [&](Atom a) {
            XMLObject* arg = element(env, self, slot::argXml);
            copyAttribute(env, arg, a, mn::key);
            copyAttribute(env, arg, a, mn::value);
            m->appendChild(arg->atom());
        });
        children.append(m);
    });
    return undefinedAtom;
}

Atom finish(ScriptObject* self, ScriptObject* e, Atom o, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    XMLObject* x = checkedXML(env, e);
    const Atom uri = read(env, o, mn::uri);
    if (uri != nullObjectAtom)
        setAttributeNamed(env, x, mn::uri, uri);
    const Atom metadata = read(env, o, mn::metadata);
    if (metadata != nullObjectAtom)
        describeMetadata(self, x, asArray(env, metadata), aotCalleeEnv(env, mid::describeMetadata));
    return undefinedAtom;
}

} // namespace ovrik::builtin::compiled
