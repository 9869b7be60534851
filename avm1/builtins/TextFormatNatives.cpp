// The TextFormat natives (id 110) of the native table.
#include "avm1/builtins/TextFormatNatives.h"

#include "avm1/builtins/TextFieldNatives.h"

#include "player/core/CString.h"
#include "player/core/SCharacter.h"
#include "player/core/StringRep16.h"
#include "player/display/DisplayList.h"
#include "player/display/PlaceRecord.h"
#include "player/display/SObject.h"
#include "player/host/CorePlayer.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/NativeTable.h"
#include "player/textfields/RichEdit.h"
#include "player/textfields/TextFormats.h"
#include "player/textfields/TextFormatRecord.h"

#include "render/software/Geometry.h"

#include <cmath>
#include <cstring>
#include <string>

namespace vello {

namespace {

constexpr uint32_t kTextFormatFamily = 110;
constexpr uint32_t kGetTextExtent = 43;
constexpr int32_t kMetricsDepth = 0x7EFFFFF0;
constexpr int32_t kTwipsPerPixel = 20;
constexpr uint32_t kEmbedFonts = 0x100;

void textFormatProperty(Script2Host& player, ScriptObject* self, uintptr_t selector);

// The 19 names from SWF 8; the first 17 below it.
const char kFormatPropertiesSwf8[] = "font\0size\0color\0url\0target\0bold\0italic\0underline\0align\0leftMargin\0"
                                     "rightMargin\0indent\0leading\0blockIndent\0tabStops\0bullet\0display\0"
                                     "kerning\0letterSpacing\0";
const char kFormatPropertiesSwf7[] = "font\0size\0color\0url\0target\0bold\0italic\0underline\0align\0leftMargin\0"
                                     "rightMargin\0indent\0leading\0blockIndent\0tabStops\0bullet\0display\0";

// The attribute of each getter/setter pair, from index 1.
enum Attribute : uint32_t {
    kFont,
    kSize,
    kColor,
    kUrl,
    kTarget,
    kBold,
    kItalic,
    kUnderline,
    kAlign,
    kLeftMargin,
    kRightMargin,
    kIndent,
    kLeading,
    kBlockIndent,
    kTabStops,
    kBullet,
    kDisplay,
    kKerning,
    kLetterSpacing,
    kAttributeCount,
};

const uint32_t kAttributeBits[kAttributeCount] = {
    TextFormatRecord::kFont,        TextFormatRecord::kSize,       TextFormatRecord::kColor,
    TextFormatRecord::kUrl,         TextFormatRecord::kTarget,     TextFormatRecord::kBold,
    TextFormatRecord::kItalic,      TextFormatRecord::kUnderline,  TextFormatRecord::kAlign,
    TextFormatRecord::kLeftMargin,  TextFormatRecord::kRightMargin, TextFormatRecord::kIndent,
    TextFormatRecord::kLeading,     TextFormatRecord::kBlockIndent, TextFormatRecord::kTabStops,
    TextFormatRecord::kBullet,      0,                             TextFormatRecord::kKerning,
    TextFormatRecord::kLetterSpacing,
};

// By the record's value: 0 left, 1 right, 2 center, 3 justify.
const char* const kAlignNames[] = {"left", "right", "center", "justify"};
const char* const kDisplayNames[] = {"block", "inline", "none"};

bool equalsIgnoringAsciiCase(const char* a, const char* b)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    for (; *a && *b; ++a, ++b) {
        if (lower(*a) != lower(*b))
            return false;
    }
    return *a == *b;
}

bool isUndefinedOrNull(const ScriptAtom& value)
{
    const ScriptAtom actual = value.unboxed();
    return actual.isUndefined() || actual.isNull();
}

// Argument 0 converted once, as every index from 1 on reads it.
struct Argument {
    bool given = false;
    bool boolean = false;
    int32_t integer = 0;
    double number = 0;
    bool undefinedOrNull = false;
    StringRep16* text = nullptr;
};

Argument convert(Script2Host& player, const NativeCallInfo& call)
{
    Argument a;
    if (call.m_argc < 1)
        return a;
    const ScriptAtom& value = call.m_argv[0];
    a.given = true;
    a.boolean = player.scriptConversions().toBoolean(value);
    a.number = player.scriptConversions().toNumber(value);
    a.integer = int32_t(CorePlayer::toUint32(a.number));
    a.undefinedOrNull = isUndefinedOrNull(value);
    player.scriptConversions().toStringRep(a.text, value);
    return a;
}

// Halves to even, as the player's rounding of numbers to integers.
int32_t roundedNumber(double value)
{
    if (std::isnan(value))
        return 0;
    return int32_t(CorePlayer::toUint32(std::nearbyint(value)));
}

std::string narrow(const StringRep16* text)
{
    std::string out;
    if (!text)
        return out;
    for (int32_t i = 0; i < text->length(); ++i) {
        const char16_t unit = const_cast<StringRep16*>(text)->buffer()[i];
        out += unit < 0x80 ? char(unit) : '\x7f';
    }
    return out;
}

void setFontName(TextFormatRecord& record, StringRep16* text)
{
    const std::u16string units(text ? text->buffer() : u"", text ? size_t(text->length()) : 0);
    record.setFontName(units.c_str(), int32_t(units.size()));
}

// A string member of the record: stored, its bit set.
void setStringAttribute(TextFormatRecord& record, Gelmo::WriteBarrier<StringRep16>& field, StringRep16* text, uint32_t bit)
{
    field = text;
    record.m_setMask |= bit;
}

void setAlign(TextFormatRecord& record, StringRep16* text)
{
    const std::string name = narrow(text);
    for (int32_t i = 0; i < 4; ++i) {
        if (equalsIgnoringAsciiCase(name.c_str(), kAlignNames[i])) {
            record.m_align = i;
            record.m_setMask |= TextFormatRecord::kAlign;
            return;
        }
    }
}

void getTabStops(NativeCallInfo& call, CorePlayer& player, const TextFormatRecord& record)
{
    call.m_result.assignNewArray(player);
    ScriptObject* const array = call.m_result.kind() == ScriptAtom::kObject ? call.m_result.object() : nullptr;
    for (int32_t i = 0; array && i < record.tabStopCount(); ++i) {
        ScriptAtom stop;
        stop.setInt(record.tabStops()[i], player);
        array->push(stop, 0);
    }
}

void setTabStops(NativeCallInfo& call, CorePlayer& player, TextFormatRecord& record)
{
    ScriptObject* const array = player.scriptConversions().toObject(call.m_argv[0]);
    if (!array)
        return;
    ScriptAtom lengthValue;
    ScriptAtom lengthName;
    player.scriptNames().makeName(lengthName, "length");
    player.scriptLookup().getMember(array, lengthName, lengthValue, 0, nullptr);
    const int32_t length = int32_t(CorePlayer::toUint32(player.scriptConversions().toNumber(lengthValue)));
    lengthValue.release();
    if (length < 1) {
        record.clearTabStops();
        return;
    }
    const bool rounded = player.version().currentSwfVersion() >= 8;
    std::vector<int32_t> stops;
    stops.reserve(size_t(std::min(length, 4096)));
    for (int32_t i = 0; i < length; ++i) {
        ScriptAtom element;
        array->getElementAt(i, element);
        const double value = player.scriptConversions().toNumber(element);
        element.release();
        stops.push_back(rounded ? roundedNumber(value) : int32_t(CorePlayer::toUint32(value)));
    }
    record.setTabStops(stops.data(), int32_t(stops.size()));
}

// A getter's value, or null while the attribute is unset.
void get(NativeCallInfo& call, CorePlayer& player, const TextFormatRecord& record, Attribute attribute)
{
    ScriptAtom& result = call.m_result;
    const int version = player.version().currentSwfVersion();
    if (attribute == kDisplay) {
        result.setCString(player, kDisplayNames[std::clamp(record.m_display, 0, 2)], version);
        return;
    }
    if (!record.isSet(kAttributeBits[attribute])) {
        result.setNull();
        return;
    }
    const auto text = [&](const StringRep16* value) {
        if (value)
            result.setStringRep(const_cast<StringRep16*>(value));
        else
            result.setCString(player, "", version);
    };
    switch (attribute) {
    case kFont:
        text(record.m_font.value());
        break;
    case kSize:
        result.setInt(record.m_size, player);
        break;
    case kColor:
        result.setNumber(player, double(uint32_t(record.m_color)));
        break;
    case kUrl:
        text(record.m_url.value());
        break;
    case kTarget:
        text(record.m_target.value());
        break;
    case kBold:
        result.setBoolean(record.m_bold != 0);
        break;
    case kItalic:
        result.setBoolean(record.m_italic != 0);
        break;
    case kUnderline:
        result.setBoolean(record.m_underline != 0);
        break;
    case kAlign:
        result.setCString(player, kAlignNames[std::clamp(record.m_align, 0, 3)], version);
        break;
    case kLeftMargin:
        result.setInt(record.m_leftMargin, player);
        break;
    case kRightMargin:
        result.setInt(record.m_rightMargin, player);
        break;
    case kIndent:
        result.setInt(record.m_indent, player);
        break;
    case kLeading:
        result.setInt(record.m_leading, player);
        break;
    case kBlockIndent:
        result.setInt(record.m_blockIndent, player);
        break;
    case kTabStops:
        getTabStops(call, player, record);
        break;
    case kBullet:
        result.setBoolean(record.m_bullet != 0);
        break;
    case kKerning:
        result.setBoolean(record.m_kerning != 0);
        break;
    case kLetterSpacing:
        result.setNumber(player, record.m_letterSpacing);
        break;
    default:
        break;
    }
}

void set(NativeCallInfo& call, CorePlayer& player, TextFormatRecord& record, Attribute attribute, const Argument& a)
{
    if (!a.given)
        return;
    const uint32_t bit = kAttributeBits[attribute];
    if (attribute != kAlign && attribute != kDisplay && a.undefinedOrNull) {
        record.m_setMask &= ~bit;
        return;
    }
    const bool swf8 = player.version().currentSwfVersion() >= 8;
    // Margins never go below 0; indents, leading and block indents may from SWF 8.
    const auto measure = [&](int32_t& field, bool negativeAllowed) {
        if (swf8)
            field = roundedNumber(negativeAllowed ? a.number : std::max(a.number, 0.0));
        else
            field = std::max(a.integer, 0);
        record.m_setMask |= bit;
    };
    const auto flag = [&](uint8_t& field) {
        field = a.boolean ? 1 : 0;
        record.m_setMask |= bit;
    };
    switch (attribute) {
    case kFont:
        setFontName(record, a.text);
        break;
    case kSize:
        record.m_size = swf8 ? roundedNumber(a.number) : a.integer;
        record.m_setMask |= bit;
        break;
    case kColor:
        record.m_color = a.integer;
        record.m_setMask |= bit;
        break;
    case kUrl:
        setStringAttribute(record, record.m_url, a.text, bit);
        break;
    case kTarget:
        setStringAttribute(record, record.m_target, a.text, bit);
        break;
    case kBold:
        flag(record.m_bold);
        break;
    case kItalic:
        flag(record.m_italic);
        break;
    case kUnderline:
        flag(record.m_underline);
        break;
    case kAlign:
        setAlign(record, a.text);
        break;
    case kLeftMargin:
        measure(record.m_leftMargin, false);
        break;
    case kRightMargin:
        measure(record.m_rightMargin, false);
        break;
    case kIndent:
        measure(record.m_indent, true);
        break;
    case kLeading:
        measure(record.m_leading, true);
        break;
    case kBlockIndent:
        measure(record.m_blockIndent, true);
        break;
    case kTabStops:
        setTabStops(call, player, record);
        break;
    case kBullet:
        flag(record.m_bullet);
        break;
    case kDisplay: {
        const std::string name = narrow(a.text);
        record.m_display = name == "inline" ? TextFormatRecord::kInline
                           : name == "none" ? TextFormatRecord::kNone
                                            : TextFormatRecord::kBlock;
        break;
    }
    case kKerning:
        flag(record.m_kerning);
        break;
    case kLetterSpacing:
        record.m_letterSpacing = a.number;
        record.m_setMask |= bit;
        break;
    default:
        break;
    }
}

void construct(NativeCallInfo& call, CorePlayer& player, ScriptObject* self)
{
    if (!call.m_construct)
        return;
    TextFormatObject::setUp(self, player);
    TextFormatRecord* const record = TextFormatObject::newRecord(player);
    if (!record)
        return;
    const auto present = [&](int32_t i) { return i < call.m_argc && !isUndefinedOrNull(call.m_argv[i]); };
    auto& conversions = player.scriptConversions();
    const auto integer = [&](int32_t i) { return int32_t(CorePlayer::toUint32(conversions.toNumber(call.m_argv[i]))); };
    const auto text = [&](int32_t i) {
        StringRep16* out = nullptr;
        conversions.toStringRep(out, call.m_argv[i]);
        return out;
    };
    const auto boolean = [&](int32_t i) { return uint8_t(conversions.toBoolean(call.m_argv[i]) ? 1 : 0); };
    if (present(0))
        setFontName(*record, text(0));
    if (present(1)) {
        record->m_size = integer(1);
        record->m_setMask |= TextFormatRecord::kSize;
    }
    if (present(2)) {
        record->m_color = integer(2);
        record->m_setMask |= TextFormatRecord::kColor;
    }
    uint8_t* const flags[] = {&record->m_bold, &record->m_italic, &record->m_underline};
    const uint32_t flagBits[] = {TextFormatRecord::kBold, TextFormatRecord::kItalic, TextFormatRecord::kUnderline};
    for (int32_t i = 0; i < 3; ++i) {
        if (present(3 + i)) {
            *flags[i] = boolean(3 + i);
            record->m_setMask |= flagBits[i];
        }
    }
    if (present(6))
        setStringAttribute(*record, record->m_url, text(6), TextFormatRecord::kUrl);
    if (present(7))
        setStringAttribute(*record, record->m_target, text(7), TextFormatRecord::kTarget);
    if (present(8))
        setAlign(*record, text(8));
    int32_t* const measures[] = {&record->m_leftMargin, &record->m_rightMargin, &record->m_indent, &record->m_leading};
    const uint32_t measureBits[] = {TextFormatRecord::kLeftMargin, TextFormatRecord::kRightMargin,
                                    TextFormatRecord::kIndent, TextFormatRecord::kLeading};
    for (int32_t i = 0; i < 4; ++i) {
        if (present(9 + i)) {
            *measures[i] = integer(9 + i);
            record->m_setMask |= measureBits[i];
        }
    }
    if (present(13)) {
        record->m_letterSpacing = conversions.toNumber(call.m_argv[13]);
        record->m_setMask |= TextFormatRecord::kLetterSpacing;
    }
    if (present(14)) {
        record->m_kerning = boolean(14);
        record->m_setMask |= TextFormatRecord::kKerning;
    }
    TextFormatObject::attach(self, record);
}

// A length of the measuring field's device units in pixels, by the rule of the version.
double toPixels(RichEdit& field, int32_t length, int version)
{
    if ((field.m_editFlags & kEmbedFonts) || !field.m_deviceScaled)
        return std::fabs(double(length)) / kTwipsPerPixel;
    const render::MATRIX& matrix = field.m_toTwips;
    if (version <= 7) {
        render::SPOINT out;
        render::matrixTransformVector(matrix, render::SPOINT{length, 0}, &out);
        return double(int32_t(std::hypot(double(out.x), double(out.y)))) / kTwipsPerPixel;
    }
    const double a = render::matrixGetA(matrix);
    const double b = render::matrixGetB(matrix);
    return std::sqrt(a * length * a * length + b * length * b * length) / kTwipsPerPixel;
}

struct Extent {
    double width = 0;
    double height = 0;
    double ascent = 0;
    double descent = 0;
};

// Below SWF 7: a node-less field of the calling movie in the format.
Extent measureDetached(CorePlayer& player, ScriptPlayer* movie, const ECharFormat& format, const char* text)
{
    Extent extent;
    auto* const field = new (player.gc(), Gelmo::GCAllocFlags::ContainsPointers) RichEdit(movie, &format);
    field->setHtmlText(text, false);
    extent.width = field->getTextWidth();
    extent.height = field->getTextHeight();
    Gelmo::freeNow(field);
    return extent;
}

// From SWF 7: a field of the calling movie placed at the metrics depth of its root
// for the length of the measure, and removed again whatever the measure gave.
Extent measurePlaced(NativeCallInfo& call, CorePlayer& player, const TextFormatRecord& record, const ECharFormat& format,
                     const char* text, int32_t width, int version)
{
    Extent extent;
    ScriptThread* const timeline = call.m_thread;
    ScriptPlayer* const movie = timeline ? timeline->player : nullptr;
    SObject* const root = movie ? static_cast<SObject*>(movie->rootObject) : nullptr;
    DisplayList* const list = root ? root->getDisplayList() : nullptr;
    if (!list)
        return extent;
    SCharacter* const character = scriptTextFieldCharacter(scriptFieldMovie(player, movie));
    if (!character)
        return extent;
    list->removeObjectAtDepth(&player, root, kMetricsDepth, nullptr);
    PlaceRecord place;
    place.flags = PlaceRecord::kHasCharacter | PlaceRecord::kHasName | PlaceRecord::kHasMatrix
                  | PlaceRecord::kHasColorTransform | PlaceRecord::kScriptPlaced;
    place.character = character;
    place.depth = kMetricsDepth;
    player.scriptNames().makeName(place.name, "tempMetrics");
    SObject* const made = DisplayList::placeObject(&player, root, place);
    auto* const field = made ? static_cast<RichEdit*>(made->attr().textEditor.value()) : nullptr;
    if (field) {
        const VelloString& name = format.fontName(version);
        const int32_t style = int32_t(format.m_styleFlags & (ECharFormat::kBold | ECharFormat::kItalic));
        if (movie->findFontByStyle(name.c_str(), 0, false, false) || movie->findFontByStyle(name.c_str(), style, false, true))
            field->m_editFlags |= kEmbedFonts;
        field->m_bounds = render::SRECT{0, std::max(1, width) * kTwipsPerPixel, 0, 2000};
        field->m_boundsChanged = true;
        render::MATRIX matrix = made->matrix;
        matrix.tx = 0;
        matrix.ty = 0;
        made->setMatrix(matrix);
        const_cast<TextFormatRecord&>(record).setNewTextFormat(*field);
        if (width > 0)
            field->m_editFlags |= RichEdit::kWordWrap;
        field->setHtmlText(text, false);
        record.setRangeFormat(*field, 0, field->m_textLength);
        field->updateDeviceMatrix();
        extent.width = toPixels(*field, field->getTextWidth(), version);
        extent.height = toPixels(*field, field->getTextHeight(), version);
        int32_t ascent = 0;
        int32_t descent = 0;
        if (field->lineCount() > 0) {
            field->measureLine(0);
            ascent = field->line(0)->m_ascent;
            descent = field->line(0)->m_descent;
        }
        extent.ascent = toPixels(*field, ascent, version);
        extent.descent = toPixels(*field, descent, version);
    }
    list->removeObjectAtDepth(&player, root, kMetricsDepth, nullptr);
    return extent;
}

void getTextExtent(NativeCallInfo& call, CorePlayer& player, const TextFormatRecord& record)
{
    if (call.m_argc < 1 || isUndefinedOrNull(call.m_argv[0]))
        return;
    const int32_t width = call.m_argc >= 2 ? int32_t(CorePlayer::toUint32(player.scriptConversions().toNumber(call.m_argv[1]))) : 0;
    const int version = player.version().currentSwfVersion();
    char* const text = player.scriptConversions().toString(call.m_argv[0]);
    Extent extent;
    if (text && *text) {
        CTECharFormat format;
        record.toCharFormat(format, version);
        ScriptThread* const timeline = call.m_thread;
        if (version <= 6)
            extent = measureDetached(player, timeline ? timeline->player : player.m_rootMovie, format, text);
        else
            extent = measurePlaced(call, player, record, format, text, width, version);
    }
    freeCString(text);
    if (version <= 7) {
        extent.width = std::trunc(extent.width);
        extent.height = std::trunc(extent.height);
        extent.ascent = std::trunc(extent.ascent);
        extent.descent = std::trunc(extent.descent);
    }
    ScriptObject* const result = player.newScriptObject();
    if (!result)
        return;
    result->setNumberMemberByName("width", extent.width);
    result->setNumberMemberByName("height", extent.height);
    if (version >= 7) {
        const double fieldWidth = width != 0 ? double(width) : extent.width != 0 ? extent.width + 4 : 0;
        result->setNumberMemberByName("textFieldWidth", fieldWidth);
        result->setNumberMemberByName("textFieldHeight", extent.height != 0 ? extent.height + 4 : 0);
        result->setNumberMemberByName("ascent", extent.ascent);
        result->setNumberMemberByName("descent", extent.descent);
    }
    call.m_result.assignObject(result);
}

} // namespace

