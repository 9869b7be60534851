// A method's resolved types and frame figures, built from its method record.
//
// Layout: the fixed fields, then one type per parameter with the receiver first, then
// the default-value atoms of the optional parameters.
#pragma once

#include "vm/core/Atom.h"

#include "memory/GCObject.h"

#include <cstdint>

namespace ovrik {

class Traits;

class MethodSignature : public Gelmo::GCObject {
public:
    // A signature for `paramCount` parameters with room for `defaultRoom` defaults.
    static MethodSignature* create(Gelmo::GC* gc, uint32_t paramCount, uint32_t defaultRoom);

    Traits* returnType() const { return m_returnType; }
    const uint8_t* codeStart() const { return m_codeStart; }
    uint32_t paramCount() const { return m_paramCount; }
    uint32_t optionalCount() const { return m_optionalCount; }
    uint32_t requiredCount() const { return m_paramCount - m_optionalCount; }
    // Bytes of the argument area of a typed call: a word per value, eight bytes for a
    // Number, receiver included (32-bit words: the calling convention's own figure).
    uint32_t argAreaSize() const { return m_argAreaSize; }
    uint32_t maxStack() const { return m_maxStack; }
    uint32_t localCount() const { return m_localCount; }
    // Max scope depth minus init scope depth: negative in a corrupt body.
    int64_t scopeDepth() const { return m_scopeDepth; }
    // (max stack + locals + scope depth + 1), rounded down to even.
    int64_t frameSize() const { return (int64_t(m_maxStack) + m_localCount + m_scopeDepth + 1) & ~int64_t(1); }
    bool isNative() const { return m_native; }
    bool acceptsExtraArguments() const { return m_acceptsExtraArgs; }

    // Parameter 0 is the receiver.
    Traits* paramType(uint32_t index) const { return types()[index]; }
    Traits* receiverType() const { return types()[0]; }
    // Default of optional parameter `index` (0 = the first optional one).
    Atom defaultValue(uint32_t index) const { return defaults()[index]; }

private:
    friend class MethodInfo;

    MethodSignature(uint32_t paramCount, uint32_t defaultRoom)
        : m_paramCount(paramCount)
        , m_defaultRoom(defaultRoom)
    {
    }

    Traits** types() const { return reinterpret_cast<Traits**>(const_cast<MethodSignature*>(this) + 1); }
    Atom* defaults() const { return reinterpret_cast<Atom*>(types() + m_paramCount + 1); }

    Traits* m_returnType = nullptr;
    const uint8_t* m_codeStart = nullptr;
    uint32_t m_paramCount = 0;
    uint32_t m_optionalCount = 0;
    uint32_t m_argAreaSize = 0;
    uint32_t m_maxStack = 0;
    uint32_t m_localCount = 0;
    int64_t m_scopeDepth = 0;
    uint32_t m_defaultRoom = 0;
    bool m_native = false;
    bool m_acceptsExtraArgs = false;
};

static_assert(sizeof(MethodSignature) % sizeof(void*) == 0, "the type array follows the fields");

} // namespace ovrik
