// The video (id 667), keyboard (id 800) and redraw-region (id 1021) natives of the native table.
#include "avm1/builtins/VideoKeyNatives.h"

#include "avm1/builtins/GeometryValues.h"

#include "player/bitmaps/SBitmapCore.h"
#include "player/core/SCharacter.h"
#include "player/display/ConsumerLists.h"
#include "player/display/SObject.h"
#include "player/display/StageState.h"
#include "player/display/VideoFrames.h"
#include "player/host/CorePlayer.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/NativeTable.h"

#include "net/http/security/SecurityContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vello {

namespace {

constexpr uint32_t kVideoFamily = 667;
constexpr uint32_t kKeyFamily = 800;
constexpr uint32_t kRedrawRegionFamily = 1021;

enum VideoMethod : uint32_t {
    kVideoConstruct = 0,
    kAttachVideo = 1,
    kClear = 2,
    kGetWidth = 32,
    kSetWidth = 33,
    kGetHeight = 34,
    kSetHeight = 35,
    kGetSmoothing = 36,
    kSetSmoothing = 37,
    kGetDeblocking = 38,
    kSetDeblocking = 39,
};

enum KeyMethod : uint32_t {
    kCharCode = 0,
    kKeyCode = 1,
    kIsDown = 2,
    kIsToggled = 3,
    kIsAccessible = 4,
};

constexpr uint32_t kShowRedrawRegions = 1;

// The video accessors' names, each a getter and the setter after it from index 32.
constexpr char kVideoProperties[] = "width\0height\0smoothing\0deblocking\0";
constexpr uint8_t kNetStreamObjectType = 16;
constexpr uint8_t kSmoothing = 0x01;
constexpr uint8_t kDeblockingShift = 1;
constexpr uint8_t kDeblockingMask = 0x0E;
constexpr int32_t kMostDeblocking = 7;
// A source attaches the node in the newer way from this version on.
constexpr int kLastOldVideoVersion = 7;
constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint32_t kOpaqueRed = 0xFFFF0000u;

// The display node `this` designates: a clip value, or an object that stands for a node.
SObject* nodeOf(const ScriptAtom& self)
{
    const ScriptAtom value = self.unboxed();
    if (value.kind() != ScriptAtom::kMovieClip && value.kind() != ScriptAtom::kObject)
        return nullptr;
    return value.toSObject();
}

// The node's script object: the object `this` is, else the clip's own.
ScriptObject* scriptObjectOf(CorePlayer& player, const ScriptAtom& self, SObject* node)
{
    const ScriptAtom value = self.unboxed();
    if (value.kind() == ScriptAtom::kObject)
        return value.object();
    return player.clipObjectOf(node);
}

VideoFrames* framesOf(SObject* node)
{
    return dynamic_cast<VideoFrames*>(node->attr().videoDisplay.get());
}

// The settings byte of a video node: its video character's flags (bit 0 smoothing, bits 1
// to 3 deblocking), which the renderer and the decoders read. Null for another node.
uint8_t* settingsOf(SObject* node)
{
    SCharacter* const character = node->character;
    if (!character || character->type != CharacterType::Video)
        return nullptr;
    return &character->area.video.videoFlags;
}

// The accessors call through the native call record of the property access.
void videoProperty(Script2Host& player, ScriptObject* self, uintptr_t selector)
{
    NativeCallInfo* const call = player.scriptCalls().nativeCall();
    if (!call || !self)
        return;
    NativeCallInfo own = *call;
    own.m_this = ScriptAtom::fromWord(uintptr_t(self) | ScriptAtom::kObject);
    own.m_index = uint32_t(selector);
    own.m_construct = 0;
    own.m_result = ScriptAtom();
    videoNatives(&own);
    call->m_result = own.m_result;
}

void attachVideo(NativeCallInfo* call, CorePlayer& player, SObject* node)
{
    if (call->m_argc < 1)
        return;
    VideoFrames* const frames = framesOf(node);
    if (!frames)
        return;
    const ScriptAtom argument = call->m_argv[0].unboxed();
    if (argument.kind() != ScriptAtom::kObject) {
        frames->detach();
        return;
    }
    ScriptObject* const object = argument.object();
    VideoSourceSeams& sources = player.videoSourceSeams().get();
    const bool fromNetStream = object->type() == kNetStreamObjectType;
    VideoConsumerThreadList* const producer =
        fromNetStream ? sources.olderNetStreamVideo(object) : sources.olderCameraVideo(object);
    if (!producer || producer == frames->source)
        return;
    DisplayTimeline* const timeline = node->timeline.value();
    if (!timeline)
        return;
    frames->detach();
    if (fromNetStream)
        frames->flags |= VideoFrames::kNetStreamSource;
    else
        frames->flags &= ~VideoFrames::kNetStreamSource;
    frames->source = producer;
    frames->consumer = timeline;
    producer->addVideoConsumer(timeline, &frames->source, player.version().currentSwfVersion() > kLastOldVideoVersion);
}

// The frame goes blank and the node is drawn again.
void clearFrame(SObject* node)
{
    VideoFrames* const frames = framesOf(node);
    SBitmapCore* const bitmap = frames ? &frames->bitmap : nullptr;
    if (!bitmap || bitmap->m_width <= 0 || bitmap->m_height <= 0)
        return;
    bitmap->lockBits(true);
    if (bitmap->m_bits && bitmap->m_rowBytes > 0)
        std::memset(bitmap->m_bits, 0, size_t(bitmap->m_rowBytes) * size_t(bitmap->m_height));
    bitmap->unlockBits();
    bitmap->markChanged(0, bitmap->m_width, 0, bitmap->m_height);
    node->setModified(kNodeChanged);
}

void frameSize(NativeCallInfo* call, CorePlayer& player, SObject* node, bool width)
{
    const VideoFrames* const frames = framesOf(node);
    if (!frames || frames->bitmap.m_width <= 0 || frames->bitmap.m_height <= 0)
        return;
    call->m_result.setInt(width ? frames->bitmap.m_width : frames->bitmap.m_height, player);
}

void setDeblocking(NativeCallInfo* call, CorePlayer& player, uint8_t* settings)
{
    const double value = std::trunc(numberArgument(player, call->m_argv[0]));
    const int32_t level = value != value ? 0 : int32_t(std::clamp(value, 0.0, double(kMostDeblocking)));
    *settings = uint8_t((*settings & ~kDeblockingMask) | (level << kDeblockingShift));
}

// The security context the last key carries may refuse the running script.
bool keyAccessible(CorePlayer& player)
{
    const SecurityContext* const owner = player.lastKeySecurityContext();
    if (!owner)
        return true;
    const SecurityContext* const running = player.security().currentContext();
    return running && running->canAccessOld(owner);
}

// The character a special key stands for.
int32_t specialCharacter(int32_t key)
{
    switch (key) {
    case 6:
        return 127;
    case 8:
        return 8;
    case 13:
        return 13;
    case 18:
        return 9;
    case 19:
        return 27;
    case 32:
        return 32;
    default:
        return 0;
    }
}

} // namespace

