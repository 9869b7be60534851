// The platform's own text control: a view that holds text, a selected range, a secure
// entry and line setting, and takes the keyboard's edits while it is the first
// responder. Its delegate hears each edit before and after it is made, as the player's
// text-edit controller needs to copy the edits into the field it stands over.
//
// Ranges count UTF-16 units, as the player's text fields do; the text is UTF-8.
// Setting the text or range from code tells the delegate nothing; the keyboard's edits
// (`typeText`, `deleteBackward`, `pressReturn`, `select`) do.
#pragma once

#include "platform/Font.h"
#include "platform/View.h"

#include <string>
#include <string_view>

namespace platform {

// The keyboard's notices, posted on the default centre with its end frame (screen
// points; the hidden keyboard's frame has height 0).
inline constexpr const char* kKeyboardDidShowNotification = "KeyboardDidShow";
inline constexpr const char* kKeyboardDidHideNotification = "KeyboardDidHide";

class TextInput;

// The UTF-16 length of UTF-8 text.
size_t utf16Length(std::string_view text);

// Room between a control's edges and its text, in points; negative values let the text
// reach past the edges.
struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    bool operator==(const EdgeInsets&) const = default;
};

struct TextRange {
    size_t location = 0;
    size_t length = 0;

    size_t end() const { return location + length; }
    bool operator==(const TextRange&) const = default;
};

// Not retained by the control: its owner clears it before it dies.
class TextInputDelegate {
public:
    virtual void textInputDidBeginEditing(TextInput&) {}
    // Answers whether the keyboard may replace `range` with `replacement`.
    virtual bool textInputShouldChange(TextInput&, TextRange /*range*/, const std::string& /*replacement*/)
    {
        return true;
    }
    virtual void textInputDidChange(TextInput&) {}
    virtual void textInputDidChangeSelection(TextInput&) {}
    // Return was pressed in a single-line control; the answer is not used.
    virtual bool textInputShouldReturn(TextInput&) { return true; }
    // The control's bounds origin (its scroll position) moved.
    virtual void textInputDidScroll(TextInput&) {}
    virtual void textInputDidEndEditing(TextInput&) {}

protected:
    ~TextInputDelegate() = default;
};

class TextInput final : public View {
public:
    using View::View;

    const std::string& text() const { return m_text; }
    // Keeps the selection inside the new text.
    void setText(std::string text);
    // The text's length in UTF-16 units.
    size_t length() const;
    const Ref<Font>& font() const { return m_font; }
    void setFont(Ref<Font> font) { m_font = std::move(font); }
    uint32_t textColor() const { return m_textColor; } // 0xRRGGBB
    void setTextColor(uint32_t rgb) { m_textColor = rgb; }

    TextRange selectedRange() const { return m_selection; }
    // Clamped to the text.
    void setSelectedRange(TextRange range);

    bool isSecureEntry() const { return m_secureEntry; }
    void setSecureEntry(bool secure) { m_secureEntry = secure; }
    bool isMultiline() const { return m_multiline; }
    void setMultiline(bool multiline) { m_multiline = multiline; }
    // A single-line control's button that clears its text.
    bool hasClearButton() const { return m_clearButton; }
    void setClearButton(bool shown) { m_clearButton = shown; }

    // A multiline control's inset keeps no room below the text: its bottom is always 0.
    const EdgeInsets& contentInset() const { return m_contentInset; }
    void setContentInset(EdgeInsets inset);
    // Whether the user may scroll a multiline control's text.
    bool isScrollEnabled() const { return m_scrollEnabled; }
    void setScrollEnabled(bool enabled) { m_scrollEnabled = enabled; }
    // Moving the bounds origin scrolls the text; the delegate hears of it.
    void setBounds(const Rect& bounds) override;

    TextInputDelegate* delegate() const { return m_delegate; }
    void setDelegate(TextInputDelegate* delegate) { m_delegate = delegate; }

    bool canBecomeFirstResponder() const override { return true; }

    // The keyboard's edits. Typing replaces the selection and leaves the caret after
    // the typed text; deleting removes the selection, or the character before the
    // caret. Either is dropped when the delegate refuses it.
    void typeText(std::string_view text);
    void deleteBackward();
    // A new line in a multiline control; the delegate's `textInputShouldReturn` in a
    // single-line one.
    void pressReturn();
    // The user moved the selection (clamped to the text).
    void select(TextRange range);

protected:
    void firstResponderChanged(bool isFirst) override;

private:
    ~TextInput() override = default;

    void replace(TextRange range, std::string_view replacement);

    std::string m_text;
    Ref<Font> m_font;
    uint32_t m_textColor = 0;
    TextRange m_selection;
    bool m_secureEntry = false;
    bool m_multiline = false;
    bool m_clearButton = false;
    bool m_scrollEnabled = true;
    EdgeInsets m_contentInset;
    TextInputDelegate* m_delegate = nullptr;
};

} // namespace platform
