// The host's side of a view: everything the player needs of the platform surface one
// display list shows on (its size, drawing and invalidation, display contexts and scratch
// canvases, full screen and orientation, the soft keyboard, the input method and the
// focused text field). `ViewClient` answers most operations itself; a host derives from
// it and answers the pure ones. `ViewClientEmpty` is what a view holds until its host
// installs a client: it answers everything with nothing.
#pragma once

#include "render/software/Geometry.h"

#include "memory/WriteBarrier.h"

#include <cstdint>
#include <vector>

namespace render {
class Canvas;
}

namespace vello {

class DisplayContext;
class ScriptPlayer;
class ScriptThread;
class SObject;

namespace coreplayer {

// The kinds of display context a view asks for.
enum class DisplayContextKind : int32_t {
    kSoftware = 0,
    kHardware = 1,
};

// A size in pixels.
struct PixelSize {
    int32_t width = 0;
    int32_t height = 0;
};

class ViewClient {
public:
    ViewClient() = default;
    virtual ~ViewClient();
    ViewClient(const ViewClient&) = delete;
    ViewClient& operator=(const ViewClient&) = delete;

    // The view started a selection drag or a stage pan; a release, touch or gesture ended it.
    virtual void pointerCaptured() {}
    virtual void pointerReleased() {}
    virtual bool showsCursor() = 0;
    // The two host queries the player forwards to the client of its stage's view
    // (`viewClientQueryA`, `viewClientQueryB`); a client without an answer of its own
    // answers as a stage without a client does.
    virtual int queryA() { return 1; }
    virtual int queryB() { return 0; }

    // ---- The input method.
    virtual bool imeIsEnabled() { return m_imeEnabled != 0; }
    virtual bool imeSetEnabled(bool enabled) = 0;
    virtual const char* imeGetConversionMode() = 0;
    virtual bool imeSetConversionMode(const char* mode, int32_t length) = 0;
    // False makes the view commit the composition itself.
    virtual bool imeCommitsItself(bool flag) = 0;
    // `imeSetMode` with whether the SWF version in force of the owning view's player is
    // 5 or older; `m_owner` is that view.
    virtual void imeSetModeForMovie();
    virtual void imeSetModeDefault(int32_t value);
    virtual bool imeSetMode(bool) { return false; }
    // True stops the view from committing a composition.
    virtual bool imeIsComposing(void*) { return true; }
    // Whether the native text input is busy: the view then refuses composition updates
    // and selection queries.
    virtual bool isTextInputBusy() { return false; }
    virtual void imeSelectComposition(int32_t, int32_t) {}
    virtual int32_t imeCompositionQuery() { return 0; }
    virtual bool imeSetCompositionString(const uint16_t*) { return false; }
    virtual bool imeDoConversion() { return false; }

    // ---- Text fields and the soft keyboard.
    virtual void editTextFocusChanged(bool) {}
    virtual void editTextBoundsChanged(SObject*, const render::SRECT&) {}
    // The native text editor laid over the focused field: whether the client has one,
    // whether it edits now, and the caret's rectangle (stage twips) it is told.
    virtual bool hasNativeTextEditor() { return false; }
    virtual bool isNativeTextEditing() { return false; }
    virtual bool isNativeTextEditorVisible() { return false; }
    virtual void setNativeTextEditorCaretRect(const render::SRECT&) {}
    virtual void editTextSelectionChanged(bool) {}
    virtual bool hasSoftKeyboard() { return false; }
    // A soft keyboard already shown is not requested again.
    virtual bool isKeyboardActive() { return true; }
    virtual bool showSoftKeyboard(bool) { return false; }
    virtual bool hideSoftKeyboard() { return false; }
    // True: text fields send their selection bounds.
    virtual bool wantsSelectionBounds() { return false; }
    // Fills the display characters of a password field.
    virtual void passwordMask(uint16_t*, int32_t) {}
    // True makes a text field that asks for it rebuild its format caches.
    virtual bool refreshTextOnFocus(bool) { return false; }

