// The description of one method of a block: its flags, where its record and body lie
// in the block, what it is bound to, and the entry points the execution manager
// installs. Its types are resolved on demand into a MethodSignature, held weakly and
// rebuilt from the block when the collector has dropped it.
#pragma once

#include "vm/core/Atom.h"

#include "memory/GCObject.h"

#include <cstddef>
#include <cstdint>

namespace Gelmo {
class GCWeakRef;
}

namespace ovrik {

class MethodEnv;
class MethodSignature;
class OutputStream;
class PoolObject;
class ScopeTypeChain;
class String;
class Traits;
class VerifyErrorThrower;

// The low byte is the method record's flag byte; the rest are set by the system.
namespace method_flag {
inline constexpr uint32_t kNeedArguments = 0x01;
inline constexpr uint32_t kNeedActivation = 0x02;
inline constexpr uint32_t kNeedRest = 0x04;
inline constexpr uint32_t kHasOptional = 0x08;
inline constexpr uint32_t kIgnoreRest = 0x10;
inline constexpr uint32_t kNative = 0x20;
inline constexpr uint32_t kSetDxns = 0x40;
inline constexpr uint32_t kHasParamNames = 0x80;
inline constexpr uint32_t kGetter = 0x100;
inline constexpr uint32_t kSetter = 0x200;
inline constexpr uint32_t kOverride = 0x400;
inline constexpr uint32_t kBuiltinPool = 0x800;
inline constexpr uint32_t kOverridesObjectReceiver = 0x1000;
inline constexpr uint32_t kHasEntry = 0x2000;
inline constexpr uint32_t kNeedsDxns = 0x4000;
inline constexpr uint32_t kHasExceptions = 0x8000;
inline constexpr uint32_t kVerified = 0x10000;
inline constexpr uint32_t kVerifyPending = 0x20000;
inline constexpr uint32_t kFinal = 0x40000;
inline constexpr uint32_t kBoundToTraits = 0x80000;
inline constexpr uint32_t kNoImplementation = 0x100000;
inline constexpr uint32_t kTypesResolved = 0x200000;
inline constexpr uint32_t kInitialiser = 0x400000;
inline constexpr uint32_t kAllParamsUntyped = 0x20000000;
inline constexpr uint32_t kFunctionExpression = 0x40000000;
inline constexpr uint32_t kAllParamsOptional = 0x80000000;
} // namespace method_flag

// Bits of the state byte.
namespace method_state {
inline constexpr uint8_t kBound = 0x01;
inline constexpr uint8_t kCompiled = 0x02;
inline constexpr uint8_t kHasEntry = 0x04;
} // namespace method_state

// One exception handler of a method body, as the verifier checked it: the caught type
// (null: any), the type of the scope its `newcatch` pushes (a catch type for the
// handler's variable, or Object without one), and its offsets from the code start.
struct CatchClause {
    Traits* exceptionType = nullptr;
    Traits* scopeType = nullptr;
    int32_t target = 0;
    int32_t from = 0;
    int32_t to = 0;
};

// A method's handler table: collected, `count` clauses after the count.
struct CatchClauseTable {
    int32_t count = 0;
    CatchClause clauses[1];

    // Room for `count` clauses after the table's header.
    static size_t bytesFor(uint32_t count) { return sizeof(CatchClauseTable) + sizeof(CatchClause) * (count - 1); }
};

// The atom invoker: the method's environment, the argument count and the arguments as
// atoms, the receiver first.
using AtomMethodProc = Atom (*)(MethodEnv* env, int32_t argc, Atom* argv);

class MethodInfo : public Gelmo::GCObject {
public:
    static constexpr int32_t kSynthesisedId = -1;

    // `infoPosition` is null for a synthesised method.
    MethodInfo(PoolObject* pool, const uint8_t* infoPosition, int32_t methodId, uint32_t flags);
    // A method outside any block's records, for code that only calls it through its
    // invoker or asks for its pool.
    MethodInfo() = default;
    explicit MethodInfo(PoolObject* pool)
        : m_pool(pool)
    {
    }

