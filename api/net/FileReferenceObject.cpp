#include "api/net/FileReferenceObject.h"

#include "api/display-compiled/playerglobal_ids.h"

#include "net/http/security/SecurityContext.h"
#include "player/host/CorePlayer.h"
#include "storage/filereference/BrowseInfo.h"
#include "storage/filereference/FileReferenceManager.h"
#include "player/host/CoreGlobals.h"
#include "player/host/PlayerChecks.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "api/net/FileFilterObject.h"
#include "api/net/URLRequestObject.h"

#include "player/host/UrlRequests.h"
#include "storage/files/FileManager.h"

#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ByteArray.h"
#include "vm/builtins/DateClass.h"
#include "vm/builtins/DateObject.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/TryFrame.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/Multiname.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/StringHolders.h"
#include "vm/core/VTable.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ovrik {

namespace pg = playerglobal;

namespace {

// The constants' names, in the order of `FileReferenceClass::Privilege`.
constexpr const char* kPrivilegeNames[] = {
    "FILE", "FILE_READ", "FILE_WRITE", "FILE_APPSTORE", "FILE_PATHACCESS", "FILE_TEMP", "FILE_WRITE_RESOURCE",
};
static_assert(std::size(kPrivilegeNames) == FileReferenceClass::kPrivilegeCount);

} // namespace

// ---- The class object

FileReferenceClass::FileReferenceClass(VTable* cvtable)
    : ClassClosure(cvtable)
{
    PlayerToplevel* const toplevel = PlayerToplevel::of(this);
    ClassClosure* const privileges = toplevel->resolvePlayerClass("vello.system", "SecurityPrivilege");
    if (!privileges)
        return;
    for (int32_t which = 0; which < kPrivilegeCount; which++) {
        const Multiname name(core()->findPublicNamespace(), core()->internConstantString(kPrivilegeNames[which]));
        const Atom value = toplevel->getProperty(privileges->atom(), &name, privileges->vtable());
        if (isString(value))
            m_privileges[size_t(which)].set(gc(), this, atomPtr<String>(value));
    }
}

ScriptObject* FileReferenceClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    auto* const made = new (gc(), ivtable) FileReferenceObject(ivtable, prototype);
    made->recordCreationStack();
    return made;
}

void FileReferenceClass::checkPrivilege(Privilege which)
{
    static_cast<PlayerAvmCore*>(core())->checkRuntimePermission(privilege(which));
}

// ---- The object

FileReferenceObject::FileReferenceObject(VTable* vtable, ScriptObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
    auto* const player = static_cast<vello::CorePlayer*>(static_cast<PlayerAvmCore*>(core())->player());
    if (!player)
        return;
    vello::SelfReferenceCell* cell = nullptr;
    m_reference = vello::ensureFileReferenceManager(*player).createForAS3(this, cell);
    m_selfReference.set(gc(), this, cell);
}

FileReferenceObject::~FileReferenceObject()
{
    if (vello::FileReference* const reference = std::exchange(m_reference, nullptr)) {
        if (vello::FileReferenceManager* const manager = reference->m_manager) {
            manager->remove(reference);
            manager->deactivate(reference);
        }
        // A reference the manager left behind when it went is deleted here all the same.
        delete reference;
    }
    vello::clearSelfReference(m_selfReference.value());
}

namespace {
const std::optional<std::string> kNoText;
}

const std::optional<std::string>& FileReferenceObject::filePath() const
{
    return m_reference ? m_reference->m_path : kNoText;
}

const std::optional<std::string>& FileReferenceObject::fileName() const
{
    return m_reference ? m_reference->m_name : kNoText;
}

FileReferenceClass& FileReferenceObject::referenceClass() const
{
    // A File's class and a script subclass's are not the reference's own class object.
    return *static_cast<FileReferenceClass*>(PlayerToplevel::of(this)->getPlayerClass(pg::cid::FileReference));
}

void FileReferenceObject::requirePath() const
{
    if (!filePath()) {
        PlayerToplevel* const toplevel = PlayerToplevel::of(this);
        ErrorClass::throwError(toplevel->getPlayerClass(pg::cid::IllegalOperationError), errors::kCallOutOfSequence);
    }
}

