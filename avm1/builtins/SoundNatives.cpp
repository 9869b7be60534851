// Id 500: the older engine's Sound over its native record, and the ID3 notification.
#include "avm1/builtins/SoundNatives.h"

#include "avm1/builtins/LoadDecisions.h"
#include "media/audio/ID3Reader.h"
#include "net/http/security/PlayerSecurity.h"
#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityScopes.h"
#include "player/core/CString.h"
#include "player/core/SCharacter.h"
#include "player/host/CorePlayer.h"
#include "player/host/PlayerIntakeHost.h"
#include "player/host/SoundLoaders.h"
#include "player/host/UrlRequests.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/movie/SoundStream.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/NativeTable.h"
#include "player/script2/ScriptPaths.h"
#include "player/sound/ScriptSoundObject.h"
#include "player/sound/SoundMix.h"

#include "memory/CriticalSection.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vello {

namespace {

constexpr uint32_t kSoundFamily = 500;

enum SoundIndex : uint32_t {
    kGetPan = 0,
    kGetTransform = 1,
    kGetVolume = 2,
    kSetPan = 3,
    kSetTransform = 4,
    kSetVolume = 5,
    kStop = 6,
    kAttachSound = 7,
    kStart = 8,
    kGetDuration = 9,
    kSetDuration = 10,
    kGetPosition = 11,
    kSetPosition = 12,
    kLoadSound = 13,
    kGetBytesLoaded = 14,
    kGetBytesTotal = 15,
    kSoundsInaccessible = 16,
    kConstruct = 17,
    kGetCheckPolicyFile = 18,
    kSetCheckPolicyFile = 19,
    kGetId3 = 32,
    kSetId3 = 33,
};

// The native data kind of a Sound object's record.
constexpr uint8_t kSoundRecordKind = 9;
// The request kinds of a sound load, streamed or whole.
constexpr uint32_t kStreamedSoundRequest = 0x1900;
constexpr uint32_t kWholeSoundRequest = 0x1100;
constexpr double kMixRate = 44100.0;
constexpr uint32_t kMp3Format = 0x20;

// The record is the object as the channels it starts see it: they tell it their end and
// keep its position, and forget it before it is freed.
struct SoundRecord final : ScriptSoundObject {
    CountedPtr<SoundLoaders::Owner> owner;
    ScriptObject* self = nullptr;
    std::string targetPath;
    int32_t soundId = -1;
    int32_t loaderId = -1;
    // The trailer of a streamed sound, and its ID3v2 tag as it arrives: complete once it
    // holds `id3v2Size` bytes.
    std::unique_ptr<std::array<uint8_t, media::ID3V1Tag::kBytes>> id3v1;
    std::vector<uint8_t> id3v2;
    int32_t id3v2Size = -1;
    bool id3v2Reported = false;
    uint8_t flag = 1;
    bool checkPolicyFile = false;

