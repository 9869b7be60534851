// Feeds arbitrary bytes to the strings-file reader. Every outcome must be a table or
// none: no crash, no read outside the input, no leak; and a table read must come back
// unchanged through the writer.
#include "player/host/StringsFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto table = runtime::parseStringsFile(std::span<const uint8_t>(data, size));
    if (!table)
        return 0;
    if (runtime::parseStringsFile(runtime::writeStringsFile(*table)) != table)
        __builtin_trap(); // the writer and the reader disagree
    return 0;
}