bool FileReferenceObject::callerIsApplication() const
{
    PlayerCodeContext* const caller = static_cast<PlayerAvmCore*>(core())->callingCodeContext();
    const vello::SecurityContext* const context = caller ? caller->securityContext() : nullptr;
    return context && context->getSandboxType() == vello::kSandboxApplication;
}

void FileReferenceObject::checkReadPermission()
{
    requirePath();
    const uint8_t flags = getFileFlags();
    if (flags & kFlagUpload)
        return;
    FileReferenceClass& privileges = referenceClass();
    if (flags & kFlagTemp)
        privileges.checkPrivilege(FileReferenceClass::kFileTemp);
    else if (flags & kFlagLocalStore)
        privileges.checkPrivilege(FileReferenceClass::kFileAppstore);
    else if ((flags & kFlagAppResource) && callerIsApplication())
        return;
    else
        privileges.checkPrivilege(FileReferenceClass::kFileRead);
}

void FileReferenceObject::checkWritePermission()
{
    requirePath();
    const uint8_t flags = getFileFlags();
    if (!(flags & (kFlagUpload | kFlagProgrammatic)))
        return;
    FileReferenceClass& privileges = referenceClass();
    // The application's own files need the resource privilege on top of the others.
    if (flags & kFlagAppResource)
        privileges.checkPrivilege(FileReferenceClass::kFileWriteResource);
    if (flags & kFlagTemp)
        privileges.checkPrivilege(FileReferenceClass::kFileTemp);
    else if (flags & kFlagLocalStore)
        privileges.checkPrivilege(FileReferenceClass::kFileAppstore);
    else
        privileges.checkPrivilege(FileReferenceClass::kFileWrite);
}

void FileReferenceObject::checkPathAccessPermission()
{
    requirePath();
    referenceClass().checkPrivilege(FileReferenceClass::kFilePathAccess);
}

void FileReferenceObject::checkFilePermission()
{
    referenceClass().checkPrivilege(FileReferenceClass::kFile);
}

void FileReferenceObject::setFileInfo(String* path, uint32_t flags, uint32_t redline)
{
    const Utf8StringHolder text(path);
    m_caller = static_cast<PlayerAvmCore*>(core())->callingCodeContext();
    m_redline = redline;
    vello::FileReference* const reference = m_reference;
    if (!reference)
        return;
    reference->resetFileInfo();
    if (text.c_str()) {
        const std::string utf8(text.c_str(), size_t(text.length()));
        const size_t slash = utf8.rfind('/');
        reference->setName(slash == std::string::npos ? utf8 : utf8.substr(slash + 1));
        reference->setPath(utf8);
    }
    if (reference->m_player)
        reference->fileSelected(*reference->m_player);
    reference->m_fileFlags = uint8_t(flags | kFlagsOfSetPath);
    if (vello::FileReferenceManager* const manager = reference->m_manager)
        manager->activate(reference);
}

String* FileReferenceObject::get_name()
{
    const std::optional<std::string>& text = fileName();
    if (!text) {
        PlayerToplevel* const toplevel = PlayerToplevel::of(this);
        ErrorClass::throwError(toplevel->getPlayerClass(pg::cid::IllegalOperationError), errors::kCallOutOfSequence);
    }
    return core()->newStringUTF8(text->c_str(), int32_t(text->size()));
}

void FileReferenceObject::throwIllegal(int32_t error) const
{
    ErrorClass::throwError(PlayerToplevel::of(this)->getPlayerClass(pg::cid::IllegalOperationError), error);
}

void FileReferenceObject::checkTransferAllowed(bool save)
{
    auto* const player = static_cast<vello::CorePlayer*>(static_cast<PlayerAvmCore*>(core())->player());
    if (!player || player->version().currentSwfVersion() < 10)
        throwIllegal(errors::kFeatureNotAvailable);
    vello::SecurityContext* const context = PlayerToplevel::of(this)->getCurrentSecurityContext();
    const vello::CoreGlobals* const globals = player->globals();
    const bool refused = player->isLocalFileReadDisabledFor(context)
                         || (globals && (save ? globals->isFileDownloadDisabledFor(context)
                                              : globals->isFileUploadDisabledFor(context)));
    if (refused) {
        if (m_reference)
            m_reference->clearBusy();
        throwIllegal(errors::kFileReferenceProhibited);
    }
}

