// Whole-file reads and read-only file mappings.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// The file's bytes, or none when it cannot be opened or read (then `why`, when given,
// holds the system's words for the failure: "No such file or directory").
std::optional<std::string> readWholeFile(const std::string& path, std::string* why = nullptr);

bool isRegularFile(const std::string& path);

// Maps the file read-only for the rest of the process (it is never unmapped, so the
// answered bytes stay valid). None when the file cannot be opened or mapped; an empty
// file gives an empty span.
std::optional<std::span<const uint8_t>> mapFileReadOnly(const std::string& path);

// A file written from the start ("w+": created or emptied) or appended to, closed when
// the object goes.
class OutputFile {
public:
    enum class Mode : uint8_t { Truncate, Append };

    OutputFile() = default;
    ~OutputFile() { close(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // False when the file cannot be opened (its directory missing, say).
    bool open(const std::string& path, Mode mode);
    bool isOpen() const { return m_fd >= 0; }
    // Writes all the bytes; false on a write error or a closed file.
    bool write(std::string_view bytes);
    void close();

private:
    int m_fd = -1;
};

// A file read from the start in pieces, closed when the object goes.
class InputFile {
public:
    InputFile() = default;
    ~InputFile() { close(); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // False when the path names no regular file that can be opened for reading.
    bool open(const std::string& path);
    bool isOpen() const { return m_fd >= 0; }
    // Reads up to `capacity` bytes into `buffer` and answers how many (0 at the end), or
    // -1 on a read error or a closed file.
    int64_t read(uint8_t* buffer, size_t capacity);
    // The size of the open file, or -1.
    int64_t size() const;
    void close();

private:
    int m_fd = -1;
};

// Makes a new file of the bytes, refusing one that exists: 0, or the errno of the failure
// (EEXIST for an existing item). A file that could not be written whole is removed.
int writeNewFile(const std::string& path, std::string_view bytes);
// Appends the bytes to the file, creating it; false when it cannot be opened or written.
bool appendToFile(const std::string& path, std::string_view bytes);

} // namespace platform
