#include "api/media/VideoObject.h"

#include "player/bitmaps/BitmapHost.h"
#include "player/bitmaps/SBitmapCore.h"
#include "player/core/SCharacter.h"
#include "player/display/SObject.h"
#include "player/display/VideoFrames.h"
#include "player/movie/ScriptPlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "player/script3/Script3Host.h"

#include "vm/core/ErrorMessages.h"

#include <algorithm>
#include <cstring>

namespace ovrik {

namespace {

constexpr int32_t kDefaultWidth = 320;
constexpr int32_t kDefaultHeight = 240;
constexpr int32_t kTwipsPerPixel = 20;
constexpr int32_t kRenumberedFromVersion = 10;

} // namespace

VideoClass::VideoClass(VTable* cvtable)
    : DisplayObjectClassBase(cvtable)
{
    newPlainObject();
}

VideoObject::~VideoObject()
{
    m_width = 0;
    m_height = 0;
    m_source.clear();
}

vello::SCharacter* VideoObject::videoCharacter() const
{
    vello::SObject* const own = node();
    if (!own || !own->character || own->character->type != vello::CharacterType::Video)
        return nullptr;
    return own->character;
}

vello::VideoFrames* VideoObject::videoDisplay() const
{
    vello::SObject* const own = node();
    return own ? dynamic_cast<vello::VideoFrames*>(own->attr().videoDisplay.get()) : nullptr;
}

vello::SBitmapCore* VideoObject::frameBitmap() const
{
    vello::VideoFrames* const frames = videoDisplay();
    return frames ? &frames->bitmap : nullptr;
}

namespace {

vello::Seam<vello::VideoSourceSeams>* videoSources(AvmCore* core)
{
    auto* const playerCore = dynamic_cast<PlayerAvmCore*>(core);
    vello::Script3Host* const player = playerCore ? playerCore->player() : nullptr;
    return player ? &player->videoSourceSeams() : nullptr;
}

} // namespace

void VideoObject::attachNetStream(ScriptObject* netStream)
{
    vello::Seam<vello::VideoSourceSeams>* const sources = netStream ? videoSources(core()) : nullptr;
    attachSource(netStream, sources ? sources->get().netStreamVideo(netStream) : nullptr, true);
}

void VideoObject::attachCamera(ScriptObject* camera)
{
    vello::Seam<vello::VideoSourceSeams>* const sources = camera ? videoSources(core()) : nullptr;
    attachSource(camera, sources ? sources->get().cameraVideo(camera) : nullptr, false);
}

void VideoObject::attachSource(ScriptObject* object, vello::VideoConsumerThreadList* producer, bool fromNetStream)
{
    m_source = object;
    vello::VideoFrames* const frames = videoDisplay();
    if (!frames)
        return;
    if (!object) {
        frames->detach();
        return;
    }
    // A source without video, or the one the node already consumes from, changes nothing.
    if (!producer || producer == frames->source)
        return;
    frames->detach();
    // The registered consumer is the node's own timeline (placement gives every video
    // node one), whose root the producers deliver to.
    vello::DisplayTimeline* const timeline = node()->timeline.value();
    if (!timeline)
        return;
    if (fromNetStream)
        frames->flags |= vello::VideoFrames::kNetStreamSource;
    else
        frames->flags &= ~vello::VideoFrames::kNetStreamSource;
    frames->source = producer;
    frames->consumer = timeline;
    producer->addVideoConsumer(timeline, &frames->source, true);
}

void VideoObject::ctor(int32_t width, int32_t height)
{
    // The rule of the movie whose code runs, as the node's character is that movie's.
    auto* const toplevel = dynamic_cast<PlayerToplevel*>(this->toplevel());
    const vello::ScriptPlayer* const movie = toplevel ? toplevel->getCurrentScriptPlayer() : nullptr;
    constexpr int32_t kNewestRule = 10;
    const bool allowed =
        vello::BitmapHost::isValidBitmapSize(width, height, movie ? movie->getSwfVersion() : kNewestRule);
    if (!allowed)
        PlayerToplevel::of(this)->throwRangeError(errors::kIndexOutOfBounds);
    if (width != 0 && height != 0) {
        m_width = width;
        m_height = height;
    } else if (vello::SCharacter* const placed = videoCharacter()) {
        m_width = placed->bounds.xmax / kTwipsPerPixel;
        m_height = placed->bounds.ymax / kTwipsPerPixel;
    } else {
        // One side alone is not a size.
        if (m_width == 0)
            m_width = kDefaultWidth;
        if (m_height == 0)
            m_height = kDefaultHeight;
    }
    if (!node()) {
        if (vello::SObject* const made = createDisplayNode())
            bindNode(made);
    }
}

vello::SObject* VideoObject::createDisplayNode()
{
    auto* const playerCore = dynamic_cast<PlayerAvmCore*>(core());
    auto* const toplevel = dynamic_cast<PlayerToplevel*>(this->toplevel());
    vello::ScriptPlayer* const movie = toplevel ? toplevel->getCurrentScriptPlayer() : nullptr;
    if (!playerCore || !movie)
        return nullptr;
    const bool ownCharacter = movie->getSwfVersion() >= kRenumberedFromVersion;
    vello::SCharacter* character = ownCharacter ? nullptr : movie->findCharacter(kVideoCharacterId);
    if (!character) {
        character = movie->createCharacter(kVideoCharacterId);
        if (!character)
            return nullptr;
        character->type = vello::CharacterType::Video;
        character->bounds.xmin = 0;
        character->bounds.ymin = 0;
        character->bounds.xmax = m_width * kTwipsPerPixel;
        character->bounds.ymax = m_height * kTwipsPerPixel;
        vello::VideoFields& video = character->area.video;
        video.frameData = nullptr;
        video.frameSizes = nullptr;
        video.numFrames = 0;
        video.lastFrame = -1;
        video.codec = 0;
        video.videoFlags = 0;
        if (ownCharacter)
            character->id = kOwnVideoCharacterId;
    }
    return playerCore->createSObjectForDisplayObject(this, character, nullptr, nullptr);
}

void VideoObject::clear()
{
    vello::SBitmapCore* const bitmap = frameBitmap();
    if (!bitmap)
        return;
    bitmap->lockBits(true);
    if (bitmap->m_bits && bitmap->m_rowBytes > 0 && bitmap->m_height > 0)
        std::memset(bitmap->m_bits, 0, size_t(bitmap->m_rowBytes) * size_t(bitmap->m_height));
    bitmap->unlockBits();
    bitmap->markChanged(0, bitmap->m_width, 0, bitmap->m_height);
    node()->setModified(1);
}

bool VideoObject::get_smoothing()
{
    const vello::SCharacter* const character = videoCharacter();
    return character && (character->area.video.videoFlags & kSmoothing) != 0;
}

void VideoObject::set_smoothing(bool value)
{
    vello::SCharacter* const character = videoCharacter();
    if (!character)
        return;
    uint8_t& flags = character->area.video.videoFlags;
    flags = value ? uint8_t(flags | kSmoothing) : uint8_t(flags & ~kSmoothing);
}

int32_t VideoObject::get_deblocking()
{
    const vello::SCharacter* const character = videoCharacter();
    return character ? (character->area.video.videoFlags & kDeblockingMask) >> kDeblockingShift : 0;
}

void VideoObject::set_deblocking(int32_t value)
{
    vello::SCharacter* const character = videoCharacter();
    if (!character)
        return;
    const auto field = uint8_t(std::clamp(value, 0, 7) << kDeblockingShift);
    uint8_t& flags = character->area.video.videoFlags;
    flags = uint8_t((flags & ~kDeblockingMask) | field);
}

int32_t VideoObject::get_videoWidth()
{
    const vello::SBitmapCore* const bitmap = frameBitmap();
    return bitmap ? bitmap->m_width : 0;
}

int32_t VideoObject::get_videoHeight()
{
    const vello::SBitmapCore* const bitmap = frameBitmap();
    return bitmap ? bitmap->m_height : 0;
}

} // namespace ovrik
