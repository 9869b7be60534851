// Feeds arbitrary programs to the software shader interpreter: a few leading bytes choose
// the run (lanes, row length, rows, the formats of the written image and of one input,
// whether that input is read in order, whether the header is the input's own or one
// counting the records that follow), the rest are the program's records. Every program
// must be refused or run to the end of its rows: no read or write outside the images,
// which are exactly as large as they claim, and no undefined arithmetic.
#include "render/software/SSMIR.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace render::shaders;

constexpr size_t kConfigBytes = 6;

struct Image {
    Image(ShaderPixelFormat format, uint32_t channels, uint16_t width, uint16_t height)
    {
        descriptor.width = width;
        descriptor.height = height;
        descriptor.format = ShaderImageDescriptor::packFormat(format, channels, 0);
        const uint32_t stride = width * descriptor.pixelBytes();
        descriptor.format = ShaderImageDescriptor::packFormat(format, channels, stride);
        bytes.assign(size_t(stride) * height, 0x5a);
        descriptor.data = bytes.empty() ? nullptr : bytes.data();
    }
    std::vector<uint8_t> bytes;
    ShaderImageDescriptor descriptor;
};

ShaderPixelFormat formatOf(uint8_t code) { return ShaderPixelFormat(code % 3); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kConfigBytes)
        return 0;
    const uint32_t lanes = 1 + data[0] % 4;
    const uint32_t pixels = lanes * (1 + data[1] % 4);
    const uint32_t rows = 1 + data[2] % 3;
    const bool sequential = data[3] & 1;
    const bool ownHeader = data[3] & 2;
    const int32_t temporaries = data[3] >> 2;
    Image out(formatOf(data[4]), 1 + (data[4] >> 2) % 4, uint16_t(pixels), uint16_t(rows));
    // An input read in order holds a pixel for every one the run computes.
    const auto sourceWidth = uint16_t(sequential ? pixels : 1 + (data[5] >> 4) % 3);
    Image source(formatOf(data[5]), 1 + (data[5] >> 2) % 4, sourceWidth, uint16_t(rows));

    std::vector<uint8_t> program(data + kConfigBytes, data + size);
    if (!ownHeader) {
        // A header counting the records that follow, so the fuzzer reaches the body.
        const auto records = int32_t(program.size() / kShaderRecordSize + 1);
        uint8_t header[kShaderRecordSize] = {uint8_t(ShaderOp::Header)};
        std::memcpy(header + 4, &records, 4);
        std::memcpy(header + 12, &temporaries, 4);
        program.insert(program.begin(), header, header + kShaderRecordSize);
    }
    const ShaderImages images = {out.descriptor, source.descriptor};
    SSMIR* instance = createShaderInterpreters(program, &images, false);
    if (!instance)
        return 0;
    if (sequential)
        instance->input(1).flags |= ShaderInputState::kSequential;
    instance->setCoordinates(1, 0, 0, 1, -0.5f, -0.5f, 0.5f, 0.5f);
    ssmirRun(instance, pixels, rows, lanes);
    destroyShaderInterpreters(instance);
    return 0;
}