template <class Body>
void FileReferenceObject::releasingClaimOnThrow(Body&& body)
{
    TryFrame attempt(core());
    attempt.setCatchKind(CatchKind::Rethrows);
    try {
        body();
        attempt.leave();
    } catch (const ScriptException&) {
        ExceptionRecord* const thrown = attempt.restoreForCatch();
        // One bad call does not lock the reference until a cancel.
        if (m_reference)
            m_reference->clearBusy();
        core()->throwException(thrown);
    }
}

bool FileReferenceObject::browse(ArrayObject* typeFilter)
{
    PlayerToplevel* const toplevel = PlayerToplevel::of(this);
    auto* const player = static_cast<vello::CorePlayer*>(static_cast<PlayerAvmCore*>(core())->player());
    vello::FileReference* const reference = m_reference;
    if (!player || !reference)
        return false;
    checkBrowseAllowed(toplevel, "FileReference.browse");
    if (player->version().currentSwfVersion() >= 10 && !reference->setBusy(vello::FileReference::kBrowseOrUploadOperation))
        throwIllegal(errors::kFileReferenceBusy);
    std::unique_ptr<vello::FileFilterTable> table;
    if (typeFilter && typeFilter->getLength() > 0)
        releasingClaimOnThrow([&] { table = parseFileFilterArray(toplevel, typeFilter); });
    return vello::browseFile(vello::ensureFileReferenceManager(*player), reference, std::move(table)) == 1;
}

void FileReferenceObject::checkNetworkTransferAllowed(vello::CorePlayer& player, vello::SecurityContext* context,
                                                      bool upload) const
{
    const vello::CoreGlobals* const globals = player.globals();
    const char* const host = context ? context->getUrl().m_host.c_str() : nullptr;
    const bool refused = globals
                         && (upload ? globals->isFileUploadDisabledFor(context) && !globals->isFileUploadDomainEnabled(host)
                                    : globals->isFileDownloadDisabledFor(context)
                                          && !globals->isFileDownloadDomainEnabled(host));
    if (player.isLocalFileReadDisabledFor(context) || refused)
        throwIllegal(errors::kFileReferenceProhibited);
}

void FileReferenceObject::refuseByteArrayData(URLRequestObject& request) const
{
    const Atom data = request.get_data();
    if (isObject(data) && dynamic_cast<ByteArrayObject*>(atomPtr<ScriptObject>(data)))
        ErrorClass::throwError(PlayerToplevel::of(this)->argumentErrorClass(), errors::kPostDataByteArray);
}

std::string FileReferenceObject::postDataText(URLRequestObject& request)
{
    const std::vector<uint8_t> body = request.getPostData();
    return std::string(body.begin(), std::find(body.begin(), body.end(), uint8_t(0)));
}

