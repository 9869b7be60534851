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
// The user's pictures folder: XDG_PICTURES_DIR of $XDG_CONFIG_HOME/user-dirs.dirs (when
// set and absolute, else ~/.config), a "$HOME/..." or absolute value; else the home
// directory's "Pictures".
std::string picturesDirectory();
// The pictures folder a user-dirs file's text names (its last valid XDG_PICTURES_DIR
// line, "$HOME" read as `home`); none when no line names one.
std::optional<std::string> picturesDirectoryIn(std::string_view userDirs, const std::string& home);
// The album the runtime saves pictures into, shared by every movie: "Tarmo" in the
// pictures folder (not made here).
std::string albumDirectory();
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
