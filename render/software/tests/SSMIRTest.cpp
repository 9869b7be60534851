#include "render/software/SSMIR.h"

#include "testsupport/ShaderAssembler.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace render::shaders;
using render::shadertest::ShaderAssembler;
using render::shadertest::kRgb;
using render::shadertest::kRgba;
namespace op = render::shadertest::op;

struct Destroy {
    void operator()(SSMIR* first) const { destroyShaderInterpreters(first); }
};
using Instances = std::unique_ptr<SSMIR, Destroy>;

Instances create(const ShaderAssembler& program, const ShaderImages* images = nullptr, bool perThread = false)
{
    return Instances(createShaderInterpreters(program.bytes(), images, perThread));
}

float laneFloat(SSMIR& instance, int32_t reg, uint32_t lane) { return std::bit_cast<float>(instance.reg(reg).lanes[lane]); }

// An image of `width` x `height` pixels over its own bytes.
struct Image {
    Image(uint16_t width, uint16_t height, ShaderPixelFormat format, uint32_t channels = 4)
    {
        descriptor.width = width;
        descriptor.height = height;
        const uint32_t pixel = format == ShaderPixelFormat::Float ? 4 * channels : 4;
        descriptor.format = ShaderImageDescriptor::packFormat(format, channels, width * pixel);
        bytes.assign(size_t(width) * height * pixel + 64, 0xcd);
        descriptor.data = bytes.data();
    }
    std::vector<uint8_t> bytes;
    ShaderImageDescriptor descriptor;
};

// --- Arithmetic ----------------------------------------------------------------------

struct ArithmeticCase {
    const char* name;
    uint8_t opcode;
    uint32_t a; // bits of the left operand (w3)
    uint32_t b; // bits of the right operand (w2)
    uint32_t expected;
};

uint32_t f(float value) { return std::bit_cast<uint32_t>(value); }
uint32_t i(int32_t value) { return uint32_t(value); }

TEST(SSMIR, OpcodesComputeTheirArithmeticWithW3AsTheLeftOperand)
{
    const uint32_t nan = f(std::nanf(""));
    const ArithmeticCase cases[] = {
        {"subtract 5 - 1", op::Subtract, f(5), f(1), f(4)},
        {"modulo -1 by 3 floors", op::Modulo, f(-1), f(3), f(2)},
        {"step of equal operands", op::Step, f(2), f(2), f(1)},
        {"step below", op::Step, f(1), f(2), f(0)},
        {"sign of -0.0", op::Sign, 0, f(-0.0f), f(0.0f)},
        {"sign of NaN", op::Sign, 0, nan, f(0.0f)},
        {"sign of -3", op::Sign, 0, f(-3), f(-1)},
        {"minimum", op::Min, f(2), f(-7), f(-7)},
        {"power keeps the script's NaN for 1 ^ infinity", op::Pow, f(1), f(INFINITY), nan},
        {"power", op::Pow, f(2), f(10), f(1024)},
        {"two to the power", op::Exp2, 0, f(3), f(8)},
        {"base-2 logarithm", op::Log2, 0, f(8), f(3)},
        {"fraction", op::Fract, 0, f(-1.25f), f(0.75f)},
        {"ceiling", op::Ceil, 0, f(1.25f), f(2)},
        {"float less gives integer 1", op::FloatLess, f(1), f(2), i(1)},
        {"float to integer ties to even", op::FloatToInt, 0, f(2.5f), i(2)},
        {"float to integer saturates", op::FloatToInt, 0, f(1e20f), i(INT32_MAX)},
        {"float to integer of NaN", op::FloatToInt, 0, nan, i(0)},
        {"integer subtract wraps", op::IntSubtract, i(INT32_MIN), i(1), i(INT32_MAX)},
        {"integer divide truncates", op::IntDivide, i(-7), i(2), i(-3)},
        {"integer divide by zero gives 0", op::IntDivide, i(7), i(0), i(0)},
        {"smallest integer over -1 gives 0", op::IntDivide, i(INT32_MIN), i(-1), i(0)},
        {"bitwise not", op::BitNot, 0, i(0x0f0f0f0f), i(int32_t(0xf0f0f0f0))},
        {"exclusive or", op::BitXor, i(6), i(3), i(5)},
        {"integer less is signed", op::IntLess, i(-1), i(0), i(1)},
        {"integer to float", op::IntToFloat, 0, i(-3), f(-3)},
        {"boolean and keeps D where B is set", op::BoolAnd, 0, i(5), f(7)},
        {"boolean and clears D where B is 0", op::BoolAnd, 0, i(0), i(0)},
        {"opcode 45 leaves D", op::Unassigned45, f(1), f(2), f(7)},
    };
    for (const ArithmeticCase& c : cases) {
        // D starts at 7.0, so an operation that does nothing shows it.
        ShaderAssembler program(3);
        program.constantInt(0, int32_t(f(7))).constantInt(1, int32_t(c.a)).constantInt(2, int32_t(c.b));
        program.binary(c.opcode, 0, 1, 2).nextBatch();
        Instances instances = create(program);
        ASSERT_NE(instances, nullptr) << c.name;
        ssmirRun(instances.get(), 4, 1, 4);
        for (uint32_t lane = 0; lane < 4; ++lane)
            EXPECT_EQ(instances->reg(0).lanes[lane], c.expected) << c.name << ", lane " << lane;
    }
}

