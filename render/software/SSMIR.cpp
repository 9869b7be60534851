#include "render/software/SSMIR.h"

#include "memory/SystemAlloc.h"
#include "platform/Assert.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace render::shaders {

namespace {

constexpr float kConstantValues[kShaderConstants] = {
    1.0f / 255.0f, 256.0f, 255.0f, 1.0f, -1.0f, 0.5f, 3.0f, 8388608.0f,
};
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kByteScale = 1.0f / 255.0f;

float asFloat(uint32_t bits) { return std::bit_cast<float>(bits); }
uint32_t asBits(float value) { return std::bit_cast<uint32_t>(value); }
int32_t asInt(uint32_t bits) { return int32_t(bits); }
uint32_t asBits(int32_t value) { return uint32_t(value); }

// A float brought to an integer without leaving the integer range: NaN gives 0.
int32_t saturatingInt(double value)
{
    if (!(value == value))
        return 0;
    if (value >= double(INT32_MAX))
        return INT32_MAX;
    if (value <= double(INT32_MIN))
        return INT32_MIN;
    return int32_t(value);
}

// The script's power function: a NaN exponent gives NaN, and so does a base of magnitude 1
// with an infinite exponent, where the C library answers 1.
float shaderPow(float x, float y)
{
    if (std::isnan(y))
        return kNaN;
    if (y == 0)
        return 1;
    if (std::isinf(y) && std::fabs(x) == 1)
        return kNaN;
    return float(std::pow(double(x), double(y)));
}

float shaderSign(float value)
{
    if (value < 0)
        return -1.0f;
    return value > 0 ? 1.0f : 0.0f;
}

float shaderModulo(float a, float b)
{
    const double quotient = std::floor(double(a) / double(b));
    return a - b * float(quotient);
}

int32_t integerDivide(int32_t a, int32_t b)
{
    // Division by zero and the smallest integer over -1 have no result in the model;
    // both give 0 so that no program traps.
    if (b == 0 || (a == INT32_MIN && b == -1))
        return 0;
    return a / b;
}

// Clamped into [low, high], NaN giving `low`.
float clampTo(float value, float low, float high)
{
    if (!(value > low))
        return low;
    return value < high ? value : high;
}

// Which of the four channel registers a write mask selects: bit 3 the first.
bool maskSelects(uint8_t mask, uint32_t channel) { return (mask >> (3 - channel)) & 1; }

// A sampling coordinate at 1/256 pixel, rounded to the nearest (ties to even), never
// negative. Adding and taking away 1.5 x 2^52 rounds a double of smaller magnitude in
// the current (nearest) mode without a call into the C library.
int32_t fixedCoordinate(float value)
{
    const double scaled = double(value) * 256.0;
    if (!(scaled > 0))
        return 0;
    if (scaled >= double(INT32_MAX))
        return INT32_MAX;
    constexpr double kRounder = 6755399441055744.0;
    const double rounded = scaled + kRounder;
    return int32_t(rounded - kRounder);
}

// --- The program check --------------------------------------------------------------

struct ProgramShape {
    // Instructions that run, then constant definitions.
    uint32_t count = 0;
    uint32_t constants = 0;
    int32_t bias = 0;
    uint32_t maxDepth = 0;
};

class ProgramCheck {
public:
    ProgramCheck(int32_t bias)
        : m_registers(bias + kFixedRegisters)
        , m_temporaries(bias)
        , m_constants(bias + int32_t(kShaderInputs) * kInputStateRegisters)
    {
    }

    bool reads(int32_t index, int32_t span = 1) const { return index >= 0 && index <= m_registers - span; }
    bool writes(int32_t index, int32_t span = 1) const
    {
        if (index >= 0 && index <= m_temporaries - span)
            return true;
        return index >= m_constants && index <= m_constants + int32_t(kShaderConstants) - span;
    }

    bool instruction(const ShaderInstruction& in)
    {
        const uint8_t op = in.opcode;
        if (op == 0 || (op >= 11 && op <= 28) || op == 33 || op == 52 || op == 60)
            return writes(in.w1) && reads(in.w2);
        if ((op >= 1 && op <= 10) || (op >= 29 && op <= 32) || (op >= 48 && op <= 51) || (op >= 53 && op <= 59))
            return writes(in.w1) && reads(in.w2) && reads(in.w3);
        switch (op) {
        case 61:
            return writes(in.w1) && reads(in.w2);
        case uint8_t(ShaderOp::DefineConstant):
            return writes(in.w1);
        case uint8_t(ShaderOp::Sample):
            return writes(in.w1, 4) && reads(in.w2) && reads(in.w3);
        case uint8_t(ShaderOp::LoadX):
        case uint8_t(ShaderOp::LoadY):
            return writes(in.w1) && in.operand3 < kShaderInputs;
        case uint8_t(ShaderOp::StoreOutput):
            return writes(in.w1, 4);
        case uint8_t(ShaderOp::Select):
            return writes(in.w1) && reads(in.w2) && reads(in.w3) && reads(in.w4);
        case uint8_t(ShaderOp::If):
            ++m_depth;
            m_maxDepth = std::max(m_maxDepth, m_depth);
            return reads(in.w1);
        case uint8_t(ShaderOp::Else):
            return m_depth > 0;
        case uint8_t(ShaderOp::EndIf):
            return m_depth-- > 0;
        case uint8_t(ShaderOp::NextBatch):
            // Inside an if it would run once per lane; twice in a pass would move the
            // cursors past the row.
            ++m_nextBatches;
            return m_depth == 0;
        default:
            return true;
        }
    }

