#include "player/host/TextEditController.h"

#include "player/core/CString.h"
#include "player/display/ActionList.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/host/AppDescriptor.h"
#include "player/host/CorePlayer.h"
#include "player/host/FieldChange.h"
#include "player/host/PlayerEntry.h"
#include "player/host/ShellDelegate.h"
#include "player/host/ShellUtilities.h"
#include "player/host/StageView.h"
#include "player/host/StageViewController.h"
#include "player/host/View.h"
#include "player/textfields/EDevice.h"
#include "player/textfields/RichEdit.h"
#include "player/textfields/TextFieldLink.h"

#include "platform/Font.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace vello {

namespace {

// The action an older-engine clip that listens for its field's changes is sent.
constexpr int32_t kChangeNoticeKind = 19;
// The editors' default font size, in points.
constexpr double kDefaultFontSize = 17;

// The field's selection as a location and a length.
platform::TextRange fieldSelection(const RichEdit& field)
{
    const int32_t from = std::min(field.m_selectionStart, field.m_selectionEnd);
    const int32_t to = std::max(field.m_selectionStart, field.m_selectionEnd);
    return {size_t(from), size_t(to - from)};
}

// The character format at the start of the field, as its text there is measured.
const ECharFormat& startFormat(const RichEdit& field)
{
    EChar first;
    if (field.getCharRecord(0, &first)) {
        if (const CTECharFormat* format = field.getCharFormatAt(first.charFormat))
            return *format;
    }
    return field.m_defaultFormat;
}

} // namespace

TextEditController::TextEditController(StageView& stageView)
    : m_stageView(stageView)
{
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    m_keyboardDidShow = center.addObserver(platform::kKeyboardDidShowNotification, nullptr,
                                           [this](const platform::Notification& notice) { keyboardDidShow(notice); });
    m_keyboardDidHide = center.addObserver(platform::kKeyboardDidHideNotification, nullptr,
                                           [this](const platform::Notification& notice) { keyboardDidHide(notice); });
    if (CTAppDescriptor::activeDescriptor().softKeyboardBehavior() == "none")
        m_softKeyboardPanningEnabled = false;
}

TextEditController::~TextEditController()
{
    for (platform::TextInput* editor : {m_textInputField.get(), m_textInputView.get()}) {
        if (!editor)
            continue;
        editor->setDelegate(nullptr);
        editor->resignFirstResponder();
        editor->removeFromSuperview();
    }
}

CorePlayer* TextEditController::player() const
{
    return m_stageView.player();
}

DisplayList* TextEditController::displayList() const
{
    const coreplayer::View* const view = m_stageView.playerView();
    return view ? view->displayList() : nullptr;
}

RichEdit* TextEditController::focusedEditText() const
{
    const DisplayList* const list = displayList();
    SObject* const node = list ? list->textFocusNode() : nullptr;
    return node ? dynamic_cast<RichEdit*>(node->attr().textEditor.value()) : nullptr;
}

RichEdit* TextEditController::editedField() const
{
    RichEdit* const field = m_editFieldNode ? focusedEditText() : nullptr;
    return field && field->m_displayNode.value() == m_editFieldNode ? field : nullptr;
}

platform::TextInput& TextEditController::textInputField()
{
    if (!m_textInputField)
        m_textInputField = makeEditor(false);
    return *m_textInputField;
}

platform::TextInput& TextEditController::textInputView()
{
    if (!m_textInputView)
        m_textInputView = makeEditor(true);
    return *m_textInputView;
}

platform::Ref<platform::TextInput> TextEditController::makeEditor(bool multiline)
{
    auto editor = platform::makeRef<platform::TextInput>(platform::Rect{});
    editor->setMultiline(multiline);
    // The multiline editor scrolls only while an editing session runs.
    editor->setScrollEnabled(!multiline);
    // Only the single-line editor has a clear button; its frame decides when it shows.
    editor->setClearButton(!multiline);
    editor->setTextColor(0x000000);
    editor->setFont(platform::Font::systemFont(kDefaultFontSize));
    editor->setHidden(true);
    editor->setDelegate(this);
    m_stageView.addSubview(platform::Ref<platform::View>(editor.get()));
    return editor;
}

bool TextEditController::isEditorShown() const
{
    RichEdit* const field = editedField();
    if (!field)
        return false;
    const platform::TextInput* const editor =
        (field->m_editFlags & RichEdit::kMultiline) ? m_textInputView.get() : m_textInputField.get();
    return editor && !editor->isHidden();
}

// ---- Focus.

