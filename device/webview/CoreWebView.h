// The platform-neutral web view: `CoreWebView` is the browser view a platform lays over
// the stage, `CoreWebViewClient` the owner it reports navigation and focus to and asks
// where it is shown. The player makes the platform's view (`CorePlayer::createWebView`);
// the script side (StageWebViewObject.h) owns it and implements the client.
#pragma once

#include "render/software/Geometry.h"

#include <cstdint>

namespace ovrik {
class BitmapDataObject;
class PlayerAvmCore;
class ScriptObject;
class String;
} // namespace ovrik

namespace vello {

class SObject;

namespace coreplayer {
class View;
class Window;
} // namespace coreplayer

class CoreWebViewClient {
public:
    CoreWebViewClient() = default;
    virtual ~CoreWebViewClient() = default;
    CoreWebViewClient(const CoreWebViewClient&) = delete;
    CoreWebViewClient& operator=(const CoreWebViewClient&) = delete;

    // The page is about to load `url`; true when the owner asks for the navigation to
    // stop.
    virtual bool locationChanging(ovrik::String* url) = 0;
    // The page is at its new location.
    virtual void locationChanged() = 0;
    // Loading failed with `text` and the platform's error number (0: none given).
    virtual void loadError(ovrik::String* text, int32_t errorNumber) = 0;
    virtual void loadComplete() = 0;
    // The view took or gave up the keyboard focus: 1 "none", 2 "top", 3 "bottom".
    virtual void focusIn(int32_t direction) = 0;
    virtual void focusOut(int32_t direction) = 0;
    // The owning script object.
    virtual ovrik::ScriptObject* getOwner() = 0;
    // The window, and the player's view, of the stage the owner is shown on; null when it
    // is on none.
    virtual coreplayer::Window* getStageWindow() = 0;
    virtual coreplayer::View* getView() = 0;
};

class CoreWebView {
public:
    // The directions of `assignFocus` and of the client's focus reports.
    static constexpr int32_t kFocusNone = 1;
    static constexpr int32_t kFocusTop = 2;
    static constexpr int32_t kFocusBottom = 3;

    CoreWebView(ovrik::PlayerAvmCore* core, CoreWebViewClient* client)
        : m_core(core)
        , m_client(client)
    {
    }
    virtual ~CoreWebView()
    {
        m_core = nullptr;
        m_client = nullptr;
    }
    CoreWebView(const CoreWebView&) = delete;
    CoreWebView& operator=(const CoreWebView&) = delete;

    // Deletes the object; the platform side calls it once its teardown is over.
    virtual void release() { delete this; }

    // Starts the platform teardown; the platform releases the object later.
    virtual void dispose() = 0;
    virtual void stop() = 0;
    virtual void reload() = 0;
    // Null once torn down.
    virtual ovrik::String* getLocation() = 0;
    virtual ovrik::String* getTitle() = 0;
    virtual bool isHistoryBackEnabled() = 0;
    virtual void historyBack() = 0;
    virtual bool isHistoryForwardEnabled() = 0;
    virtual void historyForward() = 0;
    virtual void loadURL(ovrik::String* url) = 0;
    virtual void loadString(ovrik::String* text, ovrik::String* mimeType) = 0;
    virtual void assignFocus(int32_t direction) = 0;
    // Moves the platform view to `m_viewPort` on the stage's view.
    virtual void viewPortChanged() = 0;
    // The view is shown over, or taken off, the stage of `stageNode`.
    virtual void addedToStage(SObject* stageNode) = 0;
    virtual void removedFromStage(SObject* stageNode) = 0;
    // The stage's keyboard focus left the view.
    virtual void nativeFocusOut() = 0;
    // Draws what the viewport shows into `bitmap`; false when the platform could not.
    virtual bool drawViewPortToBitmapData(ovrik::BitmapDataObject* bitmap) = 0;

    // Stores the viewport and has the platform view follow it, also when it is unchanged.
    void setViewPort(const render::SRECT& viewPort)
    {
        m_viewPort = viewPort;
        viewPortChanged();
    }
    const render::SRECT& viewPort() const { return m_viewPort; }
    // The player's view of the stage the owner is shown on; null when on none.
    coreplayer::View* getView() const { return m_client ? m_client->getView() : nullptr; }

    ovrik::PlayerAvmCore* core() const { return m_core; }
    CoreWebViewClient* client() const { return m_client; }

protected:
    ovrik::PlayerAvmCore* m_core;
    CoreWebViewClient* m_client;
    // Stage pixels: x, x + width, y, y + height; all 0 until first set.
    render::SRECT m_viewPort{0, 0, 0, 0};
};

} // namespace vello