    bool complete() const { return m_depth == 0 && m_nextBatches == 1; }
    uint32_t maxDepth() const { return m_maxDepth; }

private:
    int32_t m_registers;
    int32_t m_temporaries;
    int32_t m_constants;
    uint32_t m_depth = 0;
    uint32_t m_maxDepth = 0;
    uint32_t m_nextBatches = 0;
};

ShaderInstruction decodeRecord(const uint8_t* record)
{
    ShaderInstruction in;
    in.opcode = record[0];
    in.operand1 = record[1];
    in.operand2 = record[2];
    in.operand3 = record[3];
    auto word = [record](size_t at) {
        return int32_t(uint32_t(record[at]) | uint32_t(record[at + 1]) << 8 | uint32_t(record[at + 2]) << 16 |
                       uint32_t(record[at + 3]) << 24);
    };
    in.w1 = word(4);
    in.w2 = word(8);
    in.w3 = word(12);
    in.w4 = word(16);
    return in;
}

// Whether an opcode does anything while the program runs: the header, the constant
// definitions (applied before the run) and the unassigned opcodes do not.
constexpr bool runs(uint8_t op)
{
    return op <= 33 || (op >= 48 && op <= 61) || op == uint8_t(ShaderOp::NextBatch) ||
           (op >= uint8_t(ShaderOp::Sample) && op <= uint8_t(ShaderOp::EndIf));
}

// The checked program, or none when it fails the check: the instructions that run, in
// order, then the constant definitions.
ShaderInstruction* decodeProgram(std::span<const uint8_t> bytes, ProgramShape& shape)
{
    if (bytes.size() < kShaderRecordSize)
        return nullptr;
    const ShaderInstruction header = decodeRecord(bytes.data());
    if (header.opcode != uint8_t(ShaderOp::Header) || header.w1 < 1 ||
        uint64_t(header.w1) > bytes.size() / kShaderRecordSize || header.w3 < 0 || header.w3 > kMaxTemporaries)
        return nullptr;
    const auto records = uint32_t(header.w1);
    shape.bias = header.w3 + 1;
    auto* program = static_cast<ShaderInstruction*>(Gelmo::systemAlloc(records * sizeof(ShaderInstruction)));
    ProgramCheck check(shape.bias);
    bool valid = true;
    uint32_t constants = 0;
    for (uint32_t i = 1; i < records && valid; ++i) {
        const ShaderInstruction in = decodeRecord(bytes.data() + i * kShaderRecordSize);
        valid = check.instruction(in);
        if (runs(in.opcode))
            program[shape.count++] = in;
        else if (in.opcode == uint8_t(ShaderOp::DefineConstant))
            program[records - 1 - constants++] = in;
    }
    if (!valid || !check.complete()) {
        Gelmo::systemFree(program);
        return nullptr;
    }
    // The constants in program order after the instructions.
    std::reverse(program + records - constants, program + records);
    std::copy(program + records - constants, program + records, program + shape.count);
    shape.constants = constants;
    shape.maxDepth = check.maxDepth();
    return program;
}

size_t instanceBytes(int32_t bias)
{
    const size_t head = (sizeof(SSMIR) + sizeof(ShaderRegister) - 1) / sizeof(ShaderRegister) * sizeof(ShaderRegister);
    return head + size_t(bias + kFixedRegisters) * sizeof(ShaderRegister);
}

} // namespace

uint32_t ShaderImageDescriptor::pixelBytes() const
{
    switch (pixelFormat()) {
    case ShaderPixelFormat::Rgba16:
        return 8;
    case ShaderPixelFormat::Float:
        return 4 * channels();
    case ShaderPixelFormat::Bgra8:
        break;
    }
    return 4;
}

// --- Instances -----------------------------------------------------------------------