void TextEditController::onFocusEditText(bool focus)
{
    struct InFocus {
        bool& flag;
        ~InFocus() { flag = false; }
    } inFocus{m_inOnFocus = true};
    for (platform::TextInput* editor : {m_textInputView.get(), m_textInputField.get()}) {
        if (editor && !editor->isHidden())
            editor->resignFirstResponder();
    }
    m_editFieldNode = nullptr;
    RichEdit* const field = focusedEditText();
    if (!focus || !field || field->isLockedForEdit())
        return;

    m_softKeyboardHidingPanningEnabled = false;
    m_suppressSelectionChange = false;
    m_editFieldNode = field->m_displayNode.value();
    const OwnedCString text(field->getPlainText(0, field->m_textLength, "\n"));
    m_editFieldMaxChars = field->m_maxChars;

    // The font of the field's first character: its device name, the bold and italic face
    // where the system has one, else the system font of that size.
    const ECharFormat& format = startFormat(*field);
    const double screenScale = CTUtilities::scale();
    const double deviceSize = computeDeviceFontSize(format, field) / screenScale;
    const double size = std::trunc(deviceSize * m_stageView.scaleFactor().height + 0.5);
    const VelloString& name = format.fontName(field->getSwfVersion());
    const char* const mapped = name.c_str() ? mapGenericFontName(name.c_str()) : nullptr;
    platform::Ref<platform::Font> font;
    if (mapped && *mapped) {
        font = platform::Font::named(mapped, size, (format.m_styleFlags & ECharFormat::kBold) != 0,
                                     (format.m_styleFlags & ECharFormat::kItalic) != 0);
    }
    if (!font)
        font = platform::Font::systemFont(size);
    const uint32_t colour = format.m_color.argb & 0xFFFFFF;

    setNativeEditorFrame(editFieldBounds(*field), *field);
    const bool secure = (field->m_editFlags & RichEdit::kPassword) != 0;
    platform::TextInput& editor =
        (field->m_editFlags & RichEdit::kMultiline) ? textInputView() : textInputField();
    editor.setText(text ? text.get() : "");
    editor.setSecureEntry(secure);
    editor.setFont(font);
    editor.setTextColor(colour);
    // The multiline editor takes the field's selection; a single-line one, as a text
    // control does when it starts editing, puts the caret after the text.
    editor.setSelectedRange(editor.isMultiline() ? fieldSelection(*field) : platform::TextRange{editor.length(), 0});
    editor.becomeFirstResponder();
    m_softKeyboardHidingPanningEnabled = true;
}

platform::Rect TextEditController::editFieldBounds(RichEdit& field) const
{
    render::SRECT bounds{};
    if (CorePlayer* const owner = player())
        owner->getStageBounds(field.m_displayNode.value(), &bounds, false);
    const double screenScale = CTUtilities::scale();
    const render::SRECT scaled{int32_t(bounds.xmin / screenScale), int32_t(bounds.xmax / screenScale),
                               int32_t(bounds.ymin / screenScale), int32_t(bounds.ymax / screenScale)};
    CorePlayer* const owner = player();
    if (owner && owner->version().apiVersion() >= kTwipsApiVersion)
        return convertTwipsToPixels(scaled);
    return platform::makeRect(scaled.xmin, scaled.ymin, scaled.xmax - scaled.xmin, scaled.ymax - scaled.ymin);
}

platform::Rect TextEditController::convertTwipsToPixels(const render::SRECT& rect) const
{
    const platform::Size factor = m_stageView.scaleFactor();
    const double xmin = (rect.xmin / 20) * factor.width;
    const double xmax = (rect.xmax / 20) * factor.width;
    const double ymin = (rect.ymin / 20) * factor.height;
    const double ymax = (rect.ymax / 20) * factor.height;
    return platform::makeRect(xmin, ymin, xmax - xmin, ymax - ymin);
}

void TextEditController::setNativeEditorFrame(const platform::Rect& rect, RichEdit& field)
{
    m_cachedEditFieldBounds = rect;
    const double margin = (field.paraFormatOfLine(0).m_leftMargin / 20.0) * m_stageView.scaleFactor().width;
    if (field.m_editFlags & RichEdit::kMultiline) {
        platform::TextInput& editor = textInputView();
        editor.setFrame(rect);
        m_textInputViewLeftMargin = 6 - margin;
        // The editor's text starts where the field's does: pulled up and left by the
        // field's own gutter.
        editor.setContentInset({-7, -m_textInputViewLeftMargin, 0, 0});
    } else {
        platform::TextInput& editor = textInputField();
        const platform::Rect frame = platform::makeRect(rect.origin.x + margin + 2, rect.origin.y + 1,
                                                        rect.size.width - (margin + 2), rect.size.height - 1);
        editor.setFrame(frame);
        editor.setClearButton(frame.size.width >= kClearButtonWidth);
    }
    if (m_softKeyboardPanningEnabled)
        scrollEditTextIntoView();
}

