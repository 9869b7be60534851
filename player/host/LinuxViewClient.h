// The Linux host's view client: the answers of the phone's client where this host has
// the facility, over a platform window whose stage view shows the software canvas. The
// stage view's layer takes a copy of the canvas each time it displays, so whatever
// presents the window's layers (the headless backend's frame sink) sees every frame;
// its first finger drives the player's pointer, and the keys reach the player's view.
#pragma once

#include "player/host/GLDrawingSurface.h"
#include "player/host/StageView.h"
#include "player/host/TextEditController.h"
#include "player/host/ViewClient.h"

#include "platform/Ref.h"
#include "platform/Window.h"

#include <memory>

namespace vello {

class CorePlayer;

namespace coreplayer {
class View;
}

class LinuxViewClient final : public coreplayer::ViewClient, public GLSurfaceHost {
public:
    // The stage canvas's pixel format: 32-bit pixels with alpha.
    static constexpr int32_t kPixelFormat = 8;
    // What a password field shows for each of its characters: a black circle.
    static constexpr uint16_t kPasswordCharacter = 0x25CF;
    // A text field's character record: 6 bytes, the character code first.
    static constexpr int32_t kCharacterRecordWords = 3;

    // A client of `view`, with a visible window covering the main screen.
    LinuxViewClient(CorePlayer& player, coreplayer::View& view);
    // A client of `view` showing on a stage view that sits in `window` already: the
    // window and the tree around the stage view are theirs, not the client's.
    LinuxViewClient(CorePlayer& player, coreplayer::View& view, platform::Window& window, StageView& stageView);
    ~LinuxViewClient() override;

    bool showsCursor() override { return false; }
    // No input-method editor stands behind the input-method operations here.
    bool imeIsEnabled() override { return false; }
    bool imeSetEnabled(bool) override { return false; }
    const char* imeGetConversionMode() override { return "UNKNOWN"; }
    bool imeSetConversionMode(const char*, int32_t) override { return false; }
    bool imeCommitsItself(bool) override { return false; }
    // No soft keyboard here.
    bool hasSoftKeyboard() override { return false; }
    // The text fields' changes go to the native text editor.
    void editTextFocusChanged(bool focused) override;
    void editTextBoundsChanged(SObject* node, const render::SRECT& bounds) override;
    bool hasNativeTextEditor() override { return true; }
    bool isNativeTextEditing() override;
    bool isNativeTextEditorVisible() override;
    void setNativeTextEditorCaretRect(const render::SRECT& rect) override;
    void editTextSelectionChanged(bool ignore) override;
    bool isKeyboardActive() override;
    TextEditController& textEditor() const { return *m_textEditor; }
    // The character code of each of `count` records of `records` becomes the circle.
    void passwordMask(uint16_t* records, int32_t count) override;
    bool isFullScreen() override;
    // Only a change of state goes to the stage view; the interaction flag is stored on
    // every call.
    void setFullScreen(bool fullScreen, bool interactive) override;
    int32_t getOrientation() override;
    void setOrientation(int32_t orientation) override;
    // The aspect ratio's orientation goes to the stage view as its orientation.
    void setAspectRatio(int32_t orientation) override;
    int32_t getDeviceOrientation() override;
    bool getAutoOrients() override;
    void setAutoOrients(bool autoOrients) override;
    // Default, rotated left, rotated right, upside down, as interface codes.
    bool getSupportedOrientations(std::vector<int32_t>* orientations) override;
    // While the stage view scales its content to its bounds: its layer, which the GPU
    // path draws into as the software path does, has the content's size.
    bool scalesStageItself() override { return m_stageView->autoScalesContent(); }
    bool canDraw() override { return true; }
    // Marks the stage view's layer for display.
    bool present() override;
    void displayUpdated() override;
    // True the first time only: the surface is not laid out before the first update.
    bool skipDisplayUpdate() override;
    void invalidateBounds(const render::SRECT&) override {}
    // The stage view's content size times the screen's scale, in pixels; full screen
    // with a full-screen source rectangle, that rectangle's size.
    void getStageRect(render::SRECT* rect) override;
    void getSurfaceRect(render::SRECT* rect, int32_t) override { getStageRect(rect); }
    void invalidateRect(const render::SRECT&) override { present(); }
    bool movieHeaderLoaded(ScriptPlayer*, ScriptThread*) override { return false; }
    // A hardware context asked for while the player renders on the GPU is the compositing
    // GPU context, its GPU resources made; any other is a software context of the size.
    // Handed to the stage view; none when it cannot be initialised.
    DisplayContext* createDisplayContext(coreplayer::DisplayContextKind kind, int32_t renderMode,
                                         coreplayer::PixelSize size, coreplayer::PixelSize screenSize) override;
    render::Canvas* createCanvas(int32_t width, int32_t height, int32_t format, uint32_t flags) override;
    // Whether the player draws through a GPU (render mode 2 or 3).
    bool isHardwareRendering() const;

    platform::Window& window() const { return *m_window; }
    StageView& stageView() const { return *m_stageView; }

    // The drawing surface's host: the player's GL context and the stage view's layer.
    platform::GLContext* glContext() override;
    platform::GLLayer* glLayer() override;
    bool mayDeleteGLNames() const override;

private:
    CorePlayer& m_player;
    coreplayer::View& m_view;
    platform::Ref<platform::Window> m_window;
    platform::Ref<StageView> m_stageView;
    std::unique_ptr<TextEditController> m_textEditor;
    bool m_firstUpdateSkipped = false;
    bool m_ownsWindow;
};

} // namespace vello