void videoNatives(NativeCallInfo* call)
{
    CorePlayer& player = *static_cast<CorePlayer*>(call->m_player);
    SObject* const node = nodeOf(call->m_this);
    if (!node)
        return;
    ScriptObject* const object = scriptObjectOf(player, call->m_this, node);
    if (!object)
        return;
    if (call->m_index == kVideoConstruct) {
        if (!call->m_construct)
            return;
        object->setType(kVideoObjectType);
        object->addNativeProperties(kVideoProperties, &videoProperty, kGetWidth);
        return;
    }
    if (object->type() != kVideoObjectType)
        return;
    uint8_t* const settings = settingsOf(node);
    switch (call->m_index) {
    case kAttachVideo:
        attachVideo(call, player, node);
        break;
    case kClear:
        clearFrame(node);
        break;
    case kGetWidth:
    case kGetHeight:
        frameSize(call, player, node, call->m_index == kGetWidth);
        break;
    case kGetSmoothing:
        if (settings)
            call->m_result.setBoolean((*settings & kSmoothing) != 0);
        break;
    case kSetSmoothing:
        if (settings && call->m_argc >= 1) {
            if (player.scriptConversions().toBoolean(call->m_argv[0]))
                *settings |= kSmoothing;
            else
                *settings &= uint8_t(~kSmoothing);
        }
        break;
    case kGetDeblocking:
        if (settings)
            call->m_result.setInt((*settings & kDeblockingMask) >> kDeblockingShift, player);
        break;
    case kSetDeblocking:
        if (settings && call->m_argc >= 1)
            setDeblocking(call, player, settings);
        break;
    case kSetWidth:
    case kSetHeight:
    default:
        break;
    }
}

void keyNatives(NativeCallInfo* call)
{
    CorePlayer& player = *static_cast<CorePlayer*>(call->m_player);
    if (call->m_index > kIsAccessible)
        return;
    if (!keyAccessible(player)) {
        if (call->m_index <= kKeyCode)
            call->m_result.setInt(0, player);
        else
            call->m_result.setBoolean(false);
        return;
    }
    VelloKey& key = player.pointer().m_lastKey;
    switch (call->m_index) {
    case kCharCode:
        call->m_result.setInt(key.isSpecial ? specialCharacter(key.keyValue) : key.keyValue, player);
        break;
    case kKeyCode:
        call->m_result.setInt(key.getScanValue(), player);
        break;
    case kIsDown:
    case kIsToggled: {
        const int32_t code = call->m_argc >= 1 ? integerArgument(player, call->m_argv[0]) : 0;
        call->m_result.setBoolean(call->m_index == kIsDown ? player.isKeyDown(code) : player.isKeyToggled(code));
        break;
    }
    case kIsAccessible:
        call->m_result.setBoolean(true);
        break;
    default:
        break;
    }
}

void redrawRegionNatives(NativeCallInfo* call)
{
    if (call->m_index != kShowRedrawRegions || call->m_argc < 1)
        return;
    CorePlayer& player = *static_cast<CorePlayer*>(call->m_player);
    if (!player.stage().m_redrawRegionsAvailable)
        return;
    player.stage().setRedrawRegionsShown(player.scriptConversions().toBoolean(call->m_argv[0]), player.displayLists());
    const uint32_t colour =
        call->m_argc >= 2 ? kOpaque | (uint32_t(integerArgument(player, call->m_argv[1])) & 0xFFFFFFu) : kOpaqueRed;
    StageState::setAllDisplayListsFlag(colour, player.displayLists());
}

void installVideoKeyNatives()
{
    NativeDispatchTable::install(kVideoFamily, &videoNatives);
    NativeDispatchTable::install(kKeyFamily, &keyNatives);
    NativeDispatchTable::install(kRedrawRegionFamily, &redrawRegionNatives);
}

} // namespace vello
