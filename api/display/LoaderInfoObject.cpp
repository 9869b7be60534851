#include "api/display/LoaderInfoObject.h"

#include "api/display/DisplayObject.h"
#include "api/display/LoaderObject.h"
#include "api/system/ApplicationDomainObject.h"
#include "api/system/DoorObject.h"
#include "net/http/UrlResolution.h"
#include "player/display/SObject.h"
#include "player/movie/ScriptPlayer.h"
#include "player/objects/ScriptObjectHandle.h"
#include "net/http/security/SecurityContext.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/MovieBytes.h"
#include "player/script3/PlayerToplevel.h"
#include "player/core/SParserBuffer.h"

#include "vm/builtins/ByteArray.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"

#include <algorithm>
#include <string>

namespace ovrik {

namespace {

// The FileAttributes flag of a movie whose code is ActionScript 3.
constexpr uint32_t kAttributeActionScript3 = 0x08;

const char* urlOf(const vello::SecurityContext* context)
{
    return context ? context->getUrl().m_url.c_str() : "";
}

// The security context of a Loader or of content; null for anything else.
vello::SecurityContext* contextOfObject(ScriptObject* object)
{
    auto* dispatcher = dynamic_cast<EventDispatcherObject*>(object);
    return dispatcher ? dispatcher->getSecurityContext() : nullptr;
}

} // namespace

// --- The class ---

ScriptObject* LoaderInfoClass::getLoaderInfoByDefinition(Atom object)
{
    // The lookup serves a debugger, and no player makes one yet.
    (void)object;
    return nullptr;
}

// --- Construction ---

LoaderInfoObject::LoaderInfoObject(VTable* vtable, ScriptObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
}

LoaderInfoObject::~LoaderInfoObject()
{
    m_movieHandle = nullptr;
    m_content.clear();
    m_applicationDomain.clear();
    m_movieParameters.clear();
    m_contentType.clear();
    m_sharedEvents.clear();
    m_uncaughtErrorEvents.clear();
    m_loaderParameters.clear();
    clearBridges();
    m_parentSandboxBridge.clear();
}

void LoaderInfoObject::construct()
{
    PlayerToplevel* toplevel = PlayerToplevel::of(this);
    if (PlayerAvmCore* core = playerCore())
        core->checkNativeConstruction(toplevel, traits());
    m_sharedEvents = toplevel->constructObject(toplevel->getPlayerClass(playerglobal::cid::EventDispatcher), "o",
                                               static_cast<ScriptObject*>(nullptr));
}

// --- The movie ---

void LoaderInfoObject::setMovieHandle(vello::ScriptPlayerHandle* handle)
{
    m_movieHandle = handle;
}

vello::ScriptPlayer* LoaderInfoObject::getScriptPlayer()
{
    if (m_movieHandle && m_movieHandle->movie())
        return m_movieHandle->movie();
    if (m_movieHandle) {
        // The movie is gone: the LoaderInfo is orphaned. (A Loader's content would be
        // kept here; no Loader exists yet, so the loader field stays null.)
        m_movieHandle = nullptr;
        m_loader = nullptr;
    }
    // Kept content answers with the movie its node's timeline belongs to.
    auto* content = dynamic_cast<DisplayObject*>(m_content.value());
    for (const vello::SObject* node = content ? content->node() : nullptr; node; node = node->parent.value()) {
        if (auto* timeline = static_cast<vello::ScriptThread*>(node->timeline.value()))
            return timeline->player;
    }
    return nullptr;
}

void LoaderInfoObject::init(vello::ScriptPlayerHandle* handle, ScriptObject* loader, ScriptObject* content,
                            ApplicationDomainObject* applicationDomain, bool ready)
{
    setMovieHandle(handle);
    m_loader = loader;
    m_content = content;
    m_applicationDomain = applicationDomain;
    m_ready = ready;
    m_uncaughtErrorEvents.clear();
    clearBridges();
    m_parentSandboxBridge.clear();
    m_parentBridgeOwner = nullptr;
    m_childBridgeOwner = nullptr;
    if (ready)
        fillFromMovie();
}

void LoaderInfoObject::clearBridges()
{
    m_parentBridgeBlock.clear();
    m_childSandboxBridge.clear();
    m_childBridgeBlock.clear();
}

void LoaderInfoObject::reset()
{
    m_swfVersion = 0;
    m_actionScriptVersion = 0;
    m_width = 0;
    m_height = 0;
    m_frameRate = 0;
    m_movieParameters.clear();
    m_contentType.clear();
    m_applicationDomain.clear();
    m_content.clear();
    m_loaderParameters.clear();
    clearBridges();
    m_ready = false;
    m_isSwf = false;
    m_movieHandle = nullptr;
}

void LoaderInfoObject::fillFromMovie()
{
    vello::ScriptPlayer* movie = getScriptPlayer();
    if (!movie)
        return;
    AvmCore* core = this->core();
    switch (movie->contentKind) {
    case vello::ScriptPlayer::kKindMovie:
        m_contentType = core->newStringLatin1("application/x-corvane-vello");
        m_isSwf = true;
        m_swfVersion = uint32_t(movie->swfVersion ? movie->swfVersion : movie->getSwfVersion());
        m_actionScriptVersion = (movie->fileAttributes & kAttributeActionScript3) ? 3 : 2;
        // The maximum corner alone, in whole pixels: the minimum is not subtracted.
        m_width = double(movie->frameSize.xmax / 20);
        m_height = double(movie->frameSize.ymax / 20);
        m_frameRate = movie->frameRate;
        m_movieParameters = movie->parametersObject();
        break;
    case vello::ScriptPlayer::kKindJpeg:
    case vello::ScriptPlayer::kKindPng:
    case vello::ScriptPlayer::kKindGif:
        // Images come only through a Loader, which takes its content from them.
        if (!m_loader)
            break;
        m_contentType = core->newStringLatin1(movie->contentKind == vello::ScriptPlayer::kKindJpeg  ? "image/jpeg"
                                              : movie->contentKind == vello::ScriptPlayer::kKindPng ? "image/png"
                                                                                                    : "image/gif");
        m_isSwf = false;
        break;
    default:
        break;
    }
}

// --- Events ---

void LoaderInfoObject::onInit()
{
    m_ready = true;
    if (!m_movieHandle)
        return;
    fillFromMovie();
    dispatchSimpleEvent(core()->internConstantString("init"), false, false);
}

void LoaderInfoObject::dispatchIOError(int32_t errorId)
{
    // With the Loader's URL; the root movie has no Loader.
    dispatchIOErrorEvent(core()->internConstantString("ioError"), false, false, errorId, nullptr);
}

void LoaderInfoObject::dispatchProgress()
{
    dispatchProgressEvent(core()->internConstantString("progress"), false, false, get_bytesLoaded(),
                          get_bytesTotal());
}

// --- Natives ---

void LoaderInfoObject::throwError(int32_t errorId)
{
    ErrorClass::throwError(PlayerToplevel::of(this)->errorClass(), errorId);
}

void LoaderInfoObject::requireReady()
{
    if (!m_ready)
        throwError(errors::kLoadingObjectNotLoaded);
}

void LoaderInfoObject::requireReadyMovie()
{
    requireReady();
    if (!m_isSwf)
        throwError(errors::kLoadingObjectNotSwf);
}

uint32_t LoaderInfoObject::get_bytesLoaded()
{
    vello::ScriptPlayer* movie = getScriptPlayer();
    return movie && movie->totalBytesReceived > 0 ? uint32_t(movie->totalBytesReceived) : 0;
}

uint32_t LoaderInfoObject::get_bytesTotal()
{
    vello::ScriptPlayer* movie = getScriptPlayer();
    return movie && movie->expectedLength > 0 ? uint32_t(movie->expectedLength) : 0;
}

void LoaderInfoObject::getSecurityContexts(vello::SecurityContext*& parent, vello::SecurityContext*& child)
{
    // No Loader exists yet: every LoaderInfo is a root movie's, whose parent and child
    // are both the running code.
    parent = child = PlayerToplevel::of(this)->getCurrentSecurityContext();
}

bool LoaderInfoObject::get_isURLInaccessible()
{
    vello::ScriptPlayer* movie = getScriptPlayer();
    vello::SecurityContext* current = PlayerToplevel::of(this)->getCurrentSecurityContext();
    vello::SecurityContext* parent = nullptr;
    vello::SecurityContext* child = nullptr;
    getSecurityContexts(parent, child);
    if (!current || !movie || !child)
        return true;
    if (current == child || current->getAccessStatus(child) == 1)
        return false;
    return movie->urlInaccessible;
}

String* LoaderInfoObject::get_url()
{
    vello::SecurityContext* parent = nullptr;
    vello::SecurityContext* child = nullptr;
    getSecurityContexts(parent, child);
    if (!child)
        return nullptr;
    std::string url = child->getUrl().m_url.c_str();
    if (get_isURLInaccessible()) {
        vello::UrlResolution whole;
        whole.setUrl(url.c_str(), vello::UrlResolution::kUtf8Mode, false);
        vello::UrlResolution root;
        if (whole.getSiteRoot(root)) {
            url = root.m_url.c_str();
        } else {
            vello::UrlResolution empty;
            empty.resolveRelative("", &whole, true);
            url = empty.m_url.c_str();
        }
    }
    return core()->newStringUTF8(url.c_str());
}

String* LoaderInfoObject::get_loaderURL()
{
    vello::SecurityContext* parent = nullptr;
    vello::SecurityContext* child = nullptr;
    getSecurityContexts(parent, child);
    return parent ? core()->newStringUTF8(parent->getUrl().m_url.c_str()) : nullptr;
}

int32_t LoaderInfoObject::get_width()
{
    requireReady();
    return AvmCore::doubleToInt32(m_width);
}

int32_t LoaderInfoObject::get_height()
{
    requireReady();
    return AvmCore::doubleToInt32(m_height);
}

double LoaderInfoObject::get_frameRate()
{
    requireReadyMovie();
    return m_frameRate;
}

uint32_t LoaderInfoObject::get_swfVersion()
{
    requireReadyMovie();
    return m_swfVersion;
}

uint32_t LoaderInfoObject::get_actionScriptVersion()
{
    requireReadyMovie();
    return m_actionScriptVersion;
}

bool LoaderInfoObject::get_sameDomain()
{
    requireReady();
    vello::SecurityContext* parent = nullptr;
    vello::SecurityContext* child = nullptr;
    getSecurityContexts(parent, child);
    if (!parent || !child)
        return false;
    return parent->getSecurityDomain(0) == child->getSecurityDomain(0);
}

bool LoaderInfoObject::get_parentAllowsChild()
{
    requireReady();
    vello::SecurityContext* parent = nullptr;
    vello::SecurityContext* child = nullptr;
    getSecurityContexts(parent, child);
    // Nothing sets a context's trust flags, so the access decision alone answers: were
    // the flags asked for, content of the loader's own domain would be refused.
    return parent && child && child->canAccess(parent, true);
}

bool LoaderInfoObject::get_childAllowsParent()
{
    requireReady();
    vello::SecurityContext* parent = nullptr;
    vello::SecurityContext* child = nullptr;
    getSecurityContexts(parent, child);
    if (!parent || !child)
        return false;
    return parent == child || parent->getAccessStatus(child) == 1;
}

vello::SecurityContext* LoaderInfoObject::reachableSide(bool loaderSide, const char* member)
{
    PlayerToplevel* toplevel = PlayerToplevel::of(this);
    vello::SecurityContext* current = toplevel->getCurrentSecurityContext();
    // Callers of SWF 9 and older need the first frame; later ones get what there is.
    if (current && current->swfVersion() <= 9)
        requireReady();
    if (!current)
        return nullptr;
    vello::SecurityContext* parent = nullptr;
    vello::SecurityContext* child = nullptr;
    getSecurityContexts(parent, child);
    vello::SecurityContext* side = loaderSide ? parent : child;
    if (side && current != side) {
        const int status = current->getAccessStatus(side);
        if (status != 1)
            toplevel->throwSecurityErrorForReason(status, member, urlOf(current), urlOf(side));
    }
    return side;
}

ScriptObject* LoaderInfoObject::get_content()
{
    if (!reachableSide(false, "LoaderInfo.content"))
        return nullptr;
    if (m_content.value())
        return m_content.value();
    vello::ScriptPlayer* movie = getScriptPlayer();
    return movie ? DisplayObject::objectOfNode(movie->rootObject) : nullptr;
}

void LoaderInfoObject::setApplicationDomain(ApplicationDomainObject* domain)
{
    m_applicationDomain = domain;
}

EventDispatcherObject* LoaderInfoObject::loaderOfInfo() const
{
    return dynamic_cast<EventDispatcherObject*>(m_loader);
}

ScriptObject* LoaderInfoObject::get_loader()
{
    if (!reachableSide(true, "LoaderInfo.loader"))
        return nullptr;
    return m_loader;
}

ApplicationDomainObject* LoaderInfoObject::get_applicationDomain()
{
    ApplicationDomainObject* domain = m_applicationDomain.value();
    if (!domain)
        return nullptr;
    PlayerToplevel* toplevel = PlayerToplevel::of(this);
    vello::SecurityContext* current = toplevel->getCurrentSecurityContext();
    vello::SecurityContext* owner = domain->securityContext();
    if (!current || !owner)
        return nullptr;
    if (!current->canAccess(owner, true)) {
        AvmCore* core = this->core();
        ErrorClass::throwError(toplevel->securityErrorClass(), errors::kSandboxApplicationDomainDenied,
                               core->newStringUTF8(urlOf(current)), core->newStringUTF8(urlOf(owner)));
    }
    return domain;
}

ByteArrayObject* LoaderInfoObject::get_bytes()
{
    vello::ScriptPlayer* const movie = getScriptPlayer();
    if (!movie)
        return nullptr;
    ByteArrayObject* const bytes = static_cast<ByteArrayClass*>(toplevel()->byteArrayClass())->constructByteArray();
    vello::SParserBuffer* const body = movie->bodyBuffer();
    if (!bytes || !body || !body->data || movie->scriptLen <= 0)
        return bytes;
    const uint32_t kept = uint32_t(std::min<int64_t>(movie->scriptLen, body->readableEnd()));
    // Bytes still arrive into a body that may yet be reallocated: a view would show the
    // old buffer, so the array takes what is in now.
    if (movie->loaded)
        viewMovieBytes(bytes->byteArray(), body, body->data, kept);
    else
        copyMovieBytes(bytes->byteArray(), body->data, kept);
    return bytes;
}

Atom LoaderInfoObject::_getArgs()
{
    vello::SecurityContext* current = PlayerToplevel::of(this)->getCurrentSecurityContext();
    if (m_loaderParameters.value() && current && current->swfVersion() > 10)
        return m_loaderParameters.value()->atom();
    if (vello::ScriptPlayer* movie = getScriptPlayer())
        m_movieParameters = movie->parametersObject();
    return m_movieParameters.value() ? m_movieParameters.value()->atom() : undefinedAtom;
}

// --- Sandbox bridges ---
//
// A setter takes a bridge only from code that may reach its side: the Loader's for the
// parent bridge, the content's for the child bridge; the setter becomes the owner. The
// getters answer what is stored: the object itself to its owner, null to others while
// it is blocked, else a door in the reader's world.

Atom LoaderInfoObject::readBridge(ScriptObject* bridge, vello::SecurityContext* owner, ScriptObject* block)
{
    if (!bridge)
        return nullObjectAtom;
    PlayerToplevel* toplevel = PlayerToplevel::of(this);
    vello::SecurityContext* current = toplevel->getCurrentSecurityContext();
    if (current == owner)
        return bridge->atom();
    if (block)
        return nullObjectAtom;
    // Another context reads through a door in its own world.
    PlayerCodeContext* caller = static_cast<PlayerAvmCore*>(core())->callingCodeContext();
    return DoorObject::create(caller && caller->toplevel() ? caller->toplevel() : toplevel, bridge);
}

void LoaderInfoObject::refuseBridge(const char* property)
{
    PlayerToplevel* toplevel = PlayerToplevel::of(this);
    vello::SecurityContext* current = toplevel->getCurrentSecurityContext();
    AvmCore* core = this->core();
    ErrorClass::throwError(toplevel->securityErrorClass(), errors::kLoaderInfoPropertyDenied,
                           core->newStringUTF8(urlOf(current)), core->newStringLatin1(property));
}

Atom LoaderInfoObject::get_parentSandboxBridge()
{
    return readBridge(m_parentSandboxBridge.value(), m_parentBridgeOwner, m_parentBridgeBlock.value());
}

ScriptObject* LoaderInfoObject::bridgeOf(Atom value)
{
    if (value == nullObjectAtom)
        return nullptr;
    if (!isObject(value)) {
        PlayerToplevel* toplevel = PlayerToplevel::of(this);
        ErrorClass::throwError(toplevel->argumentErrorClass(), errors::kInvalidParameter);
    }
    return atomPtr<ScriptObject>(value);
}

void LoaderInfoObject::set_parentSandboxBridge(Atom value)
{
    vello::SecurityContext* current = PlayerToplevel::of(this)->getCurrentSecurityContext();
    vello::SecurityContext* loaderSide = m_loader ? contextOfObject(m_loader) : nullptr;
    if (!current || !loaderSide || !current->canAccess(loaderSide, true))
        refuseBridge("parentSandboxBridge");
    m_parentSandboxBridge = bridgeOf(value);
    m_parentBridgeOwner = current;
}

Atom LoaderInfoObject::get_childSandboxBridge()
{
    return readBridge(m_childSandboxBridge.value(), m_childBridgeOwner, m_childBridgeBlock.value());
}

void LoaderInfoObject::set_childSandboxBridge(Atom value)
{
    vello::SecurityContext* current = PlayerToplevel::of(this)->getCurrentSecurityContext();
    auto* loader = dynamic_cast<LoaderObject*>(m_loader);
    auto reaches = [current](ScriptObject* content) {
        vello::SecurityContext* side = contextOfObject(content);
        return side && current->canAccess(side, false);
    };
    if (!current || !(reaches(m_content.value()) || (loader && reaches(loader->contentObject()))))
        refuseBridge("childSandboxBridge");
    m_childSandboxBridge = bridgeOf(value);
    m_childBridgeOwner = current;
}

} // namespace ovrik