SSMIR::SSMIR(ShaderRegister* registers, const ShaderInstruction* program, uint32_t count, uint32_t constants,
             int32_t bias, uint32_t maskDepth, const ShaderImages* images)
    : m_registers(registers)
    , m_inputs(reinterpret_cast<ShaderInputState*>(registers + bias))
    , m_constants(registers + bias + int32_t(kShaderInputs) * kInputStateRegisters)
    , m_images(reinterpret_cast<ShaderImageDescriptor*>(m_constants + kShaderConstants))
    , m_program(program)
    , m_programCount(count)
    , m_constantCount(constants)
    , m_bias(bias)
    , m_masks(maskDepth ? static_cast<uint32_t*>(Gelmo::systemAlloc(maskDepth * sizeof(uint32_t))) : nullptr)
    , m_maskCapacity(maskDepth)
{
    std::memset(static_cast<void*>(registers), 0, size_t(bias) * sizeof(ShaderRegister));
    for (size_t i = 0; i < kShaderInputs; ++i)
        new (&m_inputs[i]) ShaderInputState();
    for (size_t c = 0; c < kShaderConstants; ++c)
        std::fill(std::begin(m_constants[c].lanes), std::end(m_constants[c].lanes), asBits(kConstantValues[c]));
    for (size_t i = 0; i < kShaderInputs; ++i)
        new (&m_images[i]) ShaderImageDescriptor(images ? (*images)[i] : ShaderImageDescriptor());
}

SSMIR::~SSMIR()
{
    Gelmo::systemFree(m_masks);
    // Every instance of one creation shares the first one's program copy.
    if (m_table[0] == this)
        Gelmo::systemFree(const_cast<ShaderInstruction*>(m_program));
}

SSMIR* createShaderInterpreters(std::span<const uint8_t> program, const ShaderImages* images, bool perThread)
{
    ProgramShape shape;
    ShaderInstruction* decoded = decodeProgram(program, shape);
    if (!decoded)
        return nullptr;
    const size_t bytes = instanceBytes(shape.bias);
    const size_t head = bytes - size_t(shape.bias + kFixedRegisters) * sizeof(ShaderRegister);
    SSMIR* first = nullptr;
    const uint32_t count = perThread ? 17 : 1;
    for (uint32_t i = 0; i < count; ++i) {
        void* block = Gelmo::systemAllocAligned(alignof(ShaderRegister), bytes);
        auto* registers = reinterpret_cast<ShaderRegister*>(static_cast<uint8_t*>(block) + head);
        auto* instance = new (block) SSMIR(registers, decoded, shape.count, shape.constants, shape.bias, shape.maxDepth, images);
        instance->m_block = block;
        if (!first)
            first = instance;
        first->m_table[i] = instance;
        instance->m_table[0] = first;
    }
    return first;
}

void destroyShaderInterpreters(SSMIR* first)
{
    if (!first)
        return;
    for (int i = 16; i >= 0; --i) {
        SSMIR* instance = first->m_table[i];
        if (!instance)
            continue;
        void* block = instance->m_block;
        instance->~SSMIR();
        Gelmo::systemFreeAligned(block);
    }
}

SSMIR* ssmirForThread(SSMIR* first, uint32_t index)
{
    if (!first || index > 15)
        return nullptr;
    SSMIR* instance = first->m_table[index];
    if (instance && index > 0) {
        std::copy_n(first->m_inputs, kShaderInputs, instance->m_inputs);
        std::copy_n(first->m_images, kShaderInputs, instance->m_images);
    }
    return instance;
}

void SSMIR::setCoordinates(float a, float b, float c, float d, float offsetX, float offsetY, float x, float y)
{
    for (size_t i = 0; i < kShaderInputs; ++i) {
        ShaderInputState& state = m_inputs[i];
        state.stepX = a;
        state.stepY = b;
        state.rowStepX = c;
        state.rowStepY = d;
        state.offsetX = offsetX;
        state.offsetY = offsetY;
        for (uint32_t k = 0; k < 4; ++k) {
            state.x[k] = state.rowStartX[k] = x + float(k) * a;
            state.y[k] = state.rowStartY[k] = y + float(k) * b;
        }
    }
}

void SSMIR::setRowKernel(uint32_t lanes, ShaderRowKernel kernel)
{
    TARMO_ASSERT(lanes >= 1 && lanes <= 4);
    m_kernels[lanes - 1] = kernel;
}

// --- Running -------------------------------------------------------------------------

void ssmirRun(SSMIR* instance, uint32_t pixels, uint32_t rows, uint32_t lanes)
{
    if (!instance || !instance->m_program || lanes < 1 || lanes > 4 || pixels % lanes != 0)
        return;
    instance->prepareRun(pixels, rows, lanes);
    instance->defineConstants();
    for (uint32_t row = 0; row < rows; ++row) {
        if (instance->m_cancel && instance->m_cancel->load(std::memory_order_relaxed))
            break;
        if (instance->m_progress)
            instance->m_progress->fetch_add(1, std::memory_order_relaxed);
        instance->execute();
    }
}

