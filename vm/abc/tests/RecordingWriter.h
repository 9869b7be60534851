// A code writer that logs every call it gets with its arguments, one line per call:
// "beforeOp 3", "emitOp 3 pushbyte int", "emitCoercion 2 Boolean", ... Code addresses
// are printed as offsets from the code start `beginMethod` passes.
#pragma once

#include "vm/abc/CodeWriter.h"
#include "vm/abc/Verifier.h"
#include "vm/core/Opcodes.h"

#include <string>
#include <vector>

namespace ovrik::test {

class RecordingWriter final : public CodeWriter {
public:
    void emitOp(FrameState*, const uint8_t* pc, uint8_t opcode, Traits* type) override
    {
        log("emitOp " + at(pc) + " " + name(opcode) + " " + Verifier::typeName(type));
    }
    void emitOpWithOperand(FrameState*, const uint8_t* pc, uint8_t opcode, uint32_t operand, Traits* type) override
    {
        log("emitOpWithOperand " + at(pc) + " " + name(opcode) + " " + std::to_string(int32_t(operand)) + " " +
            Verifier::typeName(type));
    }
    void emitOpWithTwoOperands(FrameState*, const uint8_t* pc, uint8_t opcode, uint32_t operand1, uint32_t operand2,
                               Traits* type) override
    {
        log("emitOpWithTwoOperands " + at(pc) + " " + name(opcode) + " " + std::to_string(operand1) + " " +
            std::to_string(operand2) + " " + Verifier::typeName(type));
    }
    void emitMethodCall(FrameState*, const uint8_t* pc, uint8_t opcode, MethodInfo*, uint32_t dispatchIndex,
                        uint32_t argc, Traits* type) override
    {
        log("emitMethodCall " + at(pc) + " " + name(opcode) + " " + std::to_string(dispatchIndex) + " " +
            std::to_string(argc) + " " + Verifier::typeName(type));
    }
    void emitDropSecond(FrameState*, const uint8_t* pc) override { log("emitDropSecond " + at(pc)); }
    void emitNullCheck(FrameState*, int32_t slot) override { log("emitNullCheck " + std::to_string(slot)); }
    void emitCoercion(FrameState*, int32_t slot, Traits* type) override
    {
        log("emitCoercion " + std::to_string(slot) + " " + Verifier::typeName(type));
    }
    void beginMethod(FrameState*, const uint8_t* codeStart, CodegenDriver* driver) override
    {
        m_codeStart = codeStart;
        this->driver = driver;
        log("beginMethod");
    }
    void endMethod(FrameState* state) override
    {
        statesAtEnd = driver->stateCount();
        log("endMethod " + at(state->position));
    }
    void beginBlock(FrameState* state) override { log("beginBlock " + at(state->position)); }
    void afterOp(FrameState*, const uint8_t* pc, uint8_t opcode) override
    {
        log("afterOp " + at(pc) + " " + name(opcode));
    }
    void beforeOp(FrameState*, const uint8_t* pc) override { log("beforeOp " + at(pc)); }
    void abandon() override { log("abandon"); }

    // The calls whose line starts with `prefix`.
    std::vector<std::string> linesStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& line : lines) {
            if (line.rfind(prefix, 0) == 0)
                out.push_back(line);
        }
        return out;
    }

    // What the writer got between `beforeOp` and `afterOp` of the instruction at code
    // offset `at` (the last pass's).
    std::vector<std::string> linesOf(int32_t at) const
    {
        std::vector<std::string> out;
        const std::string before = "beforeOp " + std::to_string(at);
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i] != before)
                continue;
            out.clear();
            for (++i; i < lines.size() && lines[i].rfind("afterOp ", 0) != 0; ++i)
                out.push_back(lines[i]);
        }
        return out;
    }

    std::vector<std::string> lines;
    // The driver of the last pass, valid while it runs, and its block count at the end.
    CodegenDriver* driver = nullptr;
    int32_t statesAtEnd = -1;

private:
    void log(std::string line) { lines.push_back(std::move(line)); }
    std::string at(const uint8_t* pc) const { return std::to_string(pc - m_codeStart); }
    static std::string name(uint8_t opcode) { return opcodeInfo(opcode).name; }

    const uint8_t* m_codeStart = nullptr;
};

} // namespace ovrik::test
