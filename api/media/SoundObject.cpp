#include "api/media/SoundObject.h"

#include "api/media/SoundChannelObject.h"
#include "api/media/SoundURLStream.h"
#include "api/net/URLRequestObject.h"
#include "player/host/CorePlayer.h"
#include "player/host/UrlRequests.h"
#include "player/core/SCharacter.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/SoundPlayback.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "net/http/HttpHeaders.h"
#include "net/http/ResponseUrl.h"
#include "net/http/UrlResolution.h"
#include "net/http/UrlStreamSecurity.h"
#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityScopes.h"

#include "media/audio/ID3Reader.h"
#include "media/audio/Mp3FrameHeader.h"
#include "media/audio/SoundDecomp.h"
#include "media/audio/SoundMixKernels.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ByteArray.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/AvmCore.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/VTable.h"
#include "vm/abc/RecordText.h"

#include "memory/CriticalSection.h"
#include "memory/SystemAlloc.h"
#include "platform/Assert.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

namespace ovrik {

// ---- Transforms

ScriptObject* SoundTransformClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) SoundTransformObject(ivtable, prototype);
}

media::SoundXform soundTransformToXform(const SoundTransformObject& transform)
{
    media::SoundXform xform;
    xform.volume = AvmCore::doubleToInt32(transform.m_volume * 100);
    xform.ll = AvmCore::doubleToInt32(transform.m_leftToLeft * 100);
    xform.rl = AvmCore::doubleToInt32(transform.m_leftToRight * 100);
    xform.rr = AvmCore::doubleToInt32(transform.m_rightToRight * 100);
    xform.lr = AvmCore::doubleToInt32(transform.m_rightToLeft * 100);
    return xform;
}

void xformToSoundTransform(SoundTransformObject& transform, const media::SoundXform& xform)
{
    transform.m_volume = xform.volume / 100.0;
    transform.m_leftToLeft = xform.ll / 100.0;
    transform.m_leftToRight = xform.rl / 100.0;
    transform.m_rightToRight = xform.rr / 100.0;
    transform.m_rightToLeft = xform.lr / 100.0;
}

// ---- Sounds

namespace {

namespace pg = playerglobal;

constexpr int32_t kSoundCharacterKind = 5;
// The format codes `extract` decodes: SWF sound formats 0 to 6, 10 and 11.
constexpr uint32_t kExtractableFormats[] = {0, 16, 32, 48, 64, 80, 96, 160, 176};
constexpr double kFramesPerMillisecond = 44.1;
constexpr int32_t kOutputRate = 44'100;
constexpr double kSampleScale = 1.0 / 32'768;
// The ID3v2 texts are read as SWF 9 content reads them: an empty frame is empty.
constexpr int32_t kTagTextVersion = 9;
constexpr int32_t kAccessAllowed = 1;
constexpr int32_t kExactDomains = 1;
constexpr int32_t kSuperDomains = 2;
// A leading tag is looked for once more than its header's worth of bytes arrived.
constexpr int32_t kTagHeaderBytes = 12;

// ID3v2 frames named by ID3Info's own properties.
struct FrameProperty {
    const char* frameId;
    const char* property;
};
constexpr FrameProperty kFrameProperties[] = {
    {"TALB", "album"}, {"TCON", "genre"}, {"TPE1", "artist"}, {"TIT2", "songName"},
    {"TYER", "year"},  {"TRCK", "track"}, {"COMM", "comment"},
};

// NaN and negatives 0, the rest truncated and held to 64 bits.
uint64_t toUint64(double value)
{
    if (!(value > 0))
        return 0;
    if (value >= 18446744073709551615.0)
        return UINT64_MAX;
    return uint64_t(value);
}

const char* urlOf(const vello::SecurityContext* context)
{
    return context ? context->getUrl().m_url.c_str() : "";
}

} // namespace

ScriptObject* SoundClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    auto* toplevel = static_cast<PlayerToplevel*>(vtable()->toplevel());
    vello::SecurityContext* context = toplevel->getCurrentSecurityContext();
    vello::ScriptPlayer* movie = toplevel->getCurrentScriptPlayer();
    return new (gc(), ivtable) SoundObject(ivtable, prototype, context, movie);
}

