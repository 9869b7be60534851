// The native half of vello.text.TextField over the classic text-field engine of its node
// (`RichEdit`): the Boolean properties are bits of the engine's flag word, set and read
// through one shared pair that takes the mask (`selectable` over the "not selectable"
// bit, inverted); the other properties read and store the engine's state, the
// anti-aliasing ones the node's stroke-modulation record; the format members are the
// field functions of TextFormatObject.h; text enters through the engine's text reader and
// its insertion. A field whose object has no node (or whose node has no engine) reads as
// empty and takes nothing.
#pragma once

#include "api/display-compiled/playerglobal_slots.h"
#include "api/display/InteractiveObject.h"
#include "vm/core/Binding.h"

#include <cstdint>

namespace vello {
class RichEdit;
}

namespace ovrik {

class StyleSheetObject;

class ArrayObject;
class PlayerToplevel;
class TextFormatObject;

class TextFieldClass : public DisplayObjectClassBase {
public:
    // Keeps the bindings of the rich-text clipboard methods, which the text-input
    // operations call by binding.
    explicit TextFieldClass(VTable* cvtable);
    // Instances, a script subclass's too, are this class's native objects.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    // A field a named font of the running movie can draw: false for an empty name, and
    // for a font embedded for the newer text engine only; a null style is "normal".
    bool isFontCompatible(String* fontName, String* fontStyle);

    // `richTextFields`, which the compiled class initialiser fills.
    playerglobal::slots::TextField_class m_slots;
    // `copyRichText` and `pasteRichText` in the package's namespace.
    Binding m_copyRichText = kBindingNone;
    Binding m_pasteRichText = kBindingNone;
};

class TextFieldObject : public InteractiveObject {
public:
    // Bits of the engine's flag word.
    static constexpr uint32_t kReadOnly = 0x8;
    static constexpr uint32_t kDisplayAsPassword = 0x10;
    static constexpr uint32_t kMultiline = 0x20;
    static constexpr uint32_t kWordWrap = 0x40;
    static constexpr uint32_t kEmbedFonts = 0x100;
    static constexpr uint32_t kHtml = 0x200;
    static constexpr uint32_t kBorder = 0x800;
    static constexpr uint32_t kNotSelectable = 0x1000;
    static constexpr uint32_t kScriptScrollH = 0x80000;
    static constexpr uint32_t kRichTextClipboard = 0x100000;
    static constexpr uint32_t kBackground = 0x200000;

    using InteractiveObject::InteractiveObject;

    // The display object's size and the engine's.
    uint64_t bytesUsed() const override;

    // The engine of the field's node, or null.
    vello::RichEdit* engine() const;
    // The compiled constructor's native part: a field made by script gets a node of its
    // own (`createDefaultField`), then `bindField`.
    void constructField();
    // What every field, made or placed, gets once its object is bound: the HTML flag,
    // and the soft-keyboard bit for an editable field.
    void bindField();
    // The script-made field's character (an edit text without a definition, made in
    // the running movie's dictionary on first use) placed as this object's node: a
    // "dynamic" field of 100 by 100 pixels.
    void createDefaultField();

    static constexpr uint16_t kDefaultFieldId = 0xFFF9;
    // 100 pixels.
    static constexpr int32_t kDefaultFieldTwips = 2000;

    // The shared pair.
    void setFlag(uint32_t mask, bool value);
    bool getFlag(uint32_t mask);

    bool get_wordWrap() { return getFlag(kWordWrap); }
    void set_wordWrap(bool value) { setFlag(kWordWrap, value); }
    bool get_displayAsPassword() { return getFlag(kDisplayAsPassword); }
    void set_displayAsPassword(bool value) { setFlag(kDisplayAsPassword, value); }
    bool get_multiline() { return getFlag(kMultiline); }
    void set_multiline(bool value) { setFlag(kMultiline, value); }
    bool get_embedFonts() { return getFlag(kEmbedFonts); }
    void set_embedFonts(bool value) { setFlag(kEmbedFonts, value); }
    bool get_border() { return getFlag(kBorder); }
    void set_border(bool value) { setFlag(kBorder, value); }
    bool get_background() { return getFlag(kBackground); }
    void set_background(bool value) { setFlag(kBackground, value); }
    bool get_selectable() { return !getFlag(kNotSelectable); }
    void set_selectable(bool value) { setFlag(kNotSelectable, !value); }
    bool get_useRichTextClipboard() { return getFlag(kRichTextClipboard); }
    // Only the bit: the clipboard's form changes nothing drawn.
    void set_useRichTextClipboard(bool value);

