// What the player's views keep of input and drawing between their entries: the gates,
// the button and cursor state, the node under the pointer, the suspended drawing, the
// screen size, the view and the focused window.
#pragma once

#include <cstdint>

namespace Gelmo {
class GCWeakRef;
}

namespace vello {

// The cursor a script chose (`Mouse.cursor`); with `Auto` the view chooses from what lies
// under the pointer.
enum class CursorKind : int32_t { Auto = 0, Arrow = 1, Button = 2, Hand = 3, IBeam = 4 };

struct ViewState {
    // The node whose hand-cursor answer the view keeps between pointer updates; script
    // that changes a useHandCursor clears it, so the view asks again.
    const void* handCursorCache() const { return m_handCursorCache; }
    void setHandCursorCache(const void* node) { m_handCursorCache = node; }
    // The closing view is forgotten, and the focus with it when it is the view of the
    // focused window.
    void forwardWindowClosed(const void*, const void* view)
    {
        if (m_view == view)
            m_view = nullptr;
        if (m_focus.window && m_focus.view == view)
            m_focus = FocusedWindow{};
    }

    // Pointer and key input are refused while a modal player interface is up.
    bool m_inputBlocked = false;
    // Entries pass the gate but do no event work.
    bool m_eventsSuspended = false;
    // Pointer and key clip events reach only the clips of the player's own interface
    // (while a panel of that interface takes the input; no panel opens on this host).
    bool m_inputRestricted = false;
    // Set by a press; the first pairs the release, which clears both.
    bool m_buttonWentDown = false;
    bool m_buttonIsDown = false;
    // The cursor script chose, and whether the player hides the cursor.
    CursorKind m_cursorKind = CursorKind::Auto;
    bool m_cursorHidden = false;
    // The cursor the view chose last.
    int32_t m_cursor = 1;
    // The node under the pointer (a weak reference), or null.
    Gelmo::GCWeakRef* m_underPointer = nullptr;
    // Drawing is suspended while positive.
    int32_t m_drawSuspendCount = 0;
    // The first paint is due even while paused.
    bool m_firstPaintPending = false;
    // The screen in pixels, as the view found it when it made its display context.
    int32_t m_screenPixelWidth = 0;
    int32_t m_screenPixelHeight = 0;
    // STAND-INS for windows and views: the player's view and the focused window.
    const void* m_view = nullptr;
    struct FocusedWindow {
        const void* window = nullptr;
        const void* view = nullptr;
    };
    FocusedWindow m_focus;
    const void* m_handCursorCache = nullptr;
};

} // namespace vello
