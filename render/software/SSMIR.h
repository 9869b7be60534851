// The software shader interpreter: a program in the shaders' intermediate code run up to
// four pixels of a row at once, one register lane per pixel, over up to 16 images (input
// 0 is the image it writes). Callers create instances for one program
// (`createShaderInterpreters`), describe the images and the coordinates, and run rows
// (`ssmirRun`); a shader job or filter hands each of its threads its own instance
// (`ssmirForThread`).
//
// Programs come from outside (a movie's shader code), so `createShaderInterpreters` checks
// one before anything runs it: every register it names lies inside the instance, every
// register it writes is a temporary or a constant, its if, else and end-if nest, and it
// ends each batch with one next-batch instruction outside any if. A checked program never
// reads or writes outside the instance and its images, and runs a bounded number of
// batches per row. The image descriptors and the run's sizes come from the caller, which
// keeps them consistent with its buffers.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

namespace render::shaders {

// One register: four 32-bit lanes, float or integer by the instruction that reads them.
struct alignas(16) ShaderRegister {
    uint32_t lanes[4];
};
static_assert(sizeof(ShaderRegister) == 16);

// One program record as it is stored: opcode, three small operands, four signed words.
struct ShaderInstruction {
    uint8_t opcode;
    uint8_t operand1; // flags (the sample filter)
    uint8_t operand2; // the write mask
    uint8_t operand3; // the input index
    int32_t w1;
    int32_t w2;
    int32_t w3;
    int32_t w4;
};
// Bytes of one stored record.
inline constexpr size_t kShaderRecordSize = 20;

// The opcodes that are more than arithmetic.
enum class ShaderOp : uint8_t {
    Header = 0x81,
    NextBatch = 130,
    DefineConstant = 131,
    Sample = 132,
    LoadX = 133,
    LoadY = 134,
    StoreOutput = 135,
    Select = 136,
    If = 137,
    Else = 138,
    EndIf = 139,
};

// How an image's pixels are stored (the low four bits of its format word).
enum class ShaderPixelFormat : uint8_t {
    Bgra8 = 0,   // four 8-bit channels: blue, green, red, alpha (any other value too)
    Rgba16 = 1,  // four 16-bit channels
    Float = 2,   // `channels` 32-bit floats
};

// An image an instance reads or writes. The layout is shared with the callers that fill it.
struct ShaderImageDescriptor {
    uint16_t width = 0;
    uint16_t height = 0;
    // Bits 0-3 the pixel format, 4-7 the channel count, 8-31 the row stride in bytes.
    uint32_t format = 0;
    uint8_t* data = nullptr;

    static uint32_t packFormat(ShaderPixelFormat pixels, uint32_t channels, uint32_t stride)
    {
        return (uint32_t(pixels) & 15) | ((channels & 15) << 4) | (stride << 8);
    }
    ShaderPixelFormat pixelFormat() const
    {
        const uint32_t code = format & 15;
        return code == 1 ? ShaderPixelFormat::Rgba16 : code == 2 ? ShaderPixelFormat::Float : ShaderPixelFormat::Bgra8;
    }
    uint32_t channels() const { return (format >> 4) & 15; }
    uint32_t stride() const { return format >> 8; }
    // Bytes of one pixel: the 8- and 16-bit formats always hold four channels.
    uint32_t pixelBytes() const;
};

// The per-input state: coordinates per lane, the steps that move them, and the data
// cursor of an input read in order.
struct alignas(16) ShaderInputState {
    float x[4] = {};
    float y[4] = {};
    float rowStartX[4] = {};
    float rowStartY[4] = {};
    float stepX = 0;        // per pixel
    float stepY = 0;
    float rowStepX = 0;     // per row
    float rowStepY = 0;
    float batchStepX = 0;   // per batch: four times the per-pixel steps
    float batchStepY = 0;
    float offsetX = -0.5f;  // added before sampling
    float offsetY = -0.5f;
    uint8_t* cursor = nullptr;
    int64_t rowCorrection = 0;  // bytes added to the cursor after each row
    int32_t pixelStep = 0;      // bytes per pixel of the cursor
    uint32_t flags = 0;

    static constexpr uint32_t kCoordinatesLoaded = 1;
    static constexpr uint32_t kSequential = 2;
    static constexpr uint32_t kNoAdvance = 4;
    static constexpr uint32_t kReadSequentially = 8;
};

inline constexpr size_t kShaderInputs = 16;
// The descriptors of an instance's images, input 0 first (the one it writes).
using ShaderImages = std::array<ShaderImageDescriptor, kShaderInputs>;
inline constexpr size_t kShaderConstants = 8;
// Register-sized rows of the fields that the unified register numbers reach.
inline constexpr int32_t kInputStateRegisters = int32_t(sizeof(ShaderInputState) / sizeof(ShaderRegister));
inline constexpr int32_t kDescriptorRegisters =
    int32_t(sizeof(ShaderImageDescriptor) * kShaderInputs / sizeof(ShaderRegister));
static_assert(sizeof(ShaderInputState) % sizeof(ShaderRegister) == 0);
static_assert(sizeof(ShaderImageDescriptor) * kShaderInputs % sizeof(ShaderRegister) == 0);
// Registers after the temporaries: the input states, the constants, the descriptors.
inline constexpr int32_t kFixedRegisters =
    int32_t(kShaderInputs) * kInputStateRegisters + int32_t(kShaderConstants) + kDescriptorRegisters;
// The largest temporary count a program may ask for.
inline constexpr int32_t kMaxTemporaries = 4096;

class SSMIR;
// Does a whole row for one lane count in place of the interpreter.
using ShaderRowKernel = void (*)(SSMIR& instance);

class SSMIR {
public:
    // Instances are made and unmade only by the functions below.
    SSMIR(const SSMIR&) = delete;
    SSMIR& operator=(const SSMIR&) = delete;

