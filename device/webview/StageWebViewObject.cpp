#include "device/webview/StageWebViewObject.h"

#include "device/webview/PlatformWebViewLinux.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "api/display/BitmapDataObject.h"
#include "api/display/GeometryObject.h"
#include "api/display/StageObject.h"
#include "api/events/PropagationPath.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/host/CorePlayer.h"
#include "player/host/PlayerServices.h"
#include "player/host/View.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "memory/GC.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/RunCaught.h"
#include "vm/core/String.h"
#include "vm/core/VTable.h"

#include <cmath>
#include <utility>

namespace ovrik {

namespace {

// The viewport's limits in stage pixels.
constexpr double kMinimumCoordinate = -8192;
constexpr double kMaximumCoordinate = 8191;
constexpr double kSizeLimit = 8192;

PlayerToplevel* toplevelOf(const ScriptObject* object)
{
    return static_cast<PlayerToplevel*>(object->vtable()->toplevel());
}

[[noreturn]] void throwInvalidParameter(const ScriptObject* object)
{
    ErrorClass::throwError(toplevelOf(object)->argumentErrorClass(), errors::kInvalidParameter);
}

void requireNonNull(const ScriptObject* object, const void* value, const char* name)
{
    if (!value)
        toplevelOf(object)->throwTypeErrorWithName(errors::kNullArgument, name);
}

bool isVisibleViewPort(const render::SRECT& viewPort)
{
    return viewPort.xmax != viewPort.xmin && viewPort.ymax != viewPort.ymin;
}

vello::coreplayer::View* viewOfStage(StageObject* stage)
{
    vello::DisplayList* list = stage ? stage->displayList() : nullptr;
    return list ? dynamic_cast<vello::coreplayer::View*>(list->view) : nullptr;
}

} // namespace

// ---- The deferred call

CallLaterInterval::CallLaterInterval(Callback callback, Callback forget, void* userData, vello::CorePlayer* player,
                                     vello::SecurityContext* context)
    : Interval(0, false, player, nullptr, context)
    , m_callback(callback)
    , m_forget(forget)
    , m_userData(userData)
{
}

CallLaterInterval::~CallLaterInterval()
{
    if (Callback forget = std::exchange(m_forget, nullptr); forget && m_userData)
        forget(m_userData, this);
    m_callback = nullptr;
    m_userData = nullptr;
}

void CallLaterInterval::fire()
{
    if (m_callback)
        m_callback(m_userData, this);
}

// ---- The client

StageWebViewObject* StageWebViewClient::liveOwner() const
{
    return m_owner && !m_owner->isDisposed() ? m_owner : nullptr;
}

String* StageWebViewClient::directionName(int32_t direction) const
{
    const char* name = direction == vello::CoreWebView::kFocusBottom ? "bottom"
                       : direction == vello::CoreWebView::kFocusTop  ? "top"
                                                                     : "none";
    return m_owner->core()->internConstantString(name);
}

bool StageWebViewClient::locationChanging(String* url)
{
    StageWebViewObject* owner = liveOwner();
    if (!owner)
        return false;
    return owner->dispatchLocationChangeEvent(owner->core()->internConstantString("locationChanging"), false, true,
                                              url);
}

void StageWebViewClient::locationChanged()
{
    StageWebViewObject* owner = liveOwner();
    if (!owner)
        return;
    String* location = owner->webView() ? owner->webView()->getLocation() : nullptr;
    owner->dispatchLocationChangeEvent(owner->core()->internConstantString("locationChange"), false, false, location);
}

void StageWebViewClient::loadError(String* text, int32_t errorNumber)
{
    StageWebViewObject* owner = liveOwner();
    if (!owner)
        return;
    owner->dispatchErrorEvent(owner->core()->internConstantString("error"), false, false,
                              text ? text : owner->core()->internConstantString(""), errorNumber ? errorNumber : kUnknownLoadError);
}

void StageWebViewClient::loadComplete()
{
    if (StageWebViewObject* owner = liveOwner())
        owner->dispatchSimpleEvent(owner->core()->internConstantString("complete"), false, false);
}

void StageWebViewClient::dispatchFocus(const char* type, int32_t direction)
{
    // The dispatcher's own focus events are those of interactive objects; this one is
    // none, so the event is built here, only when someone listens.
    StageWebViewObject* owner = liveOwner();
    PlayerAvmCore* core = owner ? owner->playerCore() : nullptr;
    if (!core || !isDispatchAllowed(core))
        return;
    String* name = core->internConstantString(type);
    PropagationPath path(owner->gc());
    if (!owner->willTriggerAlongPath(name, false, &path))
        return;
    String* directionText = directionName(direction);
    bool prevented = false;
    if (ExceptionRecord* thrown = runCaught(core, [&] {
            owner->createAndDispatchEvent(&path, &prevented, playerglobal::cid::FocusEvent, "SbbobiS", name, 0, 0,
                                          static_cast<ScriptObject*>(nullptr), 0, 0, directionText);
        }))
        core->handleUncaughtExceptionFromDispatcher(thrown, owner);
}

void StageWebViewClient::focusIn(int32_t direction)
{
    dispatchFocus("focusIn", direction);
}

void StageWebViewClient::focusOut(int32_t direction)
{
    dispatchFocus("focusOut", direction);
}

ScriptObject* StageWebViewClient::getOwner()
{
    return liveOwner();
}

vello::coreplayer::Window* StageWebViewClient::getStageWindow()
{
    vello::coreplayer::View* view = getView();
    return view ? view->window() : nullptr;
}

vello::coreplayer::View* StageWebViewClient::getView()
{
    StageWebViewObject* owner = liveOwner();
    return owner ? viewOfStage(owner->shownStage()) : nullptr;
}

// ---- The view object

StageWebViewObject::StageWebViewObject(VTable* vtable, ScriptObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
    auto* core = dynamic_cast<PlayerAvmCore*>(this->core());
    m_player = core ? static_cast<vello::CorePlayer*>(core->player()) : nullptr;
}

StageWebViewObject::~StageWebViewObject()
{
    if (CallLaterInterval* pending = std::exchange(m_callLater, nullptr)) {
        pending->clearCallback();
        pending->finish();
    }
    // A shown view is held by its stage through the sprite's owner link, so a view
    // collected here is on no stage, or its stage and sprite are collected with it: it
    // touches neither (the sprite clears its own link), and only the platform view is
    // told.
    if (vello::CoreWebView* platform = std::exchange(m_webView, nullptr))
        platform->dispose();
    Gelmo::GC::clearRC(&m_impl);
}

void StageWebViewObject::checkNotDisposed()
{
    if (!m_webView || m_disposed)
        throwInvalidParameter(this);
}

void StageWebViewObject::init()
{
    PlayerToplevel* toplevel = toplevelOf(this);
    auto* core = static_cast<PlayerAvmCore*>(this->core());
    auto* sprite = dynamic_cast<StageWebViewImplObject*>(
        core->constructNative(toplevel, toplevel->getPlayerClass(playerglobal::cid::StageWebViewImpl), ""));
    Gelmo::GC::writeBarrierRC(gc(), this, &m_impl, sprite);
    // The Linux player makes its view through the maker this library installs; a player
    // that makes none leaves every later call failing with 2004.
    vello::installLinuxWebViewMaker();
    if (m_player)
        m_webView = m_player->createWebView(core, &m_client);
}

void StageWebViewObject::loadURL(String* url)
{
    requireNonNull(this, url, "url");
    checkNotDisposed();
    m_webView->loadURL(url);
}

void StageWebViewObject::loadString(String* text, String* mimeType)
{
    requireNonNull(this, text, "text");
    requireNonNull(this, mimeType, "mimeType");
    checkNotDisposed();
    m_webView->loadString(text, mimeType);
}

void StageWebViewObject::stop()
{
    checkNotDisposed();
    m_webView->stop();
}

void StageWebViewObject::reload()
{
    checkNotDisposed();
    m_webView->reload();
}

bool StageWebViewObject::get_isHistoryBackEnabled()
{
    checkNotDisposed();
    return m_webView->isHistoryBackEnabled();
}

void StageWebViewObject::historyBack()
{
    checkNotDisposed();
    m_webView->historyBack();
}

bool StageWebViewObject::get_isHistoryForwardEnabled()
{
    checkNotDisposed();
    return m_webView->isHistoryForwardEnabled();
}

void StageWebViewObject::historyForward()
{
    checkNotDisposed();
    m_webView->historyForward();
}

String* StageWebViewObject::get_location()
{
    checkNotDisposed();
    return m_webView->getLocation();
}

String* StageWebViewObject::get_title()
{
    checkNotDisposed();
    return m_webView->getTitle();
}

ScriptObject* StageWebViewObject::get_viewPort()
{
    checkNotDisposed();
    const render::SRECT& viewPort = m_webView->viewPort();
    if (viewPort.xmin == 0 && viewPort.xmax == 0 && viewPort.ymin == 0 && viewPort.ymax == 0)
        return nullptr;
    return toplevelOf(this)->constructObject(toplevelOf(this)->getPlayerClass(playerglobal::cid::Rectangle), "nnnn",
                                             double(viewPort.xmin), double(viewPort.ymin),
                                             double(viewPort.xmax) - double(viewPort.xmin),
                                             double(viewPort.ymax) - double(viewPort.ymin));
}

void StageWebViewObject::set_viewPort(RectangleObject* rectangle)
{
    checkNotDisposed();
    render::SRECT next{0, 0, 0, 0};
    if (rectangle) {
        const double x = rectangle->m_slots.x;
        const double y = rectangle->m_slots.y;
        const double width = rectangle->m_slots.width;
        const double height = rectangle->m_slots.height;
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height))
            throwInvalidParameter(this);
        if (x < kMinimumCoordinate || x > kMaximumCoordinate || y < kMinimumCoordinate || y > kMaximumCoordinate
            || width >= kSizeLimit || height >= kSizeLimit)
            ErrorClass::throwError(toplevelOf(this)->argumentErrorClass(), errors::kIndexOutOfBounds);
        // Ties to even, as the default rounding mode has it. The edges stay doubles until
        // the check below, as a width or height far below zero is still unchecked.
        next.xmin = int32_t(std::nearbyint(x));
        next.ymin = int32_t(std::nearbyint(y));
        const double xmax = double(next.xmin) + std::nearbyint(width);
        const double ymax = double(next.ymin) + std::nearbyint(height);
        if (next.xmin == render::kRectEmpty || xmax < next.xmin || ymax < next.ymin)
            throwInvalidParameter(this);
        next.xmax = int32_t(xmax);
        next.ymax = int32_t(ymax);
    }
    const render::SRECT& current = m_webView->viewPort();
    if (next.xmin == current.xmin && next.xmax == current.xmax && next.ymin == current.ymin
        && next.ymax == current.ymax)
        return;
    m_webView->setViewPort(next);
}