    CorePlayer* player() const { return owner ? owner->player : nullptr; }
    void soundComplete() override
    {
        if (CorePlayer* const host = player(); host && self)
            host->callMethodByName(self, "onSoundComplete", nullptr, 0);
    }
    bool id3v2Complete() const { return id3v2Size > 0 && int32_t(id3v2.size()) == id3v2Size; }
    void dropId3()
    {
        id3v1.reset();
        id3v2.clear();
        id3v2Size = -1;
        id3v2Reported = false;
    }
};

// The movie of a loader that goes: out of the player's list, its playing flag cleared,
// its media stopped and its load ended; the collector takes it once nothing else holds it.
void endLoader(CorePlayer& player, int32_t loaderId)
{
    ScriptPlayer* const movie = player.m_soundLoaders ? player.m_soundLoaders->remove(loaderId) : nullptr;
    if (!movie)
        return;
    movie->flags &= uint16_t(~DisplayTimeline::kPlaying);
    movie->resetMedia();
    movie->releaseUrlStream();
}

void freeRecord(uintptr_t data)
{
    auto* const record = reinterpret_cast<SoundRecord*>(data);
    if (CorePlayer* const player = record->player()) {
        // No channel keeps a pointer to the record past this point.
        if (CoreSoundMix* const mixer = player->timelineSoundMix(false))
            mixer->forgetSoundObject(record);
        player->forgetCompletedSoundObject(record);
        endLoader(*player, record->loaderId);
    }
    delete record;
}

SoundRecord* recordOf(ScriptObject* object)
{
    if (!object || object->type() != ScriptObject::kTypeSound)
        return nullptr;
    const ScriptObjectNativeRecord* const native = object->nativeRecord();
    if (!native || native->m_nativeKind != kSoundRecordKind)
        return nullptr;
    return reinterpret_cast<SoundRecord*>(native->m_nativeData);
}

// The live movie of the player's sound loader with `id`, or null.
ScriptPlayer* findSoundLoader(CorePlayer& player, int32_t id)
{
    return id >= 0 && player.m_soundLoaders ? player.m_soundLoaders->find(id) : nullptr;
}

bool isStreaming(const ScriptPlayer& loader)
{
    return (loader.loadFlags & ScriptPlayer::kLoadHeaderStreaming) != 0;
}

// A loader's measures: its duration in milliseconds (streamed: the frames wrapped so
// far), its mean frame duration and its frame count.
double loaderDuration(const ScriptPlayer& loader)
{
    return loader.mp3Stream ? loader.mp3Stream->totalDuration : 0;
}
double loaderFrameDuration(const ScriptPlayer& loader)
{
    return loader.mp3Stream ? loader.mp3Stream->averageFrameDuration : 0;
}
int32_t loaderFrameCount(const ScriptPlayer& loader)
{
    return loader.mp3Stream ? loader.mp3Stream->framesWrapped : 0;
}

ScriptAtom word(ScriptObject* object)
{
    return ScriptAtom::fromWord(uintptr_t(object) | ScriptAtom::kObject);
}

int32_t truncated(double value)
{
    if (!std::isfinite(value))
        return 0;
    return int32_t(std::trunc(value));
}

// Volume, ll, lr, rl, rr of the call's transform: the target's stream or the player's.
struct Transform {
    int32_t* values = nullptr;
    Gelmo::CriticalSection* lock = nullptr;
};

// What every call but the constructor works on.
struct Call {
    CorePlayer& player;
    NativeCallInfo& info;
    ScriptObject* self;
    SoundRecord& record;
    double number1 = 0;
    double number2 = 0;
    ScriptThread* target = nullptr;
    // The movie of the object's live sound loader.
    ScriptPlayer* loader = nullptr;
    SecurityContext* context = nullptr;
    Transform transform;
};

ScriptThread* rootTimeline(CorePlayer& player)
{
    return player.m_rootMovie;
}

// The timeline a sound plays on: the loader's movie (whose sound it loaded), else the
// target clip's, else the root movie's.
ScriptThread* soundTimeline(const Call& call)
{
    if (call.loader)
        return call.loader;
    return call.target ? call.target : rootTimeline(call.player);
}

// The movie a sound id is looked up in: the loader's, the target's, else the root movie.
ScriptPlayer* soundMovie(const Call& call)
{
    ScriptThread* const timeline = soundTimeline(call);
    return timeline ? timeline->player : nullptr;
}

SCharacter* soundCharacter(const Call& call)
{
    ScriptPlayer* const movie = soundMovie(call);
    if (!movie || call.record.soundId < 0 || call.record.soundId > 0xFFFF)
        return nullptr;
    SCharacter* const character = movie->findCharacter(uint16_t(call.record.soundId));
    return character && character->type == CharacterType::Sound ? character : nullptr;
}

bool isMp3WithData(const SCharacter* character)
{
    return character && (character->area.sound.format & 0xF0) == kMp3Format && character->area.sound.samples
           && character->area.sound.samplesLength >= media::ID3V1Tag::kBytes;
}

void setNumber(CorePlayer& player, ScriptObject* object, const char* name, double value)
{
    ScriptAtom number;
    number.setNumber(player, value);
    object->setMemberByName(name, number, 0);
    number.release();
}

void setText(CorePlayer& player, ScriptObject* object, const char* name, const std::string& text)
{
    ScriptAtom value;
    value.setCString(player, text.c_str(), player.version().currentSwfVersion());
    object->setMemberByName(name, value, 0);
    value.release();
}

// "duration" and "position" pairs and the "id3" getter on the prototype, once.
void soundProperty(Script2Host& player, ScriptObject* self, uintptr_t selector);
void installProperties(CorePlayer& player, ScriptObject* self, bool withId3)
{
    self->addNativeProperties("duration\0position\0", &soundProperty, kGetDuration);
    ScriptObject* const prototype = self->getPrototype();
    if (withId3 && prototype && !prototype->findMemberByName("id3"))
        prototype->addPropertyByName("id3", &soundProperty, kGetId3, kSetId3, 0);
    (void)player;
}

// ---- Transforms.

int32_t readPan(const int32_t* t)
{
    const int32_t ll = t[1];
    const int32_t rr = t[4];
    if (ll == 100)
        return rr == 100 ? 0 : std::abs(rr) - 100;
    return 100 - std::abs(ll);
}

void getTransform(Call& call)
{
    ScriptObject* const object = call.player.newScriptObject();
    call.info.m_result = word(object);
    const int32_t* const t = call.transform.values;
    setNumber(call.player, object, "ll", t[1]);
    setNumber(call.player, object, "lr", t[2]);
    setNumber(call.player, object, "rr", t[4]);
    setNumber(call.player, object, "rl", t[3]);
}

void setTransform(Call& call)
{
    if (call.info.m_argc < 1)
        return;
    ScriptObject* const object = call.player.scriptConversions().toObject(call.info.m_argv[0]);
    if (!object)
        return;
    static constexpr std::pair<const char*, int> kMembers[] = {{"ll", 1}, {"lr", 2}, {"rr", 4}, {"rl", 3}};
    for (const auto& [name, slot] : kMembers) {
        ScriptAtom value;
        if (!call.player.scriptLookup().getPropertyByName(object, name, value, 0, nullptr))
            continue;
        const ScriptAtom unboxed = value.unboxed();
        call.transform.values[slot] = unboxed.tag() == ScriptAtom::kInteger
                                          ? unboxed.intValue()
                                          : int32_t(CorePlayer::toUint32(call.player.scriptConversions().toNumber(value)));
        value.release();
    }
}

// ---- Stop, attach, start.

void stop(Call& call)
{
    std::string name;
    const bool named = call.info.m_argc >= 1;
    if (named) {
        const OwnedCString text(call.player.scriptConversions().toString(call.info.m_argv[0]));
        name = text ? text.get() : "";
    }
    CoreSoundMix* const mixer = call.player.globalSoundMix(false);
    if (call.loader)
        call.loader->flags &= uint16_t(~DisplayTimeline::kPlaying);
    if (!call.target) {
        if (!mixer)
            return;
        if (!named)
            mixer->stopAccessibleChannels(call.player.security().currentContext(), &call.player);
        else if (ScriptThread* const root = rootTimeline(call.player))
            mixer->stopTimelineSounds(root->soundFace(), name.c_str());
        return;
    }
    if (!named)
        call.target->stopStreamSound();
    if (mixer)
        mixer->stopTimelineSounds(call.target->soundFace(), named ? name.c_str() : nullptr);
}

void notifyWithoutData(Call& call)
{
    notifySoundId3(call.player, call.self, nullptr, 0, kSoundId3NoData);
}

void attachSound(Call& call)
{
    if (call.info.m_argc < 1)
        return;
    ScriptThread* const timeline = soundTimeline(call);
    const OwnedCString name(call.player.scriptConversions().toString(call.info.m_argv[0]));
    SCharacter* const character = timeline && name ? timeline->findExportedCharacter(name.get()) : nullptr;
    if (!character)
        return;
    call.record.soundId = character->id;
    installProperties(call.player, call.self, true);
    notifyWithoutData(call);
}

void start(Call& call)
{
    if (call.record.soundId < 0)
        return;
    ScriptPlayer* const loader = call.loader;
    const double frameDuration = loader ? loaderFrameDuration(*loader) : 0;
    if (loader && isStreaming(*loader)) {
        // A streamed sound seeks its movie to the frame of the offset and plays.
        if (frameDuration == 0)
            return;
        const int32_t last = std::max(loaderFrameCount(*loader) - 1, 0);
        const int32_t frame =
            std::clamp(int32_t(std::trunc(call.number1 * 1000.0 / frameDuration)) - 1, 0, last);
        const int32_t samples = frame == 0 ? 0 : int32_t(std::trunc((frame + 1) * frameDuration * kMixRate / 1000.0));
        call.record.position = samples;
        call.self->setSoundPosition(samples);
        loader->seekFrame(frame);
        loader->play(false);
        return;
    }
    if (ScriptThread* const timeline = soundTimeline(call))
        timeline->startSound(nullptr, &call.record, call.record.soundId, call.number1, truncated(call.number2));
}

void duration(Call& call)
{
    if (call.record.soundId < 0)
        return;
    const SCharacter* const character = soundCharacter(call);
    if (!character) {
        if (call.loader)
            call.info.m_result.setNumber(call.player, std::trunc(loaderDuration(*call.loader) + 0.5));
        return;
    }
    const int32_t rateCode = (character->area.sound.format >> 2) & 3;
    const double samples = double(uint64_t(character->area.sound.sampleCount) << (3 - rateCode));
    call.info.m_result.setNumber(call.player, std::trunc(samples * 1000.0 / kMixRate + 0.5));
}

void position(Call& call)
{
    if (call.record.soundId < 0 || (!call.loader && !soundCharacter(call)))
        return;
    // The channel that plays the sound keeps the record's position current.
    double milliseconds = std::trunc(double(call.record.position) / kMixRate * 1000.0 + 0.5);
    if (call.loader) {
        const double known = loaderDuration(*call.loader);
        if (known > 0 && known < milliseconds)
            milliseconds = std::trunc(known + 0.5);
    }
    call.info.m_result.setNumber(call.player, milliseconds);
}

void bytesLoaded(Call& call)
{
    const ScriptPlayer* const loader = call.loader;
    if (!loader)
        return;
    const int32_t received = loader->totalBytesReceived;
    const int32_t parsed = loader->scriptLen;
    const int32_t loaded = received <= 0 ? parsed : std::max(received, parsed);
    const int32_t total = std::max(loader->expectedLength, 0);
    call.info.m_result.setNumber(call.player, total > 0 && loaded <= total ? loaded : total);
}

void bytesTotal(Call& call)
{
    if (call.loader && call.loader->expectedLength > 0)
        call.info.m_result.setNumber(call.player, call.loader->expectedLength);
}

// ---- URL loads.

void loadSound(Call& call)
{
    if (call.info.m_argc < 1)
        return;
    CorePlayer& player = call.player;
    const OwnedCString url(player.scriptConversions().toString(call.info.m_argv[0]));
    call.record.soundId = 1;
    const bool streaming = call.info.m_argc == 2 && player.scriptConversions().toBoolean(call.info.m_argv[1]);
    const uint32_t flags = streaming ? kStreamedSoundRequest : kWholeSoundRequest;
    if (call.record.loaderId >= 0) {
        endLoader(player, call.record.loaderId);
        call.record.dropId3();
    }
    call.record.loaderId = player.soundLoaders().add(call.self, &call.record);
    installProperties(player, call.self, true);
    notifyWithoutData(call);

    SecurityContext* const context = player.security().currentContext();
    const char* const text = url ? url.get() : "";
    if (!context || player.urlRequests().filterUrlScheme(text, context, kAccessOlderSound, false) != kUrlAllowed) {
        ScriptAtom refused;
        refused.setBoolean(false);
        player.callMethodByName(call.self, "onLoad", &refused, 1);
        return;
    }
    auto request = std::make_unique<URLRequest>(player);
    request->url = text;
    request->flags = flags;
    request->setTargetObject(call.self);
    request->setSecurityContext(context);
    if (call.record.checkPolicyFile) {
        const std::string resolved = player.urlRequests().resolveUrlTextAgainstOrigin(text, context);
        auto* const decision = new PendingLoad(player, context, &onSoundLoadDecision, context->getUrl().m_url.c_str(),
                                               resolved.c_str(), text, "", 1, true, false);
        decision->m_corePlayer = &player;
        decision->m_request = std::move(request);
        player.checkSecureLoad(*decision);
        return;
    }
    openSoundStream(player, text, call.self, request.get(), context);
}

// ---- ID3.

void readId3V1(CorePlayer& player, ScriptObject*& result, const uint8_t* trailer)
{
    const std::optional<media::ID3V1Tag> tag = media::readID3V1(trailer, media::ID3V1Tag::kBytes);
    if (!tag)
        return;
    if (!result)
        result = player.newScriptObject();
    setText(player, result, "songname", tag->songName);
    setText(player, result, "artist", tag->artist);
    setText(player, result, "album", tag->album);
    setText(player, result, "year", tag->year);
    setText(player, result, "comment", tag->comment);
    if (tag->track)
        setText(player, result, "track", std::to_string(*tag->track));
    setText(player, result, "genre", std::to_string(tag->genre));
}

void readId3V2(CorePlayer& player, ScriptObject*& result, const uint8_t* data, int32_t length)
{
    media::ID3V2 reader;
    if (reader.parseHeader(data, length) <= 0 || reader.majorVersion() <= 2)
        return;
    if (!result)
        result = player.newScriptObject();
    static constexpr std::pair<const char*, const char*> kNamed[] = {
        {"TALB", "album"}, {"TCON", "genre"}, {"TPE1", "artist"}, {"TIT2", "songname"},
        {"TYER", "year"},  {"TRCK", "track"}, {"COMM", "comment"},
    };
    const char* id = nullptr;
    const char* text = nullptr;
    while (reader.nextFrame(id, text, player.version().currentSwfVersion())) {
        const std::string frame(id, 4);
        const std::string value = text ? text : "";
        const char* named = nullptr;
        for (const auto& [frameId, name] : kNamed) {
            if (frame == frameId)
                named = name;
        }
        if (named)
            setText(player, result, named, value);
        if (frame == "COMM") {
            // Every comment also goes into the array named by the frame's id.
            ScriptAtom existing;
            ScriptObject* list = nullptr;
            if (player.scriptLookup().getPropertyByName(result, "COMM", existing, 0, nullptr))
                list = existing.unboxed().tag() == ScriptAtom::kObject ? existing.unboxed().object() : nullptr;
            existing.release();
            if (!list) {
                list = player.newArray(0);
                result->setMemberByName("COMM", word(list), 0);
            }
            setText(player, list, std::to_string(list->getLength()).c_str(), value);
        } else if (!named || frame != "TCON") {
            setText(player, result, frame.c_str(), value);
        }
    }
}

void id3(Call& call)
{
    if (call.record.soundId == 0 || call.record.soundId < 0)
        return;
    SCharacter* const character = soundCharacter(call);
    if (!character && !call.record.id3v1 && !call.record.id3v2Complete())
        return;
    ScriptPlayer* const movie = soundMovie(call);
    SecurityContext* const caller = call.player.security().currentContext();
    if (call.loader || call.target) {
        // A refusal reaches an attached debugger.
        const ScopedSecurityWarnings warn(call.player, true);
        if (movie && caller && caller->getAccessStatus(movie->securityContext) != 1)
            return;
    }
    ScriptObject* result = nullptr;
    const bool mp3 = isMp3WithData(character);
    if (call.record.id3v1)
        readId3V1(call.player, result, call.record.id3v1->data());
    else if (mp3 && media::endsWithID3V1(character->area.sound.samples, character->area.sound.samplesLength))
        readId3V1(call.player, result,
                  character->area.sound.samples + character->area.sound.samplesLength - media::ID3V1Tag::kBytes);
    if (mp3)
        readId3V2(call.player, result, character->area.sound.samples, character->area.sound.samplesLength);
    if (call.record.id3v2Complete())
        readId3V2(call.player, result, call.record.id3v2.data(), int32_t(call.record.id3v2.size()));
    if (result)
        call.info.m_result = word(result);
}

// ---- The dispatcher.

void construct(NativeCallInfo* info, CorePlayer& player)
{
    if (!info->m_construct)
        return;
    ScriptObject* const self = player.scriptConversions().toObject(info->m_this);
    if (!self)
        return;
    auto record = std::make_unique<SoundRecord>();
    record->owner = player.soundLoaders().owner();
    record->self = self;
    if (info->m_argc >= 1 && !info->m_argv[0].isUndefined() && !info->m_argv[0].isNull()) {
        const OwnedCString text(player.scriptConversions().toString(info->m_argv[0]));
        record->targetPath = text ? text.get() : "";
    }
    const ScriptObjectNativeRecord* const native = self->nativeRecord();
    if (native && native->m_nativeDestructor && native->m_nativeData)
        native->m_nativeDestructor(native->m_nativeData);
    self->setType(ScriptObject::kTypeSound);
    self->setNativeData(reinterpret_cast<uintptr_t>(record.release()));
    self->setNativeKind(kSoundRecordKind, &freeRecord);
}

bool prepare(Call& call)
{
    NativeCallInfo& info = call.info;
    CorePlayer& player = call.player;
    call.number1 = info.m_argc >= 1 ? player.scriptConversions().toNumber(info.m_argv[0]) : 0;
    call.number2 = info.m_argc >= 2 ? player.scriptConversions().toNumber(info.m_argv[1]) : 0;
    call.transform.values = &player.sound().m_globalSoundXform.volume;
    if (CoreSoundMix* const mixer = player.globalSoundMix(false))
        call.transform.lock = &mixer->soundLock();
    call.context = player.security().getRootSecurityContext();
    if ((call.loader = findSoundLoader(player, call.record.loaderId))) {
        call.transform.values = call.loader->getSoundStream()->transform;
        call.transform.lock = nullptr;
    } else if (!call.record.targetPath.empty()) {
        // The path names the clip anew on every call.
        SObject* const base = info.m_thread ? info.m_thread->rootObject : nullptr;
        call.target = player.scriptPaths().findTargetThread(base, call.record.targetPath.c_str(),
                                                            player.security().currentContext());
        if (!call.target)
            return false;
        call.transform.values = call.target->getSoundStream()->transform;
        call.transform.lock = nullptr;
        call.context = call.target->player ? call.target->player->securityContext : nullptr;
    }
    // The setters and stop refuse a context the caller may not reach, telling an attached
    // debugger; the readers and attachSound go on whatever the answer.
    if (info.m_index >= kSetPan && info.m_index <= kStop) {
        SecurityContext* const caller = player.security().currentContext();
        const ScopedSecurityWarnings warn(player, true);
        if (caller && call.context && !caller->canAccessOld(call.context))
            return false;
    }
    return true;
}

void dispatch(Call& call)
{
    NativeCallInfo& info = call.info;
    CorePlayer& player = call.player;
    int32_t* const t = call.transform.values;
    const auto locked = [&](auto&& work) {
        if (call.transform.lock) {
            const Gelmo::CriticalSectionGuard hold(*call.transform.lock);
            work();
        } else {
            work();
        }
    };
    switch (info.m_index) {
    case kGetPan:
        info.m_result.setNumber(player, readPan(t));
        return;
    case kGetTransform:
        getTransform(call);
        return;
    case kGetVolume:
        info.m_result.setNumber(player, t[0]);
        return;
    case kSetPan:
        locked([&] {
            const int32_t pan = truncated(call.number1);
            t[1] = 100;
            t[2] = 0;
            t[4] = 100;
            t[3] = 0;
            if (pan > 0)
                t[1] = 100 - pan;
            else if (pan < 0)
                t[4] = 100 + pan;
        });
        return;
    case kSetTransform:
        locked([&] { setTransform(call); });
        return;
    case kSetVolume:
        locked([&] { t[0] = truncated(call.number1); });
        return;
    case kStop:
        stop(call);
        return;
    case kAttachSound:
        attachSound(call);
        return;
    case kStart:
        start(call);
        return;
    case kGetDuration:
        duration(call);
        return;
    case kGetPosition:
        position(call);
        return;
    case kLoadSound:
        loadSound(call);
        return;
    case kGetBytesLoaded:
        bytesLoaded(call);
        return;
    case kGetBytesTotal:
        bytesTotal(call);
        return;
    case kSoundsInaccessible: {
        CoreSoundMix* const mixer = player.globalSoundMix(false);
        info.m_result.setBoolean(mixer && mixer->soundsInaccessible(player.security().currentContext()));
        return;
    }
    case kGetCheckPolicyFile:
        info.m_result.setBoolean(call.record.checkPolicyFile);
        return;
    case kSetCheckPolicyFile:
        if (info.m_argc >= 1)
            call.record.checkPolicyFile = player.scriptConversions().toBoolean(info.m_argv[0]);
        return;
    case kGetId3:
        id3(call);
        return;
    default:
        return;
    }
}

void soundProperty(Script2Host& player, ScriptObject*, uintptr_t selector)
{
    NativeCallInfo* const call = player.scriptCalls().nativeCall();
    if (!call)
        return;
    const uint32_t index = call->m_index;
    call->m_index = uint32_t(selector);
    soundNative(call);
    call->m_index = index;
}

} // namespace

