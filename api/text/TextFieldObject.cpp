#include "api/text/TextFieldObject.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "api/text/TextFormatObject.h"
#include "player/core/CString.h"
#include "player/core/SCharacter.h"
#include "player/core/StringRep16.h"
#include "player/core/UtfConverters.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/glyphs/CSMSettings.h"
#include "player/movie/ScriptPlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerTables.h"
#include "player/script3/PlayerToplevel.h"
#include "player/script3/Script3Host.h"
#include "player/textfields/RichEdit.h"

#include "render/software/Geometry.h"

#include "vm/abc/TraitsBindings.h"
#include "vm/core/AvmCore.h"
#include "vm/core/Binding.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/StringHolders.h"
#include "vm/core/String.h"
#include "vm/core/VTable.h"
#include "vm/exec/MethodEnv.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace ovrik {

namespace {

const EnumEntry kFieldTypes[] = {{"input", 0}, {"dynamic", 1}, {nullptr, 0}};
const EnumEntry kAutoSizes[] = {{"none", 0}, {"left", 1}, {"center", 2}, {"right", 3}, {nullptr, 0}};

constexpr uint32_t kOpaque = 0xFF000000;
constexpr uint32_t kColourBits = 0xFFFFFF;
constexpr double kTwipsPerPixel = 20.0;
constexpr double kThicknessLimit = 200;
constexpr double kSharpnessLimit = 400;

// NaN gives 0; the rest is clamped to ±limit.
float clampedAdjustment(double value, double limit)
{
    return std::isnan(value) ? 0.0f : float(std::clamp(value, -limit, limit));
}

// The player's 8-bit form of a script text (UTF-8).
std::vector<char> narrowText(vello::TextHeap& heap, String* text)
{
    vello::StringRep16* const units = vello::StringRep16::fromString(heap, text);
    std::vector<char> bytes(size_t(units->length()) * 3 + 1);
    const int32_t length = vello::encodeUTF16AsUTF8(units->buffer(), units->length(), bytes.data(), int32_t(bytes.size()));
    bytes[size_t(length)] = 0;
    return bytes;
}

} // namespace

// ---- The class.

TextFieldClass::TextFieldClass(VTable* cvtable)
    : DisplayObjectClassBase(cvtable)
{
    Traits* const instanceTraits = ivtable()->traits();
    TraitsBindings* const bindings = getTraitsBindings(*instanceTraits);
    AvmCore* const avmCore = core();
    m_copyRichText = bindings->findBinding(avmCore->internStringLatin1("copyRichText"), instanceTraits->ns());
    m_pasteRichText = bindings->findBinding(avmCore->internStringLatin1("pasteRichText"), instanceTraits->ns());
}

bool TextFieldClass::isFontCompatible(String* fontName, String* fontStyle)
{
    if (!fontName || fontName->length() == 0)
        return false;
    int32_t style = 0;
    if (fontStyle && fontStyle->length() != 0) {
        style = fontStyle->equalsLatin1("bold")         ? 1
                : fontStyle->equalsLatin1("italic")     ? 2
                : fontStyle->equalsLatin1("boldItalic") ? 3
                                                        : 0;
    }
    auto* const toplevel = static_cast<PlayerToplevel*>(vtable()->toplevel());
    vello::ScriptPlayer* const movie = toplevel->getCurrentScriptPlayer();
    vello::TextHeap* const heap = getCorePlayerOfObject(this);
    if (!movie || !heap)
        return false;
    const std::vector<char> name = narrowText(*heap, fontName);
    const vello::SCharacter* const font = movie->findFontByStyle(name.data(), style, false, false);
    // A font embedded for the newer text engine only cannot draw a classic field.
    return font && !font->area.font.isFont4;
}

// ---- The object.

uint64_t TextFieldObject::bytesUsed() const
{
    return InteractiveObject::bytesUsed() + (engine() ? sizeof(vello::RichEdit) : 0);
}

