// The TextField natives (id 104) of the native table.
#include "avm1/builtins/TextFieldNatives.h"

#include "avm1/builtins/GeometryValues.h"
#include "avm1/builtins/TextFormatNatives.h"

#include "player/core/CString.h"
#include "player/core/SCharacter.h"
#include "player/core/StringRep16.h"
#include "player/display/DisplayList.h"
#include "player/display/PlaceRecord.h"
#include "player/display/SObject.h"
#include "player/display/Surface.h"
#include "player/glyphs/CSMSettings.h"
#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/NativeTable.h"
#include "player/textfields/RichEdit.h"
#include "player/textfields/StyleSheets.h"
#include "player/textfields/TextFormatRecord.h"

#include "render/software/Geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace vello {

namespace {

constexpr uint32_t kTextFieldFamily = 104;

void dispatchTextField(NativeCallInfo* call, uint32_t index, ScriptObject* self);
void textFieldProperty(Script2Host& player, ScriptObject* self, uintptr_t selector);
constexpr int32_t kScriptDepthBase = 16384;
constexpr uint16_t kScriptFieldId = 0xFFF9;
constexpr uint32_t kEmbedFonts = 0x100;
constexpr uint32_t kNotSelectable = 0x1000;
constexpr int32_t kTwipsPerPixel = 20;

// The property names bound from index 1, getter and setter per name.
const char kFieldProperties[] = "scroll\0maxscroll\0borderColor\0backgroundColor\0textColor\0tabIndex\0autoSize\0"
                                "text\0type\0htmlText\0variable\0hscroll\0maxhscroll\0maxChars\0embedFonts\0html\0"
                                "border\0background\0wordWrap\0password\0multiline\0selectable\0length\0"
                                "bottomScroll\0textWidth\0textHeight\0restrict\0condenseWhite\0"
                                "mouseWheelEnabled\0styleSheet\0";

const char* const kAutoSizeNames[] = {"none", "left", "center", "right"};
const char* const kGridFitNames[] = {"none", "pixel", "subpixel"};
const char* const kAntiAliasNames[] = {"normal", "advanced"};

enum FieldIndex : uint32_t {
    kConstructor = 0,
    kGetScroll = 1,
    kSetScroll = 2,
    kGetMaxScroll = 3,
    kGetBorderColor = 5,
    kSetBorderColor = 6,
    kGetBackgroundColor = 7,
    kSetBackgroundColor = 8,
    kGetTextColor = 9,
    kSetTextColor = 10,
    kGetTabIndex = 11,
    kSetTabIndex = 12,
    kGetAutoSize = 13,
    kSetAutoSize = 14,
    kGetText = 15,
    kSetText = 16,
    kGetType = 17,
    kSetType = 18,
    kGetHtmlText = 19,
    kSetHtmlText = 20,
    kGetVariable = 21,
    kSetVariable = 22,
    kGetHScroll = 23,
    kSetHScroll = 24,
    kGetMaxHScroll = 25,
    kGetMaxChars = 27,
    kSetMaxChars = 28,
    kFirstFlag = 29,
    kLastFlag = 44,
    kGetLength = 45,
    kGetBottomScroll = 47,
    kGetTextWidth = 49,
    kGetTextHeight = 51,
    kGetRestrict = 53,
    kSetRestrict = 54,
    kGetCondenseWhite = 55,
    kSetCondenseWhite = 56,
    kGetStyleSheet = 59,
    kSetStyleSheet = 60,
    kReplaceSelection = 100,
    kGetTextFormat = 101,
    kSetTextFormat = 102,
    kRemoveTextField = 103,
    kGetNewTextFormat = 104,
    kSetNewTextFormat = 105,
    kGetDepth = 106,
    kReplaceText = 107,
    kCreateTextField = 200,
    kGetFontList = 201,
    kGetGridFitType = 300,
    kSetGridFitType = 301,
    kGetAntiAliasType = 302,
    kSetAntiAliasType = 303,
    kGetThickness = 304,
    kSetThickness = 305,
    kGetSharpness = 306,
    kSetSharpness = 307,
    kGetFilters = 308,
    kSetFilters = 309,
};

// The bits of the Boolean properties from index 29, in pairs.
const uint32_t kFlagBits[] = {kEmbedFonts,        RichEdit::kHtml,      RichEdit::kBorder,    RichEdit::kBackground,
                              RichEdit::kWordWrap, RichEdit::kPassword, RichEdit::kMultiline, kNotSelectable};

ScriptAtom objectWord(ScriptObject* object)
{
    return ScriptAtom::fromWord(uintptr_t(object) | ScriptAtom::kObject);
}

bool isUndefinedOrNull(const ScriptAtom& value)
{
    const ScriptAtom actual = value.unboxed();
    return actual.isUndefined() || actual.isNull();
}

// A heap text freed as it goes.
struct OwnedText {
    explicit OwnedText(char* text)
        : chars(text)
    {
    }
    ~OwnedText() { freeCString(chars); }
    OwnedText(const OwnedText&) = delete;
    OwnedText& operator=(const OwnedText&) = delete;
    char* chars;
};

bool equalsIgnoringAsciiCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(*a) != lower(*b))
            return false;
    }
    return *a == *b;
}

