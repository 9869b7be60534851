#include "platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace platform {

namespace {

constexpr mode_t kNewDirectoryMode = 0777;
constexpr mode_t kNewFileMode = 0666;

int lastError()
{
    return errno ? errno : EIO;
}

int copyFileBytes(const std::string& from, const std::string& to, mode_t mode)
{
    const int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return lastError();
    const int target = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
    if (target < 0) {
        const int error = lastError();
        ::close(source);
        return error;
    }
    std::vector<char> block(64 * 1024);
    int error = 0;
    for (;;) {
        const ssize_t got = ::read(source, block.data(), block.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            error = lastError();
            break;
        }
        if (got == 0)
            break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(target, block.data() + done, size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0) {
                error = lastError();
                break;
            }
            done += put;
        }
        if (error)
            break;
    }
    ::close(source);
    if (::close(target) != 0 && !error)
        error = lastError();
    if (error)
        ::unlink(to.c_str());
    return error;
}

} // namespace

std::optional<FileAttributes> fileAttributes(const std::string& path, bool followLinks)
{
    struct statx info {};
    const int flags = AT_STATX_SYNC_AS_STAT | (followLinks ? 0 : AT_SYMLINK_NOFOLLOW);
    if (path.empty() || ::statx(AT_FDCWD, path.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
        return std::nullopt;
    FileAttributes attributes;
    if (S_ISREG(info.stx_mode))
        attributes.type = FileAttributes::Type::Regular;
    else if (S_ISDIR(info.stx_mode))
        attributes.type = FileAttributes::Type::Directory;
    else if (S_ISLNK(info.stx_mode))
        attributes.type = FileAttributes::Type::SymbolicLink;
    attributes.size = info.stx_size;
    attributes.permissions = info.stx_mode & 07777;
    attributes.owner = info.stx_uid;
    attributes.group = info.stx_gid;
    attributes.modifiedSeconds = double(info.stx_mtime.tv_sec) + info.stx_mtime.tv_nsec / 1e9;
    if (info.stx_mask & STATX_BTIME)
        attributes.createdSeconds = double(info.stx_btime.tv_sec) + info.stx_btime.tv_nsec / 1e9;
    return attributes;
}

bool isSameItem(const std::string& a, const std::string& b)
{
    struct stat first {};
    struct stat second {};
    if (a.empty() || b.empty() || ::lstat(a.c_str(), &first) != 0 || ::lstat(b.c_str(), &second) != 0)
        return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::optional<VolumeSpace> volumeSpace(const std::string& path)
{
    struct statvfs info {};
    if (path.empty() || ::statvfs(path.c_str(), &info) != 0)
        return std::nullopt;
    return VolumeSpace{double(info.f_bavail) * double(info.f_frsize), double(info.f_blocks) * double(info.f_frsize)};
}

bool isReadable(const std::string& path)
{
    return !path.empty() && ::access(path.c_str(), R_OK) == 0;
}

bool isWritable(const std::string& path)
{
    return !path.empty() && ::access(path.c_str(), W_OK) == 0;
}

int makeDirectory(const std::string& path)
{
    return ::mkdir(path.c_str(), kNewDirectoryMode) == 0 ? 0 : lastError();
}

void applyOwnership(const std::string& path, uint32_t owner, uint32_t group, uint32_t permissions)
{
    // Ownership the process may not give is left as the system made it.
    if (::chown(path.c_str(), owner, group) != 0)
        (void)::chown(path.c_str(), uid_t(-1), group);
    (void)::chmod(path.c_str(), permissions & 07777);
}

int makeEmptyFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kNewFileMode);
    if (fd < 0)
        return lastError();
    ::close(fd);
    return 0;
}

int unlinkItem(const std::string& path)
{
    return ::unlink(path.c_str()) == 0 ? 0 : lastError();
}

int removeEmptyDirectory(const std::string& path)
{
    return ::rmdir(path.c_str()) == 0 ? 0 : lastError();
}

int removeTree(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return lastError();
    if (!S_ISDIR(info.st_mode))
        return unlinkItem(path);
    const std::optional<std::vector<std::string>> names = directoryNames(path);
    if (!names)
        return lastError();
    for (const std::string& name : *names) {
        if (const int error = removeTree(path + "/" + name))
            return error;
    }
    return removeEmptyDirectory(path);
}

int copyTree(const std::string& from, const std::string& to)
{
    struct stat info {};
    if (::lstat(from.c_str(), &info) != 0)
        return lastError();
    if (S_ISLNK(info.st_mode)) {
        std::string target;
        if (const int error = readSymbolicLink(from, target, size_t(PATH_MAX)))
            return error;
        return makeSymbolicLink(to, target);
    }
    if (!S_ISDIR(info.st_mode))
        return copyFileBytes(from, to, info.st_mode);
    if (::mkdir(to.c_str(), (info.st_mode & 07777) | S_IRWXU) != 0)
        return lastError();
    const std::optional<std::vector<std::string>> names = directoryNames(from);
    if (!names)
        return lastError();
    for (const std::string& name : *names) {
        if (const int error = copyTree(from + "/" + name, to + "/" + name))
            return error;
    }
    (void)::chmod(to.c_str(), info.st_mode & 07777);
    return 0;
}

int moveItem(const std::string& from, const std::string& to)
{
    if (::rename(from.c_str(), to.c_str()) == 0)
        return 0;
    if (errno != EXDEV)
        return lastError();
    if (const int error = copyTree(from, to)) {
        (void)removeTree(to);
        return error;
    }
    return removeTree(from);
}

int makeSymbolicLink(const std::string& linkPath, const std::string& target)
{
    return ::symlink(target.c_str(), linkPath.c_str()) == 0 ? 0 : lastError();
}

int readSymbolicLink(const std::string& path, std::string& target, size_t limit)
{
    std::vector<char> buffer(limit + 1);
    const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0)
        return lastError();
    if (size_t(length) > limit)
        return ENAMETOOLONG;
    target.assign(buffer.data(), size_t(length));
    return 0;
}

