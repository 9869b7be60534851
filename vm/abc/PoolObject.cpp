#include "vm/abc/PoolObject.h"

#include "vm/abc/AbcBuffer.h"
#include "vm/abc/AbcReadContext.h"
#include "vm/abc/AbcTypeSystem.h"
#include "vm/abc/BindingTable.h"
#include "vm/abc/VerifyErrors.h"
#include "vm/core/AbcBytes.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/HeapHashtable.h"
#include "vm/core/Multiname.h"
#include "vm/core/NamespaceSet.h"
#include "vm/core/NamespaceTable.h"
#include "vm/core/PrintWriter.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/StringTable.h"

#include "vm/abc/RecordText.h"

#include "memory/GC.h"
#include "memory/WriteBarrier.h"
#include "platform/Assert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ovrik {
bool namespaceKindOf(uint8_t abcKind, NamespaceKind& kind)
{
    switch (abcKind) {
    case abc_kind::kPrivateNamespace: kind = NamespaceKind::Private; return true;
    case abc_kind::kNamespace:
    case abc_kind::kPackageNamespace: kind = NamespaceKind::Public; return true;
    case abc_kind::kPackageInternalNs: kind = NamespaceKind::PackageInternal; return true;
    case abc_kind::kProtectedNamespace: kind = NamespaceKind::Protected; return true;
    case abc_kind::kExplicitNamespace: kind = NamespaceKind::Explicit; return true;
    case abc_kind::kStaticProtectedNs: kind = NamespaceKind::StaticProtected; return true;
    default: return false;
    }
}

PoolObject::PoolObject(AbcReadContext& core, AbcBuffer* buffer, uint32_t apiMask)
    : m_core(&core)
    , m_buffer(buffer)
    , m_start(buffer->data())
    , m_end(buffer->end())
    , m_apiMask(apiMask)
{
    TARMO_ASSERT(buffer->length() >= 4);
    m_version = uint32_t(m_start[0]) | uint32_t(m_start[1]) << 8 | uint32_t(m_start[2]) << 16 | uint32_t(m_start[3]) << 24;
    m_liveList = &core.livePools;
    m_liveList->add(this);
    core.apiVersionsInUse |= apiMask;
}

namespace {

template <class T>
void release(std::vector<T>& list)
{
    std::vector<T>().swap(list);
}

} // namespace

PoolObject::~PoolObject()
{
    // The auxiliary object may still read the pool.
    m_auxiliary.reset();

    release(m_methodNames);
    m_debuggerInfos = nullptr;
    m_methods = nullptr;
    m_methodCount = 0;
    m_scriptTraits = nullptr;
    m_scriptCount = 0;
    m_classTraits = nullptr;
    m_classTraitsCount = 0;

    m_stringCache = nullptr;
    m_buffer = nullptr;
    m_namedTypes.clear();
    m_resolvedTypes.clear();
    m_parameterizedTypes = nullptr;
    m_typesByIndex = nullptr;
    m_domain = nullptr;

    // The namespaces and the constant atoms are pinned or collected: dropping the
    // references is all their release takes.
    release(m_namespaces);
    release(m_multinameOffsets);
    m_uintAtoms = nullptr;
    m_intAtoms = nullptr;
    m_doubleAtoms = nullptr;
    release(m_namespaceSetOffsets);
    m_namespaceSetObjects = nullptr;
    m_namespaceObjects = nullptr;
    release(m_doubles);
    release(m_uints);
    release(m_ints);
    release(m_metadataPositions);

    if (m_liveList)
        m_liveList->remove(this);
}

LivePoolList::~LivePoolList()
{
    // The collector outlives the core: the pools it finalises later have no list to
    // leave.
    for (PoolObject* pool : m_pools)
        pool->m_liveList = nullptr;
}

bool LivePoolList::contains(const PoolObject* pool) const
{
    return std::find(m_pools.begin(), m_pools.end(), pool) != m_pools.end();
}

void LivePoolList::remove(PoolObject* pool)
{
    const auto it = std::find(m_pools.begin(), m_pools.end(), pool);
    TARMO_ASSERT(it != m_pools.end());
    m_pools.erase(it);
}