void TextEditController::onEditTextGlobalBoundsChanged(RichEdit* field, const render::SRECT& bounds)
{
    if (!field || !editedField() || field != focusedEditText())
        return;
    CorePlayer* const owner = player();
    platform::Rect rect = owner && owner->version().apiVersion() >= kTwipsApiVersion
        ? convertTwipsToPixels(bounds)
        : platform::makeRect(bounds.xmin, bounds.ymin, bounds.xmax - bounds.xmin, bounds.ymax - bounds.ymin);
    const double screenScale = CTUtilities::scale();
    rect = platform::makeRect(rect.origin.x / screenScale, rect.origin.y / screenScale,
                              rect.size.width / screenScale, rect.size.height / screenScale);
    setNativeEditorFrame(rect, *field);
}

// ---- Sessions.

void TextEditController::textInputDidBeginEditing(platform::TextInput& editor)
{
    startEditingSession(editor.isMultiline());
}

void TextEditController::textInputDidEndEditing(platform::TextInput& editor)
{
    endEditingSession(editor.isMultiline());
}

void TextEditController::startEditingSession(bool multiline)
{
    platform::TextInput& editor = multiline ? textInputView() : textInputField();
    editor.setHidden(false);
    if (multiline)
        editor.setScrollEnabled(true);
    if (!m_editFieldNode)
        return;
    runPlayerEntry(player(), [&] {
        if (RichEdit* const field = focusedEditText()) {
            field->m_editFlags |= RichEdit::kNativeEditing;
            field->m_displayNode.value()->setModified(1);
        }
    });
}

void TextEditController::endEditingSession(bool multiline)
{
    platform::TextInput& editor = multiline ? textInputView() : textInputField();
    setTextAndDispatchEvents(editor.text());
    editor.setHidden(true);
    if (!m_editFieldNode)
        return;
    runPlayerEntry(player(), [&] {
        if (RichEdit* const field = focusedEditText()) {
            field->m_editFlags &= ~RichEdit::kNativeEditing;
            field->m_displayNode.value()->setModified(1);
        }
    });
    m_editFieldNode = nullptr;
}

// ---- Edits.

bool TextEditController::isEnvironmentPreventingChange() const
{
    const coreplayer::View* const view = m_stageView.playerView();
    if (view && view->isFullScreen() && !view->isFullScreenInteractive())
        return true;
    const ShellDelegate* const shell = ShellDelegate::current();
    return shell && shell->inResignation();
}

bool TextEditController::textInputShouldChange(platform::TextInput& editor, platform::TextRange range,
                                               const std::string& replacement)
{
    if (isEnvironmentPreventingChange())
        return false;
    if (m_editFieldMaxChars < 1)
        return true;
    const int64_t after = int64_t(editor.length()) + int64_t(platform::utf16Length(replacement)) - int64_t(range.length);
    return m_editFieldMaxChars >= after;
}

void TextEditController::textInputDidChange(platform::TextInput& editor)
{
    if (editor.isMultiline()) {
        textInputDidScroll(editor);
        m_selectionRange = editor.selectedRange();
    }
    setTextAndDispatchEvents(editor.text());
}

bool TextEditController::setTextAndDispatchEvents(const std::string& text)
{
    return runPlayerEntry(player(), false, [&] {
        if (isEnvironmentPreventingChange())
            return false;
        RichEdit* const field = focusedEditText();
        if (!field || !m_editFieldNode)
            return true;
        SObject* const node = field->m_displayNode.value();
        const platform::TextRange kept = m_selectionRange;
        const OwnedCString before(field->getHtmlText());
        m_suppressSelectionChange = true;
        field->replaceAllText("");
        m_suppressSelectionChange = false;
        field->insertText(text.c_str(), int32_t(text.size()), true);
        if (!(field->m_editFlags & RichEdit::kNativeEditing))
            node->setModified(1);
        const OwnedCString after(field->getHtmlText());
        const bool changed = before ? std::strcmp(before.get(), after ? after.get() : "") != 0 : after && *after;

        if (changed) {
            runFieldVariableChange(*player(), *field, after ? after.get() : "");
            sendTextFieldChange(node);
            SObject* const clip = field->variableClip();
            if (clip && !field->getScriptObject() && player()->actions())
                player()->actions()->queueAction(*player(), nullptr, 0, clip->timeline.value(), kChangeNoticeKind,
                                                 nullptr, nullptr, 0);
        }
        if (kept.location != kNotFound)
            field->setSelection(int32_t(kept.location), int32_t(kept.end()), false, false, true, false);
        return true;
    });
}