// --- Control flow --------------------------------------------------------------------

TEST(SSMIR, AnIfRunsItsThenPartForAnyValueButZero)
{
    for (int32_t condition : {2, 0}) {
        ShaderAssembler program(3);
        program.constantInt(1, condition).constantFloat(2, 9.0f);
        program.ifTrue(1).unary(op::Move, 0, 2).endIf().nextBatch();
        Instances instances = create(program);
        ASSERT_NE(instances, nullptr);
        ssmirRun(instances.get(), 4, 1, 4);
        for (uint32_t lane = 0; lane < 4; ++lane)
            EXPECT_EQ(laneFloat(*instances, 0, lane), condition ? 9.0f : 0.0f) << "condition " << condition << " lane " << lane;
    }
}

TEST(SSMIR, ATwoLaneIfElseRunsEachLanesOwnBranch)
{
    // Lane 0 sits at x = 0.5, lane 1 at x = 1.5: only lane 0 is below 1.
    ShaderAssembler program(5);
    program.loadX(1, 0).binary(op::FloatLess, 3, 1, program.one());
    program.constantFloat(2, 10.0f).constantFloat(4, 20.0f);
    program.ifTrue(3).unary(op::Move, 0, 2).elseBranch().unary(op::Move, 0, 4).endIf();
    // Outside the block every lane runs again at once.
    program.binary(op::Add, 5, 0, program.one()).nextBatch();
    Instances instances = create(program);
    ASSERT_NE(instances, nullptr);
    instances->setCoordinates(1, 0, 0, 1, -0.5f, -0.5f, 0.5f, 0.5f);
    ssmirRun(instances.get(), 2, 1, 2);
    EXPECT_EQ(laneFloat(*instances, 0, 0), 10.0f);
    EXPECT_EQ(laneFloat(*instances, 0, 1), 20.0f);
    EXPECT_EQ(laneFloat(*instances, 5, 0), 11.0f);
    EXPECT_EQ(laneFloat(*instances, 5, 1), 21.0f);
    EXPECT_EQ(laneFloat(*instances, 5, 2), 0.0f) << "lanes outside the run stay untouched";
}