Atom PoolObject::getParameterizedType(Atom key) const
{
    return m_parameterizedTypes ? m_parameterizedTypes->get(key) : undefinedAtom;
}

void PoolObject::putParameterizedType(Atom key, Atom parameterized)
{
    if (!m_parameterizedTypes)
        m_parameterizedTypes = WeakValueHashtable::create(gc(), 4);
    m_parameterizedTypes->add(key, parameterized);
}

// --- Strings -----------------------------------------------------------------------

String* PoolObject::getStringAt(uint32_t index)
{
    TARMO_ASSERT(index < std::max(m_stringCount, 1u));
    const uintptr_t word = m_stringCache[index];
    if (!isStringPosition(word))
        return reinterpret_cast<String*>(word);

    const uint8_t* p = reinterpret_cast<const uint8_t*>(word);
    const uint32_t length = checkedU30(p, m_stringEnd);
    TARMO_ASSERT(length <= size_t(m_stringEnd - p));
    String* s = m_core->strings->internStringUTF8(reinterpret_cast<const char*>(p), int32_t(length));
    // The pool's strings live as long as the pool.
    s->stick();
    m_stringCache[index] = uintptr_t(s);
    return s;
}

// --- Namespaces and sets -------------------------------------------------------------

std::vector<uint32_t> PoolObject::namespaceSetMembers(uint32_t index) const
{
    TARMO_ASSERT(index != 0 && index < m_namespaceSetCount);
    const uint8_t* p = m_start + m_namespaceSetOffsets[index];
    std::vector<uint32_t> members(checkedU30(p, m_end));
    for (uint32_t& member : members)
        member = checkedU30(p, m_end);
    return members;
}

bool PoolObject::namespaceSetHasPublicEmpty(uint32_t index) const
{
    for (uint32_t member : namespaceSetMembers(index)) {
        const NamespaceEntry& ns = m_namespaces[member];
        if (ns.kind == NamespaceKind::Public && ns.uriIndex != 0) {
            const uint8_t* p = reinterpret_cast<const uint8_t*>(m_stringCache[ns.uriIndex]);
            // An empty URI is a zero length, whether decoded yet or not.
            if (isStringPosition(uintptr_t(p)) ? *p == 0 : reinterpret_cast<const String*>(p)->isEmpty())
                return true;
        }
    }
    return false;
}

Namespace* PoolObject::getNamespace(uint32_t index)
{
    if (index == 0)
        return nullptr;
    TARMO_ASSERT(index < m_namespaceCount && m_core->namespaces);
    if (!m_namespaceObjects) {
        m_namespaceObjects = static_cast<Namespace**>(m_core->gc->alloc(
            size_t(m_namespaceCount) * sizeof(Namespace*), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers));
    }
    if (Namespace* ns = m_namespaceObjects[index])
        return ns;

    NamespaceTable& table = *m_core->namespaces;
    const NamespaceEntry& entry = m_namespaces[index];
    const bool isPrivate = entry.kind == NamespaceKind::Private;
    String* uri = nullptr;
    ApiMask api = entry.apiMask;
    if (entry.uriIndex != 0) {
        uri = getStringAt(entry.uriIndex);
        if (entry.stripLastUnit)
            uri = table.stripVersionMarker(uri);
    } else if (isPrivate) {
        uri = getStringAt(0);
    } else {
        // The namespace made from the undefined value.
        uri = m_core->strings->internConstantString("undefined");
        api = table.currentApiMask();
    }
    Namespace* ns = table.newNamespace(uri, entry.kind, api);
    if (!isPrivate)
        ns = table.internNamespace(ns);
    // The pool's namespaces live as long as the pool, as its strings do.
    ns->stick();
    m_namespaceObjects[index] = ns;
    return ns;
}

