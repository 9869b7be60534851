// Placing a character: the single creation path of display-list nodes, and the move
// that changes the node a timeline placed before.
#include "player/display/Surface.h"
#include "player/core/SCharacter.h"
#include "player/objects/ScriptObject.h"
#include "player/display/DisplayMovie.h"
#include "player/display/DisplayTimeline.h"
#include "player/display/DisplayList.h"
#include "player/display/EditTextEngine.h"
#include "player/display/DisplaySeams.h"
#include "player/display/PlaceRecord.h"
#include "player/display/SObject.h"
#include "player/display/VideoFrames.h"
#include "player/display/DisplayHost.h"

#include "memory/GCWeakRef.h"

#include <atomic>

namespace vello {

namespace {

constexpr uint16_t kPlaceholderId = 65530;
// Bits of a sprite's flags word that ask for a cache surface.
constexpr uint32_t kSpriteSurfaceBits = 0x1e;
// A button, edit text or video timeline: no frames, loaded.
constexpr int16_t kLoadedState = 2;
constexpr int16_t kLoadFailed = -5;
constexpr uint32_t kEventInitialize = 0x200;

std::atomic<uint32_t> g_serials{0};

bool isType(const SObject* node, CharacterType type)
{
    return node->characterType == int32_t(type);
}

// A frame construction is under way on `list`.
bool constructionOpen(const DisplayList* list)
{
    return list && list->frameConstructionOpen();
}

// The `_visible` rule of the clip property write: the flag, the recomposite mark and
// the change mark.
void setVisibleProperty(SObject* node, bool visible)
{
    if (visible)
        node->flags |= kNodeVisible;
    else
        node->flags &= ~uint32_t(kNodeVisible);
    node->flags |= kNodeRecomposite;
    node->setModified(kNodeChanged);
}

// The timeline that owns a new timeline: the parent's, or for a movie that searches for
// its owner (SWF 6 and later) the nearest movie up the tree that does not; none when the
// walk runs out of timelines.
DisplayTimeline* ownerOf(const DisplayMovie* movie, const SObject* parent)
{
    if (!movie->ownerSearch || movie->getSwfVersion() < 6)
        return parent ? parent->timeline.value() : nullptr;
    for (const SObject* node = parent; node; node = node->parent.value()) {
        DisplayTimeline* const thread = node->timeline.value();
        if (!thread)
            return nullptr;
        if (DisplayMovie* const own = thread->displayMovie(); own && !own->ownerSearch)
            return own->movieTimeline();
    }
    return nullptr;
}

// Binds a timeline of `movie` to its node, owner, depth and list. With `scriptObject` it
// gets an object of the older script engine, in the movie's security context: an older
// movie's stands for the clip (the node takes it when scripts first reach the clip, so
// that placement leaves the node's slot as a newer-engine movie's nodes have it).
void setUpTimeline(DisplayHost* player, DisplayTimeline* thread, DisplayMovie* movie, SObject* node,
                   DisplayTimeline* owner, bool scriptObject)
{
    const bool olderEngine = !movie->actionScript3;
    thread->setRootObject(node, scriptObject && olderEngine);
    node->setScriptThread(thread, false);
    thread->ownerTimeline = owner;
    thread->depth = node->depth;
    thread->setDisplayList(node->getDisplayList() ? node->getDisplayList() : movie->movieTimeline()->display);
    if (scriptObject && !thread->scriptObject)
        thread->setScriptObject(player->newScriptObject());
    if (auto* object = static_cast<ScriptObject*>(thread->scriptObject))
        object->setSecurityContext(movie->securityContext);
}

// Buttons, edit text and video of SWF 6 and later: a loaded timeline without frames.
void giveStateTimeline(DisplayHost* player, DisplayMovie* movie, SObject* node, DisplayTimeline* owner)
{
    DisplayTimeline* const thread = player->newTimeline(movie, false);
    setUpTimeline(player, thread, movie, node, owner, true);
    thread->numFrames = 0;
    thread->loadState = kLoadedState;
}

// Whether `object` may initialise a timeline placed now.
bool initObjectUsable(DisplayHost* player, ScriptObject* object)
{
    SecurityContext* const mine = player->security().currentContext();
    SecurityContext* const its = object->securityContext();
    const bool ask = !mine || (mine != its && (!its || !player->contextCanAccess(mine, its)));
    return !ask || player->canAccessObject(object, 0);
}

// Clip actions, the initialisation object and announcement of a new clip timeline.
void startClipTimeline(DisplayHost* player, DisplayMovie* movie, SObject* node, DisplayTimeline* thread,
                       const PlaceRecord& record, bool announce)
{
    const int32_t version = movie->getSwfVersion();
    if (record.clipActions) {
        thread->keepClipActions(record);
        player->placementSeams()->parseClipActions(thread, record);
        thread->triggerClipEvent(kEventInitialize);
        const bool hasBody = node->character->type == CharacterType::Sprite && node->character->area.sprite.bodyLength != 0;
        if (hasBody || version < 6) {
            thread->triggerClipEvent(DisplayTimeline::kEventLoad);
            thread->flags |= DisplayTimeline::kNoLoadEvent;
        } else {
            thread->flags &= uint16_t(~DisplayTimeline::kNoLoadEvent);
        }
    }
    // From SWF 7 the stored object initialises the clip's object when it is constructed.
    if (auto* object = static_cast<ScriptObject*>(record.initObject); object && initObjectUsable(player, object)) {
        thread->initObject = object;
        if (version < 7)
            thread->applyInitObject();
    }
    if (announce)
        player->queueConstructions(node);
}

// Frame 0 is built at once unless something the announcement ran (a constructor that
// moved the timeline) deferred it; the flag is spent either way.
void buildFirstFrame(SObject* node, DisplayTimeline* thread, bool hasFrames)
{
    if (!(thread->flags & DisplayTimeline::kSkipAdvance)) {
        node->refreshTransformCache();
        // A timeline without tag data has no frame to build.
        if (hasFrames)
            thread->buildFrame(0);
    }
    thread->flags &= uint16_t(~DisplayTimeline::kSkipAdvance);
}

void setUpSprite(DisplayHost* player, DisplayMovie* movie, SObject* node, const PlaceRecord& record,
                 DisplayTimeline* owner)
{
    SCharacter* const character = node->character;
    if (character->area.sprite.flags & kSpriteSurfaceBits) {
        player->render().m_hasCachedSurfaces = true;
        DisplayList::ensureCacheSurface(player, node);
    }
    DisplayTimeline* const thread = player->newTimeline(movie, record.clipActions != nullptr);
    const bool placeholder = !character->data && character->area.sprite.frameCount == 1;
    const bool scriptOnly = movie->actionScript3 && !record.clipActions && placeholder;
    if (scriptOnly)
        player->removeThread(thread);
    setUpTimeline(player, thread, movie, node, owner, !scriptOnly);
    const DisplayTimeline* const source = movie->movieTimeline();
    // A record without tag bytes of its own gives its timeline none to read: what
    // follows it in the movie is not its.
    const bool hasTags = character->data && character->length > 0;
    if (hasTags && source->buffer()) {
        const int32_t start = int32_t(character->data - source->buffer()->data);
        thread->attachShared(source->buffer(), start, start + character->length);
        thread->startPos = start;
    }
    if (character->data)
        thread->dataOffset = source->dataOffset;
    thread->numFrames = character->area.sprite.frameCount;
    thread->scriptLen = character->area.sprite.bodyLength;
    startClipTimeline(player, movie, node, thread, record, !constructionOpen(node->getDisplayList()));
    buildFirstFrame(node, thread, hasTags);
}

// Type 97: a whole movie shown as a sprite. Answers false when its frame fails to load.
bool setUpWholeMovie(DisplayHost* player, DisplayMovie* movie, SObject* node, const PlaceRecord& record,
                     DisplayTimeline* owner)
{
    const bool copied = record.flags & PlaceRecord::kCopiedMovie;
    DisplayTimeline* const own = movie->movieTimeline();
    if (!copied || movie->framesLoaded >= own->numFrames) {
        DisplayMovie* const shown = copied ? player->movieInstance(movie) : movie;
        DisplayTimeline* const timeline = shown->movieTimeline();
        if (copied) {
            setUpTimeline(player, timeline, shown, node, owner, true);
        } else {
            // The movie's own timeline keeps its level and its list.
            own->setRootObject(node);
            node->setTimeline(own);
            own->ownerTimeline = owner;
        }
        startClipTimeline(player, shown, node, timeline, record, !constructionOpen(node->getDisplayList()));
        buildFirstFrame(node, timeline, true);
        if (timeline->loadState == kLoadFailed)
            return false;
    }
    node->setPerspectiveProjection(player->placementSeams()->defaultProjection(node));
    return true;
}

void setUpButton(DisplayHost* player, DisplayMovie* movie, SObject* node, SObject* parent)
{
    DisplayList* const list = node->getDisplayList();
    int32_t state = 1;
    if (list) {
        for (ButtonTracker* tracker : {&list->primaryButton, &list->secondaryButton}) {
            if (tracker->depth == uint16_t(node->depth) && tracker->parent.value() == parent
                && tracker->character == node->character && tracker->ratio == node->attr().ratio) {
                if (state == 1)
                    state = tracker->state;
                tracker->node = player->gc()->weakRefFor(node);
            }
        }
    }
    if (!movie->actionScript3)
        player->setButtonState(node, state, false);
}

void applyCacheAsBitmap(DisplayHost* player, SObject* node, const PlaceRecord& record)
{
    player->render().m_hasCachedSurfaces = true;
    coreplayer::Surface* const surface = DisplayList::ensureCacheSurface(player, node);
    if (record.cacheAsBitmap)
        surface->settings.flags |= coreplayer::Surface::kCacheAsBitmap;
    else
        surface->settings.flags &= ~coreplayer::Surface::kCacheAsBitmap;
}

// The background colour given is stored always opaque.
void applyOpaqueBackground(DisplayHost* player, SObject* node, const PlaceRecord& record)
{
    player->render().m_hasCachedSurfaces = true;
    coreplayer::Surface* const surface = DisplayList::ensureCacheSurface(player, node);
    if (record.background >> 24) {
        surface->settings.flags |= coreplayer::Surface::kOpaqueBackground;
        surface->settings.backgroundRed = uint8_t(record.background >> 16);
        surface->settings.backgroundGreen = uint8_t(record.background >> 8);
        surface->settings.backgroundBlue = uint8_t(record.background);
        surface->settings.spare = 0xff;
    } else {
        surface->settings.flags &= ~coreplayer::Surface::kOpaqueBackground;
    }
}

// The link a node placed at `depth` goes in at: in front of the first child at that
// depth or deeper.
Gelmo::WriteBarrier<SObject>* insertionLink(SObject* parent, int32_t depth)
{
    Gelmo::WriteBarrier<SObject>* link = &parent->firstChild;
    while (link->value() && link->value()->depth < depth)
        link = &link->value()->nextSibling;
    return link;
}

// A new node, linked at `link` under `parent` (or an orphan without one). A child kept
// for its unload handlers at the link stays linked behind the new node, so that the
// chain reaches every child.
SObject* newLinkedNode(DisplayHost* player, SObject* parent, Gelmo::WriteBarrier<SObject>* link)
{
    auto* node = new (player->gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject();
    node->serial = ++g_serials;
    node->setMaskLink(nullptr);
    if (parent) {
        node->parent = parent;
        node->nextSibling = link->value();
        *link = node;
        parent->flags |= kNodeChildArrayStale;
        node->setSurface(parent->drawSurface());
    } else {
        node->setSurface(nullptr);
    }
    return node;
}

// The character, matrix, depth and ratio of the record, and a fresh flags word that
// keeps the orphan mark of a node placed without a parent.
void takeRecord(SObject* node, const PlaceRecord& record, bool linked)
{
    SCharacter* const character = record.character;
    render::rectSetEmpty(&node->devBounds);
    node->setCharacter(character);
    node->characterType = int32_t(character->type);
    node->matrix = record.transform.matrix;
    node->depth = record.depth;
    node->setRatio(record.ratio);

    const uint32_t orphan = linked ? 0 : uint32_t(kNodeOrphan);
    node->flags = orphan | ((record.flags & PlaceRecord::kScriptPlaced) ? uint32_t(kNodeScriptPlaced) : 0);
    node->setScriptObject(static_cast<ScriptObject*>(record.scriptObject));
    if (record.scriptTransformed)
        node->flags |= kNodeScriptTransform;
    if (record.nodeFlag)
        node->flags |= kNodeLockRoot;
    node->flags |= kNodeVisible;
    if (character->flags & 0x01)
        node->flags |= kNodeOwnsCharacter;
    if (character->type == CharacterType::Reserved97)
        node->flags |= kNodeScriptPlaceholder;
}

// A fresh node holds the attribute defaults; what differs is set here: the transform
// cache, the character's scaling grid and the record's blend mode.
void applyAttributeDefaults(SObject* node, const PlaceRecord& record)
{
    SCharacter* const character = record.character;
    node->rotation = 0.0;
    node->xAxisAngle = 0;
    node->yAxisAngle = 0;
    node->xScale = 100.0;
    node->yScale = 100.0;
    if (character->scalingGrid && character->scalingGridLength > 0) {
        SRECT rect;
        SObject::readScalingGrid(character, &rect);
        node->setScale9Grid(rect);
    }
    node->setBlendMode(record.blendMode);
}

// cacheAsBitmap, the opaque background and visibility (both from SWF 11), and the
// filters: from SWF 11 added to the other surface settings, below it alone.
void applySurfaceSettings(DisplayHost* player, SObject* node, const PlaceRecord& record, int32_t versionInForce)
{
    if (record.flags & PlaceRecord::kHasCacheAsBitmap)
        applyCacheAsBitmap(player, node, record);
    if ((record.flags & PlaceRecord::kHasOpaqueBackground) && versionInForce >= 11)
        applyOpaqueBackground(player, node, record);
    if ((record.flags & PlaceRecord::kHasFilterList) && record.filters) {
        player->render().m_hasCachedSurfaces = true;
        coreplayer::Surface* const surface = DisplayList::ensureCacheSurface(player, node);
        if (versionInForce >= 11)
            surface->settings.flags |= coreplayer::Surface::kFiltersPresent;
        else
            surface->settings.flags = coreplayer::Surface::kFiltersPresent;
        surface->filters.copyFrom(*record.filters);
        surface->stateFlags |= coreplayer::Surface::kStateFiltersChanged;
    }
    if ((record.flags & PlaceRecord::kHasVisible) && versionInForce >= 11) {
        setVisibleProperty(node, record.visible != 0);
        node->flags |= kNodePlacedVisibility;
    }
}

// The record's name, or without one an "instanceN" name for script-3 nodes, clips,
// buttons and (from SWF 6) edit text.
void nameNode(DisplayHost* player, SObject* node, const PlaceRecord& record, bool actionScript3, int32_t movieVersion)
{
    if (record.name.isUndefined()) {
        const bool autoNamed = isType(node, CharacterType::Sprite) || isType(node, CharacterType::Reserved97)
            || isType(node, CharacterType::Button) || (movieVersion >= 6 && isType(node, CharacterType::EditText));
        if (actionScript3 || autoNamed) {
            player->makeInstanceName(node->name);
            node->flags |= kNodeAutoNamed;
        }
        return;
    }
    ScriptAtom name;
    if (record.name.tag() != ScriptAtom::kName)
        player->toName(name, record.name);
    else
        name = record.name;
    if (!(node->name == name))
        node->name = name;
    if (name.tag() == ScriptAtom::kName)
        player->noteMemberName(name.stringRep());
    name.release();
}

// An edit text: its text engine, a state timeline from SWF 6, and its style sheet,
// which waits while a frame construction of one of its ancestors is open.
void setUpEditText(DisplayHost* player, DisplayMovie* movie, SObject* node, SObject* parent, DisplayTimeline* owner)
{
    DisplayList* const list = node->getDisplayList();
    const int32_t movieVersion = movie->getSwfVersion();
    EditTextEngine* const engine = node->createRichEdit();
    bool deferred = false;
    if (constructionOpen(list)) {
        const SObject* top = list->constructionStack.get(list->constructionStack.length() - 1);
        if (parent && parent->isDescendantOf(top)) {
            list->editTextPlaced = 1;
            deferred = true;
        }
    }
    if (movieVersion >= 6)
        giveStateTimeline(player, movie, node, owner);
    if (!deferred && engine)
        engine->applyStyleSheet();
    if (movieVersion >= 6 && !constructionOpen(list))
        player->queueConstructions(node);
}

// What the node's character type needs: timelines, button states, text engines, video
// frames, construction queueing. False when the placement fails on the way.
bool setUpByCharacterType(DisplayHost* player, DisplayMovie* movie, SObject* node, SObject* parent,
                          const PlaceRecord& record, DisplayTimeline* owner)
{
    DisplayList* const list = node->getDisplayList();
    const int32_t movieVersion = movie->getSwfVersion();
    switch (record.character->type) {
    case CharacterType::Shape:
    case CharacterType::Text:
    case CharacterType::MorphShape:
    case CharacterType::ScriptBitmap:
        if (movie->actionScript3)
            player->queueConstructions(node);
        return true;
    case CharacterType::Button:
        setUpButton(player, movie, node, parent);
        if (player->life().m_playbackAborted)
            return false;
        if (movieVersion >= 6) {
            giveStateTimeline(player, movie, node, owner);
            node->refreshTransformCache();
            if (!constructionOpen(list))
                player->queueConstructions(node);
        }
        return true;
    case CharacterType::Sprite:
        setUpSprite(player, movie, node, record, owner);
        return true;
    case CharacterType::EditText:
        setUpEditText(player, movie, node, parent, owner);
        return true;
    case CharacterType::Video:
        node->setVideoFrame(SObjectAttributes::kNoVideoFrame);
        node->setVideoDisplay(new VideoFrames());
        player->placementSeams()->attachVideoSource(node, player);
        giveStateTimeline(player, movie, node, owner);
        if (!constructionOpen(list))
            player->queueConstructions(node);
        return true;
    case CharacterType::Reserved97:
        return setUpWholeMovie(player, movie, node, record, owner);
    default:
        return true;
    }
}

} // namespace

SCharacter* DisplayList::scriptPlaceholder(DisplayMovie* movie)
{
    if (SCharacter* existing = movie->findCharacter(kPlaceholderId))
        return existing;
    SCharacter* const character = movie->createCharacter(kPlaceholderId);
    if (!character)
        return nullptr;
    character->type = CharacterType::Sprite;
    character->area.sprite.frameCount = 1;
    character->area.sprite.bodyLength = 0;
    character->area.sprite.flags = 1;
    return character;
}

coreplayer::Surface* DisplayList::ensureCacheSurface(DisplayHost* player, SObject* node)
{
    if (coreplayer::Surface* existing = node->attr().cacheSurface)
        return existing;
    const CountedPtr<coreplayer::Surface> made = makeCounted<coreplayer::Surface>(node->getDisplayList(), player);
    node->setTransformRecord(made);
    return made;
}

SObject* DisplayList::placeObject(DisplayHost* player, SObject* parent, PlaceRecord& record)
{
    if (!player)
        return nullptr;
    SCharacter* const character = record.character;
    DisplayMovie* const movie = character ? character->movie : nullptr;
    const int32_t movieVersion = movie ? movie->getSwfVersion() : player->version().currentSwfVersion();
    const int32_t versionInForce = player->version().currentSwfVersion();

    Gelmo::WriteBarrier<SObject>* link = nullptr;
    if (parent) {
        link = insertionLink(parent, record.depth);
        // A movie of SWF 6 or later does not replace the occupant of the depth.
        if (link->value() && link->value()->depth == record.depth && character && movieVersion >= 6)
            return nullptr;
    }
    // A placement without a character aborts the playback.
    if (!character) {
        player->life().m_playbackAborted = true;
        return nullptr;
    }
    SObject* const node = newLinkedNode(player, parent, link);
    takeRecord(node, record, parent != nullptr);
    applyAttributeDefaults(node, record);
    applySurfaceSettings(player, node, record, versionInForce);
    node->setColorTransform(record.transform.colorTransform);
    DisplayTimeline* const owner = movie ? ownerOf(movie, parent) : nullptr;
    nameNode(player, node, record, movie && movie->actionScript3, movieVersion);
    node->setTimeline(parent ? parent->timeline.value() : nullptr);
    node->setClipDepth((record.flags & PlaceRecord::kHasClipDepth) ? record.clipDepth : 0);
    node->childCount = 0;
    node->flags &= ~uint32_t(kNodeChildArrayStale);
    node->setModified(kNodeChanged);
    // A character of no movie (made by the player itself) has no timeline to set up.
    if (movie && !setUpByCharacterType(player, movie, node, parent, record, owner))
        return nullptr;
    checkChain(parent);
    return node;
}

SObject* DisplayList::moveObject(DisplayHost* player, SObject* parent, PlaceRecord& record)
{
    if (!parent)
        return nullptr;
    SObject* node = parent->firstChild.value();
    while (node && node->depth < record.depth)
        node = node->nextSibling.value();
    if (!node || node->depth != record.depth || (node->flags & kNodeScriptTransform))
        return nullptr;
    node->setModified(kNodeChanged);
    const uint32_t flags = record.flags;
    const int32_t versionInForce = player ? player->version().currentSwfVersion() : 10;

    if ((flags & PlaceRecord::kHasCharacter) && record.character != node->character) {
        SCharacter* const next = record.character;
        const auto clipLike = [](int32_t type) {
            return type == int32_t(CharacterType::Sprite) || type == int32_t(CharacterType::Button);
        };
        const int32_t nextType = next ? int32_t(next->type) : SObject::kNoCharacter;
        if (nextType == node->characterType || (!clipLike(nextType) && !clipLike(node->characterType))) {
            node->setCharacter(next);
            node->characterType = nextType;
        }
    }
    if (flags & PlaceRecord::kHasMatrix) {
        // A node placed in 3-D takes the matrix into its 3-D transform.
        if (node->attr().matrix3D.value())
            node->player()->placementSeams()->set3DMatrixFrom2D(node, record.transform.matrix);
        else
            node->setMatrix(record.transform.matrix);
    }
    if (flags & PlaceRecord::kHasColorTransform)
        node->setColorTransform(record.transform.colorTransform);
    if (flags & PlaceRecord::kHasRatio)
        node->setRatio(record.ratio);
    if (flags & PlaceRecord::kHasBlendMode)
        node->setBlendMode(record.blendMode);
    if (flags & PlaceRecord::kHasCacheAsBitmap)
        applyCacheAsBitmap(player, node, record);
    if ((flags & PlaceRecord::kHasOpaqueBackground) && versionInForce >= 11)
        applyOpaqueBackground(player, node, record);
    if (flags & PlaceRecord::kHasFilterList) {
        player->render().m_hasCachedSurfaces = true;
        coreplayer::Surface* const surface = ensureCacheSurface(player, node);
        // A plain store: a move with filters drops cacheAsBitmap and the background.
        surface->settings.flags = coreplayer::Surface::kFiltersPresent;
        if (record.filters) {
            if (!surface->filters.isEqual(*record.filters)) {
                surface->filters.copyFrom(*record.filters);
                surface->stateFlags |= coreplayer::Surface::kStateFiltersChanged;
            }
        } else if (!surface->filters.isEmpty()) {
            surface->filters.clear();
            surface->stateFlags |= coreplayer::Surface::kStateFiltersChanged;
        }
    }
    if ((flags & PlaceRecord::kHasVisible) && versionInForce > 10)
        setVisibleProperty(node, record.visible != 0);
    return node;
}

} // namespace vello
