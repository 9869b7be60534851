// The view as the display list knows it: the surface that shows one display list. The
// list clips its screen list to the view's saved rectangle, asks it for the stage
// rectangle and the full-screen state, binds it to its player, and tells it of display
// updates, dirty regions, scale-level changes and what the keyboard focus needs of the
// platform's text input. The player's view (`coreplayer::View`) implements it.
#pragma once

#include "render/software/Geometry.h"

#include <cstdint>

namespace vello {

class DisplayHost;
class SObject;

namespace coreplayer {

class DisplayView {
public:
    DisplayView() = default;
    virtual ~DisplayView() = default;
    DisplayView(const DisplayView&) = delete;
    DisplayView& operator=(const DisplayView&) = delete;

    // The display list binds itself to the view's player.
    virtual void setPlayer(DisplayHost* player) = 0;
    // The rectangle the display list clips its screen list to (empty: none).
    const render::SRECT& savedRect() const { return m_savedRect; }
    void setSavedRect(const render::SRECT& rect) { m_savedRect = rect; }
    virtual bool isFullScreen() const = 0;
    // Whether a full-screen stage drawn on the GPU is drawn at the screen's size, the
    // display list letterboxing it there; a client that scales the stage's own size to
    // the screen itself has both paths draw at the stage's size.
    virtual bool drawsStageAtScreenSize() const { return isFullScreen(); }
    // The client's rectangles in pixels, empty when it answers none.
    virtual render::SRECT stageRect() const = 0;
    virtual render::SRECT unscaledStageRect() const = 0;
    // The per-frame display service.
    virtual void updateDisplay() = 0;
    // Each dirty rectangle of the display list to the client.
    virtual void invalidateDirtyRegions() = 0;
    // The stage's scale level changed: what is drawn into is brought to size.
    virtual void scaleLevelChanged() = 0;

    // ---- What the keyboard focus asks of the platform's text input; a view without
    // text input answers that none is under way.
    // Asks the client to start (1) or stop (0) its text input.
    virtual void requestTextInput(int32_t) {}
    // Passes the soft-keyboard flag (1: a field wants the keyboard) to the client.
    virtual void setSoftKeyboardFlag(int32_t) {}
    // Whether the client edits text natively now, and the end of that editing.
    virtual bool textEditingActive() { return false; }
    virtual void endTextEditing() {}
    // A text field gained or lost the focus, changed its selection (`ignore`: a change
    // the platform's editor need not follow) or moved (`bounds` in stage twips).
    virtual void editTextFocusChanged(bool) {}
    virtual void editTextSelectionChanged(bool) {}
    virtual void editTextBoundsChanged(SObject*, const render::SRECT&) {}
    // The focus rectangle holds the point under the pointer: a client that shows a
    // pointer tells the host.
    virtual void focusUnderPointer() {}

protected:
    render::SRECT m_savedRect;
};

} // namespace coreplayer
} // namespace vello