vello::RichEdit* TextFieldObject::engine() const
{
    vello::SObject* const own = node();
    return own ? static_cast<vello::RichEdit*>(own->attr().textEditor.value()) : nullptr;
}

void TextFieldObject::constructField()
{
    if (!node())
        createDefaultField();
    bindField();
}

void TextFieldObject::createDefaultField()
{
    auto* const playerCore = dynamic_cast<PlayerAvmCore*>(core());
    vello::ScriptPlayer* const movie = fieldToplevel()->getCurrentScriptPlayer();
    if (!playerCore || !movie)
        return;
    vello::SCharacter* character = movie->findCharacter(kDefaultFieldId);
    if (!character) {
        character = movie->createCharacter(kDefaultFieldId);
        if (!character)
            return;
        character->type = vello::CharacterType::EditText;
    }
    bindNode(playerCore->createSObjectForDisplayObject(this, character, nullptr, nullptr));
    vello::RichEdit* const field = engine();
    if (!field)
        return;
    field->m_editFlags |= kReadOnly;
    field->m_bounds = render::SRECT{0, kDefaultFieldTwips, 0, kDefaultFieldTwips};
    field->m_boundsChanged = true;
}

void TextFieldObject::bindField()
{
    vello::RichEdit* const field = engine();
    if (!field)
        return;
    field->m_editFlags |= kHtml;
    const bool editable = !(field->m_editFlags & kReadOnly);
    m_displayFlags = editable ? m_displayFlags | kNeedsSoftKeyboard : m_displayFlags & ~kNeedsSoftKeyboard;
}

PlayerToplevel* TextFieldObject::fieldToplevel() const
{
    return static_cast<PlayerToplevel*>(vtable()->toplevel());
}

void TextFieldObject::markChanged()
{
    if (vello::SObject* own = node())
        own->setModified(vello::kNodeChanged);
}

String* TextFieldObject::newText(const char* text)
{
    return core()->internConstantString(text);
}

void TextFieldObject::setFlag(uint32_t mask, bool value)
{
    vello::RichEdit* const field = engine();
    if (!field)
        return;
    // A change of word wrap lays the lines out again by itself: the text rectangle
    // compares the wrap it was laid out with.
    if (((field->m_editFlags & mask) == mask) != value) {
        field->m_editFlags = value ? field->m_editFlags | mask : field->m_editFlags & ~mask;
        markChanged();
    }
    if (mask == kEmbedFonts && !value) {
        if (vello::DisplayList* list = getDisplayList())
            list->deviceText[0] = 1;
    }
}

bool TextFieldObject::getFlag(uint32_t mask)
{
    const vello::RichEdit* const field = engine();
    return field && (field->m_editFlags & mask) == mask;
}

void TextFieldObject::set_useRichTextClipboard(bool value)
{
    if (vello::RichEdit* field = engine())
        field->m_editFlags = value ? field->m_editFlags | kRichTextClipboard : field->m_editFlags & ~kRichTextClipboard;
}

String* TextFieldObject::get_type()
{
    return newText(getFlag(kReadOnly) ? "dynamic" : "input");
}

void TextFieldObject::set_type(String* value)
{
    const bool dynamic = fieldToplevel()->enumValueFromString(kFieldTypes, "type", value) == 1;
    m_displayFlags = dynamic ? m_displayFlags & ~kNeedsSoftKeyboard : m_displayFlags | kNeedsSoftKeyboard;
    // No view here shows a soft keyboard, so there is no keyboard state to switch.
    if (vello::RichEdit* field = engine()) {
        field->m_editFlags = dynamic ? field->m_editFlags | kReadOnly : field->m_editFlags & ~kReadOnly;
        markChanged();
    }
}

uint32_t TextFieldObject::get_backgroundColor()
{
    const vello::RichEdit* const field = engine();
    return field ? field->m_backgroundColor.argb & kColourBits : 0xFFFFFF;
}

void TextFieldObject::set_backgroundColor(uint32_t value)
{
    if (vello::RichEdit* field = engine()) {
        field->m_backgroundColor.argb = (value & kColourBits) | kOpaque;
        markChanged();
    }
}

