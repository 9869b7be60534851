// The ABC instruction set: the opcode table and the instruction operand reader.
//
// Each of the 256 opcodes has an operand count (-1 for a number that is not a legal
// instruction of a method body), a flag telling whether executing it can throw (which
// decides the verifier's exception edges), its stack effect and its published mnemonic.
// A few opcodes are illegal in a method body yet have names, because the verifier
// writes them to its code writers itself.
#pragma once

#include <array>
#include <cstdint>

namespace ovrik {

// How an instruction's operands are encoded after its opcode byte.
enum class OperandForm : uint8_t {
    None,
    U30,          // one u30
    U30U30,       // two u30
    S24,          // a branch offset, relative to the address after the instruction
    U8,           // one byte
    LookupSwitch, // s24 default, u30 case count n, then n + 1 s24 case offsets
    Debug,        // u8 debug type, u30 name index, u8 register, u30 extra
};

// Whether an opcode may appear in a method body, and whether it can throw there.
enum class OpcodeUse : uint8_t {
    Illegal,  // not legal in a method body (internal, or unassigned)
    NoThrow,  // legal, never throws
    Throws,   // legal, may throw
};

// X(opcode, mnemonic, operand form, use, stack effect)
//
// The stack effect is the number of values pushed minus the number popped, for an
// instruction whose argument count and run-time name parts are zero: a call with argc
// arguments and a property access whose multiname takes its namespace or name from the
// stack pop that many values more.
#define OVRIK_FOR_EACH_OPCODE(X)                                  \
    X(0x01, bkpt, None, NoThrow, 0)                               \
    X(0x02, nop, None, NoThrow, 0)                                \
    X(0x03, throw, None, Throws, -1)                              \
    X(0x04, getsuper, U30, Throws, 0)                             \
    X(0x05, setsuper, U30, Throws, -2)                            \
    X(0x06, dxns, U30, Throws, 0)                                 \
    X(0x07, dxnslate, None, Throws, -1)                           \
    X(0x08, kill, U30, NoThrow, 0)                                \
    X(0x09, label, None, NoThrow, 0)                              \
    X(0x0C, ifnlt, S24, Throws, -2)                               \
    X(0x0D, ifnle, S24, Throws, -2)                               \
    X(0x0E, ifngt, S24, Throws, -2)                               \
    X(0x0F, ifnge, S24, Throws, -2)                               \
    X(0x10, jump, S24, NoThrow, 0)                                \
    X(0x11, iftrue, S24, NoThrow, -1)                             \
    X(0x12, iffalse, S24, NoThrow, -1)                            \
    X(0x13, ifeq, S24, Throws, -2)                                \
    X(0x14, ifne, S24, Throws, -2)                                \
    X(0x15, iflt, S24, Throws, -2)                                \
    X(0x16, ifle, S24, Throws, -2)                                \
    X(0x17, ifgt, S24, Throws, -2)                                \
    X(0x18, ifge, S24, Throws, -2)                                \
    X(0x19, ifstricteq, S24, NoThrow, -2)                         \
    X(0x1A, ifstrictne, S24, NoThrow, -2)                         \
    X(0x1B, lookupswitch, LookupSwitch, NoThrow, -1)              \
    X(0x1C, pushwith, None, NoThrow, -1)                          \
    X(0x1D, popscope, None, NoThrow, 0)                           \
    X(0x1E, nextname, None, Throws, -1)                           \
    X(0x1F, hasnext, None, Throws, -1)                            \
    X(0x20, pushnull, None, NoThrow, 1)                           \
    X(0x21, pushundefined, None, NoThrow, 1)                      \
    X(0x23, nextvalue, None, Throws, -1)                          \
    X(0x24, pushbyte, U8, NoThrow, 1)                             \
    X(0x25, pushshort, U30, NoThrow, 1)                           \
    X(0x26, pushtrue, None, NoThrow, 1)                           \
    X(0x27, pushfalse, None, NoThrow, 1)                          \
    X(0x28, pushnan, None, NoThrow, 1)                            \
    X(0x29, pop, None, NoThrow, -1)                               \
    X(0x2A, dup, None, NoThrow, 1)                                \
    X(0x2B, swap, None, NoThrow, 0)                               \
    X(0x2C, pushstring, U30, NoThrow, 1)                          \
    X(0x2D, pushint, U30, NoThrow, 1)                             \
    X(0x2E, pushuint, U30, NoThrow, 1)                            \
    X(0x2F, pushdouble, U30, NoThrow, 1)                          \
    X(0x30, pushscope, None, NoThrow, -1)                         \
    X(0x31, pushnamespace, U30, NoThrow, 1)                       \
    X(0x32, hasnext2, U30U30, Throws, 1)                          \
    X(0x33, lix8, None, Illegal, 0)                               \
    X(0x34, lix16, None, Illegal, 0)                              \
    X(0x35, li8, None, Throws, 0)                                 \
    X(0x36, li16, None, Throws, 0)                                \
    X(0x37, li32, None, Throws, 0)                                \
    X(0x38, lf32, None, Throws, 0)                                \
    X(0x39, lf64, None, Throws, 0)                                \
    X(0x3A, si8, None, Throws, -2)                                \
    X(0x3B, si16, None, Throws, -2)                               \
    X(0x3C, si32, None, Throws, -2)                               \
    X(0x3D, sf32, None, Throws, -2)                               \
    X(0x3E, sf64, None, Throws, -2)                               \
    X(0x40, newfunction, U30, Throws, 1)                          \
    X(0x41, call, U30, Throws, -1)                                \
    X(0x42, construct, U30, Throws, 0)                            \
    X(0x43, callmethod, U30U30, Throws, 0)                        \
    X(0x44, callstatic, U30U30, Throws, 0)                        \
    X(0x45, callsuper, U30U30, Throws, 0)                         \
    X(0x46, callproperty, U30U30, Throws, 0)                      \
    X(0x47, returnvoid, None, NoThrow, 0)                         \
    X(0x48, returnvalue, None, Throws, -1)                        \
    X(0x49, constructsuper, U30, Throws, -1)                      \
    X(0x4A, constructprop, U30U30, Throws, 0)                     \
    X(0x4B, callsuperid, None, Illegal, 0)                        \
    X(0x4C, callproplex, U30U30, Throws, 0)                       \
    X(0x4D, callinterface, None, Illegal, 0)                      \
    X(0x4E, callsupervoid, U30U30, Throws, -1)                    \
    X(0x4F, callpropvoid, U30U30, Throws, -1)                     \
    X(0x50, sxi1, None, NoThrow, 0)                               \
    X(0x51, sxi8, None, NoThrow, 0)                               \
    X(0x52, sxi16, None, NoThrow, 0)                              \
    X(0x53, applytype, U30, Throws, 0)                            \
    X(0x55, newobject, U30, Throws, 1)                            \
    X(0x56, newarray, U30, Throws, 1)                             \
    X(0x57, newactivation, None, Throws, 1)                       \
    X(0x58, newclass, U30, Throws, 0)                             \
    X(0x59, getdescendants, U30, Throws, 0)                       \
    X(0x5A, newcatch, U30, Throws, 1)                             \
    X(0x5B, findpropglobalstrict, U30, Illegal, 1)                \
    X(0x5C, findpropglobal, U30, Illegal, 1)                      \
    X(0x5D, findpropstrict, U30, Throws, 1)                       \
    X(0x5E, findproperty, U30, Throws, 1)                         \
    X(0x5F, finddef, U30, Throws, 1)                              \
    X(0x60, getlex, U30, Throws, 1)                               \
    X(0x61, setproperty, U30, Throws, -2)                         \
    X(0x62, getlocal, U30, NoThrow, 1)                            \
    X(0x63, setlocal, U30, NoThrow, -1)                           \
    X(0x64, getglobalscope, None, NoThrow, 1)                     \
    X(0x65, getscopeobject, U8, NoThrow, 1)                       \
    X(0x66, getproperty, U30, Throws, 0)                          \
    X(0x67, getouterscope, U30, NoThrow, 1)                       \
    X(0x68, initproperty, U30, Throws, -2)                        \
    X(0x6A, deleteproperty, U30, Throws, 0)                       \
    X(0x6C, getslot, U30, Throws, 0)                              \
    X(0x6D, setslot, U30, Throws, -2)                             \
    X(0x6E, getglobalslot, U30, NoThrow, 1)                       \
    X(0x6F, setglobalslot, U30, NoThrow, -1)                      \
    X(0x70, convert_s, None, Throws, 0)                           \
    X(0x71, esc_xelem, None, Throws, 0)                           \
    X(0x72, esc_xattr, None, Throws, 0)                           \
    X(0x73, convert_i, None, Throws, 0)                           \
    X(0x74, convert_u, None, Throws, 0)                           \
    X(0x75, convert_d, None, Throws, 0)                           \
    X(0x76, convert_b, None, Throws, 0)                           \
    X(0x77, convert_o, None, Throws, 0)                           \
    X(0x78, checkfilter, None, Throws, 0)                         \
    X(0x80, coerce, U30, Throws, 0)                               \
    X(0x81, coerce_b, None, Throws, 0)                            \
    X(0x82, coerce_a, None, Throws, 0)                            \
    X(0x83, coerce_i, None, Throws, 0)                            \
    X(0x84, coerce_d, None, Throws, 0)                            \
    X(0x85, coerce_s, None, Throws, 0)                            \
    X(0x86, astype, U30, Throws, 0)                               \
    X(0x87, astypelate, None, Throws, -1)                         \
    X(0x88, coerce_u, None, Throws, 0)                            \
    X(0x89, coerce_o, None, Throws, 0)                            \
    X(0x90, negate, None, Throws, 0)                              \
    X(0x91, increment, None, Throws, 0)                           \
    X(0x92, inclocal, U30, Throws, 0)                             \
    X(0x93, decrement, None, Throws, 0)                           \
    X(0x94, declocal, U30, Throws, 0)                             \
    X(0x95, typeof, None, NoThrow, 0)                             \
    X(0x96, not, None, NoThrow, 0)                                \
    X(0x97, bitnot, None, Throws, 0)                              \
    X(0xA0, add, None, Throws, -1)                                \
    X(0xA1, subtract, None, Throws, -1)                           \
    X(0xA2, multiply, None, Throws, -1)                           \
    X(0xA3, divide, None, Throws, -1)                             \
    X(0xA4, modulo, None, Throws, -1)                             \
    X(0xA5, lshift, None, Throws, -1)                             \
    X(0xA6, rshift, None, Throws, -1)                             \
    X(0xA7, urshift, None, Throws, -1)                            \
    X(0xA8, bitand, None, Throws, -1)                             \
    X(0xA9, bitor, None, Throws, -1)                              \
    X(0xAA, bitxor, None, Throws, -1)                             \
    X(0xAB, equals, None, Throws, -1)                             \
    X(0xAC, strictequals, None, Throws, -1)                       \
    X(0xAD, lessthan, None, Throws, -1)                           \
    X(0xAE, lessequals, None, Throws, -1)                         \
    X(0xAF, greaterthan, None, Throws, -1)                        \
    X(0xB0, greaterequals, None, Throws, -1)                      \
    X(0xB1, instanceof, None, Throws, -1)                         \
    X(0xB2, istype, U30, Throws, 0)                               \
    X(0xB3, istypelate, None, Throws, -1)                         \
    X(0xB4, in, None, Throws, -1)                                 \
    X(0xC0, increment_i, None, Throws, 0)                         \
    X(0xC1, decrement_i, None, Throws, 0)                         \
    X(0xC2, inclocal_i, U30, Throws, 0)                           \
    X(0xC3, declocal_i, U30, Throws, 0)                           \
    X(0xC4, negate_i, None, Throws, 0)                            \
    X(0xC5, add_i, None, Throws, -1)                              \
    X(0xC6, subtract_i, None, Throws, -1)                         \
    X(0xC7, multiply_i, None, Throws, -1)                         \
    X(0xD0, getlocal0, None, NoThrow, 1)                          \
    X(0xD1, getlocal1, None, NoThrow, 1)                          \
    X(0xD2, getlocal2, None, NoThrow, 1)                          \
    X(0xD3, getlocal3, None, NoThrow, 1)                          \
    X(0xD4, setlocal0, None, NoThrow, -1)                         \
    X(0xD5, setlocal1, None, NoThrow, -1)                         \
    X(0xD6, setlocal2, None, NoThrow, -1)                         \
    X(0xD7, setlocal3, None, NoThrow, -1)                         \
    X(0xEF, debug, Debug, Throws, 0)                              \
    X(0xF0, debugline, U30, Throws, 0)                            \
    X(0xF1, debugfile, U30, Throws, 0)                            \
    X(0xF2, bkptline, U30, NoThrow, 0)                            \
    X(0xF3, timestamp, None, NoThrow, 0)                          \
    X(0xF4, restargc, None, Illegal, 1)                           \
    X(0xF5, restarg, None, Illegal, 0)

enum Opcode : uint8_t {
#define OVRIK_OPCODE_ENUM(code, name, form, use, stack) OP_##name = code,
    OVRIK_FOR_EACH_OPCODE(OVRIK_OPCODE_ENUM)
#undef OVRIK_OPCODE_ENUM
};

struct OpcodeInfo {
    int8_t operandCount = -1; // -1: not a legal instruction of a method body
    bool canThrow = false;
    int8_t stackEffect = 0;
    OperandForm form = OperandForm::None;
    const char* name = ""; // the mnemonic; empty for an unassigned number
};

extern const std::array<OpcodeInfo, 256> kOpcodeTable;

inline const OpcodeInfo& opcodeInfo(uint8_t opcode)
{
    return kOpcodeTable[opcode];
}

// The decoded operands of one instruction. Which fields an instruction fills follows
// its operand form: U30 sets imm30; U30U30 imm30 and imm30b; S24 imm24; U8 imm8;
// LookupSwitch imm24 (the default offset) and imm30 (the case count); Debug imm8 (the
// debug type), imm30 (the name index), imm24 (the register) and imm30b (the extra
// value). u30 operands are decoded in full, 2^30 and above included: the verifier
// judges them itself.
struct InstructionOperands {
    const uint8_t* next = nullptr; // the first byte after the whole instruction
    uint32_t imm30 = 0;
    int32_t imm24 = 0;
    uint32_t imm30b = 0;
    uint8_t imm8 = 0;
};

// Decodes the operands of the instruction whose opcode is at `pc` (pc < end). Answers
// false, and reads nothing at or past `end`, when the instruction does not end within
// the code; for lookupswitch that includes its whole case table.
bool readOperands(const uint8_t* pc, const uint8_t* end, InstructionOperands& out);

// Case offset `index` (0 to case count) of the lookupswitch whose operands `ops` holds;
// relative to the address of the lookupswitch opcode.
int32_t lookupswitchCaseOffset(const InstructionOperands& ops, uint32_t index);

} // namespace ovrik
