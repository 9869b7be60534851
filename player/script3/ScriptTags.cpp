// The script and symbol tags of a timeline: action blocks of the older engine, the
// ActionScript 3 blocks and their SymbolClass bindings handed to the virtual machine,
// imports, script limits, the debugger tags, the bitmap placement of tag 85 and the
// scene and frame-label data.
#include "player/display/DisplayObjectLink.h"
#include "player/core/CString.h"
#include "player/script3/DisplayObjectStandIns.h"
#include "player/movie/IntakeStandIns.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/core/SCharacter.h"
#include "player/movie/CharacterLife.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/display/ActionList.h"
#include "player/display/DisplayHost.h"
#include "player/display/DisplayList.h"
#include "player/display/PlaceRecord.h"
#include "player/display/SObject.h"
#include "player/movie/MovieHost.h"

#include "memory/GC.h"

#include <algorithm>
#include <cstring>

namespace vello {

namespace {

constexpr int32_t kEndTag = 0;
constexpr int32_t kShowFrameTag = 1;
constexpr int32_t kDoInitActionTag = 59;
constexpr int32_t kDebugIdTag = 63;
constexpr int32_t kScriptLimitsTag = 65;
constexpr int32_t kImportAssets2Tag = 71;
constexpr int32_t kAbcBlockTag = 72;
constexpr int32_t kSymbolClassTag = 76;
constexpr int32_t kDoAbcTag = 82;
constexpr int32_t kPlaceBitmapTag = 85;
constexpr int32_t kSceneAndLabelsTag = 86;

constexpr uint32_t kLazyInitialize = 0x01;
// A sprite's init actions ran. Not bit 0, which marks a record its node owns (and frees),
// nor bit 1, the class binding: a dictionary sprite is never its nodes' to free.
constexpr uint8_t kInitActionsDone = 0x04;
constexpr int32_t kDefaultScriptTimeout = 15000;
constexpr int32_t kMaxScriptTimeout = 60000;
constexpr int32_t kDebugIdLength = 16;

ovrik::PlayerAvmCore* coreOf(MovieHost* player)
{
    return player ? dynamic_cast<ovrik::PlayerAvmCore*>(player->avmCore()) : nullptr;
}

} // namespace

bool ScriptThread::runScriptTag(int32_t code)
{
    switch (code) {
    case kDoInitActionTag:
        doInitAction();
        return true;
    case kImportAssets2Tag:
        importAssets();
        return true;
    case kScriptLimitsTag:
        scriptLimits();
        return true;
    case kDebugIdTag:
        debugID();
        return true;
    case kPlaceBitmapTag:
        placeBitmapTag();
        return true;
    case kSceneAndLabelsTag:
        defineSceneAndFrameLabelData();
        return true;
    default:
        return false;
    }
}

void ScriptThread::doInitAction()
{
    ScriptPlayer* const movie = player;
    MovieHost* const owner = movie ? movie->splayer : nullptr;
    if (!movie || movie->actionScript3)
        return;
    SCharacter* const sprite = movie->findCharacter(getWordGuarded());
    if (!sprite || sprite->type != CharacterType::Sprite || (sprite->flags & kInitActionsDone) || !owner)
        return;
    ActionList* const list = owner->initActions();
    if (!list || readPastEnd())
        return;
    list->queueAction(*owner, buffer()->data + pos(), pos() + dataOffset, this, ActionRecord::kActionBlock,
                      movie->securityContext, nullptr, ActionRecord::kToEndAction);
    sprite->flags |= kInitActionsDone;
}

void ScriptThread::decodeAbcBlocks()
{
    ScriptPlayer* const movie = player;
    if (!movie || movie->firstAbcPos == -1 || !movie->actionScript3 || !movie->bodyBuffer())
        return;
    // The virtual machine's core is made on the first block; without one (no player, no
    // library) the blocks stay pending.
    if (!movie->startAvm())
        return;
    ovrik::PlayerAvmCore* const core = coreOf(movie->splayer);
    if (!core)
        return;

    SParser reader;
    const int32_t limit = movie->scriptLen;
    reader.attachShared(movie->bodyBuffer(), movie->firstAbcPos, limit);
    // First the blocks, then the symbols: a class is bound once every block is in.
    for (int pass = 0; pass < 2; ++pass) {
        reader.setPos(movie->firstAbcPos);
        for (;;) {
            const int32_t code = reader.getTag(limit);
            if (code < 0 || code == kEndTag || code == kShowFrameTag)
                break;
            const int32_t end = reader.tagEnd();
            const bool wanted = pass == 0 ? (code == kAbcBlockTag || code == kDoAbcTag) : code == kSymbolClassTag;
            if (wanted && movie->decodedAbcTags.insert(reader.tagPos()).second) {
                if (pass == 0) {
                    bool lazy = false;
                    if (code == kDoAbcTag) {
                        lazy = (reader.getTagField(4) & kLazyInitialize) != 0;
                        reader.getString();
                    }
                    if (!reader.readPastEnd() && reader.pos() <= end)
                        core->handleAbcBlock(reader.buffer()->data + reader.pos(), end - reader.pos(), movie, !lazy);
                } else {
                    const uint32_t count = reader.getTagField(2);
                    for (uint32_t i = 0; i < count && !reader.readPastEnd(); ++i) {
                        const uint16_t id = uint16_t(reader.getTagField(2));
                        const char* className = reader.getString();
                        if (!className || reader.pos() > end)
                            break;
                        // Id 0 names the root; an id with no character binds nothing.
                        SCharacter* const character = id ? movie->findCharacter(id) : nullptr;
                        if (id == 0 || character)
                            core->bindSymbolClass(movie, character, className);
                    }
                }
            }
            reader.setPos(end);
        }
    }
    core->runDeferredScripts();
    movie->firstAbcPos = -1;
}

void ScriptThread::importAssets()
{
    importFrom(true);
}

void ScriptThread::importAssetsV1()
{
    importFrom(false);
}

void ScriptThread::importFrom(bool secondForm)
{
    ScriptPlayer* const movie = player;
    IntakeHost* const host = movie ? movie->host : nullptr;
    const int32_t urlPos = pos();
    char* url = getStringCopy();
    if (!url || !*url || !host || !host->importUrlAllowed(movie->securityContext, url)) {
        freeCString(url);
        return;
    }
    movie->importTagData = buffer()->data;
    movie->importTagPos = urlPos;
    movie->importTagLength = tagEnd() - urlPos;
    if (ScriptPlayer* const exporter = host->findLoadedMovie(*movie, url)) {
        movie->waitedForLevel = exporter->depth;
        if (exporter->isReadyForImport())
            movie->resolveImports(exporter);
    } else if (!secondForm) {
        movie->waitedForLevel = host->loadImportSource(*movie, url, false);
    } else if (getByteGuarded() != 0) {
        // The second reserved byte says nothing more; a first one of 0 loads nothing.
        getByteGuarded();
        movie->waitedForLevel = host->loadImportSource(*movie, url, true);
    }
    if (movie->waitedForLevel != -1)
        movie->holdActionsForImport();
    freeCString(url);
}

void ScriptThread::scriptLimits()
{
    MovieHost* const owner = player ? player->splayer : nullptr;
    const uint16_t recursion = getWordGuarded();
    const int32_t timeout = int32_t(getWordGuarded()) * 1000;
    if (!owner || readPastEnd())
        return;
    owner->scriptRun().m_maxActionDepth = recursion;
    owner->scriptRun().setScriptTimeLimit(timeout == 0 ? kDefaultScriptTimeout : std::min(timeout, kMaxScriptTimeout));
}

void ScriptThread::debugID()
{
    if (!player)
        return;
    // The reader clips a short tag; what it holds is the identifier's start.
    const int32_t count = std::clamp(tagEnd() - pos(), 0, kDebugIdLength);
    uint8_t identifier[kDebugIdLength] = {};
    if (count > 0 && canRead(count))
        std::memcpy(identifier, buffer()->data + pos(), size_t(count));
    std::memcpy(player->debugId, identifier, sizeof identifier);
}

void ScriptThread::enableDebugger()
{
    getWordGuarded();
    // This runtime offers no debugger connection: the password digest is read and dropped.
    char* digest = getStringCopy();
    freeCString(digest);
}

void ScriptThread::placeBitmapTag()
{
    ScriptPlayer* const movie = player;
    MovieHost* const owner = movie ? movie->splayer : nullptr;
    if (!movie || !owner)
        return;
    SCharacter* const wrapper = newImageWrapper(movie, movie->findCharacter(getWordGuarded()));
    if (!wrapper)
        return;
    PlaceRecord record;
    record.flags = PlaceRecord::kHasCharacter;
    record.character = wrapper;
    record.timeline = this;
    record.depth = getWordGuarded();
    getRect(wrapper->edgeBounds);
    record.swfVersion = movie->swfVersion;
    if (readPastEnd() || !DisplayList::placeObject(owner, static_cast<SObject*>(rootObject), record))
        destroyCharacter(wrapper);
}

void ScriptThread::defineSceneAndFrameLabelData()
{
    ScriptPlayer* const movie = player;
    if (!movie || movie->isAvm1Context() || !movie->splayer)
        return;
    movie->startAvm();
    Gelmo::GC* const gc = movie->splayer->gc();
    sceneData.clear(gc);
    parseSceneAndFrameLabelData(sceneData, movie->splayer, *this, numFrames);
    if (sceneData.sceneCount == 0)
        sceneData.clear(gc);
}

namespace {

void announceUnboundDescendants(DisplayHost* player, SObject* node)
{
    for (SObject* child = node->firstChild.value(); child; child = child->nextSibling.value()) {
        if (!scriptObjectOfNode(child) && !(child->flags & kNodeQueued))
            player->queueConstructions(child);
        announceUnboundDescendants(player, child);
    }
}

} // namespace

void ScriptThread::queueFrameScripts()
{
    ScriptPlayer* const movie = player;
    auto* const root = static_cast<SObject*>(rootObject);
    if ((flags & kCatchingUp) || !root || !movie || !movie->actionScript3)
        return;
    ovrik::PlayerAvmCore* const core = coreOf(movie->splayer);
    if (!core)
        return;
    ovrik::ScriptObject* const object = scriptObjectOfNode(root);
    if (this == movie && !object) {
        if (!(root->flags & kNodeQueued))
            core->queueConstruction(root);
        core->queueFrameWork(root);
        // The first frame places its children before its blocks make the virtual
        // machine, so no bridge heard of them: they are announced now, after the root.
        announceUnboundDescendants(movie->splayer, root);
    } else if (object && hasFrameScriptForCurrentFrame(root)) {
        core->queueFrameWork(root);
    }
}

} // namespace vello