void FileReferenceObject::download(URLRequestObject* request, String* defaultFileName)
{
    PlayerToplevel* const toplevel = PlayerToplevel::of(this);
    auto* const player = static_cast<vello::CorePlayer*>(static_cast<PlayerAvmCore*>(core())->player());
    vello::FileReference* const reference = m_reference;
    if (!player || !reference)
        return;
    vello::SecurityContext* const context = toplevel->getCurrentSecurityContext();
    checkNetworkTransferAllowed(*player, context, false);
    if (!request)
        toplevel->throwNullArgumentError("request");
    if (!player->checks().isTrustedCaller(context))
        throwIllegal(errors::kUserInteractionRequired);
    refuseByteArrayData(*request);
    if (vello::FileReferenceManager* const manager = vello::existingFileReferenceManager(*player);
        manager && manager->activeBrowse())
        throwIllegal(errors::kBrowseSessionActive);
    if (player->version().currentSwfVersion() >= 10 && !reference->setBusy(vello::FileReference::kDownloadOperation))
        throwIllegal(errors::kFileReferenceBusy);
    vello::UrlResolution url;
    releasingClaimOnThrow([&] { request->resolveURL(url); });
    const Utf8StringHolder name(defaultFileName);
    const std::string fileName = name.c_str() ? std::string(name.c_str(), size_t(name.length())) : std::string();
    if (!fileName.empty() && !vello::isValidFileName(fileName.c_str())) {
        reference->clearBusy();
        throwIllegal(errors::kDownloadNameProhibited);
    }
    const std::string text = url.m_url.c_str();
    const int32_t verdict = player->urlRequests().filterUrlScheme(text.c_str(), context, vello::kAccessData, false);
    if (verdict != vello::kUrlAllowed) {
        reference->clearBusy();
        toplevel->throwSecurityErrorForReason(verdict, "FileReference.download",
                                              context ? context->getUrl().m_url.c_str() : "", text.c_str());
        return;
    }
    reference->m_postData = postDataText(*request);
    const int32_t result = vello::ensureFileReferenceManager(*player).download(reference, text.c_str(), *player, fileName);
    switch (result) {
    case vello::FileReferenceManager::kDownloadStarted:
        return;
    case vello::FileReferenceManager::kInvalidFileName:
        reference->clearBusy();
        throwIllegal(errors::kDownloadNameProhibited);
    case vello::FileReferenceManager::kNoFileName:
    case vello::FileReferenceManager::kNotHttp:
        reference->clearBusy();
        throwIllegal(errors::kInvalidRemoteUrlProtocol);
    case vello::FileReferenceManager::kBrowseOpen:
        reference->clearBusy();
        throwIllegal(errors::kBrowseSessionActive);
    default:
        reference->clearBusy();
        return;
    }
}

void FileReferenceObject::upload(URLRequestObject* request, String* uploadDataFieldName, bool testUpload)
{
    sendFile(request, uploadDataFieldName, testUpload, false);
}

void FileReferenceObject::uploadUnencoded(URLRequestObject* request)
{
    sendFile(request, nullptr, false, true);
}

namespace {

std::string utf8Text(String* text)
{
    const Utf8StringHolder held(text);
    return held.c_str() ? std::string(held.c_str(), size_t(held.length())) : std::string();
}

std::string upperAscii(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    return text;
}

// The header block without its first line (the content type the upload replaces); the
// line break stays, and a lone CR LF is nothing.
std::string withoutFirstLine(const std::string& block)
{
    std::string rest = block.substr(std::min(block.find_first_of("\r\n"), block.size()));
    return rest == "\r\n" ? std::string() : rest;
}

} // namespace