    ShaderInputState& input(size_t index) { return m_inputs[index]; }
    ShaderImageDescriptor& image(size_t index) { return m_images[index]; }

    // Sets every input's steps from the 2 x 2 matrix (a, b per pixel; c, d per row), its
    // sampling offsets, and each lane's start: lane k at (x + k a, y + k b).
    void setCoordinates(float a, float b, float c, float d, float offsetX, float offsetY, float x, float y);

    // Counted once per row run (may be null); the row loop stops when the byte is set.
    void setProgressCounter(std::atomic<uint32_t>* counter) { m_progress = counter; }
    void setCancelFlag(const std::atomic<uint8_t>* cancel) { m_cancel = cancel; }
    void setRowKernel(uint32_t lanes, ShaderRowKernel kernel);

    // The register of the unified numbering (temporaries, input states, constants,
    // descriptors); `index` must lie below registerCount().
    ShaderRegister& reg(int32_t index) { return m_registers[index]; }
    int32_t registerCount() const { return m_bias + kFixedRegisters; }
    int32_t bias() const { return m_bias; }
    uint32_t inputCount() const { return m_inputCount; }
    uint32_t processedPixels() const { return m_processed; }

    // Runs the program over one row; `ssmirRun` calls it for each row (nothing before
    // the first run).
    void execute();

private:
    friend SSMIR* createShaderInterpreters(std::span<const uint8_t>, const ShaderImages*, bool);
    friend void destroyShaderInterpreters(SSMIR*);
    friend SSMIR* ssmirForThread(SSMIR*, uint32_t);
    friend void ssmirRun(SSMIR*, uint32_t, uint32_t, uint32_t);

    SSMIR(ShaderRegister* registers, const ShaderInstruction* program, uint32_t count, uint32_t constants,
          int32_t bias, uint32_t maskDepth, const ShaderImages* images);
    ~SSMIR();

    void prepareRun(uint32_t pixels, uint32_t rows, uint32_t lanes);
    void defineConstants();
    // One instruction; false ends the row at once.
    bool step(const ShaderInstruction& instruction, uint32_t& pc);
    bool sample(const ShaderInstruction& instruction);
    void readSequential(const ShaderInstruction& instruction, const ShaderImageDescriptor& image,
                        const ShaderInputState& state);
    void sampleNearest(const ShaderInstruction& instruction, const ShaderImageDescriptor& image,
                       const ShaderInputState& state);
    void sampleBilinear(const ShaderInstruction& instruction, const ShaderImageDescriptor& image,
                        const ShaderInputState& state);
    void storeOutput(const ShaderInstruction& instruction);
    void nextBatch();
    void moveToNextRow();
    void pushCondition(const ShaderInstruction& instruction, uint32_t pc);
    void popCondition(uint32_t& pc);
    void recomputeInactive();

    // Where the unified numbering starts: m_registers[0] is temporary 0.
    ShaderRegister* m_registers;
    ShaderInputState* m_inputs;
    ShaderRegister* m_constants;
    ShaderImageDescriptor* m_images;

    // The checked program: the instructions that run, then the constant definitions.
    const ShaderInstruction* m_program;
    uint32_t m_programCount;
    uint32_t m_constantCount;
    int32_t m_bias;
    uint32_t m_inputCount = kShaderInputs;

    uint32_t m_rowPixels = 0;
    uint32_t m_rows = 0;
    uint32_t m_processed = 0;
    // Pixels the current row has stored: never more than the row holds.
    uint32_t m_stored = 0;
    uint32_t m_firstLane = 0;
    uint32_t m_endLane = 0;
    uint32_t m_lanes = 0;
    ShaderRowKernel m_kernels[4] = {};

    std::atomic<uint32_t>* m_progress = nullptr;
    const std::atomic<uint8_t>* m_cancel = nullptr;

    // The instances of one creation, kept in the first; entry 0 is the first itself.
    SSMIR* m_table[17] = {};
    void* m_block = nullptr;

    // The condition mask stack: as deep as the program's deepest if.
    uint32_t* m_masks;
    uint32_t m_maskCapacity;
    uint32_t m_depth = 0;
    bool m_inactive = false;
    // The lane of the lane-serialised if block and where that block starts.
    uint32_t m_currentLane = 0;
    uint32_t m_blockStart = 0;
};

// Checks `program` (stored records, the header first) and makes one instance over it, or
// 17 with `perThread` (one per paint thread), each copying the 16 descriptors. Null when
// the program fails its check.
SSMIR* createShaderInterpreters(std::span<const uint8_t> program, const ShaderImages* images,
                                bool perThread);
// Null is accepted.
void destroyShaderInterpreters(SSMIR* first);
// The instance of paint thread `index` (0 is the first itself), refreshed with the first
// instance's input states and descriptors; none above 15.
SSMIR* ssmirForThread(SSMIR* first, uint32_t index);
// Runs `rows` rows of `pixels` pixels, `lanes` (1 to 4) at once. `pixels` is a multiple
// of `lanes`.
void ssmirRun(SSMIR* instance, uint32_t pixels, uint32_t rows, uint32_t lanes);

// The register numbers of the fixed rows, for a program with `temporaries` temporaries.
inline int32_t shaderInputRegister(int32_t temporaries, uint32_t input)
{
    return temporaries + 1 + int32_t(input) * kInputStateRegisters;
}
inline int32_t shaderConstantRegister(int32_t temporaries, uint32_t constant)
{
    return temporaries + 1 + int32_t(kShaderInputs) * kInputStateRegisters + int32_t(constant);
}

} // namespace render::shaders
