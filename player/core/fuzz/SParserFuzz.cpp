// Drives a random sequence of bit-reader calls over random bytes: bounded ranges,
// unbounded ones, and ranges that claim more or fewer bytes than the memory holds. The
// bytes sit in a block of exactly their size, so the sanitizers see any read past them.
#include "player/core/CString.h"
#include "player/core/SParser.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

using namespace vello;

// The operations, one per control byte.
void step(SParser& parser, uint8_t op, uint8_t argument)
{
    MATRIX matrix;
    ColorTransform cxform;
    SRECT rect;
    SRGB color;
    uint16_t lanes[4];
    switch (op % 20) {
    case 0: parser.initBits(); break;
    case 1: parser.alignToByte(); break;
    case 2: parser.getBit(); break;
    case 3: parser.getBits(argument % 40 - 4); break;
    case 4: parser.getSBits(argument % 40 - 4); break;
    case 5: parser.getByte(); break;
    case 6: parser.getWord(); break;
    case 7: parser.getUInt32(); break;
    case 8: parser.getByteGuarded(); break;
    case 9: parser.getWordGuarded(); break;
    case 10: parser.getUInt32Guarded(); break;
    case 11: parser.getEncodedU32(); break;
    case 12: parser.getRect(rect); break;
    case 13: parser.getMatrix(matrix); break;
    case 14: parser.getMatrixGuarded(matrix); break;
    case 15: parser.getColorTransform(cxform, argument & 1); break;
    case 16: parser.getColorTransformGuarded(cxform, argument & 1); break;
    case 17:
        parser.getColor(color, argument & 1);
        parser.getColor16(lanes, argument & 2);
        break;
    case 18: freeCString(parser.getStringDup()); break;
    case 19: parser.setPos(argument & 0x80 ? INT32_MAX - (argument & 0x7f) : static_cast<int32_t>(argument) - 8); break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    if (size < 3)
        return 0;
    const uint8_t mode = input[0];
    const size_t opCount = input[1] % ((size - 2) / 2 + 1);
    const uint8_t* ops = input + 2;
    const size_t payloadSize = size - 2 - 2 * opCount;
    auto payload = std::make_unique<uint8_t[]>(payloadSize);
    if (payloadSize)
        std::memcpy(payload.get(), ops + 2 * opCount, payloadSize);

    // The claimed length: the real size, unbounded, more than the memory, or less.
    int32_t length = static_cast<int32_t>(payloadSize);
    switch (mode & 3) {
    case 1: length = -1; break;
    case 2: length += mode >> 2; break;
    case 3: length = length > (mode >> 2) ? length - (mode >> 2) : 0; break;
    }
    SParser parser;
    parser.attach(payload.get(), (mode >> 5) % 4, length, payloadSize);
    for (size_t i = 0; i < opCount; ++i)
        step(parser, ops[2 * i], ops[2 * i + 1]);
    return 0;
}
