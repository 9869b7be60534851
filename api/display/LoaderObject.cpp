#include "api/display/LoaderObject.h"

#include "api/display/BitmapDataObject.h"
#include "api/display/BitmapObject.h"
#include "api/display/LoaderInfoObject.h"
#include "api/display/LoaderUrlStream.h"
#include "api/display-compiled/playerglobal_ids.h"
#include "api/net/NetConnectionObject.h"
#include "api/net/URLRequestObject.h"
#include "api/system/ApplicationDomainObject.h"
#include "api/system/SecurityDomainObject.h"

#include "player/core/SCharacter.h"
#include "player/display/DisplayList.h"
#include "player/display/PlaceRecord.h"
#include "player/display/SObject.h"
#include "player/display/Surface.h"
#include "player/host/ASyncManager.h"
#include "player/host/CorePlayer.h"
#include "player/host/MovieLoading.h"
#include "player/host/UrlRequests.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "player/sound/SoundMix.h"

#include "net/http/UrlResolution.h"
#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityScopes.h"

#include "vm/builtins/ByteArray.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"

#include <string>
#include <utility>

namespace ovrik {

namespace pg = playerglobal;

namespace {

constexpr EnumEntry kDecodingPolicies[] = {{"onDemand", LoaderObject::kOnDemand},
                                           {"onLoad", LoaderObject::kOnLoad},
                                           {nullptr, 0}};

const char* urlOf(const vello::SecurityContext* context)
{
    return context ? context->getUrl().m_url.c_str() : "";
}

vello::SecurityContext* securityContextOf(ScriptObject* object)
{
    auto* const dispatcher = dynamic_cast<EventDispatcherObject*>(object);
    return dispatcher ? dispatcher->getSecurityContext() : nullptr;
}

// The policy-file decision of a load with checkPolicyFile has run: whatever it said, the
// stream, when it is still open, joins the queue (the response's own checks decide later).
void queueAfterDecision(vello::SecurityCallbackData& decision, int32_t)
{
    auto& player = static_cast<vello::CorePlayer&>(*decision.m_player);
    vello::NetworkASync* const client = player.messageManager().findClient(decision.m_clientId);
    if (vello::URLStream* const waiting = client ? client->asUrlStream() : nullptr)
        player.urlStreamQueue().append(waiting);
}

} // namespace

// --- Construction and destruction ---

LoaderObject::~LoaderObject()
{
    if (LoaderURLStream* const stream = std::exchange(m_stream, nullptr))
        stream->loaderGone();
    releaseBackgroundDecoder();
    if (vello::ScriptPlayer* const movie = m_movieHandle ? m_movieHandle->movie() : nullptr) {
        if (movie->loaderObject == this)
            movie->loaderObject = nullptr;
    }
    m_movieHandle = nullptr;
    m_content.clear();
    m_uncaughtErrorEvents.clear();
    m_applicationDomain.clear();
    m_securityDomain.clear();
    m_requestedContentParent.clear();
    m_contentLoaderInfo.clear();
}

void LoaderObject::constructLoader()
{
    recordCreationStack();
    PlayerAvmCore* const core = playerCore();
    PlayerToplevel* const toplevel = playerToplevel();
    if (!node() && core && toplevel) {
        if (vello::ScriptPlayer* movie = toplevel->getCurrentScriptPlayer()) {
            if (vello::SCharacter* character = vello::DisplayList::scriptPlaceholder(movie))
                bindNode(core->createSObjectForDisplayObject(this, character, nullptr, toplevel));
        }
    }
    ScriptObject* made = nullptr;
    if (core && toplevel)
        made = core->constructNative(toplevel, toplevel->getPlayerClass(pg::cid::LoaderInfo), "");
    auto* const info = dynamic_cast<LoaderInfoObject*>(made);
    if (info)
        info->init(nullptr, this, nullptr, nullptr, false);
    m_contentLoaderInfo.set(gc(), this, info);
}

// --- Helpers ---

PlayerToplevel* LoaderObject::playerToplevel() const
{
    return static_cast<PlayerToplevel*>(vtable()->toplevel());
}

vello::CorePlayer* LoaderObject::corePlayer() const
{
    return static_cast<vello::CorePlayer*>(getCorePlayerOfObject(this));
}

int32_t LoaderObject::callerSwfVersion() const
{
    // The running code's movie decides; the player's version in force without one.
    if (playerCore() && playerCore()->currentCodeContext()) {
        if (vello::SecurityContext* const caller = playerToplevel()->getCurrentSecurityContext())
            return caller->swfVersion();
    }
    vello::CorePlayer* const player = corePlayer();
    return player ? player->version().currentSwfVersion() : 0;
}

void LoaderObject::storePolicy(String* policy)
{
    // A new load forgets the decode of the last one.
    releaseBackgroundDecoder();
    if (policy)
        m_imageDecodingPolicy = playerToplevel()->enumValueFromString(kDecodingPolicies, "imageDecodingPolicy", policy);
}

void LoaderObject::checkContentParent(ScriptObject* parent)
{
    if (parent && callerSwfVersion() >= 11 && playerToplevel()->isInstanceOfPlayerClass(parent->atom(), pg::cid::Loader))
        ErrorClass::throwError(playerToplevel()->getPlayerClass(pg::cid::IllegalOperationError),
                               errors::kParameterIsLoader,
                               core()->internConstantString("LoaderContext.requestedContentParent"));
}

void LoaderObject::setParameters(Atom value)
{
    ScriptObject* const parameters = isObject(value) ? atomPtr<ScriptObject>(value) : nullptr;
    if (!parameters || callerSwfVersion() < 11)
        return;
    for (int32_t index = parameters->nextNameIndex(0); index > 0; index = parameters->nextNameIndex(index)) {
        if (!isString(parameters->nextValue(index)))
            ErrorClass::throwError(playerToplevel()->getPlayerClass(pg::cid::IllegalOperationError),
                                   errors::kParameterNotStringValues,
                                   core()->internConstantString("LoaderContext.parameters"));
    }
    if (LoaderInfoObject* const info = get_contentLoaderInfo())
        info->setLoaderParameters(parameters);
}

void LoaderObject::storeRequestedParent(ScriptObject* parent)
{
    m_requestedContentParent.set(gc(), this, callerSwfVersion() <= 10 ? nullptr : parent);
}

void LoaderObject::setApplicationDomain(ApplicationDomainObject* domain)
{
    m_applicationDomain.set(gc(), this, domain);
    if (LoaderInfoObject* const info = get_contentLoaderInfo())
        info->setApplicationDomain(domain);
}

void LoaderObject::supersedeMovie()
{
    if (vello::ScriptPlayer* const movie = m_movieHandle ? m_movieHandle->movie() : nullptr) {
        movie->superseded = true;
        if (movie->loaderObject == this)
            movie->loaderObject = nullptr;
    }
}

vello::ScriptPlayer* LoaderObject::createMovie(const std::string& url, DomainEnv* domainEnv)
{
    vello::CorePlayer* const player = corePlayer();
    vello::ScriptPlayer* const movie = player ? player->movieLoading().newMovie() : nullptr;
    if (!movie)
        return nullptr;
    movie->url = url;
    movie->requestedUrl = url;
    movie->firstUrl = url;
    movie->baseUrl = url;
    movie->loaderObject = this;
    vello::SecurityContext* const own = getSecurityContext();
    movie->loaderUrl = urlOf(own);
    movie->domainEnvironment = domainEnv;
    movie->loadMode = m_bytesLoad ? kBytesLoadMode : m_securityDomain.value() ? kSecurityDomainLoadMode : kUrlLoadMode;
    movie->loaderSwfVersion = callerSwfVersion();
    movie->securityContext = own;
    // The movie's root is the placeholder of a whole movie at depth 0 under the Loader.
    if (vello::SObject* const parent = node()) {
        vello::SCharacter* const character = movie->createCharacter(kMoviePlaceholderId);
        if (character) {
            character->type = vello::CharacterType::Reserved97;
            vello::PlaceRecord record;
            record.flags = vello::PlaceRecord::kHasCharacter;
            record.character = character;
            record.depth = 0;
            vello::DisplayList::placeObject(player, parent, record);
        }
    }
    m_movieHandle = movie->getHandle();
    if (LoaderInfoObject* const info = get_contentLoaderInfo())
        info->setMovieHandle(m_movieHandle.get());
    return movie;
}

// --- Natives ---

ScriptObject* LoaderObject::get_content()
{
    ScriptObject* const content = m_content.value();
    if (!content)
        return nullptr;
    vello::SecurityContext* const caller = playerToplevel()->getCurrentSecurityContext();
    vello::SecurityContext* const owner = securityContextOf(content);
    if (!caller || !owner)
        return nullptr;
    if (caller != owner) {
        const int32_t status = caller->getAccessStatus(owner);
        if (status != 1)
            playerToplevel()->throwSecurityErrorForReason(status, "Loader.content", urlOf(caller), urlOf(owner));
    }
    return m_state == kDecoding ? nullptr : content;
}

void LoaderObject::_load(URLRequestObject* request, bool checkPolicyFile, ApplicationDomainObject* domain,
                         ScriptObject* securityDomain, ScriptObject* parent, Atom parameters,
                         double deblocking, bool allowCodeImport, String* policy)
{
    PlayerToplevel* const toplevel = playerToplevel();
    toplevel->checkNull(request, "request");
    if (request->digest())
        ErrorClass::throwError(toplevel->ioErrorClass(), errors::kDigestNotSupported);
    storePolicy(policy);
    checkContentParent(parent);
    if (LoaderInfoObject* const info = get_contentLoaderInfo())
        info->reset();
    setParameters(parameters);
    removeContent(false, false);
    releaseStream();

    vello::SecurityContext* const caller = toplevel->getCurrentSecurityContext();
    if (!caller)
        ErrorClass::throwError(toplevel->securityErrorClass(), errors::kNoSecurityContext);
    vello::UrlResolution url;
    request->resolveURL(url);
    vello::CorePlayer* const player = corePlayer();
    const int32_t verdict = player->urlRequests().filterUrlScheme(url.m_url.c_str(), caller, vello::kAccessContent,
                                                                  request->checkMultipartPostData() == 1);
    if (verdict != vello::kUrlAllowed)
        toplevel->throwSecurityErrorForReason(verdict, "Loader.load", urlOf(caller), url.m_url.c_str());

    m_bytesLoad = false;
    m_allowCodeImport = true;
    m_securityDomain.clear();
    m_applicationDomain.clear();
    m_securityErrorReported = false;

    vello::SecurityContext* const domainContext = domain ? domain->securityContext() : nullptr;
    if (domainContext && domainContext->getSecurityDomain(vello::SecurityContext::kDomainOfRule)
                             != caller->getSecurityDomain(vello::SecurityContext::kDomainOfRule))
        ErrorClass::throwError(toplevel->securityErrorClass(), errors::kApplicationDomainDisallowed);
    int32_t loadKind = 2;
    if (securityDomain) {
        if (caller->getSandboxType() != vello::kSandboxRemote)
            ErrorClass::throwError(toplevel->securityErrorClass(), errors::kSandboxLocalSecurityDomain,
                                   core()->newStringUTF8(urlOf(caller)), core()->newStringUTF8(url.m_url.c_str()));
        // Only the object of the caller's own domain is accepted.
        auto* const given = dynamic_cast<SecurityDomainObject*>(securityDomain);
        if (!given || !given->domain()
            || given->domain() != caller->getSecurityDomain(vello::SecurityContext::kDomainOfRule))
            ErrorClass::throwError(toplevel->securityErrorClass(), errors::kSecurityDomainDisallowed);
        m_securityDomain = securityDomain;
        m_allowCodeImport = allowCodeImport;
        loadKind = 4;
    }

    setApplicationDomain(domain);
    supersedeMovie();
    m_movie = createMovie(url.m_url.c_str(), domain ? domain->domainEnv() : nullptr);
    storeRequestedParent(parent);
    m_httpStatus = -1;
    if (!m_movie)
        return;

    auto* const stream = new LoaderURLStream(m_movie, this);
    m_stream = stream;
    stream->setSecurityContext(caller);
    request->openStream(stream, loadKind, caller);
    m_bytesTotal = 0;
    m_state = kLoading;
    m_bytesLoaded = 0;
    m_deblockingFilter = deblocking;
    m_url = url.m_url.c_str();

    if (checkPolicyFile) {
        auto* const decision = new vello::SecurityCallbackData(*player, caller, &queueAfterDecision, urlOf(caller),
                                                               m_url.c_str(), caller->getOriginUrl().m_url.c_str(),
                                                               m_url.c_str(), 1, true, false);
        decision->m_clientId = stream->clientId;
        player->checkSecureLoad(*decision);
    } else {
        player->urlStreamQueue().append(stream);
    }
}

void LoaderObject::_loadBytes(ByteArrayObject* bytes, bool checkPolicyFile, ApplicationDomainObject* domain,
                              ScriptObject* securityDomain, ScriptObject* parent, Atom parameters,
                              double deblocking, bool allowCodeImport, String* policy)
{
    PlayerToplevel* const toplevel = playerToplevel();
    if (LoaderInfoObject* const info = get_contentLoaderInfo())
        info->reset();
    setParameters(parameters);
    m_bytesTotal = 0;
    m_bytesLoaded = 0;
    toplevel->checkNull(bytes, "bytes");
    storePolicy(policy);
    removeContent(false, false);
    if (bytes->get_length() == 0)
        ErrorClass::throwError(toplevel->argumentErrorClass(), errors::kLoadBytesEmpty);
    checkContentParent(parent);
    supersedeMovie();
    prepareBytesLoad(checkPolicyFile, domain, securityDomain, deblocking, allowCodeImport);
    storeRequestedParent(parent);
    const ByteArray& array = bytes->byteArray();
    pushBytes(array.buffer(), int32_t(array.length()), true);
}

void LoaderObject::prepareBytesLoad(bool checkPolicyFile, ApplicationDomainObject* domain,
                                    ScriptObject* securityDomain, double deblocking, bool allowCodeImport)
{
    PlayerToplevel* const toplevel = playerToplevel();
    m_allowCodeImport = allowCodeImport;
    m_bytesLoad = true;
    m_deblockingFilter = deblocking;
    ClassClosure* const illegal = toplevel->getPlayerClass(pg::cid::IllegalOperationError);
    if (securityDomain)
        ErrorClass::throwError(illegal, errors::kParameterMustBeNull,
                               core()->internConstantString("LoaderContext.securityDomain"));
    if (checkPolicyFile)
        ErrorClass::throwError(illegal, errors::kParameterMustBeFalse,
                               core()->internConstantString("LoaderContext.checkPolicyFile"));
    if (!domain)
        ErrorClass::throwError(toplevel->argumentErrorClass(), errors::kNullArgumentError);
    vello::SecurityContext* const caller = toplevel->getCurrentSecurityContext();
    vello::SecurityContext* const owner = domain->securityContext();
    if (owner && caller
        && owner->getSecurityDomain(vello::SecurityContext::kDomainOfRule)
               != caller->getSecurityDomain(vello::SecurityContext::kDomainOfRule))
        ErrorClass::throwError(toplevel->securityErrorClass(), errors::kApplicationDomainDisallowed);
    setApplicationDomain(domain);
    m_movie = createMovie(urlOf(caller), domain->domainEnv());
}

void LoaderObject::pushBytes(const uint8_t* bytes, int32_t length, bool finish)
{
    vello::ScriptPlayer* const movie = m_movie;
    if (!movie)
        return;
    vello::ScriptPlayer::StreamCall call(*movie);
    if (finish)
        movie->setBytesTotal(length);
    if (length > 0)
        movie->streamData(bytes, length);
    if (finish && !call.ended() && m_movie == movie) {
        // The end of the data finishes the content by its kind: an image held whole goes
        // to the media loader.
        movie->streamOpened();
        movie->streamComplete(true, callerSwfVersion());
    }
}

void LoaderObject::_loadFilePromiseStart(bool checkPolicyFile, ApplicationDomainObject* domain,
                                         ScriptObject* securityDomain, ScriptObject* parent, Atom parameters,
                                         double deblocking, bool allowCodeImport)
{
    if (LoaderInfoObject* const info = get_contentLoaderInfo())
        info->reset();
    setParameters(parameters);
    m_bytesTotal = 0;
    m_bytesLoaded = 0;
    removeContent(false, false);
    checkContentParent(parent);
    m_filePromiseLoad = false;
    prepareBytesLoad(checkPolicyFile, domain, securityDomain, deblocking, allowCodeImport);
    m_filePromiseLoad = true;
    storeRequestedParent(parent);
    onOpen();
}

void LoaderObject::_promiseLoadProgress(ByteArrayObject* bytes)
{
    playerToplevel()->checkNull(bytes, "bytes");
    if (!m_filePromiseLoad || bytes->get_length() == 0)
        return;
    const ByteArray& array = bytes->byteArray();
    pushBytes(array.buffer(), int32_t(array.length()), false);
    bytes->clear();
}

void LoaderObject::_promiseLoadCompleted()
{
    if (!m_filePromiseLoad)
        return;
    m_filePromiseLoad = false;
    vello::ScriptPlayer* const movie = m_movie;
    if (!movie)
        return;
    vello::ScriptPlayer::StreamCall call(*movie);
    movie->streamOpened();
    movie->setBytesTotal(int32_t(m_bytesLoaded));
    if (!call.ended() && m_movie == movie)
        movie->streamComplete(true, callerSwfVersion());
}

void LoaderObject::_unload(bool stop, bool requestCollection)
{
    if (LoaderInfoObject* const info = get_contentLoaderInfo())
        info->reset();
    removeContent(stop, requestCollection);
    // The net connections the movie's code made close, whether or not it is stopped.
    vello::ScriptPlayer* const movie = m_movieHandle ? m_movieHandle->movie() : nullptr;
    if (vello::CorePlayer* const player = movie ? corePlayer() : nullptr)
        closeConnectionsOfMovie(*player, movie);
    m_state = kIdle;
    releaseBackgroundDecoder();
    m_applicationDomain.clear();
    m_movieHandle = nullptr;
    core()->flushLookupCaches();
}

void LoaderObject::removeContent(bool stop, bool requestCollection)
{
    ScriptObject* const content = m_content.value();
    if (!content)
        return;
    // Held while "unload" runs and the content leaves.
    Gelmo::RCObject::incrementRefOf(content);
    m_content.clear();
    if (LoaderInfoObject* const info = get_contentLoaderInfo())
        info->dispatchSimpleEvent(core()->internConstantString("unload"), false, false);
    auto* const object = dynamic_cast<DisplayObject*>(content);
    if (stop && object && object->node()) {
        stopContent(object->node(), nullptr);
        if (requestCollection)
            gc()->requestCollection();
    }
    if (object && object->node() && node() && object->node()->parent.value() == node())
        ContainerObject::removeChild(object);
    Gelmo::RCObject::decrementRefOf(content);
}

void LoaderObject::stopContent(vello::SObject* node, vello::ScriptPlayer* lastMovie)
{
    node->invalidateTree();
    if (vello::coreplayer::Surface* const surface = node->attr().cacheSurface.get())
        surface->resetState();
    auto* const timeline = static_cast<vello::ScriptThread*>(node->timeline.value());
    vello::ScriptPlayer* movie = lastMovie;
    if (timeline) {
        timeline->resetMedia();
        timeline->detachObservers();
        // A nested Loader's movie is met at its placeholder; below it the movie of the
        // first timeline counts.
        const bool placeholder = node->character && node->character->type == vello::CharacterType::Reserved97;
        if (placeholder || !movie)
            movie = timeline->player;
    }
    if (movie && movie != lastMovie)
        stopMovie(movie);
    for (vello::SObject* child = node->firstChild.value(); child; child = child->nextSibling.value())
        stopContent(child, movie);
}

void LoaderObject::stopMovie(vello::ScriptPlayer* movie)
{
    vello::CorePlayer* const player = corePlayer();
    // Silent: every channel the movie started, through its script, its timeline or its
    // security context.
    if (vello::CoreSoundMix* const mix = player ? player->globalSoundMix(false) : nullptr)
        mix->stopMovieChannels(movie);
    playerToplevel()->removeAliasesOf(movie);
    if (auto* const stage = dynamic_cast<EventDispatcherObject*>(stageObject()))
        stage->removeListenersOfPlayer(movie);
    // Its streams and other clients of worker threads close.
    if (vello::ASyncManager* const manager = player ? player->existingMessageManager() : nullptr)
        manager->shutDownClientsOf(movie);
    // So do the net connections its code made.
    if (player)
        closeConnectionsOfMovie(*player, movie);
}

void LoaderObject::close()
{
    releaseBackgroundDecoder();
    if (!m_stream)
        ErrorClass::throwError(playerToplevel()->ioErrorClass(), errors::kUrlStreamNotOpen);
    releaseStream();
}

double LoaderObject::_getJPEGLoaderContextdeblockingfilter(Atom context)
{
    if (callerSwfVersion() <= 9)
        return 0;
    PlayerToplevel* const toplevel = playerToplevel();
    double value = 0;
    PlayerAvmCore* const core = playerCore();
    ExceptionRecord* const failure = core->callInFrame(core->currentCodeContext(), [&] {
        if (toplevel->isInstanceOfPlayerClass(context, pg::cid::JPEGLoaderContext))
            value = AvmCore::toNumber(toplevel->getPublicProperty(context, core->internConstantString("deblockingFilter")));
    });
    return failure ? 0 : value;
}

void LoaderObject::_dispatchIOErrorEvent(int32_t errorId)
{
    if (LoaderInfoObject* const info = get_contentLoaderInfo())
        info->dispatchIOErrorEvent(core()->internConstantString("ioError"), false, false, errorId, nullptr);
}

// --- Streams ---

void LoaderObject::detachStream()
{
    if (!m_stream)
        return;
    m_httpStatus = int32_t(m_stream->m_httpStatus);
    m_stream = nullptr;
}

void LoaderObject::releaseStream()
{
    if (LoaderURLStream* const stream = m_stream) {
        detachStream();
        stream->detachLoader();
    }
}

void LoaderObject::dispatchHttpStatus()
{
    const int32_t status = m_stream ? int32_t(m_stream->m_httpStatus) : m_httpStatus;
    if (status == -1)
        return;
    if (LoaderInfoObject* const info = get_contentLoaderInfo())
        info->dispatchHTTPStatusEvent(core()->internConstantString("httpStatus"), false, false, status);
}

// --- The movie core's reports ---

void LoaderObject::onOpen()
{
    if (LoaderInfoObject* const info = get_contentLoaderInfo())
        info->dispatchSimpleEvent(core()->internConstantString("open"), false, false);
}

void LoaderObject::onBytesTotal(int32_t count)
{
    m_bytesTotal = uint32_t(count < 0 ? 0 : count);
    if (LoaderInfoObject* const info = get_contentLoaderInfo())
        info->dispatchProgressEvent(core()->internConstantString("progress"), false, false, m_bytesLoaded,
                                    m_bytesTotal);
}

void LoaderObject::onBytesLoaded(int32_t count)
{
    m_bytesLoaded += uint32_t(count < 0 ? 0 : count);
    if (LoaderInfoObject* const info = get_contentLoaderInfo())
        info->dispatchProgressEvent(core()->internConstantString("progress"), false, false, m_bytesLoaded,
                                    m_bytesTotal);
}

void LoaderObject::onContentReady(ScriptObject* content)
{
    releaseBackgroundDecoder();
    if (m_imageDecodingPolicy == kOnLoad) {
        vello::ScriptPlayer* const movie = m_movieHandle ? m_movieHandle->movie() : m_movie;
        m_backgroundDecoder = vello::SBitmapCore::startBackgroundDecode(this, content, movie);
        if (m_backgroundDecoder) {
            m_state = kDecoding;
            return;
        }
    }
    setContent(content);
}

void LoaderObject::onImageDecoded(ScriptObject* content)
{
    m_state = kDataBeforeInit;
    m_backgroundDecoder = nullptr;
    setContent(content);
    onInit();
}

vello::SBitmapCore* LoaderObject::loadedImageBitmap(Gelmo::RCObject* content)
{
    auto* const bitmap = dynamic_cast<BitmapObject*>(static_cast<ScriptObject*>(content));
    BitmapDataObject* const data = bitmap ? bitmap->get_bitmapData() : nullptr;
    return data ? data->bitmap() : nullptr;
}

void LoaderObject::contentReady(Gelmo::RCObject* content)
{
    onImageDecoded(static_cast<ScriptObject*>(content));
}

void LoaderObject::releaseBackgroundDecoder()
{
    vello::SBitmapCore::BitmapBackgroundDecoder::cancel(std::exchange(m_backgroundDecoder, nullptr));
}

void LoaderObject::setContent(ScriptObject* content)
{
    removeContent(false, false);
    m_content.set(gc(), this, content);
    if (LoaderInfoObject* const info = get_contentLoaderInfo())
        info->setContent(content);
    if (!m_placeInLoader && m_requestedContentParent.value() && callerSwfVersion() >= 11)
        placeInRequestedParent(content);
    else
        addToLoader(content);
}

void LoaderObject::addToLoader(ScriptObject* content)
{
    auto* const object = dynamic_cast<DisplayObject*>(content);
    if (!object || !node())
        return;
    if (object->node() && object->node()->parent.value() == node())
        return;
    ContainerObject::addChild(object);
}

void LoaderObject::placeInRequestedParent(ScriptObject* content)
{
    PlayerAvmCore* const core = playerCore();
    PlayerToplevel* const toplevel = playerToplevel();
    ScriptObject* const parent = m_requestedContentParent.value();
    CodeContext* context = core->currentCodeContext();
    if (!context && m_movie)
        context = m_movie->newCodeContext();
    ExceptionRecord* const failure = core->callInFrame(context, [&] {
        vello::SecurityContext* const parentContext = securityContextOf(parent);
        vello::SecurityContext* const contentContext = securityContextOf(content);
        if (!parentContext || !contentContext)
            return;
        if (parentContext == contentContext || parentContext->getAccessStatus(contentContext) == 1) {
            toplevel->callPublicMethod(parent->atom(), this->core()->internConstantString("addChild"), "o", content);
            return;
        }
        addToLoader(content);
        dispatchSecurityError(errors::kSandboxObjectAccessDenied, "LoaderContext.requestedContentParent",
                              urlOf(parentContext), urlOf(contentContext));
    });
    if (!failure)
        return;
    addToLoader(content);
    const Atom thrown = failure->atom();
    if (LoaderInfoObject* const info = get_contentLoaderInfo())
        info->dispatchAsyncErrorEvent(this->core()->internConstantString("asyncError"), false, false,
                                      errors::kLoaderCallFailed, "addChild", &thrown);
}

void LoaderObject::onInit()
{
    if (m_state == kDecoding)
        return;
    // Held: the listeners may let go of the Loader.
    Gelmo::RCObject::incrementRefOf(this);
    if (LoaderInfoObject* const info = get_contentLoaderInfo())
        info->onInit();
    if (m_state == kLoading) {
        m_state = kInitDone;
    } else if (m_state == kDataBeforeInit) {
        m_state = kInitDone;
        onComplete();
    }
    updateTextFields();
    endPending();
    Gelmo::RCObject::decrementRefOf(this);
}

void LoaderObject::onComplete()
{
    if (m_state != kInitDone) {
        detachStream();
        if (m_state == kLoading || (m_state == kIdle && m_bytesLoad))
            startPending();
        m_state = kDataBeforeInit;
        return;
    }
    m_state = kIdle;
    dispatchHttpStatus();
    detachStream();
    m_requestedContentParent.clear();
    vello::ScriptPlayer* const movie = m_movie;
    if (LoaderInfoObject* const info = get_contentLoaderInfo()) {
        info->dispatchSimpleEvent(core()->internConstantString("complete"), false, false);
        if (PlayerAvmCore* const core = playerCore())
            core->allCompleteEvent(info);
    }
    if (m_movie == movie)
        m_movie = nullptr;
}

void LoaderObject::onLoadFailed(int32_t errorId)
{
    m_state = kIdle;
    releaseBackgroundDecoder();
    if (m_securityErrorReported || m_attachmentErrorReported) {
        m_securityErrorReported = false;
        m_attachmentErrorReported = false;
    } else {
        LoaderInfoObject* const info = get_contentLoaderInfo();
        if (info && m_movieHandle)
            info->init(m_movieHandle.get(), this, nullptr, m_applicationDomain.value(), false);
        dispatchHttpStatus();
        if (info)
            info->dispatchIOErrorEvent(core()->internConstantString("ioError"), false, false, errorId,
                                       core()->newStringUTF8(m_url.c_str()));
    }
    detachStream();
    forgetLoad();
    endPending();
}

void LoaderObject::dispatchSecurityError(int32_t errorId, const char* first, const char* second, const char* third)
{
    AvmCore* const core = this->core();
    auto text = [core](const char* value) { return value ? core->newStringUTF8(value) : nullptr; };
    if (LoaderInfoObject* const info = get_contentLoaderInfo())
        info->dispatchSecurityErrorEvent(errorId, text(first), text(second), text(third));
}

void LoaderObject::failWithSecurityError(int32_t errorId)
{
    m_state = kIdle;
    releaseBackgroundDecoder();
    dispatchHttpStatus();
    const std::string contentUrl = m_movie ? m_movie->url : m_url;
    dispatchSecurityError(errorId, urlOf(getSecurityContext()), contentUrl.c_str());
    forgetLoad();
    endPending();
}

void LoaderObject::failAttachment(const char* url)
{
    m_attachmentErrorReported = true;
    m_state = kIdle;
    releaseBackgroundDecoder();
    dispatchHttpStatus();
    dispatchSecurityError(errors::kContentDispositionAttachment, url, nullptr);
    forgetLoad();
    endPending();
}

void LoaderObject::failSecurityCheck(const char* targetUrl, bool headersSent)
{
    m_securityErrorReported = true;
    m_state = kIdle;
    releaseBackgroundDecoder();
    dispatchHttpStatus();
    dispatchSecurityError(headersSent ? errors::kSandboxHeadersDenied : errors::kSandboxLoadDataDenied, m_url.c_str(),
                          targetUrl);
    forgetLoad();
    endPending();
}

void LoaderObject::forgetLoad()
{
    m_movie = nullptr;
    m_requestedContentParent.clear();
}

void LoaderObject::bindDomainToContent(vello::ScriptPlayer* movie, vello::SecurityContext* context)
{
    ApplicationDomainObject* domain = m_applicationDomain.value();
    if (!domain) {
        auto* const domains = dynamic_cast<ApplicationDomainClass*>(
            playerToplevel()->getPlayerClass(pg::cid::ApplicationDomain));
        domain = domains ? domains->createForMovie(movie) : nullptr;
        setApplicationDomain(domain);
    }
    if (domain) {
        domain->setSecurityContext(context);
        domain->setToplevel(playerToplevel());
    }
}

void LoaderObject::updateTextFields()
{
    vello::SObject* const own = node();
    if (!own || !own->firstChild.value())
        return;
    auto* const child = dynamic_cast<DisplayObject*>(DisplayObject::objectOfNode(own->firstChild.value()));
    LoaderInfoObject* const info = get_contentLoaderInfo();
    if (!child || !info || !info->isReady())
        return;
    vello::ScriptPlayer* const movie = info->getScriptPlayer();
    if (movie && movie->host)
        movie->host->resizeEditTexts(*movie, info->get_width(), info->get_height());
}

// --- The pending-loader list ---

void LoaderObject::startPending()
{
    Gelmo::RCList<ScriptObject>& pending = playerCore()->pendingLoaders();
    if (pending.indexOf(this) < 0)
        pending.add(this);
}

void LoaderObject::endPending()
{
    Gelmo::RCList<ScriptObject>& pending = playerCore()->pendingLoaders();
    const int32_t index = pending.indexOf(this);
    if (index >= 0)
        pending.removeAt(uint32_t(index));
}

} // namespace ovrik