NamespaceSet* PoolObject::getNamespaceSet(uint32_t index)
{
    TARMO_ASSERT(index != 0 && index < m_namespaceSetCount);
    if (!m_namespaceSetObjects) {
        m_namespaceSetObjects = static_cast<NamespaceSet**>(m_core->gc->alloc(
            size_t(m_namespaceSetCount) * sizeof(NamespaceSet*), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers));
    }
    if (NamespaceSet* set = m_namespaceSetObjects[index])
        return set;
    const std::vector<uint32_t> members = namespaceSetMembers(index);
    NamespaceSet* set = NamespaceSet::create(m_core->gc, uint32_t(members.size()));
    for (uint32_t i = 0; i < members.size(); ++i)
        set->setNamespaceAt(i, getNamespace(members[i]));
    m_namespaceSetObjects[index] = set;
    return set;
}

void PoolObject::enterNamedType(String* name, Namespace* ns, Traits* type)
{
    m_namedTypes.add(m_core->gc, name, ns, type);
}

void PoolObject::cacheType(String* name, Namespace* ns, Traits* type)
{
    m_resolvedTypes.add(m_core->gc, name, ns, type);
}

void PoolObject::setClassTraits(uint32_t index, Traits* type)
{
    if (index >= m_classTraitsCount) {
        const uint32_t count = std::max(index + 1, m_classTraitsCount * 2);
        auto* grown = static_cast<Traits**>(
            m_core->gc->alloc(size_t(count) * sizeof(Traits*), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers));
        if (m_classTraitsCount)
            std::memcpy(grown, m_classTraits, m_classTraitsCount * sizeof(Traits*));
        m_classTraits = grown;
        m_classTraitsCount = count;
    }
    m_classTraits[index] = type;
}

bool PoolObject::namespaceSetHasUri(uint32_t index, const String* uri)
{
    for (uint32_t member : namespaceSetMembers(index)) {
        const uint32_t uriIndex = m_namespaces[member].uriIndex;
        if (uriIndex != 0 && uriIndex < m_stringCount && getStringAt(uriIndex) == uri)
            return true;
    }
    return false;
}

// --- Multinames --------------------------------------------------------------------

void PoolObject::parseMultiname(uint32_t index, MultinameRecord& record, NameString string)
{
    using namespace multiname_flag;
    if (index == 0)
        return;
    TARMO_ASSERT(index < multinameCount());
    const uint8_t* p = m_start + m_multinameOffsets[index];
    const uint8_t kind = *p++;
    auto nameAt = [&] {
        record.nameIndex = checkedU30(p, m_end);
        return record.nameIndex == 0 || string == NameString::IndexOnly ? nullptr : getStringAt(record.nameIndex);
    };
    const uint32_t attribute = (kind == abc_kind::kQNameA || kind == abc_kind::kMultinameA || kind == abc_kind::kRTQNameA ||
                                kind == abc_kind::kRTQNameLA || kind == abc_kind::kMultinameLA)
                                   ? kAttribute
                                   : 0;
    auto setFlags = [&](uint32_t set, uint32_t cleared) {
        record.flags = (record.flags & ~(cleared | kAttribute)) | set | attribute;
    };
    switch (kind) {
    case abc_kind::kQName:
    case abc_kind::kQNameA:
        record.namespaceIndex = checkedU30(p, m_end);
        record.name = nameAt();
        setFlags(kQualified, kRuntimeNamespace | kRuntimeName | kNamespaceSet);
        break;
    case abc_kind::kMultiname:
    case abc_kind::kMultinameA:
        record.name = nameAt();
        record.namespaceSetIndex = checkedU30(p, m_end);
        setFlags(kNamespaceSet, kRuntimeNamespace | kRuntimeName);
        break;
    case abc_kind::kRTQName:
    case abc_kind::kRTQNameA:
        record.name = nameAt();
        setFlags(kQualified | kRuntimeNamespace, kRuntimeName | kNamespaceSet);
        break;
    case abc_kind::kRTQNameL:
    case abc_kind::kRTQNameLA:
        setFlags(kQualified | kRuntimeNamespace | kRuntimeName, kNamespaceSet);
        break;
    case abc_kind::kMultinameL:
    case abc_kind::kMultinameLA:
        record.namespaceSetIndex = checkedU30(p, m_end);
        setFlags(kRuntimeName | kNamespaceSet, kRuntimeNamespace);
        break;
    case abc_kind::kTypeName: {
        // The reader made sure the base is not itself a type name.
        const uint32_t base = checkedU30(p, m_end);
        checkedU30(p, m_end);
        const uint32_t parameter = checkedU30(p, m_end);
        parseMultiname(base, record, string);
        record.typeParameter = parameter;
        record.flags |= kParameterised;
        break;
    }
    default:
        break;
    }
}

