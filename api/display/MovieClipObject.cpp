#include "api/display/MovieClipObject.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "player/core/SParserBuffer.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplayObjectLink.h"
#include "player/display/SObject.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/CompatibilityFlags.h"
#include "vm/core/HeapHashtable.h"
#include "vm/core/MathUtils.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/TryFrame.h"
#include "vm/exec/ScriptEnv.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace ovrik {

namespace {

constexpr int32_t kShowFrameTag = 1;
constexpr int32_t kFrameLabelTag = 43;
// Room for two pairs: most timeline classes register one or two frame scripts.
constexpr uint32_t kFrameScriptTableCapacity = 2;

bool hasSceneData(const vello::ScriptThread* timeline)
{
    return timeline && timeline->sceneData.scenes && timeline->sceneData.sceneCount > 0;
}

// The key of a 0-based frame in the frame-script table; frames outside the stored range
// have none.
bool frameScriptKey(int32_t frame, Atom& key)
{
    if (frame < 0 || frame >= MovieClipObject::kFrameScriptFrameLimit)
        return false;
    key = makeIntAtom(frame);
    return true;
}

// The FrameLabel text of the tag the reader stands in: up to its NUL or the end of the
// tag (or of the data), whichever comes first.
String* frameLabelText(AvmCore* core, vello::ScriptThread* timeline)
{
    const vello::SParserBuffer* buffer = timeline->buffer();
    if (!buffer || !buffer->data)
        return core->internStringUTF8("", 0);
    const int64_t end = std::min<int64_t>(timeline->tagEnd(), buffer->readableEnd());
    const int32_t start = timeline->pos();
    const char* text = reinterpret_cast<const char*>(buffer->data) + start;
    int32_t length = 0;
    while (start + int64_t(length) < end && text[length] != '\0')
        ++length;
    return core->internStringUTF8(text, length);
}

String* decimal(AvmCore* core, int64_t value)
{
    return core->newStringLatin1(std::to_string(value).c_str());
}

} // namespace

MovieClipObject::~MovieClipObject()
{
    m_lookedUpFrame = -1;
    m_frameScripts.clear();
}

vello::ScriptThread* MovieClipObject::timeline() const
{
    vello::SObject* own = node();
    return own ? static_cast<vello::ScriptThread*>(own->timeline.value()) : nullptr;
}

int32_t MovieClipObject::swfVersion() const
{
    vello::ScriptThread* thread = timeline();
    vello::DisplayMovie* movie = thread ? thread->displayMovie() : nullptr;
    if (!movie)
        return 0;
    return movie->swfVersion != 0 ? movie->swfVersion : movie->getSwfVersion();
}

// --- Playing and moving ---

void MovieClipObject::play()
{
    if (vello::ScriptThread* thread = timeline())
        thread->play(true);
}

void MovieClipObject::stop()
{
    if (vello::ScriptThread* thread = timeline())
        thread->resetMedia();
}

void MovieClipObject::nextFrame()
{
    if (vello::ScriptThread* thread = timeline())
        applyTarget(std::min(thread->curFrame + 1, std::max(thread->numFrames - 1, 0)), false);
}

void MovieClipObject::prevFrame()
{
    if (vello::ScriptThread* thread = timeline())
        applyTarget(thread->curFrame - 1, false);
}

void MovieClipObject::nextScene()
{
    vello::ScriptThread* thread = timeline();
    if (!thread)
        return;
    int32_t target = 0;
    if (hasSceneData(thread)) {
        const int32_t index = currentSceneIndex();
        const uint32_t next = uint32_t(index) + 1 < thread->sceneData.sceneCount ? uint32_t(index) + 1 : uint32_t(index);
        target = int32_t(thread->sceneData.scenes[next].frameOffset);
    }
    applyTarget(target, true);
}

void MovieClipObject::prevScene()
{
    vello::ScriptThread* thread = timeline();
    if (!thread)
        return;
    int32_t target = 0;
    if (hasSceneData(thread)) {
        const int32_t index = currentSceneIndex();
        target = int32_t(thread->sceneData.scenes[index > 0 ? index - 1 : 0].frameOffset);
    }
    applyTarget(target, true);
}