void TextEditController::textInputDidScroll(platform::TextInput& editor)
{
    // The multiline editor never scrolls sideways: its text stays over the field's.
    if (!editor.isMultiline() || editor.bounds().origin.x == m_textInputViewLeftMargin)
        return;
    platform::Rect bounds = editor.bounds();
    bounds.origin.x = m_textInputViewLeftMargin;
    editor.setBounds(bounds);
}

void TextEditController::textInputDidChangeSelection(platform::TextInput& editor)
{
    const platform::TextRange range = editor.selectedRange();
    if (range == m_selectionRange)
        return;
    m_selectionRange = range;
    runPlayerEntry(player(), [&] {
        RichEdit* const field = focusedEditText();
        if (field && fieldSelection(*field) != range)
            field->setSelection(int32_t(range.location), int32_t(range.end()), false, false, true, false);
    });
}

void TextEditController::onEditTextSelectionChanged(bool ignore)
{
    if (!m_editFieldNode || !m_textInputView || m_textInputView->isHidden() || ignore || m_suppressSelectionChange)
        return;
    RichEdit* const field = focusedEditText();
    if (!field)
        return;
    platform::TextRange range = fieldSelection(*field);
    range.location = std::min(range.location, m_textInputView->length());
    if (range != m_selectionRange)
        m_textInputView->setSelectedRange(range);
}

bool TextEditController::textInputShouldReturn(platform::TextInput& editor)
{
    setTextAndDispatchEvents(editor.text());
    if (m_editFieldNode) {
        runPlayerEntry(player(), [&] {
            coreplayer::View* const view = m_stageView.playerView();
            if (!view || !focusedEditText())
                return;
            // Return, down, nothing else held.
            VelloKey key(13, false, false, false, false, false, false, false, true, 0);
            view->keyDown(key, nullptr);
            view->keyUp(key);
            if (!m_inOnFocus)
                removeFocus();
        });
        m_editFieldNode = nullptr;
    }
    editor.resignFirstResponder();
    return true;
}

void TextEditController::removeFocus()
{
    DisplayList* const list = displayList();
    if (!list || !focusedEditText())
        return;
    render::rectSetEmpty(&list->focusRect);
    list->setTextFocus(nullptr, true);
}

// ---- The keyboard.

void TextEditController::keyboardDidShow(const platform::Notification& notice)
{
    const platform::Rect frame = m_stageView.convertRectFrom(notice.frame, nullptr);
    m_cachedKeyboardHeight = frame.size.height;
    m_cachedKeyboardWidth = frame.size.width;
    m_isKeyboardActive = true;
    runPlayerEntry(player(), [&] {
        coreplayer::View* const view = m_stageView.playerView();
        if (!view)
            return;
        if (m_editFieldNode)
            view->player()->softKeyboardNotice(4);
        if (view->softKeyboardChanged(coreplayer::View::kSoftKeyboardActivating, {}))
            return;
        const int32_t y = int32_t(m_stageView.bounds().size.height - m_cachedKeyboardHeight);
        const render::SRECT rect{0, int32_t(m_cachedKeyboardWidth), y, y + int32_t(m_cachedKeyboardHeight)};
        view->softKeyboardChanged(coreplayer::View::kSoftKeyboardActivated, rect);
    });
    if (m_softKeyboardPanningEnabled)
        scrollEditTextIntoView();
}

void TextEditController::keyboardDidHide(const platform::Notification&)
{
    m_isKeyboardActive = false;
    m_cachedKeyboardHeight = 0;
    runPlayerEntry(player(), [&] {
        coreplayer::View* const view = m_stageView.playerView();
        if (!view)
            return;
        view->player()->softKeyboardNotice(0);
        if (!m_inOnFocus && !m_stageView.isReorienting())
            removeFocus();
        view->softKeyboardChanged(coreplayer::View::kSoftKeyboardDeactivated, {});
    });
    if (m_softKeyboardPanningEnabled && m_softKeyboardHidingPanningEnabled)
        scrollEditTextIntoView();
}

void TextEditController::scrollEditTextIntoView()
{
    auto* const controller = dynamic_cast<CTStageViewController*>(m_stageView.viewController());
    if (!controller)
        return;
    const platform::Rect bounds = m_stageView.bounds();
    if (m_isKeyboardActive && m_editFieldNode) {
        const double visible = bounds.size.height - m_cachedKeyboardHeight;
        platform::Rect rect = m_cachedEditFieldBounds;
        rect.size.height = std::min(rect.size.height, visible);
        const platform::Rect viewRect =
            platform::makeRect(bounds.origin.x, bounds.origin.y, bounds.size.width, visible);
        controller->scrollRectIntoView(rect, viewRect);
    } else {
        controller->scrollRectIntoView(bounds, bounds);
    }
}

} // namespace vello