void SSMIR::prepareRun(uint32_t pixels, uint32_t rows, uint32_t lanes)
{
    m_lanes = lanes;
    m_firstLane = 0;
    m_endLane = lanes;
    m_currentLane = 0;
    m_rowPixels = pixels;
    m_rows = rows;
    m_inputCount = kShaderInputs;
    for (uint32_t i = 0; i < kShaderInputs; ++i) {
        if (!m_images[i].data) {
            m_inputCount = i;
            break;
        }
    }
    for (uint32_t i = 0; i < kShaderInputs; ++i) {
        ShaderInputState& state = m_inputs[i];
        const ShaderImageDescriptor& image = m_images[i];
        state.batchStepX = state.stepX * 4;
        state.batchStepY = state.stepY * 4;
        state.cursor = image.data;
        if (i == 0 || (state.flags & ShaderInputState::kSequential)) {
            state.rowCorrection = int64_t(image.stride()) - int64_t(image.pixelBytes()) * pixels;
            state.pixelStep = (state.flags & ShaderInputState::kNoAdvance) ? 0 : int32_t(image.pixelBytes());
        } else {
            state.rowCorrection = 0;
            state.pixelStep = 0;
        }
    }
}

void SSMIR::defineConstants()
{
    for (uint32_t i = 0; i < m_constantCount; ++i) {
        const ShaderInstruction& in = m_program[m_programCount + i];
        std::fill(std::begin(m_registers[in.w1].lanes), std::end(m_registers[in.w1].lanes), uint32_t(in.w4));
    }
}


namespace {

// Each runs its operation over the active lanes; a run of all four lanes goes through
// local copies the compiler turns into vector instructions (the destination may be an
// operand).
template <class T, class Op>
void laneBinary(ShaderRegister& d, const ShaderRegister& a, const ShaderRegister& b, uint32_t first, uint32_t end, Op op)
{
    if (first == 0 && end == 4) {
        T x[4], y[4];
        uint32_t r[4];
        std::memcpy(x, a.lanes, sizeof(x));
        std::memcpy(y, b.lanes, sizeof(y));
        for (uint32_t k = 0; k < 4; ++k)
            r[k] = op(x[k], y[k]);
        std::memcpy(d.lanes, r, sizeof(r));
        return;
    }
    for (uint32_t k = first; k < end; ++k)
        d.lanes[k] = op(std::bit_cast<T>(a.lanes[k]), std::bit_cast<T>(b.lanes[k]));
}

template <class Op>
void floatBinary(ShaderRegister& d, const ShaderRegister& a, const ShaderRegister& b, uint32_t first, uint32_t end, Op op)
{
    laneBinary<float>(d, a, b, first, end, [op](float x, float y) { return asBits(float(op(x, y))); });
}

template <class Op>
void floatUnary(ShaderRegister& d, const ShaderRegister& b, uint32_t first, uint32_t end, Op op)
{
    laneBinary<float>(d, b, b, first, end, [op](float, float y) { return asBits(float(op(y))); });
}

template <class Op>
void floatCompare(ShaderRegister& d, const ShaderRegister& a, const ShaderRegister& b, uint32_t first, uint32_t end, Op op)
{
    laneBinary<float>(d, a, b, first, end, [op](float x, float y) { return uint32_t(op(x, y) ? 1 : 0); });
}

template <class Op>
void intBinary(ShaderRegister& d, const ShaderRegister& a, const ShaderRegister& b, uint32_t first, uint32_t end, Op op)
{
    laneBinary<uint32_t>(d, a, b, first, end, [op](uint32_t x, uint32_t y) { return uint32_t(op(x, y)); });
}

} // namespace

namespace {

// The operations that wait while a condition is false: all but the condition
// operations, the next-batch instruction and the output store.
constexpr bool masked(uint8_t op)
{
    return !(op == uint8_t(ShaderOp::NextBatch) || op == uint8_t(ShaderOp::StoreOutput) ||
             (op >= uint8_t(ShaderOp::If) && op <= uint8_t(ShaderOp::EndIf)));
}

} // namespace

