// JPEG images through libjpeg, and the split of one JPEG stream into the shared tables
// (JPEGTables) and the abbreviated image (DefineBits).
#pragma once

#include "tools/swfgen/Image.h"

#include <cstdint>
#include <vector>

namespace swfgen {

struct JpegOptions {
    int quality = 85;
    bool progressive = false;
};

// A complete JPEG stream; the alpha channel is not part of it.
std::vector<uint8_t> encodeJpeg(const Image& image, const JpegOptions& options);

struct SplitJpeg {
    std::vector<uint8_t> tables; // SOI, the quantisation and Huffman tables, EOI
    std::vector<uint8_t> image;  // SOI, the frame and scans without those tables, EOI
};

// Moves the quantisation tables and the Huffman tables that precede the first scan into
// a tables-only stream. Tables redefined between the scans of a progressive image stay
// with the image, where they take effect.
SplitJpeg splitJpegTables(const std::vector<uint8_t>& jpeg);

// The image's alpha channel, one byte per pixel, zlib-compressed (DefineBitsJPEG3 and 4).
std::vector<uint8_t> compressedAlpha(const Image& image);

} // namespace swfgen
