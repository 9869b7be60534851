// The directories the runtime gives to ActionScript and to its security callout: the
// application storage directory ("Local Store" under the application's id in the
// application-support directory), the key that names the storage, the launch's working
// directory and the system's application-support directory. Each answers a string of
// the given core.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ovrik {
class CodeContext;
class PlayerAvmCore;
class PlayerToplevel;
class String;
class Toplevel;
} // namespace ovrik

namespace runtime {

// The file manager's application-support directory; error 2014 on `toplevel` when it
// has none.
ovrik::String* applicationSupportDirectory(ovrik::PlayerAvmCore* core, ovrik::Toplevel* toplevel);
// The same directory, asked of the system directly; null when it names none.
ovrik::String* systemApplicationSupportPath(ovrik::PlayerAvmCore* core);
// The launch's working directory (`vello::launchWorkingDirectory`).
ovrik::String* currentDirectoryPath(ovrik::PlayerAvmCore* core);
// "#appid/" directly followed by the application id.
ovrik::String* applicationKey(ovrik::PlayerAvmCore* core);
// The native path of the application storage directory, made by resolving a File of
// the support directory through the storage name and "Local Store"; error 2014 when
// there is no support directory or the ids cannot name one folder (`storageNameFor`).
// The File is made and read in the name of `runtimeCode`, the runtime's own movie: a
// File's path is given only to code that may see paths.
ovrik::String* applicationStoragePath(ovrik::PlayerAvmCore* core, ovrik::PlayerToplevel* toplevel,
                                      ovrik::CodeContext* runtimeCode);
// The same path, or none in those cases.
std::optional<std::string> applicationStorageDirectory(ovrik::PlayerAvmCore* core);
// The platform shell's conversion of two ids, or null when it gives none (which this
// host always does).
ovrik::String* resolveThroughPlatformShell(ovrik::PlayerAvmCore* core, ovrik::String* first, ovrik::String* second);

// The name of the storage folder: the application id, with "." and the publisher id
// when there is one. None when the id is no valid application id or is "." or ".."
// (which would climb out of the support folder), or the publisher id is not empty and
// not of a publisher id's shape.
std::optional<std::string> storageNameFor(std::string_view applicationId, std::string_view publisherId);
// The storage directory under `supportDirectory` for the ids: the storage name, then
// "Local Store". None without a support directory or a storage name.
std::optional<std::string> storageDirectoryFor(std::optional<std::string_view> supportDirectory,
                                               std::string_view applicationId, std::string_view publisherId);

} // namespace runtime
