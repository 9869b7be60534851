// The process's standard places in the file system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// $HOME when set and absolute, else the user database's home directory, else "/".
std::string homeDirectory();
// The working directory; empty when it cannot be read.
std::string currentDirectory();
// The running executable's absolute path; empty when the system cannot tell.
std::string executablePath();
// Where applications keep their support files: $XDG_DATA_HOME when set and absolute,
// else the home directory's ".local/share".
std::string applicationSupportDirectory();
// Where temporary files go: $TMPDIR when set and absolute, else "/tmp".
std::string temporaryDirectory();
// "~" and a leading "~/" become the home directory; "~name/..." that user's home
// directory when known. Other paths are answered unchanged.
std::string expandTilde(std::string_view path);

// The directory part of a path (everything before the last '/'; "/" for a file at the
// root, "." when there is no '/'); and the last component.
std::string directoryOf(std::string_view path);
std::string lastComponent(std::string_view path);
// The path with its links and "." and ".." steps resolved, as the file system stands; none
// when it cannot be resolved (a missing part among them).
std::optional<std::string> resolvedPath(const std::string& path);

} // namespace platform
