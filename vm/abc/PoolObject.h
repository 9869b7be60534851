// One loaded ABC block: its constant pools, its method information and its metadata.
//
// The reader (AbcReader) checks every index and kind while it scans the block and
// records where things are; the pool builds objects from those records only when they
// are asked for. A string becomes an interned String on first use, a multiname is
// decoded from the block each time it is needed, a type name is resolved through the
// type system on request, and an optional parameter's default becomes an atom when a
// signature needs it. Every read of the block is bounded by its end.
#pragma once

#include "vm/abc/AotModule.h"
#include "vm/abc/NamedDefinitions.h"
#include "vm/core/Atom.h"
#include "vm/core/Namespace.h"

#include "memory/GCObject.h"
#include "platform/Assert.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ovrik {

class AbcBuffer;
class BindingTable;
class DebuggerMethodInfo;
class Domain;
class LivePoolList;
class MethodInfo;
class Multiname;
class NamespaceSet;
class String;
class Traits;
class VerifyErrorThrower;
class WeakValueHashtable;
struct AbcReadContext;

// ABC kind bytes of namespaces and multinames.
namespace abc_kind {
inline constexpr uint8_t kUtf8 = 0x01;
inline constexpr uint8_t kInt = 0x03;
inline constexpr uint8_t kUint = 0x04;
inline constexpr uint8_t kPrivateNamespace = 0x05;
inline constexpr uint8_t kDouble = 0x06;
inline constexpr uint8_t kQName = 0x07;
inline constexpr uint8_t kNamespace = 0x08;
inline constexpr uint8_t kMultiname = 0x09;
inline constexpr uint8_t kFalse = 0x0A;
inline constexpr uint8_t kTrue = 0x0B;
inline constexpr uint8_t kNull = 0x0C;
inline constexpr uint8_t kQNameA = 0x0D;
inline constexpr uint8_t kMultinameA = 0x0E;
inline constexpr uint8_t kRTQName = 0x0F;
inline constexpr uint8_t kRTQNameA = 0x10;
inline constexpr uint8_t kRTQNameL = 0x11;
inline constexpr uint8_t kRTQNameLA = 0x12;
inline constexpr uint8_t kPackageNamespace = 0x16;
inline constexpr uint8_t kPackageInternalNs = 0x17;
inline constexpr uint8_t kProtectedNamespace = 0x18;
inline constexpr uint8_t kExplicitNamespace = 0x19;
inline constexpr uint8_t kStaticProtectedNs = 0x1A;
inline constexpr uint8_t kMultinameL = 0x1B;
inline constexpr uint8_t kMultinameLA = 0x1C;
inline constexpr uint8_t kTypeName = 0x1D;
} // namespace abc_kind

// The namespace kind of an ABC namespace kind byte; false for a byte that is none.
bool namespaceKindOf(uint8_t abcKind, NamespaceKind& kind);

// One entry of the namespace pool, as scanned: the kind, the URI's string index, and the
// API versions the namespace belongs to (from a version marker ending its URI, else the
// default of the pool).
struct NamespaceEntry {
    NamespaceKind kind = NamespaceKind::Public;
    uint8_t abcKind = 0;
    uint32_t uriIndex = 0;
    uint32_t apiMask = 0;
    // The URI has a trailing API-version marker or private-use character to strip.
    bool stripLastUnit = false;
};

// Flag bits of a decoded multiname.
namespace multiname_flag {
inline constexpr uint32_t kAttribute = 0x01;
inline constexpr uint32_t kQualified = 0x02;
inline constexpr uint32_t kRuntimeNamespace = 0x04;
inline constexpr uint32_t kRuntimeName = 0x08;
inline constexpr uint32_t kNamespaceSet = 0x10;
inline constexpr uint32_t kParameterised = 0x20;
} // namespace multiname_flag

// A multiname decoded from the block: the name (its String, and its string index, 0
// for none), and the pool index of its namespace (qualified names) or namespace set. A
// type name keeps its base's fields, the parameterised bit and the parameter's
// multiname index.
struct MultinameRecord {
    String* name = nullptr;
    uint32_t nameIndex = 0;
    uint32_t namespaceIndex = 0;
    uint32_t namespaceSetIndex = 0;
    uint32_t flags = 0;
    uint32_t typeParameter = 0;