uint32_t TextFieldObject::get_borderColor()
{
    const vello::RichEdit* const field = engine();
    return field ? field->m_borderColor.argb & kColourBits : 0;
}

void TextFieldObject::set_borderColor(uint32_t value)
{
    if (vello::RichEdit* field = engine()) {
        field->m_borderColor.argb = (value & kColourBits) | kOpaque;
        markChanged();
    }
}

uint32_t TextFieldObject::get_textColor()
{
    const vello::RichEdit* const field = engine();
    return field ? field->m_defaultFormat.m_color.argb & kColourBits : 0;
}

void TextFieldObject::set_textColor(uint32_t value)
{
    if (vello::RichEdit* field = engine()) {
        field->setTextColor(render::SRGB{(value & kColourBits) | kOpaque});
        markChanged();
    }
}

int32_t TextFieldObject::get_maxChars()
{
    const vello::RichEdit* const field = engine();
    return field ? field->m_maxChars : 0;
}

void TextFieldObject::set_maxChars(int32_t value)
{
    if (vello::RichEdit* field = engine())
        field->m_maxChars = value;
}

bool TextFieldObject::get_condenseWhite()
{
    const vello::RichEdit* const field = engine();
    return field && field->m_condenseWhite;
}

void TextFieldObject::set_condenseWhite(bool value)
{
    if (vello::RichEdit* field = engine())
        field->m_condenseWhite = value;
}

int32_t TextFieldObject::get_length()
{
    const vello::RichEdit* const field = engine();
    return field ? field->m_textLength : 0;
}

int32_t TextFieldObject::get_numLines()
{
    const vello::RichEdit* const field = engine();
    return field ? field->lineCount() : 0;
}

String* TextFieldObject::get_textInteractionMode()
{
    const vello::RichEdit* const field = engine();
    const int32_t mode = field ? field->m_interactionMode : 0;
    return mode == 0 ? newText("normal") : mode == 1 ? newText("selection") : nullptr;
}

String* TextFieldObject::get_restrict()
{
    const vello::RichEdit* const field = engine();
    if (!field || !field->m_restrictActive)
        return nullptr;
    return core()->newStringUTF8(field->m_restrict.c_str());
}

void TextFieldObject::set_restrict(String* value)
{
    vello::RichEdit* const field = engine();
    if (!field)
        return;
    if (!value) {
        field->m_restrict = vello::VelloString();
        field->m_restrictActive = false;
        return;
    }
    Utf8StringHolder utf8(value);
    field->setRestrict(utf8.c_str());
}

String* TextFieldObject::get_autoSize()
{
    const vello::RichEdit* const field = engine();
    const int32_t mode = field ? field->m_autoSize : 0;
    for (const EnumEntry* e = kAutoSizes; e->text; ++e) {
        if (e->value == mode)
            return newText(e->text);
    }
    return newText("none");
}

void TextFieldObject::set_autoSize(String* value)
{
    const int32_t mode = fieldToplevel()->enumValueFromString(kAutoSizes, "autoSize", value);
    vello::RichEdit* const field = engine();
    if (!field || field->m_autoSize == mode)
        return;
    field->setAutoSizeMode(mode);
    markChanged();
}

String* TextFieldObject::get_antiAliasType()
{
    vello::SObject* const own = node();
    const bool advanced = own && own->getCSMSettings()->effectiveAntiAliasType() == saffron::CSMSettings::kAdvanced;
    return newText(advanced ? "advanced" : "normal");
}

void TextFieldObject::set_antiAliasType(String* value)
{
    fieldToplevel()->checkNull(value, "antiAliasType");
    vello::SObject* const own = node();
    if (!own)
        return;
    own->getCSMSettings()->m_antiAliasType =
        value->equalsLatin1("advanced") ? saffron::CSMSettings::kAdvanced : saffron::CSMSettings::kNormal;
    markChanged();
    if (vello::RichEdit* field = engine())
        field->invalidateMetrics();
}

