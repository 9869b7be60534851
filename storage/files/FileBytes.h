// Small whole-file helpers over the file manager, for code that stores or loads one
// block of bytes (settings, library caches) and a clamp of 64-bit sizes to a 32-bit word.
#pragma once

#include <cstdint>
#include <string>

namespace vello {

class CoreFileManager;

// Negative values give 0, values above 32 bits give 4294967295 (both answer true:
// clamped); others are copied (false).
bool clampInt64ToUint32(int64_t value, uint32_t& out);

// Opens the path for writing, creating it when missing; mode 1 truncates an existing
// file, any other mode keeps its contents. Answers the write's result; a failed open 0.
bool writeFileBytes(CoreFileManager& manager, const std::string& path, const void* data, uint32_t length, int mode);

// True only when the file opened and a read gave exactly `length` bytes.
bool readFileBytesExactly(CoreFileManager& manager, const std::string& path, void* buffer, uint32_t length);

} // namespace vello