void MovieClipObject::gotoFrame(int32_t play, Atom frame, String* scene)
{
    vello::ScriptThread* thread = timeline();
    if (!thread)
        return;
    AvmCore* const core = this->core();
    Toplevel* const top = toplevel();
    const bool scenes = hasSceneData(thread);
    const vello::SceneEntry* chosen = nullptr;
    if (!scene) {
        if (scenes)
            chosen = &thread->sceneData.scenes[currentSceneIndex()];
    } else {
        if (scenes) {
            String* const name = core->internString(scene);
            for (uint32_t i = 0; i < thread->sceneData.sceneCount && !chosen; ++i) {
                if (thread->sceneData.scenes[i].name == name)
                    chosen = &thread->sceneData.scenes[i];
            }
        }
        if (!chosen)
            ErrorClass::throwError(top->argumentErrorClass(), errors::kSceneNotFound, scene);
    }
    const int64_t offset = chosen ? int64_t(chosen->frameOffset) : 0;

    int32_t target = -1;
    if (isInteger(frame)) {
        target = int32_t(offset + AvmCore::toInt32(frame) - 1);
    } else {
        String* const text = core->atomToString(frame);
        const double number = MathUtils::parseInt(text, 10, true);
        if (!std::isnan(number)) {
            target = int32_t(offset + AvmCore::toInt32(core->doubleToAtom(std::trunc(number))) - 1);
        } else if (chosen) {
            String* const label = core->internString(text);
            const vello::SceneAndFrameLabelData& data = thread->sceneData;
            bool found = false;
            for (uint32_t i = 0; i < data.labelCount && !found; ++i) {
                const int64_t at = data.labels[i].frame;
                if (data.labels[i].name == label && at >= chosen->frameOffset
                    && at < int64_t(chosen->frameOffset) + chosen->frameCount) {
                    target = int32_t(at);
                    found = true;
                }
            }
            if (!found)
                ErrorClass::throwError(top->argumentErrorClass(), errors::kFrameLabelNotFound, text, chosen->name);
        } else {
            Utf8StringHolder utf8(text);
            target = thread->findLabel(utf8.c_str(), 0, true);
            if (target < 0) {
                CompatibilityFlags* flags = core->currentCompatibilityFlags();
                if (flags && flags->isSet(CompatibilityFlag::StrictLabels))
                    ErrorClass::throwError(top->argumentErrorClass(), errors::kFrameLabelNotFound, text, text);
            }
        }
    }
    applyTarget(target, play != 0);
}

void MovieClipObject::applyTarget(int32_t target, bool play)
{
    if (m_inFrameScript) {
        m_pendingFrame = target;
        m_pendingPlay = play ? 1 : 0;
        return;
    }
    vello::ScriptThread* thread = timeline();
    if (!thread)
        return;
    thread->seekFrame(target);
    if (play)
        thread->play(true);
    executeQueuedAfterGoto();
}

void MovieClipObject::executeQueuedAfterGoto()
{
    if (swfVersion() < 10)
        return;
    if (auto* playerCore = dynamic_cast<PlayerAvmCore*>(core()))
        playerCore->executeQueued();
}

void MovieClipObject::addFrameScript(const Atom* rest, uint32_t count)
{
    if (count < 2 || (count & 1) != 0) {
        AvmCore* const core = this->core();
        ErrorClass::throwError(toplevel()->argumentErrorClass(), errors::kTooFewArguments, decimal(core, count),
                               decimal(core, int64_t(count) + 1));
    }
    if (!m_frameScripts.value())
        m_frameScripts.set(gc(), this, HeapHashtableRC::create(gc(), kFrameScriptTableCapacity));
    for (uint32_t i = 0; i + 1 < count; i += 2) {
        Atom key;
        if (frameScriptKey(AvmCore::toInt32(rest[i]), key))
            m_frameScripts.value()->add(key, rest[i + 1]);
    }
    m_lookedUpFrame = -1;
    if (vello::SObject* own = node())
        own->frameWithScript = -1;
    if (hasFrameScriptForCurrentFrame()) {
        auto* playerCore = dynamic_cast<PlayerAvmCore*>(core());
        if (playerCore && node())
            playerCore->queueFrameWork(node());
    }
}

// --- Queries ---

int32_t MovieClipObject::get_currentFrame()
{
    vello::ScriptThread* thread = timeline();
    return thread ? thread->curFrame + 1 - currentSceneOffset() : 0;
}

int32_t MovieClipObject::get_totalFrames()
{
    vello::ScriptThread* thread = timeline();
    return thread ? thread->numFrames : 0;
}

int32_t MovieClipObject::get_framesLoaded()
{
    vello::ScriptThread* thread = timeline();
    if (!thread)
        return 0;
    if (thread->player != thread)
        return thread->numFrames;
    return std::clamp(thread->player->framesLoaded, 0, std::max(thread->numFrames, 0));
}

String* MovieClipObject::get_currentLabel()
{
    vello::ScriptThread* thread = timeline();
    if (!thread)
        return nullptr;
    AvmCore* const core = this->core();
    if (!hasSceneData(thread))
        return thread->frameLabel ? core->internStringUTF8(thread->frameLabel) : nullptr;
    const vello::SceneAndFrameLabelData& data = thread->sceneData;
    String* passed = nullptr;
    for (uint32_t i = 0; i < data.labelCount; ++i) {
        if (int64_t(data.labels[i].frame) > thread->curFrame)
            break;
        passed = data.labels[i].name;
    }
    return passed;
}