String* TextFieldObject::get_gridFitType()
{
    vello::SObject* const own = node();
    const int32_t type = own ? own->getCSMSettings()->gridFitType() : saffron::CSMSettings::kGridPixel;
    return newText(type == saffron::CSMSettings::kGridPixel      ? "pixel"
                   : type == saffron::CSMSettings::kGridSubpixel ? "subpixel"
                                                                 : "none");
}

void TextFieldObject::set_gridFitType(String* value)
{
    fieldToplevel()->checkNull(value, "gridFitType");
    vello::SObject* const own = node();
    if (!own)
        return;
    own->getCSMSettings()->m_gridFitType = value->equalsLatin1("pixel")      ? saffron::CSMSettings::kGridPixel
                                           : value->equalsLatin1("subpixel") ? saffron::CSMSettings::kGridSubpixel
                                                                             : saffron::CSMSettings::kGridNone;
    markChanged();
    if (vello::RichEdit* field = engine())
        field->invalidateMetrics();
}

double TextFieldObject::get_thickness()
{
    vello::SObject* const own = node();
    return own ? own->getCSMSettings()->m_thickness : 0;
}

void TextFieldObject::set_thickness(double value)
{
    if (vello::SObject* own = node()) {
        own->getCSMSettings()->m_thickness = clampedAdjustment(value, kThicknessLimit);
        markChanged();
    }
}

double TextFieldObject::get_sharpness()
{
    vello::SObject* const own = node();
    return own ? own->getCSMSettings()->m_sharpness : 0;
}

void TextFieldObject::set_sharpness(double value)
{
    if (vello::SObject* own = node()) {
        own->getCSMSettings()->m_sharpness = clampedAdjustment(value, kSharpnessLimit);
        markChanged();
    }
}

String* TextFieldObject::textOf(bool rawLineFeeds)
{
    const vello::RichEdit* const field = engine();
    if (!field)
        return core()->newStringLatin1("");
    const uint16_t carriageReturn = '\r';
    const std::unique_ptr<uint16_t[]> units = field->getText(0, field->m_textLength, rawLineFeeds ? nullptr : &carriageReturn);
    return core()->newStringUTF16(reinterpret_cast<const char16_t*>(units.get()));
}

String* TextFieldObject::get_text()
{
    return textOf(false);
}

String* TextFieldObject::getRawText()
{
    return textOf(true);
}

void TextFieldObject::set_text(String* value)
{
    setTextContent(value, false);
}

// Both setters name "text" for a null value; a field bound to a variable of the older
// engine writes its text there too, in the name of the field's movie.
void TextFieldObject::setTextContent(String* value, bool html)
{
    fieldToplevel()->checkNull(value, "text");
    vello::RichEdit* const field = engine();
    if (!field)
        return;
    Utf8StringHolder utf8(value);
    field->setHtmlText(utf8.c_str(), html);
    field->pushTextToVariable();
    markChanged();
}

String* TextFieldObject::get_htmlText()
{
    vello::RichEdit* const field = engine();
    if (!field)
        return core()->newStringLatin1("");
    const std::unique_ptr<char, void (*)(char*)> html(field->getHtmlText(), vello::freeCString);
    return core()->newStringUTF8(html ? html.get() : "");
}

void TextFieldObject::set_htmlText(String* value)
{
    setTextContent(value, true);
}

int32_t TextFieldObject::get_scrollV()
{
    const vello::RichEdit* const field = engine();
    return field ? field->m_scrollV + 1 : 1;
}

void TextFieldObject::set_scrollV(int32_t value)
{
    if (vello::RichEdit* field = engine()) {
        field->setScrollV(value - 1 < 0 ? 0 : value - 1);
        markChanged();
    }
}

int32_t TextFieldObject::get_maxScrollV()
{
    vello::RichEdit* const field = engine();
    return field ? field->calcMaxScrollV() + 1 : 1;
}

int32_t TextFieldObject::get_bottomScrollV()
{
    vello::RichEdit* const field = engine();
    return field ? field->m_scrollV + field->bottomScrollCount() : 1;
}