void FileReferenceObject::sendFile(URLRequestObject* request, String* fieldName, bool testUpload, bool unencoded)
{
    PlayerToplevel* const toplevel = PlayerToplevel::of(this);
    auto* const player = static_cast<vello::CorePlayer*>(static_cast<PlayerAvmCore*>(core())->player());
    vello::FileReference* const reference = m_reference;
    if (!player || !reference)
        return;
    vello::SecurityContext* const context = toplevel->getCurrentSecurityContext();
    checkNetworkTransferAllowed(*player, context, true);
    if (!request)
        toplevel->throwNullArgumentError("request");
    String* const method = request->get_method();
    const std::string upperMethod = method ? upperAscii(utf8Text(method)) : std::string();
    if (unencoded) {
        if (!method || upperMethod == "GET")
            ErrorClass::throwError(toplevel->argumentErrorClass(), errors::kInvalidParameter);
    } else {
        if (!fieldName)
            toplevel->throwNullArgumentError("uploadDataFieldName");
        if (fieldName->length() == 0)
            ErrorClass::throwError(toplevel->argumentErrorClass(), errors::kParameterEmptyString,
                                   core()->newStringUTF8("uploadDataFieldName"));
        if (!method || (upperMethod != "POST" && upperMethod != "GET"))
            ErrorClass::throwError(toplevel->argumentErrorClass(), errors::kInvalidParameter);
    }
    refuseByteArrayData(*request);
    if (player->version().currentSwfVersion() >= 10
        && !reference->setBusy(vello::FileReference::kBrowseOrUploadOperation))
        throwIllegal(errors::kFileReferenceBusy);
    if (!(reference->m_fileFlags & vello::FileReference::kMayUpload)) {
        reference->clearBusy();
        throwIllegal(errors::kCallOutOfSequence);
    }
    vello::UrlResolution url;
    releasingClaimOnThrow([&] { request->resolveURL(url); });
    const std::string methodText = method ? utf8Text(method) : std::string();
    const bool isGet = methodText == "get" || methodText == "GET";
    // The form always goes as a POST, and the script's request says so from now on.
    if (!unencoded)
        releasingClaimOnThrow([&] { request->setMethod(core()->internConstantString("POST")); });
    const std::string text = url.m_url.c_str();
    const std::string callerUrl = context ? context->getUrl().m_url.c_str() : "";
    const int32_t verdict = player->urlRequests().filterUrlScheme(text.c_str(), context, vello::kAccessData, false);
    if (verdict != vello::kUrlAllowed) {
        reference->clearBusy();
        toplevel->throwSecurityErrorForReason(verdict, "FileReference.upload", callerUrl.c_str(), text.c_str());
        return;
    }
    vello::UrlResolution target;
    target.resolveRelative(text.c_str(), context ? &context->getOriginUrl() : nullptr, true);
    if (target.m_protocol != vello::UrlResolution::kProtocolHttp) {
        reference->clearBusy();
        dispatchIOErrorEvent(core()->internConstantString("ioError"), false, false, errors::kInvalidRemoteUrlProtocol,
                             core()->newStringUTF8(text.c_str()));
        return;
    }
    reference->m_uploadFieldName = unencoded ? std::string() : utf8Text(fieldName);
    reference->m_postData.clear();
    if (unencoded || !isGet)
        releasingClaimOnThrow([&] { reference->m_postData = postDataText(*request); });
    reference->m_testUpload = testUpload;
    reference->m_unencoded = unencoded ? 1 : 0;
    reference->m_manageCookies = request->manageCookiesOption();
    reference->m_method = unencoded ? methodText : std::string();
    reference->m_userAgent = utf8Text(request->userAgentOption());
    std::optional<std::string> block;
    bool contentTypeGiven = false;
    releasingClaimOnThrow([&] { block = request->buildHeaderBlock(&contentTypeGiven); });
    reference->m_contentType.clear();
    if (block)
        reference->m_contentType = unencoded && contentTypeGiven ? *block : withoutFirstLine(*block);
    reference->bindCaller();
    reference->m_url = target;
    reference->beginUpload();
}

double fileDateTime(double milliseconds)
{
    // Beyond the Date range, or not a number at all, is an invalid Date.
    if (!std::isfinite(milliseconds) || std::fabs(milliseconds) > 8.64e15)
        return std::numeric_limits<double>::quiet_NaN();
    return std::trunc(milliseconds) + 0.0;
}

namespace {

// The player's file manager; a player made without one (a test's) asks a plain one.
vello::CTFileManager* fileManagerOf(const vello::FileReference& reference)
{
    if (vello::CTFileManager* const own = reference.m_player ? reference.m_player->services().m_fileManager2.get() : nullptr)
        return own;
    static vello::CTFileManager plain;
    return &plain;
}

// A query that failed without an error number of its own found no file.
[[noreturn]] void throwFileError(Toplevel* toplevel, const vello::CTFileManager& files)
{
    const int32_t error = files.getLastError();
    ErrorClass::throwError(toplevel->ioErrorClass(), error != 0 ? error : errors::kFileNotFound);
}

} // namespace

double FileReferenceObject::get_size()
{
    checkReadPermission();
    vello::CTFileManager* const files = fileManagerOf(*m_reference);
    int64_t size = 0;
    if (!files->getFileSize(*filePath(), size))
        throwFileError(toplevel(), *files);
    return double(uint64_t(size));
}