    bool isAttribute() const { return (flags & multiname_flag::kAttribute) != 0; }
    bool isQualified() const { return (flags & multiname_flag::kQualified) != 0; }
    bool isRuntime() const { return (flags & (multiname_flag::kRuntimeNamespace | multiname_flag::kRuntimeName)) != 0; }
    bool isNamespaceSet() const { return (flags & multiname_flag::kNamespaceSet) != 0; }
    bool isParameterised() const { return (flags & multiname_flag::kParameterised) != 0; }
};

// An object an embedder attaches to a pool, owned by it. The pool deletes it first when
// it is finalised, while its own lists are still whole; the collector frees nothing
// during finalisation, so the pool's collected objects may still be read then.
class PoolAuxiliary {
public:
    virtual ~PoolAuxiliary() = default;
};

class PoolObject : public Gelmo::GCFinalizedObject {
public:
    PoolObject(AbcReadContext& core, AbcBuffer* buffer, uint32_t apiMask);
    // A pool without a block, for tests of the object model, which read only its
    // native flag and API versions and must not link the types.
    explicit PoolObject(bool native, uint32_t apiMask = 0)
        : m_apiMask(apiMask)
        , m_native(native)
    {
    }
    // Deletes the auxiliary object first, then releases the pool's lists, and leaves
    // the core's list of live pools.
    ~PoolObject() override;

    AbcReadContext& core() const { return *m_core; }
    AbcBuffer* buffer() const { return m_buffer; }
    const uint8_t* blockStart() const { return m_start; }
    const uint8_t* blockEnd() const { return m_end; }
    uint32_t version() const { return m_version; }
    // The reader takes 46.16 blocks only; a pool that stands for an older block (whose
    // handler records have no variable names) is given its version afterwards.
    void setVersion(uint32_t version) { m_version = version; }
    uint32_t apiMask() const { return m_apiMask; }
    uint32_t verboseFlags() const { return m_verbose; }
    bool isNative() const { return m_native; }
    const AotModuleEntry* module() const { return m_module; }
    Domain* domain() const { return m_domain; }

    // --- Constants -------------------------------------------------------------

    uint32_t intCount() const { return m_intCount; }
    uint32_t uintCount() const { return m_uintCount; }
    uint32_t doubleCount() const { return m_doubleCount; }
    uint32_t stringCount() const { return m_stringCount; }
    uint32_t namespaceCount() const { return m_namespaceCount; }
    uint32_t namespaceSetCount() const { return m_namespaceSetCount; }
    uint32_t multinameCount() const { return uint32_t(m_multinameOffsets.size()); }

    // Values by pool index (below the pool's count; index 0 holds 0).
    int32_t intAt(uint32_t index) const { return m_ints[index]; }
    uint32_t uintAt(uint32_t index) const { return m_uints[index]; }
    double doubleAt(uint32_t index) const { return m_doubles[index]; }
    const NamespaceEntry& namespaceAt(uint32_t index) const { return m_namespaces[index]; }
    // The members of a namespace set, as namespace pool indices.
    std::vector<uint32_t> namespaceSetMembers(uint32_t index) const;
    // Whether a member of set `index` is a public namespace with an empty URI.
    bool namespaceSetHasPublicEmpty(uint32_t index) const;
    // The namespace of pool index `index` (below the namespace count), made on first
    // use: a private namespace of its own, any other interned; null for index 0.
    Namespace* getNamespace(uint32_t index);
    // The namespace set of pool index `index` (not 0, below the set count), made on
    // first use.
    NamespaceSet* getNamespaceSet(uint32_t index);
    // Byte offset of multiname `index` from the block start.
    uint32_t multinameOffset(uint32_t index) const { return m_multinameOffsets[index]; }

    // The String of string `index`, made and interned on first use (the caller has
    // checked the index against the string count; index 0 is the empty String).
    String* getStringAt(uint32_t index);

    // Whether decoding a name makes its String, or records only the string's index (a
    // check of the name's form, which interns nothing).
    enum class NameString : uint8_t { Make, IndexOnly };

    // Decodes multiname `index` (below the multiname count) into `record`, which the
    // caller passes zeroed; index 0 is left as it is.
    void parseMultiname(uint32_t index, MultinameRecord& record, NameString string = NameString::Make);