String* MovieClipObject::get_currentFrameLabel()
{
    vello::ScriptThread* thread = timeline();
    const char* label = thread ? thread->frameLabelAt(thread->curFrame) : nullptr;
    return label ? core()->internStringUTF8(label) : nullptr;
}

ScriptObject* MovieClipObject::get_currentScene()
{
    return makeScene(currentSceneIndex());
}

ArrayObject* MovieClipObject::get_scenes()
{
    vello::ScriptThread* thread = timeline();
    ArrayObject* const result = static_cast<ArrayClass*>(toplevel()->arrayClass())->newArray();
    const uint32_t count = hasSceneData(thread) ? thread->sceneData.sceneCount : 1;
    for (uint32_t i = 0; i < count; ++i) {
        ScriptObject* scene = makeScene(int32_t(i));
        const Atom value = scene ? scene->atom() : nullObjectAtom;
        result->push(&value, 1);
    }
    return result;
}

void MovieClipObject::set_enabled(bool value)
{
    if (value == get_enabled())
        return;
    setFlagProperty(kEnabled, value);
    if (vello::DisplayList* list = getDisplayList())
        list->resetHitCache();
}

// --- Scenes and labels ---

int32_t MovieClipObject::currentSceneIndex()
{
    vello::ScriptThread* thread = timeline();
    if (!hasSceneData(thread))
        return 0;
    const vello::SceneAndFrameLabelData& data = thread->sceneData;
    const int32_t last = int32_t(data.sceneCount) - 1;
    if (last == 0)
        return 0;
    const int64_t frame = thread->curFrame;
    if (frame < int64_t(data.scenes[1].frameOffset))
        return 0;
    for (int32_t i = 1; i < last; ++i) {
        if (frame < int64_t(data.scenes[i + 1].frameOffset))
            return i;
    }
    return last;
}

int32_t MovieClipObject::currentSceneStartFrame()
{
    vello::ScriptThread* thread = timeline();
    if (!hasSceneData(thread))
        return 0;
    return int32_t(thread->sceneData.scenes[currentSceneIndex()].frameOffset);
}

ScriptObject* MovieClipObject::makeScene(int32_t index)
{
    PlayerToplevel* const top = PlayerToplevel::of(this);
    vello::ScriptThread* thread = timeline();
    if (!top || !thread)
        return nullptr;
    ClassClosure* const sceneClass = top->getPlayerClass(playerglobal::cid::Scene);
    if (!hasSceneData(thread)) {
        if (index != 0)
            return nullptr;
        ArrayObject* labels = buildFrameLabels(thread);
        return top->constructObject(sceneClass, "Sai", core()->constants().empty, labels->atom(), thread->numFrames);
    }
    const vello::SceneAndFrameLabelData& data = thread->sceneData;
    if (index < 0 || uint32_t(index) >= data.sceneCount)
        return nullptr;
    const vello::SceneEntry& scene = data.scenes[index];
    ArrayObject* const labels = static_cast<ArrayClass*>(top->arrayClass())->newArray();
    ClassClosure* const labelClass = top->getPlayerClass(playerglobal::cid::FrameLabel);
    for (uint32_t i = 0; i < data.labelCount; ++i) {
        const int64_t at = data.labels[i].frame;
        if (at < scene.frameOffset || at >= int64_t(scene.frameOffset) + scene.frameCount)
            continue;
        ScriptObject* label = top->constructObject(labelClass, "Si", data.labels[i].name,
                                                   int32_t(at + 1 - scene.frameOffset));
        const Atom value = label ? label->atom() : nullObjectAtom;
        labels->push(&value, 1);
    }
    return top->constructObject(sceneClass, "Sai", scene.name, labels->atom(), int32_t(scene.frameCount));
}

ArrayObject* MovieClipObject::buildFrameLabels(vello::ScriptThread* thread)
{
    PlayerToplevel* const top = PlayerToplevel::of(this);
    ArrayObject* const labels = static_cast<ArrayClass*>(toplevel()->arrayClass())->newArray();
    if (!thread || !top)
        return labels;
    const int32_t saved = thread->pos();
    thread->setPos(thread->startPos);
    int32_t frames = 0;
    for (;;) {
        const int32_t code = thread->getTag(thread->scanLimit());
        if (code == -2) {
            thread->raiseInvalidData();
            break;
        }
        if (code == -1)
            break;
        if (code == kShowFrameTag) {
            ++frames;
        } else if (code == kFrameLabelTag) {
            String* const name = frameLabelText(core(), thread);
            ClassClosure* const labelClass = top->getPlayerClass(playerglobal::cid::FrameLabel);
            ScriptObject* label = top->constructObject(labelClass, "Si", name, frames + 1);
            const Atom value = label ? label->atom() : nullObjectAtom;
            labels->push(&value, 1);
        }
        thread->setPos(thread->tagEnd());
    }
    thread->setPos(saved);
    return labels;
}