double TextFieldObject::get_textWidth()
{
    vello::RichEdit* const field = engine();
    return field ? field->deviceToPixels(field->getTextWidth()) : 0;
}

double TextFieldObject::get_textHeight()
{
    vello::RichEdit* const field = engine();
    return field ? field->deviceToPixels(field->getTextHeight()) : 0;
}

double TextFieldObject::engineToPixels(vello::RichEdit& field, int32_t value)
{
    double length = std::fabs(double(value));
    if (!(field.m_editFlags & kEmbedFonts) && field.m_deviceScaled)
        length *= std::hypot(render::matrixGetA(field.m_toTwips), render::matrixGetB(field.m_toTwips));
    return std::trunc(length) / kTwipsPerPixel;
}

int32_t TextFieldObject::pixelsToEngine(vello::RichEdit& field, int32_t pixels)
{
    double length = std::fabs(double(pixels) * kTwipsPerPixel);
    if (!(field.m_editFlags & kEmbedFonts))
        length *= std::hypot(render::matrixGetA(field.m_toPixels), render::matrixGetB(field.m_toPixels));
    // The length keeps the value's sign, so that a scroll left of the start stays at the
    // start instead of becoming a scroll as far to the right.
    const double units = std::min(std::trunc(length), double(INT32_MAX));
    return int32_t(pixels < 0 ? -units : units);
}

int32_t TextFieldObject::get_scrollH()
{
    vello::RichEdit* const field = engine();
    if (!field)
        return 0;
    field->updateDeviceMatrix();
    return int32_t(engineToPixels(*field, field->m_scrollH));
}

void TextFieldObject::set_scrollH(int32_t value)
{
    vello::RichEdit* const field = engine();
    if (!field)
        return;
    field->m_editFlags |= kScriptScrollH;
    field->updateDeviceMatrix();
    field->setScrollH(pixelsToEngine(*field, value));
    markChanged();
}

int32_t TextFieldObject::get_maxScrollH()
{
    vello::RichEdit* const field = engine();
    if (!field)
        return 0;
    field->updateDeviceMatrix();
    return int32_t(engineToPixels(*field, field->calcMaxScrollH()));
}

vello::RichEdit* TextFieldObject::engineWithLine(int32_t lineIndex)
{
    vello::RichEdit* const field = engine();
    if (!field || lineIndex < 0 || lineIndex >= field->lineCount()) {
        fieldToplevel()->throwRangeError(errors::kIndexOutOfBounds);
    }
    return field;
}

int32_t TextFieldObject::getLineLength(int32_t lineIndex)
{
    return engineWithLine(lineIndex)->getLineLength(lineIndex);
}

int32_t TextFieldObject::getLineOffset(int32_t lineIndex)
{
    return engineWithLine(lineIndex)->charsBeforeLine(lineIndex);
}

String* TextFieldObject::getLineText(int32_t lineIndex)
{
    const std::unique_ptr<uint16_t[]> units = engineWithLine(lineIndex)->getLineText(lineIndex);
    return core()->newStringUTF16(units ? reinterpret_cast<const char16_t*>(units.get()) : u"");
}

ScriptObject* TextFieldObject::getLineMetrics(int32_t lineIndex)
{
    vello::RichEdit* const field = engineWithLine(lineIndex);
    double x = 0, width = 0, ascent = 0, descent = 0, height = 0, leading = 0;
    field->getLineMetrics(lineIndex, &x, &width, &ascent, &descent, &height, &leading);
    PlayerToplevel* const toplevel = fieldToplevel();
    return toplevel->constructObject(toplevel->getPlayerClass(playerglobal::cid::TextLineMetrics), "nnnnnn", x, width,
                                     height, ascent, descent, leading);
}

int32_t TextFieldObject::getLineIndexOfChar(int32_t charIndex)
{
    const vello::RichEdit* const field = engine();
    if (!field || charIndex < 0 || charIndex >= field->m_textLength)
        return -1;
    return field->getLineIndexOfChar(charIndex);
}