// One call on a field: the player, the object, its node and engine, and argument 0
// converted once.
struct FieldCall {
    NativeCallInfo* call;
    CorePlayer& player;
    ScriptObject* self;
    SObject* node;
    RichEdit* field;
    int32_t integer = 0;
    uint32_t colourWord = 0;

    bool hasArgument() const { return call->m_argc >= 1; }
    const ScriptAtom& argument(int32_t i = 0) const { return call->m_argv[i]; }
    bool boolean(int32_t i = 0) const { return player.scriptConversions().toBoolean(argument(i)); }
    double number(int32_t i = 0) const { return player.scriptConversions().toNumber(argument(i)); }
    int32_t integerAt(int32_t i) const { return int32_t(CorePlayer::toUint32(number(i))); }
    int swfVersion() const { return player.version().currentSwfVersion(); }
    int fieldVersion() const { return field->getSwfVersion(); }

    void modified() const { node->setModified(kNodeChanged); }
    void giveInteger(int32_t value) const { call->m_result.setInt(value, player); }
    void giveNumber(double value) const { call->m_result.setNumber(player, value); }
    void giveText(const char* text, int version) const
    {
        if (text)
            call->m_result.setCString(player, text, version);
    }
};

// The length of (value, 0) or (0, value) through `matrix`, cut to whole units.
int32_t vectorLength(const render::MATRIX& matrix, int32_t value, bool vertical)
{
    const render::SPOINT vector = vertical ? render::SPOINT{0, value} : render::SPOINT{value, 0};
    render::SPOINT out;
    render::matrixTransformVector(matrix, vector, &out);
    return int32_t(std::hypot(double(out.x), double(out.y)));
}

// A new text format object over `record`, made an instance of "TextFormat".
void giveTextFormat(FieldCall& f, TextFormatRecord* record)
{
    ScriptObject* const object = f.player.newScriptObject();
    if (!object) {
        TextFormatRecord::destroy(reinterpret_cast<uintptr_t>(record));
        return;
    }
    f.player.scriptGlobals().setObjectClassByName(object, "TextFormat", false);
    TextFormatObject::setUp(object, f.player);
    TextFormatObject::attach(object, record);
    f.call->m_result.assignObject(object);
}

// The format argument of 102 and 105, or null.
TextFormatRecord* formatArgument(FieldCall& f, const ScriptAtom& value)
{
    ScriptObject* const object = f.player.scriptConversions().toObject(value);
    return object ? TextFormatObject::recordOf(object) : nullptr;
}

void getFormat(FieldCall& f, bool range)
{
    TextFormatRecord* const record = TextFormatObject::newRecord(f.player);
    if (!record)
        return;
    if (!range) {
        record->getNewTextFormat(*f.field);
    } else {
        int32_t begin = 0;
        int32_t end = f.field->m_textLength;
        if (f.call->m_argc == 1) {
            begin = f.integer;
            end = begin + 1;
        } else if (f.call->m_argc >= 2) {
            begin = f.integer;
            end = f.integerAt(1);
        }
        record->getRangeFormat(*f.field, begin, end);
    }
    giveTextFormat(f, record);
}

void setFormat(FieldCall& f, bool range)
{
    if (f.field->hasStyleSheet() || !f.hasArgument())
        return;
    int32_t begin = range ? 0 : -1;
    int32_t end = range ? f.field->m_textLength : -1;
    int32_t formatIndex = 0;
    if (f.call->m_argc == 2) {
        begin = f.integer;
        end = begin + 1;
        formatIndex = 1;
    } else if (f.call->m_argc >= 3) {
        begin = f.integer;
        end = f.integerAt(1);
        formatIndex = 2;
    }
    TextFormatRecord* const record = formatArgument(f, f.argument(formatIndex));
    if (!record)
        return;
    if (begin == -1 && end == -1) {
        record->setNewTextFormat(*f.field);
        return;
    }
    record->setRangeFormat(*f.field, begin, end);
    if (begin != 0 || end != 0)
        f.field->updateDeviceMatrix();
    f.modified();
}