// --- Frame scripts ---

bool MovieClipObject::hasFrameScriptForCurrentFrame()
{
    vello::ScriptThread* thread = timeline();
    if (!thread || !isObject(frameScriptOf(thread->curFrame)))
        return false;
    noteFrameWithScript(thread->curFrame);
    return true;
}

void MovieClipObject::noteFrameWithScript(int32_t frame)
{
    // Only the node that holds this object answers for it.
    vello::SObject* own = node();
    if (own && own->scriptObject == static_cast<void*>(static_cast<Gelmo::RCObject*>(this)))
        own->frameWithScript = frame;
}

Atom MovieClipObject::lookUpFrameScript(int32_t frame)
{
    Atom key;
    if (!m_frameScripts.value() || !frameScriptKey(frame, key))
        return undefinedAtom;
    m_lookedUpFrame = frame;
    m_lookedUpScript = m_frameScripts.value()->get(key);
    if (isObject(m_lookedUpScript))
        noteFrameWithScript(frame);
    return m_lookedUpScript;
}

bool MovieClipObject::runFrameScript(int32_t frame, TryFrame& attempt)
{
    const Atom script = frameScriptOf(frame);
    if (isObject(script)) [[likely]] {
        AvmCore* const core = this->core();
        if (core->tryFrame() != &attempt)
            attempt.enter(core);
        m_inFrameScript = 1;
        try {
            ScriptEnv* const main = toplevel()->mainScriptEnv();
            Atom argv[1] = {main && main->global() ? main->global()->atom() : nullObjectAtom};
            atomPtr<ScriptObject>(script)->call(0, argv);
        } catch (const ScriptException&) {
            ExceptionRecord* const thrown = attempt.restoreForCatch();
            stop();
            if (auto* playerCore = dynamic_cast<PlayerAvmCore*>(core))
                playerCore->handleUncaughtExceptionFromDispatcher(thrown, this);
        }
        m_inFrameScript = 0;
    }
    return m_pendingFrame != -1;
}

void MovieClipObject::runPendingGoto()
{
    if (m_pendingFrame == -1)
        return;
    vello::ScriptThread* thread = timeline();
    const int32_t target = m_pendingFrame;
    m_pendingFrame = -1;
    if (!thread)
        return;
    thread->seekFrame(target);
    if (m_pendingPlay)
        thread->play(true);
    executeQueuedAfterGoto();
}

} // namespace ovrik

// --- The queued step's frame-script questions (player/display/DisplayObjectLink.h) ---

namespace vello {

namespace {

// The display object of a node for the queued step's questions, which every frame asks of
// every scripted clip: a node bound to its display object answers without a cast.
inline ovrik::DisplayObject* frameScriptOwnerOf(const SObject* node)
{
    if (node && (node->flags & (kNodeBoundDisplayObject | kNodeWeakScriptObject)) == kNodeBoundDisplayObject)
        return static_cast<ovrik::DisplayObject*>(static_cast<Gelmo::RCObject*>(node->scriptObject));
    return ovrik::DisplayObject::ofNode(node);
}

// Every MovieClip instance is a MovieClipObject (the class's natives are called on one as
// such), so a clip's own members are called without a virtual call.
inline ovrik::MovieClipObject* clipOf(ovrik::DisplayObject* display)
{
    return (display->m_displayFlags & ovrik::DisplayObject::kMovieClip) ? static_cast<ovrik::MovieClipObject*>(display)
                                                                         : nullptr;
}

} // namespace

bool hasFrameScriptForCurrentFrame(const SObject* node)
{
    ovrik::DisplayObject* display = frameScriptOwnerOf(node);
    if (!display)
        return false;
    if (ovrik::MovieClipObject* clip = clipOf(display))
        return clip->hasFrameScriptForCurrentFrame();
    return display->hasFrameScriptForCurrentFrame();
}

bool runFrameScript(SObject* node, int32_t frame, ovrik::TryFrame& attempt)
{
    ovrik::DisplayObject* display = frameScriptOwnerOf(node);
    if (!display)
        return false;
    if (ovrik::MovieClipObject* clip = clipOf(display))
        return clip->runFrameScript(frame, attempt);
    return display->runFrameScript(frame, attempt);
}

bool hasPendingGoto(const SObject* node)
{
    ovrik::DisplayObject* display = frameScriptOwnerOf(node);
    return display && display->hasPendingGoto();
}

void runPendingGoto(SObject* node)
{
    if (ovrik::DisplayObject* display = ovrik::DisplayObject::ofNode(node))
        display->runPendingGoto();
}

} // namespace vello
