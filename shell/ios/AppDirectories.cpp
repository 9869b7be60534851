#include "shell/ios/AppDirectories.h"

#include "player/host/LinuxPlayer.h"
#include "player/host/PlatformShell.h"
#include "player/host/PlayerStandIns.h"
#include "player/script3/PlayerAvmCore.h"

#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/StringHolders.h"
#include "vm/core/Toplevel.h"

#include "platform/Assert.h"
#include "platform/Paths.h"

namespace runtime {

namespace {

constexpr std::string_view kApplicationKeyPrefix = "#appid/";
constexpr std::string_view kLocalStore = "Local Store";

std::string utf8Of(const ovrik::String* string)
{
    ovrik::Utf8StringHolder text(string);
    return text.c_str() ? text.c_str() : "";
}

[[noreturn]] void throwFeatureNotAvailable(ovrik::PlayerAvmCore* core, ovrik::Toplevel* toplevel)
{
    core->throwPlayerError(toplevel->errorClass(), ovrik::errors::kFeatureNotAvailable);
}

std::optional<std::string> fileManagerSupportDirectory()
{
    std::string path;
    if (!vello::CTFileManager().getApplicationSupportDirectory(path))
        return std::nullopt;
    return path;
}

} // namespace

std::optional<std::string> storageDirectoryFor(std::optional<std::string_view> supportDirectory,
                                               std::string_view applicationId, std::string_view publisherId)
{
    if (!supportDirectory || !vello::isValidApplicationId(applicationId) || applicationId == "." || applicationId == "..")
        return std::nullopt;
    std::string name(applicationId);
    if (!publisherId.empty())
        name.append(".").append(publisherId);
    std::string path(*supportDirectory);
    if (path.empty() || path.back() != '/')
        path += '/';
    return path + name + "/" + std::string(kLocalStore);
}

ovrik::String* applicationSupportDirectory(ovrik::PlayerAvmCore* core, ovrik::Toplevel* toplevel)
{
    const std::optional<std::string> path = fileManagerSupportDirectory();
    if (!path)
        throwFeatureNotAvailable(core, toplevel);
    return core->newStringUTF8(path->c_str());
}

ovrik::String* systemApplicationSupportPath(ovrik::PlayerAvmCore* core)
{
    const std::string path = platform::expandTilde(platform::applicationSupportDirectory());
    return path.empty() ? nullptr : core->newStringUTF8(path.c_str());
}

ovrik::String* currentDirectoryPath(ovrik::PlayerAvmCore* core)
{
    const std::string path = vello::launchWorkingDirectory();
    return core->newStringUTF8(path.c_str());
}

ovrik::String* applicationKey(ovrik::PlayerAvmCore* core)
{
    ovrik::String* prefix = core->newStringUTF8(kApplicationKeyPrefix.data(), int32_t(kApplicationKeyPrefix.size()));
    ovrik::String* id = core->applicationId();
    return id ? core->concatStrings(prefix, id) : prefix;
}

std::optional<std::string> applicationStorageDirectory(ovrik::PlayerAvmCore* core)
{
    return storageDirectoryFor(fileManagerSupportDirectory(), utf8Of(core->applicationId()), utf8Of(core->publisherId()));
}

ovrik::String* applicationStoragePath(ovrik::PlayerAvmCore* core, ovrik::Toplevel* toplevel)
{
    const std::optional<std::string> storage = applicationStorageDirectory(core);
    if (!storage)
        throwFeatureNotAvailable(core, toplevel);
    return core->newStringUTF8(storage->c_str());
}

ovrik::String* resolveThroughPlatformShell(ovrik::PlayerAvmCore*, ovrik::String* first, ovrik::String* second)
{
    // A result needs a size of 1 or more; this host's conversion answers one of its
    // negative codes for every pair of ids, so there is never a result to make.
    [[maybe_unused]] const int size = vello::shellIdConversionSize(utf8Of(first), utf8Of(second));
    TARMO_ASSERT(size < 1);
    return nullptr;
}

} // namespace runtime
