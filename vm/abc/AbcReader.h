// The ABC block reader: every block enters through `parseAbcBlock`.
//
// A block given with a binding record is read as ABC 46.16. A block given without one
// must be the 24-byte stub of a movie's ABC tag, which names a compiled module by the
// SHA-1 digest of its block; the module's own block is then read with the module's
// method table. Real bytecode from a movie is refused: this runtime runs only code that
// was compiled into it.
//
// The reader checks every position, count, index and kind of the sections it reads and
// records where things are; the pool (PoolObject) builds objects from those records on
// demand. No byte outside the block is read, whatever the block says.
//
// The instance, class, script and body records become types (Traits) at once: their
// methods are bound to them, and the block's definitions are recorded with the domain.
// A block read with a toplevel has each type's bindings built as it is made, so that
// their errors surface during the read; a start-up block, whose binding errors surface
// only when a toplevel resolves the type, has them built when first asked for. No
// script runs during the read. The first block a core reads is its built-in block,
// whose types fill the core's built-in type table by name.
#pragma once

#include "vm/abc/AotModule.h"
#include "vm/abc/PoolObject.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace ovrik {

class AbcBuffer;
class AvmCore;
class Domain;
class Namespace;
class PrintWriter;
class VerifyErrorThrower;
struct AbcReadContext;
struct BuiltinTypeTable;
enum class TraitsKind : uint8_t;

// The version word of an ABC 46.16 block (minor in the low half, major in the high).
inline constexpr uint32_t kAbcVersion46_16 = (46u << 16) | 16u;
// The size of a movie's stub: a zero version word and the block's digest.
inline constexpr size_t kAbcStubSize = 4 + kAotDigestSize;

// Reads a block into a new pool, or raises a VerifyError through `toplevel` (through
// an `AbcVerifyErrorThrower` when it is null). `apiMask` is the pool's API versions.
PoolObject* parseAbcBlock(AbcReadContext& core, AbcBuffer*& buffer, VerifyErrorThrower* toplevel, Domain* domain,
                          const PoolBindingInfo* binding, uint32_t apiMask);

// Reads a start-up block (the built-in block, the player-global block) with its binding
// record into `domain`, for the core's current API versions. There is no toplevel yet:
// a defect of the block raises an `AbcVerifyError`. The first block read this way fills
// the core's table of built-in types. The core's debugger, if any, is told of the block.
PoolObject* parseBuiltinAbc(AbcReadContext& core, const PoolBindingInfo& binding, Domain* domain);

// After a stub's module is read into `pool`: while the core has a debugger and the
// module carries per-method debug records, the debugger gets a record of the block and
// the pool one of each method.
void registerAotDebugInfo(AbcReadContext& core, PoolObject* pool);

class AbcReader {
public:
    // `toplevel` (null for the start-up blocks) builds the types' bindings; `thrower`
    // raises every other error of the read.
    AbcReader(AbcReadContext& core, AbcBuffer* buffer, VerifyErrorThrower* toplevel, VerifyErrorThrower& thrower,
              Domain* domain, const PoolBindingInfo* binding);

    // Reads the sections in block order and answers the pool.
    PoolObject* read(uint32_t apiMask);

    // The method with index `index`: 1027 past the method count, 1046 for a method whose
    // record is not read yet.
    MethodInfo* methodAt(uint32_t index);

private:
    // Sections.
    void readConstantPools(uint32_t apiMask);
    void readIntPool();
    void readUintPool();
    void readDoublePool();
    void readStringPool();
    void readNamespacePool();
    void readNamespaceSetPool();
    void readMultinamePool();
    void checkTypeNames();
    void readMethodInfos();
    void readMethodInfo(uint32_t id);
    void printMethodInfo(uint32_t id, const uint8_t* record, uint32_t returnType, uint32_t paramCount,
                         const uint8_t* paramTypes, uint32_t nameIndex, uint8_t flags);
    void bindMethod(MethodInfo& method, uint32_t returnTypeIndex);
    bool returnsNumber(uint32_t returnTypeIndex);
    void readMetadata();
    void readInstances();
    void readInstance(uint32_t index);
    void printInterfaces(const uint8_t* list);
    void bindBuiltinInstanceTypes();
    void readClasses();
    void readClass(uint32_t index);
    void readScripts();
    void readScript(uint32_t index);
    void readMethodBodies();
    void readMethodBody();
    void readExceptions(MethodInfo& method, uint32_t count);
    Traits* readActivation(MethodInfo& method);