void soundNative(NativeCallInfo* info)
{
    auto& player = static_cast<CorePlayer&>(*info->m_player);
    if (info->m_index == kConstruct) {
        construct(info, player);
        return;
    }
    ScriptObject* const self = player.scriptConversions().toObject(info->m_this);
    SoundRecord* const record = recordOf(self);
    if (!record)
        return;
    Call call{player, *info, self, *record, 0, 0, nullptr, nullptr, nullptr, {}};
    if (prepare(call))
        dispatch(call);
}

void notifySoundId3(Script2Host& host, ScriptObject* sound, const uint8_t* data, int32_t length, int32_t mode)
{
    SoundRecord* const record = recordOf(sound);
    if (!record)
        return;
    auto& player = static_cast<CorePlayer&>(host);
    const bool reportedBefore = record->id3v2Reported;
    const bool hadId3V1 = record->id3v1 != nullptr;
    if (!data)
        length = 0;

    if ((mode == kSoundId3Chunk || mode == kSoundId3LastChunk) && !reportedBefore && length > 0) {
        const auto append = [&] {
            const int32_t room = record->id3v2Size - int32_t(record->id3v2.size());
            record->id3v2.insert(record->id3v2.end(), data, data + std::min(room, length));
        };
        if (record->id3v2Size > 0) {
            append();
        } else if (length > 9) {
            // The header alone measures a tag longer than this chunk.
            media::ID3V2 reader;
            if (reader.parseHeader(data, length) >= 0 && reader.tagSize() > 0 && reader.majorVersion() > 2)
                record->id3v2Size = reader.tagSize();
            if (record->id3v2Size > 0)
                append();
        }
    }
    if ((mode == kSoundId3LastChunk || mode == kSoundId3Trailer) && length >= media::ID3V1Tag::kBytes
        && media::endsWithID3V1(data, length)) {
        if (!record->id3v1)
            record->id3v1 = std::make_unique<std::array<uint8_t, media::ID3V1Tag::kBytes>>();
        std::memcpy(record->id3v1->data(), data + length - media::ID3V1Tag::kBytes, media::ID3V1Tag::kBytes);
    }

    ScriptObject* const prototype = sound->getPrototype();
    if (!prototype || !prototype->findMemberByName("id3") || record->soundId < 0)
        return;
    // The sound's character, in its loader's movie, else in the root movie.
    ScriptPlayer* const loader = findSoundLoader(player, record->loaderId);
    ScriptPlayer* const movie = loader ? loader : player.m_rootMovie;
    SCharacter* character =
        movie && record->soundId <= 0xFFFF ? movie->findCharacter(uint16_t(record->soundId)) : nullptr;
    if (character && character->type != CharacterType::Sound)
        character = nullptr;
    const bool mp3 = isMp3WithData(character);
    const bool characterTrailer =
        mp3 && media::endsWithID3V1(character->area.sound.samples, character->area.sound.samplesLength);
    const bool newTrailer = !hadId3V1 && (record->id3v1 || characterTrailer);

    bool foundV2 = false;
    const auto checkV2 = [&](const uint8_t* bytes, int32_t count) {
        media::ID3V2 reader;
        if (reader.parseHeader(bytes, count) > 0) {
            record->id3v2Reported = true;
            foundV2 = foundV2 || reader.majorVersion() > 2;
        }
    };
    if (mp3)
        checkV2(character->area.sound.samples, character->area.sound.samplesLength);
    if (record->id3v2Complete())
        checkV2(record->id3v2.data(), int32_t(record->id3v2.size()));
    if (!((foundV2 && !reportedBefore) || newTrailer))
        return;
    ScriptAtom yes;
    yes.setBoolean(true);
    player.callMethodByName(sound, "onID3", &yes, 1);
}

void installSoundNatives()
{
    NativeDispatchTable::install(kSoundFamily, &soundNative);
    PlayerIntakeHost::setSoundId3Reader(&notifySoundId3);
}

} // namespace vello