void PoolObject::parseTraitName(uint32_t index, MultinameRecord& record, VerifyErrorThrower* thrower,
                                NameString string)
{
    if (index == 0 || index >= multinameCount()) {
        if (!thrower)
            return;
        const std::string indexText = std::to_string(index);
        const std::string countText = std::to_string(multinameCount());
        thrower->verifyError(errors::kCpoolIndexOutOfRange, {indexText, countText});
    }
    parseMultiname(index, record, string);
    const bool plain = (record.flags & (multiname_flag::kAttribute | multiname_flag::kRuntimeNamespace |
                                        multiname_flag::kRuntimeName)) == 0;
    const bool hasNamespace = record.isNamespaceSet() ? record.namespaceSetIndex != 0 : record.namespaceIndex != 0;
    const bool accepted = plain && record.nameIndex != 0 && hasNamespace && (record.isQualified() || m_native);
    if (!accepted && thrower) {
        const std::string indexText = std::to_string(index);
        thrower->verifyError(errors::kCpoolEntryWrongType, {indexText});
    }
}

std::string PoolObject::printMultiname(uint32_t index)
{
    MultinameRecord record;
    parseMultiname(index, record);
    std::string text;
    if (record.isQualified() && !record.isRuntime() && record.namespaceIndex != 0) {
        const uint32_t uri = m_namespaces[record.namespaceIndex].uriIndex;
        const std::string uriText = uri == 0 ? std::string() : utf8Of(getStringAt(uri));
        if (!uriText.empty())
            text = uriText + "::";
    }
    text += record.name ? utf8Of(record.name) : std::string("*");
    if (record.isParameterised())
        text += ".<" + (record.typeParameter ? printMultiname(record.typeParameter) : std::string("*")) + ">";
    return text;
}

static_assert(multiname_flag::kAttribute == Multiname::kAttribute && multiname_flag::kQualified == Multiname::kQualified &&
                  multiname_flag::kRuntimeNamespace == Multiname::kRuntimeNamespace &&
                  multiname_flag::kRuntimeName == Multiname::kRuntimeName &&
                  multiname_flag::kNamespaceSet == Multiname::kNamespaceSet &&
                  multiname_flag::kParameterised == Multiname::kTypeName,
              "a decoded record's flags are a multiname's");

void PoolObject::makeMultiname(uint32_t index, Multiname& out)
{
    TARMO_ASSERT(index != 0 && index < multinameCount());
    MultinameRecord record;
    parseMultiname(index, record);
    out = Multiname();
    out.setName(record.name);
    if (record.isNamespaceSet()) {
        if (record.namespaceSetIndex != 0)
            out.setNsset(getNamespaceSet(record.namespaceSetIndex));
    } else {
        out.setNamespace(getNamespace(record.namespaceIndex));
    }
    // The record's flag bits are the multiname's.
    out.setFlags(record.flags);
    out.setTypeParameter(record.typeParameter);
}

// --- Types -------------------------------------------------------------------------

