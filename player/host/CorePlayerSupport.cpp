// The player's support records and small services: the collector hooks, the
// out-of-memory reaction, gestures, the host record, and the small services of the older
// engine and the debugger.
#include "player/host/CorePlayer.h"

#include "player/host/CoreGlobals.h"
#include "player/core/CString.h"
#include "player/core/CharsetTable.h"
#include "player/host/PlayerServices.h"
#include "player/host/PlayerTraceOutput.h"
#include "player/host/DebuggerNotices.h"
#include "player/host/PlayerSupport.h"
#include "player/host/SettingsManager.h"
#include "player/host/DisplayContext.h"
#include "player/host/View.h"
#include "render/gpu/OpenGLES2YUVTexture.h"
#include "player/display/ActionContext.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/display/ThreadLists.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/objects/ScriptNames.h"
#include "player/script2/ScriptServices.h"
#include "player/textfields/RichEdit.h"

#include "player/objects/ScriptAtom.h"
#include "player/objects/ScriptObject.h"
#include "net/http/security/SecurityContext.h"

#include "memory/GC.h"
#include "memory/SystemAlloc.h"
#include "platform/SystemInfo.h"

#include <cstring>
#include <string>
#include <utility>

namespace vello {

namespace {

// The counted object of an atom (tags 6 and 7), else null.
Gelmo::RCObject* countedObjectOf(const ScriptAtom& atom)
{
    switch (atom.tag()) {
    case ScriptAtom::kObject:
        return atom.object();
    case ScriptAtom::kBox:
        return static_cast<ScriptBox*>(atom.pointer());
    default:
        return nullptr;
    }
}

void pinArray(const ScriptAtom* atoms, uint32_t count, bool pin)
{
    for (uint32_t i = 0; atoms && i < count; ++i) {
        if (Gelmo::RCObject* object = countedObjectOf(atoms[i]))
            object->setReapPin(pin);
    }
}

void markArray(Gelmo::GC* gc, const ScriptAtom* atoms, uint32_t count)
{
    if (atoms && count)
        gc->markConservatively(atoms, size_t(count) * sizeof(ScriptAtom));
}

// Hands `visit` each value array the player's collector hooks pin and mark, as (atoms,
// count): the older engine's root atoms, the global environment's two (its global object
// and its class registry), then every running body's registers and arguments, innermost
// first.
template <class Visit>
void forEachRootValueArray(CorePlayer& player, Visit&& visit)
{
    if (const ScriptServices* services = player.scriptGlobals().madeServices()) {
        visit(&services->globalObject, 1u);
        visit(&services->classRegistry, 1u);
    }
    for (const ActionContext* context = player.scriptRun().actionContext(); context; context = context->previous) {
        visit(static_cast<const ScriptAtom*>(context->buffer1), context->registerCount);
        visit(context->m_arguments, uint32_t(context->m_argumentCount));
    }
}

} // namespace

// ---- Collector hooks.

void CorePlayer::attachSupportHooks()
{
    if (!m_collectorHooks.m_gcInterface)
        m_collectorHooks.m_gcInterface = std::make_unique<GCInterface>(m_gc, this);
    if (!m_life.m_oomRegistered) {
        m_heap->addOOMCallback(this);
        m_life.m_oomRegistered = true;
        lifecycleStep("out-of-memory callback added");
    }
}

void CorePlayer::pinValues(bool pin, bool withObjectList)
{
    forEachRootValueArray(*this, [pin](const ScriptAtom* atoms, uint32_t count) { pinArray(atoms, count, pin); });
    // The name table and the integer-name cache hold names only, which are never
    // counted: nothing of theirs can need the pin.
    if (withObjectList) {
        for (ScriptObject* object : m_collectorHooks.m_objectList)
            object->setReapPin(pin);
    }
}

void GCInterface::cycleHook()
{
    ++m_player->collectorHooks().m_gcCycles;
}

void GCInterface::pinningHook(bool pin)
{
    // Objects of the player's list stay pinned: the list holds them without a count,
    // and only the collector's sweep may take them (the object hook unlinks them).
    m_player->pinValues(pin, pin);
}

void GCInterface::markingHook()
{
    Gelmo::GC* collector = gc();
    // The value stacks are roots as well; marking them here keeps them live however a
    // collection reaches them.
    for (const ActionScriptStack* stack : {&m_player->stack(), &m_player->stack2()}) {
        if (stack->count())
            markArray(collector, &stack->at(0), stack->count());
    }
    forEachRootValueArray(*m_player,
                          [collector](const ScriptAtom* atoms, uint32_t count) { markArray(collector, atoms, count); });
}

void GCInterface::weakTableHook()
{
    m_player->scriptNames().sweepNameTable();
    if (m_player->collectorHooks().m_sweepSharedObjects)
        m_player->collectorHooks().m_sweepSharedObjects([](const void* object) { return Gelmo::GC::isMarked(object); });
}

void GCInterface::objectHook(void* object, Gelmo::GCItemFlags)
{
    std::vector<ScriptObject*>& list = m_player->collectorHooks().m_objectList;
    list.erase(std::remove(list.begin(), list.end(), static_cast<ScriptObject*>(object)), list.end());
    if (m_player->collectorHooks().m_releaseSharedObjectsOf)
        m_player->collectorHooks().m_releaseSharedObjectsOf(object);
}

ScriptObject* CorePlayer::newLinkedScriptObject()
{
    ScriptObject* object = newScriptObject();
    m_collectorHooks.m_objectList.push_back(object);
    return object;
}

// ---- Out of memory.

void CorePlayer::memoryStatusChange(Gelmo::MemoryStatus, Gelmo::MemoryStatus to)
{
    switch (to) {
    case Gelmo::MemoryStatus::Aborted:
        if (m_globals)
            m_globals->setOutOfMemory();
        m_life.m_playbackAborted = true;
        raiseInvalidData();
        postAbortHook(1, to);
        break;
    case Gelmo::MemoryStatus::ReleaseRequest:
        // This collector stops the world: not collecting is idle.
        if (!m_gc->isCollecting())
            m_render.m_bitmapStoreCache.purge();
        // Set whether or not the purge ran, so that the frame gate purges the display
        // lists' caches once playing resumes.
        if (m_life.m_moviePlaying && !m_life.m_shutDown)
            m_life.m_memoryPurgePending = true;
        break;
    default:
        break;
    }
}

// ---- Display lists and contexts.

void CorePlayer::contextRoot(const DisplayList& list, uintptr_t& owner, uintptr_t& root,
                             const SecurityContext* context, bool useDefault) const
{
    owner = checks().contextOwner(context, useDefault);
    // The owner word names the context's movie, whose timeline has its node once the
    // movie is bound to the display list.
    const bool ownerHasTimeline = owner != 0 && reinterpret_cast<const ScriptPlayer*>(owner)->rootObject;
    root = ownerHasTimeline ? owner : reinterpret_cast<uintptr_t>(list.root.value());
}

// ---- Gestures.

void CorePlayer::buildSupportedGestures()
{
    if (m_stage.m_supportedGestures || !(m_stage.m_displayCapabilities & StageState::kGestureCapability))
        return;
    m_stage.m_supportedGestures = std::make_unique<std::vector<std::string>>(std::vector<std::string>{
        "gestureZoom", "gesturePan", "gestureRotate", "gestureTwoFingerTap", "gestureSwipe"});
}

std::unique_ptr<std::vector<std::string>> CorePlayer::getSupportedGestures()
{
    buildSupportedGestures();
    if (!m_stage.m_supportedGestures)
        return nullptr;
    return std::make_unique<std::vector<std::string>>(*m_stage.m_supportedGestures);
}

void CorePlayer::setSupportedGestures(const std::vector<std::string>* gestures)
{
    if (!gestures || gestures->empty()) {
        if (m_stage.m_supportedGestures)
            m_stage.m_supportedGestures->clear();
        m_stage.m_displayCapabilities &= ~StageState::kGestureCapability;
        return;
    }
    if (!m_stage.m_supportedGestures)
        m_stage.m_supportedGestures = std::make_unique<std::vector<std::string>>();
    *m_stage.m_supportedGestures = *gestures;
    m_stage.m_displayCapabilities |= StageState::kGestureCapability;
}

// ---- The host record.

VarHashTable* CorePlayer::editTextTable()
{
    return m_services.m_editTexts.get();
}

bool CorePlayer::textOverwrite() const
{
    return m_globals ? m_globals->textOverwrite : TextFieldHost::textOverwrite();
}

void CorePlayer::setTextOverwrite(bool on)
{
    if (m_globals)
        m_globals->textOverwrite = on;
    else
        TextFieldHost::setTextOverwrite(on);
}

PlatformEClipboard* CorePlayer::clipboard()
{
    return m_globals ? m_globals->clipboard : nullptr;
}

TextScratchDevice* CorePlayer::acquireTextScratch(const ScratchRect& rect, int32_t pixelFormat)
{
    DisplayList* const stage = mainDisplayList();
    auto* const view = stage && stage->view ? static_cast<coreplayer::View*>(stage->view) : nullptr;
    return textScratchCanvas().acquireTextScratch(view, rect, pixelFormat);
}

namespace {

coreplayer::ViewClient* mainViewClient(CorePlayer& player)
{
    DisplayList* const stage = player.mainDisplayList();
    auto* const view = stage ? dynamic_cast<coreplayer::View*>(stage->view) : nullptr;
    return view ? &view->client() : nullptr;
}

} // namespace

bool CorePlayer::hasNativeTextEditor()
{
    coreplayer::ViewClient* const client = mainViewClient(*this);
    return client && client->hasNativeTextEditor();
}

bool CorePlayer::isNativeTextEditing()
{
    coreplayer::ViewClient* const client = mainViewClient(*this);
    return client && client->isNativeTextEditing();
}

void CorePlayer::pointDisplayAt(render::Canvas& canvas, int32_t scale, const render::SRECT& rect)
{
    // A canvas's view is the player's view; the main display list's stands in for none.
    auto* view = static_cast<coreplayer::View*>(canvas.view());
    if (!view) {
        DisplayList* const stage = mainDisplayList();
        view = stage && stage->view ? static_cast<coreplayer::View*>(stage->view) : nullptr;
    }
    if (DisplayContext* const context = view ? view->displayContext() : nullptr)
        context->setTarget(canvas, scale, rect);
}

bool CorePlayer::isNativeTextEditorVisible()
{
    coreplayer::ViewClient* const client = mainViewClient(*this);
    return client && client->isNativeTextEditorVisible();
}

void CorePlayer::setNativeTextEditorFrame(RichEdit& field, const render::SRECT& stageBounds)
{
    if (coreplayer::ViewClient* client = mainViewClient(*this))
        client->editTextBoundsChanged(field.m_displayNode.value(), stageBounds);
}

void CorePlayer::setNativeTextEditorCaretRect(const render::SRECT& rect)
{
    if (coreplayer::ViewClient* client = mainViewClient(*this))
        client->setNativeTextEditorCaretRect(rect);
}

render::SRECT CorePlayer::stageBoundsOf(SObject* node)
{
    render::SRECT bounds;
    getStageBounds(node, &bounds, false);
    return bounds;
}

void CorePlayer::nodePointToStage(SObject* node, render::SPOINT* point, bool withStage)
{
    localToGlobal(node, point, withStage);
}

intptr_t CorePlayer::codePageOfCharSet(const char* name)
{
    return m_globals ? m_globals->getCharacterSetHandler()->lookupOrMinusOne(name) : Script3Host::codePageOfCharSet(name);
}

std::unique_ptr<CommandMap>& CorePlayer::commandMapSlot()
{
    return m_globals ? m_globals->commandMap : TextFieldHost::commandMapSlot();
}

HostInnerRecord* CorePlayer::hostRecordInner()
{
    return m_host.m_window ? m_host.m_window->m_inner : nullptr;
}

HostPlayerRecord* CorePlayer::hostRecordOuter()
{
    HostInnerRecord* inner = hostRecordInner();
    return inner ? inner->m_playerRecord : nullptr;
}

void* CorePlayer::hostScriptObject()
{
    HostPlayerRecord* record = hostRecordOuter();
    return record && record->m_object ? record->m_object->get() : nullptr;
}

// ---- The render mode.

void CorePlayer::setRenderMode(int32_t mode)
{
    if (mode != m_stage.m_renderMode)
        m_stage.m_renderMode = mode;
    DisplayList* const stage = mainDisplayList();
    if (stage && stage->view)
        static_cast<coreplayer::View*>(stage->view)->dropDisplayContext();
}

// ---- Memory.

void CorePlayer::totalMemoryGetter(double& out)
{
    out = double(platform::residentPageCount()) * double(platform::systemPageSize());
}

// ---- The text scratch canvas's cache item.

uint32_t TextScratchBufferBitmapCacheItem::byteSize() const
{
    return uint32_t(m_canvas->byteSize());
}

bool TextScratchBufferBitmapCacheItem::canFree() const
{
    return !m_owner->render().m_keepTextScratch;
}

void TextScratchBufferBitmapCacheItem::freeMemory()
{
    // The last use of this item: the release frees it.
    m_owner->textScratchCanvas().releaseTextScratchBuffer();
}

// ---- The painting threads' pools.

Gelmo::BackgroundThreadManager* CorePlayer::workerPool()
{
    return m_globals && m_globals->built ? m_globals->getWorkerPool() : nullptr;
}

void CorePlayer::markEveryListRootModified()
{
    if (!m_displayLists)
        return;
    DisplayListManager::Cursor lists(*m_displayLists.get());
    while (DisplayList* list = lists.next()) {
        if (SObject* const root = list->root.value())
            root->setModified(1);
    }
}

saffron::GlyphGlobals* CorePlayer::glyphGlobals()
{
    return m_globals ? &m_globals->glyphs : DisplayHost::glyphGlobals();
}

void CorePlayer::setVideoActive(bool active)
{
    framePacing().videoPlayingChanged(active);
}

void CorePlayer::passGlobalLock()
{
    if (m_globals && m_globals->globalLock) {
        Gelmo::CriticalSectionGuard guard(*m_globals->globalLock);
    }
}

namespace {

coreplayer::View* viewOfList(DisplayList* list)
{
    return list ? dynamic_cast<coreplayer::View*>(list->view) : nullptr;
}

} // namespace

bool CorePlayer::videoCompositesOnGpu(DisplayList* list)
{
    coreplayer::View* const view = viewOfList(list);
    return view && view->displayContext() && view->displayContext()->drawsOnGpu();
}

render::Canvas* CorePlayer::createVideoTexture(DisplayList* list, int32_t width, int32_t height, bool alpha)
{
    coreplayer::View* const view = viewOfList(list);
    if (!view)
        return nullptr;
    uint32_t flags = render::OpenGLES2Canvas::kVideo;
    if (alpha)
        flags |= render::OpenGLES2YUVTexture::kWithAlpha;
    return view->createCanvas(width, height, render::OpenGLES2YUVTexture::kOpaqueFormat, flags);
}

void CorePlayer::viewPixelSize(int32_t* width, int32_t* height)
{
    *width = m_viewState.m_screenPixelWidth;
    *height = m_viewState.m_screenPixelHeight;
}

render::GradientRampSource* CorePlayer::gradientRampSource()
{
    GradRampHashTable* const table = m_services.m_gradRamps.get();
    if (!table)
        return nullptr;
    if (!m_rampSource)
        m_rampSource = std::make_unique<PlayerRampSource>(*table);
    return m_rampSource.get();
}

RenderSupport::RenderSupport() = default;
RenderSupport::~RenderSupport() = default;

render::RasterPools& RenderSupport::rasterPools()
{
    if (!m_rasterPools)
        m_rasterPools = std::make_unique<render::RasterPools>();
    return *m_rasterPools;
}

bool RenderSupport::getBandAllocators(int band, render::RRunAllocator** run, render::RActiveEdgeAllocator** edge,
                                      render::TempAlloc** temporary)
{
    if (band < 0 || band >= kRenderBands)
        return false;
    if (*run)
        return true;
    render::RasterPools::Slot& slot = rasterPools().slot(band);
    *run = &slot.runs;
    *edge = &slot.edges;
    *temporary = &slot.temp;
    return true;
}

void RenderSupport::clearAllocatorArrays()
{
    m_rasterPools.reset();
}

// ---- Small services of the older engine and the debugger.

namespace {

// The debugger settings are read and written as though the first frame were shown: the
// settings store's objects then run as they do for a playing movie.
class FirstFrameShownScope {
public:
    explicit FirstFrameShownScope(IntakeHost& intake)
        : m_intake(intake)
        , m_saved(std::exchange(intake.firstFrameShown, true))
    {
    }
    ~FirstFrameShownScope() { m_intake.firstFrameShown = m_saved; }
    FirstFrameShownScope(const FirstFrameShownScope&) = delete;
    FirstFrameShownScope& operator=(const FirstFrameShownScope&) = delete;

private:
    IntakeHost& m_intake;
    bool m_saved;
};

constexpr uint8_t kConnectionNativeKind = 15;
constexpr uint8_t kRecordNativeKind = 37;
// Read-only, not enumerable, not deletable.
constexpr uint16_t kConnectedFlags = 7;
// The SWF version connection objects' texts are made under: one of Unicode texts.
constexpr int kConnectionTextVersion = 6;
// The version from which a clip that locks its root ends the walk.
constexpr int32_t kLockRootVersion = 7;

int32_t versionOfTimeline(const SObject* node)
{
    const auto* const timeline = node ? static_cast<const ScriptThread*>(node->timeline.value()) : nullptr;
    return timeline && timeline->player ? timeline->player->getSwfVersion() : 0;
}

} // namespace

void CorePlayer::readDebuggerSettings(DebuggerSettings& settings)
{
    SettingsManager* const store = m_settings.get();
    if (!store)
        return;
    const FirstFrameShownScope shown(m_intake);
    settings.localHost = store->getBool("debuggerLocalhost");
    ScriptAtom machine;
    store->getValue("debuggerMachine", machine);
    char* const text = machine.toCString();
    settings.machine = text ? text : "";
    freeCString(text);
    machine.release();
    settings.dontShow = store->getBool("debuggerDontShow");
    settings.listenForConnection = store->getBool("debuggerListenForConnection");
    settings.port = store->getInt("debuggerPort");
}

void CorePlayer::writeDebuggerSettings(DebuggerSettings& settings)
{
    SettingsManager* const store = m_settings.get();
    if (!store)
        return;
    const FirstFrameShownScope shown(m_intake);
    store->setBool("debuggerLocalhost", settings.localHost);
    ScriptAtom machine;
    machine.setCString(*this, settings.machine.c_str(), kConnectionTextVersion);
    store->setValue("debuggerMachine", machine);
    machine.release();
    settings.machineChanged = true;
    store->setBool("debuggerDontShow", settings.dontShow);
    store->setBool("debuggerListenForConnection", settings.listenForConnection);
    store->setInt("debuggerPort", settings.port);
}

void CorePlayer::connectionObjectInit(ScriptObject* object)
{
    if (!object)
        return;
    ScriptAtom name;
    scriptNames().makeName(name, "isConnected");
    ScriptAtom value;
    value.setBoolean(false);
    object->setMember(name, value, kConnectedFlags);
    name.release();
    object->ownNativeRecord()->m_nativeKind = kConnectionNativeKind;
    scriptNames().makeName(name, "contentType");
    value.setCString(*this, "application/x-vcs", kConnectionTextVersion);
    object->setMember(name, value);
    value.release();
    name.release();
}

bool CorePlayer::copyNativeRecord16(const ScriptAtom& value, uint8_t (&out)[kNativeRecordBytes])
{
    if (value.tag() != ScriptAtom::kObject)
        return false;
    const ScriptObject* const object = value.object();
    const ScriptObjectNativeRecord* const native = object ? object->nativeRecord() : nullptr;
    if (!native || native->m_nativeKind != kRecordNativeKind || !native->m_nativeData)
        return false;
    std::memcpy(out, reinterpret_cast<const void*>(native->m_nativeData), sizeof out);
    return true;
}

void CorePlayer::findRootScriptObject(ScriptThread* clip, const SObject* stop, bool ignoreLock, ScriptAtom& out)
{
    out.setUndefined();
    auto* node = clip ? static_cast<SObject*>(clip->rootObject) : nullptr;
    if (!node)
        return;
    for (SObject* parent = node->parent.value(); parent && parent != stop; parent = node->parent.value()) {
        if (!ignoreLock && (node->flags & kNodeLockRoot)) {
            const int32_t version = node->timeline.value() ? versionOfTimeline(node) : versionOfTimeline(parent);
            if (version >= kLockRootVersion)
                break;
        }
        node = parent;
    }
    const auto* const timeline = static_cast<const ScriptThread*>(node->timeline.value());
    if (timeline && timeline->scriptObject)
        out.setObject(static_cast<ScriptObject*>(timeline->scriptObject));
}

ScriptNameHashTable* CorePlayer::currentDomainNameTable()
{
    SecurityContext* const context = security().currentContext();
    SecurityDomain* const domain = context ? context->getSecurityDomain(SecurityContext::kDomainOfRule) : nullptr;
    return domain ? domain->getNameTable() : nullptr;
}

void CorePlayer::logSecurityMessage(int32_t category, int32_t id)
{
    // The player's own texts: a prefix by category, then the message of the id.
    constexpr int32_t kPerUserFrozen = 102;
    const char* const prefix = category == 3 ? "Security refusal: " : category == 2 ? "Security warning: " : "Security: ";
    const std::string text = std::string(prefix)
                             + (id == kPerUserFrozen
                                    ? "LocalConnection.isPerUser cannot change once the connection has been used."
                                    : "message " + std::to_string(id) + ".");
    writeTraceLine(*this, text.c_str());
    debuggerNotices().debuggerNotice(id, text.c_str());
}

} // namespace vello