SoundObject::SoundObject(VTable* vtable, ScriptObject* delegate, vello::SecurityContext* context,
                         vello::ScriptPlayer* movie)
    : EventDispatcherObject(vtable, delegate)
    , m_creatingContext(context)
    , m_creatingMovie(movie)
{
    m_sound.m_sampleCount = kUnknownSampleCount;
    m_sound.m_complete = true;
    m_sound.m_dataMayMove = true;
    m_sound.m_securityContext = context;
}

SoundObject::~SoundObject()
{
    detachStream();
    m_sound.setData(nullptr);
    m_sound.m_dataLength = 0;
    Gelmo::systemFree(std::exchange(m_loaded, nullptr));
    m_extractDecomp.reset();
    m_url.clear();
    m_sampleData.clear();
}

PlayerToplevel* SoundObject::playerToplevel() const
{
    return static_cast<PlayerToplevel*>(vtable()->toplevel());
}

vello::CorePlayer* SoundObject::corePlayer() const
{
    return static_cast<vello::CorePlayer*>(getCorePlayerOfObject(this));
}

// ---- The stream

void SoundObject::detachStream()
{
    if (SoundURLStream* const stream = m_stream)
        stream->closeStream();
    m_stream = nullptr;
    m_keepsClosedStream = false;
}

void SoundObject::streamClosed(bool kept)
{
    m_stream = nullptr;
    m_keepsClosedStream = kept;
}

void SoundObject::checkPlayable() const
{
    if (!hasData())
        ErrorClass::throwError(playerToplevel()->argumentErrorClass(), errors::kInvalidSound);
}

// ---- Natives

void SoundObject::_load(URLRequestObject* stream, bool checkPolicyFile, double bufferTime)
{
    PlayerToplevel* const toplevel = playerToplevel();
    if (hasData() || sampleData())
        playerCore()->throwPlayerError(toplevel->getPlayerClass(pg::cid::IllegalOperationError),
                                       errors::kCallOutOfSequence);
    if (!stream) {
        vello::SCharacter* const character = toplevel->findCharacterDefinition(vtable()->traits(), kSoundCharacterKind);
        const vello::SoundPlayback* const playback = vello::soundPlaybackOf(character);
        if (!playback)
            return;
        m_sound = playback->sound;
        m_bytesLoaded = uint32_t(m_sound.m_dataLength);
        m_bytesTotal = m_sound.m_dataLength;
        m_loadedFromUrl = false;
        m_sound.m_complete = true;
        auto* const definer = static_cast<vello::ScriptPlayer*>(character->movie);
        m_sound.m_securityContext = definer ? definer->securityContext : nullptr;
        return;
    }

    m_bufferTime = m_bufferTarget = bufferTime;
    detachStream();
    if (stream->digest())
        toplevel->throwIOError(errors::kDigestNotSupported);
    PlayerCodeContext* const calling = playerCore()->callingCodeContext();
    vello::SecurityContext* const context = calling ? calling->securityContext() : nullptr;
    if (!context)
        return;
    vello::CorePlayer* const player = corePlayer();
    {
        vello::UrlResolution url;
        stream->resolveURL(url);
        const int32_t verdict = player->urlRequests().filterUrlScheme(
            url.m_url.c_str(), context, vello::kAccessOlderSound, stream->checkMultipartPostData() != 0);
        if (verdict != vello::kUrlAllowed) {
            toplevel->throwSecurityErrorForReason(verdict, "Sound.load", urlOf(context), url.m_url.c_str());
            return;
        }
    }

    m_checkPolicyFile = checkPolicyFile;
    m_loadedFromUrl = true;
    m_sound.m_buffering = true;
    m_bytesUntilBufferCheck = kBufferCheckBytes;
    m_sound.m_complete = false;
    // The message queue owns the stream from its construction on.
    auto* const loading = new SoundURLStream(player->urlStreamOwner(), this);
    m_stream = loading;
    loading->m_requestingContext = context;
    try {
        stream->openStream(loading, vello::UrlStreamSecurity::kSameOrigin, context);
    } catch (...) {
        detachStream();
        throw;
    }
    requestUploadDecision();
}

