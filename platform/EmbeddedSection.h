// Files carried inside the executable (the movie of the initial content), read in
// place: the bytes stay where the loader put them for the life of the process.
//
// A target embeds a file with the CMake function
//     tarmo_embed_file(<target> SECTION <name> FILE <path>)
// which assembles the file's bytes between a start and an end symbol and records the
// name beside them.
#pragma once

#include "platform/FileData.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace platform {

// The record each embedding adds to the executable's table of embedded files.
struct EmbeddedRecord {
    const char* name;
    const uint8_t* start;
    const uint8_t* end;
};

// The bytes of the file embedded under that name, or none.
std::optional<std::span<const uint8_t>> embeddedSection(std::string_view name);

} // namespace platform
