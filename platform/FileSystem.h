// The file system as the file manager sees it: attributes, volume space, making and
// removing items, copying and moving trees, links, and files opened by descriptor. Every
// call answers the system's error number (errno) on failure and 0 on success, so the
// caller maps it into its own error numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct FileAttributes {
    enum class Type : uint8_t { Regular, Directory, SymbolicLink, Other };

    Type type = Type::Other;
    uint64_t size = 0;
    uint32_t permissions = 0;
    uint32_t owner = 0;
    uint32_t group = 0;
    // Seconds since 1970; none when the file system does not record a birth time.
    double modifiedSeconds = 0;
    std::optional<double> createdSeconds;
};

// The item's attributes (through a link when `followLinks`); none when nothing is there.
std::optional<FileAttributes> fileAttributes(const std::string& path, bool followLinks);

// Whether both paths name one item (the same entry's file, links not followed); false
// when either names nothing.
bool isSameItem(const std::string& a, const std::string& b);

struct VolumeSpace {
    double freeBytes = 0;
    double totalBytes = 0;
};
// Free (for an unprivileged user) and total bytes of the volume holding `path`.
std::optional<VolumeSpace> volumeSpace(const std::string& path);

// Whether the process may read, or write, the item.
bool isReadable(const std::string& path);
bool isWritable(const std::string& path);

// One directory level; its parent must exist.
int makeDirectory(const std::string& path);
// Gives the item that owner, group and permission bits (what the process may set).
void applyOwnership(const std::string& path, uint32_t owner, uint32_t group, uint32_t permissions);
// An empty regular file (an existing one is emptied).
int makeEmptyFile(const std::string& path);
int unlinkItem(const std::string& path);
int removeEmptyDirectory(const std::string& path);
// Removes the item and, for a directory, everything below it (links are not followed).
int removeTree(const std::string& path);
// Copies a file, a link or a whole directory tree to a destination that does not exist.
int copyTree(const std::string& from, const std::string& to);
// Moves an item; across volumes it is copied and the source removed.
int moveItem(const std::string& from, const std::string& to);
int makeSymbolicLink(const std::string& linkPath, const std::string& target);
// At most `limit` bytes of the link's target; a longer one fails with ENAMETOOLONG.
int readSymbolicLink(const std::string& path, std::string& target, size_t limit);

// The names in a directory (without "." and ".."); none when it cannot be read.
std::optional<std::vector<std::string>> directoryNames(const std::string& path);

// A new file made from a template ending in "XXXXXX", closed; its path, or none.
std::optional<std::string> makeTemporaryFile(const std::string& pattern);
// Whether files can be made in the directory, tried as a write would meet it (permission
// bits, which do not stop root, are not all that refuses a file): a file of a new name
// is made there and removed again.
int probeNewFile(const std::string& directory);

// An open file descriptor, closed when the object goes.
class FileDescriptor {
public:
    enum class Access : uint8_t { Read, Write, ReadWrite };

    FileDescriptor() = default;
    ~FileDescriptor() { close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int open(const std::string& path, Access access);
    bool isOpen() const { return m_fd >= 0; }
    // The new offset, or none (then `error` holds errno).
    std::optional<uint64_t> seekTo(uint64_t offset, int& error);
    std::optional<uint64_t> seekToEnd(int& error);
    // Bytes read (0 at the end) or -1 (then `error` holds errno).
    int64_t read(void* buffer, size_t length, int& error);
    // Writes every byte at the descriptor's offset.
    int writeAll(const void* data, size_t length);
    int truncate(uint64_t length);
    int sync();
    void close();

private:
    int m_fd = -1;
};

} // namespace platform