ScriptObject* FileReferenceObject::fileTime(bool creation)
{
    checkReadPermission();
    vello::CTFileManager* const files = fileManagerOf(*m_reference);
    double created = 0;
    double modified = 0;
    if (!files->getFileTimes(*filePath(), created, modified))
        throwFileError(toplevel(), *files);
    return static_cast<DateClass*>(toplevel()->dateClass())->newDate(fileDateTime(creation ? created : modified));
}

ScriptObject* FileReferenceObject::get_creationDate()
{
    return fileTime(true);
}

ScriptObject* FileReferenceObject::get_modificationDate()
{
    return fileTime(false);
}

String* FileReferenceObject::get_creator()
{
    checkReadPermission();
    const std::optional<std::string> code = vello::creatorText(*m_reference);
    return code ? core()->newStringUTF8(code->c_str(), int32_t(code->size())) : nullptr;
}

String* FileReferenceObject::get_type()
{
    checkReadPermission();
    const char* const type = m_reference->getType();
    return type ? core()->newStringUTF8(type) : nullptr;
}

ByteArrayObject* FileReferenceObject::get_data()
{
    auto* const player = static_cast<vello::CorePlayer*>(static_cast<PlayerAvmCore*>(core())->player());
    if (!player || player->version().currentSwfVersion() < 10)
        throwIllegal(errors::kFeatureNotAvailable);
    return m_reference ? m_reference->loadedData() : nullptr;
}

void FileReferenceObject::_load(ByteArrayObject* data)
{
    checkTransferAllowed(false);
    vello::FileReference* const reference = m_reference;
    if (!reference)
        return;
    if (!reference->setBusy(vello::FileReference::kLoadOperation))
        throwIllegal(errors::kFileReferenceBusy);
    if (!(reference->m_fileFlags & vello::FileReference::kMayLoad)
        || reference->loadState() == vello::FileReference::kTransferRunning || !reference->startLoad(data)) {
        reference->clearBusy();
        throwIllegal(errors::kCallOutOfSequence);
    }
    if (vello::FileReferenceManager* const manager = reference->m_manager)
        manager->activate(reference);
}

void FileReferenceObject::_save(ByteArrayObject* data, String* defaultFileName)
{
    checkTransferAllowed(true);
    auto* const player = static_cast<vello::CorePlayer*>(static_cast<PlayerAvmCore*>(core())->player());
    vello::FileReference* const reference = m_reference;
    if (!reference)
        return;
    if (!player->checks().isTrustedCaller(PlayerToplevel::of(this)->getCurrentSecurityContext()))
        throwIllegal(errors::kUserInteractionRequired);
    if (!reference->setBusy(vello::FileReference::kSaveOperation))
        throwIllegal(errors::kFileReferenceBusy);
    const Utf8StringHolder name(defaultFileName);
    const std::string defaultName = name.c_str() ? std::string(name.c_str(), size_t(name.length())) : std::string();
    if (!defaultName.empty() && !vello::isValidFileName(defaultName.c_str())) {
        reference->clearBusy();
        throwIllegal(errors::kDownloadNameProhibited);
    }
    reference->startSave(data);
    vello::FileReferenceManager& manager = vello::ensureFileReferenceManager(*player);
    if (manager.startSaveRequest(reference, defaultName) == vello::FileReferenceManager::kBrowseOpen) {
        // The writer waits at its gate: it is told to stop, and the reference is free.
        reference->setSaveDecision(false);
        reference->clearBusy();
    }
}

void FileReferenceObject::cancel()
{
    vello::FileReference* const reference = m_reference;
    if (!reference)
        return;
    reference->m_cancelled = true;
    reference->cancelUpload();
    reference->abortDownload();
    reference->stopTransfers();
    auto* const player = static_cast<vello::CorePlayer*>(static_cast<PlayerAvmCore*>(core())->player());
    if (player && player->version().currentSwfVersion() >= 10)
        reference->clearBusy();
}

String* FileReferenceObject::pathString() const
{
    const std::optional<std::string>& text = filePath();
    return text ? core()->newStringUTF8(text->c_str(), int32_t(text->size())) : nullptr;
}

} // namespace ovrik
