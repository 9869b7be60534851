#include "vm/abc/InstructionPrinter.h"

#include "vm/abc/PoolObject.h"
#include "vm/core/Opcodes.h"
#include "vm/core/PrintWriter.h"

#include <cstdio>
#include <string>

namespace ovrik {
namespace {

enum class OperandMeaning : uint8_t { Number, String, Multiname, Int, Uint, Double };

OperandMeaning meaningOf(uint8_t opcode)
{
    switch (opcode) {
    case OP_pushstring:
    case OP_debugfile:
    case OP_dxns:
        return OperandMeaning::String;
    case OP_pushint:
        return OperandMeaning::Int;
    case OP_pushuint:
        return OperandMeaning::Uint;
    case OP_pushdouble:
        return OperandMeaning::Double;
    case OP_getsuper:
    case OP_setsuper:
    case OP_getdescendants:
    case OP_findpropstrict:
    case OP_findproperty:
    case OP_finddef:
    case OP_getlex:
    case OP_setproperty:
    case OP_getproperty:
    case OP_initproperty:
    case OP_deleteproperty:
    case OP_coerce:
    case OP_astype:
    case OP_istype:
    case OP_callsuper:
    case OP_callproperty:
    case OP_constructprop:
    case OP_callproplex:
    case OP_callsupervoid:
    case OP_callpropvoid:
        return OperandMeaning::Multiname;
    default:
        return OperandMeaning::Number;
    }
}

void printOperand(PrintWriter& out, PoolObject* pool, OperandMeaning meaning, uint32_t index)
{
    out.writeChar(U' ');
    switch (meaning) {
    case OperandMeaning::String:
        if (pool && index < pool->stringCount()) {
            out.writeChar(U'"');
            out.writeString(pool->getStringAt(index));
            out.writeChar(U'"');
            return;
        }
        break;
    case OperandMeaning::Multiname:
        if (pool && index != 0 && index < pool->multinameCount()) {
            const std::string name = pool->printMultiname(index);
            out.writeBytes(name.data(), name.size());
            return;
        }
        break;
    case OperandMeaning::Int:
        if (pool && index < pool->intCount()) {
            out.writeInt(pool->intAt(index));
            return;
        }
        break;
    case OperandMeaning::Uint:
        if (pool && index < pool->uintCount()) {
            out.writeUInt(pool->uintAt(index));
            return;
        }
        break;
    case OperandMeaning::Double:
        if (pool && index < pool->doubleCount()) {
            char text[32];
            std::snprintf(text, sizeof text, "%.17g", pool->doubleAt(index));
            out.writeCString(text);
            return;
        }
        break;
    case OperandMeaning::Number:
        break;
    }
    out.writeUInt(index);
}

void printTarget(PrintWriter& out, const char* prefix, int64_t target)
{
    out.writeCString(prefix);
    out.writeInt(target);
}

} // namespace

void printInstruction(PrintWriter& out, const uint8_t* pc, const uint8_t* codeEnd, uint8_t opcode, int32_t offset,
                      PoolObject* pool)
{
    const OpcodeInfo& info = opcodeInfo(opcode);
    if (*info.name)
        out.writeCString(info.name);
    else {
        out.writeCString("op_");
        out.writeUInt(opcode);
    }
    InstructionOperands ops;
    if (pc >= codeEnd || !readOperands(pc, codeEnd, ops))
        return;
    const int64_t next = offset + (ops.next - pc);
    switch (info.form) {
    case OperandForm::None:
        break;
    case OperandForm::U30:
        printOperand(out, pool, meaningOf(opcode), ops.imm30);
        break;
    case OperandForm::U30U30:
        printOperand(out, pool, meaningOf(opcode), ops.imm30);
        printOperand(out, pool, OperandMeaning::Number, ops.imm30b);
        break;
    case OperandForm::S24:
        printTarget(out, " ", next + ops.imm24);
        break;
    case OperandForm::U8:
        out.writeChar(U' ');
        out.writeUInt(ops.imm8);
        break;
    case OperandForm::LookupSwitch:
        printTarget(out, " default:", int64_t(offset) + ops.imm24);
        out.writeCString(" maxcase:");
        out.writeUInt(ops.imm30);
        for (uint32_t i = 0; i <= ops.imm30; ++i)
            printTarget(out, " ", int64_t(offset) + lookupswitchCaseOffset(ops, i));
        break;
    case OperandForm::Debug:
        out.writeChar(U' ');
        out.writeUInt(ops.imm8);
        printOperand(out, pool, OperandMeaning::String, ops.imm30);
        out.writeChar(U' ');
        out.writeInt(ops.imm24);
        out.writeChar(U' ');
        out.writeUInt(ops.imm30b);
        break;
    }
}

} // namespace ovrik