    // Decodes a name that must name a trait: qualified, with a name and a namespace,
    // no runtime part, not an attribute; a namespace-set name only in a native pool.
    // With a thrower, 1032 for an index of 0 or past the count and 1033 for a name of
    // the wrong form; without one the record is decoded as it is (or left alone).
    void parseTraitName(uint32_t index, MultinameRecord& record, VerifyErrorThrower* thrower,
                        NameString string = NameString::Make);

    // Whether a namespace of set `index` has the URI `uri`.
    bool namespaceSetHasUri(uint32_t index, const String* uri);

    // The type that multiname `index` names: null for 0 (the any type). With a
    // thrower: 1032 for an index past the count, 1014 for a name no type has, 1022
    // for void where it is not allowed; without one these give null. A name no type
    // has is also reported on the console ("class not found: A index=3") whenever no
    // VerifyError can be raised for it.
    Traits* traitsForTypeIndex(uint32_t index, VerifyErrorThrower* thrower, bool allowVoid);

    // The atom of an optional parameter's default value against a type with built-in
    // type byte `targetBuiltin` (`targetName` prints it in 1102). Value index 0 gives
    // the type's own default. Without a thrower an illegal value gives undefined.
    Atom defaultValueAtom(VerifyErrorThrower* thrower, uint32_t valueIndex, uint8_t valueKind,
                          const Traits* targetType);

    // The auxiliary object, null until one is attached; attaching another deletes the
    // one before it.
    PoolAuxiliary* auxiliary() const { return m_auxiliary.get(); }
    void setAuxiliary(std::unique_ptr<PoolAuxiliary> auxiliary) { m_auxiliary = std::move(auxiliary); }

    // Printable text of a multiname for messages ("uri::name", or the name alone).
    std::string printMultiname(uint32_t index);

    // Decodes multiname `index` (not 0, below the multiname count) into `out` with the
    // pool's namespace and namespace-set objects.
    void makeMultiname(uint32_t index, Multiname& out);

    // --- Methods and metadata --------------------------------------------------

    uint32_t methodCount() const { return m_methodCount; }
    // Null for a method whose record has not been read yet. Callers check the id against
    // the method count first (the reader raises 1027 for one out of range).
    MethodInfo* methodAt(uint32_t id) const
    {
        TARMO_ASSERT(id < m_methodCount);
        return m_methods[id];
    }
    // The method's own name: null when names are not kept or the record gives none.
    String* methodNameAt(uint32_t id);
    int32_t methodNameReference(uint32_t id) const
    {
        return id < m_methodNames.size() ? m_methodNames[id] : 0;
    }

    // The debugger's record of each method: one entry per method while the core has
    // a debugger (null until a body or the compiled module's debug records describe the
    // method), none without one.
    uint32_t debuggerInfoCount() const { return m_debuggerInfos ? m_methodCount : 0; }
    DebuggerMethodInfo* debuggerInfoAt(uint32_t id) const
    {
        TARMO_ASSERT(id < debuggerInfoCount());
        return m_debuggerInfos[id];
    }
    void setDebuggerInfo(uint32_t id, DebuggerMethodInfo* info);

    uint32_t metadataCount() const { return uint32_t(m_metadataPositions.size()); }
    const uint8_t* metadataPosition(uint32_t index) const { return m_start + m_metadataPositions[index]; }

    // --- Types -----------------------------------------------------------------

    // The number of classes the block declares.
    uint32_t classCount() const { return m_classCount; }
    // The class-side type of class `index`, null while its record is not read.
    Traits* classTraitsAt(uint32_t index) const { return index < m_classTraitsCount ? m_classTraits[index] : nullptr; }
    void setClassTraits(uint32_t index, Traits* type);

    uint32_t scriptCount() const { return m_scriptCount; }
    // The type of script `index`, null while its record is not read.
    Traits* scriptTraitsAt(uint32_t index) const { return index < m_scriptCount ? m_scriptTraits[index] : nullptr; }

    // The types the block defines, by name and namespace, as the domain manager enters
    // them (the first definition of a name wins; see AbcTypeSystem::addNamedType).
    Traits* namedType(const String* name, const Namespace* ns) const { return m_namedTypes.find(name, ns); }
    // The first type entered under `name` in any namespace, in table order.
    Traits* namedTypeInAnyNamespace(const String* name) const { return m_namedTypes.findInAnyNamespace(name); }
    void enterNamedType(String* name, Namespace* ns, Traits* type);
    uint32_t namedTypeCount() const { return m_namedTypes.count(); }
    // The capacity of the named types' binding table (0 before the first type).
    uint32_t namedTypeCapacity() const { return m_namedTypes.capacity(); }

