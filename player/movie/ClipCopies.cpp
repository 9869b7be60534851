// The older engine's copies and replacements of clips. Both build the place record a
// PlaceObject tag would and hand it to the display list's placement, so that the new
// node is made exactly as a timeline's would be; what they decide is which properties of
// the old node the new one takes.

#include "player/core/SCharacter.h"
#include "player/movie/CharacterLife.h"
#include "player/movie/MovieHost.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptObjectHandle.h"
#include "player/display/DisplayList.h"
#include "player/display/GraphicsData.h"
#include "player/display/PlaceRecord.h"
#include "player/display/SObject.h"
#include "player/display/Surface.h"

#include <memory>

namespace vello {

namespace {

// The record of a replacement clip, and the mark of a record its node owns.
constexpr uint16_t kReplacementId = 0xfffc;
constexpr uint8_t kOwnedByNode = 0x01;
// From this version a copy takes the blend mode and the cached-surface settings.
constexpr int32_t kSurfaceSettingsVersion = 9;

// Where a timeline's data starts, a timeline without a buffer record given an empty one
// first.
const uint8_t* dataStart(ScriptThread& timeline)
{
    if (!timeline.buffer())
        timeline.attach(nullptr, 0, 0, 0);
    return timeline.buffer()->data;
}

// The node at `depth` among `parent`'s children, or null.
SObject* childAtDepth(SObject* parent, int32_t depth)
{
    SObject* child = parent->firstChild.value();
    while (child && child->depth < depth)
        child = child->nextSibling.value();
    return child && child->depth == depth ? child : nullptr;
}

// A record the new node owns once it shows it; freed here when the placement made no
// node of it.
void releaseUnplaced(SObject* parent, int32_t depth, SCharacter* owned)
{
    SObject* const shown = owned ? childAtDepth(parent, depth) : nullptr;
    if (owned && !(shown && shown->character == owned))
        destroyCharacter(owned);
}

// The copy of a record a duplicate shows, which its node owns; a whole movie's copy
// reads the data of the source's timeline. Null without memory.
SCharacter* copyCharacter(ScriptThread& source, const SCharacter& record)
{
    SCharacter* const copy = allocCharacter(record.id, static_cast<ScriptPlayer*>(record.movie));
    if (!copy)
        return nullptr;
    *copy = record;
    // The engine side of a font is its one record's; the copy is in no chain.
    copy->fontRuntime.release();
    copy->next = nullptr;
    copy->flags |= kOwnedByNode;
    if (record.type == CharacterType::Reserved97) {
        copy->data = dataStart(source);
        copy->dataOffset = source.dataOffset;
    }
    return copy;
}

// The clip actions the placement of `clip`'s node carried, for the record of a node
// that takes them over.
void takeClipActions(ScriptThread& clip, PlaceRecord& record)
{
    const BehaviorList* const behaviors = clip.behaviorList();
    if (!behaviors || !behaviors->clipActions)
        return;
    record.flags |= PlaceRecord::kHasClipActions;
    record.clipActions = behaviors->clipActions;
    record.clipActionsLength = behaviors->clipActionsLength;
    record.clipActionsPosition = behaviors->clipActionsPosition;
    record.swfVersion = behaviors->swfVersion;
    record.clipActionsMovie = behaviors->clipActionsMovie;
}

int32_t versionOfMovie(const SObject& node)
{
    return node.character && node.character->movie ? node.character->movie->getSwfVersion() : 0;
}

// What a duplicate takes from its source after the placement: a copy of the drawing
// script made on it, its scale-9 grid, and from SWF 9 its blend mode and cached-surface
// settings.
void copyDrawingState(MovieHost& player, const SObject& source, SObject& copy)
{
    const SObjectAttributes& from = source.attr();
    if (const GraphicsData* drawing = source.graphics())
        copy.setGraphicsData(GraphicsData::copy(*drawing, &copy));
    if (!render::rectIsEmpty(from.scale9Grid))
        copy.setScale9Grid(from.scale9Grid);
    if (versionOfMovie(source) < kSurfaceSettingsVersion)
        return;
    copy.setBlendMode(from.blendMode);
    if (const coreplayer::Surface* cache = from.cacheSurface) {
        player.render().m_hasCachedSurfaces = true;
        coreplayer::Surface* const surface = DisplayList::ensureCacheSurface(&player, &copy);
        surface->settings = cache->settings;
        surface->filters.copyFrom(cache->filters);
        surface->stateFlags |= coreplayer::Surface::kStateFiltersChanged;
    }
}

// The list that removes `parent`'s children.
DisplayList* listOf(SObject* parent, DisplayList* fallback)
{
    DisplayList* const list = parent->getDisplayList();
    return list ? list : fallback;
}

} // namespace

void BehaviorListScriptThread::keepClipActions(const PlaceRecord& record)
{
    m_behaviors.clipActions = record.clipActions;
    m_behaviors.clipActionsLength = record.clipActionsLength;
    m_behaviors.clipActionsPosition = record.clipActionsPosition;
    m_behaviors.swfVersion = record.swfVersion;
    m_behaviors.clipActionsMovie = record.clipActionsMovie;
}

SObject* ScriptThread::duplicateClip(ScriptThread* source, const ScriptAtom& name, int32_t depth, ScriptObject* initObject)
{
    auto* const parent = static_cast<SObject*>(rootObject);
    SObject* const original = source ? static_cast<SObject*>(source->rootObject) : nullptr;
    MovieHost* const owner = owningPlayer();
    if (!parent || !original || !original->character || !owner)
        return nullptr;
    // The placement may run script that removes the source: afterwards it is reached
    // through its handle only.
    ScriptObjectHandle* const handle = clipObjectOf(original)->getHandle();

    // A record made at run time, and one the source's node owns, goes with that node:
    // the duplicate shows a copy of its own.
    SCharacter* character = original->character;
    const bool wholeMovie = character->type == CharacterType::Reserved97;
    SCharacter* copy = nullptr;
    if (wholeMovie || (original->flags & kNodeOwnsCharacter)) {
        copy = copyCharacter(*source, *character);
        if (!copy)
            return nullptr;
        character = copy;
    }
    PlaceRecord record;
    record.flags = PlaceRecord::kHasCharacter | PlaceRecord::kHasMatrix | PlaceRecord::kHasColorTransform
        | PlaceRecord::kScriptPlaced | (wholeMovie ? PlaceRecord::kCopiedMovie : 0);
    record.character = character;
    record.transform.matrix = original->matrix;
    // A node without a colour transform of its own is placed with the identity.
    if (original->attr().colorTransform.flags)
        record.transform.colorTransform = original->attr().colorTransform;
    if (!name.isUndefined()) {
        record.name = name;
        record.flags |= PlaceRecord::kHasName;
    }
    if (const uint16_t clipDepth = original->attr().clipDepth) {
        record.clipDepth = clipDepth;
        record.flags |= PlaceRecord::kHasClipDepth;
    }
    takeClipActions(*source, record);
    record.depth = depth;
    record.initObject = initObject;

    if (DisplayList* list = listOf(parent, display))
        list->removeObjectAtDepth(owner, parent, depth, nullptr);
    SObject* const node = DisplayList::placeObject(owner, parent, record);
    releaseUnplaced(parent, depth, copy);

    ScriptObject* const still = handle->getScriptObject(true);
    if (SObject* const from = still ? still->getDisplayObject() : nullptr; node && from)
        copyDrawingState(*owner, *from, *node);
    return node;
}

SObject* ScriptThread::replaceClip(ScriptThread* clip, bool replace, bool matchCharacter)
{
    auto* const parent = static_cast<SObject*>(rootObject);
    SObject* const old = clip ? static_cast<SObject*>(clip->rootObject) : nullptr;
    MovieHost* const owner = owningPlayer();
    DisplayList* const list = parent ? listOf(parent, display) : nullptr;
    if (!old || !owner || !list)
        return nullptr;
    const int32_t depth = old->depth;
    if (!replace) {
        SObject* const there = childAtDepth(parent, depth);
        if (!matchCharacter || (there && there->character == old->character))
            list->removeObjectAtDepth(owner, parent, depth, nullptr);
        return nullptr;
    }

    // An empty clip in the parent's movie over the parent's data, of the old clip's size:
    // it holds no tags of its own.
    SCharacter* const sprite = allocCharacter(kReplacementId, player);
    if (!sprite)
        return nullptr;
    sprite->type = CharacterType::Sprite;
    sprite->flags |= kOwnedByNode;
    sprite->data = dataStart(*this);
    sprite->length = 0;
    sprite->dataOffset = dataOffset;
    if (const SCharacter* shown = old->character) {
        sprite->bounds = shown->bounds;
        sprite->edgeBounds = shown->edgeBounds;
    }

    PlaceRecord record;
    record.flags = PlaceRecord::kHasCharacter | PlaceRecord::kHasMatrix;
    record.character = sprite;
    record.depth = depth;
    record.transform.matrix = old->matrix;
    const SObjectAttributes& from = old->attr();
    if (from.colorTransform.flags) {
        record.transform.colorTransform = from.colorTransform;
        record.flags |= PlaceRecord::kHasColorTransform;
    }
    if (from.clipDepth) {
        record.clipDepth = from.clipDepth;
        record.flags |= PlaceRecord::kHasClipDepth;
    }
    if (old->name.tag() == ScriptAtom::kName) {
        record.name = old->name;
        record.flags |= PlaceRecord::kHasName;
    }
    if (old->flags & kNodeScriptPlaced)
        record.flags |= PlaceRecord::kScriptPlaced;
    std::unique_ptr<SurfaceFilterList> filters;
    const coreplayer::Surface* const cache = from.cacheSurface;
    if (cache && player && player->getSwfVersion() >= kSurfaceSettingsVersion) {
        if (cache->settings.flags & coreplayer::Surface::kCacheAsBitmap) {
            record.flags |= PlaceRecord::kHasCacheAsBitmap;
            record.cacheAsBitmap = 1;
        }
        if (!cache->filters.isEmpty()) {
            filters = std::make_unique<SurfaceFilterList>(cache->filters);
            record.filters = filters.get();
            record.flags |= PlaceRecord::kHasFilterList;
        }
    }
    takeClipActions(*clip, record);

    // The old node goes and the new one takes its place in the parent's chain, which is
    // the display list's record of the depth.
    list->removeObjectAtDepth(owner, parent, depth, nullptr);
    SObject* const node = DisplayList::placeObject(owner, parent, record);
    releaseUnplaced(parent, depth, sprite);
    return node;
}

} // namespace vello