TEST(SSMIR, NestedIfsOnlyMaskInsideTheLaneLoop)
{
    ShaderAssembler program(4);
    program.constantInt(1, 1).constantInt(2, 0).constantFloat(3, 5.0f).constantFloat(0, 1.0f);
    program.ifTrue(1).ifTrue(2).unary(op::Move, 0, 3).elseBranch().binary(op::Add, 0, 0, 0).endIf().endIf();
    program.nextBatch();
    Instances instances = create(program);
    ASSERT_NE(instances, nullptr);
    ssmirRun(instances.get(), 4, 1, 4);
    for (uint32_t lane = 0; lane < 4; ++lane)
        EXPECT_EQ(laneFloat(*instances, 0, lane), 2.0f) << "each lane takes the inner else once, lane " << lane;
}

// --- Rows, coordinates and output ----------------------------------------------------

TEST(SSMIR, ASixPixelRowRunsAsFourLanesThenTwo)
{
    Image out(6, 2, ShaderPixelFormat::Float, 4);
    ShaderAssembler program(4);
    program.loadX(0, 0).loadY(1, 0).constantFloat(2, 0).constantFloat(3, 1).store(0, kRgba).nextBatch();
    const ShaderImages written = {out.descriptor};
    Instances instances = create(program, &written);
    ASSERT_NE(instances, nullptr);
    instances->setCoordinates(1, 0, 0, 1, -0.5f, -0.5f, 0.5f, 0.5f);
    ssmirRun(instances.get(), 4, 2, 4);
    EXPECT_EQ(instances->processedPixels(), 4u);
    // The remaining two pixels of each row: a run of its own at x = 4.5.
    instances->image(0).data = out.bytes.data() + 4 * 16;
    instances->setCoordinates(1, 0, 0, 1, -0.5f, -0.5f, 4.5f, 0.5f);
    ssmirRun(instances.get(), 2, 2, 2);
    EXPECT_EQ(instances->processedPixels(), 2u);
    for (uint32_t row = 0; row < 2; ++row) {
        for (uint32_t x = 0; x < 6; ++x) {
            float pixel[4];
            std::memcpy(pixel, out.bytes.data() + (row * 6 + x) * 16, sizeof(pixel));
            EXPECT_EQ(pixel[0], float(x) + 0.5f) << "x of pixel " << x << " row " << row;
            EXPECT_EQ(pixel[1], float(row) + 0.5f) << "y of pixel " << x << " row " << row;
        }
    }
    EXPECT_EQ(out.bytes[2 * 6 * 16], 0xcd) << "nothing after the last row";
}