StageObject* StageWebViewObject::shownStage() const
{
    return m_impl ? dynamic_cast<StageObject*>(m_impl->get_stage()) : nullptr;
}

ScriptObject* StageWebViewObject::get_stage()
{
    checkNotDisposed();
    return shownStage();
}

void StageWebViewObject::set_stage(StageObject* stage)
{
    checkNotDisposed();
    StageObject* old = shownStage();
    if (old == stage)
        return;
    if (old) {
        m_webView->removedFromStage(old->node());
        old->removeChild(m_impl);
        if (!stage) {
            m_impl->setOwner(nullptr);
            return;
        }
    } else if (!stage) {
        return;
    } else {
        m_impl->setOwner(this);
    }
    stage->addChild(m_impl);
    if (vello::SObject* node = stage->node()) {
        // The stage's child array is rebuilt on its next read.
        node->flags |= vello::kNodeChildArrayStale;
    }
    m_webView->addedToStage(stage->node());
}

void StageWebViewObject::detachFromStage()
{
    StageObject* stage = shownStage();
    if (!stage)
        return;
    m_webView->removedFromStage(stage->node());
    stage->removeChild(m_impl);
    m_impl->setOwner(nullptr);
}

void StageWebViewObject::assignFocus(String* direction)
{
    checkNotDisposed();
    requireNonNull(this, direction, "direction");
    if (!shownStage() || !isVisibleViewPort(m_webView->viewPort()))
        return;
    AvmCore* core = this->core();
    direction = core->internString(direction);
    int32_t code = 0;
    if (direction == core->internConstantString("bottom"))
        code = vello::CoreWebView::kFocusBottom;
    else if (direction == core->internConstantString("top"))
        code = vello::CoreWebView::kFocusTop;
    else if (direction == core->internConstantString("none"))
        code = vello::CoreWebView::kFocusNone;
    else
        throwInvalidParameter(this);
    m_webView->assignFocus(code);
}