int32_t TextFieldObject::getFirstCharInParagraph(int32_t charIndex)
{
    const vello::RichEdit* const field = engine();
    if (!field || charIndex < 0 || charIndex > field->m_textLength)
        return -1;
    return field->getParagraphStart(charIndex);
}

int32_t TextFieldObject::getParagraphLength(int32_t charIndex)
{
    const vello::RichEdit* const field = engine();
    if (!field || charIndex < 0 || charIndex > field->m_textLength)
        return -1;
    return field->getParagraphLength(charIndex);
}

ScriptObject* TextFieldObject::getCharBoundaries(int32_t charIndex)
{
    vello::RichEdit* const field = engine();
    if (!field)
        return nullptr;
    field->updateDeviceMatrix();
    render::SRECT box;
    if (!field->getCharBoundaries(charIndex, &box, false))
        return nullptr;
    constexpr double kTwips = 20.0;
    PlayerToplevel* const toplevel = fieldToplevel();
    return toplevel->constructObject(toplevel->getPlayerClass(playerglobal::cid::Rectangle), "nnnn", box.xmin / kTwips,
                                     box.ymin / kTwips, (box.xmax - box.xmin) / kTwips,
                                     (box.ymax - box.ymin) / kTwips);
}

int32_t TextFieldObject::getCharIndexAtPoint(double x, double y)
{
    vello::RichEdit* const field = engine();
    if (!field)
        return -1;
    field->updateDeviceMatrix();
    return field->getCharIndexAtPoint(x, y);
}

int32_t TextFieldObject::getLineIndexAtPoint(double x, double y)
{
    vello::RichEdit* const field = engine();
    if (!field)
        return -1;
    field->updateDeviceMatrix();
    return field->getLineIndexAtPoint(x, y);
}

int32_t TextFieldObject::getCharIndexNearestPoint(double x, double y)
{
    vello::RichEdit* const field = engine();
    if (!field)
        return -1;
    field->updateDeviceMatrix();
    return field->getCharIndexNearestPoint(x, y);
}

ScriptObject* TextFieldObject::getImageReference(String* id)
{
    fieldToplevel()->checkNull(id, "name");
    vello::SObject* const own = node();
    if (!own)
        return nullptr;
    String* const wanted = core()->internString(id);
    for (vello::SObject* child = own->firstChild.value(); child; child = child->nextSibling.value()) {
        DisplayObject* const object = DisplayObject::ofNode(child);
        if (object && object->get_name() == wanted)
            return object;
    }
    return nullptr;
}

bool TextFieldObject::hearsScrollEvent()
{
    PlayerAvmCore* const playerCore = this->playerCore();
    return playerCore && willTrigger(playerCore->playerString(kScrollString));
}

void TextFieldObject::dispatchScrollEvent()
{
    if (PlayerAvmCore* playerCore = this->playerCore())
        dispatchSimpleEvent(playerCore->playerString(kScrollString), false, false);
}

void TextFieldObject::dispatchChangeEvent()
{
    if (PlayerAvmCore* playerCore = this->playerCore())
        dispatchSimpleEvent(playerCore->playerString(kChangeString), true, false);
}

bool TextFieldObject::dispatchTextEvent(size_t typeIndex, bool cancelable, const char* text)
{
    PlayerAvmCore* const playerCore = this->playerCore();
    return playerCore && dispatchTextEventUTF8(playerCore->playerString(typeIndex), true, cancelable, text);
}

void TextFieldObject::dispatchTextInteractionModeChange()
{
    dispatchSimpleEvent(core()->internConstantString("textInteractionModeChange"), true, false);
}

