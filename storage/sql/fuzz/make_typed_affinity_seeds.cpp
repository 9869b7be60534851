// Writes the seed corpus of typed_affinity_fuzz into the folder given: for every column
// type, a date text, a numeric text, an integral and a fractional number, a blob and a
// text cast to ByteArray, in the target's layout.
#include "storage/sql/fuzz/TypedAffinityFuzz.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace ovrik::fuzz;

namespace {

void write(const std::string& path, const std::vector<uint8_t>& bytes)
{
    if (FILE* const file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
}

std::vector<uint8_t> input(size_t type, uint8_t mode, const void* value, size_t length)
{
    std::vector<uint8_t> bytes{uint8_t(type), mode};
    const auto* begin = static_cast<const uint8_t*>(value);
    bytes.insert(bytes.end(), begin, begin + length);
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    const char* texts[] = {"2025-01-02", "2000-01-01 12:00:00", "12", "12.5", "007", "false", "", "<a/>"};
    const double numbers[] = {12.0, 1.5, 0.0};
    const uint8_t blob[] = {1, 2, 3};
    int n = 0;
    for (size_t type = 0; type < typedAffinityFuzzTypeCount; ++type) {
        for (const char* text : texts)
            write(dir + "/seed" + std::to_string(n++), input(type, 0, text, std::strlen(text)));
        for (double number : numbers)
            write(dir + "/seed" + std::to_string(n++), input(type, 2, &number, sizeof number));
        write(dir + "/seed" + std::to_string(n++), input(type, 1, blob, sizeof blob));
        write(dir + "/seed" + std::to_string(n++), input(type, 3, "ab", 2));
    }
    return 0;
}
