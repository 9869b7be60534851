// The bits of the core's verbose word, which the block reader, the type resolution and
// the execution manager read from the core's settings or a pool's copy of them.
#pragma once

#include <cstdint>

namespace ovrik {

enum VerboseFlag : uint32_t {
    kVerboseExecPolicy = 1u << 25,
    kVerboseTraits = 1u << 26,
    kVerboseVerify = 1u << 29,
    kVerboseParse = 1u << 30,
};

} // namespace ovrik
