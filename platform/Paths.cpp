#include "platform/Paths.h"

#include "platform/SystemInfo.h"

#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// The user database's home directory of a user (the calling one when `name` is empty).
std::string databaseHome(const std::string& name)
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    const int error = name.empty() ? getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)
                                   : getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
    if (error != 0 || !found || !found->pw_dir)
        return {};
    return found->pw_dir;
}

} // namespace

std::string homeDirectory()
{
    if (std::optional<std::string> home = environmentVariable("HOME"); home && home->starts_with('/'))
        return *home;
    std::string home = databaseHome({});
    return home.empty() ? "/" : home;
}

std::string currentDirectory()
{
    std::vector<char> buffer(PATH_MAX);
    return getcwd(buffer.data(), buffer.size()) ? std::string(buffer.data()) : std::string();
}

std::string executablePath()
{
    std::vector<char> buffer(PATH_MAX);
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0 || size_t(length) >= buffer.size())
        return {};
    return std::string(buffer.data(), size_t(length));
}

std::string applicationSupportDirectory()
{
    if (std::optional<std::string> data = environmentVariable("XDG_DATA_HOME"); data && data->starts_with('/'))
        return *data;
    std::string home = homeDirectory();
    if (!home.ends_with('/'))
        home.push_back('/');
    return home + ".local/share";
}

std::string temporaryDirectory()
{
    if (std::optional<std::string> directory = environmentVariable("TMPDIR"); directory && directory->starts_with('/'))
        return *directory;
    return "/tmp";
}

std::string expandTilde(std::string_view path)
{
    if (!path.starts_with('~'))
        return std::string(path);
    const size_t slash = path.find('/');
    const std::string_view user = path.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
    const std::string home = user.empty() ? homeDirectory() : databaseHome(std::string(user));
    if (home.empty())
        return std::string(path);
    return slash == std::string_view::npos ? home : home + std::string(path.substr(slash));
}

std::string directoryOf(std::string_view path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return ".";
    return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

std::string lastComponent(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::optional<std::string> resolvedPath(const std::string& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return std::nullopt;
    std::string text(resolved);
    std::free(resolved);
    return text;
}

} // namespace platform
