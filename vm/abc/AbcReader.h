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
#pragma once

#include "vm/abc/AotModule.h"
#include "vm/abc/PoolObject.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace ovrik {

class AbcBuffer;
class Domain;
class VerifyErrorThrower;
struct AbcReadContext;

// The version word of an ABC 46.16 block (minor in the low half, major in the high).
inline constexpr uint32_t kAbcVersion46_16 = (46u << 16) | 16u;
// The size of a movie's stub: a zero version word and the block's digest.
inline constexpr size_t kAbcStubSize = 4 + kAotDigestSize;

// Reads a block into a new pool, or raises a VerifyError through `toplevel` (through
// an `AbcVerifyErrorThrower` when it is null). `apiMask` is the pool's API versions.
PoolObject* parseAbcBlock(AbcReadContext& core, AbcBuffer*& buffer, VerifyErrorThrower* toplevel, Domain* domain,
                          const PoolBindingInfo* binding, uint32_t apiMask);

class AbcReader {
public:
    AbcReader(AbcReadContext& core, AbcBuffer* buffer, VerifyErrorThrower& thrower, Domain* domain,
              const PoolBindingInfo* binding);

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
    void bindMethod(MethodInfo& method, uint32_t returnTypeIndex);
    bool returnsNumber(uint32_t returnTypeIndex);
    void readMetadata();

    // Index readers: each reads a u30 index and checks it against its pool.
    String* readStringIndex();
    uint32_t readNamespaceIndex();
    uint32_t readMultinameIndex();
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

    AbcReadContext& m_core;
    AbcBuffer* m_buffer = nullptr;
    VerifyErrorThrower& m_thrower;
    Domain* m_domain = nullptr;
    const PoolBindingInfo* m_binding = nullptr;
    PoolObject* m_pool = nullptr;
    const uint8_t* m_start = nullptr;
    const uint8_t* m_end = nullptr;
    const uint8_t* m_pos = nullptr;
    // Metadata names by metadata index, for the trait readers.
    std::vector<String*> m_metadataNames;
};

} // namespace ovrik
