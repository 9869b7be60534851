// flv_tags_fuzz: arbitrary bytes appended to a byte stream in arbitrary slices, with the
// three actions ("resetBegin", "resetSeek", "endSequence") interleaved and an owner that
// records what it is handed and tries an append from inside every seek point. After
// each append only a partial tag header (under 11 bytes) or bytes a pending skip still
// waits for may be kept, and the same bytes appended in one slice between the same
// actions give the same messages and seek points.
//
// The input is the appended data; the slices and actions follow from a generator seeded
// by its last 8 bytes, so that an FLV file is a seed as it stands.
#include "media/stream/containers/ByteStream.h"

#include "../tests/FlvBuilder.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using media::ByteStream;
using media::ByteStreamFormatFLV;
using media::testing::RecordingOwner;

struct Step {
    size_t length = 0; // bytes appended before the action
    int action = -1;   // -1 none, 0 resetBegin, 1 resetSeek, 2 endSequence
};

struct Generator {
    uint64_t state;
    uint32_t next()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(state >> 33);
    }
};

void checkKept(const ByteStream& stream)
{
    const auto* flv = static_cast<const ByteStreamFormatFLV*>(stream.selectedFormat());
    if (stream.keptBytes() >= 11 && !(flv && stream.keptBytes() < flv->skipCount()))
        std::abort();
}

void act(ByteStream& stream, int action)
{
    if (action == 0)
        stream.reset(true);
    else if (action == 1)
        stream.resetSeek();
    else if (action == 2)
        stream.endSequence();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    for (size_t i = size > 8 ? size - 8 : 0; i < size; ++i)
        seed = (seed ^ data[i]) * 0x100000001B3ull;
    Generator random{seed};
    const bool appendedBytesMode = (seed & 1) != 0;

    // The plan: runs of slices, each run ended by an action or by the end of the data.
    std::vector<std::vector<size_t>> runs(1);
    std::vector<int> actions;
    for (size_t at = 0; at < size;) {
        const uint32_t r = random.next();
        const size_t slice = std::min<size_t>(size - at, (r & 3) == 0 ? 1 : 1 + (r >> 8) % 600);
        runs.back().push_back(slice);
        at += slice;
        if ((r >> 4) % 16 == 0) {
            actions.push_back(int((r >> 20) % 3));
            runs.emplace_back();
        }
    }

    RecordingOwner sliced;
    sliced.appendedBytesMode = appendedBytesMode;
    {
        ByteStream stream(sliced);
        const uint8_t nested[] = {'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0};
        sliced.onSeek = [&] { stream.append(nested, sizeof nested); };
        size_t at = 0;
        for (size_t run = 0; run < runs.size(); ++run) {
            for (size_t slice : runs[run]) {
                stream.append(data + at, uint32_t(slice));
                at += slice;
                checkKept(stream);
            }
            if (run < actions.size())
                act(stream, actions[run]);
        }
    }

    RecordingOwner whole;
    whole.appendedBytesMode = appendedBytesMode;
    {
        ByteStream stream(whole);
        size_t at = 0;
        for (size_t run = 0; run < runs.size(); ++run) {
            size_t length = 0;
            for (size_t slice : runs[run])
                length += slice;
            // An empty append still parses what is kept; the sliced side makes none there.
            if (length != 0) {
                stream.append(data + at, uint32_t(length));
                at += length;
                checkKept(stream);
            }
            if (run < actions.size())
                act(stream, actions[run]);
        }
    }
    if (sliced.messages != whole.messages || sliced.seekPoints != whole.seekPoints || sliced.dataEnded != whole.dataEnded)
        std::abort();
    return 0;
}