void replaceRange(FieldCall& f)
{
    if (f.call->m_argc < 3 || f.field->hasStyleSheet())
        return;
    const int32_t begin = f.integer;
    const int32_t end = f.integerAt(1);
    if (begin < 0 || begin > end)
        return;
    StringRep16* text = nullptr;
    f.player.scriptConversions().toStringRep(text, f.argument(2));
    RichEdit& field = *f.field;
    const int32_t low = std::min(field.m_selectionStart, field.m_selectionEnd);
    const int32_t high = std::max(field.m_selectionStart, field.m_selectionEnd);
    field.setSelection(begin, end, true, false, false, false);
    if (text)
        field.insertUnits(reinterpret_cast<const uint16_t*>(text->buffer()), text->length(), false, true);
    field.setSelection(low, high, true, false, false, false);
    f.modified();
}

void setStyleSheetProperty(FieldCall& f)
{
    RichEdit& field = *f.field;
    ScriptObject* const sheet = f.argument().unboxed().kind() == ScriptAtom::kObject
                                    ? f.player.scriptConversions().toObject(f.argument())
                                    : nullptr;
    if (!sheet) {
        field.setStyleSheet(nullptr);
        field.m_ownedStyleSheet.reset();
        return;
    }
    auto* impl = dynamic_cast<ClassicStyleSheetImpl*>(field.m_ownedStyleSheet.get());
    if (!impl) {
        field.m_ownedStyleSheet = std::make_unique<ClassicStyleSheetImpl>(f.player);
        impl = static_cast<ClassicStyleSheetImpl*>(field.m_ownedStyleSheet.get());
    }
    if (impl->scriptObject() != sheet)
        impl->setScriptObject(sheet);
    field.setStyleSheet(impl);
}

void getFilters(FieldCall& f)
{
    const coreplayer::Surface* const surface = f.node->attr().cacheSurface;
    if (!surface || surface->filters.isEmpty()) {
        f.call->m_result.assignNewArray(f.player);
        return;
    }
    NativeCallInfo* const call = f.call;
    // Each new filter object's reference is held until the array holds its own.
    std::vector<ScriptAtom> made;
    surface->filters.toScriptArray(call->m_result, f.player, [call, &made](const char* className) -> ScriptObject* {
        NativeCallInfo maker;
        maker.m_player = call->m_player;
        maker.m_thread = call->m_thread;
        constructScriptClass(&maker, className, nullptr, 0);
        // The reference moves from the call record into the list.
        made.push_back(maker.m_result);
        return made.back().kind() == ScriptAtom::kObject ? made.back().object() : nullptr;
    });
    for (ScriptAtom& object : made)
        object.release();
}

void setFilters(FieldCall& f)
{
    if (!f.hasArgument())
        return;
    f.player.render().m_hasCachedSurfaces = true;
    coreplayer::Surface* const surface = DisplayList::ensureCacheSurface(&f.player, f.node);
    if (!surface)
        return;
    surface->filters.fromScriptArray(f.argument().unboxed());
    if (surface->filters.isEmpty())
        surface->settings.flags &= ~coreplayer::Surface::kFiltersPresent;
    else
        surface->settings.flags |= coreplayer::Surface::kFiltersPresent;
    surface->stateFlags |= coreplayer::Surface::kStateFiltersChanged;
    f.modified();
}

void setAdjustment(FieldCall& f, bool thickness)
{
    if (!f.hasArgument())
        return;
    double value = f.number();
    if (f.fieldVersion() >= 9 && !std::isnan(value)) {
        const double limit = thickness ? 200 : 400;
        value = std::clamp(value, -limit, limit);
    }
    saffron::CSMSettings* const settings = f.node->getCSMSettings();
    if (!settings)
        return;
    (thickness ? settings->m_thickness : settings->m_sharpness) = float(value);
    f.modified();
}

