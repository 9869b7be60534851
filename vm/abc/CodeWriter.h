// The code writers the verifier feeds: every checked instruction, with the types the
// verifier inferred for it, goes down a chain of writers, each of which consumes the
// stream or notes what it needs and passes it on.
//
// The plain `CodeWriter` does nothing with any call; it ends every chain, since no code
// is generated from the stream. `NullWriter` passes every call to its next writer.
// `ScopeWriter` records the scope type chains of the closures, classes and activations
// a verified method creates, so that the inner methods are later verified against the
// scopes they will really see.
//
// Calling order within one pass: `beginMethod`; then per block an optional
// `beginBlock`, and per instruction `beforeOp`, any `emitNullCheck` and `emitCoercion`,
// at most two emitting calls, `afterOp`; finally `endMethod`. The verifier's owner
// calls `abandon` on the chain when verification fails.
#pragma once

#include <cstdint>

namespace ovrik {

class CodegenDriver;
class FrameState;
class MethodInfo;
class ScopeTypeChain;
class Traits;
class VerifyErrorThrower;

// The scope chain a method is verified and run under: its declaring type's declaring
// scope, or the chain a function expression is bound to; null while there is none.
ScopeTypeChain* declaringScopeOf(const MethodInfo* method);

// What code writers may ask the verifier: its block states and handler ranges.
class CodegenDriver {
public:
    virtual ~CodegenDriver() = default;
    // The lowest address where a handler's range begins and the highest where one
    // ends; null until the handler table has been read.
    virtual const uint8_t* handlerRangeStart() const = 0;
    virtual const uint8_t* handlerRangeEnd() const = 0;
    virtual bool hasStateAt(const uint8_t* pc) const = 0;
    virtual int32_t stateCount() const = 0;
    // Whether an instruction inside some handler's range has produced an exception edge.
    virtual bool handlersReached() const = 0;
    // The block state that starts at `pc`, or null.
    virtual FrameState* stateAt(const uint8_t* pc) const = 0;
};

class CodeWriter {
public:
    virtual ~CodeWriter() = default;

    // An instruction without a written operand; `type` is a result or operand type, or
    // null.
    virtual void emitOp(FrameState*, const uint8_t* /*pc*/, uint8_t /*opcode*/, Traits* /*type*/) {}
    virtual void emitOpWithOperand(FrameState*, const uint8_t* /*pc*/, uint8_t /*opcode*/, uint32_t /*operand*/,
                                   Traits* /*type*/)
    {
    }
    virtual void emitOpWithTwoOperands(FrameState*, const uint8_t* /*pc*/, uint8_t /*opcode*/, uint32_t /*operand1*/,
                                       uint32_t /*operand2*/, Traits* /*type*/)
    {
    }
    // A direct call of a known method.
    virtual void emitMethodCall(FrameState*, const uint8_t* /*pc*/, uint8_t /*opcode*/, MethodInfo* /*method*/,
                                uint32_t /*dispatchIndex*/, uint32_t /*argc*/, Traits* /*type*/)
    {
    }
    // Removes the stack entry below the top.
    virtual void emitDropSecond(FrameState*, const uint8_t* /*pc*/) {}
    virtual void emitNullCheck(FrameState*, int32_t /*slot*/) {}
    virtual void emitCoercion(FrameState*, int32_t /*slot*/, Traits* /*type*/) {}
    // Once per pass, after the entry state is built.
    virtual void beginMethod(FrameState*, const uint8_t* /*codeStart*/, CodegenDriver*) {}
    virtual void endMethod(FrameState*) {}
    virtual void beginBlock(FrameState*) {}
    virtual void afterOp(FrameState*, const uint8_t* /*pc*/, uint8_t /*opcode*/) {}
    virtual void beforeOp(FrameState*, const uint8_t* /*pc*/) {}
    virtual void abandon() {}
};

class NullWriter : public CodeWriter {
public:
    explicit NullWriter(CodeWriter* next)
        : m_next(next)
    {
    }

    void emitOp(FrameState* state, const uint8_t* pc, uint8_t opcode, Traits* type) override
    {
        m_next->emitOp(state, pc, opcode, type);
    }
    void emitOpWithOperand(FrameState* state, const uint8_t* pc, uint8_t opcode, uint32_t operand,
                           Traits* type) override
    {
        m_next->emitOpWithOperand(state, pc, opcode, operand, type);
    }
    void emitOpWithTwoOperands(FrameState* state, const uint8_t* pc, uint8_t opcode, uint32_t operand1,
                               uint32_t operand2, Traits* type) override
    {
        m_next->emitOpWithTwoOperands(state, pc, opcode, operand1, operand2, type);
    }
    void emitMethodCall(FrameState* state, const uint8_t* pc, uint8_t opcode, MethodInfo* method,
                        uint32_t dispatchIndex, uint32_t argc, Traits* type) override
    {
        m_next->emitMethodCall(state, pc, opcode, method, dispatchIndex, argc, type);
    }
    void emitDropSecond(FrameState* state, const uint8_t* pc) override { m_next->emitDropSecond(state, pc); }
    void emitNullCheck(FrameState* state, int32_t slot) override { m_next->emitNullCheck(state, slot); }
    void emitCoercion(FrameState* state, int32_t slot, Traits* type) override
    {
        m_next->emitCoercion(state, slot, type);
    }
    void beginMethod(FrameState* state, const uint8_t* codeStart, CodegenDriver* driver) override
    {
        m_next->beginMethod(state, codeStart, driver);
    }
    void endMethod(FrameState* state) override { m_next->endMethod(state); }
    void beginBlock(FrameState* state) override { m_next->beginBlock(state); }
    void afterOp(FrameState* state, const uint8_t* pc, uint8_t opcode) override { m_next->afterOp(state, pc, opcode); }
    void beforeOp(FrameState* state, const uint8_t* pc) override { m_next->beforeOp(state, pc); }
    void abandon() override { m_next->abandon(); }

protected:
    CodeWriter* next() const { return m_next; }

private:
    CodeWriter* m_next;
};

class Verifier;

// Records the scope chains of `newactivation`, `newfunction` and `newclass`, in the
// emit pass, before it passes the call on.
class ScopeWriter final : public NullWriter {
public:
    ScopeWriter(CodeWriter* next, MethodInfo* method, VerifyErrorThrower* toplevel, Verifier* driver)
        : NullWriter(next)
        , m_method(method)
        , m_toplevel(toplevel)
        , m_driver(driver)
    {
    }

    void emitOp(FrameState* state, const uint8_t* pc, uint8_t opcode, Traits* type) override;
    void emitOpWithOperand(FrameState* state, const uint8_t* pc, uint8_t opcode, uint32_t operand,
                           Traits* type) override;

private:
    void recordActivationChain();
    void recordFunctionChain(FrameState* state, uint32_t methodIndex);
    void recordClassChain(FrameState* state, Traits* classTraits);

    MethodInfo* m_method;
    VerifyErrorThrower* m_toplevel;
    Verifier* m_driver;
};

} // namespace ovrik