inline __attribute__((always_inline)) bool SSMIR::step(const ShaderInstruction& in, uint32_t& pc)
{
    const uint32_t at = pc++;
    const uint8_t op = in.opcode;
    if (m_inactive && masked(op))
        return true;
    const uint32_t f = m_firstLane;
    const uint32_t e = m_endLane;
    ShaderRegister* r = m_registers;
    auto D = [&]() -> ShaderRegister& { return r[in.w1]; };
    auto A = [&]() -> const ShaderRegister& { return r[in.w3]; };
    auto B = [&]() -> const ShaderRegister& { return r[in.w2]; };
    switch (op) {
    case 0:
        for (uint32_t k = f; k < e; ++k)
            D().lanes[k] = B().lanes[k];
        break;
    case 1: floatBinary(D(), A(), B(), f, e, [](float a, float b) { return a + b; }); break;
    case 2: floatBinary(D(), A(), B(), f, e, [](float a, float b) { return a - b; }); break;
    case 3: floatBinary(D(), A(), B(), f, e, [](float a, float b) { return a * b; }); break;
    case 4: floatBinary(D(), A(), B(), f, e, [](float a, float b) { return a / b; }); break;
    case 5: floatBinary(D(), A(), B(), f, e, [](float a, float b) { return a < b ? a : b; }); break;
    case 6: floatBinary(D(), A(), B(), f, e, [](float a, float b) { return a > b ? a : b; }); break;
    case 7: floatBinary(D(), A(), B(), f, e, shaderModulo); break;
    case 8: floatBinary(D(), A(), B(), f, e, shaderPow); break;
    case 9: floatBinary(D(), A(), B(), f, e, [](float a, float b) { return a < b ? 0.0f : 1.0f; }); break;
    case 10: floatBinary(D(), A(), B(), f, e, [](float a, float b) { return std::atan2(double(a), double(b)); }); break;
    case 11: floatUnary(D(), B(), f, e, [](float b) { return std::fabs(b); }); break;
    case 12: floatUnary(D(), B(), f, e, [](float b) { return 1.0f / b; }); break;
    case 13: floatUnary(D(), B(), f, e, [](float b) { return std::sin(double(b)); }); break;
    case 14: floatUnary(D(), B(), f, e, [](float b) { return std::cos(double(b)); }); break;
    case 15: floatUnary(D(), B(), f, e, [](float b) { return std::tan(double(b)); }); break;
    case 16: floatUnary(D(), B(), f, e, [](float b) { return std::asin(double(b)); }); break;
    case 17: floatUnary(D(), B(), f, e, [](float b) { return std::acos(double(b)); }); break;
    case 18: floatUnary(D(), B(), f, e, [](float b) { return std::atan(double(b)); }); break;
    case 19: floatUnary(D(), B(), f, e, shaderSign); break;
    case 20: floatUnary(D(), B(), f, e, [](float b) { return std::sqrt(b); }); break;
    case 21: floatUnary(D(), B(), f, e, [](float b) { return 1.0f / std::sqrt(b); }); break;
    case 22: floatUnary(D(), B(), f, e, [](float b) { return std::exp(double(b)); }); break;
    case 23: floatUnary(D(), B(), f, e, [](float b) { return shaderPow(2.0f, b); }); break;
    case 24: floatUnary(D(), B(), f, e, [](float b) { return std::log(double(b)); }); break;
    case 25:
        floatUnary(D(), B(), f, e, [](float b) { return float(std::log(double(b))) / float(std::log(2.0)); });
        break;
    case 26: floatUnary(D(), B(), f, e, [](float b) { return std::floor(b); }); break;
    case 27: floatUnary(D(), B(), f, e, [](float b) { return std::ceil(b); }); break;
    case 28: floatUnary(D(), B(), f, e, [](float b) { return b - std::floor(b); }); break;
    case 29: floatCompare(D(), A(), B(), f, e, [](float a, float b) { return a == b; }); break;
    case 30: floatCompare(D(), A(), B(), f, e, [](float a, float b) { return a != b; }); break;
    case 31: floatCompare(D(), A(), B(), f, e, [](float a, float b) { return a < b; }); break;
    case 32: floatCompare(D(), A(), B(), f, e, [](float a, float b) { return a <= b; }); break;
    case 33:
        for (uint32_t k = f; k < e; ++k)
            D().lanes[k] = asBits(saturatingInt(std::nearbyint(double(asFloat(B().lanes[k])))));
        break;
    case 48: intBinary(D(), A(), B(), f, e, [](uint32_t a, uint32_t b) { return a + b; }); break;
    case 49: intBinary(D(), A(), B(), f, e, [](uint32_t a, uint32_t b) { return a - b; }); break;
    case 50: intBinary(D(), A(), B(), f, e, [](uint32_t a, uint32_t b) { return a * b; }); break;
    case 51:
        intBinary(D(), A(), B(), f, e, [](uint32_t a, uint32_t b) { return integerDivide(asInt(a), asInt(b)); });
        break;
    case 52:
        for (uint32_t k = f; k < e; ++k)
            D().lanes[k] = ~B().lanes[k];
        break;
    case 53: intBinary(D(), A(), B(), f, e, [](uint32_t a, uint32_t b) { return a | b; }); break;
    case 54: intBinary(D(), A(), B(), f, e, [](uint32_t a, uint32_t b) { return a & b; }); break;
    case 55: intBinary(D(), A(), B(), f, e, [](uint32_t a, uint32_t b) { return a ^ b; }); break;
    case 56: intBinary(D(), A(), B(), f, e, [](uint32_t a, uint32_t b) { return a == b; }); break;
    case 57: intBinary(D(), A(), B(), f, e, [](uint32_t a, uint32_t b) { return a != b; }); break;
    case 58: intBinary(D(), A(), B(), f, e, [](uint32_t a, uint32_t b) { return asInt(a) < asInt(b); }); break;
    case 59: intBinary(D(), A(), B(), f, e, [](uint32_t a, uint32_t b) { return asInt(a) <= asInt(b); }); break;
    case 60:
        for (uint32_t k = f; k < e; ++k)
            D().lanes[k] = asBits(float(asInt(B().lanes[k])));
        break;
    case 61:
        for (uint32_t k = f; k < e; ++k) {
            if (B().lanes[k] == 0)
                D().lanes[k] = 0;
        }
        break;
    case uint8_t(ShaderOp::NextBatch):
        nextBatch();
        break;
    case uint8_t(ShaderOp::StoreOutput):
        storeOutput(in);
        break;
    case uint8_t(ShaderOp::If):
        pushCondition(in, at);
        break;
    case uint8_t(ShaderOp::Else):
        m_masks[m_depth - 1] ^= 1;
        recomputeInactive();
        break;
    case uint8_t(ShaderOp::EndIf):
        popCondition(pc);
        break;
    case uint8_t(ShaderOp::Sample):
        return sample(in);
    case uint8_t(ShaderOp::LoadX):
    case uint8_t(ShaderOp::LoadY): {
        ShaderInputState& state = m_inputs[in.operand3];
        const float* source = op == uint8_t(ShaderOp::LoadX) ? state.x : state.y;
        for (uint32_t k = f; k < e; ++k)
            D().lanes[k] = asBits(source[k]);
        state.flags |= ShaderInputState::kCoordinatesLoaded;
        break;
    }
    case uint8_t(ShaderOp::Select): {
        const ShaderRegister& test = r[in.w2];
        const ShaderRegister& then = r[in.w3];
        const ShaderRegister& otherwise = r[in.w4];
        for (uint32_t k = f; k < e; ++k)
            D().lanes[k] = test.lanes[k] == 1 ? then.lanes[k] : otherwise.lanes[k];
        break;
    }
    default:
        // The header, the constant definitions and the unassigned opcodes do nothing.
        break;
    }
    return true;
}

