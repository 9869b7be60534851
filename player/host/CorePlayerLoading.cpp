// The player's movies and the loads that fill them: the level and target movies, the
// level list, and the operations that turn a load of the older engine into a URL stream.

#include "player/core/CString.h"
#include "player/objects/ScriptObject.h"
#include "player/movie/ScriptPlayer.h"
#include "net/http/security/SecurityContext.h"
#include "player/display/DisplayList.h"
#include "player/display/PlaceRecord.h"
#include "player/display/SObject.h"
#include "player/display/Surface.h"
#include "player/core/SCharacter.h"
#include "player/host/ASyncManager.h"
#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/host/UrlStream.h"
#include "player/movie/MovieClipLoader.h"
#include "player/script2/ScriptPaths.h"

#include <algorithm>
#include <memory>
#include <cstring>
#include <string>

namespace vello {

namespace {

// The file-attributes flag of a movie with ActionScript 3 content.
constexpr uint32_t kAttributeActionScript3 = 0x08;
// API versions above this honour a connection's idle timeout.
constexpr int32_t kIdleTimeoutApiVersion = 670;

// The timeline a text target names, from the requester's root clip; null when none.
ScriptThread* findTextTarget(CorePlayer& player, const ScriptAtom& target, SecurityContext* requester)
{
    char* text = target.toCString();
    ScriptThread* thread = player.scriptPaths().findTargetThread(nullptr, text, requester);
    freeCString(text);
    return thread;
}

} // namespace

// --- Targets ---

bool MovieLoading::isTextTarget(const ScriptAtom& target)
{
    return target.tag() == ScriptAtom::kString || target.tag() == ScriptAtom::kName;
}

bool MovieLoading::isNumberTarget(const ScriptAtom& target)
{
    return target.tag() == ScriptAtom::kInteger || target.tag() == ScriptAtom::kNumber;
}

int32_t MovieLoading::levelOf(const ScriptAtom& target)
{
    return target.tag() == ScriptAtom::kInteger ? target.intValue()
                                               : static_cast<int32_t>(CorePlayer::toUint32(target.numberValue()));
}

// --- Movies and levels ---

ScriptPlayer* MovieLoading::newMovie()
{
    void* memory = m_player.allocMayFail(sizeof(ScriptPlayer), Gelmo::GCAllocFlags::Zero
                                                                   | Gelmo::GCAllocFlags::ContainsPointers
                                                          | Gelmo::GCAllocFlags::Finalize);
    return memory ? ::new (memory) ScriptPlayer(&m_player) : nullptr;
}

DisplayTimeline* CorePlayer::newTimeline(DisplayMovie* movie, bool withBehaviours)
{
    constexpr auto kFlags = Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers;
    ScriptThread* const timeline = withBehaviours ? new (gc(), kFlags) BehaviorListScriptThread(this)
                                                  : new (gc(), kFlags) ScriptThread(this);
    timeline->player = static_cast<ScriptPlayer*>(movie);
    return timeline;
}

DisplayMovie* CorePlayer::newScriptPlayer()
{
    return new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptPlayer(this);
}

DisplayMovie* CorePlayer::movieInstance(DisplayMovie* shown)
{
    auto* const movie = static_cast<ScriptPlayer*>(shown);
    auto* const copy = static_cast<ScriptPlayer*>(newScriptPlayer());
    copy->attachShared(movie->buffer(), movie->startPos, -1);
    copy->scriptLen = movie->scriptLen;
    copy->startPos = movie->startPos;
    copy->dataOffset = movie->dataOffset;
    copy->headerParsed = movie->headerParsed;
    copy->swfVersion = movie->swfVersion;
    copy->frameSize = movie->frameSize;
    copy->frameRate = movie->frameRate;
    copy->framePeriod = movie->framePeriod;
    copy->numFrames = movie->numFrames;
    copy->framesLoaded = movie->framesLoaded;
    copy->actionScript3 = movie->actionScript3;
    copy->classBindings = movie->classBindings.value();
    copy->securityContext = movie->securityContext;
    copy->url = movie->url;
    return copy;
}

DisplayTimeline* CorePlayer::rootPlayer() const
{
    return m_rootPlayer.get();
}

ScriptPlayer* MovieLoading::newLevelMovie(int32_t level)
{
    ScriptPlayer* movie = newMovie();
    if (!movie)
        return nullptr;
    movie->preloaded = true;
    movie->nextMovie = m_player.loading().m_movieList;
    m_player.loading().m_movieList = movie;
    movie->setDisplayList(m_player.mainDisplayList());
    movie->depth = level;
    return movie;
}

ScriptPlayer* MovieLoading::newTargetMovie(const ScriptAtom& target)
{
    ScriptPlayer* movie = newMovie();
    if (movie)
        movie->loadTarget.copy(target);
    return movie;
}

template <class Loader>
Loader* MovieLoading::newLoader()
{
    void* memory = m_player.allocMayFail(sizeof(Loader), Gelmo::GCAllocFlags::Zero
                                                              | Gelmo::GCAllocFlags::ContainsPointers
                                                              | Gelmo::GCAllocFlags::Finalize);
    if (!memory)
        return nullptr;
    auto* const loader = ::new (memory) Loader(&m_player);
    loader->setPlayer(&m_player);
    return loader;
}

NetStreamFileLoader* MovieLoading::newStreamFileLoader(const ScriptAtom& target)
{
    NetStreamFileLoader* const loader = newLoader<NetStreamFileLoader>();
    if (loader)
        loader->loadTarget.copy(target);
    return loader;
}

DebugInfoLoader* MovieLoading::newDebugInfoLoader(const ScriptAtom& target)
{
    DebugInfoLoader* const loader = newLoader<DebugInfoLoader>();
    if (!loader)
        return nullptr;
    loader->loadTarget.copy(target);
    SObject* const clip = target.toSObject();
    auto* const timeline = clip ? static_cast<ScriptThread*>(clip->timeline.value()) : nullptr;
    if (timeline && timeline->player)
        loader->movieHandle = timeline->player->getHandle();
    return loader;
}

PolicyFileLoader* MovieLoading::newPolicyFileLoader()
{
    return newLoader<PolicyFileLoader>();
}

ApplicationLoader* MovieLoading::newApplicationLoader(uint8_t value)
{
    ApplicationLoader* const loader = newLoader<ApplicationLoader>();
    if (loader)
        loader->applicationFlag = value;
    return loader;
}

ScriptPlayer* MovieLoading::levelTarget(int32_t level)
{
    ScriptPlayer* movie = level == 0 && m_player.m_rootMovie ? m_player.m_rootMovie
                                                             : CorePlayer::findLevel(m_player.loading().m_movieList, level);
    if (!movie)
        movie = newLevelMovie(level);
    if (!movie)
        return nullptr;
    if (level == 0 && !m_player.m_rootMovie) {
        m_player.m_rootMovie = movie;
        movie->rootMovie = true;
    }
    // Once loaded, the movie owes this load's "onLoadInit" (once).
    m_player.timelines().m_pendingLoads.remove(movie);
    m_player.timelines().m_pendingLoads.add(movie);
    return movie;
}

// --- Loads ---

URLStream* MovieLoading::openUrlStream(const UrlResolution& url, const ScriptAtom& target, const uint8_t* postData,
                                       int32_t postLength, uint32_t requestFlags, const char* headers,
                                       std::unique_ptr<MovieClipLoader> loader, SecurityHolder& security,
                                       bool countedHandle, const char* cacheSourceUrl, void* domainEnvironment,
                                       int32_t callerNumber, int32_t importStreamOption)
{
    SecurityContext* const requester = security ? security->m_securityContext : nullptr;
    if (m_player.isLocalFileReadDisabledFor(requester)) {
        const UrlResolution resolved = m_player.urlRequests().resolveUrlAgainstOrigin(url.m_url.c_str(), requester);
        if (resolved.m_protocol == UrlResolution::kProtocolFile) {
            security.reset();
            return nullptr;
        }
    }
    if (isTextTarget(target) && !findTextTarget(m_player, target, requester)) {
        security.reset();
        return nullptr;
    }
    const int32_t version =
        requester && requester->swfVersion() > 0 ? requester->swfVersion() : m_player.m_version.currentSwfVersion();
    // Finished clients of the message queue go before a new stream adds its own.
    if (ASyncManager* const queue = m_player.existingMessageManager())
        queue->reapClients(&m_player);

    // Every load asks for cookies, redirects and the cache, and authenticates, with no
    // idle timeout, asynchronously (the request's defaults).
    UrlStreamRequest request;
    request.url = url;
    request.body = postData;
    request.bodyLength = postLength > 0 ? uint32_t(postLength) : 0;
    request.headers = headers;
    request.loader = std::move(loader);
    // A view of the caller's value: the stream keeps its own.
    request.target.setWord(target.word());
    request.kindFlags = requestFlags;
    request.security = std::move(security);
    request.countedHandle = countedHandle;
    request.cacheSourceUrl = cacheSourceUrl;
    request.loadKind = version;
    request.domainEnvironment = domainEnvironment;
    request.callerNumber = callerNumber;
    request.userAgent = LoadingState::kUserAgent;
    URLStream* const stream = m_player.newUrlStream();
    stream->open(std::move(request));

    if (requestFlags & URLStream::kRemoting) {
        stream->m_idleTimeoutGiven = false;
        if (m_player.m_version.m_apiVersion > kIdleTimeoutApiVersion && target.tag() == ScriptAtom::kObject && target.object()
            && target.object()->type() == MovieLoading::kRemotingPacketType) {
            double seconds = 0;
            if (NetConnectionService* service = m_player.m_services.m_rtmpConnections.get();
                service && service->remotingIdleTimeout(target.object(), seconds)) {
                stream->m_idleTimeout = seconds;
                stream->m_idleTimeoutGiven = true;
            }
        }
    }
    stream->m_importStreamOption = importStreamOption;

    if (!stream->startLoad()) {
        m_player.loading().m_loading.noteScriptProblem(4, url.m_url.c_str());
        stream->fail(4);
    }
    return stream;
}

void MovieLoading::loadRootMovie(const char* url, bool codePage, int32_t urlOption, SecurityHolder& security,
                                 void* domainEnvironment)
{
    m_player.loading().m_rootLoadRect = SRECT{};
    m_player.loading().m_rootUrl.setUrl(url, codePage ? 0 : UrlResolution::kUtf8Mode, urlOption != 0);
    if (!url || !*url) {
        security.reset();
        return;
    }
    const int32_t before = m_player.m_version.currentSwfVersion();
    if (before >= 6 && !codePage)
        m_player.loading().m_rootUrl.convertToUtf8(false);
    else if (before <= 5 && codePage)
        m_player.loading().m_rootUrl.convertToNativeEncoding(false);
    if (!m_player.m_life.m_shutDown && !m_player.m_life.m_playbackAborted) {
        if (DisplayList* stage = m_player.mainDisplayList())
            stage->updateStageLayout(2);
    }
    m_player.preloadSwfs();

    const ScriptAtom level0 = ScriptAtom::fromWord(0);
    URLStream* stream = openUrlStream(m_player.loading().m_rootUrl, level0, nullptr, 0, 0, nullptr, nullptr, security,
                                      true, nullptr, domainEnvironment, -1, 0);
    if (!stream)
        return;
    const int32_t after = m_player.m_version.currentSwfVersion();
    if (before >= 6 && after <= 5)
        m_player.loading().m_rootUrl.convertToNativeEncoding(true);
    else if (before <= 5 && after >= 6)
        m_player.loading().m_rootUrl.convertToUtf8(true);
}

URLStream* MovieLoading::loadMovieIntoTarget(const char* url, const ScriptAtom& target, const uint8_t* postData,
                                             int32_t postLength, uint32_t requestFlags, const char* headers,
                                             std::unique_ptr<MovieClipLoader> loader, SecurityHolder& security,
                                             bool countedHandle, const char* cacheSourceUrl, void* domainEnvironment,
                                             int32_t callerNumber, int32_t importStreamOption)
{
    const char* const text = url ? url : "";
    if (std::strlen(text) > LoadingState::kMaxLoadUrlLength) {
        security.reset();
        return nullptr;
    }
    const bool variables = requestFlags & LoadingState::kVariablesLoad;
    SecurityContext* const requester = security ? security->m_securityContext : nullptr;
    if (isTextTarget(target)) {
        ScriptThread* timeline = findTextTarget(m_player, target, requester);
        if (!timeline) {
            security.reset();
            return nullptr;
        }
        if (!variables && !(timeline->flags & ScriptThread::kDetached))
            m_player.unloadClipMovie(timeline, 0, 0);
        if (m_player.m_version.rootSwfVersion() >= 6 && !*text) {
            security.reset();
            return nullptr;
        }
    } else if (!*text && !variables && isNumberTarget(target)) {
        const int32_t level = levelOf(target);
        m_player.unloadLevel(level);
        security.reset();
        return nullptr;
    }
    const UrlResolution resolved = m_player.urlRequests().resolveUrlAgainstOrigin(text, requester);
    return openUrlStream(resolved, target, postData, postLength, requestFlags, headers, std::move(loader), security,
                         countedHandle, cacheSourceUrl, domainEnvironment, callerNumber, importStreamOption);
}

int32_t MovieLoading::loadIntoNextLevel(const char* url, int32_t option, SecurityContext* context,
                                      ScriptPlayer* importer)
{
    // A level some movie holds already (the root's, for one) would take that movie's
    // place: the import source goes to the next free one.
    int32_t level = m_player.m_nextLevel;
    while (m_player.urlRequests().levelMovie(level))
        ++level;
    m_player.m_nextLevel = level + 1;
    URLRequest request(m_player);
    request.url = url ? url : "";
    request.hasTarget = true;
    request.target = "_level" + std::to_string(level);
    request.setSecurityContext(context);
    const int32_t fourth = importer && (importer->fileAttributes & kAttributeActionScript3) ? importer->streamOption : 0;
    m_player.urlRequests().runUrlRequest(
        request, LoadingState::kImportLoad,
        std::make_unique<UrlStreamSecurity>(m_player.gc(), context, UrlStreamSecurity::kSameOrigin), true, option,
        fourth);
    return level;
}

// --- Loading into a clip ---

namespace {

// The character of a loaded movie's root in the place of a clip, an id of the player's
// own beside a movie root's (0xfffe) and a replaced clip's (0xfffc).
constexpr uint16_t kLoadedMovieId = 0xfffd;
// The cache, the background and the filters of a clip go with it from this version on.
constexpr int32_t kSurfaceSettingsVersion = 9;

SObject* childAtDepth(SObject* parent, int32_t depth)
{
    SObject* child = parent->firstChild.value();
    while (child && child->depth < depth)
        child = child->nextSibling.value();
    return child && child->depth == depth ? child : nullptr;
}

ScriptThread* timelineOf(SObject* node)
{
    return node ? static_cast<ScriptThread*>(node->timeline.value()) : nullptr;
}

// The place record that puts a new character where `clip` is.
void describeClip(const SObject& clip, int32_t swfVersion, PlaceRecord& record,
                  std::unique_ptr<SurfaceFilterList>& filters)
{
    record.flags |= PlaceRecord::kHasCharacter | PlaceRecord::kHasMatrix;
    record.depth = clip.depth;
    record.transform.matrix = clip.matrix;
    const SObjectAttributes& from = clip.attr();
    const coreplayer::Surface* const cache = from.cacheSurface;
    if (cache && swfVersion >= kSurfaceSettingsVersion) {
        if (cache->settings.flags & coreplayer::Surface::kCacheAsBitmap) {
            record.flags |= PlaceRecord::kHasCacheAsBitmap;
            record.cacheAsBitmap = 1;
        }
        if (cache->settings.flags & coreplayer::Surface::kOpaqueBackground) {
            record.flags |= PlaceRecord::kHasOpaqueBackground;
            // Opaque: the alpha byte says there is one.
            const coreplayer::SurfaceSettings& settings = cache->settings;
            record.background = 0xFF000000u | uint32_t(settings.backgroundRed) << 16
                                | uint32_t(settings.backgroundGreen) << 8 | settings.backgroundBlue;
        }
        if (!cache->filters.isEmpty()) {
            filters = std::make_unique<SurfaceFilterList>(cache->filters);
            record.filters = filters.get();
            record.flags |= PlaceRecord::kHasFilterList;
        }
    }
    if (from.colorTransform.flags) {
        record.transform.colorTransform = from.colorTransform;
        record.flags |= PlaceRecord::kHasColorTransform;
    }
    record.ratio = from.ratio;
    if (clip.flags & kNodeScriptPlaced)
        record.flags |= PlaceRecord::kScriptPlaced;
    record.nodeFlag = (clip.flags & kNodeLockRoot) ? 1 : 0;
    if (clip.name.tag() == ScriptAtom::kName) {
        record.name = clip.name;
        record.flags |= PlaceRecord::kHasName;
    }
    if (from.clipDepth) {
        record.clipDepth = from.clipDepth;
        record.flags |= PlaceRecord::kHasClipDepth;
    }
}

} // namespace

ScriptPlayer* MovieLoading::newClipTarget(const ScriptAtom& target)
{
    ScriptThread* timeline = nullptr;
    if (isTextTarget(target)) {
        timeline = findTextTarget(m_player, target, m_player.security().currentContext());
    } else if (target.tag() == ScriptAtom::kObject && target.object()) {
        timeline = timelineOf(target.object()->getDisplayObject());
    } else {
        timeline = timelineOf(target.toSObject());
    }
    return timeline ? placeLoadedMovie(timeline) : nullptr;
}

ScriptPlayer* MovieLoading::placeLoadedMovie(ScriptThread* streamMovie)
{
    auto* clip = streamMovie ? static_cast<SObject*>(streamMovie->rootObject) : nullptr;
    SObject* const parent = clip ? clip->parent.value() : nullptr;
    if (!parent)
        return nullptr;
    ScriptThread* clipTimeline = streamMovie;
    if (clip->depth < 0) {
        // A root placed by script stands for the clip at the movie's depth.
        clip = childAtDepth(parent, streamMovie->depth);
        clipTimeline = timelineOf(clip);
    }
    ScriptThread* const parentTimeline = timelineOf(parent);
    if (!clip || !clipTimeline || !parentTimeline)
        return nullptr;

    ScriptPlayer* const movie = newMovie();
    if (!movie)
        return nullptr;
    SCharacter* const character = movie->createCharacter(kLoadedMovieId);
    if (!character) {
        Gelmo::freeNow(movie);
        return nullptr;
    }
    character->type = CharacterType::Reserved97;
    if (const SCharacter* const shown = clip->character) {
        character->bounds = shown->bounds;
        character->edgeBounds = shown->edgeBounds;
        character->scalingGrid = shown->scalingGrid;
        character->scalingGridLength = shown->scalingGridLength;
    }
    DisplayList* const list = parent->getDisplayList();
    movie->setDisplayList(list ? list : m_player.mainDisplayList());

    PlaceRecord record;
    record.character = character;
    const int32_t version = clipTimeline->player ? clipTimeline->player->getSwfVersion() : 0;
    std::unique_ptr<SurfaceFilterList> filters;
    describeClip(*clip, version, record, filters);

    // The old clip goes, the movie's root takes its depth and becomes the movie's own
    // timeline's node.
    parentTimeline->replaceClip(clipTimeline, false, false);
    SObject* const node = DisplayList::placeObject(&m_player, parent, record);
    if (!node || timelineOf(node) != movie) {
        Gelmo::freeNow(movie);
        return nullptr;
    }
    return movie;
}

// --- Load completion ---

void FrameTick::completeLoads()
{
    ScriptThreadList::Iterator walk(m_player.timelines().m_pendingLoads);
    while (ScriptThread* timeline = static_cast<ScriptThread*>(walk.next())) {
        ScriptPlayer* const movie = timeline->player;
        if (!movie || movie->loadInitSent || !movie->loaded)
            continue;
        m_player.timelines().m_pendingLoads.remove(timeline);
        movie->loadInitSent = true;
        // The loader record the movie took over from its stream sends the notice.
        if (MovieClipLoader* const loader = movie->movieClipLoader.get(); loader && loader->loader())
            m_player.m_seams.broadcasts->broadcastByName(m_player, loader->loader(), "onLoadInit", timelineNode(movie));
    }
}

} // namespace vello