void TextFormatObject::setUp(ScriptObject* object, Script2Host& player)
{
    object->setType(ScriptObject::kTypeTextFormat);
    const bool swf8 = player.version().currentSwfVersion() >= 8;
    // The accessors go on the prototype once; an object without one takes none.
    object->addNativeProperties(swf8 ? kFormatPropertiesSwf8 : kFormatPropertiesSwf7, &textFormatProperty, 1);
    ScriptAtom extent;
    player.newNativeFunction(kTextFormatFamily, kGetTextExtent, false, extent);
    object->setMemberByName("getTextExtent", extent, 0);
    extent.release();
}

TextFormatRecord* TextFormatObject::newRecord(Script2Host& player)
{
    auto* const record = new (player.gc(), Gelmo::GCAllocFlags::ContainsPointers | Gelmo::GCAllocFlags::Zero) TextFormatRecord();
    record->init(&player);
    return record;
}

void TextFormatObject::attach(ScriptObject* object, TextFormatRecord* record)
{
    if (TextFormatRecord* previous = recordOf(object))
        TextFormatRecord::destroy(reinterpret_cast<uintptr_t>(previous));
    object->setType(ScriptObject::kTypeTextFormat);
    object->setCollectedNativeData(record);
    object->setNativeKind(ScriptObject::kTypeTextFormat, &TextFormatRecord::destroy);
}

