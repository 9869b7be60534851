// The control tags that change what a timeline shows: the placement tags, removal, the
// stage colour, tab indices and video frames, the queueing of a frame's actions, and the
// routing of its sound tags.

#include "player/core/SCharacter.h"
#include "player/movie/CharacterLife.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/movie/SoundStream.h"
#include "player/display/ActionList.h"
#include "player/display/DisplayList.h"
#include "player/display/PlaceRecord.h"
#include "player/display/SObject.h"
#include "player/movie/MovieHost.h"

#include <memory>

namespace vello {

namespace {

constexpr int32_t kPlaceObjectTag = 4;
constexpr int32_t kRemoveObjectTag = 5;
constexpr int32_t kSetBackgroundColorTag = 9;
constexpr int32_t kDoActionTag = 12;
constexpr int32_t kStartSoundTag = 15;
constexpr int32_t kSoundStreamHeadTag = 18;
constexpr int32_t kSoundStreamBlockTag = 19;
constexpr int32_t kSoundStreamHead2Tag = 45;
constexpr int32_t kStartSound2Tag = 89;
constexpr int32_t kPlaceObject2Tag = 26;
constexpr int32_t kRemoveObject2Tag = 28;
constexpr int32_t kVideoFrameTag = 61;
constexpr int32_t kSetTabIndexTag = 66;
constexpr int32_t kPlaceObject3Tag = 70;

// The private record an image placement wraps a bitmap definition in; the node owns it.
constexpr uint16_t kImageWrapperId = 0xfff4;
constexpr uint8_t kOwnedByNode = 0x01;

} // namespace

SCharacter* newImageWrapper(ScriptPlayer* movie, SCharacter* bitmap)
{
    if (!bitmap || bitmap->type != CharacterType::Bitmap)
        return nullptr;
    SCharacter* wrapper = allocCharacter(kImageWrapperId, movie);
    if (!wrapper)
        return nullptr;
    wrapper->type = CharacterType::ScriptBitmap;
    wrapper->flags |= kOwnedByNode;
    // The bitmap object over the definition comes with the bitmaps; the wrapper names
    // the definition it shows.
    wrapper->data = reinterpret_cast<const uint8_t*>(bitmap);
    return wrapper;
}

bool ScriptThread::runTimelineTag(int32_t code)
{
    switch (code) {
    case kPlaceObjectTag:
        placeObjectTag();
        return true;
    case kPlaceObject2Tag:
    case kPlaceObject3Tag:
        placeObject2Tag(code == kPlaceObject3Tag);
        return true;
    case kRemoveObjectTag:
    case kRemoveObject2Tag:
        removeObjectTag(code);
        return true;
    case kSetBackgroundColorTag:
        if (display) {
            SRGB colour;
            display->setBackgroundColor(getColor(colour, false), 1);
        }
        return true;
    case kSetTabIndexTag:
        setTabIndex();
        return true;
    case kVideoFrameTag:
        videoFrame();
        return true;
    case kDoActionTag:
        doAction();
        return true;
    case kStartSoundTag:
    case kStartSound2Tag:
        // Frames caught up start no sound; with a stream open the feed starts them.
        if (!(flags & kCatchingUp) && !(soundStream && soundStream->channel)) {
            if (code == kStartSoundTag)
                startSound(this, nullptr, -1, 0, 0);
            else
                startSound2(*this);
        }
        return true;
    case kSoundStreamHeadTag:
    case kSoundStreamHead2Tag:
        soundStreamHead();
        return true;
    case kSoundStreamBlockTag:
        // Frames caught up start no stream; an open channel takes its blocks itself.
        if (!(flags & kCatchingUp) && !(soundStream && soundStream->channel))
            soundStreamBlock();
        return true;
    default:
        return false;
    }
}

void ScriptThread::placeObjectTag()
{
    if (pos() + 2 > tagEnd() || !canRead(2)) {
        m_readPastEnd = true;
        raiseInvalidData();
        return;
    }
    const uint16_t id = getWord();
    const uint16_t placeDepth = getWord();
    SCharacter* const character = player ? player->findCharacter(id) : nullptr;
    if (!character)
        return;
    PlaceRecord record;
    record.character = character;
    record.depth = placeDepth;
    getMatrix(record.transform.matrix);
    record.flags = PlaceRecord::kHasCharacter | PlaceRecord::kHasMatrix;
    if (pos() < tagEnd()) {
        getColorTransform(record.transform.colorTransform, false);
        record.flags |= PlaceRecord::kHasColorTransform;
    }
    DisplayList::placeObject(player->splayer, static_cast<SObject*>(rootObject), record);
}

void ScriptThread::placeObject2Tag(bool third)
{
    ScriptPlayer* const movie = player;
    if (!movie)
        return;
    MovieHost* const owner = movie->splayer;
    PlaceRecord record;
    TransformBlock::setIdentity(&record.transform, render::matrixFormFor(movie->usesSwf8()));
    record.flags = getByteGuarded();
    if (third)
        record.flags |= uint32_t(getByteGuarded()) << 8;
    record.timeline = this;
    record.depth = getWordGuarded();

    // The character: by class name, by id wrapped as an image, by id, or none (a move).
    const uint32_t flags = record.flags;
    bool refused = false;
    SCharacter* wrapper = nullptr;
    // The class name is read whatever the movie, so that the fields after it are read
    // where they are; only a script-3 movie resolves it.
    const char* className = nullptr;
    if (flags & PlaceRecord::kHasClassName) {
        className = getString();
        if (!className || pos() > tagEnd()) {
            m_readPastEnd = true;
            className = nullptr;
        }
    }
    if ((flags & PlaceRecord::kHasClassName) && movie->actionScript3) {
        SCharacter* definition = className && owner ? owner->findClassCharacter(movie, className) : nullptr;
        if (definition && (flags & PlaceRecord::kHasImage))
            definition = wrapper = newImageWrapper(movie, definition);
        record.character = definition;
        refused = definition == nullptr;
        // A character id may stand after the class name; the name decides, but the id
        // must be read past so that the fields after it are read where they are.
        if (flags & PlaceRecord::kHasCharacter)
            getWordGuarded();
    } else if ((flags & (PlaceRecord::kHasCharacter | PlaceRecord::kHasImage))
               == (PlaceRecord::kHasCharacter | PlaceRecord::kHasImage)) {
        wrapper = newImageWrapper(movie, movie->findCharacter(getWordGuarded()));
        record.character = wrapper;
        refused = wrapper == nullptr;
    } else if (flags & PlaceRecord::kHasCharacter) {
        record.character = movie->findCharacter(getWordGuarded());
        refused = record.character == nullptr;
    }

    if (flags & PlaceRecord::kHasMatrix)
        getMatrixGuarded(record.transform.matrix);
    if (flags & PlaceRecord::kHasColorTransform)
        getColorTransformGuarded(record.transform.colorTransform, true);
    if (flags & PlaceRecord::kHasRatio)
        record.ratio = getWordGuarded();
    if (flags & PlaceRecord::kHasName) {
        const char* name = getString();
        // The name must end inside the tag.
        if (!name || pos() > tagEnd())
            m_readPastEnd = true;
        else if (owner)
            owner->scriptNames().makeName(record.name, name);
    }
    if (flags & PlaceRecord::kHasClipDepth)
        record.clipDepth = getWordGuarded();
    std::unique_ptr<SurfaceFilterList> filters;
    if (flags & PlaceRecord::kHasFilterList) {
        filters = std::make_unique<SurfaceFilterList>();
        readFilterList(*filters, *this);
        record.filters = filters.get();
    }
    if (flags & PlaceRecord::kHasBlendMode)
        record.blendMode = getByteGuarded();
    if (flags & PlaceRecord::kHasCacheAsBitmap)
        record.cacheAsBitmap = getByteGuarded();
    if (flags & PlaceRecord::kHasVisible)
        record.visible = getByteGuarded();
    if (flags & PlaceRecord::kHasOpaqueBackground) {
        if (pos() + 4 > tagEnd() || !canRead(4)) {
            m_readPastEnd = true;
            refused = true;
        } else {
            SRGB colour;
            record.background = getColor(colour, true).argb;
        }
    }
    if ((flags & PlaceRecord::kHasClipActions) && !movie->actionScript3 && !refused) {
        if (pos() > tagEnd()) {
            m_readPastEnd = true;
            refused = true;
        } else {
            record.clipActions = buffer()->data + pos();
            record.clipActionsLength = tagEnd() - pos();
            record.clipActionsPosition = pos() + dataOffset;
        }
    }
    record.swfVersion = movie->swfVersion;

    if (!refused && (flags & PlaceRecord::kMove)) {
        DisplayList::moveObject(owner, static_cast<SObject*>(rootObject), record);
    } else if (!refused && !(flags & PlaceRecord::kMove) && record.character) {
        if (DisplayList::placeObject(owner, static_cast<SObject*>(rootObject), record))
            wrapper = nullptr;
    }
    // A wrapper no node took is freed here.
    if (wrapper)
        destroyCharacter(wrapper);
}

void ScriptThread::removeObjectTag(int32_t code)
{
    if (code == kRemoveObjectTag)
        getWordGuarded();
    const uint16_t removeDepth = getWordGuarded();
    MovieHost* const owner = player ? player->splayer : nullptr;
    DisplayList* list = owner ? owner->mainDisplayList() : nullptr;
    if (!list)
        list = display;
    if (list)
        list->removeObjectAtDepth(owner, static_cast<SObject*>(rootObject), removeDepth, nullptr);
}

void ScriptThread::setTabIndex()
{
    const uint16_t tabDepth = getWordGuarded();
    const uint16_t index = getWordGuarded();
    auto* const root = static_cast<SObject*>(rootObject);
    for (SObject* child = root ? root->firstChild.value() : nullptr; child; child = child->nextSibling.value()) {
        if (child->depth == tabDepth) {
            child->setTabIndex(index);
            return;
        }
    }
}

void ScriptThread::videoFrame()
{
    const uint16_t id = getWordGuarded();
    const uint16_t frame = getWordGuarded();
    SCharacter* const video = player ? player->findCharacter(id) : nullptr;
    if (!video || video->type != CharacterType::Video || video->area.video.numFrames == 0)
        return;
    VideoFields& fields = video->area.video;
    if (!fields.frameData || !fields.frameSizes)
        return;
    const uint32_t index = uint32_t(frame) % fields.numFrames;
    fields.frameData[index] = reinterpret_cast<uintptr_t>(buffer()->data + pos());
    fields.frameSizes[index] = uintptr_t(tagEnd() - pos());
}

void ScriptThread::doAction()
{
    ScriptPlayer* const movie = player;
    MovieHost* const owner = movie ? movie->splayer : nullptr;
    if ((flags & kCatchingUp) || !owner || movie->actionScript3)
        return;
    if (ActionList* list = owner->actions())
        list->queueAction(*owner, buffer()->data + pos(), pos() + dataOffset, this, ActionRecord::kActionBlock,
                          movie->securityContext, nullptr, tagEnd() - pos());
}

} // namespace vello
