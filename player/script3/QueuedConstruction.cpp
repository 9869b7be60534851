// Script objects for the display list's nodes and the per-frame step of queued work: the
// nodes placed since the last step get their objects (parents before children whatever
// the queue's order), "frameConstructed" goes out, the frame scripts of the timelines
// that reached a scripted frame run, "exitFrame" goes out, and movies whose root object
// was just made finish.
#include "player/display/DisplayObjectLink.h"
#include "player/script3/DisplayObjectStandIns.h"
#include "player/script3/HeldContextFrame.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "player/core/SCharacter.h"
#include "player/movie/ScriptPlayer.h"
#include "player/core/StringRep16.h"
#include "player/display/DisplayList.h"
#include "player/display/PlaceRecord.h"
#include "player/display/SObject.h"
#include "player/display/ThreadLists.h"
#include "player/script3/Script3Host.h"

#include "vm/core/ClassClosure.h"
#include "vm/core/Multiname.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"

#include "memory/SystemAlloc.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>
#include <vector>

namespace ovrik {

using vello::SObject;

namespace {

// The timeline flag of a movie whose timeline is detached from its root.
constexpr uint16_t kDetachedTimeline = vello::ScriptThread::kDetached;
// The placeholder character of display objects made by script.
constexpr uint16_t kScriptPlaceholderId = 65530;
// Place flags of a script-made node: a new character, and the record names a script object.
constexpr uint32_t kScriptPlaceFlags = 2 | 0x20000;
constexpr uint32_t kOwnsCharacterCopy = 0x10000;
constexpr uint8_t kCharacterFlagShared = 0x02;
// Indices of the events' names among the player's strings.
constexpr size_t kAddedName = 2;
constexpr size_t kAddedToStageName = 3;

struct DefaultClass {
    int32_t type;
    const char* uri;
    const char* name;
};
constexpr DefaultClass kDefaultClasses[] = {
    {0, "vello.display", "Shape"},       {2, "vello.display", "SimpleButton"}, {4, "vello.text", "StaticText"},
    {6, "vello.display", "MovieClip"},   {97, "vello.display", "MovieClip"},   {98, "vello.display", "MovieClip"},
    {7, "vello.display", "MorphShape"},  {9, "vello.text", "TextField"},      {10, "vello.media", "Video"},
    {12, "vello.display", "Bitmap"},
};

// The movie of a node: the first timeline up its parents.
vello::ScriptPlayer* movieOfNode(const SObject* node)
{
    for (; node; node = node->parent.value()) {
        if (vello::ScriptThread* timeline = static_cast<vello::ScriptThread*>(node->timeline.value()))
            return timeline->player;
    }
    return nullptr;
}

// Frame work is only for nodes whose object has a script for the current frame; the node
// answers for most clips without a call into the object.
bool hasFrameWork(const SObject* node)
{
    const auto* timeline = static_cast<const vello::ScriptThread*>(node->timeline.value());
    if (!timeline)
        return false;
    const int32_t known = node->frameWithScript;
    return (known >= 0 && known == timeline->curFrame) || vello::hasFrameScriptForCurrentFrame(node);
}

bool isClipType(int32_t type)
{
    return type == int32_t(vello::CharacterType::Sprite) || type == int32_t(vello::CharacterType::Reserved97);
}

} // namespace

void PlayerAvmCore::queueConstruction(SObject* node)
{
    if (!node)
        return;
    m_constructQueue.add(node);
    node->flags |= vello::kNodeQueued;
}

void PlayerAvmCore::unqueueConstruction(SObject* node)
{
    // Safe while a queue is worked off: its worked slots are already empty, so the node
    // can only stand behind the slot being worked.
    for (Gelmo::List<SObject*>* queue : {&m_constructQueue, &m_frameQueue}) {
        for (int32_t at = queue->indexOf(node); node && at >= 0; at = queue->indexOf(node))
            queue->removeAt(uint32_t(at));
    }
    if (node)
        node->flags &= ~uint32_t(vello::kNodeQueued);
}

void PlayerAvmCore::queueConstructionUnderParent(SObject* node)
{
    SObject* parent = node ? node->parent.value() : nullptr;
    if (vello::displayFlagsOf(vello::scriptObjectOfNode(parent)) & vello::kDisplayQueuesChildrenAtOnce)
        queueConstruction(node);
}

SObject* PlayerAvmCore::nodeWaitingFor(const ScriptObject* object) const
{
    if (!m_nodeUnderConstruction || !object)
        return nullptr;
    return !m_classUnderConstruction || object->vtable() == m_classUnderConstruction->ivtable()
        ? m_nodeUnderConstruction
        : nullptr;
}

ScriptObject* PlayerAvmCore::createScriptObjectForSObject(SObject* node, bool dispatchAdded)
{
    if (!node || !node->character)
        return nullptr;
    vello::ScriptPlayer* movie = movieOfNode(node);
    PlayerToplevel* toplevel = movie ? movie->startAvm() : m_movieToplevel;
    if (!toplevel)
        return nullptr;
    ClassClosure* cls = boundClassOf(node);
    if (!cls)
        cls = defaultClassOf(toplevel, int32_t(node->character->type));
    if (!cls)
        return nullptr;
    CodeContext* context = movieCodeContext(movie);

    vello::DisplayObjectStandIn& display = displayObjects();
    ScriptObject* object = nullptr;
    BroadcastHold hold(this, node->getDisplayList());
    setNodeUnderConstruction(node, cls);
    ExceptionRecord* failure = callInFrame(context, [&] {
        Traits* displayObject = displayObjectTraits(toplevel);
        Traits* itraits = cls->traits() ? cls->traits()->itraits() : nullptr;
        if (displayObject && !(itraits && itraits->isSubtypeOf(displayObject))) {
            String* name = itraits ? itraits->name() : nullptr;
            if (itraits && itraits->ns() && itraits->ns()->getURI() && itraits->ns()->getURI()->length() > 0)
                name = concatStrings(concatStrings(itraits->ns()->getURI(), newStringLatin1("::")), name);
            throwPlayerError(toplevel->typeErrorClass(), errors::kSymbolClassNotDisplayObject, name);
        }
        object = toplevel->constructObject(cls, "");
        // A termination asked for while the constructor ran ends the script here.
        if (interruptRequest() == InterruptReason::Terminate)
            handleInterrupt(toplevel, InterruptReason::Terminate);
        if (dispatchAdded) {
            dispatchSimpleEvent(object, playerString(kAddedName), true, false);
            if (vello::isDisplayObjectOnStage(object)) {
                if (display.learnStage)
                    display.learnStage(object);
                dispatchSimpleEvent(object, playerString(kAddedToStageName), false, false);
            }
        }
        vello::ScriptThread* timeline = static_cast<vello::ScriptThread*>(node->timeline.value());
        if (isClipType(int32_t(node->character->type)) && timeline && !(vello::displayFlagsOf(object) & vello::kDisplayMovieClip))
            timeline->resetMedia();
    });
    setNodeUnderConstruction(nullptr);
    if (failure) {
        reportUncaughtException(failure, movie ? movie->securityContext : nullptr, toplevel, movie);
        return nullptr;
    }
    return object;
}

ScriptObject* PlayerAvmCore::wrapAvm1Movie(SObject* root)
{
    PlayerToplevel* const toplevel = m_movieToplevel;
    ClassClosure* const cls = root && toplevel ? toplevel->resolvePlayerClass("vello.display", "AVM1Movie") : nullptr;
    if (!cls)
        return nullptr;
    vello::ScriptPlayer* const movie = movieOfNode(root);
    ScriptObject* object = nullptr;
    setNodeUnderConstruction(root, cls);
    ExceptionRecord* const failure = callInFrame(m_baseCodeContext, [&] {
        // The constructor binds the node waiting for its object.
        object = toplevel->constructObject(cls, "");
    });
    setNodeUnderConstruction(nullptr);
    if (failure) {
        handleUncaughtException(failure, movie ? movie->securityContext : nullptr, toplevel);
        return nullptr;
    }
    return object;
}

CodeContext* PlayerAvmCore::movieCodeContext(vello::ScriptPlayer* movie)
{
    if (!movie)
        return m_baseCodeContext;
    // Contexts are made per movie, not per node: one is kept while it names the movie as
    // the movie now is (until the end of the queued pass).
    PlayerCodeContext* kept = m_movieCodeContext;
    if (kept && kept->player() == movie && kept->domainEnv() == static_cast<DomainEnv*>(movie->domainEnvironment)
        && kept->securityContext() == movie->securityContext && kept->compatibilityFlags() == movie->compatibilityFlags())
        return kept;
    m_movieCodeContext = movie->newCodeContext();
    return m_movieCodeContext;
}

ClassClosure* PlayerAvmCore::defaultClassOf(PlayerToplevel* toplevel, int32_t characterType)
{
    static_assert(std::size(kDefaultClasses) == kDefaultClassCount);
    if (toplevel != m_defaultClassesToplevel) {
        std::fill(std::begin(m_defaultClasses), std::end(m_defaultClasses), nullptr);
        std::fill(std::begin(m_defaultClassResolved), std::end(m_defaultClassResolved), false);
        m_displayObjectTraits = nullptr;
        m_defaultClassesToplevel = toplevel;
    }
    for (size_t i = 0; i < std::size(kDefaultClasses); ++i) {
        const DefaultClass& entry = kDefaultClasses[i];
        if (entry.type != characterType)
            continue;
        if (!m_defaultClassResolved[i]) {
            m_defaultClasses[i] = toplevel->resolvePlayerClass(entry.uri, entry.name);
            m_defaultClassResolved[i] = m_defaultClasses[i] != nullptr;
        }
        return m_defaultClasses[i];
    }
    return nullptr;
}

Traits* PlayerAvmCore::displayObjectTraits(PlayerToplevel* toplevel)
{
    if (toplevel != m_defaultClassesToplevel)
        defaultClassOf(toplevel, -1);
    if (!m_displayObjectTraits)
        m_displayObjectTraits = toplevel->getPlayerClassTraits(playerglobal::cid::DisplayObject);
    return m_displayObjectTraits;
}

void PlayerAvmCore::constructQueuedNode(SObject* node, Gelmo::List<SObject*>& roots)
{
    if (vello::scriptObjectOfNode(node))
        return;
    ScriptObject* object = createScriptObjectForSObject(node, true);
    if (!object)
        return;
    vello::ScriptPlayer* movie = movieOfNode(node);
    ExceptionRecord* failure = callInFrame(m_baseCodeContext, [&] {
        vello::ScriptThread* timeline = static_cast<vello::ScriptThread*>(node->timeline.value());
        if (movie && timeline == movie && !(timeline->flags & kDetachedTimeline) && movie->rootObject == node) {
            roots.add(node);
            if (movie->loaderObject) {
                ScriptObject* content = object;
                SObject* first = node->firstChild.value();
                const bool image = movie->contentKind == vello::ScriptPlayer::kKindJpeg
                    || movie->contentKind == vello::ScriptPlayer::kKindPng
                    || movie->contentKind == vello::ScriptPlayer::kKindGif;
                if (image && first && first->characterType == int32_t(vello::CharacterType::ScriptBitmap))
                    content = vello::scriptObjectOfNode(first);
                movie->loaderObject->onContentReady(content);
            }
        }
        SObject* parent = node->parent.value();
        ScriptObject* parentObject = vello::scriptObjectOfNode(parent);
        if (!(node->flags & vello::kNodeAutoNamed) && node->name.tag() == vello::ScriptAtom::kName && parentObject) {
            if (String* name = newStringFromRep(node->name.stringRep()))
                m_movieToplevel->setPublicProperty(parentObject, name, object->atom());
        }
    });
    if (failure)
        handleUncaughtException(failure, nullptr, nullptr);
}

void PlayerAvmCore::orderQueue(Gelmo::List<SObject*>& queue, int mode)
{
    // The nodes to work are moved to the front. A queue that already steps forward
    // through the display order, each node the first child or the next sibling of the
    // one before it, is ordered as it stands: the usual case of a frame's timelines
    // queued as they were built. Orphans are left to the walk, which makes them tops.
    uint32_t kept = 0;
    bool inOrder = true;
    SObject* previous = nullptr;
    const uint32_t length = queue.length();
    for (uint32_t i = 0; i < length; ++i) {
        SObject* node = queue.get(i);
        if (!node || (mode == 1 && !hasFrameWork(node)))
            continue;
        if (inOrder && previous
            && (((previous->flags | node->flags) & vello::kNodeOrphan)
                || (node != previous->firstChild.value() && node != previous->nextSibling.value())))
            inOrder = false;
        previous = node;
        if (kept != i)
            queue.set(kept, node);
        ++kept;
    }
    if (inOrder) {
        for (uint32_t i = kept; i < length; ++i)
            queue.set(i, nullptr);
        return;
    }

    // Ordering: mark the nodes, then walk down from the top of each marked node's tree,
    // so parents come before children and siblings keep their display order.
    constexpr size_t kLinearTops = 8;
    std::vector<SObject*> tops;
    std::unordered_set<SObject*> seen;
    for (uint32_t i = 0; i < kept; ++i) {
        SObject* node = queue.get(i);
        node->flags |= vello::kNodePendingOrder;
        SObject* top = node;
        while (!(top->flags & vello::kNodeOrphan) && top->parent.value())
            top = top->parent.value();
        // Most queues have one or two trees: a short list is searched before the set is
        // used.
        if (tops.size() < kLinearTops) {
            if (std::find(tops.begin(), tops.end(), top) == tops.end()) {
                tops.push_back(top);
                if (tops.size() == kLinearTops)
                    seen.insert(tops.begin(), tops.end());
            }
        } else if (seen.insert(top).second) {
            tops.push_back(top);
        }
    }
    queue.clear();
    std::vector<SObject*> pending;
    for (SObject* top : tops) {
        pending.assign(1, top);
        while (!pending.empty()) {
            SObject* node = pending.back();
            pending.pop_back();
            if (node->flags & vello::kNodePendingOrder) {
                node->flags &= ~uint32_t(vello::kNodePendingOrder);
                queue.add(node);
            }
            // Children in list order: pushed last first.
            const size_t mark = pending.size();
            for (SObject* child = node->firstChild.value(); child; child = child->nextSibling.value())
                pending.push_back(child);
            std::reverse(pending.begin() + std::ptrdiff_t(mark), pending.end());
        }
    }
}

void PlayerAvmCore::processQueue(Gelmo::List<SObject*>& queue, int mode, Gelmo::List<SObject*>& roots)
{
    if (queue.isEmpty())
        return;
    orderQueue(queue, mode);
    if (mode == 0) {
        for (uint32_t i = 0; i < queue.length(); ++i) {
            SObject* node = queue.get(i);
            queue.set(i, nullptr);
            if (!node)
                continue;
            constructQueuedNode(node, roots);
            node->flags &= ~uint32_t(vello::kNodeQueued);
        }
        if (!queue.isEmpty())
            queue.clear();
        return;
    }

    // Nodes a frame script queues (a clip it places builds its first frame) are appended
    // behind the ordered ones and checked as they come.
    const uint32_t ordered = queue.length();
    // Scripts run one after another in their movie's context: its frame stays entered
    // while the next node's movie has the same one, and is left before anything else
    // runs. Inside it they share one try frame.
    HeldContextFrame scriptFrame(this);
    for (uint32_t i = 0; i < queue.length(); ++i) {
        SObject* node = queue.get(i);
        queue.set(i, nullptr);
        if (!node || (i >= ordered && !hasFrameWork(node)))
            continue;
        // Only a node with a display object has work: the clip answers both questions.
        // The script's own exception is the clip's to report, so none leaves the run; one
        // of its goto (a frame constructed under it) is reported here.
        vello::ScriptThread* timeline = static_cast<vello::ScriptThread*>(node->timeline.value());
        vello::ScriptPlayer* movie = timeline ? timeline->player : movieOfNode(node);
        CodeContext* const context = movieCodeContext(movie);
        bool gotoWaits;
        if (timeline) {
            scriptFrame.hold(context);
            gotoWaits = vello::runFrameScript(node, timeline->curFrame, scriptFrame.attempt());
        } else {
            gotoWaits = vello::hasPendingGoto(node);
        }
        if (gotoWaits) {
            scriptFrame.leave();
            ExceptionRecord* failure = callInFrame(context, [&] { vello::runPendingGoto(node); });
            if (failure)
                reportUncaughtException(failure, movie ? movie->securityContext : nullptr, m_movieToplevel, movie);
        }
        // What the script placed is constructed before the next frame script runs.
        if (!m_constructQueue.isEmpty()) {
            scriptFrame.leave();
            for (uint32_t j = 0; j < m_constructQueue.length(); ++j) {
                SObject* placed = m_constructQueue.get(j);
                m_constructQueue.set(j, nullptr);
                if (placed)
                    constructQueuedNode(placed, roots);
            }
            m_constructQueue.clear();
        }
    }
    scriptFrame.leave();
    if (!queue.isEmpty())
        queue.clear();
}

void PlayerAvmCore::executeQueued()
{
    if (m_verifyErrorReported || (debugger() && m_scriptExecutionHeld))
        return;
    // One entry into the machine for the whole step, so that each constructor and frame
    // script inside, each in its own try frame, is not an outermost entry of its own.
    // Every call inside catches what it throws: nothing reaches this frame.
    TryFrame entry(this);
    entry.setCatchKind(CatchKind::ReportsUncaught);
    try {
        runQueuedStep();
    } catch (const ScriptException&) {
        TARMO_FATAL("an exception left the queued step past the calls that report it");
    }
    entry.leave();
}

void PlayerAvmCore::runQueuedStep()
{
    Gelmo::List<SObject*> roots(gc());
    processQueue(m_constructQueue, 0, roots);
    forEachDisplayList([this](vello::DisplayList* window) { frameConstructedEvent(window); });
    processQueue(m_frameQueue, 1, roots);
    forEachDisplayList([this](vello::DisplayList* window) { exitFrameEvent(window); });
    for (uint32_t i = 0; i < roots.length(); ++i) {
        SObject* root = roots.get(i);
        roots.set(i, nullptr);
        vello::ScriptPlayer* movie = movieOfNode(root);
        if (!movie)
            continue;
        ExceptionRecord* failure = callInFrame(m_baseCodeContext, [&] {
            if (movie->loaderObject) {
                movie->loaderObject->onInit();
            } else if (ScriptObject* rootObject = vello::scriptObjectOfNode(root);
                       vello::isDisplayObjectOnStage(rootObject)) {
                rootLoaderInfoInit(rootObject);
            }
        });
        if (failure)
            reportUncaughtException(failure, movie->securityContext, m_movieToplevel, movie);
    }
    // The kept context names its movie: it goes with the pass, so that a movie the
    // player lets go of is not held past the next frame.
    m_movieCodeContext = nullptr;
}

void PlayerAvmCore::forEachDisplayList(const std::function<void(vello::DisplayList*)>& visit)
{
    if (!m_player)
        return;
    if (vello::DisplayListManager* manager = m_player->displayLists()) {
        vello::DisplayListManager::Cursor cursor(*manager);
        while (vello::DisplayList* list = cursor.next())
            visit(list);
        return;
    }
    // A player without its manager: the windows of its movies, each once.
    std::vector<vello::DisplayList*> lists;
    auto add = [&](vello::ScriptPlayer* movie) {
        if (movie && movie->display && std::find(lists.begin(), lists.end(), movie->display) == lists.end())
            lists.push_back(movie->display);
    };
    add(m_player->m_rootMovie);
    for (vello::ScriptPlayer* movie = m_player->loading().m_movieList; movie; movie = movie->nextMovie)
        add(movie);
    for (vello::DisplayList* list : lists)
        visit(list);
}

SObject* PlayerAvmCore::createSObjectForDisplayObject(ScriptObject* container, vello::SCharacter* character,
                                                      SObject* parent, Toplevel* toplevel)
{
    (void)toplevel;
    vello::ScriptPlayer* movie = parent ? movieOfNode(parent) : m_player ? m_player->m_rootMovie : nullptr;
    if (!character && movie) {
        character = movie->findCharacter(kScriptPlaceholderId);
        if (!character && (character = movie->createCharacter(kScriptPlaceholderId)))
            character->type = vello::CharacterType::Sprite;
    }
    if (!character)
        return nullptr;
    vello::PlaceRecord record;
    record.flags = kScriptPlaceFlags;
    record.character = character;
    record.scriptObject = container;
    if (character->type == vello::CharacterType::Reserved97) {
        auto* copy = static_cast<vello::SCharacter*>(Gelmo::systemAlloc(sizeof(vello::SCharacter), Gelmo::AllocFlags::Zero));
        *copy = *character;
        copy->flags &= uint8_t(~kCharacterFlagShared);
        record.character = copy;
        record.flags |= kOwnsCharacterCopy;
    }
    SObject* node = vello::DisplayList::placeObject(m_player, parent, record);
    if (!node)
        return nullptr;
    if (isClipType(int32_t(record.character->type))) {
        node->refreshTransformCache();
        if (vello::ScriptThread* timeline = static_cast<vello::ScriptThread*>(node->timeline.value())) {
            timeline->buildFrame(0);
            if (movie && movie->swfVersion < 10)
                timeline->flags |= vello::ScriptThread::kSkipAdvance;
            else
                vello::ScriptPlayer::markScriptObjects(node);
            if (!(vello::displayFlagsOf(container) & vello::kDisplayMovieClip))
                timeline->resetMedia();
        }
    }
    return node;
}

} // namespace ovrik