String* TextFieldObject::callCopyRichText()
{
    auto* const cls = static_cast<TextFieldClass*>(fieldToplevel()->getPlayerClass(playerglobal::cid::TextField));
    PlayerAvmCore* const playerCore = this->playerCore();
    if (!cls || !playerCore || !isMethodBinding(cls->m_copyRichText))
        return nullptr;
    String* result = nullptr;
    ExceptionRecord* const thrown = playerCore->callInFrame(playerCore->currentCodeContext(), [&] {
        Atom argv[] = {atom()};
        const Atom value = vtable()->methodEnv(bindingIndex(cls->m_copyRichText))->invokeAtoms(0, argv);
        if (!isNullOrUndefined(value))
            result = core()->atomToString(value);
    });
    if (!thrown)
        return result;
    playerCore->handleUncaughtExceptionFromDispatcher(thrown, this);
    return nullptr;
}

bool TextFieldObject::callPasteRichText(String* richText)
{
    fieldToplevel()->checkNull(richText, "richText");
    auto* const cls = static_cast<TextFieldClass*>(fieldToplevel()->getPlayerClass(playerglobal::cid::TextField));
    PlayerAvmCore* const playerCore = this->playerCore();
    if (!cls || !playerCore || !isMethodBinding(cls->m_pasteRichText))
        return false;
    bool pasted = false;
    ExceptionRecord* const thrown = playerCore->callInFrame(playerCore->currentCodeContext(), [&] {
        Atom argv[] = {atom(), stringAtom(richText)};
        pasted = vtable()->methodEnv(bindingIndex(cls->m_pasteRichText))->invokeAtoms(1, argv) == trueAtom;
    });
    if (!thrown)
        return pasted;
    playerCore->handleUncaughtExceptionFromDispatcher(thrown, this);
    return false;
}

bool TextFieldObject::defaultTabEnabled()
{
    return flagProperty(kTabEnabled, !getFlag(kReadOnly));
}

bool TextFieldObject::hasFocus() const
{
    vello::SObject* const own = node();
    vello::DisplayList* const list = own ? own->getDisplayList() : nullptr;
    return list && list->scriptFocusNode() == own;
}

int32_t TextFieldObject::get_selectionBeginIndex()
{
    const vello::RichEdit* const field = engine();
    if (!field)
        return 0;
    return hasFocus() ? std::min(field->m_selectionStart, field->m_selectionEnd)
                      : std::min(field->m_savedSelectionStart, field->m_savedSelectionEnd);
}

int32_t TextFieldObject::get_selectionEndIndex()
{
    const vello::RichEdit* const field = engine();
    if (!field)
        return 0;
    return hasFocus() ? std::max(field->m_selectionStart, field->m_selectionEnd)
                      : std::max(field->m_savedSelectionStart, field->m_savedSelectionEnd);
}

int32_t TextFieldObject::get_caretIndex()
{
    const vello::RichEdit* const field = engine();
    if (!field)
        return 0;
    return hasFocus() ? field->m_selectionEnd : field->m_savedSelectionEnd;
}

void TextFieldObject::setSelection(int32_t beginIndex, int32_t endIndex)
{
    vello::RichEdit* const field = engine();
    if (!field)
        return;
    const int32_t shownStart = std::min(field->m_selectionStart, field->m_selectionEnd);
    const int32_t shownEnd = std::max(field->m_selectionStart, field->m_selectionEnd);
    field->setSelection(beginIndex, endIndex, false, false, true, false);
    // A field shown in a view and not focused shows the selection it had; the one asked
    // for is what it reports and restores.
    vello::DisplayList* const list = getDisplayList();
    if (list && list->view && !hasFocus() && !field->m_alwaysShowSelection) {
        const int32_t askedStart = field->m_selectionStart;
        const int32_t askedEnd = field->m_selectionEnd;
        field->setSelection(shownStart, shownEnd, true, false, false, false);
        field->m_savedSelectionStart = askedStart;
        field->m_savedSelectionEnd = askedEnd;
    }
    markChanged();
}

bool TextFieldObject::get_alwaysShowSelection()
{
    const vello::RichEdit* const field = engine();
    return field && field->m_alwaysShowSelection;
}