void SSMIR::execute()
{
    if (m_lanes == 0)
        return;
    m_processed = 0;
    m_stored = 0;
    if (ShaderRowKernel kernel = m_kernels[m_lanes - 1]) {
        kernel(*this);
    } else {
        bool rowGoesOn = true;
        while (rowGoesOn && m_processed < m_rowPixels) {
            for (uint32_t pc = 0; rowGoesOn && pc < m_programCount;)
                rowGoesOn = step(m_program[pc], pc);
        }
        // A row ended inside an if block leaves no lane loop behind.
        m_depth = 0;
        m_inactive = false;
        m_currentLane = 0;
        m_firstLane = 0;
        m_endLane = m_lanes;
    }
    moveToNextRow();
}

// --- Control flow --------------------------------------------------------------------

void SSMIR::pushCondition(const ShaderInstruction& in, uint32_t at)
{
    if (m_depth == 0) {
        // An if block at the top runs once per lane, so each lane takes its own branch.
        m_firstLane = m_currentLane;
        m_endLane = m_currentLane + 1;
        if (m_currentLane == 0)
            m_blockStart = at;
    }
    TARMO_ASSERT(m_depth < m_maskCapacity);
    m_masks[m_depth++] = m_registers[in.w1].lanes[m_firstLane] == 0 ? 1 : 0;
    recomputeInactive();
}

void SSMIR::popCondition(uint32_t& pc)
{
    m_masks[m_depth - 1] = 0;
    --m_depth;
    recomputeInactive();
    if (m_depth > 0)
        return;
    if (++m_currentLane < m_lanes) {
        pc = m_blockStart;
        return;
    }
    m_currentLane = 0;
    m_firstLane = 0;
    m_endLane = m_lanes;
}

void SSMIR::recomputeInactive()
{
    uint32_t any = 0;
    for (uint32_t i = 0; i < m_depth; ++i)
        any |= m_masks[i];
    m_inactive = any != 0;
}

// --- Batches and rows ----------------------------------------------------------------

void SSMIR::nextBatch()
{
    m_processed += m_lanes;
    for (uint32_t i = 0; i < kShaderInputs; ++i) {
        ShaderInputState& state = m_inputs[i];
        if (state.flags & ShaderInputState::kReadSequentially)
            state.cursor += ptrdiff_t(m_lanes) * state.pixelStep;
        if (state.flags & ShaderInputState::kCoordinatesLoaded) {
            const bool sequential = state.flags & ShaderInputState::kSequential;
            for (uint32_t k = 0; k < 4; ++k) {
                state.x[k] += state.batchStepX;
                if (!sequential)
                    state.y[k] += state.batchStepY;
            }
        }
    }
}

void SSMIR::moveToNextRow()
{
    for (uint32_t i = 0; i < kShaderInputs; ++i) {
        ShaderInputState& state = m_inputs[i];
        const bool sequential = state.flags & ShaderInputState::kSequential;
        if ((i == 0 || sequential) && state.cursor)
            state.cursor += state.rowCorrection;
        if (!(state.flags & ShaderInputState::kCoordinatesLoaded))
            continue;
        for (uint32_t k = 0; k < 4; ++k) {
            if (sequential) {
                state.x[k] = state.rowStartX[k];
                state.y[k] += 4 * state.rowStepY;
            } else {
                // The row steps along x are four times larger, as the shaders expect.
                state.rowStartX[k] += 4 * state.rowStepX;
                state.rowStartY[k] += state.rowStepY;
                state.x[k] = state.rowStartX[k];
                state.y[k] = state.rowStartY[k];
            }
        }
    }
}

// --- Sampling and output -------------------------------------------------------------

