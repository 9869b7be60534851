// Method bodies written instruction by instruction for the verifier's tests: opcodes
// by their mnemonics, operands in their published encodings, labels that branches and
// `lookupswitch` cases name, and the handler table in either layout.
//
//     BodyAssembler a;
//     a.op(OP_getlocal0).op(OP_pushscope).at("loop").op(OP_label)
//      .branch(OP_jump, "loop");
//     Bytes body = a.body({.maxStack = 2, .localCount = 1});
//
// Branch offsets are resolved when the body is made: those of the conditional branches
// and `jump` relative to the next instruction, those of `lookupswitch` relative to the
// switch itself. A label names a code offset, not an instruction of its own.
#pragma once

#include "testsupport/AbcBytes.h"

#include "vm/core/Opcodes.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace ovrik::test {

inline Bytes s24(int32_t value)
{
    const uint32_t raw = uint32_t(value);
    return {uint8_t(raw), uint8_t(raw >> 8), uint8_t(raw >> 16)};
}

// The fields of a body record before its code.
struct BodyFigures {
    uint32_t maxStack = 1;
    uint32_t localCount = 1;
    uint32_t initScopeDepth = 0;
    uint32_t maxScopeDepth = 1;
};

// One handler: its range and target as labels, the caught type and the variable name as
// multiname indices (0: any type, no name).
struct HandlerSpec {
    std::string from;
    std::string to;
    std::string target;
    uint32_t type = 0;
    uint32_t name = 0;
};

class BodyAssembler {
public:
    BodyAssembler& op(Opcode opcode)
    {
        m_code.push_back(opcode);
        return *this;
    }
    // An opcode by number, for illegal and unassigned ones.
    BodyAssembler& raw(const Bytes& bytes)
    {
        m_code.insert(m_code.end(), bytes.begin(), bytes.end());
        return *this;
    }
    BodyAssembler& op(Opcode opcode, uint32_t operand)
    {
        const OperandForm form = opcodeInfo(opcode).form;
        op(opcode);
        return raw(form == OperandForm::U8 ? u8(uint8_t(operand)) : u30(operand));
    }
    BodyAssembler& op(Opcode opcode, uint32_t operand1, uint32_t operand2)
    {
        return op(opcode).raw(u30(operand1) + u30(operand2));
    }
    // Binds `name` to the current code offset.
    BodyAssembler& at(const std::string& name)
    {
        m_labels[name] = offset();
        return *this;
    }
    // A conditional branch or `jump` to `target`.
    BodyAssembler& branch(Opcode opcode, const std::string& target)
    {
        op(opcode);
        m_fixups.push_back({offset(), offset() + 3, target});
        return raw(s24(0));
    }
    // A branch whose offset is given as it is encoded.
    BodyAssembler& branchBy(Opcode opcode, int32_t offsetFromNext) { return op(opcode).raw(s24(offsetFromNext)); }
    BodyAssembler& lookupswitch(const std::string& defaultTarget, const std::vector<std::string>& cases)
    {
        const int32_t base = offset();
        op(OP_lookupswitch);
        m_fixups.push_back({offset(), base, defaultTarget});
        raw(s24(0)).raw(u30(uint32_t(cases.size() - 1)));
        for (const std::string& target : cases) {
            m_fixups.push_back({offset(), base, target});
            raw(s24(0));
        }
        return *this;
    }
    BodyAssembler& handler(HandlerSpec entry)
    {
        m_handlers.push_back(std::move(entry));
        return *this;
    }

    int32_t offset() const { return int32_t(m_code.size()); }
    int32_t labelOffset(const std::string& name) const { return m_labels.at(name); }

    Bytes code() const
    {
        Bytes code = m_code;
        for (const Fixup& f : m_fixups) {
            const Bytes value = s24(m_labels.at(f.target) - f.base);
            std::copy(value.begin(), value.end(), code.begin() + f.at);
        }
        return code;
    }

    // The handler table: the count, then per handler from, to, target, type and, unless
    // `withNames` is false (blocks of version 46.15), the variable name.
    Bytes handlerTable(bool withNames = true) const
    {
        Bytes out = u30(uint32_t(m_handlers.size()));
        for (const HandlerSpec& h : m_handlers) {
            out = out + u30(uint32_t(m_labels.at(h.from))) + u30(uint32_t(m_labels.at(h.to))) +
                  u30(uint32_t(m_labels.at(h.target))) + u30(h.type);
            if (withNames)
                out = out + u30(h.name);
        }
        return out;
    }

    // The body record after its method index: figures, code, handler table and an empty
    // activation trait list.
    Bytes body(BodyFigures figures = {}, bool withNames = true) const
    {
        const Bytes bytes = code();
        return u30(figures.maxStack) + u30(figures.localCount) + u30(figures.initScopeDepth) +
               u30(figures.maxScopeDepth) + u30(uint32_t(bytes.size())) + bytes + handlerTable(withNames) + u30(0);
    }

private:
    struct Fixup {
        int32_t at;   // where the s24 goes
        int32_t base; // what it is relative to
        std::string target;
    };

    Bytes m_code;
    std::map<std::string, int32_t> m_labels;
    std::vector<Fixup> m_fixups;
    std::vector<HandlerSpec> m_handlers;
};

} // namespace ovrik::test
