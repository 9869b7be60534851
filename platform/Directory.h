// Directories: their entries, making one, and removing a file from one by name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct DirectoryEntry {
    enum class Kind : uint8_t { File, Directory, Link, Other };

    std::string name;
    // What the name itself is: a link is a link, whatever it points at.
    Kind kind = Kind::Other;
};

// The entries of a directory without "." and "..", in the system's order; none when the
// directory cannot be read.
std::optional<std::vector<DirectoryEntry>> listDirectory(const std::string& path);
// Makes the directory (its parent must exist); true when it is a directory now.
bool createDirectory(const std::string& path);
// Removes the file or link of that name, never a directory; true when it is gone.
bool removeFile(const std::string& path);
// The size in bytes of a regular file (not through a link), or -1.
int64_t regularFileSize(const std::string& path);

} // namespace platform
