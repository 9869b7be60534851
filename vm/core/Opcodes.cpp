#include "vm/core/Opcodes.h"

#include "vm/core/AbcBytes.h"
#include "platform/Assert.h"

#include <array>
#include <cstddef>

namespace ovrik {
namespace {

constexpr int8_t operandCountOf(OperandForm form)
{
    switch (form) {
    case OperandForm::None:
        return 0;
    case OperandForm::U30:
    case OperandForm::S24:
    case OperandForm::U8:
        return 1;
    case OperandForm::U30U30:
    case OperandForm::LookupSwitch: // the default offset and the case count; the table follows
        return 2;
    case OperandForm::Debug:
        return 4;
    }
    return 0;
}

constexpr OpcodeInfo describe(OperandForm form, OpcodeUse use, int8_t stackEffect, const char* name)
{
    return OpcodeInfo{
        .operandCount = use == OpcodeUse::Illegal ? int8_t(-1) : operandCountOf(form),
        .canThrow = use == OpcodeUse::Throws,
        .stackEffect = stackEffect,
        .form = form,
        .name = name,
    };
}

constexpr std::array<OpcodeInfo, 256> buildTable()
{
    std::array<OpcodeInfo, 256> table{};
#define OVRIK_OPCODE_ROW(code, mnemonic, form, use, stack) \
    table[code] = describe(OperandForm::form, OpcodeUse::use, stack, #mnemonic);
    OVRIK_FOR_EACH_OPCODE(OVRIK_OPCODE_ROW)
#undef OVRIK_OPCODE_ROW
    return table;
}

// Bytes left between `p` and `end`, without forming a pointer past `end`.
size_t remaining(const uint8_t* p, const uint8_t* end)
{
    return p < end ? size_t(end - p) : 0;
}

bool readS24(const uint8_t*& p, const uint8_t* end, int32_t& value)
{
    if (remaining(p, end) < 3)
        return false;
    value = decodeS24(p);
    p += 3;
    return true;
}

bool readU8(const uint8_t*& p, const uint8_t* end, uint8_t& value)
{
    if (remaining(p, end) < 1)
        return false;
    value = *p++;
    return true;
}

bool readLookupSwitch(const uint8_t*& p, const uint8_t* end, InstructionOperands& out)
{
    if (!readS24(p, end, out.imm24) || !decodeVarU32(p, end, out.imm30))
        return false;
    // The case count is checked against the bytes left before it is used, so a huge
    // count cannot make the table end wrap around.
    const uint64_t tableBytes = 3 * (uint64_t(out.imm30) + 1);
    if (remaining(p, end) < tableBytes)
        return false;
    p += tableBytes;
    return true;
}

bool readDebug(const uint8_t*& p, const uint8_t* end, InstructionOperands& out)
{
    uint8_t reg = 0;
    if (!readU8(p, end, out.imm8) || !decodeVarU32(p, end, out.imm30) || !readU8(p, end, reg)
        || !decodeVarU32(p, end, out.imm30b))
        return false;
    out.imm24 = reg;
    return true;
}

} // namespace

// Built at compile time from the opcode list, so a malformed row fails the build.
constexpr std::array<OpcodeInfo, 256> kOpcodeTable = buildTable();

bool readOperands(const uint8_t* pc, const uint8_t* end, InstructionOperands& out)
{
    TARMO_ASSERT(pc < end);
    out = InstructionOperands{};
    const uint8_t* p = pc + 1;
    bool complete = true;
    switch (kOpcodeTable[*pc].form) {
    case OperandForm::None:
        break;
    case OperandForm::U30:
        complete = decodeVarU32(p, end, out.imm30);
        break;
    case OperandForm::U30U30:
        complete = decodeVarU32(p, end, out.imm30) && decodeVarU32(p, end, out.imm30b);
        break;
    case OperandForm::S24:
        complete = readS24(p, end, out.imm24);
        break;
    case OperandForm::U8:
        complete = readU8(p, end, out.imm8);
        break;
    case OperandForm::LookupSwitch:
        complete = readLookupSwitch(p, end, out);
        break;
    case OperandForm::Debug:
        complete = readDebug(p, end, out);
        break;
    }
    if (!complete)
        return false;
    out.next = p;
    return true;
}

int32_t lookupswitchCaseOffset(const InstructionOperands& ops, uint32_t index)
{
    TARMO_ASSERT(index <= ops.imm30);
    const uint8_t* table = ops.next - 3 * (size_t(ops.imm30) + 1);
    return decodeS24(table + 3 * size_t(index));
}

} // namespace ovrik