TextFormatRecord* TextFormatObject::recordOf(ScriptObject* object)
{
    if (!object || object->type() != ScriptObject::kTypeTextFormat)
        return nullptr;
    const ScriptObjectNativeRecord* const native = object->nativeRecord();
    return native->m_nativeKind == ScriptObject::kTypeTextFormat ? reinterpret_cast<TextFormatRecord*>(native->m_nativeData)
                                                                 : nullptr;
}

namespace {

void dispatchTextFormat(NativeCallInfo& call, uint32_t index, ScriptObject* self)
{
    CorePlayer& player = *static_cast<CorePlayer*>(call.m_player);
    if (!self)
        return;
    if (index == 0) {
        construct(call, player, self);
        return;
    }
    TextFormatRecord* const record = TextFormatObject::recordOf(self);
    if (!record)
        return;
    if (index == kGetTextExtent) {
        getTextExtent(call, player, *record);
        return;
    }
    if (index > 2 * kAttributeCount)
        return;
    const auto attribute = Attribute((index - 1) / 2);
    if (index % 2 == 1)
        get(call, player, *record, attribute);
    else
        set(call, player, *record, attribute, convert(player, call));
}

void textFormatProperty(Script2Host& player, ScriptObject* self, uintptr_t selector)
{
    if (NativeCallInfo* call = player.scriptCalls().nativeCall())
        dispatchTextFormat(*call, uint32_t(selector), self);
}

} // namespace

void textFormatNatives(NativeCallInfo* call)
{
    ScriptObject* const self = call->m_player->scriptConversions().toObject(call->m_this.unboxed());
    dispatchTextFormat(*call, call->m_index, self);
}

void installTextFormatNatives()
{
    NativeDispatchTable::install(kTextFormatFamily, &textFormatNatives);
}

} // namespace vello
