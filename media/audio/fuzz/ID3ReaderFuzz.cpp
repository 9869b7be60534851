// id3_reader_fuzz: arbitrary bytes as an ID3v2 tag and an ID3v1 trailer. The first byte
// chooses the SWF version the texts are read under; every frame's id must be a terminated
// string of at most 4 bytes (an id may hold a zero byte) and its text a terminated one. The sanitizers watch
// every read.
#include "media/audio/ID3Reader.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int32_t swfVersion = data[0] & 15;
    const uint8_t* const tag = data + 1;
    const int32_t length = int32_t(size - 1);
    media::ID3V2 reader;
    if (reader.parseHeader(tag, length) > 0) {
        const char* id = nullptr;
        const char* text = nullptr;
        while (reader.nextFrame(id, text, swfVersion)) {
            if (std::strlen(id) > 4 || (text && std::strlen(text) > size_t(6 * media::ID3V2::kMaxInflatedFrameBytes)))
                std::abort();
        }
    }
    media::readID3V1(tag, length);
    return 0;
}