SoundChannelObject* SoundObject::play(double startTime, int32_t loops, SoundTransformObject* sndTransform)
{
    PlayerToplevel* const toplevel = playerToplevel();
    int32_t loopsPassed = loops;
    if (!hasData() && hasEventListener(core()->internConstantString("sampleData"))) {
        if (!sampleData()) {
            setSampleData(static_cast<ByteArrayObject*>(toplevel->constructObject(toplevel->byteArrayClass(), "")));
            m_sound.m_buffering = true;
            m_sound.m_format = kScriptSoundFormat;
            m_sound.setData(nullptr);
            m_sound.m_complete = true;
            m_sound.m_dataLength = kUnknownSampleCount;
            loopsPassed = 0;
        }
    } else {
        checkPlayable();
    }
    auto* const channel =
        static_cast<SoundChannelObject*>(toplevel->constructObject(toplevel->getPlayerClass(pg::cid::SoundChannel), ""));
    if (!channel->play(this, m_loadedFromUrl, loopsPassed, startTime))
        return nullptr;
    if (sndTransform)
        channel->set_soundTransform(sndTransform);
    return channel;
}

void SoundObject::close()
{
    if (!m_stream && !m_keepsClosedStream)
        playerToplevel()->throwIOError(errors::kUrlStreamNotOpen);
    detachStream();
}

double SoundObject::extract(ByteArrayObject* target, double length, double startPosition)
{
    const uint32_t code = m_sound.formatCode();
    if (!target || !m_sound.m_data || !(length > 0)
        || std::find(std::begin(kExtractableFormats), std::end(kExtractableFormats), code) == std::end(kExtractableFormats))
        return 0;
    const int64_t start = startPosition < 0 ? m_extractPosition : int64_t(toUint64(startPosition));
    bool seek = start != m_extractPosition;
    if (!m_extractDecomp) {
        m_extractDecomp = corePlayer()->createSoundDecomp(code);
        if (!m_extractDecomp)
            return 0;
        seek = true;
    }
    if (seek) {
        m_extractDecomp->setSound(&m_sound, true, false);
        m_extractPosition = m_extractDecomp->decompress(nullptr, int32_t(uint32_t(uint64_t(start))));
    }

    // Each decoded frame is repeated up to 44,100 Hz.
    const int32_t shift = media::soundRateShift(m_sound.m_format);
    const int64_t wanted = int64_t(std::min<uint64_t>(toUint64(length), uint64_t(INT32_MAX))) >> shift;
    if (wanted <= 0)
        return 0;
    const bool sixteenBit = m_sound.is16Bit();
    const bool stereo = m_sound.isStereo();
    const auto* const bytes = reinterpret_cast<const uint8_t*>(m_extractBuffer);
    const auto sample = [&](int32_t frame, int32_t side) -> int32_t {
        const int32_t index = stereo ? frame * 2 + side : frame;
        return sixteenBit ? m_extractBuffer[index] : (int32_t(bytes[index]) - 128) * 256;
    };
    int64_t decoded = 0;
    while (decoded < wanted) {
        const int32_t asked = int32_t(std::min<int64_t>(kExtractFrames, wanted - decoded));
        const int32_t got = m_extractDecomp->decompress(m_extractBuffer, asked);
        if (got <= 0)
            break;
        m_extractPosition += got;
        for (int32_t frame = 0; frame < got; ++frame) {
            const float left = float(sample(frame, 0) * kSampleScale);
            const float right = float(sample(frame, 1) * kSampleScale);
            for (int32_t copy = 0; copy < (1 << shift); ++copy) {
                target->writeUnsignedInt(std::bit_cast<uint32_t>(left));
                target->writeUnsignedInt(std::bit_cast<uint32_t>(right));
            }
        }
        decoded += got;
    }
    return double(decoded << shift);
}

bool SoundObject::get_isURLInaccessible()
{
    vello::SecurityContext* const current = playerToplevel()->getCurrentSecurityContext();
    auto* const own = static_cast<vello::SecurityContext*>(const_cast<void*>(m_sound.m_securityContext));
    if (!own || !current)
        return true;
    if (current == own || current->getAccessStatus(own) == kAccessAllowed)
        return false;
    return m_redirected;
}

String* SoundObject::get_url()
{
    if (!get_isURLInaccessible())
        return m_url.value();
    AvmCore* const avmCore = core();
    String* const url = m_url.value();
    vello::UrlResolution record;
    record.resolveRelative(url ? utf8Of(url).c_str() : "", nullptr, false);
    vello::UrlResolution root;
    if (record.getSiteRoot(root))
        return avmCore->newStringUTF8(root.m_url.c_str());
    return avmCore->strings().emptyString();
}

