// The native half of vello.media.StageWebView and of its placement sprite
// vello.media.StageWebViewImpl. The view object owns the platform web view
// (CoreWebView.h), made by the player for its embedded client, which turns the
// platform's reports into events. While the view is shown its sprite is a child of the
// stage, which ties the platform view to that stage and takes part in its keyboard
// focus. Disposal is deferred to the next pass of the player's interval manager; a view
// collected without `dispose` tears its platform view down at once.
#pragma once

#include "api/display/SpriteObject.h"
#include "api/events/EventDispatcherObject.h"
#include "device/webview/CoreWebView.h"
#include "player/host/IntervalMgr.h"

#include "vm/core/ClassClosure.h"

#include <cstdint>

namespace vello {
class CorePlayer;
}

namespace ovrik {

class BitmapDataObject;
class RectangleObject;
class StageObject;
class StageWebViewImplObject;
class StageWebViewObject;

// A one-shot call on the next pass of the player's interval manager: period 0, not
// repeating, with no movie of its own. Firing calls the callback with its user data
// while one is set; an interval destroyed with its user data still set tells `forget`,
// so that its owner no longer points at it.
class CallLaterInterval final : public vello::IntervalMgr::Interval {
public:
    using Callback = void (*)(void* userData, CallLaterInterval* interval);

    CallLaterInterval(Callback callback, Callback forget, void* userData, vello::CorePlayer* player,
                      vello::SecurityContext* context);
    ~CallLaterInterval() override;

    void fire() override;
    // Nothing more is called, not even `forget`.
    void clearCallback()
    {
        m_callback = nullptr;
        m_forget = nullptr;
        m_userData = nullptr;
    }
    // The manager removes it after its pass.
    void finish() { dead = true; }

private:
    Callback m_callback;
    Callback m_forget;
    void* m_userData;
};

// The platform's reports, as events of the owner; silent once the owner is disposed.
class StageWebViewClient final : public vello::CoreWebViewClient {
public:
    explicit StageWebViewClient(StageWebViewObject* owner)
        : m_owner(owner)
    {
    }

    bool locationChanging(String* url) override;
    void locationChanged() override;
    // The number 0 is reported as 3228.
    void loadError(String* text, int32_t errorNumber) override;
    void loadComplete() override;
    void focusIn(int32_t direction) override;
    void focusOut(int32_t direction) override;
    ScriptObject* getOwner() override;
    vello::coreplayer::Window* getStageWindow() override;
    vello::coreplayer::View* getView() override;

    // The error number of a failure the platform gave none for.
    static constexpr int32_t kUnknownLoadError = 3228;

private:
    // Null when the owner is disposed.
    StageWebViewObject* liveOwner() const;
    // The direction text of a focus report: "none" for codes other than 2 and 3.
    String* directionName(int32_t direction) const;
    // A FocusEvent of `type`, not bubbling, not cancellable, with no related object.
    void dispatchFocus(const char* type, int32_t direction);

    // Not owned: the client is part of its owner.
    StageWebViewObject* m_owner;
};

class StageWebViewObject final : public EventDispatcherObject {
public:
    StageWebViewObject(VTable* vtable, ScriptObject* delegate);
    ~StageWebViewObject() override;

    // --- Natives ---

    // The placement sprite, then the player's platform view for the client.
    void init();
    void loadURL(String* url);
    void loadString(String* text, String* mimeType);
    void stop();
    void reload();
    bool get_isHistoryBackEnabled();
    void historyBack();
    bool get_isHistoryForwardEnabled();
    void historyForward();
    String* get_location();
    String* get_title();
    // Null when all four edges are 0.
    ScriptObject* get_viewPort();
    // ArgumentError 2004 for NaN, infinite or inverted rectangles, ArgumentError 2006
    // outside -8192 to 8191 or at sizes of 8192 or more; the values
    // round to the nearest integer, ties to even. An unchanged rectangle changes nothing.
    void set_viewPort(RectangleObject* rectangle);
    ScriptObject* get_stage();
    // The sprite moves to the new stage (null: off every stage), the platform view told.
    void set_stage(StageObject* stage);
    void dispose();
    // Only while shown (on a stage with a viewport of some size): "bottom", "top" or
    // "none", else ArgumentError 2004.
    void assignFocus(String* direction);
    // ArgumentError 2004 unless the bitmap has the viewport's size.
    void drawViewPortToBitmapData(BitmapDataObject* bitmap);

    // --- For the sprite, the client and tests ---

    vello::CoreWebView* webView() const { return m_webView; }
    StageWebViewImplObject* impl() const { return m_impl; }
    vello::CoreWebViewClient* client() { return &m_client; }
    bool isDisposed() const { return m_disposed; }
    // The stage the placement sprite is on; null when off every stage.
    StageObject* shownStage() const;

private:
    // ArgumentError 2004 after `dispose` or without a platform view.
    void checkNotDisposed();
    // Takes the sprite off its stage, the platform view told.
    void detachFromStage();
    static void deferredDispose(void* userData, CallLaterInterval* interval);
    static void forgetCallLater(void* userData, CallLaterInterval* interval);

    StageWebViewClient m_client{this};
    // Owned; released through its `dispose`.
    vello::CoreWebView* m_webView = nullptr;
    // Counted.
    StageWebViewImplObject* m_impl = nullptr;
    // Owned by the interval manager; cleared when it fires or goes.
    CallLaterInterval* m_callLater = nullptr;
    bool m_disposed = false;
    vello::CorePlayer* m_player = nullptr;
};

class StageWebViewImplObject final : public SpriteObject {
public:
    // Marked as an event boundary, which also keeps it from `Stage.focus`.
    StageWebViewImplObject(VTable* vtable, ScriptObject* delegate);
    ~StageWebViewImplObject() override;

    // The stage's keyboard focus went elsewhere: the owner's platform view is told.
    void onNativeFocusOut();
    // The stage was rescaled or rebuilt: the platform view is placed again.
    void stageInvalidated() override;

    StageWebViewObject* owner() const { return m_owner; }
    // Counted; null while off the stage.
    void setOwner(StageWebViewObject* owner);

private:
    StageWebViewObject* m_owner = nullptr;
};

class StageWebViewClass : public EventDispatcherClass {
public:
    using EventDispatcherClass::EventDispatcherClass;
    // The runtime permission "html" first.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    bool get_isSupported() { return true; }
};

class StageWebViewImplClass : public SpriteClass {
public:
    using SpriteClass::SpriteClass;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

} // namespace ovrik
