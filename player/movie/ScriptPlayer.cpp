#include "player/movie/ScriptPlayer.h"


#include "player/core/CString.h"
#include "player/core/ContentSniff.h"
#include "player/objects/ScriptObject.h"
#include "net/http/HttpHeaders.h"
#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityDecisionCallout.h"
#include "player/movie/SoundStream.h"
#include "player/core/UtfConverters.h"
#include "player/display/ActionBlock.h"
#include "player/display/ActionList.h"
#include "player/display/ConsumerLists.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/movie/MovieHost.h"
#include "player/movie/PlayerRuntime.h"
#include "net/http/security/SecurityScopes.h"
#include "player/bitmaps/JpegDecoder.h"

#include "memory/SystemAlloc.h"
#include "memory/TextConv.h"
#include "vm/core/CallStackEntry.h"
#include "vm/core/PlayerErrorMessages.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <utility>

namespace vello {

namespace {

constexpr Gelmo::AllocFlags kMayFail = Gelmo::AllocFlags::CanFail;

uint8_t* allocateBytes(size_t size)
{
    return static_cast<uint8_t*>(Gelmo::systemAlloc(size, kMayFail));
}

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Images and MP3 sounds: held whole until the stream opens, then given to the media loader.
bool isHeldMedia(int32_t kind)
{
    return kind == ScriptPlayer::kKindJpeg || kind == ScriptPlayer::kKindMp3Sound || kind == ScriptPlayer::kKindPng
        || kind == ScriptPlayer::kKindGif;
}

// Room added when the data path's buffer grows: small steps for plain data, large ones
// under a streaming sound so that its blocks rarely move.
int64_t dataGrowthStep(bool streamingSound, int64_t needed)
{
    if (!streamingSound)
        return 2048;
    return needed <= 5242880 ? 131072 : 1048576;
}

int32_t mediaCode(int32_t kind)
{
    switch (kind) {
    case ScriptPlayer::kKindJpeg:
        return 1;
    case ScriptPlayer::kKindPng:
        return 2;
    case ScriptPlayer::kKindGif:
        return 3;
    default:
        return 0;
    }
}

// The level a target path names ("_level" and decimal digits, with one closing slash
// allowed), or -1. The prefix follows the root movie's case rule.
int32_t levelOfPath(const char* path, bool caseSensitive)
{
    static constexpr char kPrefix[] = "_level";
    if (!path)
        return -1;
    for (int i = 0; i < 6; ++i) {
        const char c = caseSensitive ? path[i] : char(std::tolower(static_cast<unsigned char>(path[i])));
        if (c != kPrefix[i])
            return -1;
    }
    const char* digits = path + 6;
    int64_t level = 0;
    const char* p = digits;
    for (; *p >= '0' && *p <= '9'; ++p) {
        level = level * 10 + (*p - '0');
        if (level > ScriptPlayer::kMaxClipDepth)
            return -1;
    }
    if (p == digits || (*p == '/' ? p[1] != '\0' : *p != '\0'))
        return -1;
    return static_cast<int32_t>(level);
}

// Neither shutting down nor being destroyed: what the movie leaves behind may still run.
bool playerStaysUp(const ScriptPlayer& movie)
{
    return movie.splayer && !(movie.host && movie.host->shuttingDown) && !movie.splayer->gc()->isDestroying();
}

// Frame scripts of the movie still queued take private copies of their bytes: the movie's
// data may go before they run. Not while the player shuts down, when nothing runs them.
// False when a block could not be copied and still reads the data.
bool detachQueuedBlocks(ScriptPlayer& movie)
{
    MovieHost* const owner = movie.splayer;
    const SParserBuffer* const body = movie.buffer();
    if (!body || !body->data || !body->owned || !playerStaysUp(movie))
        return true;
    const uint8_t* const begin = body->data;
    const uint8_t* const end = begin + body->dataSize;
    bool all = true;
    for (ActionList* list : {owner->initActions(), owner->constructActions(), owner->actions(), owner->deferredActions()}) {
        for (ActionRecord* record = list ? list->head.value() : nullptr; record; record = record->next.value()) {
            if (ActionBlock::pointsInto(*record, begin, end) && record->length >= 0
                && record->length <= end - record->actions && !ActionBlock::detachData(*record, owner->gc()))
                all = false;
        }
    }
    return all;
}

} // namespace

ScriptPlayer::ScriptPlayer(MovieHost* owner)
    : BehaviorListScriptThread(owner)
{
    flags = kInitialFlags;
    splayer = owner;
    player = this;
    loadTarget.setUndefined();
    if (owner) {
        // Owned bytes weigh on the player's collector, which holds its movies.
        m_ownAccount = std::make_unique<CollectorMemoryAccount>(owner->gc());
        collectorAccount = m_ownAccount.get();
        owner->loading().m_liveMovies.add(this);
        // Its intake talks to the player that owns it.
        host = owner->intakeHost();
    }
    // A new movie has nothing to reset beyond the intake's starting state.
    clearIntake();
}

// A movie dies when its owner deletes it or when a collection finds it dead. Either way
// it frees only what it owns outside the collector and forgets the player's pointers to
// it; collected objects it points at die by themselves.
ScriptPlayer::~ScriptPlayer()
{
    declaredLength = 0;
    // The live source forgets the movie before the movie's slot for it goes.
    if (AudioConsumerThreadList* const source = attachedAudioSource)
        source->removeAudioConsumer(this);
    // The stream goes first, so that nothing more is delivered to a dying movie.
    releaseUrlStream();
    clearIntake();
    destroyCharacters();
    destroyJpegDecoder(jpegTables);
    jpegTables = nullptr;
    resetTextSettings();
    // The body goes now, while the account it reports to still exists.
    settleSharedBody();
    attachShared(nullptr, 0, 0);
    Gelmo::systemFree(statisticsBlock);
    statisticsBlock = nullptr;
    Gelmo::systemFree(scratchBlock);
    scratchBlock = nullptr;
    if (m_handle) {
        m_handle->clearMovie();
        m_handle.clear();
    }
    debugInfoMovie.clear();
    if (splayer)
        splayer->forgetMovie(this);
    registration = nullptr;
    classBindings.clear();
    actionScript3Parameters = nullptr;
    loaderObject = nullptr;
    loadTarget.release();
    nextMovie = nullptr;
    domainEnvironment = nullptr;
    pendingSecurityAttribute = nullptr;
    compatibilityRecord = nullptr;
}

void ScriptPlayer::clearMovie()
{
    // The loads queued or still running for the movie would land in what the reset empties.
    if (splayer && !keepPendingRequests)
        splayer->cancelRequestsForMovie(this);
    removeRootFromDisplay();

    // The tag data. A script-3 movie keeps it with its dictionary: its classes still
    // name the definitions, which read their tags.
    const bool hasData = buffer() && buffer()->data;
    const bool blocksCopied = detachQueuedBlocks(*this);
    // The mixer reads stream blocks out of the data: the stream stops before it goes.
    stopStreamSound();
    if (hasData && blocksCopied && !actionScript3) {
        settleSharedBody();
        dropCollected();
        // The positions of the script tags already handed over were positions in it.
        decodedAbcTags.clear();
        firstAbcPos = -1;
    }
    setPos(0);

    // The timeline's older-engine object survives the reset, empty.
    if (auto* const object = static_cast<ScriptObject*>(scriptObject))
        object->clear();

    // The frame state of a movie that has read nothing.
    numFrames = 0;
    curFrame = -1;
    framesLoaded = -1;
    frameLabel = nullptr;
    m_firstFrameDisplayed = false;
    flags &= uint16_t(~kEndReached);

    // What the timeline had attached: its sound player, its live audio and its observers.
    releaseSoundPlayer();
    dropCoreSpeaker();
    detachObservers();

    // A loaded movie keeps the handle the player's records name it by.
    if (splayer && !isRootMovie())
        getHandle();

    if (!actionScript3)
        removeDictionary();

    // What a wrapped image or MP3 file left: a new load starts a new wrapper movie.
    mp3Stream.reset();
    contentKind = kKindUnknown;
    loadTarget.release();
    loadTarget.setUndefined();
    firstSettingsWord = kFirstSettingsWord;
    secondSettingsWord = kSecondSettingsWord;
    clearIntake();
}

void ScriptPlayer::removeRootFromDisplay()
{
    if (!display || !rootObject)
        return;
    const bool removed = actionScript3 ? (flags & kRootCreated) != 0 : domainEnvironment == nullptr;
    if (removed) {
        display->removeObjectAtDepth(splayer, static_cast<SObject*>(rootObject)->parent.value(), depth, nullptr);
        flags &= uint16_t(~kRootCreated);
    }
    setRootObject(nullptr);
}

void ScriptPlayer::removeDictionary()
{
    destroyCharacters();
    fonts.removeAll();
    font4Fonts.removeAll();
}

void ScriptPlayer::clearIntake()
{
    Gelmo::systemFree(accumulateBlock);
    accumulateBlock = nullptr;
    accumulateLength = 0;
    deferredCompletion = false;
    freeSniffBuffer();
    inflater.reset();
    headerCollected = 0;
    std::memset(headerBytes, 0, sizeof headerBytes);
    headerParsed = false;
    fileAttributes = 0;
    earlyChecksDone = false;
    framesLoaded = -1;
    scanPos = 0;
    frameSize = SRECT{0, 1440, 0, 1440};
    frameRate = 0;
    framePeriod = 0;
    swfVersion = 0;
    loadEventFired = false;
    caseSensitiveNames = false;
    loaded = false;
    loadInitSent = false;
    opened = false;
    // A wait for another movie's exports ends with the content that asked for them; only a
    // waiting movie holds work on the player's lists.
    if (waitedForLevel != -1)
        letGoOfHeldActions();
    waitedForLevel = -1;
    waitingForImportDecision = false;
    importTagData = nullptr;
    importTagPos = 0;
    importTagLength = 0;
}

void ScriptPlayer::setAccumulateMode(int32_t mode)
{
    accumulateMode = mode;
    Gelmo::systemFree(accumulateBlock);
    accumulateBlock = nullptr;
    accumulateLength = 0;
    deferredCompletion = false;
}

void ScriptPlayer::settleSharedBody()
{
    SParserBuffer* const body = buffer();
    if (!body || !body->owned || body->references <= 1 || !m_ownAccount || body->collector != m_ownAccount.get())
        return;
    body->collector->removeExternalMemory(body->reportedBytes());
    body->collector = nullptr;
}

void ScriptPlayer::releaseUrlStream()
{
    if (MovieStream* const stream = std::exchange(m_urlStream, nullptr))
        stream->movieGone(*this);
}

bool ScriptPlayer::isRootMovie() const
{
    if (splayer)
        return splayer->m_rootMovie == this;
    return rootMovie;
}

ScriptPlayerHandle* ScriptPlayer::getHandle()
{
    if (!m_handle)
        m_handle = ScriptPlayerHandle::create(this);
    return m_handle;
}

ScriptPlayerHandle* ScriptPlayer::setHandleKind(ScriptPlayerHandle::Kind kind)
{
    ScriptPlayerHandle* const handle = getHandle();
    handle->setKind(kind);
    return handle;
}

BitmapHost* ScriptPlayer::bitmapHost() const
{
    return splayer;
}

// --- streamData ---

int32_t ScriptPlayer::streamData(const uint8_t* data, int32_t length)
{
    // The handlers this chunk runs may unload the movie: it stays until the call returns.
    const StreamCall call(*this);
    if (host && !m_ended)
        host->preloadStep();
    if (m_ended || length <= 0 || !data)
        return loadState;
    totalBytesReceived += length;
    // A refused movie has been forgotten by its player: nothing more is delivered.
    if (refusedMovie)
        return loadState;

    if (!sniffBuffer && contentKind == kKindUnknown
        && (isSwfSignature(data, length) || isScriptText(data, length) || hasLoadTarget()))
        contentKind = kKindMovie;

    if (isSwfSignature(data, length) && isAttachment()) {
        if (loaderObject)
            loaderObject->failAttachment(url.c_str());
        else if (host)
            host->logAttachmentRefusal(url);
        loadState = kRefused;
        refusedMovie = true;
        return loadState;
    }

    if (contentKind == kKindMovie) {
        if (refuseCodeImport())
            return loadState;
        directDelivery(data, length);
        return loadState;
    }

    if (contentKind == kKindUnknown) {
        appendSniffData(data, length);
        sniffHeldBytes();
    } else if (isHeldMedia(contentKind)) {
        // A known image or sound keeps accumulating for the media loader.
        appendSniffData(data, length);
    } else if (contentKind == kKindMp3Movie && host) {
        // A streamed MP3 goes on to the media loader chunk by chunk, held nowhere.
        host->streamMp3AsMovie(*this, data, length);
        afterData();
    }
    reportProgress(length);
    return loadState;
}

void ScriptPlayer::sniffHeldBytes()
{
    const int32_t version = swfVersion ? swfVersion : loaderSwfVersion;
    if (isSwfSignature(sniffBuffer, sniffLength) || isScriptText(sniffBuffer, sniffLength)) {
        contentKind = kKindMovie;
        if ((loadFlags & kLoadNeverPushed) || refuseCodeImport())
            return;
        pushData(sniffBuffer, sniffLength, nullptr);
        afterData();
        freeSniffBuffer();
    } else if (isJpegStart(sniffBuffer, sniffLength)) {
        contentKind = kKindJpeg;
    } else if (version >= 8 && isPngSignature(sniffBuffer, sniffLength)) {
        contentKind = kKindPng;
    } else if (version >= 8 && isGifSignature(sniffBuffer, sniffLength)) {
        contentKind = kKindGif;
    } else if ((loadFlags & kLoadNeverPushed) && isMp3Stream(sniffBuffer, sniffLength)) {
        contentKind = (loadFlags & kLoadHeaderStreaming) ? kKindMp3Movie : kKindMp3Sound;
    }
    if (contentKind == kKindUnknown || contentKind == kKindMovie)
        return;
    if (host)
        host->mediaKindFound(*this, contentKind);
    if (contentKind == kKindMp3Movie) {
        if (host)
            host->streamMp3AsMovie(*this, sniffBuffer, sniffLength);
        sniffLength = 0;
        afterData();
    }
}

void ScriptPlayer::directDelivery(const uint8_t* data, int32_t length)
{
    if (accumulateMode == 4) {
        const size_t size = static_cast<size_t>(accumulateLength) + static_cast<size_t>(length);
        auto* block = allocateBytes(size);
        if (!block)
            return;
        if (accumulateBlock)
            std::memcpy(block, accumulateBlock, static_cast<size_t>(accumulateLength));
        std::memcpy(block + accumulateLength, data, static_cast<size_t>(length));
        Gelmo::systemFree(accumulateBlock);
        accumulateBlock = block;
        accumulateLength = static_cast<int32_t>(size);
        return;
    }
    if (!(loadFlags & kLoadNeverPushed)) {
        uint8_t refused = 0;
        pushData(data, length, &refused);
        if (refused)
            return;
        afterData();
    }
    reportProgress(length);
}

void ScriptPlayer::streamOpened()
{
    if (m_ended)
        return;
    if (contentKind == kKindUnknown && host)
        securityContext = host->securityContextFor(*this, url, 1);
    if (contentKind == kKindMp3Movie) {
        freeSniffBuffer();
        return;
    }
    const bool media = isHeldMedia(contentKind);
    if (media && host)
        host->loadMedia(*this, mediaCode(contentKind), sniffBuffer, sniffLength);
    if (!media && !(loadFlags & kLoadNeverPushed) && sniffLength > 0)
        pushData(sniffBuffer, sniffLength, nullptr);
    if (!(loadFlags & kLoadNeverPushed))
        afterData();
    freeSniffBuffer();
}

// --- pushData ---

void ScriptPlayer::pushData(const uint8_t* data, int32_t length, uint8_t* refused)
{
    if (!data || length <= 0)
        return;
    // A streamed MP3's wrapper movie takes the data path as a data load does: it arrives
    // in parts whose header is read again after each.
    if (hasLoadTarget() || mp3Stream)
        pushPlainData(data, length);
    else
        pushMovieData(data, length, refused);
}

bool ScriptPlayer::acceptHeader()
{
    inflater.reset();
    const uint8_t* h = headerBytes;
    const bool signatureOk = h[1] == 'W' && h[2] == 'S' && (h[0] == 'F' || h[0] == 'C');
    // Under an application runtime no movie may be of a later version than its content.
    const PlayerRuntime* const runtime = splayer ? splayer->m_runtime : nullptr;
    if (!signatureOk || h[3] == 0 || (rootMovie && host && h[3] > host->highestSwfVersion)
        || (runtime && h[3] > runtime->contentSwfVersion())) {
        loadState = kBadHeader;
        return false;
    }
    swfVersion = h[3];
    // The root movie's version governs wherever no action block's does.
    if (rootMovie && splayer)
        splayer->version().setRootSwfVersion(swfVersion);
    if (rootMovie && host) {
        host->lowerApiLevel(swfVersion <= 9 ? 661 : swfVersion == 10 ? 669 : 671);
        if (swfVersion == 8)
            host->swf8Flag = true;
    }
    caseSensitiveNames = swfVersion > 6;

    const uint32_t declared = uint32_t(h[4]) | uint32_t(h[5]) << 8 | uint32_t(h[6]) << 16 | uint32_t(h[7]) << 24;
    if (declared < 8) {
        loadState = kBadHeader;
        return false;
    }
    if (declared > maxDeclaredLength) {
        loadState = kNoMemory;
        return false;
    }
    compressed = h[0] == 'C';
    if (compressed)
        inflater = std::make_unique<SwfInflater>();

    // The body's allocation is the "[swf]" region of samples. Its label exists only while
    // a sampler records, and none is made in this runtime, so the entry stays unlinked.
    ovrik::CallStackEntry swfRegion(nullptr, nullptr);
    const size_t capacity = static_cast<size_t>(declared) + 1;
    auto* body = static_cast<uint8_t*>(Gelmo::systemAlloc(capacity, kMayFail | Gelmo::AllocFlags::Zero));
    if (!body) {
        loadState = kNoMemory;
        return false;
    }
    std::memcpy(body, headerBytes, 8);
    const CountedPtr<SParserBuffer> record = CountedPtr<SParserBuffer>::adopt(
        SParserBuffer::create(body, static_cast<int32_t>(declared), capacity, true, collectorAccount));
    settleSharedBody();
    attachShared(record, 8, -1);
    declaredLength = static_cast<int32_t>(declared);
    m_bodyCapacity = static_cast<int32_t>(declared);
    scriptLen = 8;
    return true;
}

void ScriptPlayer::pushMovieData(const uint8_t* data, int32_t length, uint8_t* refused)
{
    if (loadState != 0 || refusedMovie)
        return;
    if (headerCollected < 8) {
        const int32_t n = std::min(8 - headerCollected, length);
        std::memcpy(headerBytes + headerCollected, data, static_cast<size_t>(n));
        headerCollected += n;
        data += n;
        length -= n;
        if (headerCollected < 8)
            return;
        if (!acceptHeader())
            return;
    }

    auto* body = const_cast<uint8_t*>(buffer()->data);
    const int32_t room = declaredLength - scriptLen;
    if (compressed) {
        const SwfInflater::Step step = inflater ? inflater->step(data, length, body + scriptLen, room)
                                                : SwfInflater::Step{false, 0};
        if (!step.proceed) {
            loadState = kCorruptBody;
            return;
        }
        body[0] = 'F';
        scriptLen += step.produced;
    } else {
        const int32_t n = std::min(room, length);
        if (n > 0) {
            std::memcpy(body + scriptLen, data, static_cast<size_t>(n));
            scriptLen += n;
        }
    }

    if (!earlyChecksDone) {
        runEarlyChecks(refused);
        if (refusedMovie)
            return;
    }
    if (swfVersion == 8 && !url.empty())
        parseQueryString(url, swfVersion);
    if (rootMovie && !(loadFlags & kLoadRoot) && splayer) {
        const char* const argument = splayer->getLaunchArgument();
        if (argument && *argument) {
            setUrlVariables(argument, splayer->version().currentSwfVersion(), splayer->launchArgumentCodePage());
            splayer->freeLaunchArgument();
        }
    }
    parseHeader();
}

void ScriptPlayer::runEarlyChecks(uint8_t* refused)
{
    const bool whole = scriptLen >= declaredLength;
    if (scriptLen <= 34 && !whole)
        return;
    SParser reader;
    reader.attachShared(buffer(), 8, scriptLen);
    SRECT rect;
    reader.getRect(rect);
    if (scriptLen - reader.pos() < 10 && !whole)
        return;
    reader.setPos(reader.pos() + 4);
    if (reader.getTag(scriptLen) == 69 && reader.tagEnd() - reader.pos() >= 4) {
        fileAttributes = reader.getUInt32();
        if ((fileAttributes & 0x08) && !isAvm1Context())
            actionScript3 = true;
    }

    if (!actionScript3 && loaderObject && host) {
        const int32_t setting = host->disableAvm1LoadingSetting;
        const bool trusted = setting != 0 && host->loaderInTrustedDomain();
        const bool blocked = (setting == 0 && host->disableAvm1LoadingFlag) || (setting != 0 && !trusted && setting == 1)
            || (setting != 0 && trusted && host->disableAvm1LoadingFlag);
        if (blocked) {
            LoaderLink* loader = loaderObject;
            loaderObject = nullptr;
            if (loader->raisesRefusals())
                host->raiseSecurityError(ovrik::errors::kAvm1LoadingBlocked);
            loader->failWithSecurityError(ovrik::errors::kAvm1LoadingBlocked);
        }
    }

    const bool media = contentKind != kKindUnknown && contentKind != kKindMovie;
    const bool internalDepth = depth == kGlobalLevel || depth > kMaxClipDepth;
    if (!media && !internalDepth && host) {
        if (redirected && scriptObject) {
            // A redirected movie keeps the context its script object already holds.
            securityContext = static_cast<ScriptObject*>(scriptObject)->securityContext();
        } else {
            const bool localFile = lowerCase(url.substr(0, 5)) == "file:";
            securityContext = host->securityContextFor(*this, url, localFile && (fileAttributes & 0x01) ? 2 : 1);
        }
    }
    if (!media && !internalDepth && host && (host->localSandboxMismatch() || calloutRefusesLoad())) {
        if (loaderObject)
            loaderObject->failWithSecurityError(ovrik::errors::kSandboxLocalLoadDenied);
        else
            host->reportSandboxViolation(ovrik::errors::kSandboxLocalLoadDenied);
        refusedMovie = true;
        if (refused)
            *refused = 1;
        return;
    }
    if (!media && !internalDepth && actionScript3 && loaderObject && splayer) {
        const SecurityContext* const loading = splayer->security().loaderContext();
        if (loading && securityContext && !sameSecurityDomain(loading, securityContext))
            giveOwnDomainEnvironment();
    }

    earlyChecksDone = true;
    if (rootMovie && host)
        host->registerPolicyFileUrl(url, kPolicyFileRootCode);
    if (swfVersion != 8 && !url.empty())
        parseQueryString(url, swfVersion);
}

bool ScriptPlayer::calloutRefusesLoad() const
{
    const SecurityContext* const loading = splayer ? splayer->security().loaderContext() : nullptr;
    SecurityDecisionCallout* const callout = securityContext ? securityContext->getDecisionCallout() : nullptr;
    return loading && callout && callout->checkLoad(loading, securityContext) != SecurityDecisionCallout::kNoOpinion;
}

// The data path: bytes appended to a buffer that grows.
void ScriptPlayer::pushPlainData(const uint8_t* data, int32_t length)
{
    if (loadState == kNoMemory)
        return;
    const int64_t needed = static_cast<int64_t>(scriptLen) + length;
    if (!buffer() || needed > m_bodyCapacity) {
        int64_t capacity = m_bodyCapacity;
        if ((!buffer() || !buffer()->data) && (loadFlags & kLoadHeaderStreaming) && expectedLength > 0)
            capacity = static_cast<int64_t>(static_cast<uint32_t>(expectedLength * 1.2));
        if (needed > capacity)
            capacity = needed + dataGrowthStep(soundStream != nullptr, needed);
        if (capacity > maxDeclaredLength) {
            loadState = kNoMemory;
            return;
        }
        const size_t size = static_cast<size_t>(capacity) + 1;
        auto* block = static_cast<uint8_t*>(Gelmo::systemAlloc(size, kMayFail | Gelmo::AllocFlags::Zero));
        if (!block) {
            loadState = kNoMemory;
            return;
        }
        // The sound mixer's thread reads stream blocks out of this buffer: the swap, and
        // the move of the block being decoded, happen under the mixer's lock.
        std::optional<Gelmo::CriticalSectionGuard> mixerLock;
        if (Gelmo::CriticalSection* lock = splayer ? splayer->globalSoundLock() : nullptr)
            mixerLock.emplace(*lock);
        const uint8_t* old = buffer() ? buffer()->data : nullptr;
        if (old && scriptLen > 0)
            std::memcpy(block, old, static_cast<size_t>(scriptLen));
        if (old && soundStream && soundStream->blockData)
            soundStream->blockData = block + (soundStream->blockData - old);
        const CountedPtr<SParserBuffer> record = CountedPtr<SParserBuffer>::adopt(
            SParserBuffer::create(block, static_cast<int32_t>(capacity), size, true, collectorAccount));
        settleSharedBody();
        attachShared(record, pos(), -1);
        m_bodyCapacity = static_cast<int32_t>(capacity);
    }
    std::memcpy(const_cast<uint8_t*>(buffer()->data) + scriptLen, data, static_cast<size_t>(length));
    scriptLen += length;
    if (loadFlags & kLoadHeaderStreaming) {
        if (pos() == 0)
            setPos(8);
        parseHeader();
    }
}

// --- Header and frames ---

void ScriptPlayer::parseHeader()
{
    if (!buffer())
        return;
    if (!headerParsed && scriptLen > 20) {
        setPos(8);
        getRect(frameSize);
        const uint16_t rateWord = getWord();
        frameRate = rateWord / 256.0;
        if (rootMovie && host)
            host->frameRateSetting = static_cast<uint32_t>(frameRate * 10);
        // Ten seconds of frames: how long decoded bitmaps stay unused.
        if (rootMovie && splayer)
            splayer->render().bitmapStoreCache().gleanCount = static_cast<uint32_t>(frameRate * 10);
        framePeriod = frameRate != 0 ? 1000.0 / frameRate : 1.0;
        numFrames = getWord();
        startPos = pos();
        scanPos = pos();
        curFrame = -1;
        framesLoaded = 0;
        headerParsed = true;
        if (rootMovie && host)
            host->setMovieSize((frameSize.xmax - frameSize.xmin) / 20, (frameSize.ymax - frameSize.ymin) / 20, 2);
    }
    scanDebuggerTags();
    if (!headerParsed)
        return;
    if (scriptLen < declaredLength)
        countFrames();
    else
        framesLoaded = kAllFramesLoaded;
}

void ScriptPlayer::countFrames()
{
    SParser scanner;
    scanner.attachShared(buffer(), scanPos, -1);
    for (;;) {
        const int32_t code = scanner.getTag(scriptLen);
        if (code == -2) {
            if (host)
                host->invalidData = true;
            return;
        }
        if (code == -1)
            return;
        scanPos = scanner.tagEnd();
        scanner.setPos(scanPos);
        if (code == 1) {
            ++framesLoaded;
            triggerClipEvent(kEventData);
        }
    }
}

void ScriptPlayer::scanDebuggerTags()
{
    if (!buffer() || !buffer()->data)
        return;
    if (!isSwfSignature(buffer()->data, static_cast<int32_t>(std::min<int64_t>(buffer()->readableEnd(), 8)))
        && !hasLoadTarget()) {
        debuggerScanPending = false;
        return;
    }
    if (!debuggerScanPending || !headerParsed)
        return;
    SParser scanner;
    scanner.attachShared(buffer(), startPos, -1);
    bool found = false;
    for (;;) {
        const int32_t code = scanner.getTag(scriptLen);
        if (code == -2)
            raiseInvalidData();
        if (code < 0)
            return;
        if (code == 63 || code == 64) {
            found = true;
            break;
        }
        if (code == 1 || code == 0)
            break;
        scanner.setPos(scanner.tagEnd());
    }
    debuggerScanPending = false;
    if (!found || !splayer)
        return;
    int32_t& state = splayer->loading().m_debuggerState;
    if (state == LoadingState::kDebuggerUndecided)
        state = actionScript3 ? LoadingState::kDebuggerOn : LoadingState::kDebuggerOff;
    if ((state == LoadingState::kDebuggerOn) == actionScript3)
        requestDebugInfo();
}

void ScriptPlayer::markScriptObjects(SObject* object)
{
    if (!object)
        return;
    if (ScriptThread* timeline = static_cast<ScriptThread*>(object->timeline.value()))
        timeline->flags |= ScriptThread::kSkipAdvance;
    for (SObject* child = object->firstChild.value(); child; child = child->nextSibling.value())
        markScriptObjects(child);
}

void ScriptPlayer::afterData()
{
    if (!host)
        return;
    if (scriptLen > 0) {
        scanDebuggerTags();
        if (debuggerScanPending)
            return;
    }
    const bool whole = declaredLength >= 0 && scriptLen >= declaredLength;
    if ((rootMovie && !host->firstFrameShown) || ((loadFlags & kLoadRoot) && !m_firstFrameDisplayed)) {
        if (compressed && framesLoaded < 0 && !whole)
            return;
        const int32_t result = buildFrame(0);
        const bool built = result == 0 && curFrame >= 0;
        const bool shown = built || whole;
        if (shown && !host->shuttingDown) {
            if (rootMovie && built) {
                // The first tick presents the frame built here and runs its queued
                // scripts; the timelines move on from the tick after.
                flags |= kSkipAdvance;
                markScriptObjects(static_cast<SObject*>(rootObject));
            }
            m_firstFrameDisplayed = true;
            host->firstFrameShown = true;
            host->onFirstFrameShown();
        }
        host->updateStageLayout(2);
        return;
    }
    if (!rootMovie && !(flags & kNoLoadEvent) && !loadEventFired) {
        if (framesLoaded < 0 && !whole)
            return;
        loadEventFired = true;
        triggerClipEvent(kEventLoad);
        auto* const root = static_cast<SObject*>(rootObject);
        DisplayList* const list = root ? root->getDisplayList() : nullptr;
        if (list && list->editTextPlaced)
            host->resizeEditTexts(*this, (frameSize.xmax - frameSize.xmin) / 20, (frameSize.ymax - frameSize.ymin) / 20);
    }
}

// --- The stream's end ---

ScriptPlayer::StreamCall::~StreamCall()
{
    // A movie whose load ended deletes itself once the outermost call of its stream
    // returns, the last place that still uses it.
    if (--m_movie.m_streamCalls == 0 && m_movie.m_ended)
        Gelmo::freeNow(&m_movie);
}

void ScriptPlayer::destroyUnloaded()
{
    if (m_streamCalls == 0) {
        Gelmo::freeNow(this);
        return;
    }
    // The stream's call still runs in this movie: it is freed when that call closes.
    m_ended = true;
    if (splayer)
        splayer->unlinkMovie(this);
}

void ScriptPlayer::streamComplete(bool success, int32_t version)
{
    const StreamCall call(*this);
    if (m_ended)
        return;
    const bool stopped = host && (host->shuttingDown || host->invalidData);
    if (accumulateMode != 0 && success && !stopped) {
        deferredCompletion = true;
        return;
    }
    if (contentKind == kKindMp3Movie) {
        static constexpr uint8_t kEndTag[2] = {0, 0};
        pushData(kEndTag, 2, nullptr);
    }
    inflater.reset();

    // The movie goes when this call, or the outermost stream call around it, closes.
    if (deleteOnCompletion) {
        m_ended = true;
        return;
    }
    if (hasLoadTarget()) {
        completeDataLoad(success, version);
        return;
    }
    // The stream-sound feed no longer waits for data.
    incompleteDataTime = -1;
    if (success) {
        if (preloaded)
            doTags(numFrames);
        else
            triggerClipEvent(kEventData);
    }
    callLoadListener();
    if (success) {
        if (!loadEventFired) {
            loadEventFired = true;
            triggerClipEvent(kEventLoad);
        }
        loaded = true;
        if (host && contentKind == kKindMovie && buffer())
            host->movieStreamCompleted(*this, buffer()->data, scriptLen);
    }
    if (loaderObject && !(host && host->invalidData)) {
        if (success) {
            loaderObject->onComplete();
            if (contentKind == kKindUnknown && loaderObject)
                loaderObject->onLoadFailed(ovrik::errors::kUnknownFileType);
        } else {
            loaderObject->onLoadFailed(opened ? ovrik::errors::kLoadNeverCompleted : ovrik::errors::kUrlNotFound);
        }
    } else if (!success && !loaderObject && splayer && rootObject) {
        // A root movie has no Loader: its own LoaderInfo hears of the failed stream.
        splayer->rootLoaderInfoIOError(static_cast<SObject*>(rootObject), ovrik::errors::kLoadNeverCompleted);
    }
}

void ScriptPlayer::callLoadListener()
{
    MovieHost* const owner = splayer;
    ScriptObject* const listener = loadListener ? loadListener->getScriptObject(true) : nullptr;
    if (!owner || !listener || owner->invalidData() || (host && (host->shuttingDown || host->invalidData)))
        return;
    // The listener hears of the movie's root clip, unless that clip is a script-3 object.
    auto* const root = static_cast<SObject*>(rootObject);
    ScriptAtom argument;
    argument.setUndefined();
    ScriptObject* const clip = root && !actionScript3 ? root->getScriptObject() : nullptr;
    if (clip)
        argument.setObject(clip);
    owner->stack().push(argument);
    ScriptAtom name;
    owner->scriptNames().makeName(name, "onLoad");
    owner->callMethod(listener, nullptr, name, 1);
    ScriptAtom result = owner->stack().pop();
    result.release();
}

// The ending of an older-engine data load: the text goes to an object's onData, or as
// variables into a clip, and the load is over.
void ScriptPlayer::completeDataLoad(bool success, int32_t version)
{
    // The collected data ends with a zero byte; the body always has one byte of room.
    if (buffer() && buffer()->data && scriptLen >= 0 && scriptLen <= m_bodyCapacity)
        const_cast<uint8_t*>(buffer()->data)[scriptLen] = 0;
    MovieHost* const owner = splayer;
    ScriptObject* const object = loadTarget.tag() == ScriptAtom::kObject ? loadTarget.object() : nullptr;
    SObject* clip = loadTarget.toSObject();
    const bool path = loadTarget.tag() == ScriptAtom::kString || loadTarget.tag() == ScriptAtom::kName;
    if (!clip && owner && path) {
        char* const text = loadTarget.toCString();
        auto* const base = owner->m_rootMovie ? static_cast<SObject*>(owner->m_rootMovie->rootObject) : nullptr;
        clip = base && text ? owner->clipAtPath(base, text) : nullptr;
        freeCString(text);
    }
    ScriptThread* timeline = clip ? static_cast<ScriptThread*>(clip->timeline.value()) : nullptr;
    if (!clip && owner && path) {
        char* const text = loadTarget.toCString();
        const int32_t level = levelOfPath(text, owner->version().rootCaseSensitive());
        freeCString(text);
        if (level >= 0) {
            ScriptPlayer* const movie = level == 0 && owner->m_rootMovie ? owner->m_rootMovie
                                                                          : MovieHost::findLevel(owner->loading().m_movieList, level);
            timeline = movie ? movie : placeholderLevel(level);
        }
    }

    if (object && !clip && owner) {
        ScriptAtom text;
        text.setUndefined();
        if (success) {
            char* const data = loadedText(false);
            if (data)
                text.setCString(*owner, data, version);
            freeCString(data);
        }
        owner->stack().push(text);
        ScriptAtom name;
        owner->scriptNames().makeName(name, "onData");
        if (owner->callMethod(object, nullptr, name, 1))
            owner->abortPendingActions(1);
        ScriptAtom result = owner->stack().pop();
        result.release();
    } else if (timeline) {
        char* const data = success ? loadedText(true) : nullptr;
        if (data && host)
            host->setUrlVariables(data, version, static_cast<ScriptObject*>(timeline->scriptObject), nullptr);
        freeCString(data);
        timeline->triggerClipEvent(kEventData);
        ScriptPlayer* const targetMovie = timeline->player;
        if (targetMovie && !targetMovie->actionScript3 && !targetMovie->loaded)
            timeline->triggerClipEvent(kEventLoad);
    }
    loadTarget.release();
    loadTarget.setUndefined();
    // The load is over: the movie goes once the stream's calls close.
    m_ended = true;
}

ScriptThread* ScriptPlayer::placeholderLevel(int32_t level)
{
    // Made as any level the player loads into is, bound to the stage and advanced.
    ScriptPlayer* const movie = splayer->prepareLevel(nullptr, level, true, false);
    if (!movie)
        return nullptr;
    // The new level talks to the same host as the load that made it (the player's).
    if (host)
        movie->host = host;
    if (!movie->placeRootObject())
        return movie;
    movie->setScriptObject(splayer->newScriptObject());
    if (auto* object = static_cast<ScriptObject*>(movie->scriptObject))
        object->setSecurityContext(securityContext);
    return movie;
}

void ScriptPlayer::streamEnded(bool success)
{
    const StreamCall call(*this);
    const int32_t version = swfVersion;
    accumulateMode = 0;
    if (loaded || m_ended)
        return;
    if (!success) {
        streamComplete(false, version);
        return;
    }
    if (accumulateLength > 0) {
        uint8_t* block = accumulateBlock;
        const int32_t blockLength = accumulateLength;
        accumulateBlock = nullptr;
        accumulateLength = 0;
        streamData(block, blockLength);
        Gelmo::systemFree(block);
    }
    if (deferredCompletion) {
        deferredCompletion = false;
        if (contentKind == kKindUnknown)
            streamOpened();
        streamComplete(true, version);
    }
}

// --- Helpers ---

SecurityContext* IntakeHost::securityContextFor(ScriptPlayer& movie, const std::string&, int32_t)
{
    return movie.securityContext;
}

bool ScriptPlayer::isAttachment() const
{
    return lowerCase(contentDisposition).find("attachment") != std::string::npos;
}

void ScriptPlayer::setResponseHeader(const std::string& name, const std::string& value)
{
    if (lowerCase(name) == "content-disposition")
        contentDisposition = value;
}

void ScriptPlayer::setResponseHeaders(const HttpHeaders& headers)
{
    if (!headers.hasHeaders()) {
        responseHeaders.reset();
        return;
    }
    responseHeaders = headers.text();
    std::string disposition;
    if (headers.getValues("Content-Disposition", disposition))
        setResponseHeader("Content-Disposition", disposition);
}

void ScriptPlayer::appendSniffData(const uint8_t* data, int32_t length)
{
    if (!sniffBuffer) {
        sniffLength = 0;
        const bool exact = expectedLength == -1
            || ((loadFlags & kLoadNeverPushed) && (loadFlags & kLoadHeaderStreaming));
        const int32_t capacity = exact ? length : std::max(expectedLength, length);
        sniffBuffer = allocateBytes(static_cast<size_t>(capacity));
        if (!sniffBuffer)
            return;
        sniffCapacity = capacity;
    } else if (static_cast<int64_t>(sniffLength) + length > sniffCapacity) {
        const int64_t capacity = static_cast<int64_t>(sniffLength) + std::max(length, sniffLength / 5);
        if (capacity > maxDeclaredLength)
            return;
        auto* grown = allocateBytes(static_cast<size_t>(capacity));
        if (!grown)
            return;
        std::memcpy(grown, sniffBuffer, static_cast<size_t>(sniffLength));
        Gelmo::systemFree(sniffBuffer);
        sniffBuffer = grown;
        sniffCapacity = static_cast<int32_t>(capacity);
    }
    std::memcpy(sniffBuffer + sniffLength, data, static_cast<size_t>(length));
    sniffLength += length;
}

void ScriptPlayer::freeSniffBuffer()
{
    Gelmo::systemFree(sniffBuffer);
    sniffBuffer = nullptr;
    sniffLength = 0;
    sniffCapacity = 0;
}

void ScriptPlayer::setBytesTotal(int32_t count)
{
    expectedLength = count;
    if (loaderObject)
        loaderObject->onBytesTotal(count);
    // An older-engine object loaded into hears the total as a hidden, fixed member.
    if (ScriptObject* const target = loadTarget.tag() == ScriptAtom::kObject ? loadTarget.object() : nullptr) {
        ScriptAtom total;
        total.setNumber(target->player(), double(std::max(count, 0)));
        target->setMemberByName("_bytesTotal", total, ScriptProperty::kFlagMask);
        total.release();
    }
}

void ScriptPlayer::reportProgress(int32_t count)
{
    if (loaderObject) {
        loaderObject->onBytesLoaded(count);
        return;
    }
    if (splayer)
        splayer->rootLoaderInfoProgress(static_cast<SObject*>(rootObject));
}

bool ScriptPlayer::isOnStage() const
{
    return splayer && splayer->rootOnStage(static_cast<SObject*>(rootObject));
}

void ScriptPlayer::notifyOpen()
{
    opened = true;
    if (loaderObject)
        loaderObject->onOpen();
}

bool ScriptPlayer::refuseCodeImport()
{
    if (!loaderObject || loaderObject->allowsCodeImport())
        return false;
    LoaderLink* loader = loaderObject;
    loader->releaseStream();
    loaderObject = nullptr;
    refusedMovie = true;
    if (loader->raisesRefusals() && host) {
        host->raiseSecurityError(host->apiLevel <= 667 ? ovrik::errors::kLoadBytesCodeNotPermitted
                                                       : ovrik::errors::kCodeImportNotAllowed);
    }
    loader->failWithSecurityError(ovrik::errors::kCodeImportNotAllowed);
    return true;
}

void ScriptPlayer::parseQueryString(const std::string& text, int32_t version)
{
    const size_t question = text.find('?');
    if (question == std::string::npos || !host)
        return;
    auto* const object = static_cast<ScriptObject*>(scriptObject);
    // The variables are set as the movie's own code would set them.
    std::optional<StrictModeManager> strictMode;
    if (splayer)
        strictMode.emplace(*splayer, object ? object->securityContext() : nullptr);
    setUrlVariables(text.substr(question + 1), version, host->useCodePage);
}

char* ScriptPlayer::loadedText(bool asVariables) const
{
    if (!buffer() || scriptLen <= 0)
        return nullptr;
    const uint8_t* data = buffer()->data;
    const size_t length = static_cast<size_t>(scriptLen);
    const bool bigEndian = length >= 2 && data[0] == 0xFE && data[1] == 0xFF;
    const bool littleEndian = length >= 2 && data[0] == 0xFF && data[1] == 0xFE;
    if (bigEndian || littleEndian) {
        // Whole units, then a terminating unit, whatever the parity of the length.
        const size_t padded = length + (length % 2 ? 3 : 2);
        auto* copy = static_cast<uint8_t*>(Gelmo::systemAlloc(padded, Gelmo::AllocFlags::Zero));
        std::memcpy(copy, data, length);
        char* text = utf16ToUTF8(reinterpret_cast<const char16_t*>(copy) + 1, bigEndian);
        Gelmo::systemFree(copy);
        return text;
    }
    if (length >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF)
        return duplicateChars(reinterpret_cast<const char*>(data) + 3, length - 3);
    if (!host || !host->useCodePage)
        return duplicateChars(reinterpret_cast<const char*>(data), length);

    // Text in the system code page. The caller ended the data with a zero byte; a copy
    // ends it here too, so the pieces never run past the data.
    char* const text = duplicateChars(reinterpret_cast<const char*>(data), length);
    std::string pieces;
    if (asVariables) {
        const int32_t version = splayer ? splayer->version().currentSwfVersion() : swfVersion;
        for (size_t at = 0; text[at];)
            at = host->encodeFormValue(text, at, pieces, version);
    } else {
        pieces.assign(text);
        host->codePageUsed = true;
    }
    freeCString(text);
    const std::string converted = Gelmo::codePageToUTF8(pieces, Gelmo::TextEncoding::PlatformDefault, false);
    return duplicateChars(converted.data(), converted.size());
}

} // namespace vello