    PoolObject* pool() const { return m_pool; }
    const uint8_t* infoPosition() const { return m_infoPosition; }
    int32_t methodId() const { return m_methodId; }
    uint32_t flags() const { return m_flags; }
    bool hasFlag(uint32_t flag) const { return (m_flags & flag) != 0; }
    void setFlags(uint32_t flags) { m_flags |= flags; }
    void clearFlags(uint32_t flags) { m_flags &= ~flags; }
    uint8_t state() const { return m_state; }
    void setState(uint8_t bits) { m_state |= bits; }

    bool isNative() const { return hasFlag(method_flag::kNative); }
    bool isCompiled() const { return (m_state & method_state::kCompiled) != 0; }
    bool hasEntry() const { return (m_state & method_state::kHasEntry) != 0; }
    bool isBound() const { return (m_state & method_state::kBound) != 0; }

    // The declaring type, or for a function expression the type of its scope chain;
    // null when unbound.
    Traits* declaringTraits() const;
    uintptr_t declarer() const { return m_declarer; }

    // The activation type, or once its scope is set up, its scope type chain tagged
    // with the low bit; 0 without one.
    uintptr_t activation() const { return m_activation; }
    void setActivation(uintptr_t activation) { m_activation = activation; }

    // The position of the body record's max-stack field; null without a body. Every
    // read of the body (header, code and handler table) stays below `bodyEnd`: the end
    // of the block for a body the reader accepted, of its own bytes for one the system
    // writes itself.
    const uint8_t* bodyPosition() const { return static_cast<const uint8_t*>(m_implementation[0]); }
    const uint8_t* bodyEnd() const { return static_cast<const uint8_t*>(m_implementation[2]); }
    void setBodyPosition(const uint8_t* position, const uint8_t* end)
    {
        m_implementation[0] = position;
        m_implementation[2] = end;
    }
    // The handler table the verifier read from the body; null without handlers or
    // before the first verification.
    CatchClauseTable* exceptions() const
    {
        return static_cast<CatchClauseTable*>(const_cast<void*>(m_implementation[1]));
    }
    void setExceptions(CatchClauseTable* table) { m_implementation[1] = table; }

    // The execution manager's entry points and the native implementation words.
    const void* entry() const { return m_entry; }
    AtomMethodProc invoker() const { return m_invoker; }
    void setEntryPoints(const void* entry, AtomMethodProc invoker)
    {
        m_entry = entry;
        m_invoker = invoker;
    }
    const void* implementationWord(int index) const { return m_implementation[index]; }
    void setImplementationWord(int index, const void* word) { m_implementation[index] = word; }

    // --- Signature -------------------------------------------------------------

    // A new signature from the method record, cached weakly in the method. Without a
    // thrower no error is raised: unresolved type names give untyped parameters.
    MethodSignature* buildSignature(VerifyErrorThrower* thrower);
    // The cached signature, rebuilt without a thrower when it has been collected.
    MethodSignature* signature();
    // Resolves the signature once with errors raised, checks its figures and reports
    // it to the execution manager.
    void resolveTypes(VerifyErrorThrower* thrower);

    // --- Binding ---------------------------------------------------------------

    // False (and a warning in verbose mode) when the method is already bound.
    bool bindToTraits(Traits* declaringType);
    // Binds a function expression to the scope type chain it is made in and resolves
    // its types; VerifyError 1107 when the method is already bound.
    void bindAsFunctionExpression(ScopeTypeChain* scope, VerifyErrorThrower* thrower);

    // --- Names -----------------------------------------------------------------

    // The printable name: "P/get x", "Foo$cinit", "global$init", "MethodInfo-17".
    String* buildName(const Traits* declaringType);
    String* getName();
    // The name followed by "()", or "?()" when there is none.
    void formatName(OutputStream& out);

    // Public for the object model's tests, which install an invoker directly.
    AtomMethodProc m_invoker = nullptr;

private:
    const void* m_entry = nullptr;
    Gelmo::GCWeakRef* m_signature = nullptr;
    uintptr_t m_declarer = 0;
    uintptr_t m_activation = 0;
    PoolObject* m_pool = nullptr;
    const uint8_t* m_infoPosition = nullptr;
    int32_t m_methodId = kSynthesisedId;
    const void* m_implementation[3] = {};
    String* m_name = nullptr;
    uint32_t m_flags = 0;
    uint8_t m_state = 0;
};

} // namespace ovrik