double SoundObject::get_length()
{
    const int32_t count = m_sound.m_sampleCount;
    if (count != kUnknownSampleCount) {
        if (m_streamSampleRate != 0)
            return count * 1000.0 / kOutputRate;
        return double(int64_t(count) << media::soundRateShift(m_sound.m_format)) / kFramesPerMillisecond;
    }
    if (m_sound.m_format == 0 || m_sound.m_complete)
        return 0;
    const int32_t counted = countLoadedSamples();
    if (corePlayer()->version().currentSwfVersion() >= kLengthAt44kVersion)
        return counted / kFramesPerMillisecond;
    return m_streamSampleRate > 0 ? counted * 1000.0 / m_streamSampleRate : 0;
}

ScriptObject* SoundObject::get_id3()
{
    PlayerToplevel* const toplevel = playerToplevel();
    ScriptObject* const info = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::ID3Info), "");
    checkReadAccess("Sound.id3");
    if (!m_sound.m_data || m_sound.formatCode() != media::kSoundMp3)
        return info;
    readTrailerTags(info);
    readLeadingTags(info);
    return info;
}

void SoundObject::checkReadAccess(const char* api)
{
    PlayerCodeContext* const calling = playerCore()->callingCodeContext();
    vello::SecurityContext* const current = calling ? calling->securityContext() : nullptr;
    auto* const own = static_cast<vello::SecurityContext*>(const_cast<void*>(m_sound.m_securityContext));
    if (!current || !own || current == own)
        return;
    const int32_t status = current->getAccessStatus(own);
    if (status != kAccessAllowed) {
        String* const url = m_url.value();
        playerToplevel()->throwSecurityErrorForReason(status, api, urlOf(current), url ? utf8Of(url).c_str() : "");
    }
}

void SoundObject::readTrailerTags(ScriptObject* info)
{
    if (!m_sound.m_complete)
        return;
    const std::optional<media::ID3V1Tag> tag = media::readID3V1(m_loaded, m_loadedBytes);
    if (!tag)
        return;
    PlayerToplevel* const toplevel = playerToplevel();
    AvmCore* const avmCore = core();
    const auto set = [&](const char* name, const std::string& text) {
        toplevel->setPublicProperty(info, avmCore->internConstantString(name), stringAtom(avmCore->newStringUTF8(text.c_str())));
    };
    set("songName", tag->songName);
    set("artist", tag->artist);
    set("album", tag->album);
    set("year", tag->year);
    set("comment", tag->comment);
    if (tag->track)
        set("track", std::to_string(*tag->track));
    set("genre", std::to_string(tag->genre));
}

void SoundObject::readLeadingTags(ScriptObject* info)
{
    media::ID3V2 reader;
    if (reader.parseHeader(m_loaded, m_loadedBytes) <= 0)
        return;
    PlayerToplevel* const toplevel = playerToplevel();
    AvmCore* const avmCore = core();
    ArrayObject* comments = nullptr;
    const char* id = nullptr;
    const char* text = nullptr;
    while (reader.nextFrame(id, text, kTagTextVersion)) {
        const Atom value = stringAtom(avmCore->newStringUTF8(text ? text : ""));
        for (const FrameProperty& row : kFrameProperties) {
            if (std::strcmp(row.frameId, id) == 0)
                toplevel->setPublicProperty(info, avmCore->internConstantString(row.property), value);
        }
        if (std::strcmp(id, "COMM") == 0) {
            if (!comments)
                comments = static_cast<ArrayClass*>(toplevel->arrayClass())->newArray();
            comments->push(&value, 1);
        } else {
            toplevel->setPublicProperty(info, avmCore->internStringLatin1(id), value);
        }
    }
    if (comments)
        toplevel->setPublicProperty(info, avmCore->internConstantString("COMM"), comments->atom());
}

// ---- Loading: the security steps

vello::SecurityCallbackData* SoundObject::newDecision(void (*completion)(vello::SecurityCallbackData&, int32_t))
{
    SoundURLStream* const stream = m_stream;
    vello::SecurityContext* const context = stream->m_requestingContext;
    const std::string target = stream->m_requestUrl.m_url.c_str();
    auto* const decision = new vello::SecurityCallbackData(
        *corePlayer(), context, completion, urlOf(context), target.c_str(),
        context ? context->getOriginUrl().m_url.c_str() : "", vello::withoutQuery(target).c_str(),
        context && context->usesExactDomainMatch() ? kExactDomains : kSuperDomains, false, false);
    decision->m_clientId = stream->clientId;
    return decision;
}