namespace {

// One pixel's four channels as red, green, blue, alpha in [0, 1] (8- and 16-bit images).
void readFourChannels(const uint8_t* pixel, ShaderPixelFormat format, float out[4])
{
    if (format == ShaderPixelFormat::Rgba16) {
        uint16_t values[4];
        std::memcpy(values, pixel, sizeof(values));
        out[0] = float(values[2]) * kByteScale;
        out[1] = float(values[1]) * kByteScale;
        out[2] = float(values[0]) * kByteScale;
        out[3] = float(values[3]) * kByteScale;
        return;
    }
    out[0] = float(pixel[2]) * kByteScale;
    out[1] = float(pixel[1]) * kByteScale;
    out[2] = float(pixel[0]) * kByteScale;
    out[3] = float(pixel[3]) * kByteScale;
}

// The mask's selected registers get the four channels.
void writeSelected(ShaderRegister* d, uint8_t mask, uint32_t lane, const float values[4])
{
    for (uint32_t c = 0; c < 4; ++c) {
        if (maskSelects(mask, c))
            d[c].lanes[lane] = asBits(values[c]);
    }
}

// A float image's first min(selected, channels) values go to the selected registers in order.
void writeFloats(ShaderRegister* d, uint8_t mask, uint32_t lane, const float* values, uint32_t channels)
{
    uint32_t taken = 0;
    for (uint32_t c = 0; c < 4 && taken < channels; ++c) {
        if (maskSelects(mask, c))
            d[c].lanes[lane] = asBits(values[taken++]);
    }
}

// A four-channel pixel into the mask's registers.
void writeFourChannels(ShaderRegister* d, uint8_t mask, uint32_t lane, const uint8_t* pixel, ShaderPixelFormat format)
{
    float values[4];
    readFourChannels(pixel, format, values);
    writeSelected(d, mask, lane, values);
}

} // namespace

bool SSMIR::sample(const ShaderInstruction& in)
{
    const uint32_t index = in.operand3;
    if (index >= kShaderInputs || index >= m_inputCount)
        return false;
    const ShaderImageDescriptor& image = m_images[index];
    const ShaderInputState& state = m_inputs[index];
    if (!image.data || image.width == 0 || image.height == 0)
        return false;
    if (state.flags & ShaderInputState::kSequential) {
        readSequential(in, image, state);
        m_inputs[index].flags |= ShaderInputState::kReadSequentially;
    } else if (in.operand1 & 1) {
        sampleBilinear(in, image, state);
    } else {
        sampleNearest(in, image, state);
    }
    return true;
}

void SSMIR::readSequential(const ShaderInstruction& in, const ShaderImageDescriptor& image,
                           const ShaderInputState& state)
{
    ShaderRegister* d = &m_registers[in.w1];
    const ShaderPixelFormat format = image.pixelFormat();
    for (uint32_t k = m_firstLane; k < m_endLane; ++k) {
        // Past the row's last pixel the cursor has no pixel for the lane.
        if (m_processed + k >= m_rowPixels)
            break;
        const uint8_t* pixel = state.cursor + ptrdiff_t(k) * state.pixelStep;
        if (format == ShaderPixelFormat::Float) {
            float values[4];
            const uint32_t channels = std::min(image.channels(), 4u);
            std::memcpy(values, pixel, channels * sizeof(float));
            // Only the pixel's own channels are read: a narrower image has no fourth value.
            uint32_t c = 0;
            for (; c < channels; ++c) {
                if (maskSelects(in.operand2, c))
                    d[c].lanes[k] = asBits(values[c]);
            }
        } else {
            writeFourChannels(d, in.operand2, k, pixel, format);
        }
    }
}

void SSMIR::sampleNearest(const ShaderInstruction& in, const ShaderImageDescriptor& image,
                          const ShaderInputState& state)
{
    ShaderRegister* d = &m_registers[in.w1];
    const ShaderRegister& xs = m_registers[in.w2];
    const ShaderRegister& ys = m_registers[in.w3];
    const ShaderPixelFormat format = image.pixelFormat();
    const uint32_t pixelBytes = image.pixelBytes();
    for (uint32_t k = m_firstLane; k < m_endLane; ++k) {
        const float x = asFloat(xs.lanes[k]) + state.offsetX;
        const float y = asFloat(ys.lanes[k]) + state.offsetY;
        const int32_t column = std::min(fixedCoordinate(x + 0.5f) >> 8, int32_t(image.width) - 1);
        const int32_t row = std::min(fixedCoordinate(y + 0.5f) >> 8, int32_t(image.height) - 1);
        const uint8_t* pixel = image.data + size_t(row) * image.stride() + size_t(column) * pixelBytes;
        if (format == ShaderPixelFormat::Float) {
            float values[15];
            const uint32_t channels = image.channels();
            std::memcpy(values, pixel, channels * sizeof(float));
            writeFloats(d, in.operand2, k, values, channels);
        } else {
            writeFourChannels(d, in.operand2, k, pixel, format);
        }
    }
}