void setNamedSetting(FieldCall& f, bool gridFit)
{
    if (!f.hasArgument())
        return;
    saffron::CSMSettings* const settings = f.node->getCSMSettings();
    if (!settings)
        return;
    const OwnedText text(f.player.scriptConversions().toString(f.argument()));
    const char* const* names = gridFit ? kGridFitNames : kAntiAliasNames;
    const int32_t count = gridFit ? 3 : 2;
    for (int32_t i = 0; i < count; ++i) {
        if (std::strcmp(text.chars, names[i]) != 0)
            continue;
        int32_t& stored = gridFit ? settings->m_gridFitType : settings->m_antiAliasType;
        const int32_t current = gridFit ? settings->gridFitType() : settings->effectiveAntiAliasType();
        if (current != i) {
            stored = i;
            f.modified();
            f.field->invalidateMetrics();
            f.field->refresh();
        }
        return;
    }
}

void createTextField(NativeCallInfo* call, CorePlayer& player, SObject* clip)
{
    DisplayList* const list = clip ? clip->getDisplayList() : nullptr;
    if (!list || call->m_argc < 6)
        return;
    ScriptAtom name;
    player.scriptConversions().toName(name, call->m_argv[0]);
    if (!name.isNonEmptyName())
        return;
    int32_t values[5];
    for (int32_t i = 0; i < 5; ++i)
        values[i] = int32_t(CorePlayer::toUint32(player.scriptConversions().toNumber(call->m_argv[i + 1])));
    const auto [depth, x, y, width, height] = values;

    auto* const timeline = static_cast<ScriptThread*>(clip->timeline.value());
    DisplayMovie* const clipMovie = timeline ? timeline->player : nullptr;
    SCharacter* const character = scriptTextFieldCharacter(scriptFieldMovie(player, clipMovie));
    if (!character)
        return;
    PlaceRecord record;
    record.flags = PlaceRecord::kHasCharacter | PlaceRecord::kHasName | PlaceRecord::kScriptPlaced;
    record.character = character;
    record.depth = depth + kScriptDepthBase;
    record.name = name;
    list->removeObjectAtDepth(&player, clip, record.depth, nullptr);
    SObject* const made = DisplayList::placeObject(&player, clip, record);
    list->deviceText[0] = 1;
    auto* const field = made ? static_cast<RichEdit*>(made->attr().textEditor.value()) : nullptr;
    if (!field)
        return;
    field->m_editFlags |= RichEdit::kReadOnly;
    field->m_bounds = render::SRECT{0, width * kTwipsPerPixel, 0, height * kTwipsPerPixel};
    field->m_boundsChanged = true;
    render::MATRIX matrix = made->matrix;
    matrix.tx = x * kTwipsPerPixel;
    matrix.ty = y * kTwipsPerPixel;
    made->setMatrix(matrix);
    made->setModified(kNodeChanged);
    if (clipMovie && clipMovie->getSwfVersion() >= 8 && player.clipObjectOf(made))
        call->m_result.setMovieClip(made);
}

void getFontList(NativeCallInfo* call, CorePlayer& player)
{
    call->m_result.assignNewArray(player);
    auto* const timeline = call->m_thread;
    const DisplayMovie* const movie = timeline ? timeline->player : nullptr;
    SecurityContext* const context = movie ? movie->securityContext : player.security().currentContext();
    const CoreGlobals* const globals = player.globals();
    if (globals && globals->isDeviceFontEnumerationDisabledFor(context))
        return;
    enumerateDeviceFonts(call->m_result.object());
}

