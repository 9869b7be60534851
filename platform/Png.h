// PNG files of images (through libpng).
#pragma once

#include "platform/Image.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform {

// An 8-bit RGB PNG of the image: the skipped byte dropped, 5-bit components expanded by
// bit replication. No time or text chunks, so one image always gives the same bytes.
// Empty when encoding failed.
std::vector<uint8_t> encodePng(const Image& image);
// Writes `encodePng` to the file; false when encoding or writing failed.
bool writePng(const Image& image, const std::string& path);

// Decodes a PNG (any colour type or depth) into a 32-bit image; alpha is dropped. Null
// for a malformed or truncated file.
Ref<Image> decodePng(std::span<const uint8_t> data);
Ref<Image> readPng(const std::string& path);

} // namespace platform