void StageWebViewObject::drawViewPortToBitmapData(BitmapDataObject* bitmap)
{
    requireNonNull(this, bitmap, "bitmap");
    checkNotDisposed();
    const render::SRECT& viewPort = m_webView->viewPort();
    if (bitmap->get_width() != viewPort.xmax - viewPort.xmin || bitmap->get_height() != viewPort.ymax - viewPort.ymin)
        throwInvalidParameter(this);
    // A platform that cannot draw leaves the bitmap as it was.
    (void)m_webView->drawViewPortToBitmapData(bitmap);
}

void StageWebViewObject::dispose()
{
    checkNotDisposed();
    m_disposed = true;
    if (m_callLater)
        return;
    vello::IntervalMgr* manager = m_player ? m_player->services().m_intervals.get() : nullptr;
    if (!manager)
        return;
    auto* interval = new (m_player->gc(), Gelmo::GCAllocFlags::ContainsPointers) CallLaterInterval(
        &deferredDispose, &forgetCallLater, this, m_player, toplevelOf(this)->getCurrentSecurityContext());
    m_callLater = interval;
    double id = 0;
    if (!manager->addInterval(interval, id)) {
        // The manager never took it: nothing else frees it.
        m_callLater = nullptr;
        interval->clearCallback();
        Gelmo::freeNow(interval);
    }
}