// The properties 1 to 60.
void property(FieldCall& f, uint32_t index)
{
    RichEdit& field = *f.field;
    if (index >= kFirstFlag && index <= kLastFlag) {
        const uint32_t bit = kFlagBits[(index - kFirstFlag) / 2];
        const bool inverted = bit == kNotSelectable;
        if (index % 2 == 1) {
            f.call->m_result.setBoolean(((field.m_editFlags & bit) != 0) != inverted);
            return;
        }
        if (!f.hasArgument())
            return;
        const bool on = f.boolean() != inverted;
        if (bit == RichEdit::kWordWrap && on != ((field.m_editFlags & bit) != 0))
            field.m_boundsChanged = true;
        field.m_editFlags = on ? field.m_editFlags | bit : field.m_editFlags & ~bit;
        f.modified();
        if (bit == kEmbedFonts && !on) {
            if (DisplayList* list = f.node->getDisplayList())
                list->deviceText[0] = 1;
        }
        return;
    }
    switch (index) {
    case kGetScroll:
        f.giveInteger(field.m_scrollV + 1);
        break;
    case kSetScroll:
        field.setScrollV(f.integer - 1);
        f.modified();
        break;
    case kGetMaxScroll:
        f.giveInteger(field.calcMaxScrollV() + 1);
        break;
    case kGetBorderColor:
        f.giveInteger(int32_t(field.m_borderColor.argb & 0xFFFFFF));
        break;
    case kSetBorderColor:
        field.m_borderColor.argb = f.colourWord;
        f.modified();
        break;
    case kGetBackgroundColor:
        f.giveInteger(int32_t(field.m_backgroundColor.argb & 0xFFFFFF));
        break;
    case kSetBackgroundColor:
        field.m_backgroundColor.argb = f.colourWord;
        f.modified();
        break;
    case kGetTextColor:
        f.giveInteger(int32_t(field.m_defaultFormat.m_color.argb & 0xFFFFFF));
        break;
    case kSetTextColor:
        field.setTextColor(render::SRGB{f.colourWord});
        f.modified();
        break;
    case kGetTabIndex:
        if (f.node->attr().tabIndex != -1)
            f.giveInteger(f.node->attr().tabIndex);
        break;
    case kSetTabIndex:
        if (f.hasArgument())
            f.node->setTabIndex(isUndefinedOrNull(f.argument()) ? -1 : f.integer);
        break;
    case kGetAutoSize:
        f.giveText(kAutoSizeNames[std::clamp(field.m_autoSize, 0, 3)], f.swfVersion());
        break;
    case kSetAutoSize: {
        if (!f.hasArgument())
            break;
        int32_t mode = 0;
        const ScriptAtom value = f.argument().unboxed();
        if (value.kind() == ScriptAtom::kKindBoolean) {
            mode = f.boolean() ? 1 : 0;
        } else {
            const OwnedText text(f.player.scriptConversions().toString(value));
            for (int32_t i = 1; i < 4; ++i) {
                if (equalsIgnoringAsciiCase(text.chars, kAutoSizeNames[i]))
                    mode = i;
            }
        }
        field.setAutoSizeMode(mode);
        f.modified();
        break;
    }
    case kGetText: {
        const OwnedText text(field.getPlainText(0, field.m_textLength, "\r"));
        f.giveText(text.chars, f.fieldVersion());
        break;
    }
    case kSetText:
    case kSetHtmlText: {
        if (!f.hasArgument())
            break;
        const OwnedText text(f.player.scriptConversions().toString(f.argument()));
        field.setHtmlText(text.chars, index == kSetHtmlText);
        if (index == kSetText)
            field.pushTextToVariable();
        f.modified();
        break;
    }
    case kGetType:
        f.giveText((field.m_editFlags & RichEdit::kReadOnly) ? "dynamic" : "input", f.swfVersion());
        break;
    case kSetType: {
        if (!f.hasArgument())
            break;
        const OwnedText text(f.player.scriptConversions().toString(f.argument()));
        if (equalsIgnoringAsciiCase(text.chars, "dynamic"))
            field.m_editFlags |= RichEdit::kReadOnly;
        else if (equalsIgnoringAsciiCase(text.chars, "input"))
            field.m_editFlags &= ~RichEdit::kReadOnly;
        else
            break;
        f.modified();
        break;
    }
    case kGetHtmlText: {
        const OwnedText text(field.getHtmlText());
        f.giveText(text.chars, f.fieldVersion());
        break;
    }
    case kGetVariable: {
        const char* const name = field.variableName();
        if (!name || !*name)
            f.call->m_result.setNull();
        else
            f.giveText(name, f.fieldVersion());
        break;
    }
    case kSetVariable: {
        if (!f.hasArgument())
            break;
        if (isUndefinedOrNull(f.argument())) {
            field.setVariableName("");
        } else {
            const OwnedText text(f.player.scriptConversions().toString(f.argument()));
            field.setVariableName(text.chars);
        }
        f.modified();
        break;
    }
    case kGetHScroll:
        if (f.fieldVersion() >= 9) {
            field.updateDeviceMatrix();
            field.updateFromVariable();
            f.giveInteger(throughDeviceMatrix(field, field.m_scrollH, false));
        } else {
            f.giveInteger(field.m_scrollH);
        }
        break;
    case kSetHScroll:
        if (f.fieldVersion() >= 9) {
            field.updateDeviceMatrix();
            field.updateFromVariable();
            int32_t units = f.integer * kTwipsPerPixel;
            if (!(field.m_editFlags & kEmbedFonts))
                units = vectorLength(field.m_toPixels, units, false);
            field.m_editFlags |= RichEdit::kScriptScrollH;
            field.setScrollH(units);
        } else {
            field.m_editFlags |= RichEdit::kScriptScrollH;
            field.setScrollH(f.integer);
        }
        f.modified();
        break;
    case kGetMaxHScroll:
        if (f.fieldVersion() >= 9) {
            field.updateDeviceMatrix();
            field.updateFromVariable();
            f.giveInteger(throughDeviceMatrix(field, field.calcMaxScrollH(), false));
        } else {
            f.giveInteger(field.calcMaxScrollH());
        }
        break;
    case kGetMaxChars:
        if (field.m_maxChars == 0)
            f.call->m_result.setNull();
        else
            f.giveInteger(field.m_maxChars);
        break;
    case kSetMaxChars:
        if (f.hasArgument())
            field.m_maxChars = isUndefinedOrNull(f.argument()) ? 0 : f.integer;
        break;
    case kGetLength:
        f.giveInteger(field.m_textLength);
        break;
    case kGetBottomScroll:
        f.giveInteger(field.m_scrollV + std::max(1, field.bottomScrollCount()));
        break;
    case kGetTextWidth:
    case kGetTextHeight: {
        field.updateDeviceMatrix();
        field.updateFromVariable();
        const bool vertical = index == kGetTextHeight;
        f.giveInteger(throughDeviceMatrix(field, vertical ? field.getTextHeight() : field.getTextWidth(), vertical));
        break;
    }
    case kGetRestrict:
        if (field.m_restrictActive)
            f.giveText(field.getRestrict(), f.swfVersion());
        else
            f.call->m_result.setNull();
        break;
    case kSetRestrict:
        if (!f.hasArgument())
            break;
        if (isUndefinedOrNull(f.argument())) {
            field.m_restrictActive = false;
            field.m_restrict = VelloString();
        } else {
            const OwnedText text(f.player.scriptConversions().toString(f.argument()));
            field.setRestrict(text.chars);
        }
        break;
    case kGetCondenseWhite:
        f.call->m_result.setBoolean(field.m_condenseWhite);
        break;
    case kSetCondenseWhite:
        if (f.hasArgument())
            field.m_condenseWhite = f.boolean();
        break;
    case kGetStyleSheet:
        if (auto* sheet = dynamic_cast<ClassicStyleSheetImpl*>(field.m_styleSheet); sheet && sheet->scriptObject())
            f.call->m_result.assignObject(sheet->scriptObject());
        break;
    case kSetStyleSheet:
        if (f.hasArgument())
            setStyleSheetProperty(f);
        break;
    default:
        // maxscroll, maxhscroll, length, bottomScroll and the measures take no value;
        // mouseWheelEnabled reads and takes nothing.
        break;
    }
}