void TextFieldObject::set_alwaysShowSelection(bool value)
{
    vello::RichEdit* const field = engine();
    if (!field || field->m_alwaysShowSelection == value)
        return;
    if (!hasFocus()) {
        if (value) {
            if (field->m_savedSelectionStart < 0 && field->m_savedSelectionEnd < 0)
                field->setSelection(0, field->m_textLength, true, false, false, false);
            else
                field->setSelection(field->m_savedSelectionStart, field->m_savedSelectionEnd, true, false, false, false);
        } else {
            const int32_t shownStart = field->m_selectionStart;
            const int32_t shownEnd = field->m_selectionEnd;
            field->setSelection(0, 0, true, false, false, false);
            field->m_savedSelectionStart = shownStart;
            field->m_savedSelectionEnd = shownEnd;
        }
        markChanged();
    }
    field->m_alwaysShowSelection = value;
}

void TextFieldObject::replaceSelectedText(String* value)
{
    PlayerToplevel* const toplevel = fieldToplevel();
    toplevel->checkNull(value, "text");
    vello::RichEdit* const field = engine();
    if (!field)
        return;
    if (field->hasStyleSheet())
        static_cast<PlayerAvmCore*>(core())->throwPlayerError(
            toplevel->getPlayerClass(playerglobal::cid::IllegalOperationError), errors::kTextFieldHasStyleSheet);
    vello::StringRep16* const units = vello::StringRep16::fromString(*getCorePlayerOfObject(this), value);
    field->insertUnits(reinterpret_cast<const uint16_t*>(units->buffer()), units->length(), false, false);
    markChanged();
}

void TextFieldObject::replaceText(int32_t beginIndex, int32_t endIndex, String* newText)
{
    PlayerToplevel* const toplevel = fieldToplevel();
    toplevel->checkNull(newText, "text");
    vello::RichEdit* const field = engine();
    if (!field)
        return;
    if (field->hasStyleSheet())
        static_cast<PlayerAvmCore*>(core())->throwPlayerError(
            toplevel->getPlayerClass(playerglobal::cid::IllegalOperationError), errors::kTextFieldHasStyleSheet);
    if (endIndex < beginIndex || beginIndex < 0 || endIndex < 0)
        return;
    const int32_t keptStart = std::min(field->m_selectionStart, field->m_selectionEnd);
    const int32_t keptEnd = std::max(field->m_selectionStart, field->m_selectionEnd);
    field->setSelection(beginIndex, endIndex, true, false, false, false);
    vello::StringRep16* const units = vello::StringRep16::fromString(*getCorePlayerOfObject(this), newText);
    field->insertUnits(reinterpret_cast<const uint16_t*>(units->buffer()), units->length(), false, true);
    field->setSelection(keptStart, keptEnd, true, false, false, false);
    markChanged();
}

// The format members need the engine; a field without one has no formats to give or take.
ScriptObject* TextFieldObject::get_defaultTextFormat()
{
    vello::RichEdit* const field = engine();
    return field ? getDefaultTextFieldFormat(fieldToplevel(), *field) : nullptr;
}

void TextFieldObject::set_defaultTextFormat(TextFormatObject* format)
{
    if (vello::RichEdit* field = engine())
        setDefaultTextFieldFormat(fieldToplevel(), *field, format);
}

ScriptObject* TextFieldObject::getTextFormat(int32_t beginIndex, int32_t endIndex)
{
    vello::RichEdit* const field = engine();
    return field ? getTextFieldFormat(fieldToplevel(), *field, beginIndex, endIndex) : nullptr;
}

void TextFieldObject::setTextFormat(TextFormatObject* format, int32_t beginIndex, int32_t endIndex)
{
    if (vello::RichEdit* field = engine())
        setTextFieldFormat(fieldToplevel(), *field, format, beginIndex, endIndex);
}

ArrayObject* TextFieldObject::getTextRuns(int32_t beginIndex, int32_t endIndex)
{
    vello::RichEdit* const field = engine();
    return field ? getTextFieldRuns(fieldToplevel(), *field, beginIndex, endIndex) : nullptr;
}

} // namespace ovrik
