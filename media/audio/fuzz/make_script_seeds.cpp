// The script ring target's seed corpus: the delivery patterns a "sampleData" listener
// makes (2,048 frames each time, 8,192, 4,096 then 8,192 with takes that wrap the ring),
// a stop, a restart, and a raw delivery of extreme floats.
#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace {

enum Op : uint8_t { kNumbered = 0, kRaw = 1, kTake = 2, kSkip = 3, kAdjust = 4, kRestart = 5, kStop = 6 };

void op(std::vector<uint8_t>& out, Op kind, uint32_t count)
{
    out.insert(out.end(), {uint8_t(kind), uint8_t(count >> 8), uint8_t(count)});
}

void write(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const std::string dir = argv[1];
    std::vector<uint8_t> steady;
    for (int i = 0; i < 6; ++i) {
        op(steady, kNumbered, 2048);
        op(steady, kTake, 2048);
    }
    write(dir + "/steady", steady);

    std::vector<uint8_t> growth;
    op(growth, kNumbered, 4096);
    for (int i = 0; i < 5; ++i) {
        op(growth, kTake, 3000);
        op(growth, kNumbered, 4096);
    }
    op(growth, kNumbered, 8192);
    op(growth, kTake, 20000);
    write(dir + "/growth", growth);

    std::vector<uint8_t> ending;
    op(ending, kNumbered, 2047);
    op(ending, kStop, 0);
    op(ending, kTake, 4096);
    op(ending, kTake, 4096);
    op(ending, kRestart, 1);
    op(ending, kSkip, 100);
    op(ending, kAdjust, 50000);
    write(dir + "/ending", ending);

    std::vector<uint8_t> raw;
    op(raw, kRaw, 4);
    const float values[8] = {1.0f, -1.0f, 0.5f, 3.0f, std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), 0.0f};
    const auto* bytes = reinterpret_cast<const uint8_t*>(values);
    raw.insert(raw.end(), bytes, bytes + sizeof values);
    op(raw, kTake, 4);
    write(dir + "/raw", raw);
    return 0;
}
