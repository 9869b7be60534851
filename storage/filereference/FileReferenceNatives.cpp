// Ids 2204 and 2205: the older engine's FileReference and FileReferenceList.
#include "storage/filereference/FileReferenceNatives.h"

#include "storage/filereference/BrowseInfo.h"
#include "storage/filereference/FileReference.h"
#include "storage/filereference/FileReferenceManager.h"

#include "avm1/builtins/DateNatives.h"
#include "net/http/UrlResolution.h"
#include "net/http/security/PlayerSecurity.h"
#include "net/http/security/SecurityContext.h"
#include "player/core/CString.h"
#include "player/core/VelloString.h"
#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/host/FileDialogs.h"
#include "player/host/PlayerChecks.h"
#include "player/host/UrlRequests.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/NativeTable.h"
#include "player/objects/ScriptNames.h"
#include "player/script2/ScriptCalls.h"
#include "player/script2/ScriptGlobals.h"
#include "player/script2/ScriptLookup.h"
#include "storage/files/FileManager.h"

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vello {

namespace {

constexpr uint32_t kFileReferenceFamily = 2204;
constexpr uint32_t kFileReferenceListFamily = 2205;

enum Method : uint32_t {
    kBrowse = 0,
    kUpload = 1,
    kDownload = 2,
    kCancel = 3,
    kConstruct = 200,
    kGetName = 300,
    kGetType = 301,
    kGetSize = 303,
    kGetModificationDate = 304,
    kGetCreationDate = 305,
    kGetCreator = 307,
    kGetPostData = 309,
    kSetPostData = 310,
    // A setter number nothing serves: the property is read-only.
    kNoSetter = 1000,
};

// The native data kind `createForAS2` gives a reference's object.
constexpr uint8_t kReferenceKind = 41;

constexpr std::pair<const char*, uint32_t> kProperties[] = {
    {"name", kGetName},
    {"type", kGetType},
    {"size", kGetSize},
    {"modificationDate", kGetModificationDate},
    {"creationDate", kGetCreationDate},
    {"creator", kGetCreator},
    {"postData", kGetPostData},
};

ScriptObject* objectOf(const ScriptAtom& value)
{
    const ScriptAtom unboxed = value.unboxed();
    return unboxed.tag() == ScriptAtom::kObject ? unboxed.object() : nullptr;
}

FileReference* referenceOf(ScriptObject* object)
{
    const ScriptObjectNativeRecord* const native = object ? object->nativeRecord() : nullptr;
    if (!native || native->m_nativeKind != kReferenceKind)
        return nullptr;
    return reinterpret_cast<FileReference*>(native->m_nativeData);
}

std::string textOf(CorePlayer& player, const ScriptAtom& value)
{
    const OwnedCString text(player.scriptConversions().toString(value));
    return text ? text.get() : "";
}

void setString(CorePlayer& player, ScriptAtom& out, const std::string& text)
{
    out.setCString(player, text.c_str(), player.version().currentSwfVersion());
}

// The settings the administrator set for the calling code.
struct Settings {
    bool readDisabled = false;
    bool uploadBlocked = false;
    bool downloadBlocked = false;
};

Settings settingsFor(CorePlayer& player, ScriptObject* object)
{
    Settings settings;
    SecurityContext* const caller = player.security().currentContext();
    const SecurityContext* const own = object ? object->securityContext() : nullptr;
    const char* const host = own ? own->getUrl().m_host.c_str() : nullptr;
    const CoreGlobals* const globals = player.globals();
    settings.readDisabled = player.isLocalFileReadDisabledFor(caller);
    if (globals) {
        settings.uploadBlocked = globals->isFileUploadDisabledFor(caller) && !globals->isFileUploadDomainEnabled(host);
        settings.downloadBlocked =
            globals->isFileDownloadDisabledFor(caller) && !globals->isFileDownloadDomainEnabled(host);
    }
    return settings;
}

bool fromUserOrTrusted(CorePlayer& player)
{
    return player.checks().isTrustedCaller(player.security().currentContext());
}

void referenceProperty(Script2Host& player, ScriptObject* self, uintptr_t selector);

// The seven properties on the object itself, and its native reference.
void makeReferenceObject(CorePlayer& player, FileReferenceManager& manager, ScriptObject* object)
{
    for (const auto& [name, getter] : kProperties) {
        const uint32_t setter = getter == kGetPostData ? kSetPostData : kNoSetter;
        object->addPropertyByName(name, &referenceProperty, getter, setter, 0);
    }
    if (!referenceOf(object))
        manager.createForAS2(object);
    (void)player;
}

void dateResult(CorePlayer& player, FileReference& reference, bool modification, ScriptAtom& out)
{
    CTFileManager* const files = player.services().m_fileManager2.get();
    double created = 0;
    double modified = 0;
    if (!files || !reference.m_path || !files->getFileTimes(*reference.m_path, created, modified))
        return;
    ScriptObject* const date = player.newScriptObject();
    makeDateObject(date, modification ? modified : created);
    player.scriptGlobals().setObjectClassByName(date, "Date", true);
    out = ScriptAtom::fromWord(uintptr_t(date) | ScriptAtom::kObject);
}

void property(CorePlayer& player, NativeCallInfo& call, FileReference& reference)
{
    ScriptAtom& out = call.m_result;
    switch (call.m_index) {
    case kGetName:
        if (reference.m_name)
            setString(player, out, *reference.m_name);
        return;
    case kGetType:
        if (reference.m_path) {
            if (const char* const type = reference.getType())
                setString(player, out, type);
        }
        return;
    case kGetSize:
        if (reference.m_path) {
            uint32_t size = 0;
            fileSize(reference, size);
            out.setNumber(player, double(size));
        }
        return;
    case kGetModificationDate:
    case kGetCreationDate:
        if (reference.m_path)
            dateResult(player, reference, call.m_index == kGetModificationDate, out);
        return;
    case kGetCreator:
        if (reference.m_path) {
            if (const std::optional<std::string> creator = creatorText(reference))
                setString(player, out, *creator);
        }
        return;
    case kGetPostData:
        setString(player, out, reference.m_postData);
        return;
    case kSetPostData:
        if (call.m_argc >= 1) {
            const std::string text = textOf(player, call.m_argv[0]);
            if (!text.empty() && text != "null")
                reference.m_postData = text;
        }
        return;
    default:
        return;
    }
}

bool browse(CorePlayer& player, NativeCallInfo& call, FileReferenceManager& manager, FileReference* reference,
            const Settings& settings)
{
    if (player.security().allowNetworkingMode() == 2 || settings.uploadBlocked || !fromUserOrTrusted(player))
        return false;
    std::unique_ptr<FileFilterTable> filters;
    if (call.m_argc >= 1) {
        filters = buildFiltersAS2(player, objectOf(call.m_argv[0]));
        if (!filters)
            return false;
    }
    return browseFile(manager, reference, std::move(filters)) == 1;
}

bool upload(CorePlayer& player, NativeCallInfo& call, FileReference* reference, const Settings& settings)
{
    if (settings.uploadBlocked || !reference || !(reference->m_fileFlags & FileReference::kMayUpload) || call.m_argc < 1)
        return false;
    std::string field = "Filedata";
    if (call.m_argc >= 2) {
        field = textOf(player, call.m_argv[1]);
        if (field.empty() || field == "null")
            return false;
    }
    const std::string text = textOf(player, call.m_argv[0]);
    SecurityContext* const caller = player.security().currentContext();
    UrlResolution resolved;
    resolved.resolveRelative(text.c_str(), caller ? &caller->getOriginUrl() : nullptr, true);
    if (text.empty() || resolved.m_protocol != UrlResolution::kProtocolHttp) {
        reference->dispatchEvent(FileReference::kUploadFailed, FileReference::kIoFailure);
        return false;
    }
    if (call.m_argc >= 3)
        reference->m_testUpload = player.scriptConversions().toBoolean(call.m_argv[2]);
    if (!caller || player.urlRequests().filterUrlScheme(resolved.m_url.c_str(), caller, kAccessData, false) != kUrlAllowed) {
        reference->dispatchEvent(FileReference::kUploadFailed, FileReference::kSecurityFailure);
        return false;
    }
    reference->m_uploadFieldName = field;
    reference->m_url = resolved;
    reference->bindCaller();
    reference->beginUpload();
    return true;
}

bool download(CorePlayer& player, NativeCallInfo& call, FileReferenceManager& manager, FileReference* reference,
              const Settings& settings)
{
    if (settings.downloadBlocked || !reference || !fromUserOrTrusted(player) || call.m_argc < 1)
        return false;
    const std::string url = textOf(player, call.m_argv[0]);
    if (url.empty())
        return false;
    std::string defaultName;
    if (call.m_argc >= 2) {
        defaultName = textOf(player, call.m_argv[1]);
        if (!isValidFileName(defaultName.c_str()))
            return false;
    }
    SecurityContext* const caller = player.security().currentContext();
    const std::string resolved = player.urlRequests().resolveUrlTextAgainstOrigin(url.c_str(), caller);
    if (caller && player.urlRequests().filterUrlScheme(resolved.c_str(), caller, kAccessData, false) == kUrlAllowed)
        return manager.download(reference, url.c_str(), player, defaultName) == 1;
    reference->bindCaller();
    reference->dispatchEvent(FileReference::kDownloadFailed, FileReference::kSecurityFailure);
    return false;
}

void referenceProperty(Script2Host& player, ScriptObject*, uintptr_t selector)
{
    NativeCallInfo* const call = player.scriptCalls().nativeCall();
    if (!call)
        return;
    const uint32_t index = call->m_index;
    call->m_index = uint32_t(selector);
    fileReferenceNative(call);
    call->m_index = index;
}

} // namespace

std::unique_ptr<FileFilterTable> buildFiltersAS2(CorePlayer& player, ScriptObject* array)
{
    const uint32_t count = array ? array->getLength() : 0;
    if (count < 1)
        return nullptr;
    auto table = std::make_unique<FileFilterTable>();
    table->texts.assign(size_t(count) * 3 + 4, std::string());
    bool firstHasMacType = false;
    for (uint32_t i = 0; i < count; ++i) {
        ScriptAtom element;
        array->getElementAt(int32_t(i), element);
        ScriptObject* const filter = objectOf(element);
        element.release();
        if (!filter)
            return nullptr;
        std::string texts[3];
        bool present[3] = {};
        const char* const names[3] = {"description", "extension", "macType"};
        for (int k = 0; k < 3; ++k) {
            ScriptAtom value;
            present[k] = player.scriptLookup().getPropertyByName(filter, names[k], value, 0, nullptr);
            if (present[k]) {
                VelloString text;
                player.scriptConversions().toVelloString(value, text);
                texts[k] = text.c_str() ? text.c_str() : "";
            }
            value.release();
        }
        if (!present[0] || !present[1] || texts[0].empty() || texts[1].empty())
            return nullptr;
        if (i == 0)
            firstHasMacType = present[2];
        if (present[2] != firstHasMacType || (present[2] && texts[2].empty()))
            return nullptr;
        for (int k = 0; k < 3; ++k)
            table->texts[size_t(i) * 3 + size_t(k)] = texts[k];
    }
    return table;
}

namespace {

// A list entry: what the class at "vello.net.FileReference" constructs where a movie
// defined one (over this family's constructor, the entry is a reference already); no
// class library of this system binds that name, so otherwise a new object, which the
// caller makes a reference as the constructor would. `held` keeps the construction's
// reference until the caller has stored the entry.
ScriptObject* newListEntry(CorePlayer& player, ScriptAtom& held)
{
    ScriptAtom key;
    player.scriptNames().makeName(key, "vello.net.FileReference");
    ScriptAtom found;
    const bool resolved = player.scriptLookup().getVariable(nullptr, key, found, nullptr, 0);
    ScriptObject* const classObject
        = resolved && found.kind() == ScriptAtom::kObject ? player.scriptConversions().toObject(found) : nullptr;
    ScriptObject* made = nullptr;
    if (classObject) {
        if (player.scriptCalls().callMethod(classObject, nullptr, player.scriptNames().names().m_emptyStringAtom, 0,
                                            true, nullptr, 0, false))
            player.abortPendingActions(1);
        held = player.stack().pop();
        made = objectOf(held);
    }
    found.release();
    return made ? made : player.newScriptObject();
}

} // namespace

void addFileListEntryAS2(CorePlayer& player, ScriptObject& list, const std::string& path)
{
    ScriptAtom files;
    const bool found = player.scriptLookup().getPropertyByName(&list, "fileList", files, 0, nullptr);
    ScriptObject* const fileList = found ? objectOf(files) : nullptr;
    if (!fileList) {
        files.release();
        return;
    }
    ScriptAtom held;
    ScriptObject* const entry = newListEntry(player, held);
    player.scriptGlobals().setObjectClassByName(entry, "FileReference", true);
    makeReferenceObject(player, ensureFileReferenceManager(player), entry);
    if (FileReference* const reference = referenceOf(entry)) {
        reference->setPath(path);
        reference->setName(lastPathComponent(path.c_str()));
        reference->fileSelected(player);
        reference->m_fileFlags = FileReference::kPicked;
    }
    fileList->push(ScriptAtom::fromWord(uintptr_t(entry) | ScriptAtom::kObject), 0);
    held.release();
    files.release();
}

void fileReferenceNative(NativeCallInfo* call)
{
    auto& player = static_cast<CorePlayer&>(*call->m_player);
    FileReferenceManager& manager = ensureFileReferenceManager(player);
    ScriptObject* object = objectOf(call->m_this);
    if (call->m_index == kConstruct && call->m_argc >= 1 && objectOf(call->m_argv[0]))
        object = objectOf(call->m_argv[0]);
    if (!object)
        return;
    FileReference* const reference = referenceOf(object);
    if (!reference && call->m_index != kConstruct)
        return;
    const Settings settings = settingsFor(player, object);
    if (settings.readDisabled || (settings.uploadBlocked && settings.downloadBlocked)) {
        call->m_result.setBoolean(false);
        return;
    }
    switch (call->m_index) {
    case kConstruct:
        makeReferenceObject(player, manager, object);
        return;
    case kBrowse:
        call->m_result.setBoolean(browse(player, *call, manager, reference, settings));
        return;
    case kUpload:
        call->m_result.setBoolean(upload(player, *call, reference, settings));
        return;
    case kDownload:
        call->m_result.setBoolean(download(player, *call, manager, reference, settings));
        return;
    case kCancel:
        reference->m_cancelled = true;
        reference->cancelUpload();
        reference->abortDownload();
        return;
    default:
        if (call->m_index >= kGetName && call->m_index <= kSetPostData)
            property(player, *call, *reference);
        return;
    }
}

void fileReferenceListNative(NativeCallInfo* call)
{
    auto& player = static_cast<CorePlayer&>(*call->m_player);
    ScriptObject* const list = objectOf(call->m_this);
    if (!list)
        return;
    FileReferenceManager& manager = ensureFileReferenceManager(player);
    const Settings settings = settingsFor(player, list);
    if (settings.readDisabled || settings.uploadBlocked) {
        call->m_result.setBoolean(false);
        return;
    }
    if (call->m_index != kBrowse)
        return;
    if (player.security().allowNetworkingMode() == 2 || !fromUserOrTrusted(player)) {
        call->m_result.setBoolean(false);
        return;
    }
    std::unique_ptr<FileFilterTable> filters;
    if (call->m_argc >= 1) {
        filters = buildFiltersAS2(player, objectOf(call->m_argv[0]));
        if (!filters) {
            call->m_result.setBoolean(false);
            return;
        }
    }
    ScriptObject* const files = player.newArray(0);
    list->setMemberByName("fileList", ScriptAtom::fromWord(uintptr_t(files) | ScriptAtom::kObject), 0);
    call->m_result.setBoolean(browseFileListAS2(manager, list, std::move(filters)) == 1);
}

void installFileReferenceNatives()
{
    NativeDispatchTable::install(kFileReferenceFamily, &fileReferenceNative);
    NativeDispatchTable::install(kFileReferenceListFamily, &fileReferenceListNative);
}

} // namespace vello