TEST(SSMIR, OutputIsClampedToAlphaAndTruncated)
{
    struct Case {
        float colour[4];
        uint8_t mask;
        uint8_t expected[4]; // blue, green, red, alpha
    };
    const Case cases[] = {
        {{0.5f, 0.5f, 0.5f, 0.25f}, kRgba, {63, 63, 63, 63}},
        {{1.0f, 0.2f, -1.0f, 2.0f}, kRgba, {0, 51, 255, 255}},
        {{0.5f, 0.5f, 0.5f, 0.0f}, kRgb, {127, 127, 127, 255}},
        {{0.5f, 0.5f, 0.5f, 1.0f}, 0x9, {0, 0, 127, 255}},
        {{std::nanf(""), 0.5f, 0.5f, std::nanf("")}, kRgba, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Image out(4, 1, ShaderPixelFormat::Bgra8);
        ShaderAssembler program(4);
        for (int32_t k = 0; k < 4; ++k)
            program.constantFloat(k, c.colour[k]);
        program.store(0, c.mask).nextBatch();
        const ShaderImages written = {out.descriptor};
        Instances instances = create(program, &written);
        ASSERT_NE(instances, nullptr);
        ssmirRun(instances.get(), 4, 1, 4);
        for (uint32_t pixel = 0; pixel < 4; ++pixel) {
            for (uint32_t b = 0; b < 4; ++b)
                EXPECT_EQ(out.bytes[pixel * 4 + b], c.expected[b])
                    << "colour " << c.colour[0] << "," << c.colour[3] << " mask " << int(c.mask) << " byte " << b;
        }
        EXPECT_EQ(out.bytes[16], 0xcd);
    }
}

TEST(SSMIR, AProgramThatStoresTwiceStillFillsOnlyItsRow)
{
    Image out(4, 1, ShaderPixelFormat::Bgra8);
    ShaderAssembler program(4);
    for (int32_t k = 0; k < 4; ++k)
        program.constantFloat(k, 1.0f);
    program.store(0, kRgba).store(0, kRgba).nextBatch();
    const ShaderImages written = {out.descriptor};
    Instances instances = create(program, &written);
    ASSERT_NE(instances, nullptr);
    ssmirRun(instances.get(), 4, 1, 4);
    EXPECT_EQ(out.bytes[15], 255);
    EXPECT_EQ(out.bytes[16], 0xcd) << "the second store of the batch finds the row full";
}

// --- Sampling ------------------------------------------------------------------------

TEST(SSMIR, SamplesPickTheirPixels)
{
    // Pixel k of the 4 x 1 source has red 10 (k + 1); its last column is 40.
    Image out(4, 1, ShaderPixelFormat::Bgra8);
    Image source(4, 1, ShaderPixelFormat::Bgra8);
    for (uint32_t k = 0; k < 4; ++k) {
        const uint8_t bgra[4] = {0, 0, uint8_t(10 * (k + 1)), 255};
        std::memcpy(source.bytes.data() + k * 4, bgra, 4);
    }
    struct Case {
        const char* name;
        float x;
        bool bilinear;
        float red; // in bytes
    };
    const Case cases[] = {
        {"nearest at 0.0 reads column 0", 0.0f, false, 10},
        {"nearest past the right edge reads the last column", 4 + 3.0f, false, 40},
        {"nearest far left", -100.0f, false, 10},
        {"nearest of NaN", std::nanf(""), false, 10},
        {"bilinear at a centre returns the pixel", 2.5f, true, 30},
        {"bilinear between two centres", 2.0f, true, 25},
        {"bilinear at the last column", 3.5f, true, 40},
    };
    for (const Case& c : cases) {
        ShaderImages images = {out.descriptor, source.descriptor};
        ShaderAssembler program(8);
        program.constantFloat(1, c.x).constantFloat(2, 0.5f).sample(4, 1, 2, 1, kRgba, c.bilinear).nextBatch();
        Instances instances = create(program, &images);
        ASSERT_NE(instances, nullptr) << c.name;
        ssmirRun(instances.get(), 4, 1, 4);
        EXPECT_EQ(instances->inputCount(), 2u);
        EXPECT_FLOAT_EQ(laneFloat(*instances, 4, 0), c.red / 255.0f) << c.name;
        EXPECT_FLOAT_EQ(laneFloat(*instances, 7, 0), 1.0f) << c.name << ": alpha";
    }
}

TEST(SSMIR, FloatImagesGiveTheirChannelsToTheSelectedRegisters)
{
    Image out(4, 1, ShaderPixelFormat::Bgra8);
    Image source(2, 1, ShaderPixelFormat::Float, 2);
    const float values[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    std::memcpy(source.bytes.data(), values, sizeof(values));
    ShaderImages images = {out.descriptor, source.descriptor};
    ShaderAssembler program(8);
    program.constantFloat(1, 1.5f).constantFloat(2, 0.5f).constantFloat(7, -1.0f);
    // Mask: the second and fourth registers, filled in order from the pixel's two floats.
    program.sample(4, 1, 2, 1, 0x5).nextBatch();
    Instances instances = create(program, &images);
    ASSERT_NE(instances, nullptr);
    ssmirRun(instances.get(), 4, 1, 4);
    EXPECT_EQ(laneFloat(*instances, 5, 0), 3.0f);
    EXPECT_EQ(laneFloat(*instances, 7, 0), 4.0f);
    EXPECT_EQ(laneFloat(*instances, 4, 0), 0.0f) << "an unselected register keeps its value";
}

TEST(SSMIR, SequentialInputsAreReadPixelByPixel)
{
    Image out(4, 2, ShaderPixelFormat::Float, 1);
    Image source(4, 2, ShaderPixelFormat::Bgra8);
    for (uint32_t k = 0; k < 8; ++k)
        source.bytes[k * 4 + 2] = uint8_t(k);
    ShaderImages images = {out.descriptor, source.descriptor};
    ShaderAssembler program(8);
    program.sample(4, 0, 0, 1, kRgba).binary(op::Multiply, 0, 4, program.constant(2)).store(0, 0x8).nextBatch();
    Instances instances = create(program, &images);
    ASSERT_NE(instances, nullptr);
    instances->input(1).flags |= ShaderInputState::kSequential;
    ssmirRun(instances.get(), 2, 2, 2);
    float pixels[8];
    std::memcpy(pixels, out.bytes.data(), sizeof(pixels));
    const float expected[8] = {0, 1, 0, 0, 4, 5, 0, 0};
    for (uint32_t k = 0; k < 8; ++k) {
        if (k % 4 < 2) {
            EXPECT_FLOAT_EQ(pixels[k], expected[k]) << "pixel " << k;
        }
    }
}

TEST(SSMIR, ASampleOfAMissingInputEndsTheRow)
{
    // Descriptors after the first empty one are not inputs, whatever they hold.
    Image out(4, 1, ShaderPixelFormat::Bgra8);
    Image source(4, 1, ShaderPixelFormat::Bgra8);
    for (uint8_t input : {2, 16}) {
        ShaderImages images = {out.descriptor, {}, source.descriptor};
        ShaderAssembler program(8);
        program.sample(4, 0, 0, input, kRgba).unary(op::Move, 1, program.one()).nextBatch();
        Instances instances = create(program, &images);
        ASSERT_NE(instances, nullptr);
        ssmirRun(instances.get(), 4, 1, 4);
        EXPECT_EQ(instances->inputCount(), 1u);
        EXPECT_EQ(laneFloat(*instances, 1, 0), 0.0f) << "input " << int(input) << ": no instruction after it";
    }
}

// --- Instances -----------------------------------------------------------------------

TEST(SSMIR, PerThreadInstancesCopyTheFirstAndStopAtFifteen)
{
    Image out(4, 1, ShaderPixelFormat::Bgra8);
    ShaderAssembler program(2);
    program.nextBatch();
    const ShaderImages written = {out.descriptor};
    Instances instances = create(program, &written, true);
    ASSERT_NE(instances, nullptr);
    EXPECT_EQ(ssmirForThread(instances.get(), 0), instances.get());
    EXPECT_EQ(ssmirForThread(instances.get(), 16), nullptr);
    instances->input(3).offsetX = 2.0f;
    SSMIR* worker = ssmirForThread(instances.get(), 15);
    ASSERT_NE(worker, nullptr);
    EXPECT_NE(worker, instances.get());
    EXPECT_EQ(worker->input(3).offsetX, 2.0f);
    EXPECT_EQ(worker->image(0).data, out.bytes.data());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&worker->reg(0)) % 16, 0u);

    Instances single = create(program);
    EXPECT_EQ(ssmirForThread(single.get(), 1), nullptr) << "one instance has no thread copies";
}