    // "dynamic" or "input"; TypeError NullArgument or ArgumentError InvalidEnumValue
    // naming "type".
    String* get_type();
    void set_type(String* value);

    // Colours: the low 24 bits read back; stored opaque.
    uint32_t get_backgroundColor();
    void set_backgroundColor(uint32_t value);
    uint32_t get_borderColor();
    void set_borderColor(uint32_t value);
    uint32_t get_textColor();
    // Also the colour of every run of characters.
    void set_textColor(uint32_t value);

    int32_t get_maxChars();
    void set_maxChars(int32_t value);
    bool get_condenseWhite();
    void set_condenseWhite(bool value);
    bool get_mouseWheelEnabled() { return false; }
    void set_mouseWheelEnabled(bool) {}
    int32_t get_length();
    int32_t get_numLines();
    String* get_textInteractionMode();
    // Null while no restrict string is set; null clears it.
    String* get_restrict();
    void set_restrict(String* value);
    // "none", "left", "center", "right"; TypeError NullArgument or ArgumentError
    // InvalidEnumValue naming "autoSize".
    String* get_autoSize();
    void set_autoSize(String* value);
    // The selection replaced with the text; the errors of `replaceText`.
    void replaceSelectedText(String* value);

    // The anti-aliasing settings of the node's record.
    String* get_antiAliasType();
    void set_antiAliasType(String* value);
    String* get_gridFitType();
    void set_gridFitType(String* value);
    double get_thickness();
    void set_thickness(double value);
    double get_sharpness();
    void set_sharpness(double value);

    // The whole text, paragraphs separated by "\r" (`text`) or by "\n" (`getRawText`).
    String* get_text();
    String* getRawText();
    // The text through the engine's text reader (TypeError NullArgument naming "text",
    // for both setters); a field bound to a variable writes it into the variable.
    void set_text(String* value);
    // The text as the field's HTML (its plain text when it is not an HTML field), and
    // HTML read into it.
    String* get_htmlText();
    void set_htmlText(String* value);

    // Vertical scrolling: 1-based lines.
    int32_t get_scrollV();
    // 0 and 1 give the first line; beyond the last scroll line clamps.
    void set_scrollV(int32_t value);
    int32_t get_maxScrollV();
    int32_t get_bottomScrollV();
    double get_textWidth();
    double get_textHeight();

    // Horizontal scrolling, in pixels. The setter marks the scroll as the script's, so
    // that a wrapping or unselectable field keeps it too, and keeps it inside
    // [0, maxScrollH].
    int32_t get_scrollH();
    void set_scrollH(int32_t value);
    int32_t get_maxScrollH();

    // Line and character queries; a line index outside the lines is RangeError
    // IndexOutOfBounds, a character index outside the text -1.
    int32_t getLineLength(int32_t lineIndex);
    int32_t getLineOffset(int32_t lineIndex);
    // A run of line ends at the line's end becomes one "\r".
    String* getLineText(int32_t lineIndex);
    ScriptObject* getLineMetrics(int32_t lineIndex);
    int32_t getLineIndexOfChar(int32_t charIndex);
    int32_t getFirstCharInParagraph(int32_t charIndex);
    int32_t getParagraphLength(int32_t charIndex);
    // The character's box in pixels as a Rectangle; null when it is not shown.
    ScriptObject* getCharBoundaries(int32_t charIndex);
    int32_t getCharIndexAtPoint(double x, double y);
    int32_t getLineIndexAtPoint(double x, double y);
    // The character boundary nearest the point: past a line's end, the line's end.
    int32_t getCharIndexNearestPoint(double x, double y);
    // The display object of the child of the field's node named `id` (an inline image),
    // or null; TypeError NullArgument naming "name".
    ScriptObject* getImageReference(String* id);

    // The engine's scroll notice: whether anybody on the field's path listens for
    // "scroll", and the event itself, neither bubbling nor cancelable.
    bool hearsScrollEvent();
    void dispatchScrollEvent();
    // The "change" event of an edit, bubbling and not cancelable.
    void dispatchChangeEvent();
    // The engine's text event of the player's name at `typeIndex` (PlayerTables.h) with
    // a UTF-8 text, bubbling; whether a listener cancelled it (only `cancelable` ones can).
    bool dispatchTextEvent(size_t typeIndex, bool cancelable, const char* text);
    // The engine's notice of a new interaction mode, bubbling and not cancelable.
    void dispatchTextInteractionModeChange();