    // ---- Full screen and orientation.
    virtual bool isFullScreen() = 0;
    virtual void setFullScreen(bool fullScreen, bool interactive) = 0;
    // Never interactive while not full screen, whatever the last request said.
    virtual bool isFullScreenInteractive() { return isFullScreen() && m_fullScreenInteractive; }
    virtual int32_t getOrientation() { return 0; }
    virtual void setOrientation(int32_t) {}
    virtual void setAspectRatio(int32_t) {}
    virtual int32_t getDeviceOrientation() { return 0; }
    virtual bool getAutoOrients() { return false; }
    virtual void setAutoOrients(bool) {}
    virtual bool getSupportedOrientations(std::vector<int32_t>*) { return false; }
    // Whether the client shows the stage at its own size scaled to the screen (a layer
    // transform), so that even a full-screen stage is drawn at its own size.
    virtual bool scalesStageItself() { return false; }

    // ---- Drawing.
    // The view renders only when the client can draw now.
    virtual bool canDraw() { return true; }
    // What `View::draw` answers to the host.
    virtual bool present() { return true; }
    // The end of each display update; may draw through the view again.
    virtual void displayUpdated() {}
    // True makes the view skip one display update.
    virtual bool skipDisplayUpdate() { return false; }
    // Drawing without a display context: the display list's dirty bounds.
    virtual void invalidateBounds(const render::SRECT& rect) = 0;
    // Rectangles in pixels, all four fields filled.
    virtual void getUnscaledStageRect(render::SRECT*) {}
    virtual void getStageRect(render::SRECT* rect) = 0;
    virtual void getSurfaceRect(render::SRECT* rect, int32_t flag) = 0;
    // A dirty region without drawing.
    virtual void invalidateRect(const render::SRECT& rect) = 0;
    virtual bool movieHeaderLoaded(ScriptPlayer* movie, ScriptThread* timeline) = 0;
    // Null when this kind cannot be made (the view tries the next).
    virtual DisplayContext* createDisplayContext(DisplayContextKind kind, int32_t renderMode, PixelSize size,
                                                 PixelSize screenSize) = 0;
    // A scratch canvas when the view has no display context; null on failure.
    virtual render::Canvas* createCanvas(int32_t width, int32_t height, int32_t format, uint32_t flags) = 0;
    // Hardware video decoding; none.
    virtual void* createVideoDecoder(int32_t) { return nullptr; }

    // 1 at construction, read by `imeIsEnabled`.
    int32_t m_imeEnabled = 1;
    // The object that owns the client (the view for a host's client).
    void* m_owner = nullptr;
    // The last full-screen request allowed keyboard interaction.
    bool m_fullScreenInteractive = false;
    // A counted object the client holds.
    Gelmo::RCPtr<Gelmo::RCObject> m_retained;
};

// The client of a view whose host installed none: nothing drawn, nothing answered.
class ViewClientEmpty : public ViewClient {
public:
    bool showsCursor() override { return false; }
    bool imeSetEnabled(bool) override { return false; }
    const char* imeGetConversionMode() override { return "UNKNOWN"; }
    bool imeSetConversionMode(const char*, int32_t) override { return false; }
    bool imeCommitsItself(bool) override { return false; }
    void imeSetModeForMovie() override {}
    void imeSetModeDefault(int32_t) override {}
    bool isFullScreen() override { return false; }
    void setFullScreen(bool, bool) override {}
    bool isFullScreenInteractive() override { return false; }
    bool canDraw() override { return false; }
    bool present() override { return false; }
    void invalidateBounds(const render::SRECT&) override {}
    void getStageRect(render::SRECT*) override {}
    void getSurfaceRect(render::SRECT*, int32_t) override {}
    void invalidateRect(const render::SRECT&) override {}
    bool movieHeaderLoaded(ScriptPlayer*, ScriptThread*) override { return false; }
    DisplayContext* createDisplayContext(DisplayContextKind, int32_t, PixelSize, PixelSize) override { return nullptr; }
    render::Canvas* createCanvas(int32_t, int32_t, int32_t, uint32_t) override { return nullptr; }
};

} // namespace coreplayer
} // namespace vello
