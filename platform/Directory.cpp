#include "platform/Directory.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

DirectoryEntry::Kind kindOf(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return DirectoryEntry::Kind::Other;
    if (S_ISREG(info.st_mode))
        return DirectoryEntry::Kind::File;
    if (S_ISDIR(info.st_mode))
        return DirectoryEntry::Kind::Directory;
    if (S_ISLNK(info.st_mode))
        return DirectoryEntry::Kind::Link;
    return DirectoryEntry::Kind::Other;
}

} // namespace

std::optional<std::vector<DirectoryEntry>> listDirectory(const std::string& path)
{
    DIR* const directory = ::opendir(path.c_str());
    if (!directory)
        return std::nullopt;
    std::vector<DirectoryEntry> entries;
    while (const dirent* entry = ::readdir(directory)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        const std::string name = entry->d_name;
        entries.push_back({name, kindOf(path + "/" + name)});
    }
    ::closedir(directory);
    return entries;
}

bool createDirectory(const std::string& path)
{
    if (::mkdir(path.c_str(), 0755) == 0)
        return true;
    return errno == EEXIST && kindOf(path) == DirectoryEntry::Kind::Directory;
}

bool removeFile(const std::string& path)
{
    if (kindOf(path) == DirectoryEntry::Kind::Directory)
        return false;
    return ::unlink(path.c_str()) == 0;
}

int64_t regularFileSize(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    return int64_t(info.st_size);
}

} // namespace platform
