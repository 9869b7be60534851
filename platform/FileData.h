// Whole-file reads and read-only file mappings.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace platform {

// The file's bytes, or none when it cannot be opened or read.
std::optional<std::string> readWholeFile(const std::string& path);

bool isRegularFile(const std::string& path);

// Maps the file read-only for the rest of the process (it is never unmapped, so the
// answered bytes stay valid). None when the file cannot be opened or mapped; an empty
// file gives an empty span.
std::optional<std::span<const uint8_t>> mapFileReadOnly(const std::string& path);

} // namespace platform
