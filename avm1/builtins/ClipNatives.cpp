// The movie clip natives (id 900) of the native table.
#include "avm1/builtins/ClipNatives.h"

#include "avm1/builtins/BitmapDataNatives.h"
#include "avm1/builtins/DrawingNatives.h"
#include "avm1/builtins/GeometryValues.h"

#include "player/bitmaps/BitmapUse.h"
#include "player/bitmaps/SBitmapCore.h"
#include "player/core/CString.h"
#include "player/core/SCharacter.h"
#include "player/core/VelloString.h"
#include "player/display/ActionContext.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplayTimeline.h"
#include "player/display/PlaceRecord.h"
#include "player/display/SObject.h"
#include "player/display/Surface.h"
#include "player/display/TransformBlock.h"
#include "player/host/CorePlayer.h"
#include "player/movie/CharacterLife.h"
#include "player/movie/TimelineSound.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptObjectHandle.h"
#include "player/objects/ScriptProperty.h"
#include "player/script2/ColorTransformValues.h"
#include "player/script2/NativeTable.h"
#include "player/script2/ScriptPaths.h"
#include "player/sound/MicrophoneInstance.h"
#include "player/sound/MicrophoneManager.h"

#include "media/audio/AudioMessage.h"

#include "memory/RuntimeClocks.h"
#include "memory/SystemAlloc.h"
#include "net/http/security/SecurityContext.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vello {

using namespace clip_natives;

namespace {

constexpr int32_t kScriptDepthOffset = 16384;
// Stored depths from here on belong to the player's own interface.
constexpr int64_t kReservedDepth = 0x7EFFFFFD;
// Below SWF 9 a script removes clips below this stored depth only; from SWF 9 below the next.
constexpr int32_t kRemovalLimitBefore9 = 0x104000;
constexpr int32_t kRemovalLimitFrom9 = 0x7EFFFFF0;
constexpr int kSwf5 = 5;
constexpr int kSwf9 = 9;
constexpr double kTwipsPerPixel = 20.0;
// The object type of a net stream, and the message a clip's sound player starts on.
constexpr uint8_t kNetStreamObjectType = 16;
constexpr uint8_t kAudioStartMessage = 8;

// The character flag of a record its node owns and frees with itself.
constexpr uint8_t kOwnedByNode = 0x01;

struct ClipCall {
    NativeCallInfo* call;
    CorePlayer& player;
    ScriptThread* timeline;
    SObject* node;