SoundObject* SoundObject::findForCallback(vello::SecurityCallbackData& decision)
{
    auto& player = static_cast<vello::CorePlayer&>(*decision.m_player);
    vello::NetworkASync* const client = player.messageManager().findClient(decision.m_clientId);
    auto* const stream = dynamic_cast<SoundURLStream*>(client ? client->asUrlStream() : nullptr);
    SoundObject* const sound = stream ? stream->sound() : nullptr;
    return sound && sound->stream() == stream ? sound : nullptr;
}

void SoundObject::requestUploadDecision()
{
    if (!m_stream)
        return;
    if (!m_stream->checkMultipartPost())
        return requestHeadersDecision();
    // The decision may come at once, and the record is gone when it has come.
    corePlayer()->checkSecureLoad(*newDecision(&SoundObject::onUploadDecision));
}

void SoundObject::onUploadDecision(vello::SecurityCallbackData& decision, int32_t allowed)
{
    const Gelmo::RCPtr<SoundObject> sound = findForCallback(decision);
    if (!sound)
        return;
    if (allowed == kAccessAllowed)
        return sound->requestHeadersDecision();
    sound->detachStream();
    sound->dispatchLoadSecurityError(errors::kSandboxUploadDenied, decision.m_context, decision.m_targetUrl.c_str());
}

void SoundObject::requestHeadersDecision()
{
    if (!m_stream)
        return;
    const vello::HttpHeaders headers(m_stream->m_requestHeaderText.c_str(), vello::HttpHeaders::kAfterFirstLine);
    if (!headers.hasHeaders())
        return requestPolicyFileDecision();
    vello::SecurityCallbackData* const decision = newDecision(&SoundObject::onHeadersDecision);
    decision->m_wantsHeaders = true;
    decision->m_headerList = headers.getHeaderList();
    corePlayer()->checkSecureLoad(*decision);
}

void SoundObject::onHeadersDecision(vello::SecurityCallbackData& decision, int32_t allowed)
{
    const Gelmo::RCPtr<SoundObject> sound = findForCallback(decision);
    if (!sound)
        return;
    if (allowed == kAccessAllowed)
        return sound->requestPolicyFileDecision();
    sound->detachStream();
    sound->dispatchLoadSecurityError(errors::kSandboxHeadersDenied, decision.m_context, decision.m_targetUrl.c_str());
}

void SoundObject::requestPolicyFileDecision()
{
    if (!m_stream)
        return;
    if (!m_checkPolicyFile)
        return startStream();
    vello::SecurityCallbackData* const decision = newDecision(&SoundObject::onPolicyFileDecision);
    decision->m_wantsData = true;
    corePlayer()->checkSecureLoad(*decision);
}

// The policy file only tells whether the data may be read later; the load goes on.
void SoundObject::onPolicyFileDecision(vello::SecurityCallbackData& decision, int32_t)
{
    if (const Gelmo::RCPtr<SoundObject> sound = findForCallback(decision))
        sound->startStream();
}

void SoundObject::startStream()
{
    // A start that fails has ended the load already, with its "ioError".
    if (SoundURLStream* const stream = m_stream)
        stream->startLoad();
}

// ---- Loading: the data

void SoundObject::appendData(const uint8_t* bytes, int32_t count)
{
    if (count < 1)
        return;
    int64_t capacity = m_loadedCapacity > 0 ? m_loadedCapacity : kFirstBufferBytes;
    while (m_loadedBytes + int64_t(count) > capacity)
        capacity *= 2;
    if (capacity > INT32_MAX)
        TARMO_FATAL("a loaded sound outgrew 2 GiB");
    uint8_t* const grown = capacity != m_loadedCapacity ? static_cast<uint8_t*>(Gelmo::systemAlloc(size_t(capacity))) : nullptr;
    {
        // The mixer may be reading the data.
        const Gelmo::CriticalSectionGuard guard(*corePlayer()->globalSoundLock());
        if (grown) {
            if (m_loadedBytes > 0)
                std::memcpy(grown, m_loaded, size_t(m_loadedBytes));
            Gelmo::systemFree(std::exchange(m_loaded, grown));
            m_loadedCapacity = int32_t(capacity);
            if (m_sound.m_data)
                m_sound.setData(m_loaded + m_dataStart);
        }
        std::memcpy(m_loaded + m_loadedBytes, bytes, size_t(count));
        m_loadedBytes += count;
        m_bytesUntilBufferCheck -= count;
        if (m_sound.m_data)
            m_sound.m_dataLength = m_loadedBytes - m_dataStart;
    }
    applyBufferingRule();
    bool id3Due = false;
    if (m_sound.m_format == 0)
        detectFormat(id3Due);
    if (id3Due)
        dispatchSimpleEvent(core()->internConstantString("id3"), false, false);
}