void method(FieldCall& f, uint32_t index)
{
    RichEdit& field = *f.field;
    switch (index) {
    case kReplaceSelection:
        if (!field.hasStyleSheet() && f.hasArgument()) {
            StringRep16* text = nullptr;
            f.player.scriptConversions().toStringRep(text, f.argument());
            if (text)
                field.insertUnits(reinterpret_cast<const uint16_t*>(text->buffer()), text->length(), false, false);
            f.modified();
        }
        break;
    case kGetTextFormat:
    case kGetNewTextFormat:
        getFormat(f, index == kGetTextFormat);
        break;
    case kSetTextFormat:
    case kSetNewTextFormat:
        setFormat(f, index == kSetTextFormat);
        break;
    case kRemoveTextField: {
        const int32_t depth = f.node->depth;
        const int32_t limit = f.fieldVersion() >= 9 ? 0x7EFFFFF0 : 0x104000;
        SObject* const parent = f.node->parent.value();
        DisplayList* const list = f.node->getDisplayList();
        if (depth >= kScriptDepthBase && depth < limit && parent && list)
            list->removeObjectAtDepth(&f.player, parent, depth, nullptr);
        break;
    }
    case kGetDepth:
        f.giveInteger(f.node->depth - kScriptDepthBase);
        break;
    case kReplaceText:
        replaceRange(f);
        break;
    case kGetGridFitType:
    case kGetAntiAliasType: {
        saffron::CSMSettings* const settings = f.node->getCSMSettings();
        if (!settings)
            break;
        if (index == kGetGridFitType)
            f.giveText(kGridFitNames[std::clamp(settings->gridFitType(), 0, 2)], f.swfVersion());
        else
            f.giveText(kAntiAliasNames[std::clamp(settings->effectiveAntiAliasType(), 0, 1)], f.swfVersion());
        break;
    }
    case kSetGridFitType:
    case kSetAntiAliasType:
        setNamedSetting(f, index == kSetGridFitType);
        break;
    case kGetThickness:
    case kGetSharpness:
        if (saffron::CSMSettings* settings = f.node->getCSMSettings())
            f.giveNumber(index == kGetThickness ? settings->m_thickness : settings->m_sharpness);
        break;
    case kSetThickness:
    case kSetSharpness:
        setAdjustment(f, index == kSetThickness);
        break;
    case kGetFilters:
        getFilters(f);
        break;
    case kSetFilters:
        setFilters(f);
        break;
    default:
        break;
    }
}

