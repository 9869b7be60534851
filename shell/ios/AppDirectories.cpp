#include "shell/ios/AppDirectories.h"

#include "player/host/LinuxPlayer.h"
#include "player/host/PlatformShell.h"
#include "player/host/PlayerStandIns.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "api/display-compiled/playerglobal_ids.h"

#include "vm/core/Atom.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/StringHolders.h"
#include "vm/core/Toplevel.h"
#include "vm/core/VTable.h"
#include "vm/exec/MethodEnv.h"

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

std::optional<std::string> storageNameFor(std::string_view applicationId, std::string_view publisherId)
{
    // The name becomes one folder: an id that is no valid application id, "." or ".."
    // would name no folder, several or the support folder's parent, and a publisher id
    // of another shape could carry a separator.
    if (!vello::isValidApplicationId(applicationId) || applicationId == "." || applicationId == ".."
        || !vello::isValidPublisherId(publisherId))
        return std::nullopt;
    std::string name(applicationId);
    if (!publisherId.empty())
        name.append(".").append(publisherId);
    return name;
}

std::optional<std::string> storageDirectoryFor(std::optional<std::string_view> supportDirectory,
                                               std::string_view applicationId, std::string_view publisherId)
{
    const std::optional<std::string> name = storageNameFor(applicationId, publisherId);
    if (!supportDirectory || !name)
        return std::nullopt;
    std::string path(*supportDirectory);
    if (path.empty() || path.back() != '/')
        path += '/';
    return path + *name + "/" + std::string(kLocalStore);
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

ovrik::String* applicationStoragePath(ovrik::PlayerAvmCore* core, ovrik::PlayerToplevel* toplevel,
                                      ovrik::CodeContext* runtimeCode)
{
    namespace pg = ovrik::playerglobal;
    ovrik::String* const support = applicationSupportDirectory(core, toplevel);
    const std::optional<std::string> name = storageNameFor(utf8Of(core->applicationId()), utf8Of(core->publisherId()));
    if (!name)
        throwFeatureNotAvailable(core, toplevel);
    // The support directory as a File, resolved as a script would: the storage name,
    // then "Local Store"; the answer is the last File's native path.
    ovrik::String* path = nullptr;
    ovrik::ExceptionRecord* const failure = core->callInFrame(runtimeCode, [&] {
        ovrik::ScriptObject* file = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::File), "S", support);
        ovrik::String* const components[] = {core->newStringUTF8(name->c_str()),
                                             core->newStringUTF8(kLocalStore.data(), int32_t(kLocalStore.size()))};
        for (ovrik::String* component : components) {
            ovrik::Atom argv[] = {file->atom(), ovrik::stringAtom(component)};
            const ovrik::Atom resolved =
                file->vtable()->methodEnv(pg::disp::File_resolvePath - 1)->invokeAtoms(1, argv);
            TARMO_ASSERT(ovrik::isObject(resolved));
            file = ovrik::atomPtr<ovrik::ScriptObject>(resolved);
        }
        ovrik::Atom self[] = {file->atom()};
        path = core->atomToString(file->vtable()->methodEnv(pg::disp::File_get_nativePath - 1)->invokeAtoms(0, self));
    });
    // An error of the File goes on to the caller's step.
    if (failure)
        core->throwException(failure);
    return path;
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