Traits* PoolObject::traitsForTypeIndex(uint32_t index, VerifyErrorThrower* thrower, bool allowVoid)
{
    if (index == 0)
        return nullptr;
    if (index >= multinameCount()) {
        if (!thrower)
            return nullptr;
        const std::string indexText = std::to_string(index);
        const std::string countText = std::to_string(multinameCount());
        thrower->verifyError(errors::kCpoolIndexOutOfRange, {indexText, countText});
    }
    AbcTypeSystem* types = m_core->types;
    // A name that found its type keeps finding it: method signatures name the same
    // few types over and over.
    if (m_typesByIndex && m_typesByIndex[index])
        return checkedVoid(m_typesByIndex[index], thrower, allowVoid);
    MultinameRecord name;
    parseMultiname(index, name);

    Traits* result = nullptr;
    if (types) {
        // The reader checked that the base of a type name is a plain name; resolving it
        // by its own index keeps one lookup path for both.
        const uint8_t* p = m_start + m_multinameOffsets[index];
        const uint32_t plainIndex = *p == abc_kind::kTypeName ? (++p, checkedU30(p, m_end)) : index;
        result = types->findNamedType(*this, plainIndex, thrower);
        if (result && name.isParameterised()) {
            // A parameter may itself be applied, as deep as the block nests them.
            if (thrower)
                thrower->checkNativeStack();
            Traits* parameter = traitsForTypeIndex(name.typeParameter, thrower, false);
            result = types->applyTypeParameter(result, parameter, thrower);
        }
    }
    if (!result) {
        const std::string printed = printMultiname(index);
        // A load that cannot fail visibly still says what it could not find.
        if ((!thrower || !thrower->canRaiseVerifyError()) && m_core->console) {
            PrintWriter& console = *m_core->console;
            console.writeCString("class not found: ");
            console.writeBytes(printed.data(), printed.size());
            console.writeCString(" index=");
            console.writeUInt(index);
            console.writeCString("\n");
        }
        if (!thrower)
            return nullptr;
        thrower->verifyError(errors::kClassNotFound, {printed});
    }
    if (!m_typesByIndex)
        m_typesByIndex = static_cast<Traits**>(m_core->gc->alloc(
            size_t(multinameCount()) * sizeof(Traits*), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers));
    m_typesByIndex[index] = result;
    return checkedVoid(result, thrower, allowVoid);
}

Traits* PoolObject::checkedVoid(Traits* type, VerifyErrorThrower* thrower, bool allowVoid) const
{
    if (!allowVoid && m_core->types->builtinTypeOf(type) == builtin_type::kVoid && thrower)
        thrower->throwVerifyError(errors::kVoidNotAllowed);
    return type;
}

// --- Default values ----------------------------------------------------------------

Atom& PoolObject::cachedAtom(Atom*& cache, uint32_t count, uint32_t index)
{
    if (!cache)
        cache = static_cast<Atom*>(
            m_core->gc->alloc(std::max(count, 1u) * sizeof(Atom), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers));
    return cache[index];
}

// The atom of a constant, or undefined with `legalKind` false for a kind that names no
// constant. An index past its pool raises 1032 with a thrower and gives undefined
// without one.
Atom PoolObject::constantAtom(VerifyErrorThrower* thrower, uint32_t index, uint8_t kind, bool& legalKind)
{
    legalKind = true;
    auto checkIndex = [&](uint32_t count) {
        if (index < count)
            return true;
        if (thrower) {
            const std::string indexText = std::to_string(index);
            const std::string countText = std::to_string(count);
            thrower->verifyError(errors::kCpoolIndexOutOfRange, {indexText, countText});
        }
        return false;
    };
    NamespaceKind ignored;
    switch (kind) {
    case abc_kind::kUtf8:
        if (!checkIndex(m_stringCount))
            return undefinedAtom;
        return stringAtom(getStringAt(index));
    case abc_kind::kInt: {
        if (!checkIndex(m_intCount))
            return undefinedAtom;
        Atom& atom = cachedAtom(m_intAtoms, m_intCount, index);
        if (!atom)
            atom = intToAtom(m_core->gc, m_ints[index]);
        return atom;
    }
    case abc_kind::kUint: {
        if (!checkIndex(m_uintCount))
            return undefinedAtom;
        Atom& atom = cachedAtom(m_uintAtoms, m_uintCount, index);
        if (!atom)
            atom = uintToAtom(m_core->gc, m_uints[index]);
        return atom;
    }
    case abc_kind::kDouble: {
        if (!checkIndex(m_doubleCount))
            return undefinedAtom;
        Atom& atom = cachedAtom(m_doubleAtoms, m_doubleCount, index);
        if (!atom)
            atom = allocDoubleAtom(m_core->gc, m_doubles[index]);
        return atom;
    }
    case abc_kind::kFalse: return falseAtom;
    case abc_kind::kTrue: return trueAtom;
    case abc_kind::kNull: return nullObjectAtom;
    default:
        if (namespaceKindOf(kind, ignored)) {
            if (!checkIndex(m_namespaceCount))
                return undefinedAtom;
            // A namespace constant is the pool's namespace object: slots and values
            // hold it as a counted reference.
            Namespace* ns = getNamespace(index);
            return ns ? Atom(uintptr_t(ns)) | kNamespaceType : nullNsAtom;
        }
        legalKind = false;
        return undefinedAtom;
    }
}