namespace vello {

// --- Movie queries ---

bool ScriptPlayer::isAvm1Context() const
{
    if (splayer) {
        for (ScriptPlayer* movie = splayer->loading().m_movieList; movie; movie = movie->nextMovie) {
            if (movie != splayer->m_rootMovie
                && (movie->depth < kReservedDepthLow || movie->depth > kReservedDepthHigh))
                return true;
        }
    }
    if (isRootMovie())
        return false;
    if (redirected)
        return domainEnvironment == nullptr;
    if (depth != 0)
        return true;
    if (loadFlags & kLoadNoLoaderCheck)
        return false;
    return loaderObject == nullptr;
}

int32_t ScriptPlayer::tagStreamLength(const uint8_t* data, int32_t length)
{
    if (!data || length <= 0)
        return 0;
    SParser local;
    local.attachShared(
        CountedPtr<SParserBuffer>::adopt(SParserBuffer::create(data, length, static_cast<size_t>(length), false, nullptr)),
        0, length);
    for (;;) {
        const int32_t code = local.getTag(length);
        if (code == -2)
            raiseInvalidData();
        if (code < 0)
            return 0;
        local.setPos(local.tagEnd());
        if (code == 0)
            return local.pos();
    }
}

bool ScriptPlayer::stagePixelSize(int32_t& width, int32_t& height) const
{
    if (!headerParsed || depth != 0)
        return false;
    width = (frameSize.xmax - frameSize.xmin) / 20;
    height = (frameSize.ymax - frameSize.ymin) / 20;
    return true;
}

bool ScriptPlayer::usesSwf8() const
{
    // A movie answers for itself, not for the movie that holds its root display object.
    return swfVersion >= 8;
}

void* ScriptPlayer::playerglobalPool() const
{
    return splayer ? splayer->playerglobalPool() : nullptr;
}

void ScriptPlayer::createObjectTables()
{
    if (classBindings || !startAvm())
        return;
    Gelmo::GC* const gc = splayer->gc();
    classBindings = new (gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
        ClassBindingTables(splayer->avmCore(), ovrik::WeakKeyHashtable::create(gc, 2),
                           ovrik::WeakValueHashtable::create(gc, 2));
}

} // namespace vello
