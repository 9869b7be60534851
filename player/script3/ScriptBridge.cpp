// The display list's and the movies' way to the newer engine: a node of an ActionScript 3
// movie is queued for construction, and a clip also for its frame scripts; the display
// list's errors are thrown through the player's core; a movie's root reaches its display
// object, its LoaderInfo and the Loader that loads it; an older-engine movie's root gets
// its AVM1Movie wrapper.
#include "player/script3/Script3Host.h"

#include "player/display/DisplayList.h"
#include "player/display/DisplayObjectLink.h"
#include "player/movie/LoaderLink.h"
#include "player/script3/DisplayObjectStandIns.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "player/core/SCharacter.h"
#include "player/display/SObject.h"

#include "vm/core/Toplevel.h"

namespace vello {

bool Script3Host::handleMouseEvent(DisplayList&, int32_t, int32_t, int32_t, int32_t, bool* defaultPrevented)
{
    if (defaultPrevented)
        *defaultPrevented = false;
    return false;
}

bool Script3Host::hasScriptBridge() const
{
    return dynamic_cast<ovrik::PlayerAvmCore*>(m_avmCore) != nullptr;
}

void Script3Host::bridgeConstruct(SObject* node)
{
    auto* core = dynamic_cast<ovrik::PlayerAvmCore*>(m_avmCore);
    if (!core || !node)
        return;
    core->queueConstruction(node);
    const int32_t type = node->characterType;
    if (type == int32_t(CharacterType::Sprite) || type == int32_t(CharacterType::Reserved97))
        core->queueFrameWork(node);
}

bool Script3Host::constructionsPending() const
{
    auto* const core = dynamic_cast<ovrik::PlayerAvmCore*>(m_avmCore);
    return core && core->constructionsPending();
}

void Script3Host::unqueueConstruction(SObject* node)
{
    if (auto* const core = dynamic_cast<ovrik::PlayerAvmCore*>(m_avmCore))
        core->unqueueConstruction(node);
}

void Script3Host::raiseError(int32_t id)
{
    auto* const core = static_cast<ovrik::PlayerAvmCore*>(m_avmCore);
    // Every code context of the player is a movie's.
    auto* const context = core ? static_cast<ovrik::PlayerCodeContext*>(core->currentCodeContext()) : nullptr;
    if (context && context->toplevel())
        core->throwPlayerError(context->toplevel()->errorClass(), id);
}

void Script3Host::dispatchSimpleEvent(SObject* node, const char* type, bool bubbles)
{
    auto* const core = dynamic_cast<ovrik::PlayerAvmCore*>(m_avmCore);
    if (ovrik::ScriptObject* object = core ? scriptObjectOfNode(node) : nullptr)
        core->dispatchSimpleEvent(object, core->internStringLatin1(type), bubbles, false);
}

void Script3Host::dispatchSimpleEventToSubtree(SObject* node, const char* type)
{
    auto* const core = dynamic_cast<ovrik::PlayerAvmCore*>(m_avmCore);
    if (ovrik::ScriptObject* object = core ? scriptObjectOfNode(node) : nullptr)
        core->dispatchSimpleEventToSubtree(object, core->internStringLatin1(type), false, false, node);
}

void Script3Host::stageResizeEvent(DisplayList* list)
{
    auto* const core = dynamic_cast<ovrik::PlayerAvmCore*>(m_avmCore);
    if (ovrik::ScriptObject* stage = core && list ? scriptObjectOfNode(list->root.value()) : nullptr)
        core->resizeEvent(stage);
}

bool Script3Host::rootOnStage(const SObject* root)
{
    SObject* const parent = root ? root->parent.value() : nullptr;
    auto* const core = dynamic_cast<ovrik::PlayerAvmCore*>(avmCore());
    ovrik::PlayerToplevel* const toplevel = core ? core->movieToplevel() : nullptr;
    ovrik::ScriptObject* const parentObject = scriptObjectOfNode(parent);
    return toplevel && scriptObjectOfNode(root) && parentObject
        && toplevel->isInstanceOfPlayerClass(parentObject->atom(), ovrik::playerglobal::cid::Stage);
}

void Script3Host::rootLoaderInfoProgress(SObject* root)
{
    auto* const core = dynamic_cast<ovrik::PlayerAvmCore*>(avmCore());
    ovrik::ScriptObject* const object = scriptObjectOfNode(root);
    if (core && object && rootOnStage(root))
        core->rootLoaderInfoProgress(object);
}

void Script3Host::rootLoaderInfoIOError(SObject* root, int32_t errorId)
{
    auto* const core = dynamic_cast<ovrik::PlayerAvmCore*>(avmCore());
    if (ovrik::ScriptObject* const object = core ? scriptObjectOfNode(root) : nullptr)
        core->rootLoaderInfoIOError(object, errorId);
}

void Script3Host::giveRootToLoader(LoaderLink* loader, SObject* root)
{
    auto* const core = dynamic_cast<ovrik::PlayerAvmCore*>(avmCore());
    if (!core)
        return;
    // A root that has its wrapper already was handed over at an earlier first frame.
    if (scriptObjectOfNode(root))
        return;
    ovrik::ScriptObject* const wrapper = core->createScriptObjectForSObject(root, false);
    if (!wrapper)
        return;
    loader->onContentReady(wrapper);
    loader->onInit();
}

Gelmo::RCObject* Script3Host::wrapAvm1Movie(SObject* root)
{
    auto* const core = dynamic_cast<ovrik::PlayerAvmCore*>(m_avmCore);
    return core ? core->wrapAvm1Movie(root) : nullptr;
}

} // namespace vello
