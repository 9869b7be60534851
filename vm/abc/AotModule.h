// Compiled modules: the ahead-of-time code and static tables that go with an ABC block,
// and the binding record through which a block is read with its natives and its code.
//
// A movie's ABC tag carries only a 24-byte stub: four zero bytes and the SHA-1 digest of
// a block compiled into the executable. The runtime never computes a digest; it compares
// the stub's 20 bytes with the digest stored in front of each module of
// `aotModuleTable` and reads the block that the matching module describes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ovrik {

class AbcEnv;
class AvmCore;
class Multiname;
class Traits;
struct NativeClassEntry;
struct NativeMethodEntry;

// A compiled method's code. Its calling convention belongs to the execution manager,
// which casts the pointer to the typed entry it installs.
using AotMethodCode = void (*)();

// The class entry of compiled interface calls: interface method number to method slot
// number, -1 when the class does not implement it.
using AotClassEntry = int32_t (*)(uint32_t interfaceMethod);

inline constexpr size_t kAotDigestSize = 20;

// A method's compiled activation initialiser: the AbcEnv slot (itself a method id) that
// keeps its environment, and its code; -1 and null for a method without one.
struct AotMethodSlotInfo {
    intptr_t envSlot = -1;
    AotMethodCode initialiser = nullptr;
};

// A lazily computed constant: the AbcEnv slot of the environment it is computed in, the
// routine that computes it and the routine's argument.
struct AotLazyEvalRecord {
    uintptr_t envSlot = 0;
    void* function = nullptr;
    uintptr_t argument = 0;
};

// A row of a module's Vector specialisation table, one per Vector type the module's
// compiled code tests for: the instance type of that specialisation, filled by the
// first type application that makes it, and the type cell of its element class's
// instances (null for Vector.<*>). Compiled code recognises the Vector type by comparing
// an object's type with the first word.
struct AotVectorSpecialisation {
    Traits* specialised = nullptr;
    Traits** elementCell = nullptr;
};

// The debug record of one compiled method, which its module may carry for the
// debugger: the local count, the scope depth, the string index of its source file (0
// for none), one string index per local naming it (0 for none), and its lines.
struct AotMethodDebugRecord {
    uint32_t localCount = 0;
    uint32_t scopeDepth = 0;
    uint32_t sourceFile = 0;
    const uint32_t* localNames = nullptr;
    uint32_t lineCount = 0;
    const uint32_t* lines = nullptr;
};

// The descriptor of a compiled module, in the order the module generator writes it.
struct AotModuleInfo {
    const uint8_t* abcData = nullptr;
    size_t abcLength = 0;
    // One debug record per method id; null in every module of this product.
    const AotMethodDebugRecord* debugRecords = nullptr;
    // One code pointer per method id, null where the method has no compiled code.
    const AotMethodCode* methodTable = nullptr;
    uint32_t methodCount = 0;
    // Static storage the reader fills: one type per script index.
    Traits** scriptTraits = nullptr;
    const AotClassEntry* classEntries = nullptr;
    uint32_t classCount = 0;
    // Static storage the reader fills: the activation type per method id.
    Traits** activationTraits = nullptr;
    const AotMethodSlotInfo* methodSlotInfo = nullptr;
    uint32_t methodSlotInfoCount = 0;
    const AotLazyEvalRecord* lazyEvalTable = nullptr;
    void** lazyEvalPointers = nullptr;
    uintptr_t* lazyEvalValues = nullptr;
    uint32_t lazyEvalCount = 0;
    // Static storage: the first AbcEnv made for the module's pool.
    AbcEnv** environmentCell = nullptr;
    // Zero-terminated list of static multiname records, filled from the pool by the
    // first environment, each from the multiname index at the same position below.
    Multiname* const* staticMultinames = nullptr;
    const uint32_t* staticMultinameIndices = nullptr;
    // Static storage: the Vector specialisation table. The module's first environment
    // empties its first words and installs it for type application to fill.
    AotVectorSpecialisation* vectorSpecialisations = nullptr;
    uint32_t vectorSpecialisationCount = 0;
};

struct AotModuleEntry {
    uint8_t digest[kAotDigestSize] = {};
    AotModuleInfo info;
};

// The modules a stub may name, searched in order, first match wins. The module
// generator defines the table of the executable; without it the table is empty.
extern const std::span<const AotModuleEntry> aotModuleTable;

// The first module of `modules` whose digest equals the 20 bytes at `digest`, or null.
const AotModuleEntry* findAotModule(std::span<const AotModuleEntry> modules, const uint8_t* digest);

// The Vector specialisation tables of the modules whose pools have an environment,
// which type application fills; main thread only. `installVectorSpecialisations` empties
// a module's first words (they may hold types of an earlier core) and adds its table
// once; `uninstallVectorSpecialisations` empties them and removes it.
std::span<const AotModuleInfo* const> installedVectorSpecialisations();
void installVectorSpecialisations(const AotModuleInfo& module);
void uninstallVectorSpecialisations(const AotModuleInfo& module);

// What a block is read with: its bytes, its natives by method id and class index, and
// its compiled module. The start-up loaders fill every field; the stub path fills the
// native arrays with one null row each and their counts with 0.
struct PoolBindingInfo {
    AvmCore* core = nullptr;
    const uint8_t* abcData = nullptr;
    size_t abcLength = 0;
    const NativeMethodEntry* const* nativeMethods = nullptr;
    const NativeClassEntry* const* nativeClasses = nullptr;
    uint32_t nativeMethodCount = 0;
    uint32_t nativeClassCount = 0;
    const AotModuleEntry* module = nullptr;
    const AotMethodCode* methodTable = nullptr;
    uint32_t methodCount = 0;

    // A block with native tables may declare natives and name traits by namespace sets.
    bool hasNatives() const { return nativeMethodCount != 0 || nativeClassCount != 0; }

    // The native row of method `id`, null when it has none. Ids past the native
    // method count have no row.
    const NativeMethodEntry* nativeMethodAt(uint32_t id) const
    {
        return id < nativeMethodCount ? nativeMethods[id] : nullptr;
    }

    // The native class row of class `index`, null when it has none.
    const NativeClassEntry* nativeClassAt(uint32_t index) const
    {
        return index < nativeClassCount ? nativeClasses[index] : nullptr;
    }

    // The compiled code of method `id`, null when it has none.
    AotMethodCode compiledCodeAt(uint32_t id) const
    {
        return methodTable && id < methodCount ? methodTable[id] : nullptr;
    }
};

} // namespace ovrik
