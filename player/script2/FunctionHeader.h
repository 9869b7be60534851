// The header of an older-engine function as a movie stores it: the name, the parameters
// and, for the second form, the register count and the flag word, then the size of the
// code that follows. Every read stays inside the range the caller gives; a header that
// runs past it, or code that would, is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vello {

struct FunctionHeader {
    // Flags of the second form.
    static constexpr uint16_t kPreloadThis = 0x01;
    static constexpr uint16_t kSuppressThis = 0x02;
    static constexpr uint16_t kPreloadArguments = 0x04;
    static constexpr uint16_t kSuppressArguments = 0x08;
    static constexpr uint16_t kPreloadSuper = 0x10;
    static constexpr uint16_t kSuppressSuper = 0x20;
    static constexpr uint16_t kPreloadRoot = 0x40;
    static constexpr uint16_t kPreloadParent = 0x80;
    static constexpr uint16_t kPreloadGlobal = 0x100;

    struct Parameter {
        // 0: the parameter is a local of the activation.
        uint8_t reg = 0;
        std::string_view name;
    };

    std::string_view name;
    uint8_t registerCount = 0;
    // The first form counts as flags 0.
    uint16_t flags = 0;
    std::vector<Parameter> parameters;
    // Where the code starts (bytes after the header) and how long it is.
    size_t codeOffset = 0;
    uint16_t codeSize = 0;
};

// Reads the header at `data` (`length` bytes of the function's range); `second` selects
// the form with registers. False, with `out` unspecified, when it does not fit.
bool readFunctionHeader(const uint8_t* data, size_t length, bool second, FunctionHeader& out);

} // namespace vello
