// movie_intake_fuzz: arbitrary bytes, or a writer movie mutated by the fuzzer, fed to a
// movie's intake in random chunks, then every tag run to the end. The first four bytes
// seed the chunk sizes.

#include "player/core/AppUrlStream.h"
#include "player/core/ScriptPlayer.h"

#include "memory/GCHeap.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Small enough that a mutated declared length cannot ask for much.
constexpr uint32_t kFuzzCap = 4u << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    uint32_t seed = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
    std::vector<uint8_t> movieBytes(data + 4, data + size);

    if (Gelmo::GCHeap::instance())
        Gelmo::GCHeap::destroy();
    Gelmo::GCHeap::create({});
    {
        vello::IntakeHost host;
        host.highestSwfVersion = 40;
        vello::ScriptPlayer movie;
        movie.host = &host;
        movie.rootMovie = true;
        movie.maxDeclaredLength = kFuzzCap;
        vello::AppUrlStream(std::move(movieBytes)).deliver(movie, [&seed] {
            seed = seed * 1103515245u + 12345u;
            return static_cast<int32_t>((seed >> 16) % 97) + 1;
        });
        while (movie.doTag() == 0) {
        }
    }
    Gelmo::GCHeap::destroy();
    return 0;
}
