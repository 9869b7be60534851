// Id 112: MovieClipLoader's constructor, loadClip, getProgress and unloadClip.
#include "avm1/builtins/MovieClipLoaderNatives.h"

#include "avm1/builtins/LoadDecisions.h"
#include "net/http/security/PlayerSecurity.h"
#include "net/http/security/SecurityContext.h"
#include "player/core/CString.h"
#include "player/core/VelloString.h"
#include "player/display/SObject.h"
#include "player/host/CorePlayer.h"
#include "player/host/UrlRequests.h"
#include "player/movie/MovieClipLoader.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/NativeTable.h"
#include "player/script2/ScriptPaths.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace vello {

namespace {

constexpr uint32_t kMovieClipLoaderFamily = 112;

constexpr uint32_t kConstruct = 0;
constexpr uint32_t kLoadClip = 100;
constexpr uint32_t kGetProgress = 101;
constexpr uint32_t kUnloadClip = 102;

// The loader's own members: scripts neither enumerate nor delete them.
constexpr uint16_t kHiddenFlags = 3;
// From this version on a loader asks for policy files when told to.
constexpr int32_t kFirstPolicyVersion = 9;
// Movies still arriving.
constexpr int16_t kLoadingStates[] = {2, 16, 32};

bool isString(const ScriptAtom& value)
{
    const uintptr_t kind = value.unboxed().kind();
    return kind == ScriptAtom::kString || kind == ScriptAtom::kName;
}

bool isNumber(const ScriptAtom& value)
{
    const uintptr_t tag = value.unboxed().tag();
    return tag == ScriptAtom::kInteger || tag == ScriptAtom::kNumber;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

ScriptObject* calledLoader(NativeCallInfo* call)
{
    const ScriptAtom self = call->m_this.unboxed();
    ScriptObject* const object = self.tag() == ScriptAtom::kObject ? self.object() : nullptr;
    return object && object->type() == kMovieClipLoaderType ? object : nullptr;
}

// The calling timeline's object, the base of relative paths (null: level 0).
ScriptObject* callingClip(NativeCallInfo* call, CorePlayer& player)
{
    if (!call->m_thread || !call->m_thread->rootObject)
        return nullptr;
    return player.clipObjectOf(call->m_thread->rootObject);
}

std::string levelPath(CorePlayer& player, const ScriptAtom& value)
{
    return "_level" + std::to_string(int32_t(player.scriptConversions().toNumber(value)));
}

// Where a load, progress or unload goes: the path text, whether it names a level, the
// level number of a number target, and the clip of a clip target.
struct Target {
    std::string path;
    bool level = false;
    int32_t levelNumber = MovieClipLoader::kNoLevel;
    SObject* clip = nullptr;
};

bool readTarget(NativeCallInfo* call, CorePlayer& player, const ScriptAtom& value, uint32_t& flags, Target& out)
{
    const ScriptAtom target = value.unboxed();
    if (SObject* const clip = target.tag() == ScriptAtom::kMovieClip ? target.toSObject() : nullptr) {
        ScriptObject* const object = player.clipObjectOf(clip);
        VelloString slashPath;
        VelloString dotPath;
        if (!object || !player.getTargetPath(slashPath, object, '/', false))
            return false;
        player.getTargetPath(dotPath, object, '.', false);
        out.path = slashPath.c_str();
        out.level = ScriptPaths::levelNumber(dotPath.c_str(), false) >= 0;
        out.clip = clip;
        return true;
    }
    if (isString(target)) {
        char* const given = player.scriptConversions().toString(target);
        char* const normalised = player.normalizeLoadTarget(given, callingClip(call, player), flags);
        if (!normalised)
            return false;
        out.path = normalised;
        freeCString(normalised);
        out.level = ScriptPaths::levelNumber(out.path.c_str(), false) >= 0;
        return !out.path.empty();
    }
    if (isNumber(target)) {
        out.path = levelPath(player, target);
        out.level = true;
        out.levelNumber = int32_t(player.scriptConversions().toNumber(target));
        return true;
    }
    return false;
}

void construct(NativeCallInfo* call, CorePlayer& player)
{
    const ScriptAtom self = call->m_this.unboxed();
    ScriptObject* const object = call->m_construct && self.tag() == ScriptAtom::kObject ? self.object() : nullptr;
    if (!object)
        return;
    object->setType(kMovieClipLoaderType);
    ScriptObject* const listeners = player.newArray(0);
    ScriptAtom first = ScriptAtom::fromWord(uintptr_t(object) | ScriptAtom::kObject);
    listeners->setMemberByName("0", first, 0);
    object->setMemberByName("_listeners", ScriptAtom::fromWord(uintptr_t(listeners) | ScriptAtom::kObject),
                            kHiddenFlags);
    const SecurityContext* const context = object->getOwningSecurityContext();
    const int32_t version = context ? context->swfVersion() : player.version().currentSwfVersion();
    if (version >= kFirstPolicyVersion) {
        ScriptAtom no;
        no.setBoolean(false);
        object->setMemberByName("checkPolicyFile", no, kHiddenFlags);
    }
}

bool loadClip(NativeCallInfo* call, CorePlayer& player, ScriptObject* loaderObject)
{
    if (!isString(call->m_argv[0]))
        return false;
    auto request = std::make_unique<URLRequest>(player);
    request->flags = URLRequest::kClipTarget;
    const OwnedCString url(player.scriptConversions().toString(call->m_argv[0]));
    request->url = url ? url.get() : "";
    if (startsWithNoCase(request->url, "asfunction:"))
        return false;

    auto record = std::make_unique<MovieClipLoader>(player.gc(), loaderObject);
    Target target;
    if (!readTarget(call, player, call->m_argv[1], request->flags, target))
        return false;
    SecurityContext* const context = player.security().currentContext();
    if (target.level && (!context || !context->canAccessRootStrict()))
        return false;
    record->m_targetName = target.path;
    if (target.levelNumber != MovieClipLoader::kNoLevel)
        record->m_level = target.levelNumber;
    if (target.clip) {
        ScriptAtom clip;
        clip.setMovieClip(target.clip);
        record->setTargetClip(clip);
        clip.release();
    }
    request->target = target.path;
    request->hasTarget = true;
    request->loader = std::move(record);
    request->setSecurityContext(context);

    ScriptAtom checkPolicy;
    const bool askPolicy = player.scriptLookup().getPropertyByName(loaderObject, "checkPolicyFile", checkPolicy, 0, nullptr)
                           && player.scriptConversions().toBoolean(checkPolicy);
    checkPolicy.release();
    if (askPolicy && context) {
        const std::string resolved = player.urlRequests().resolveUrlTextAgainstOrigin(request->url.c_str(), context);
        auto* const decision = new PendingLoad(player, context, &onLoaderDecision, context->getUrl().m_url.c_str(),
                                               resolved.c_str(), request->url.c_str(), target.path.c_str(), 1, true,
                                               false);
        decision->m_corePlayer = &player;
        decision->m_request = std::move(request);
        player.checkSecureLoad(*decision);
        return true;
    }
    player.urlRequests().postUrlRequest(std::move(request));
    return true;
}

void getProgress(NativeCallInfo* call, CorePlayer& player)
{
    ScriptObject* const progress = player.newScriptObject();
    call->m_result = ScriptAtom::fromWord(uintptr_t(progress) | ScriptAtom::kObject);
    const ScriptAtom target = call->m_argv[0].unboxed();
    ScriptThread* timeline = nullptr;
    if (SObject* const clip = target.tag() == ScriptAtom::kMovieClip ? target.toSObject() : nullptr) {
        timeline = static_cast<ScriptThread*>(clip->timeline.value());
    } else if (isString(target) || isNumber(target)) {
        std::string path;
        if (isNumber(target)) {
            path = levelPath(player, target);
        } else {
            const OwnedCString given(player.scriptConversions().toString(target));
            const OwnedCString normalised(player.normalizeTargetPath(callingClip(call, player), given.get()));
            path = normalised ? normalised.get() : "";
        }
        timeline = path.empty() ? nullptr
                                : player.scriptPaths().findTargetThread(nullptr, path.c_str(),
                                                                        player.security().currentContext());
    }
    ScriptPlayer* const movie = timeline ? timeline->player : nullptr;
    if (!movie)
        return;
    const auto counted = [](int32_t count) { return count < 0 ? 0 : count; };
    bool loading = false;
    for (int16_t state : kLoadingStates)
        loading = loading || movie->loadState == state;
    int32_t loaded = 0;
    int32_t total = 0;
    if (loading) {
        loaded = counted(movie->totalBytesReceived);
        total = counted(movie->expectedLength);
    } else {
        loaded = counted(timeline->scriptLen);
        total = timeline == movie ? counted(movie->expectedLength) : timeline->rootObject ? counted(timeline->scriptLen) : 0;
    }
    ScriptAtom number;
    number.setInt(loaded, player);
    progress->setMemberByName("bytesLoaded", number, 0);
    number.setInt(total, player);
    progress->setMemberByName("bytesTotal", number, 0);
}

bool unloadClip(NativeCallInfo* call, CorePlayer& player)
{
    auto request = std::make_unique<URLRequest>(player);
    request->flags = URLRequest::kClipTarget;
    Target target;
    if (!readTarget(call, player, call->m_argv[0], request->flags, target))
        return false;
    request->target = target.path;
    request->hasTarget = true;
    request->setSecurityContext(player.security().currentContext());
    player.urlRequests().postUrlRequest(std::move(request));
    return true;
}

} // namespace

void movieClipLoaderNative(NativeCallInfo* call)
{
    auto& player = static_cast<CorePlayer&>(*call->m_player);
    if (call->m_index == kConstruct) {
        construct(call, player);
        return;
    }
    ScriptObject* const loaderObject = calledLoader(call);
    if (!loaderObject)
        return;
    switch (call->m_index) {
    case kLoadClip:
        if (call->m_argc >= 2)
            call->m_result.setBoolean(loadClip(call, player, loaderObject));
        return;
    case kGetProgress:
        if (call->m_argc >= 1)
            getProgress(call, player);
        return;
    case kUnloadClip:
        if (call->m_argc >= 1)
            call->m_result.setBoolean(unloadClip(call, player));
        return;
    default:
        return;
    }
}

void installMovieClipLoaderNatives()
{
    NativeDispatchTable::install(kMovieClipLoaderFamily, &movieClipLoaderNative);
}

} // namespace vello
