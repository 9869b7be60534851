// Arbitrary bytes as a loaded image or MP3 file through the wrappers: a whole file of
// each kind, or a streamed MP3 in random chunk sizes, for the older engine's clips and
// for a script-3 Loader. The movie the wrappers push must always be well formed: a
// header, then tags that end exactly at its end. Each chunk sits in a block of exactly
// its size so the sanitizers see any read past it.
#include "player/core/SParser.h"
#include "player/movie/ScriptPlayer.h"
#include "testsupport/RecordingLoaderLink.h"

#include "memory/GCHeap.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

class PushRecorder : public vello::ScriptPlayer {
public:
    void pushData(const uint8_t* data, int32_t length, uint8_t*) override { pushed.insert(pushed.end(), data, data + length); }
    Bytes pushed;
};

// The header and every tag: a movie cut inside a tag, or a whole-file length that
// disagrees, is a fault of the wrapper.
void checkMovie(const Bytes& movie, bool whole)
{
    if (movie.empty())
        return;
    if (movie.size() < 21 || movie[0] != 'F' || movie[1] != 'W' || movie[2] != 'S')
        std::abort();
    const uint32_t length = uint32_t(movie[4]) | uint32_t(movie[5]) << 8 | uint32_t(movie[6]) << 16
        | uint32_t(movie[7]) << 24;
    if (whole && length != movie.size())
        std::abort();
    vello::SParser reader;
    reader.attach(movie.data(), 8, int32_t(movie.size()), movie.size());
    vello::SRECT frame;
    reader.getRect(frame);
    reader.setPos(reader.pos() + 4);
    while (reader.pos() < int32_t(movie.size())) {
        if (reader.getTag(int64_t(movie.size())) < 0)
            std::abort();
        reader.setPos(reader.tagEnd());
    }
    if (reader.pos() != int32_t(movie.size()))
        std::abort();
}

} // namespace

// Mode byte: bits 0-1 the kind (MP3, JPEG, PNG, GIF), bit 2 a stream, bits 3-4 the
// loading movie's version (6, 7, 8, 10), bit 5 a script-3 Loader; a second byte seeds the
// chunk sizes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    if (!Gelmo::GCHeap::instance())
        Gelmo::GCHeap::create({});
    const uint8_t mode = data[0];
    uint32_t seed = data[1] | 1u;
    data += 2;
    size -= 2;
    static constexpr int32_t kVersions[4] = {6, 7, 8, 10};
    vello::test::RecordingLoaderLink loader;
    PushRecorder movie;
    movie.loaderSwfVersion = kVersions[(mode >> 3) & 3];
    if (mode & 0x20)
        movie.loaderObject = &loader;
    if (mode & 0x04) {
        for (size_t at = 0; at < size;) {
            seed = seed * 1103515245u + 12345u;
            const size_t n = std::min<size_t>(size - at, 1 + (seed >> 16) % 3000);
            std::unique_ptr<uint8_t[]> chunk(new uint8_t[n]);
            std::memcpy(chunk.get(), data + at, n);
            movie.streamMp3Data(chunk.get(), int32_t(n));
            at += n;
        }
        checkMovie(movie.pushed, false);
    } else {
        std::unique_ptr<uint8_t[]> file(new uint8_t[size == 0 ? 1 : size]);
        if (size)
            std::memcpy(file.get(), data, size);
        movie.wrapMediaFile(file.get(), int32_t(size), mode & 3);
        checkMovie(movie.pushed, true);
    }
    movie.loaderObject = nullptr;
    return 0;
}