    // Trait records: makes the type that owns them (its bindings built at once, so that
    // override and slot errors surface now), binds the methods they name, and with a
    // script initialiser registers the script's names.
    struct TypeShape {
        uint16_t sizeofInstance = 0;
        uint16_t offsetOfSlots = 0;
        Traits* base = nullptr;
        Namespace* ns = nullptr;
        String* name = nullptr;
        MethodInfo* scriptInit = nullptr;
        const uint8_t* position = nullptr;
        TraitsKind kind{};
        Namespace* protectedNamespace = nullptr;
        bool isFinal = false;
    };
    Traits* readTraits(const TypeShape& shape);
    void readTrait(Traits& type, const TypeShape& shape);
    bool readTraitMetadata();
    void bindTraitMethod(Traits& type, MethodInfo& method, uint8_t kind, uint8_t attributes, uint32_t nameIndex,
                         bool typeIsFinal, bool needsDxns);
    Traits* classTraitFor(uint32_t classIndex);
    void registerScriptName(uint32_t nameIndex, MethodInfo& scriptInit, Traits* classType);
    // Binds an initialiser to its type: 1071 when it already has one.
    void bindInitialiser(MethodInfo& init, Traits& type);

    // Index readers: each reads a u30 index and checks it against its pool. The string
    // is not made: the pool makes it when a name is first decoded.
    uint32_t readStringIndex();
    uint32_t readNamespaceIndex();
    uint32_t readMultinameIndex();
    // A trait, class or instance name: 1032 for 0 or past the count, 1033 for a name
    // that is not a plain qualified one (a namespace set is allowed in a native pool).
    uint32_t readQNameIndex(MultinameRecord& record, PoolObject::NameString string = PoolObject::NameString::Make);
    // The single namespace of a decoded name: the first member of a set.
    Namespace* firstNamespaceOf(const MultinameRecord& record);
    NamespaceEntry makeNamespaceEntry(uint8_t abcKind, NamespaceKind kind, uint32_t uriIndex);

    // The position rule: the next field starts inside the block.
    void checkPosition();
    uint32_t readU30();
    uint8_t readU8();
    uint32_t readPoolInteger();
    // A count no larger than the bytes left.
    uint32_t readCount();
    uint32_t offsetOf(const uint8_t* p) const { return uint32_t(p - m_start); }

    [[noreturn]] void corrupt();
    [[noreturn]] void indexOutOfRange(uint32_t index, uint32_t count);
    [[noreturn]] void wrongType(uint32_t index);

    // Printed names for messages and verbose lines.
    std::string nameText(uint32_t multinameIndex);
    std::string methodText(MethodInfo& method);
    static std::string typeText(const Traits* type);

    // Verbose output of the reading; null unless the pool's parse flag is set.
    PrintWriter* verbose() const;
    // The verbose line that opens a section: its label and record count.
    void printSectionCount(const char* label, uint32_t count);
    void printLineStart(const uint8_t* sectionStart, const uint8_t* record);
    static const char* constantKindName(uint8_t kind);
    void printPoolEntry(const uint8_t* entry, const char* label, uint32_t index, const char* typeWord);
    void printNumber(double value);
    void printMultinames();
    void printName(uint32_t multinameIndex);

    AbcReadContext& m_core;
    AbcBuffer* m_buffer = nullptr;
    VerifyErrorThrower* m_toplevel = nullptr;
    VerifyErrorThrower& m_thrower;
    Domain* m_domain = nullptr;
    const PoolBindingInfo* m_binding = nullptr;
    PoolObject* m_pool = nullptr;
    const uint8_t* m_start = nullptr;
    const uint8_t* m_end = nullptr;
    const uint8_t* m_pos = nullptr;
    // Metadata names by metadata index, for the trait readers.
    std::vector<String*> m_metadataNames;
    AvmCore* m_vm = nullptr;
    BuiltinTypeTable* m_builtins = nullptr;
    // The instance types read so far, by class index: a collected array, so that a type
    // not yet reachable from the pool stays alive while the read goes on.
    Traits** m_instances = nullptr;
    uint32_t m_classCount = 0;
    // Where the section being read starts, for the offsets of verbose lines.
    const uint8_t* m_sectionStart = nullptr;
};

} // namespace ovrik
