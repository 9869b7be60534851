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
class PlayerAvmCore;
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
// The native path of the application storage directory; error 2014 when there is no
// support directory or the application id cannot name a folder.
ovrik::String* applicationStoragePath(ovrik::PlayerAvmCore* core, ovrik::Toplevel* toplevel);
// The same path, or none in those cases.
std::optional<std::string> applicationStorageDirectory(ovrik::PlayerAvmCore* core);
// The platform shell's conversion of two ids, or null when it gives none (which this
// host always does).
ovrik::String* resolveThroughPlatformShell(ovrik::PlayerAvmCore* core, ovrik::String* first, ovrik::String* second);

// The storage directory under `supportDirectory` for the ids: the id (with "." and the
// publisher id when there is one), then "Local Store". None without a support
// directory, and when the id is no valid application id or is "." or "..", which would
// climb out of the support folder.
std::optional<std::string> storageDirectoryFor(std::optional<std::string_view> supportDirectory,
                                               std::string_view applicationId, std::string_view publisherId);

} // namespace runtime
