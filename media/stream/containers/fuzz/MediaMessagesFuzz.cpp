// media_messages_fuzz: the data messages of ISO base media files over arbitrary bytes.
// The bytes are a timed-text sample of a "tx3g" track, a file the XMP search reads at
// growing prefixes with the whole length known and unknown (then "onXMPData" of what it
// found), and a file whose parse leaves whatever it leaves for "onMetaData" and
// "onImageData" in both forms. Every message must read back whole with the strict AMF0
// reader of the tests.
#include "media/stream/containers/ISOFile.h"

#include "media/stream/containers/tests/IsoBuilder.h"
#include "memory/SystemAlloc.h"
#include "testsupport/Amf0Reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

using namespace media;
using namespace media::testing::iso;

void check(uint8_t* message, uint32_t length, bool mayBeNull = false)
{
    if (!message) {
        if (!mayBeNull)
            std::abort();
        return;
    }
    const bool whole = amftest::readMessage(message, length).has_value();
    Gelmo::systemFree(message);
    if (!whole)
        std::abort();
}

MP4File& timedTextFile()
{
    static MP4File* file = [] {
        TrackSpec t;
        t.descriptions = stsd({sampleEntry("tx3g", Fields().u32(0).u8(1).u8(0xFF).u32(0).u16(0).u16(0).u16(30).u16(40)
                                                       .u16(0).u16(5).u16(7).u8(1).u8(18).u32(0xFFFFFFFF)
                                                       .raw(box("ftab", Fields().u16(1).u16(7).u8(5).text("Serif"))))});
        t.timescale = 1000;
        static MemIO io;
        fill(io, moov({t}));
        auto* parsed = new MP4File;
        if (!parsed->parseBoxes(&io, -1, -1))
            std::abort();
        return parsed;
    }();
    return *file;
}

void searchXmp(const uint8_t* data, size_t size, int64_t totalLength)
{
    auto io = std::make_unique<MemIO>();
    io->open();
    auto search = std::make_unique<XMPFile>();
    const size_t step = size / 8 + 1;
    size_t written = 0;
    for (size_t length = 0;; length = std::min(size, length + step)) {
        io->seekTo(0, SeekEnd);
        if (length > written)
            io->write(data + written, uint32_t(length - written));
        written = length;
        const bool found = search->parseBoxes(io.get(), totalLength, -1);
        if (found != search->isFound() || (found && !search->packet()))
            std::abort();
        if (found || search->isDone() || length == size)
            break;
    }
    for (bool amf3Form : {false, true}) {
        uint32_t length = 0;
        check(search->buildOnXMPData(amf3Form, &length), length);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (size_t(1) << 20))
        return 0;

    MP4File& text = timedTextFile();
    const uint32_t sampleLength = uint32_t(std::min<size_t>(size, 65'536));
    for (bool amf3Form : {false, true}) {
        uint32_t length = 0;
        check(text.buildOnTextData(0, amf3Form, data, sampleLength, &length), length);
    }

    searchXmp(data, size, int64_t(size));
    searchXmp(data, size, -1);

    auto io = std::make_unique<MemIO>();
    io->open();
    if (size)
        io->write(data, uint32_t(size));
    auto file = std::make_unique<MP4File>();
    file->parseBoxes(io.get(), int64_t(size), -1);
    for (bool amf3Form : {false, true}) {
        uint32_t length = 0;
        check(file->buildOnMetaData(amf3Form, &length), length);
        for (uint32_t track = 0; track <= file->trackCount(); ++track) {
            check(file->buildOnImageData(track, amf3Form, data, sampleLength, &length), length,
                  track == file->trackCount());
            check(file->buildOnTextData(track, amf3Form, data, sampleLength, &length), length, track == file->trackCount());
        }
    }
    return 0;
}
