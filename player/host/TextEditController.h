// The native editor of the stage's editable text fields. When a field of the movie gets
// the focus, the controller lays a platform text control exactly over it, with the
// field's text, font, colour, selection and password setting, makes it the first
// responder (which shows the keyboard) and keeps the stage panned so that the field
// stays above the keyboard. Every edit the keyboard makes is copied back into the
// player's field with what typing in the field would cause: the bound variable of the
// older engine, its "_changed" frame or function, the "change" event. While the control
// shows the text the player does not draw the field's own.
//
// One controller per stage view; the stage view's client owns it and forwards the
// player's focus, selection and bounds changes to it. Its controls are subviews of the
// stage view.
#pragma once

#include "platform/Geometry.h"
#include "platform/NotificationCenter.h"
#include "platform/Ref.h"
#include "platform/TextInput.h"

#include "render/software/Geometry.h"

#include <cstdint>
#include <string>

namespace vello {

class CorePlayer;
class DisplayList;
class RichEdit;
class SObject;
class StageView;

class TextEditController final : public platform::TextInputDelegate {
public:
    // The single-line editor's clear button shows from this width (points) on.
    static constexpr double kClearButtonWidth = 80;
    // From this API version on, field rectangles arrive in twips.
    static constexpr int32_t kTwipsApiVersion = 668;
    // The selection location that means none.
    static constexpr size_t kNotFound = 2147483647;

    // Observes the keyboard's notices; panning is off when the application descriptor's
    // soft-keyboard behaviour is "none".
    explicit TextEditController(StageView& stageView);
    ~TextEditController();
    TextEditController(const TextEditController&) = delete;
    TextEditController& operator=(const TextEditController&) = delete;

    // ---- From the view client.
    // A field gained the focus (true) or the focus went away (false).
    void onFocusEditText(bool focus);
    // The player changed the field's selection; true means "ignore".
    void onEditTextSelectionChanged(bool ignore);
    // The field moved; `bounds` in stage twips.
    void onEditTextGlobalBoundsChanged(RichEdit* field, const render::SRECT& bounds);
    // The caret's rectangle of the edited field (stage twips), kept as told: the
    // platform's control shows its own caret and has none to move.
    void setCaretRect(const render::SRECT& rect) { m_caretRect = rect; }
    const render::SRECT& caretRect() const { return m_caretRect; }
    bool isKeyboardActive() const { return m_isKeyboardActive; }

    // The editors, made on first use; null before.
    platform::TextInput* singleLineEditor() const { return m_textInputField.get(); }
    platform::TextInput* multilineEditor() const { return m_textInputView.get(); }
    // The field an editing session belongs to, while it lives; null otherwise.
    RichEdit* editedField() const;
    // Whether the editor of the edited field's kind shows (not hidden) on the stage view.
    bool isEditorShown() const;
    const platform::Rect& cachedEditFieldBounds() const { return m_cachedEditFieldBounds; }
    bool softKeyboardPanningEnabled() const { return m_softKeyboardPanningEnabled; }

    // ---- The editors' delegate.
    void textInputDidBeginEditing(platform::TextInput& editor) override;
    bool textInputShouldChange(platform::TextInput& editor, platform::TextRange range,
                               const std::string& replacement) override;
    void textInputDidChange(platform::TextInput& editor) override;
    void textInputDidChangeSelection(platform::TextInput& editor) override;
    void textInputDidScroll(platform::TextInput& editor) override;
    bool textInputShouldReturn(platform::TextInput& editor) override;
    void textInputDidEndEditing(platform::TextInput& editor) override;

private:
    CorePlayer* player() const;
    DisplayList* displayList() const;
    // The focused field of the stage's display list, or null.
    RichEdit* focusedEditText() const;
    platform::TextInput& textInputField();
    platform::TextInput& textInputView();
    // A hidden editor in the stage view, the controller its delegate.
    platform::Ref<platform::TextInput> makeEditor(bool multiline);
    void startEditingSession(bool multiline);
    void endEditingSession(bool multiline);
    // Copies `text` into the focused field with the events and variable updates typing
    // would cause; false when the entry was barred or the environment prevents changes.
    bool setTextAndDispatchEvents(const std::string& text);
    // The field's rectangle in stage-view points.
    platform::Rect editFieldBounds(RichEdit& field) const;
    platform::Rect convertTwipsToPixels(const render::SRECT& rect) const;
    void setNativeEditorFrame(const platform::Rect& rect, RichEdit& field);
    void scrollEditTextIntoView();
    // Non-interactive full screen, or the application resigning.
    bool isEnvironmentPreventingChange() const;
    // Clears the keyboard-focus state of the display list and removes the focus.
    void removeFocus();
    void keyboardDidShow(const platform::Notification& notice);
    void keyboardDidHide(const platform::Notification& notice);

    StageView& m_stageView;
    platform::Ref<platform::TextInput> m_textInputField;
    platform::Ref<platform::TextInput> m_textInputView;
    bool m_isKeyboardActive = false;
    bool m_suppressSelectionChange = false;
    bool m_inOnFocus = false;
    double m_textInputViewLeftMargin = 0;
    bool m_softKeyboardPanningEnabled = true;
    bool m_softKeyboardHidingPanningEnabled = true;
    double m_cachedKeyboardHeight = 0;
    double m_cachedKeyboardWidth = 0;
    int32_t m_editFieldMaxChars = 0;
    platform::Rect m_cachedEditFieldBounds;
    render::SRECT m_caretRect{};
    platform::TextRange m_selectionRange{kNotFound, 0};
    // The node of the field the session belongs to, compared with the focused one and
    // never read otherwise (the focus holds the node weakly, the session holds nothing).
    SObject* m_editFieldNode = nullptr;
    platform::ObserverToken m_keyboardDidShow;
    platform::ObserverToken m_keyboardDidHide;
};

} // namespace vello