TEST(SSMIR, RowsCountProgressAndStopWhenCancelled)
{
    Image out(4, 8, ShaderPixelFormat::Bgra8);
    ShaderAssembler program(4);
    program.store(0, kRgba).nextBatch();
    const ShaderImages written = {out.descriptor};
    Instances instances = create(program, &written);
    ASSERT_NE(instances, nullptr);
    std::atomic<uint32_t> rows{0};
    std::atomic<uint8_t> cancel{0};
    instances->setProgressCounter(&rows);
    instances->setCancelFlag(&cancel);
    ssmirRun(instances.get(), 4, 8, 4);
    EXPECT_EQ(rows.load(), 8u);
    cancel = 1;
    ssmirRun(instances.get(), 4, 8, 4);
    EXPECT_EQ(rows.load(), 8u) << "a cancelled run computes no row";
}

TEST(SSMIR, MalformedProgramsAreRefused)
{
    const int32_t temporaries = 4;
    const int32_t inputState = render::shaders::shaderInputRegister(temporaries, 0);
    const int32_t lastRegister = temporaries + 1 + kFixedRegisters - 1;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    auto body = [&](auto&& write) {
        ShaderAssembler program(temporaries);
        write(program);
        return program.bytes();
    };
    auto withHeader = [&](int32_t count, int32_t temps) {
        std::vector<uint8_t> bytes = body([](ShaderAssembler& p) { p.nextBatch(); });
        std::memcpy(bytes.data() + 4, &count, 4);
        std::memcpy(bytes.data() + 12, &temps, 4);
        return bytes;
    };
    std::vector<uint8_t> wrongHeader = body([](ShaderAssembler& p) { p.nextBatch(); });
    wrongHeader[0] = 0x80;
    const Case cases[] = {
        {"empty", {}},
        {"not a header first", wrongHeader},
        {"more records than bytes", withHeader(3, temporaries)},
        {"no records", withHeader(0, temporaries)},
        {"negative temporaries", withHeader(2, -1)},
        {"too many temporaries", withHeader(2, kMaxTemporaries + 1)},
        {"a read past the registers",
         body([&](ShaderAssembler& p) { p.binary(op::Add, 0, lastRegister + 1, 0).nextBatch(); })},
        {"a negative register", body([&](ShaderAssembler& p) { p.unary(op::Move, 0, -1).nextBatch(); })},
        {"a write into an input state", body([&](ShaderAssembler& p) { p.unary(op::Move, inputState, 0).nextBatch(); })},
        {"a write into the descriptors",
         body([&](ShaderAssembler& p) { p.constantInt(lastRegister, 0).nextBatch(); })},
        {"a sample whose four registers pass the temporaries",
         body([&](ShaderAssembler& p) { p.sample(temporaries - 2, 0, 0, 0, kRgba).nextBatch(); })},
        {"a store whose four registers pass the temporaries",
         body([&](ShaderAssembler& p) { p.store(temporaries - 1, kRgba).nextBatch(); })},
        {"load x of input 16", body([&](ShaderAssembler& p) { p.loadX(0, 16).nextBatch(); })},
        {"an else without an if", body([&](ShaderAssembler& p) { p.elseBranch().nextBatch(); })},
        {"an end-if without an if", body([&](ShaderAssembler& p) { p.endIf().nextBatch(); })},
        {"an if left open", body([&](ShaderAssembler& p) { p.nextBatch().ifTrue(0); })},
        {"no next batch", body([&](ShaderAssembler& p) { p.unary(op::Move, 0, 1); })},
        {"two next batches", body([&](ShaderAssembler& p) { p.nextBatch().nextBatch(); })},
        {"a next batch inside an if", body([&](ShaderAssembler& p) { p.ifTrue(0).nextBatch().endIf(); })},
    };
    for (const Case& c : cases) {
        SSMIR* instance = createShaderInterpreters(c.bytes, nullptr, false);
        EXPECT_EQ(instance, nullptr) << c.name;
        destroyShaderInterpreters(instance);
    }
    // The unassigned opcodes name nothing, so their words are never checked.
    ShaderAssembler valid(temporaries);
    valid.record(200, 0, 0, 0, -5, -5, -5, -5).record(70, 0, 0, 0, lastRegister + 9, 0, 0, 0);
    valid.store(temporaries - 4, kRgba).binary(op::Add, 0, lastRegister, 0).nextBatch();
    EXPECT_NE(create(valid), nullptr);
}

} // namespace