    // The resolution cache of type names: what a name resolved to through the domain
    // or the pool's own types, so that the next lookup of the name stops here.
    Traits* cachedType(const String* name, const Namespace* ns) const { return m_resolvedTypes.find(name, ns); }
    void cacheType(String* name, Namespace* ns, Traits* type);

    // The classes parameterised types made over the classes this pool defines, held
    // weakly: the class stored under `key` (the atom of the type argument's class), or
    // undefined when there is none or it has been collected.
    Atom getParameterizedType(Atom key) const;
    void putParameterizedType(Atom key, Atom parameterized);

private:
    friend class AbcReader;
    friend class LivePoolList;

    bool isStringPosition(uintptr_t word) const
    {
        return word >= uintptr_t(m_stringStart) && word < uintptr_t(m_stringEnd);
    }
    Atom& cachedAtom(Atom*& cache, uint32_t count, uint32_t index);
    // `type`, unless it is void where void is not allowed: then a verify error with a
    // thrower.
    Traits* checkedVoid(Traits* type, VerifyErrorThrower* thrower, bool allowVoid) const;
    Atom constantAtom(VerifyErrorThrower* thrower, uint32_t valueIndex, uint8_t valueKind, bool& legalKind);

    AbcReadContext* m_core = nullptr;
    std::vector<int32_t> m_ints;
    std::vector<uint32_t> m_uints;
    std::vector<double> m_doubles;
    std::vector<NamespaceEntry> m_namespaces;
    // Per namespace set, the offset of its member count from the block start.
    std::vector<uint32_t> m_namespaceSetOffsets;
    std::vector<uint32_t> m_multinameOffsets;
    std::vector<int32_t> m_methodNames;
    std::vector<uint32_t> m_metadataPositions;
    Domain* m_domain = nullptr;
    uint32_t m_intCount = 0;
    uint32_t m_uintCount = 0;
    uint32_t m_doubleCount = 0;
    uint32_t m_stringCount = 0;
    uint32_t m_namespaceCount = 0;
    uint32_t m_namespaceSetCount = 0;
    uint32_t m_methodCount = 0;
    uint32_t m_version = 0;
    AbcBuffer* m_buffer = nullptr;
    const uint8_t* m_start = nullptr;
    const uint8_t* m_end = nullptr;
    // The string pool's bytes; a string cache word inside this range is the position
    // of an undecoded string's length field.
    const uint8_t* m_stringStart = nullptr;
    const uint8_t* m_stringEnd = nullptr;
    // Collected arrays: one word per string (a String or a position), one method per
    // method id, and the atoms of int, uint and double constants made so far.
    uintptr_t* m_stringCache = nullptr;
    MethodInfo** m_methods = nullptr;
    DebuggerMethodInfo** m_debuggerInfos = nullptr;
    Atom* m_intAtoms = nullptr;
    Atom* m_uintAtoms = nullptr;
    Atom* m_doubleAtoms = nullptr;
    // Namespaces and sets by pool index, made on first use.
    Namespace** m_namespaceObjects = nullptr;
    NamespaceSet** m_namespaceSetObjects = nullptr;
    // Per multiname index, the type the name resolved to (null until it did).
    Traits** m_typesByIndex = nullptr;
    Traits** m_classTraits = nullptr;
    uint32_t m_classTraitsCount = 0;
    uint32_t m_classCount = 0;
    Traits** m_scriptTraits = nullptr;
    uint32_t m_scriptCount = 0;
    NamedDefinitions<Traits> m_namedTypes;
    // Made on the first specialisation over one of the pool's classes.
    WeakValueHashtable* m_parameterizedTypes = nullptr;
    NamedDefinitions<Traits> m_resolvedTypes;
    uint32_t m_apiMask = 0;
    uint32_t m_verbose = 0;
    bool m_native = false;
    const AotModuleEntry* m_module = nullptr;
    std::unique_ptr<PoolAuxiliary> m_auxiliary;
    // The list the pool is in; null for a pool without a core, or once the list is gone.
    LivePoolList* m_liveList = nullptr;
};

} // namespace ovrik
