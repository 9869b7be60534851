#include "net/amf/ObjectStreams.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/abc/BindingTable.h"
#include "vm/abc/PoolObject.h"
#include "vm/abc/TraitsBindings.h"
#include "vm/core/AbcBytes.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/HeapHashtable.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/PrintWriter.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/core/Traits.h"
#include "vm/core/TryFrame.h"
#include "vm/core/VTable.h"

#include <vector>

namespace ovrik {

namespace {

const ScriptStreamHooks* g_scriptStreams = nullptr;

// The room the description lists start with, as many classes as a message usually has.
constexpr uint32_t kFirstDescriptionCapacity = 64;
constexpr uint32_t kFirstTableCapacity = 16;

// Whether a metadata list of `pool` holds an entry named `name`.
bool listHasMetadata(PoolObject* pool, const uint8_t* list, const char* name)
{
    if (!list)
        return false;
    const uint8_t* const end = pool->blockEnd();
    uint32_t count = 0;
    if (!decodeVarU32(list, end, count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t index = 0;
        if (!decodeVarU32(list, end, index) || index >= pool->metadataCount())
            return false;
        const uint8_t* entry = pool->metadataPosition(index);
        uint32_t nameIndex = 0;
        if (!decodeVarU32(entry, end, nameIndex))
            return false;
        const String* text = pool->getStringAt(nameIndex);
        if (text && text->equalsLatin1(name))
            return true;
    }
    return false;
}

// A name of the public namespace of the running API versions: its URI is empty once its
// version marker is gone, and a versioned one carries a version in force.
bool isPublicName(AvmCore* core, const BindingTable::Entry& entry)
{
    if (entry.ns->getKind() != NamespaceKind::Public)
        return false;
    String* uri = entry.ns->getURI();
    if (core->isVersionedURI(uri)) {
        if ((entry.apiMask() & core->currentApiMask()) == 0)
            return false;
        uri = core->stripVersionMarker(uri);
    }
    return uri->isEmpty();
}

// Detaches a script object of the hand-overs from its stream however the call ends.
class DetachOnExit {
public:
    explicit DetachOnExit(ScriptObject* object)
        : m_object(object)
    {
    }
    ~DetachOnExit()
    {
        if (m_object && g_scriptStreams)
            g_scriptStreams->detachStream(m_object);
    }
    DetachOnExit(const DetachOnExit&) = delete;
    DetachOnExit& operator=(const DetachOnExit&) = delete;

private:
    ScriptObject* m_object;
};

// Calls `object.method(stream)`, `stream` a script object of the hand-overs (null when
// none could be made), which is detached from its stream however the call ends.
void handOver(PlayerToplevel* toplevel, ScriptObject* object, const char* method, ScriptObject* stream)
{
    const DetachOnExit detach(stream);
    toplevel->callPublicMethod(object->atom(), toplevel->core()->internConstantString(method), "o", stream);
}

} // namespace

void installScriptStreamHooks(const ScriptStreamHooks* hooks)
{
    g_scriptStreams = hooks;
}

// --- ClassDescription ---

ClassDescription::ClassDescription(Gelmo::GC* gc, String* alias, bool dynamic)
    : m_alias(alias)
    , m_members(gc, ListImpl<Atom, AtomListHelper>::kMinCapacity)
    , m_dynamic(dynamic)
{
}

void ClassDescription::addMember(String* name)
{
    m_members.add(stringAtom(name));
}

ClassDescription* ClassDescription::forWriting(PlayerToplevel* toplevel, Traits* itraits)
{
    AvmCore* core = toplevel->core();
    Gelmo::GC* gc = core->gc();
    String* alias = toplevel->aliasOfTraits(itraits);
    auto* description = new (gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
        ClassDescription(gc, alias, itraits->isDynamic());
    description->m_traits = itraits;
    Traits* externalizable = toplevel->getPlayerClassTraits(playerglobal::cid::IExternalizable);
    if (externalizable && itraits->isSubtypeOf(externalizable)) {
        // The reader finds the class by its alias alone: without one it could not.
        if (alias->isEmpty())
            toplevel->throwArgumentError(errors::kInvalidParameter);
        const Multiname name(core->findPublicNamespace(), core->internConstantString("writeExternal"));
        description->m_externalizable = true;
        description->m_externalBinding = toplevel->getBinding(itraits, &name);
        return description;
    }
    description->listMembers(itraits);
    return description;
}

void ClassDescription::listMembers(Traits* itraits)
{
    AvmCore* core = itraits->core();
    constexpr const char* transient = "Transient";
    TraitsBindings* bindings = getTraitsBindings(*itraits);
    TraitsMetadata* metadata = getTraitsMetadata(*itraits);
    // The type's own names first, then each base's; a name the type binds again (an
    // overridden accessor) travels once, as the type binds it.
    for (Traits* type = itraits; type; type = type->base()) {
        BindingTable* own = getTraitsBindings(*type)->table();
        for (uint32_t at = own->nextIndex(0); at != 0; at = own->nextIndex(at)) {
            const BindingTable::Entry& entry = own->entryAt(at);
            if (!isPublicName(core, entry))
                continue;
            const Binding binding = bindings->findBinding(entry.name, entry.ns);
            PoolObject* pool = nullptr;
            if (bindingKind(binding) == BindingKind::Var) {
                const uint8_t* list = metadata->slotMetadata(bindingIndex(binding), pool);
                if (listHasMetadata(pool, list, transient))
                    continue;
            } else if (hasGetter(binding) && hasSetter(binding)) {
                const uint8_t* getter = metadata->methodMetadata(getterIndex(binding), pool);
                if (listHasMetadata(pool, getter, transient))
                    continue;
                const uint8_t* setter = metadata->methodMetadata(setterIndex(binding), pool);
                if (listHasMetadata(pool, setter, transient))
                    continue;
            } else {
                continue;
            }
            bool listed = false;
            for (uint32_t i = 0; i < m_members.length() && !listed; ++i)
                listed = member(i) == entry.name;
            if (!listed)
                addMember(entry.name);
        }
    }
}

ClassDescription* ClassDescription::forReading(PlayerToplevel* toplevel, String* alias, bool dynamic,
                                               bool externalizable)
{
    AvmCore* core = toplevel->core();
    Gelmo::GC* gc = core->gc();
    auto* description = new (gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
        ClassDescription(gc, alias, dynamic);
    ClassClosure* cls = toplevel->getClassForAlias(alias);
    description->m_class = cls;
    if (externalizable) {
        Traits* itraits = cls->ivtable()->traits();
        Traits* iface = toplevel->getPlayerClassTraits(playerglobal::cid::IExternalizable);
        if (!iface || !itraits->isSubtypeOf(iface))
            toplevel->throwArgumentError(errors::kNotExternalizable, alias);
        const Multiname name(core->findPublicNamespace(), core->internConstantString("readExternal"));
        description->m_externalizable = true;
        description->m_externalBinding = toplevel->getBinding(itraits, &name);
    }
    return description;
}

// --- ObjectOutput ---

ObjectOutput::ObjectOutput(PlayerToplevel* toplevel)
    : m_toplevel(toplevel)
{
}

ObjectOutput::~ObjectOutput()
{
    // The tables let go of what they hold now; the collector takes the blocks.
    if (m_descriptions)
        m_descriptions->list.clear();
}

Toplevel* ObjectOutput::toplevel() const
{
    return m_toplevel;
}

int32_t ObjectOutput::find(const HeapHashtable* table, Atom key)
{
    if (!table)
        return -1;
    const Atom index = const_cast<HeapHashtable*>(table)->get(key);
    return isInteger(index) ? atomGetInt(index) : -1;
}

uint32_t ObjectOutput::add(HeapHashtable*& table, Atom key, uint32_t index, Gelmo::GC* gc)
{
    if (!table)
        table = HeapHashtable::create(gc, kFirstTableCapacity);
    // Indices past the int atom range are beyond every reference a stream can carry.
    table->add(key, fitsIntAtom(index) ? makeIntAtom(int32_t(index)) : undefinedAtom);
    return index;
}

int32_t ObjectOutput::findString(String* interned) const
{
    return find(m_strings, stringAtom(interned));
}

uint32_t ObjectOutput::addObject(Atom object)
{
    return add(m_objects, object, m_objectCount++, m_toplevel->core()->gc());
}

uint32_t ObjectOutput::addString(String* interned)
{
    return add(m_strings, stringAtom(interned), m_stringCount++, m_toplevel->core()->gc());
}

ClassDescription* ObjectOutput::describe(Traits* itraits, uint32_t& index, bool& isNew)
{
    const auto found = m_traits.find(itraits);
    if (found != m_traits.end()) {
        index = found->second;
        isNew = false;
        return m_descriptions->list.get(index);
    }
    ClassDescription* description = ClassDescription::forWriting(m_toplevel, itraits);
    if (!m_descriptions)
        m_descriptions = HeapList<PointerList<ClassDescription>>::create(m_toplevel->core()->gc(),
                                                                        kFirstDescriptionCapacity);
    index = m_descriptions->list.length();
    m_descriptions->list.add(description);
    m_traits.emplace(itraits, index);
    isNew = true;
    return description;
}

Atom ObjectOutput::getPublicMember(ScriptObject* object, String* name)
{
    if (!m_public)
        m_public = m_toplevel->core()->findPublicNamespace();
    const Multiname multiname(m_public, name);
    return m_toplevel->getProperty(object->atom(), &multiname, object->vtable());
}

void ObjectOutput::writeExternal(ScriptObject* object, ClassDescription*)
{
    if (!g_scriptStreams)
        m_toplevel->throwArgumentError(errors::kInvalidParameter);
    handOver(m_toplevel, object, "writeExternal", g_scriptStreams->newObjectOutput(m_toplevel, this));
}

bool ObjectOutput::writeThroughDynamicPropertyWriter(ScriptObject* object)
{
    if (!g_scriptStreams)
        return false;
    const Atom writer = g_scriptStreams->dynamicPropertyWriter(m_toplevel);
    if (!isObject(writer))
        return false;
    ScriptObject* output = g_scriptStreams->newDynamicPropertyOutput(m_toplevel, this);
    const DetachOnExit detach(output);
    AvmCore* core = m_toplevel->core();
    const Multiname name(core->findPublicNamespace(), core->internConstantString("writeDynamicProperties"));
    Atom argv[3] = {writer, object->atom(), output ? output->atom() : nullObjectAtom};
    m_toplevel->callProperty(writer, &name, 2, argv, atomPtr<ScriptObject>(writer)->vtable());
    return true;
}

// --- ObjectInput ---

ObjectInput::ObjectInput(PlayerToplevel* toplevel)
    : m_toplevel(toplevel)
{
}

ObjectInput::~ObjectInput()
{
    if (m_strings)
        m_strings->list.clear();
    if (m_objects)
        m_objects->list.clear();
    if (m_descriptions)
        m_descriptions->list.clear();
}

Toplevel* ObjectInput::toplevel() const
{
    return m_toplevel;
}

String* ObjectInput::stringAt(uint32_t index) const
{
    if (!m_strings || index >= m_strings->list.length())
        throwRangeError();
    return atomPtr<String>(m_strings->list.get(index));
}

Atom ObjectInput::objectAt(uint32_t index) const
{
    if (!m_objects || index >= m_objects->list.length())
        throwRangeError();
    return m_objects->list.get(index);
}

ClassDescription* ObjectInput::descriptionAt(uint32_t index) const
{
    if (!m_descriptions || index >= m_descriptions->list.length())
        throwRangeError();
    return m_descriptions->list.get(index);
}

void ObjectInput::addString(String* string)
{
    if (!m_strings)
        m_strings = HeapList<AtomList>::create(m_toplevel->core()->gc(), kFirstTableCapacity);
    m_strings->list.add(stringAtom(string));
}

void ObjectInput::addObject(Atom object)
{
    if (!m_objects)
        m_objects = HeapList<AtomList>::create(m_toplevel->core()->gc(), kFirstTableCapacity);
    m_objects->list.add(object);
}

void ObjectInput::addDescription(ClassDescription* description)
{
    if (!m_descriptions)
        m_descriptions =
            HeapList<PointerList<ClassDescription>>::create(m_toplevel->core()->gc(), kFirstDescriptionCapacity);
    m_descriptions->list.add(description);
}

void ObjectInput::setPropertyGuarded(ScriptObject* object, String* name, Atom value)
{
    AvmCore* core = m_toplevel->core();
    if (!m_public)
        m_public = core->findPublicNamespace();
    const Multiname multiname(m_public, name);
    TryFrame frame(core);
    try {
        m_toplevel->setProperty(object->atom(), &multiname, value, object->vtable());
    } catch (const ScriptException&) {
        // A setter that refuses costs its own property, not the rest of the value.
        ExceptionRecord* exception = frame.restoreForCatch();
        PrintWriter& console = core->console();
        console.writeString(core->atomToString(exception->atom()));
        console.writeCString("\n");
    }
}

void ObjectInput::readExternal(ScriptObject* object, ClassDescription*)
{
    if (!g_scriptStreams)
        m_toplevel->throwArgumentError(errors::kInvalidParameter);
    handOver(m_toplevel, object, "readExternal", g_scriptStreams->newObjectInput(m_toplevel, this));
}

ScriptObject* ObjectInput::constructInstance(ClassClosure* cls)
{
    ScriptObject* made = m_toplevel->constructObject(cls, "");
    return made ? made : m_toplevel->constructObject(m_toplevel->objectClass(), "");
}

} // namespace ovrik
