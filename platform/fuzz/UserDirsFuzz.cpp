// Feeds arbitrary bytes to the reader of the user-dirs file that names the pictures
// folder. Every outcome must be a folder or none: no crash, no read outside the input.
#include "platform/Paths.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto folder = platform::picturesDirectoryIn(text, "/home/fuzz"); folder && folder->empty())
        __builtin_trap(); // a named folder is never empty
    return 0;
}
