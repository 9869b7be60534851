// The glue between the movie's JPEG data and libjpeg: the library's source and error
// managers over an `SParser`, decoding into a 32-bit bitmap with the colour conversions,
// the deblocking marker and the deblocking filter.
//
// libjpeg reports errors by a long jump out of its error handler. Every library call
// therefore sits in a small wrapper whose frame holds no object with a destructor and
// which turns the jump into the library's message code, negated; nothing else of the
// program is jumped over.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

namespace vello {

class SBitmapCore;
class SParser;

struct JpegDecoder {
    static constexpr int32_t kInputBufferSize = 512;
    // Output sides above this are refused.
    static constexpr int32_t kLargestSide = 8191;

    struct ErrorManager {
        jpeg_error_mgr manager;
        std::jmp_buf recovery;
        int32_t code;
    };

    // Zeroed before use (plain allocator); `close` ends what `open` made.
    jpeg_decompress_struct m_info;
    ErrorManager m_error;
    jpeg_source_mgr m_source;
    SParser* m_reader;
    uint8_t m_buffer[kInputBufferSize];
    // The end-of-image marker the source supplied when the data ran out is in the buffer.
    bool m_suppliedEnd;
    // The deblocking marker of the last header read, and its factor.
    bool m_markerSeen;
    uint16_t m_markerFactor;
    // The factor the last decode deblocked with (0: it did not deblock).
    uint32_t m_deblockFactor;
    bool m_created;

    // Creates the library's object and reads the stream header, a tables-only stream
    // being enough. `retry` is set for a bad Huffman table.
    bool open(SParser& reader, bool* retry);
    // Format 5 and the image size into the bitmap, without pixels.
    bool readHeaderInto(SBitmapCore* bitmap);
    // Decodes the next image of the stream into the bitmap (its pixels made when it has
    // none). `deblockParam` is 8.8 fixed point; `scaleDenominator` 1, 2, 4 or 8.
    bool decode(SBitmapCore* bitmap, bool* retry, uint16_t deblockParam, int32_t scaleDenominator);
    void close();
    // Points the source at another reader (the shared tables decoder, per image).
    void setReader(SParser& reader);
};

// A zeroed decoder from the plain allocator, and its release (closing it first).
JpegDecoder* createJpegDecoder();
void destroyJpegDecoder(JpegDecoder* decoder);

// Deblocks one plane of `stride` x `height` bytes (multiples of 8) in place, through a
// work buffer of the same size; `strength` as derived from the quantisation tables.
void deblockPlane(uint8_t* plane, uint8_t* work, int32_t stride, int32_t height, int32_t strength);

} // namespace vello
