#include "player/movie/MovieFileCheck.h"

#include "player/movie/SwfInflater.h"

#include <algorithm>
#include <cstring>

namespace vello {

namespace {

constexpr size_t kHeaderBytes = 8;
// The frame rectangle (at most 5 + 4 x 31 bits) and the rate and count after it.
constexpr size_t kMostFieldBytes = 17 + 4;
// The intake reads the header's fields once more than 20 bytes of the movie are in.
constexpr size_t kLeastBodyBytes = 21 - kHeaderBytes;

// Whether the bytes there are begin "FWS" or "CWS", as far as they go.
bool startsLikeAMovie(std::span<const uint8_t> file)
{
    for (const char* signature : {"FWS", "CWS"}) {
        const size_t n = std::min<size_t>(file.size(), 3);
        if (n > 0 && std::memcmp(file.data(), signature, n) == 0)
            return true;
    }
    return false;
}

} // namespace

std::optional<std::string> movieFileProblem(std::span<const uint8_t> file)
{
    if (file.size() >= 3 && std::memcmp(file.data(), "ZWS", 3) == 0)
        return "an LZMA-compressed movie (ZWS), which this player does not read";
    if (!startsLikeAMovie(file))
        return "not a SWF movie";
    if (file.size() < kHeaderBytes)
        return "truncated header";
    if (file[3] == 0)
        return "not a SWF movie (its version is 0)";
    const uint32_t declared = uint32_t(file[4]) | uint32_t(file[5]) << 8 | uint32_t(file[6]) << 16
                              | uint32_t(file[7]) << 24;
    if (declared < kHeaderBytes)
        return "damaged header (its length is below 8 bytes)";

    // The body's first bytes, as the intake's buffer holds them: no more than declared.
    uint8_t fields[kMostFieldBytes] = {};
    const std::span<const uint8_t> body = file.subspan(kHeaderBytes);
    size_t have = 0;
    if (file[0] == 'C') {
        SwfInflater inflater;
        const SwfInflater::Step step = inflater.step(body.data(), int32_t(std::min<size_t>(body.size(), INT32_MAX)),
                                                     fields, int32_t(sizeof fields));
        if (!step.proceed)
            return "compressed body is damaged";
        have = size_t(step.produced);
    } else {
        have = std::min(body.size(), sizeof fields);
        std::memcpy(fields, body.data(), have);
    }
    have = std::min<size_t>(have, declared - kHeaderBytes);
    const size_t rectangleBits = 5 + 4 * size_t(have > 0 ? fields[0] >> 3 : 0);
    const size_t needed = std::max((rectangleBits + 7) / 8 + 4, kLeastBodyBytes);
    if (have < needed)
        return "truncated header";
    return std::nullopt;
}

} // namespace vello