void SSMIR::sampleBilinear(const ShaderInstruction& in, const ShaderImageDescriptor& image,
                           const ShaderInputState& state)
{
    const ShaderPixelFormat format = image.pixelFormat();
    const uint8_t mask = in.operand2;
    // Only whole colours of 8-bit images are filtered; 16-bit images not at all.
    if (format == ShaderPixelFormat::Rgba16 || (format == ShaderPixelFormat::Bgra8 && mask != 0xf && mask != 0xe))
        return;
    ShaderRegister* d = &m_registers[in.w1];
    const ShaderRegister& xs = m_registers[in.w2];
    const ShaderRegister& ys = m_registers[in.w3];
    const uint32_t pixelBytes = image.pixelBytes();
    const size_t stride = image.stride();
    for (uint32_t k = m_firstLane; k < m_endLane; ++k) {
        const int32_t u = fixedCoordinate(asFloat(xs.lanes[k]) + state.offsetX);
        const int32_t v = fixedCoordinate(asFloat(ys.lanes[k]) + state.offsetY);
        const int32_t x0 = std::min(u >> 8, int32_t(image.width) - 1);
        const int32_t y0 = std::min(v >> 8, int32_t(image.height) - 1);
        const int32_t x1 = x0 == int32_t(image.width) - 1 ? x0 : x0 + 1;
        const int32_t y1 = y0 == int32_t(image.height) - 1 ? y0 : y0 + 1;
        const uint8_t* p00 = image.data + size_t(y0) * stride + size_t(x0) * pixelBytes;
        const uint8_t* p10 = image.data + size_t(y0) * stride + size_t(x1) * pixelBytes;
        const uint8_t* p01 = image.data + size_t(y1) * stride + size_t(x0) * pixelBytes;
        const uint8_t* p11 = image.data + size_t(y1) * stride + size_t(x1) * pixelBytes;
        if (format == ShaderPixelFormat::Float) {
            const float fu = float(u & 255) / 256.0f;
            const float fv = float(v & 255) / 256.0f;
            const uint32_t channels = image.channels();
            float values[15];
            for (uint32_t c = 0; c < channels; ++c) {
                float c00, c10, c01, c11;
                std::memcpy(&c00, p00 + c * 4, 4);
                std::memcpy(&c10, p10 + c * 4, 4);
                std::memcpy(&c01, p01 + c * 4, 4);
                std::memcpy(&c11, p11 + c * 4, 4);
                const float a = c00 + fu * (c10 - c00);
                const float b = c01 + fu * (c11 - c01);
                values[c] = a + fv * (b - a);
            }
            writeFloats(d, mask, k, values, channels);
            continue;
        }
        const int32_t fu = u & 255;
        const int32_t fv = v & 255;
        auto lerp = [](int32_t a, int32_t b, int32_t f) { return a + ((f * (b - a)) >> 8); };
        uint8_t mixed[4];
        for (uint32_t c = 0; c < 4; ++c) {
            const int32_t a = lerp(p00[c], p10[c], fu);
            const int32_t b = lerp(p01[c], p11[c], fu);
            mixed[c] = uint8_t(lerp(a, b, fv));
        }
        writeFourChannels(d, mask, k, mixed, ShaderPixelFormat::Bgra8);
    }
}

void SSMIR::storeOutput(const ShaderInstruction& in)
{
    if (m_inputCount == 0)
        return;
    const ShaderImageDescriptor& image = m_images[0];
    ShaderInputState& out = m_inputs[0];
    const ShaderPixelFormat format = image.pixelFormat();
    if (format == ShaderPixelFormat::Rgba16)
        return;
    ShaderRegister* s = &m_registers[in.w1];
    const uint8_t mask = in.operand2;
    for (uint32_t k = m_firstLane; k < m_endLane; ++k) {
        // A row takes as many pixels as it holds, however often the program stores.
        if (m_stored >= m_rowPixels)
            return;
        ++m_stored;
        if (format == ShaderPixelFormat::Float) {
            const uint32_t channels = image.channels();
            for (uint32_t c = 0; c < std::min(channels, 4u); ++c) {
                if (maskSelects(mask, c))
                    std::memcpy(out.cursor + c * 4, &s[c].lanes[k], 4);
            }
            out.cursor += channels * 4;
            continue;
        }
        if (!maskSelects(mask, 3))
            s[3].lanes[k] = asBits(1.0f);
        const float alpha = clampTo(asFloat(s[3].lanes[k]), 0.0f, 1.0f);
        uint8_t* pixel = out.cursor;
        static constexpr uint32_t kByteOf[3] = {2, 1, 0};
        for (uint32_t c = 0; c < 3; ++c) {
            const float value = clampTo(asFloat(s[c].lanes[k]), 0.0f, alpha);
            pixel[kByteOf[c]] = maskSelects(mask, c) ? uint8_t(value * 255.0f) : 0;
        }
        pixel[3] = uint8_t(alpha * 255.0f);
        out.cursor += 4;
    }
}

} // namespace render::shaders
