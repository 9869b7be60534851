// Shader programs in the software interpreter's stored form, written instruction by
// instruction: the opcode table by name, a header counting the records, registers by
// their unified numbers. Nothing in the runtime compiles shader code, so the tests of the
// interpreter, of shader jobs and the benchmarks assemble what they run.
#pragma once

#include "render/software/SSMIR.h"

#include <bit>
#include <cstdint>
#include <vector>

namespace render::shadertest {

namespace op {
enum Op : uint8_t {
    Move = 0, Add = 1, Subtract = 2, Multiply = 3, Divide = 4, Min = 5, Max = 6, Modulo = 7, Pow = 8,
    Step = 9, Atan2 = 10, Abs = 11, Reciprocal = 12, Sin = 13, Sign = 19, Sqrt = 20, Exp = 22, Exp2 = 23,
    Log2 = 25, Floor = 26, Ceil = 27, Fract = 28, FloatEqual = 29, FloatLess = 31, FloatToInt = 33,
    Unassigned45 = 45, IntAdd = 48, IntSubtract = 49, IntMultiply = 50, IntDivide = 51, BitNot = 52,
    BitOr = 53, BitAnd = 54, BitXor = 55, IntEqual = 56, IntLess = 58, IntToFloat = 60, BoolAnd = 61,
    NextBatch = 130, Constant = 131, Sample = 132, LoadX = 133, LoadY = 134, Store = 135, Select = 136,
    If = 137, Else = 138, EndIf = 139,
};
} // namespace op

// Write masks: the four channel registers D, D + 1, D + 2, D + 3, or the first three.
inline constexpr uint8_t kRgba = 0xf;
inline constexpr uint8_t kRgb = 0xe;

class ShaderAssembler {
public:
    explicit ShaderAssembler(int32_t temporaries)
        : m_temporaries(temporaries)
    {
        record(uint8_t(shaders::ShaderOp::Header), 0, 0, 0, 0, 0, temporaries, 0);
    }

    // Register numbers of the fixed rows.
    int32_t constant(uint32_t index) const { return shaders::shaderConstantRegister(m_temporaries, index); }
    int32_t inputRegister(uint32_t input) const { return shaders::shaderInputRegister(m_temporaries, input); }
    // The constant registers' values: 1/255, 256, 255, 1, -1, 0.5, 3, 2^23.
    int32_t one() const { return constant(3); }

    // D = A op B, A being w3 and B w2.
    ShaderAssembler& binary(uint8_t code, int32_t d, int32_t a, int32_t b) { return record(code, 0, 0, 0, d, b, a, 0); }
    ShaderAssembler& unary(uint8_t code, int32_t d, int32_t b) { return record(code, 0, 0, 0, d, b, 0, 0); }
    ShaderAssembler& constantFloat(int32_t d, float value)
    {
        return record(op::Constant, 0, 0, 0, d, 0, 0, int32_t(std::bit_cast<uint32_t>(value)));
    }
    ShaderAssembler& constantInt(int32_t d, int32_t value) { return record(op::Constant, 0, 0, 0, d, 0, 0, value); }
    ShaderAssembler& sample(int32_t d, int32_t x, int32_t y, uint8_t input, uint8_t mask, bool bilinear = false)
    {
        return record(op::Sample, bilinear ? 1 : 0, mask, input, d, x, y, 0);
    }
    ShaderAssembler& loadX(int32_t d, uint8_t input) { return record(op::LoadX, 0, 0, input, d, 0, 0, 0); }
    ShaderAssembler& loadY(int32_t d, uint8_t input) { return record(op::LoadY, 0, 0, input, d, 0, 0, 0); }
    ShaderAssembler& store(int32_t d, uint8_t mask) { return record(op::Store, 0, mask, 0, d, 0, 0, 0); }
    ShaderAssembler& select(int32_t d, int32_t test, int32_t then, int32_t otherwise)
    {
        return record(op::Select, 0, 0, 0, d, test, then, otherwise);
    }
    ShaderAssembler& ifTrue(int32_t condition) { return record(op::If, 0, 0, 0, condition, 1, 0, 0); }
    ShaderAssembler& elseBranch() { return record(op::Else, 0, 0, 0, 0, 0, 0, 0); }
    ShaderAssembler& endIf() { return record(op::EndIf, 0, 0, 0, 0, 0, 0, 0); }
    ShaderAssembler& nextBatch() { return record(op::NextBatch, 0, 0, 0, 0, 0, 0, 0); }

    ShaderAssembler& record(uint8_t code, uint8_t o1, uint8_t o2, uint8_t o3, int32_t w1, int32_t w2, int32_t w3,
                            int32_t w4)
    {
        m_bytes.insert(m_bytes.end(), {code, o1, o2, o3});
        for (int32_t word : {w1, w2, w3, w4}) {
            const auto bits = uint32_t(word);
            m_bytes.insert(m_bytes.end(), {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)});
        }
        const uint32_t count = uint32_t(m_bytes.size() / shaders::kShaderRecordSize);
        for (int i = 0; i < 4; ++i)
            m_bytes[4 + i] = uint8_t(count >> (8 * i));
        return *this;
    }

    const std::vector<uint8_t>& bytes() const { return m_bytes; }

private:
    int32_t m_temporaries;
    std::vector<uint8_t> m_bytes;
};

} // namespace render::shadertest
