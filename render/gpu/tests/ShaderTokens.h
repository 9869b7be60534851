// Shader token programs written token by token, for the translator's tests and fuzz
// seeds: instruction, destination and source tokens of the pixel-shader token format.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace render::shadertokens {

constexpr uint32_t kPixelShader2 = 0xFFFF0200;
constexpr uint32_t kPixelShader3 = 0xFFFF0300;
constexpr uint32_t kEnd = 0x0000FFFF;
constexpr uint32_t kIdentity = 0xE4;

// Register files.
enum Type : uint32_t {
    kTemp = 0, kInput = 1, kConst = 2, kTexCoord = 3, kOutput = 6, kInt = 7, kColorOut = 8, kSampler = 10,
    kBool = 14, kLoop = 15, kPredicate = 19,
};

// Opcodes.
enum Op : uint32_t {
    kNop = 0, kMov = 1, kAdd = 2, kSub = 3, kMad = 4, kMul = 5, kRcp = 6, kRsq = 7, kDp3 = 8, kDp4 = 9,
    kMin = 10, kMax = 11, kSlt = 12, kExp = 14, kLog = 15, kLrp = 18, kFrc = 19, kM4x4 = 20, kM4x3 = 21,
    kM3x4 = 22, kM3x3 = 23, kM3x2 = 24, kCall = 25, kCallNz = 26, kLoopOp = 27, kRet = 28, kEndLoop = 29,
    kLabel = 30, kDcl = 31, kPow = 32, kCrs = 33, kAbs = 35, kNrm = 36, kSinCos = 37, kRep = 38, kEndRep = 39,
    kIf = 40, kIfc = 41, kElse = 42, kEndIf = 43, kBreak = 44, kBreakc = 45, kDefb = 47, kDefi = 48,
    kTexKill = 65, kTex = 66, kDef = 81, kCmp = 88, kDp2Add = 90, kDsx = 91, kDsy = 92, kTexLdd = 93,
    kSetp = 94, kTexLdl = 95,
};

constexpr uint32_t registerBits(uint32_t type, uint32_t number)
{
    return 0x80000000u | (number & 0x7FF) | ((type & 7) << 28) | ((type >> 3) << 11);
}

constexpr uint32_t instr(uint32_t op, uint32_t params, uint32_t control = 0)
{
    return op | (control << 16) | (params << 24);
}

// Result modifiers: 1 saturate, 2 partial precision; the shift as four signed bits.
constexpr uint32_t dst(uint32_t type, uint32_t number, uint32_t mask = 0xF, uint32_t modifier = 0, int shift = 0)
{
    return registerBits(type, number) | (mask << 16) | (modifier << 20) | ((uint32_t(shift) & 0xF) << 24);
}

constexpr uint32_t src(uint32_t type, uint32_t number, uint32_t swizzle = kIdentity, uint32_t modifier = 0)
{
    return registerBits(type, number) | (swizzle << 16) | (modifier << 24);
}

// A swizzle that reads component `c` everywhere.
constexpr uint32_t replicate(uint32_t c)
{
    return c * 0x55;
}

constexpr uint32_t comment(uint32_t length)
{
    return 0xFFFE | (length << 16);
}

// A DCL of a sampler of `kind` (2 two-dimensional, 3 cube).
constexpr uint32_t samplerUsage(uint32_t kind)
{
    return 0x80000000u | (kind << 27);
}

// Version, the tokens, the end token.
inline std::vector<uint32_t> program(std::initializer_list<uint32_t> body, uint32_t version = kPixelShader3)
{
    std::vector<uint32_t> tokens{version};
    tokens.insert(tokens.end(), body);
    tokens.push_back(kEnd);
    return tokens;
}

} // namespace render::shadertokens