void SoundObject::applyBufferingRule()
{
    if (!m_sound.m_buffering) {
        m_bytesUntilBufferCheck = kBufferCheckBytes;
        m_bufferTarget = get_length() + m_bufferTime;
        return;
    }
    if (m_bytesUntilBufferCheck > 0)
        return;
    // Below the target the check repeats on every chunk.
    const double length = get_length();
    if (length < m_bufferTarget)
        return;
    m_sound.m_buffering = false;
    m_bytesUntilBufferCheck = kBufferCheckBytes;
    m_bufferTarget = length + m_bufferTime;
}

void SoundObject::detectFormat(bool& id3Due)
{
    if (m_loadedBytes <= kTagHeaderBytes)
        return;
    media::ID3V2 tag;
    const int32_t tagSize = tag.parseHeader(m_loaded, m_loadedBytes);
    if (tagSize == 0)
        return;
    if (tagSize > 0) {
        // Announced once, with the chunk that completes the tag.
        id3Due = m_dataStart != tagSize && tag.majorVersion() > 2;
        m_dataStart = m_scanPosition = tagSize;
        m_scannedSamples = 0;
    }
    for (int32_t at = m_dataStart; at <= m_loadedBytes - 4; ++at) {
        media::Mp3FrameInfo info;
        if (!media::parseMp3FrameHeader(m_loaded + at, info))
            continue;
        m_streamSampleRate = info.m_sampleRate;
        const Gelmo::CriticalSectionGuard guard(*corePlayer()->globalSoundLock());
        m_sound.m_format = kLoadedMp3Format;
        m_sound.setData(m_loaded + m_dataStart);
        m_sound.m_dataLength = m_loadedBytes - m_dataStart;
        return;
    }
}

int32_t SoundObject::countLoadedSamples()
{
    if (!m_loaded)
        return 0;
    while (m_scanPosition <= m_loadedBytes - 4) {
        media::Mp3FrameInfo info;
        if (media::parseMp3FrameHeader(m_loaded + m_scanPosition, info)) {
            m_scannedSamples = int32_t(std::min<int64_t>(int64_t(m_scannedSamples) + info.m_samplesPerFrame, INT32_MAX));
            m_scanPosition += std::max(info.frameBytes(), 1);
        } else {
            ++m_scanPosition;
        }
    }
    if (m_streamSampleRate == kOutputRate || m_streamSampleRate <= 0)
        return m_scannedSamples;
    const double scaled = std::ceil(double(m_scannedSamples) * kOutputRate / m_streamSampleRate);
    return int32_t(std::min<int64_t>(std::llround(scaled), INT32_MAX));
}

void SoundObject::onLoadComplete()
{
    const int32_t counted = countLoadedSamples();
    {
        const Gelmo::CriticalSectionGuard guard(*corePlayer()->globalSoundLock());
        m_sound.m_complete = true;
        if (counted != 0)
            m_sound.m_sampleCount = counted;
    }
    if (media::endsWithID3V1(m_loaded, m_loadedBytes))
        dispatchSimpleEvent(core()->internConstantString("id3"), false, false);
    dispatchSimpleEvent(core()->internConstantString("complete"), false, false);
}

// ---- Loading: the events

void SoundObject::dispatchProgress()
{
    dispatchProgressEvent(core()->internConstantString("progress"), false, false, m_bytesLoaded,
                          uint64_t(std::max(m_bytesTotal, 0)));
}

void SoundObject::dispatchStreamError(const char* requestUrl)
{
    dispatchIOErrorEvent(core()->internConstantString("ioError"), false, false, errors::kStreamError,
                         core()->newStringUTF8(requestUrl));
}

void SoundObject::dispatchLoadSecurityError(int32_t errorId, vello::SecurityContext* requesting, const char* url)
{
    AvmCore* const avmCore = core();
    const char* const origin = requesting ? requesting->getOriginUrl().m_url.c_str() : "";
    dispatchSecurityErrorEvent(errorId, avmCore->newStringUTF8(origin), avmCore->newStringUTF8(url));
}

} // namespace ovrik
