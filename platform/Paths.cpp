#include "platform/Paths.h"

#include "platform/SystemInfo.h"

#include <climits>
#include <fstream>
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

namespace {

std::string withSlash(std::string directory)
{
    if (!directory.ends_with('/'))
        directory.push_back('/');
    return directory;
}

// The value of one "XDG_PICTURES_DIR=..." line: quoted, "$HOME/..." or absolute; none for
// another form (a relative path among them), which the user-dirs files do not allow.
std::optional<std::string> picturesEntry(std::string_view line, const std::string& home)
{
    constexpr std::string_view kKey = "XDG_PICTURES_DIR=";
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos || !line.substr(start).starts_with(kKey))
        return std::nullopt;
    std::string_view value = line.substr(start + kKey.size());
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
        value.remove_suffix(1);
    if (value.size() < 2 || value.front() != '"' || value.back() != '"')
        return std::nullopt;
    value = value.substr(1, value.size() - 2);
    if (value.find('"') != std::string_view::npos)
        return std::nullopt;
    if (value == "$HOME" || value == "$HOME/")
        return home;
    if (value.starts_with("$HOME/"))
        return withSlash(home) + std::string(value.substr(6));
    if (value.starts_with('/'))
        return std::string(value);
    return std::nullopt;
}

} // namespace

std::string picturesDirectory()
{
    const std::string home = homeDirectory();
    std::string config;
    if (std::optional<std::string> value = environmentVariable("XDG_CONFIG_HOME"); value && value->starts_with('/'))
        config = *value;
    else
        config = withSlash(home) + ".config";
    std::ifstream file(withSlash(config) + "user-dirs.dirs");
    std::optional<std::string> found;
    for (std::string line; std::getline(file, line);) {
        if (std::optional<std::string> entry = picturesEntry(line, home))
            found = std::move(entry);
    }
    return found ? *found : withSlash(home) + "Pictures";
}

std::optional<std::string> picturesDirectoryIn(std::string_view userDirs, const std::string& home)
{
    std::optional<std::string> found;
    while (!userDirs.empty()) {
        const size_t end = userDirs.find('\n');
        const std::string_view line = userDirs.substr(0, end);
        if (std::optional<std::string> entry = picturesEntry(line, home))
            found = std::move(entry);
        userDirs.remove_prefix(end == std::string_view::npos ? userDirs.size() : end + 1);
    }
    return found;
}

std::string albumDirectory()
{
    return withSlash(picturesDirectory()) + "Tarmo";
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