void StageWebViewObject::deferredDispose(void* userData, CallLaterInterval* interval)
{
    auto* self = static_cast<StageWebViewObject*>(userData);
    if (self->m_webView) {
        self->detachFromStage();
        if (self->m_impl)
            self->m_impl->setOwner(nullptr);
        Gelmo::GC::clearRC(&self->m_impl);
        self->m_webView->dispose();
    }
    interval->clearCallback();
    interval->finish();
    self->m_callLater = nullptr;
    self->m_webView = nullptr;
}

void StageWebViewObject::forgetCallLater(void* userData, CallLaterInterval* interval)
{
    auto* self = static_cast<StageWebViewObject*>(userData);
    if (self->m_callLater == interval)
        self->m_callLater = nullptr;
}

// ---- The placement sprite

StageWebViewImplObject::StageWebViewImplObject(VTable* vtable, ScriptObject* delegate)
    : SpriteObject(vtable, delegate)
{
    setEventBoundary(true);
}

StageWebViewImplObject::~StageWebViewImplObject()
{
    Gelmo::GC::clearRC(&m_owner);
}

void StageWebViewImplObject::setOwner(StageWebViewObject* owner)
{
    Gelmo::GC::writeBarrierRC(gc(), this, &m_owner, owner);
}

void StageWebViewImplObject::onNativeFocusOut()
{
    if (m_owner && m_owner->webView())
        m_owner->webView()->nativeFocusOut();
}

void StageWebViewImplObject::stageInvalidated()
{
    if (m_owner && m_owner->webView())
        m_owner->webView()->viewPortChanged();
}

// ---- The classes

ScriptObject* StageWebViewClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    if (auto* core = dynamic_cast<PlayerAvmCore*>(this->core()))
        core->checkRuntimePermission(PlayerAvmCore::kPermissionHtml);
    return new (gc(), ivtable) StageWebViewObject(ivtable, prototype);
}

ScriptObject* StageWebViewImplClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) StageWebViewImplObject(ivtable, prototype);
}

} // namespace ovrik