std::optional<std::vector<std::string>> directoryNames(const std::string& path)
{
    DIR* const directory = ::opendir(path.c_str());
    if (!directory)
        return std::nullopt;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(directory)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    ::closedir(directory);
    return names;
}

std::optional<std::string> makeTemporaryFile(const std::string& pattern)
{
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = ::mkstemp(buffer.data());
    if (fd < 0)
        return std::nullopt;
    ::close(fd);
    return std::string(buffer.data());
}

int probeNewFile(const std::string& directory)
{
    std::string path = directory + "/.tarmo-probe-XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0)
        return lastError();
    ::close(fd);
    ::unlink(path.c_str());
    return 0;
}

int FileDescriptor::open(const std::string& path, Access access)
{
    close();
    const int flags = access == Access::Read ? O_RDONLY : access == Access::Write ? O_WRONLY : O_RDWR;
    m_fd = ::open(path.c_str(), flags | O_CLOEXEC);
    return m_fd >= 0 ? 0 : lastError();
}

std::optional<uint64_t> FileDescriptor::seekTo(uint64_t offset, int& error)
{
    const off_t at = offset > uint64_t(INT64_MAX) ? off_t(-1) : ::lseek(m_fd, off_t(offset), SEEK_SET);
    if (at < 0) {
        error = offset > uint64_t(INT64_MAX) ? EINVAL : lastError();
        return std::nullopt;
    }
    return uint64_t(at);
}

std::optional<uint64_t> FileDescriptor::seekToEnd(int& error)
{
    const off_t at = ::lseek(m_fd, 0, SEEK_END);
    if (at < 0) {
        error = lastError();
        return std::nullopt;
    }
    return uint64_t(at);
}

int64_t FileDescriptor::read(void* buffer, size_t length, int& error)
{
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer, length);
        if (got >= 0)
            return got;
        if (errno != EINTR) {
            error = lastError();
            return -1;
        }
    }
}

int FileDescriptor::writeAll(const void* data, size_t length)
{
    const char* bytes = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t put = ::write(m_fd, bytes, length);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return lastError();
        bytes += put;
        length -= size_t(put);
    }
    return 0;
}

int FileDescriptor::truncate(uint64_t length)
{
    if (length > uint64_t(INT64_MAX))
        return EINVAL;
    return ::ftruncate(m_fd, off_t(length)) == 0 ? 0 : lastError();
}

int FileDescriptor::sync()
{
    return ::fsync(m_fd) == 0 ? 0 : lastError();
}

void FileDescriptor::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

} // namespace platform