    // The rich-text clipboard: the compiled `copyRichText` and `pasteRichText` called
    // through the class's bindings in a try frame, whose error goes to the uncaught-error
    // report and answers null (or false). TypeError NullArgument naming "richText".
    String* callCopyRichText();
    bool callPasteRichText(String* richText);

    // `tabEnabled` while no sprite rule applies: the named property when it is set, else
    // whether the field is editable.
    bool defaultTabEnabled() override;

    // The selection: the live one while the field has the focus, the saved one else.
    int32_t get_selectionBeginIndex();
    int32_t get_selectionEndIndex();
    int32_t get_caretIndex();
    // An unfocused field without `alwaysShowSelection` keeps the request as its saved
    // selection and shows the one it had.
    void setSelection(int32_t beginIndex, int32_t endIndex);
    bool get_alwaysShowSelection();
    // On an unfocused field: on shows the saved selection (all of the text without one),
    // off saves the shown one and hides it.
    void set_alwaysShowSelection(bool value);

    // Replaces [beginIndex, endIndex) with the text and keeps the selection; a reversed
    // or negative range changes nothing. TypeError NullArgument naming "text";
    // IllegalOperationError with a style sheet.
    void replaceText(int32_t beginIndex, int32_t endIndex, String* newText);

    // The StyleSheet the engine applies, or null (StyleSheetObject.cpp). Setting one
    // attaches it and formats the HTML text again; null detaches it.
    StyleSheetObject* get_styleSheet();
    void set_styleSheet(StyleSheetObject* value);

    // ---- The input method's composition (TextFieldIme.cpp): a field needs no client,
    // its own engine keeps the text, the selection and the composition range.
    // Committed text in place of the selection unless the field is read-only; whether it
    // changed the text (then "change" is sent).
    bool imeInsertText(const std::u16string& text) override;
    // The composition in place of the last one (or of the selection), with the caret or
    // selection at [start, end) inside it.
    void imeUpdateComposition(const std::u16string& text, int32_t start, int32_t end) override;
    // The final text in place of the composition, which ends; "change" when the text
    // changed.
    void imeConfirmComposition(const std::u16string& text, bool preserveSelection) override;
    // The range's box in the field's pixels; false when no character of it is shown.
    bool imeGetTextBounds(int32_t start, int32_t end, render::SRECT* out) override;
    bool imeGetCompositionRange(int32_t* start, int32_t* end) override;
    bool imeIsVerticalLayout() override { return false; }
    // The selection ordered; `hasClient` whether the field is editable.
    bool imeGetSelection(int32_t* start, int32_t* end, bool* hasClient) override;
    void imeSelectRange(int32_t anchor, int32_t active) override;
    // False for an empty or reversed range.
    bool imeGetTextInRange(int32_t start, int32_t end, std::u16string* out) override;

    // The format members (TextFormatObject.h).
    ScriptObject* get_defaultTextFormat();
    void set_defaultTextFormat(TextFormatObject* format);
    ScriptObject* getTextFormat(int32_t beginIndex, int32_t endIndex);
    void setTextFormat(TextFormatObject* format, int32_t beginIndex, int32_t endIndex);
    ArrayObject* getTextRuns(int32_t beginIndex, int32_t endIndex);

private:
    void setTextContent(String* value, bool html);
    PlayerToplevel* fieldToplevel() const;
    bool hasFocus() const;
    // The engine, when `lineIndex` is one of its lines; RangeError IndexOutOfBounds else.
    vello::RichEdit* engineWithLine(int32_t lineIndex);
    void markChanged();
    String* newText(const char* text);
    String* textOf(bool rawLineFeeds);
    // The engine's units (twips with embedded fonts, device pixels else) as pixels, and
    // back: a horizontal length through the device matrix, whose translation plays no
    // part.
    double engineToPixels(vello::RichEdit& field, int32_t value);
    int32_t pixelsToEngine(vello::RichEdit& field, int32_t pixels);
};

inline ScriptObject* TextFieldClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) TextFieldObject(ivtable, prototype);
}

} // namespace ovrik