void construct(NativeCallInfo* call, CorePlayer& player, ScriptObject* self)
{
    if (!call->m_construct)
        return;
    self->addNativeProperties(kFieldProperties, &textFieldProperty, 1);
    self->setType(ScriptObject::kTypeTextField);
    ScriptAtom listeners;
    listeners.assignNewArray(player);
    if (listeners.kind() == ScriptAtom::kObject) {
        listeners.object()->push(objectWord(self), 0);
        self->setMemberByName("_listeners", listeners, 3);
    }
    listeners.release();
}

void dispatchTextField(NativeCallInfo* call, uint32_t index, ScriptObject* self)
{
    CorePlayer& player = *static_cast<CorePlayer*>(call->m_player);
    if (!self)
        return;
    if (index == kConstructor) {
        construct(call, player, self);
        return;
    }
    if (index == kCreateTextField) {
        createTextField(call, player, self->getDisplayObject());
        return;
    }
    if (index == kGetFontList) {
        getFontList(call, player);
        return;
    }
    SObject* const node = self->type() == ScriptObject::kTypeTextField ? self->getDisplayObject() : nullptr;
    auto* const field = node ? static_cast<RichEdit*>(node->attr().textEditor.value()) : nullptr;
    if (!field || index > kSetFilters)
        return;
    FieldCall f{call, player, self, node, field};
    // A variable the field is bound to is read before the field answers.
    if (const char* path = field->variablePath(); path && *path)
        field->updateFromVariable();
    if (index != kSetText && index != kSetHtmlText && f.hasArgument()) {
        f.integer = f.integerAt(0);
        f.colourWord = (uint32_t(f.integer) & 0xFFFFFF) | 0xFF000000;
    }
    if (index < kReplaceSelection)
        property(f, index);
    else
        method(f, index);
}

void textFieldProperty(Script2Host& player, ScriptObject* self, uintptr_t selector)
{
    if (NativeCallInfo* call = player.scriptCalls().nativeCall())
        dispatchTextField(call, uint32_t(selector), self);
}

} // namespace

void textFieldNatives(NativeCallInfo* call)
{
    ScriptObject* const self = call->m_player->scriptConversions().toObject(call->m_this.unboxed());
    dispatchTextField(call, call->m_index, self);
}

SCharacter* scriptTextFieldCharacter(DisplayMovie* movie)
{
    if (!movie)
        return nullptr;
    SCharacter* character = movie->findCharacter(kScriptFieldId);
    if (!character) {
        character = movie->createCharacter(kScriptFieldId);
        if (!character)
            return nullptr;
        character->type = CharacterType::EditText;
    }
    return character->type == CharacterType::EditText ? character : nullptr;
}

DisplayMovie* scriptFieldMovie(CorePlayer& player, DisplayMovie* movie)
{
    if (movie && movie->getSwfVersion() <= 6 && player.m_rootMovie)
        return player.m_rootMovie;
    return movie;
}

int32_t throughDeviceMatrix(RichEdit& field, int32_t twips, bool vertical)
{
    int32_t length = std::abs(twips);
    if (field.m_deviceScaled && !(field.m_editFlags & kEmbedFonts))
        length = vectorLength(field.m_toTwips, twips, vertical);
    return length / kTwipsPerPixel;
}

void installTextFieldNatives()
{
    NativeDispatchTable::install(kTextFieldFamily, &textFieldNatives);
}

} // namespace vello
