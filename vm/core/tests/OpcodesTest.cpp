#include "vm/core/Opcodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace ovrik {
namespace {

// The legal opcodes that can never throw; every other legal opcode can.
const std::set<uint8_t> kNeverThrow = {
    OP_bkpt, OP_nop, OP_kill, OP_label, OP_jump, OP_iftrue, OP_iffalse, OP_ifstricteq,
    OP_ifstrictne, OP_lookupswitch, OP_pushwith, OP_popscope, OP_pushnull, OP_pushundefined,
    OP_pushbyte, OP_pushshort, OP_pushtrue, OP_pushfalse, OP_pushnan, OP_pop, OP_dup, OP_swap,
    OP_pushstring, OP_pushint, OP_pushuint, OP_pushdouble, OP_pushscope, OP_pushnamespace,
    OP_returnvoid, OP_sxi1, OP_sxi8, OP_sxi16, OP_getlocal, OP_setlocal, OP_getglobalscope,
    OP_getscopeobject, OP_getouterscope, OP_getglobalslot, OP_setglobalslot, OP_typeof, OP_not,
    OP_getlocal0, OP_getlocal1, OP_getlocal2, OP_getlocal3, OP_setlocal0, OP_setlocal1,
    OP_setlocal2, OP_setlocal3, OP_bkptline, OP_timestamp,
};

// Named, but not legal in a method body: the verifier writes some of them itself.
const std::set<uint8_t> kNamedIllegal = {
    OP_lix8, OP_lix16, OP_callsuperid, OP_callinterface, OP_findpropglobalstrict,
    OP_findpropglobal, OP_restargc, OP_restarg,
};

TEST(OpcodeTable, MarksExactlyTheListedLegalOpcodesAsUnableToThrow)
{
    for (int op = 0; op < 256; ++op) {
        const OpcodeInfo& info = opcodeInfo(uint8_t(op));
        if (info.operandCount < 0)
            continue;
        EXPECT_EQ(info.canThrow, !kNeverThrow.count(uint8_t(op))) << info.name << " 0x" << std::hex << op;
    }
}

TEST(OpcodeTable, UnassignedAndInternalNumbersAreIllegal)
{
    int legal = 0;
    for (int op = 0; op < 256; ++op) {
        const OpcodeInfo& info = opcodeInfo(uint8_t(op));
        const bool named = info.name[0] != '\0';
        if (kNamedIllegal.count(uint8_t(op))) {
            EXPECT_TRUE(named) << "0x" << std::hex << op;
            EXPECT_EQ(info.operandCount, -1) << info.name;
        } else if (!named) {
            EXPECT_EQ(info.operandCount, -1) << "0x" << std::hex << op;
        } else {
            EXPECT_GE(info.operandCount, 0) << info.name;
            ++legal;
        }
    }
    // Spot checks of numbers between assigned ones.
    for (uint8_t op : {0x00, 0x0A, 0x0B, 0x22, 0x3F, 0x54, 0x69, 0x6B, 0x79, 0x8A, 0x98, 0xB5,
                       0xC8, 0xD8, 0xEE, 0xF6, 0xFF})
        EXPECT_EQ(opcodeInfo(op).operandCount, -1) << "0x" << std::hex << int(op);
    // 175 named opcodes, 8 of them internal.
    EXPECT_EQ(legal, 167);
}

TEST(OpcodeTable, DescribesEachOperandShape)
{
    const struct {
        uint8_t op;
        const char* name;
        int8_t operandCount;
        int8_t stackEffect;
    } cases[] = {
        {0x02, "nop", 0, 0},
        {0x03, "throw", 0, -1},
        {0x10, "jump", 1, 0},
        {0x13, "ifeq", 1, -2},
        {0x1B, "lookupswitch", 2, -1},
        {0x24, "pushbyte", 1, 1},
        {0x25, "pushshort", 1, 1},
        {0x2A, "dup", 0, 1},
        {0x32, "hasnext2", 2, 1},
        {0x41, "call", 1, -1},
        {0x46, "callproperty", 2, 0},
        {0x4F, "callpropvoid", 2, -1},
        {0x61, "setproperty", 1, -2},
        {0x65, "getscopeobject", 1, 1},
        {0x66, "getproperty", 1, 0},
        {0x95, "typeof", 0, 0},
        {0x96, "not", 0, 0},
        {0xA0, "add", 0, -1},
        {0xB4, "in", 0, -1},
        {0xD3, "getlocal3", 0, 1},
        {0xD7, "setlocal3", 0, -1},
        {0xEF, "debug", 4, 0},
        {0xF2, "bkptline", 1, 0},
    };
    for (const auto& c : cases) {
        const OpcodeInfo& info = opcodeInfo(c.op);
        EXPECT_STREQ(info.name, c.name);
        EXPECT_EQ(info.operandCount, c.operandCount) << c.name;
        EXPECT_EQ(info.stackEffect, c.stackEffect) << c.name;
    }
    EXPECT_EQ(OP_callpropvoid, 0x4F);
    EXPECT_EQ(OP_throw, 0x03);
}

struct OperandCase {
    const char* what;
    std::vector<uint8_t> code;
    size_t length;
    uint32_t imm30 = 0;
    int32_t imm24 = 0;
    uint32_t imm30b = 0;
    uint8_t imm8 = 0;
};

TEST(ReadOperands, DecodesThePublishedEncodings)
{
    const OperandCase cases[] = {
        {"no operands", {OP_returnvoid}, 1},
        {"one u30", {OP_getlocal, 0x85, 0x01}, 3, 133},
        {"a u30 of 2^30 or more is left to the verifier",
         {OP_pushshort, 0x80, 0x80, 0x80, 0x80, 0x04}, 6, 1u << 30},
        {"two u30", {OP_callproperty, 0x07, 0x02}, 3, 7, 0, 2},
        {"hasnext2 registers", {OP_hasnext2, 0x01, 0x02}, 3, 1, 0, 2},
        {"forward branch", {OP_jump, 0x10, 0x00, 0x00}, 4, 0, 16},
        {"backward branch", {OP_iftrue, 0xF0, 0xFF, 0xFF}, 4, 0, -16},
        {"u8 taken unsigned", {OP_pushbyte, 0xFF}, 2, 0, 0, 0, 255},
        {"getscopeobject index", {OP_getscopeobject, 0x03}, 2, 0, 0, 0, 3},
        {"debug: type, name, register, extra", {OP_debug, 0x01, 0x05, 0x02, 0x00}, 5, 5, 2, 0, 1},
        {"lookupswitch with two cases",
         {OP_lookupswitch, 0x0A, 0x00, 0x00, 0x01, 0x0B, 0x00, 0x00, 0xF0, 0xFF, 0xFF}, 11, 1, 10},
        {"trailing code is not read", {OP_getlocal, 0x01, OP_nop, OP_nop}, 2, 1},
    };
    for (const OperandCase& c : cases) {
        const std::vector<uint8_t> code = c.code;
        InstructionOperands ops;
        ASSERT_TRUE(readOperands(code.data(), code.data() + code.size(), ops)) << c.what;
        EXPECT_EQ(size_t(ops.next - code.data()), c.length) << c.what;
        EXPECT_EQ(ops.imm30, c.imm30) << c.what;
        EXPECT_EQ(ops.imm24, c.imm24) << c.what;
        EXPECT_EQ(ops.imm30b, c.imm30b) << c.what;
        EXPECT_EQ(ops.imm8, c.imm8) << c.what;
    }
}

TEST(ReadOperands, GivesTheLookupswitchCaseOffsets)
{
    const std::vector<uint8_t> code = {OP_lookupswitch, 0x0A, 0x00, 0x00, 0x02, 0x0B, 0x00, 0x00,
                                       0xF0, 0xFF, 0xFF, 0x00, 0x00, 0x80};
    InstructionOperands ops;
    ASSERT_TRUE(readOperands(code.data(), code.data() + code.size(), ops));
    EXPECT_EQ(ops.next, code.data() + code.size());
    EXPECT_EQ(ops.imm24, 10);
    ASSERT_EQ(ops.imm30, 2u);
    EXPECT_EQ(lookupswitchCaseOffset(ops, 0), 11);
    EXPECT_EQ(lookupswitchCaseOffset(ops, 1), -16);
    EXPECT_EQ(lookupswitchCaseOffset(ops, 2), -0x800000);
}

TEST(ReadOperands, RefusesInstructionsThatRunPastTheCodeEnd)
{
    const struct {
        const char* what;
        std::vector<uint8_t> code;
    } cases[] = {
        {"u30 cut short", {OP_getlocal, 0x80}},
        {"u30 missing", {OP_getlocal}},
        {"second u30 missing", {OP_callproperty, 0x01}},
        {"branch offset cut short", {OP_jump, 0x00, 0x00}},
        {"u8 missing", {OP_pushbyte}},
        {"debug without its extra value", {OP_debug, 0x01, 0x05, 0x02}},
        {"lookupswitch table one byte short",
         {OP_lookupswitch, 0x0A, 0x00, 0x00, 0x01, 0x0B, 0x00, 0x00, 0xF0, 0xFF}},
        {"lookupswitch without a case count", {OP_lookupswitch, 0x0A, 0x00, 0x00}},
        {"lookupswitch whose case count cannot fit",
         {OP_lookupswitch, 0x0A, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x00, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> code = c.code; // exact size: overreads are caught by the sanitizers
        InstructionOperands ops;
        EXPECT_FALSE(readOperands(code.data(), code.data() + code.size(), ops)) << c.what;
    }
}

} // namespace
} // namespace ovrik