namespace {

double numberOf(Atom atom)
{
    return isInteger(atom) ? double(atomGetInt(atom)) : *reinterpret_cast<const double*>(atomPtrBits(atom));
}

bool isLegalDefault(uint8_t builtin, Atom value)
{
    using namespace builtin_type;
    switch (builtin) {
    case kAny: return true;
    case kBoolean: return isBoolean(value);
    case kInt: {
        if (isInteger(value))
            return true;
        if (!isDouble(value))
            return false;
        const double d = numberOf(value);
        return d >= -2147483648.0 && d <= 2147483647.0 && double(int32_t(d)) == d;
    }
    case kUint: {
        if (isInteger(value))
            return atomGetInt(value) >= 0;
        if (!isDouble(value))
            return false;
        const double d = numberOf(value);
        return d >= 0.0 && d <= 4294967295.0 && double(uint32_t(d)) == d;
    }
    case kNumber: return isNumber(value);
    case kObject: return value != undefinedAtom;
    case kString: return isNull(value) ? value == nullObjectAtom || value == nullStringAtom : isString(value);
    case kNamespace: return isNull(value) ? value == nullObjectAtom || value == nullNsAtom : atomKind(value) == kNamespaceType;
    default: return value == nullObjectAtom;
    }
}

} // namespace

Atom PoolObject::defaultValueAtom(VerifyErrorThrower* thrower, uint32_t valueIndex, uint8_t valueKind, const Traits* targetType)
{
    using namespace builtin_type;
    const uint8_t builtin = targetType && m_core->types ? m_core->types->builtinTypeOf(targetType) : kAny;
    if (valueIndex == 0) {
        switch (builtin) {
        case kAny: return undefinedAtom;
        case kBoolean: return falseAtom;
        case kInt:
        case kUint: return zeroIntAtom;
        case kNumber: return allocDoubleAtom(m_core->gc, std::nan(""));
        case kString: return nullStringAtom;
        case kNamespace: return nullNsAtom;
        default: return nullObjectAtom;
        }
    }

    bool legalKind = true;
    const Atom value = constantAtom(thrower, valueIndex, valueKind, legalKind);
    if (legalKind && isLegalDefault(builtin, value)) {
        // A default is stored into slots and passed as an argument: a namespace is the
        // object, not the index the constant stands for.
        if (atomKind(value) == kNamespaceType && !isNull(value))
            return Atom(uintptr_t(getNamespace(valueIndex))) | kNamespaceType;
        return value;
    }
    if (!thrower)
        return undefinedAtom;
    if (!targetType)
        thrower->throwVerifyError(errors::kCorruptABC);
    const std::string typeName = utf8Of(m_core->types->printableNameOf(targetType));
    thrower->verifyError(errors::kIllegalDefaultValue, {typeName});
}

// --- Method names ------------------------------------------------------------------

void PoolObject::setDebuggerInfo(uint32_t id, DebuggerMethodInfo* info)
{
    TARMO_ASSERT(id < debuggerInfoCount());
    Gelmo::GC::writeBarrier(gc(), m_debuggerInfos, &m_debuggerInfos[id], info);
}

String* PoolObject::methodNameAt(uint32_t id)
{
    if (!m_core->keepMethodNames || id >= m_methodNames.size())
        return nullptr;
    const int32_t reference = m_methodNames[id];
    if (reference < 0 && uint32_t(-int64_t(reference)) < multinameCount()) {
        const std::string text = printMultiname(uint32_t(-int64_t(reference)));
        return m_core->strings->newStringUTF8(text.data(), int32_t(text.size()));
    }
    if (reference > 0 && uint32_t(reference) < m_stringCount)
        return getStringAt(uint32_t(reference));
    return nullptr;
}

} // namespace ovrik