    int32_t count() const { return call->m_argc; }
    bool has(int32_t n) const { return call->m_argc >= n; }
    const ScriptAtom& at(int32_t n) const { return call->m_argv[n - 1]; }
    int32_t integer(int32_t n) const { return integerArgument(player, at(n)); }
    double number(int32_t n) const { return numberArgument(player, at(n)); }
    bool flag(int32_t n) const { return player.scriptConversions().toBoolean(at(n)); }
    int version() const { return player.version().currentSwfVersion(); }
    render::MatrixForm form() const
    {
        return player.useSwf8Features() ? render::MatrixForm::kFloat : render::MatrixForm::kFixed;
    }
    // The timeline a value's text names from the calling timeline, or null. The text of a clip
    // (or of a clip's object) is its target path, which is resolved anew.
    ScriptThread* timelineAt(const ScriptAtom& value) const
    {
        std::string text;
        if (!textOf(value, &text))
            return nullptr;
        return player.scriptPaths().findTargetThread(timelineNode(call->m_thread), text.c_str(), nullptr);
    }
    bool textOf(const ScriptAtom& given, std::string* out) const
    {
        const ScriptAtom value = given.unboxed();
        SObject* const clip = value.kind() == ScriptAtom::kMovieClip || value.kind() == ScriptAtom::kObject
                ? value.toSObject()
                : nullptr;
        if (clip && clip->timeline.value()) {
            VelloString path;
            if (!player.getNodeTargetPath(path, clip, '.', false) || !path.c_str())
                return false;
            *out = path.c_str();
            return true;
        }
        char* const chars = player.scriptConversions().toString(value);
        if (!chars)
            return false;
        *out = chars;
        freeCString(chars);
        return true;
    }
    SObject* clipAt(const ScriptAtom& value) const
    {
        ScriptThread* const found = timelineAt(value);
        return found ? timelineNode(found) : nullptr;
    }
    // This clip found again by its own path.
    SObject* self() const { return clipAt(call->m_this); }
    void giveInteger(int32_t value) const { call->m_result.setInt(value, player); }
    void giveNumber(double value) const { call->m_result.setNumber(player, value); }
};

bool isNumberValue(const ScriptAtom& value)
{
    const ScriptAtom actual = value.unboxed();
    return actual.tag() == ScriptAtom::kInteger || actual.tag() == ScriptAtom::kNumber;
}

// Twips of a pixel value cut toward zero; out of range 0.
int32_t twipsOf(double pixels)
{
    const double twips = std::trunc(pixels * kTwipsPerPixel);
    return std::fabs(twips) < 2147483647.0 ? int32_t(twips) : 0;
}

// A display-property change: the surface redraws, the node is marked changed and, for a node of
// a SWF 9 movie or later, is under script control.
void markChanged(SObject* node, coreplayer::Surface* surface)
{
    if (surface)
        surface->invalidateWhole();
    node->setModified(kNodeChanged);
    if (node->swfVersion() >= kSwf9)
        node->flags |= kNodeScriptTransform;
}

// The node's surface record, made on first use; making it tells the display code that surfaces
// exist.
coreplayer::Surface* surfaceOf(ClipCall& c)
{
    c.player.render().m_hasCachedSurfaces = true;
    c.player.render().m_scriptBitmaps = 1;
    return DisplayList::ensureCacheSurface(&c.player, c.node);
}

void swapDepths(ClipCall& c)
{
    if (!c.has(1))
        return;
    SObject* const clip = c.self();
    SObject* const parent = clip ? clip->parent.value() : nullptr;
    if (!parent)
        return;
    int64_t other;
    if (isNumberValue(c.at(1))) {
        other = int64_t(c.integer(1)) + kScriptDepthOffset;
    } else {
        SObject* const target = c.clipAt(c.at(1));
        if (!target || target->parent.value() != parent)
            return;
        other = target->depth;
    }
    if (clip->depth < kReservedDepth && other < kReservedDepth)
        SObject::swapDepths(parent, clip->depth, parent, int32_t(other));
}

void convertPoint(ClipCall& c, bool toGlobal)
{
    if (c.count() != 1)
        return;
    SObject* const clip = c.self();
    const ScriptAtom argument = c.at(1).unboxed();
    ScriptObject* const point =
            argument.kind() == ScriptAtom::kObject ? c.player.scriptConversions().toObject(argument) : nullptr;
    if (!clip || !point)
        return;
    const ScriptProperty* const x = point->findMemberByName("x");
    const ScriptProperty* const y = point->findMemberByName("y");
    if (!x || !y || !isNumberValue(x->m_value) || !isNumberValue(y->m_value))
        return;
    render::SPOINT twips{twipsOf(numberArgument(c.player, x->m_value)), twipsOf(numberArgument(c.player, y->m_value))};
    if (toGlobal)
        c.player.localToGlobal(clip, &twips, false);
    else
        c.player.globalToLocal(clip, &twips, false);
    point->setNumberMemberByName("x", twips.x / kTwipsPerPixel);
    point->setNumberMemberByName("y", twips.y / kTwipsPerPixel);
}

bool shapeHit(ClipCall& c, SObject* clip, render::SPOINT point)
{
    DisplayList* const list = clip->getDisplayList();
    if (list && list->root.value()) {
        c.player.localToGlobal(list->root.value(), &point, true);
        // The stage raster's scale factor.
        const int32_t level = list->stageSurface ? list->stageSurface->scaleLevel : 1;
        point = {render::wrapTo32(int64_t(point.x) * level), render::wrapTo32(int64_t(point.y) * level)};
    }
    ScopedTransformBlock state;
    if (!clip->getStageState(&state.block())) {
        if (!list)
            return false;
        TransformBlock::copy(&state.block(), list->baseTransform);
    }
    SObject* hit = nullptr;
    clip->hitTestTree(&hit, state.block(), nullptr, point, point, nullptr, true, false);
    return hit != nullptr;
}

void hitTest(ClipCall& c)
{
    c.call->m_result.setBoolean(false);
    if (c.count() == 1) {
        SObject* const clip = c.self();
        SObject* const other = clip ? c.clipAt(c.at(1)) : nullptr;
        if (!clip || !other)
            return;
        render::SRECT own;
        render::SRECT theirs;
        c.player.getStageBounds(clip, &own, false);
        c.player.getStageBounds(other, &theirs, false);
        c.call->m_result.setBoolean(render::rectTestOverlap(theirs, own));
        return;
    }
    if (c.count() < 2)
        return;
    SObject* const clip = c.self();
    if (!clip)
        return;
    const double x = c.number(1);
    const double y = c.number(2);
    const bool shape = c.has(3) && c.flag(3);
    render::SPOINT point{twipsOf(x), twipsOf(y)};
    if (shape) {
        c.call->m_result.setBoolean(shapeHit(c, clip, point));
        return;
    }
    ScriptPlayer* const root = c.player.m_rootMovie;
    c.player.localToGlobal(root ? static_cast<SObject*>(root->rootObject) : nullptr, &point, false);
    render::SRECT bounds;
    c.player.getStageBounds(clip, &bounds, false);
    c.call->m_result.setBoolean(render::rectPointIn(bounds, point));
}

// The bounds in space, with this clip and a clip argument given as their paths, which the
// bounds resolve anew.
void bounds(ClipCall& c, int32_t mode)
{
    std::vector<ScriptAtom> args(c.call->m_argv, c.call->m_argv + c.count());
    const auto pathOf = [&](const ScriptAtom& value) {
        std::string text;
        const ScriptAtom actual = value.unboxed();
        if ((actual.kind() != ScriptAtom::kMovieClip && actual.kind() != ScriptAtom::kObject) || !actual.toSObject()
            || !c.textOf(actual, &text))
            return value;
        ScriptAtom path;
        path.setCString(c.player, text.c_str(), c.version());
        return path;
    };
    NativeCallInfo byPath;
    byPath.m_player = c.call->m_player;
    byPath.m_thread = c.call->m_thread;
    byPath.m_this = pathOf(c.call->m_this);
    if (!args.empty())
        args[0] = pathOf(args[0]);
    byPath.m_argc = int32_t(args.size());
    byPath.m_argv = args.data();
    getBoundsInSpace(&byPath, mode);
    c.call->m_result.release();
    // The result's reference moves with its word.
    c.call->m_result.setWord(byPath.m_result.word());
}

void byteCounts(ClipCall& c, bool total)
{
    ScriptPlayer* const movie = c.timeline->player;
    // An image loading into the clip reports its file's counts, not those of the movie
    // made around it (an unknown total as 0).
    if (movie
        && (movie->contentKind == ScriptPlayer::kKindJpeg || movie->contentKind == ScriptPlayer::kKindPng
            || movie->contentKind == ScriptPlayer::kKindGif)) {
        c.giveInteger(std::max(total ? movie->expectedLength : movie->totalBytesReceived, 0));
        return;
    }
    const bool mainTimeline = movie && static_cast<ScriptThread*>(movie) == c.timeline;
    if (!total) {
        c.giveInteger(c.timeline->scriptLen);
        return;
    }
    if (mainTimeline) {
        c.giveInteger(std::max(movie->declaredLength, movie->scriptLen));
        return;
    }
    c.giveInteger(c.node->character ? c.node->character->length : 0);
}

// The live audio source a clip plays, kept beside its timeline as one of the timeline's
// observers: the source writes null into `source` when it ends the registration, and the
// timeline's end ends it.
class ClipAudioLink final : public ScriptThreadObserver {
public:
    void timelineEnds(ScriptThread* timeline) override
    {
        if (AudioConsumerThreadList* const current = source)
            current->removeAudioConsumer(timeline);
        delete this;
    }
    AudioConsumerThreadList* source = nullptr;
};

ClipAudioLink* audioLinkOf(ScriptThread* timeline, bool make)
{
    for (ScriptThreadObserver* observer : timeline->observers) {
        if (auto* const link = dynamic_cast<ClipAudioLink*>(observer))
            return link;
    }
    if (!make)
        return nullptr;
    for (ScriptThreadObserver*& slot : timeline->observers) {
        if (!slot) {
            auto* const link = new ClipAudioLink();
            slot = link;
            return link;
        }
    }
    return nullptr;
}

void attachAudio(ClipCall& c)
{
    if (!c.has(1))
        return;
    const ScriptAtom argument = c.at(1).unboxed();
    AudioConsumerThreadList* wanted = nullptr;
    if (argument.kind() == ScriptAtom::kObject) {
        ScriptObject* const object = argument.object();
        // stand-in: a net stream (type 16) gives its audio source once net streams exist; until
        // then it attaches nothing.
        if (!object || object->type() == kNetStreamObjectType)
            return;
        CoreMicrophoneManager* const microphones = c.player.microphoneInstances();
        MicrophoneInstance* const found = microphones ? microphones->findInstance(argument) : nullptr;
        if (!found)
            return;
        wanted = found;
    }
    ClipAudioLink* const link = audioLinkOf(c.timeline, wanted != nullptr);
    if (!link || link->source == wanted)
        return;
    if (AudioConsumerThreadList* const current = link->source) {
        link->source = nullptr;
        current->removeAudioConsumer(c.timeline);
    }
    if (wanted) {
        link->source = wanted;
        wanted->addAudioConsumer(c.timeline, &link->source, c.version() > 7);
    }
    // The clip's sound player hears of the change.
    auto message = std::make_unique<media::QKMessage>(0);
    message->setType(kAudioStartMessage);
    message->setTimestamp(Gelmo::timerMilliseconds());
    message->setStreamId(0);
    c.timeline->startSoundPlayer(std::move(message), nullptr, nullptr);
}

void setMask(ClipCall& c)
{
    if (!c.has(1))
        return;
    const ScriptAtom argument = c.at(1).unboxed();
    SObject* mask = nullptr;
    if (!argument.isNull() && !argument.isUndefined()) {
        // The mask clip's path is read from the root, not from the calling timeline.
        std::string path;
        ScriptThread* const found = c.textOf(argument, &path)
                ? c.player.scriptPaths().findTargetThread(nullptr, path.c_str(), nullptr)
                : nullptr;
        mask = found ? timelineNode(found) : nullptr;
    }
    c.call->m_result.setBoolean(c.node->setMask(mask));
}

// A frame argument of this clip: a number is a 1-based frame; a text a label of this clip, or a
// target path and a label (or frame number) separated by a colon. False when it names no frame
// of an accessible timeline.
bool resolveFrame(ClipCall& c, const ScriptAtom& value, ScriptThread** timeline, int32_t* frame)
{
    if (isNumberValue(value)) {
        *timeline = c.timeline;
        *frame = c.integer(1) - 1;
        return *frame >= 0;
    }
    char* const text = c.player.scriptConversions().toString(value);
    if (!text)
        return false;
    std::string whole = text;
    freeCString(text);
    ScriptThread* target = c.timeline;
    std::string label = whole;
    if (const size_t colon = whole.rfind(':'); colon != std::string::npos) {
        const std::string path = whole.substr(0, colon);
        label = whole.substr(colon + 1);
        target = path.empty() ? c.timeline
                              : c.player.scriptPaths().findAccessibleTargetThread(timelineObject(c.timeline),
                                                                                  path.c_str(), 1, nullptr);
    }
    if (!target || label.empty())
        return false;
    const bool caseSensitive = c.version() >= 7;
    int32_t found = target->findLabel(label.c_str(), 0, caseSensitive);
    if (found < 0) {
        // A number after a target path is a frame of that timeline.
        char* end = nullptr;
        const long parsed = std::strtol(label.c_str(), &end, 10);
        if (end && *end == '\0' && end != label.c_str())
            found = int32_t(parsed - 1);
    }
    if (found < 0)
        return false;
    *timeline = target;
    *frame = found;
    return true;
}

void gotoFrame(ClipCall& c, bool play)
{
    if (!c.has(1))
        return;
    ScriptThread* target = nullptr;
    int32_t frame = 0;
    if (!resolveFrame(c, c.at(1).unboxed(), &target, &frame))
        return;
    target->seekFrame(frame);
    if (play)
        target->play(true);
}

void duplicate(ClipCall& c)
{
    if (!c.has(1))
        return;
    ScriptAtom name;
    c.player.scriptConversions().toName(name, c.at(1));
    const int64_t depth = c.has(2) ? int64_t(c.integer(2)) + kScriptDepthOffset : 0;
    ScriptObject* const init = c.has(3) ? c.player.scriptConversions().toObject(c.at(3)) : nullptr;
    SObject* const made =
            depth < kReservedDepth ? c.player.duplicateMovieClip(c.timeline, name, int32_t(depth), init) : nullptr;
    name.release();
    const ActionContext* const context = c.player.scriptRun().m_actionContext;
    const bool givesClip = !context || context->swfVersion > kSwf5;
    const DisplayTimeline* const placed = made ? made->timeline.value() : nullptr;
    if (made && givesClip && (made->getScriptObject() || (placed && placed->scriptObject)))
        c.call->m_result.setMovieClip(made);
}

void remove(ClipCall& c)
{
    const int32_t depth = c.node->depth;
    const int32_t limit = c.version() >= kSwf9 ? kRemovalLimitFrom9 : kRemovalLimitBefore9;
    SObject* const parent = c.node->parent.value();
    DisplayList* const list = c.node->getDisplayList() ? c.node->getDisplayList() : c.timeline->display;
    if (depth >= kScriptDepthOffset && depth < limit && parent && list)
        list->removeObjectAtDepth(&c.player, parent, depth, nullptr);
}

void startDrag(ClipCall& c)
{
    const bool lockCentre = c.has(1) && c.flag(1);
    const bool constrain = c.count() >= 2 && c.has(3) && !c.at(3).unboxed().isUndefined();
    if (!constrain) {
        c.player.startDrag(c.node, lockCentre, false, 0, 0, 0, 0);
        return;
    }
    c.player.startDrag(c.node, lockCentre, true, c.integer(2), c.integer(3), c.has(4) ? c.integer(4) : 0,
                       c.has(5) ? c.integer(5) : 0);
}

void nextHighestDepth(ClipCall& c)
{
    int64_t next = 0;
    for (SObject* child = c.node->firstChild.value(); child; child = child->nextSibling.value()) {
        if (child->depth < kReservedDepth)
            next = std::max<int64_t>(next, int64_t(child->depth) - kScriptDepthOffset + 1);
    }
    c.giveInteger(int32_t(next));
}

void instanceAtDepth(ClipCall& c)
{
    if (!c.has(1))
        return;
    const int64_t depth = int64_t(c.integer(1)) + kScriptDepthOffset;
    if (depth >= kReservedDepth)
        return;
    for (SObject* child = c.node->firstChild.value(); child; child = child->nextSibling.value()) {
        if (child->depth != depth)
            continue;
        // A clip's object is made when a script first reaches it.
        ScriptObject* const object = child->timeline.value() ? c.player.clipObjectOf(child) : child->getScriptObject();
        if (!object)
            return;
        ScriptPlayer* const caller = c.call->m_thread ? c.call->m_thread->player : nullptr;
        const ScriptThread* const owner =
                child->timeline.value() ? static_cast<ScriptThread*>(child->timeline.value()) : nullptr;
        const SecurityContext* const mine = caller ? caller->securityContext : nullptr;
        const SecurityContext* const theirs = owner && owner->player ? owner->player->securityContext : nullptr;
        if (sameSecurityDomain(mine, theirs) || c.player.canAccessObject(object, 1))
            c.call->m_result.setMovieClip(child);
        return;
    }
}

void swfVersion(ClipCall& c)
{
    ScriptPlayer* const movie = c.timeline->player;
    if (!movie || !movie->headerParsed) {
        c.giveInteger(-1);
        return;
    }
    c.giveInteger(movie->swfVersion != 0 ? movie->swfVersion : movie->getSwfVersion());
}

int32_t pixelSnappingOf(ClipCall& c, int32_t n)
{
    if (!c.has(n))
        return BitmapUse::kSnapAuto;
    char* const text = c.player.scriptConversions().toString(c.at(n));
    std::string lower = text ? text : "";
    freeCString(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
    if (lower == "always")
        return BitmapUse::kSnapAlways;
    if (lower == "never")
        return BitmapUse::kSnapNever;
    return BitmapUse::kSnapAuto;
}

void attachBitmap(ClipCall& c)
{
    if (!c.has(2))
        return;
    SBitmapCore* const bitmap = getBitmapDataNative(c.call, c.at(1), false);
    if (!bitmap || !bitmap->hasContent())
        return;
    const int64_t depth = int64_t(c.integer(2)) + kScriptDepthOffset;
    if (depth < 0 || depth >= kReservedDepth)
        return;
    ScriptPlayer* const movie =
            c.call->m_thread && c.call->m_thread->player ? c.call->m_thread->player : c.timeline->player;
    if (!movie)
        return;
    const int32_t snapping = pixelSnappingOf(c, 3);
    const bool smoothing = c.has(4) && c.flag(4);
    SCharacter* const record = allocCharacter(BitmapUse::kCharacterId, movie);
    if (!record)
        return;
    record->type = CharacterType::ScriptBitmap;
    record->flags |= kOwnedByNode;
    const render::SRECT twips{0, bitmap->bitmapDataWidth() * int32_t(kTwipsPerPixel), 0,
                              bitmap->bitmapDataHeight() * int32_t(kTwipsPerPixel)};
    record->bounds = twips;
    record->edgeBounds = twips;
    auto* const use = static_cast<BitmapUse*>(Gelmo::systemAlloc(sizeof(BitmapUse), Gelmo::AllocFlags::Zero));
    if (!use) {
        destroyCharacter(record);
        return;
    }
    BitmapUse::initEntry(use, bitmap, nullptr, nullptr);
    use->m_pixelSnapping = snapping;
    use->m_smoothing = smoothing;
    record->area.scriptBitmap.use = use;

    PlaceRecord place;
    place.depth = int32_t(depth);
    place.character = record;
    TransformBlock::setIdentity(&place.transform, c.form());
    place.flags = PlaceRecord::kHasCharacter | PlaceRecord::kHasName | PlaceRecord::kScriptPlaced;
    DisplayList* const list = c.node->getDisplayList() ? c.node->getDisplayList() : c.timeline->display;
    if (list)
        list->removeObjectAtDepth(&c.player, c.node, place.depth, nullptr);
    SObject* const made = DisplayList::placeObject(&c.player, c.node, place);
    place.name.release();
    if (made)
        use->setUser(made);
    else
        destroyCharacter(record);
    c.player.render().m_hasCachedSurfaces = true;
    c.player.render().m_scriptBitmaps = 1;
}

void setTabIndex(ClipCall& c)
{
    if (!c.has(1))
        return;
    const ScriptAtom value = c.at(1).unboxed();
    if (value.isNull() || value.isUndefined())
        c.node->clearTabIndex();
    else
        c.node->setTabIndex(render::sat_cast<int32_t>(c.number(1)));
}

// The timelines below the clip resolve `_root` anew: their cached target paths go.
void dropPathCachesBelow(SObject* clip)
{
    std::vector<SObject*> pending;
    for (SObject* child = clip->firstChild.value(); child; child = child->nextSibling.value())
        pending.push_back(child);
    while (!pending.empty()) {
        SObject* const node = pending.back();
        pending.pop_back();
        if (node->timeline.value())
            node->clearTargetPathCache();
        for (SObject* child = node->firstChild.value(); child; child = child->nextSibling.value())
            pending.push_back(child);
    }
}

void setLockRoot(ClipCall& c)
{
    if (!c.has(1))
        return;
    if (c.flag(1))
        c.node->flags |= kNodeLockRoot;
    else
        c.node->flags &= ~uint32_t(kNodeLockRoot);
    dropPathCachesBelow(c.node);
}

void setCacheAsBitmap(ClipCall& c)
{
    if (!c.has(1))
        return;
    coreplayer::Surface* const surface = surfaceOf(c);
    if (!surface)
        return;
    const uint32_t before = surface->settings.flags;
    if (c.flag(1))
        surface->settings.flags |= coreplayer::Surface::kCacheAsBitmap;
    else
        surface->settings.flags &= ~coreplayer::Surface::kCacheAsBitmap;
    if (surface->settings.flags != before)
        markChanged(c.node, surface);
}

void getOpaqueBackground(ClipCall& c)
{
    const coreplayer::Surface* const surface = c.node->attr().cacheSurface;
    if (!surface || !(surface->settings.flags & coreplayer::Surface::kOpaqueBackground))
        return;
    const coreplayer::SurfaceSettings& s = surface->settings;
    c.giveInteger(int32_t(s.backgroundRed) * 65536 + int32_t(s.backgroundGreen) * 256 + int32_t(s.backgroundBlue));
}

void setOpaqueBackground(ClipCall& c)
{
    coreplayer::Surface* const surface = surfaceOf(c);
    if (!surface)
        return;
    coreplayer::SurfaceSettings& s = surface->settings;
    if (!c.has(1) || !isNumberValue(c.at(1))) {
        s.flags &= ~coreplayer::Surface::kOpaqueBackground;
    } else {
        const uint32_t colour = uint32_t(c.integer(1));
        s.flags |= coreplayer::Surface::kOpaqueBackground;
        s.backgroundRed = uint8_t(colour >> 16);
        s.backgroundGreen = uint8_t(colour >> 8);
        s.backgroundBlue = uint8_t(colour);
    }
    markChanged(c.node, surface);
}

void getScrollRect(ClipCall& c)
{
    const coreplayer::Surface* const surface = c.node->attr().cacheSurface;
    if (!surface || !(surface->settings.flags & coreplayer::Surface::kScrollRect))
        return;
    const coreplayer::SurfaceSettings& s = surface->settings;
    makeScriptRectangle(c.call, s.scrollX / 20, s.scrollY / 20, s.scrollWidth / 20, s.scrollHeight / 20);
}

void setScrollRect(ClipCall& c)
{
    coreplayer::Surface* const surface = surfaceOf(c);
    if (!surface)
        return;
    coreplayer::SurfaceSettings& s = surface->settings;
    if (!c.has(1) || c.at(1).unboxed().kind() != ScriptAtom::kObject) {
        s.flags &= ~coreplayer::Surface::kScrollRect;
    } else {
        s.flags |= coreplayer::Surface::kScrollRect;
        render::SRECT rect;
        if (!c.player.readRectObject(c.at(1).unboxed(), &rect))
            return;
        s.scrollX = render::sat_cast<int32_t>(double(rect.xmin) * kTwipsPerPixel);
        s.scrollY = render::sat_cast<int32_t>(double(rect.ymin) * kTwipsPerPixel);
        s.scrollWidth = render::sat_cast<int32_t>((double(rect.xmax) - rect.xmin) * kTwipsPerPixel);
        s.scrollHeight = render::sat_cast<int32_t>((double(rect.ymax) - rect.ymin) * kTwipsPerPixel);
    }
    markChanged(c.node, surface);
}

void getFilters(ClipCall& c)
{
    const coreplayer::Surface* const surface = c.node->attr().cacheSurface;
    if (!surface || surface->filters.isEmpty()) {
        c.call->m_result.assignNewArray(c.player);
        return;
    }
    NativeCallInfo* const call = c.call;
    // Each new filter object's reference is held until the array holds its own.
    std::vector<ScriptAtom> made;
    surface->filters.toScriptArray(call->m_result, c.player, [call, &made](const char* className) -> ScriptObject* {
        NativeCallInfo maker;
        maker.m_player = call->m_player;
        maker.m_thread = call->m_thread;
        constructScriptClass(&maker, className, nullptr, 0);
        made.push_back(maker.m_result);
        return made.back().kind() == ScriptAtom::kObject ? made.back().object() : nullptr;
    });
    for (ScriptAtom& object : made)
        object.release();
}

void setFilters(ClipCall& c)
{
    if (!c.has(1))
        return;
    coreplayer::Surface* const surface = surfaceOf(c);
    if (!surface)
        return;
    surface->filters.fromScriptArray(c.at(1).unboxed());
    if (surface->filters.isEmpty())
        surface->settings.flags &= ~coreplayer::Surface::kFiltersPresent;
    else
        surface->settings.flags |= coreplayer::Surface::kFiltersPresent;
    surface->stateFlags |= coreplayer::Surface::kStateFiltersChanged;
    markChanged(c.node, surface);
}

void getTransform(ClipCall& c)
{
    // The class is given the clip itself.
    ScriptAtom self;
    self.setMovieClip(c.node);
    constructScriptClass(c.call, "vello.geom.Transform", &self, 1);
}

// The clip a Transform object stands for while it lives, or null.
SObject* transformClip(const ScriptAtom& value)
{
    const ScriptAtom actual = value.unboxed();
    ScriptObject* const object = actual.kind() == ScriptAtom::kObject ? actual.object() : nullptr;
    if (!object || object->type() != kTransformObjectType || !object->nativeRecord())
        return nullptr;
    auto* const handle = reinterpret_cast<ScriptObjectHandle*>(object->nativeRecord()->m_nativeData);
    ScriptObject* const clip = handle ? handle->getScriptObject(false) : nullptr;
    return clip ? clip->getDisplayObject() : nullptr;
}

void setTransform(ClipCall& c)
{
    SObject* const source = c.has(1) ? transformClip(c.at(1)) : nullptr;
    if (!source)
        return;
    const render::MATRIX matrix = source->matrix;
    const render::ColorTransform colour = source->attr().colorTransform;
    c.node->setMatrix(matrix);
    c.node->setColorTransform(colour);
    markChanged(c.node, nullptr);
}

void getBlendMode(ClipCall& c)
{
    const int32_t mode = c.node->attr().blendMode;
    const char* const name = mode >= 1 && mode <= kBlendModeNameCount ? blendModeName(mode) : nullptr;
    if (name)
        c.call->m_result.setCString(c.player, name, c.version());
}

void setBlendMode(ClipCall& c)
{
    if (!c.has(1))
        return;
    uint8_t mode = 0;
    if (!parseBlendMode(c.player, c.at(1), &mode) || mode == c.node->attr().blendMode)
        return;
    c.node->setBlendMode(mode);
    c.node->setModified(kNodeChanged);
    if (c.node->attr().cacheSurface)
        c.node->flags |= kNodeRecomposite;
    if (c.node->swfVersion() >= kSwf9)
        c.node->flags |= kNodeScriptTransform;
}

} // namespace

void clipNatives(NativeCallInfo* call)
{
    const ScriptAtom self = call->m_this.unboxed();
    SObject* const clip =
            self.kind() == ScriptAtom::kMovieClip || self.kind() == ScriptAtom::kObject ? self.toSObject() : nullptr;
    auto* const timeline = clip ? static_cast<ScriptThread*>(clip->timeline.value()) : nullptr;
    if (!timeline)
        return;
    CorePlayer& player = *static_cast<CorePlayer*>(call->m_player);
    SObject* const node = timelineNode(timeline);
    ClipCall c{call, player, timeline, node};
    // The operations that find the clip again by its path, or need no node.
    switch (call->m_index) {
    case kSwapDepths:
        swapDepths(c);
        return;
    case kLocalToGlobal:
    case kGlobalToLocal:
        convertPoint(c, call->m_index == kLocalToGlobal);
        return;
    case kHitTest:
        hitTest(c);
        return;
    case kGetBounds:
    case kGetRect:
        bounds(c, call->m_index == kGetBounds ? 0 : 1);
        return;
    case kPlay:
        timeline->play(true);
        return;
    case kStop:
        timeline->resetMedia();
        return;
    case kNextFrame:
        timeline->seekFrame(timeline->curFrame + 1);
        return;
    case kPrevFrame:
        timeline->seekFrame(timeline->curFrame - 1);
        return;
    case kGotoAndPlay:
    case kGotoAndStop:
        gotoFrame(c, call->m_index == kGotoAndPlay);
        return;
    case kDuplicate:
        duplicate(c);
        return;
    case kStopDrag:
        player.stopDrag();
        return;
    case kSwfVersion:
        swfVersion(c);
        return;
    default:
        break;
    }
    if (!node)
        return;
    switch (call->m_index) {
    case kAttachMovie:
        createClipAtDepth(call, ClipCreation::kFromLibrary, timeline);
        break;
    case kGetBytesTotal:
    case kGetBytesLoaded:
        byteCounts(c, call->m_index == kGetBytesTotal);
        break;
    case kGetDepth:
        c.giveInteger(node->depth - kScriptDepthOffset);
        break;
    case kSetMask:
        setMask(c);
        break;
    case kRemove:
        remove(c);
        break;
    case kStartDrag:
        startDrag(c);
        break;
    case kNextHighestDepth:
        nextHighestDepth(c);
        break;
    case kInstanceAtDepth:
        instanceAtDepth(c);
        break;
    case kAttachAudio:
        attachAudio(c);
        break;
    case kAttachBitmap:
        attachBitmap(c);
        break;
    case kGetTabIndex:
        if (node->attr().tabIndex != -1)
            c.giveInteger(node->attr().tabIndex);
        break;
    case kSetTabIndex:
        setTabIndex(c);
        break;
    case kGetLockRoot:
        call->m_result.setBoolean((node->flags & kNodeLockRoot) != 0);
        break;
    case kSetLockRoot:
        setLockRoot(c);
        break;
    case kGetCacheAsBitmap:
        node->getCacheAsBitmapForScript(call->m_result);
        break;
    case kSetCacheAsBitmap:
        setCacheAsBitmap(c);
        break;
    case kGetOpaqueBackground:
        getOpaqueBackground(c);
        break;
    case kSetOpaqueBackground:
        setOpaqueBackground(c);
        break;
    case kGetScrollRect:
        getScrollRect(c);
        break;
    case kSetScrollRect:
        setScrollRect(c);
        break;
    case kGetFilters:
        getFilters(c);
        break;
    case kSetFilters:
        setFilters(c);
        break;
    case kGetTransform:
        getTransform(c);
        break;
    case kSetTransform:
        setTransform(c);
        break;
    case kGetBlendMode:
        getBlendMode(c);
        break;
    case kSetBlendMode:
        setBlendMode(c);
        break;
    case kSetAttributeFlag4:
        if (c.has(1))
            node->setAttributeFlag4(c.flag(1));
        break;
    default:
        break;
    }
}

void installClipNatives()
{
    NativeDispatchTable::install(kClipFamily, &clipNatives);
}

} // namespace vello
