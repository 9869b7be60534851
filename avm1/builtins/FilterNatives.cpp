// The filter natives (ids 1101 to 1103 and 1107 to 1112) of the native table.
#include "avm1/builtins/FilterNatives.h"

#include "avm1/builtins/BitmapDataNatives.h"
#include "avm1/builtins/EngineUtilities.h"
#include "avm1/builtins/GeometryValues.h"

#include "player/bitmaps/BlurFilter.h"
#include "player/bitmaps/DropShadowFilter.h"
#include "player/bitmaps/FilterArguments.h"
#include "player/bitmaps/FilterRecordKinds.h"
#include "player/bitmaps/SBitmapCore.h"
#include "player/core/CString.h"
#include "player/host/CorePlayer.h"
#include "player/objects/ScriptNames.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/NativeTable.h"

#include "memory/SystemAlloc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>

namespace vello {

namespace {

constexpr uint32_t kConstructor = 0;
// Id 1108 makes a gradient bevel at this index, a gradient glow at 0.
constexpr uint32_t kGradientBevelConstructor = 1000;
constexpr uint32_t kCloneIndex = 1;

constexpr uint8_t kDropShadowType = 28;
constexpr uint8_t kBlurType = 29;
constexpr uint8_t kGlowType = 30;
constexpr uint8_t kBevelType = 31;
constexpr uint8_t kGradientGlowType = 32;
constexpr uint8_t kGradientBevelType = 33;
constexpr uint8_t kConvolutionType = 34;
constexpr uint8_t kColorMatrixType = 35;
constexpr uint8_t kDisplacementMapType = 36;

constexpr double kPi = 3.141592653589793;

void deleteFilterRecord(uintptr_t data)
{
    delete reinterpret_cast<SurfaceFilter*>(data);
}

// The object a call runs on: `this` must be an object.
ScriptObject* receiver(NativeCallInfo* call)
{
    const ScriptAtom self = call->m_this.unboxed();
    return self.kind() == ScriptAtom::kObject ? call->m_player->scriptConversions().toObject(self) : nullptr;
}

SurfaceFilter* filterOf(ScriptObject* self)
{
    return reinterpret_cast<SurfaceFilter*>(self->nativeRecord()->m_nativeData);
}

// The object takes `record` as its native data (letting a previous record go) and the
// type code of its kind.
void attachRecord(ScriptObject* self, SurfaceFilter* record, uint8_t type)
{
    const ScriptObjectNativeRecord* const native = self->nativeRecord();
    if (native->m_nativeDestructor && native->m_nativeData)
        native->m_nativeDestructor(native->m_nativeData);
    self->setType(type);
    self->setNativeData(reinterpret_cast<uintptr_t>(record));
    self->setNativeKind(type, &deleteFilterRecord);
}

// A record that cannot be had leaves the new-expression undefined.
void attachOrFail(NativeCallInfo* call, ScriptObject* self, SurfaceFilter* record, uint8_t type)
{
    if (!record) {
        call->m_this.release();
        call->m_this.setUndefined();
        return;
    }
    attachRecord(self, record, type);
}

FilterArguments argumentsOf(NativeCallInfo* call)
{
    return FilterArguments{call->m_player, call->m_argc, call->m_argv};
}

ScriptObject* objectArgument(const ScriptAtom& value)
{
    const ScriptAtom unboxed = value.unboxed();
    return unboxed.kind() == ScriptAtom::kObject ? unboxed.object() : nullptr;
}

// One property access: a get writes the result, a set reads argument 0.
struct Access {
    NativeCallInfo* call;
    Script2Host& player;
    bool get;

    const ScriptAtom& argument() const { return call->m_argv[0]; }
    double number() const { return numberArgument(player, argument()); }
    int32_t integer() const { return integerArgument(player, argument()); }
    bool boolean() const { return player.scriptConversions().toBoolean(argument()); }

    void giveNumber(double value) const { call->m_result.setNumber(player, value); }
    void giveInteger(int32_t value) const { call->m_result.setInt(value, player); }
    void giveBoolean(bool value) const { call->m_result.setBoolean(value); }
    void giveText(const char* text) const { call->m_result.setCString(player, text, player.version().currentSwfVersion()); }

    void number(double& field) const
    {
        if (get)
            giveNumber(field);
        else
            field = number();
    }
    void boolean(bool& field) const
    {
        if (get)
            giveBoolean(field);
        else
            field = boolean();
    }
    void colour(uint32_t& argb) const
    {
        if (get)
            giveInteger(int32_t(argb & 0x00ffffffu));
        else
            argb = filterColour(uint32_t(integer()), argb);
    }
    void alpha(uint32_t& argb) const
    {
        if (get)
            giveNumber(double(argb >> 24) / 255.0);
        else
            argb = filterAlpha(number(), argb);
    }
    // Clamped to 0..255; NaN is kept.
    void blur(double& field) const
    {
        if (get) {
            giveNumber(field);
            return;
        }
        const double value = number();
        field = std::isnan(value) ? value : clampNumber(value, 0.0, 255.0);
    }
    void quality(int32_t& field) const
    {
        if (get)
            giveInteger(field);
        else
            field = filterQuality(integer());
    }
    void strength(int32_t& field) const
    {
        if (get)
            giveNumber(field * (1.0 / 256.0));
        else
            field = filterStrength(number());
    }
    void degrees(double& radians) const
    {
        if (get)
            giveNumber(radians * 180.0 / kPi);
        else
            radians = filterAngleToRadians(number());
    }
    // "inner" (inner, not full), "full" (full), "outer" (neither); a text that is
    // neither "inner" nor "outer" sets full.
    void type(bool& inner, bool& full) const
    {
        if (get) {
            giveText(full ? "full" : (inner ? "inner" : "outer"));
            return;
        }
        char* const text = player.scriptConversions().toString(argument());
        const bool isInner = text && std::strcmp(text, "inner") == 0;
        const bool isOuter = text && std::strcmp(text, "outer") == 0;
        freeCString(text);
        inner = isInner;
        full = !isInner && !isOuter;
    }
};

// Element `index` of an array-like object.
ScriptAtom elementOf(ScriptObject* array, uint32_t index)
{
    ScriptAtom element;
    array->getElementAt(int32_t(index), element);
    return element;
}

double elementNumber(Script2Host& player, ScriptObject* array, uint32_t index)
{
    return numberArgument(player, elementOf(array, index));
}

int32_t elementInteger(Script2Host& player, ScriptObject* array, uint32_t index)
{
    return integerArgument(player, elementOf(array, index));
}

// A new array in the result, each element `make(i)` for i below `count`.
template <class Make>
void giveArray(const Access& access, int32_t count, Make make)
{
    access.call->m_result.assignNewArray(access.player);
    ScriptObject* const array = access.call->m_result.object();
    for (int32_t i = 0; i < count; ++i) {
        ScriptAtom element = make(i);
        array->push(element, 0);
        element.release();
    }
}

// ---- The shadow family -------------------------------------------------------------------

enum class Shadow : uint8_t {
    Distance,
    Angle,
    Color,
    Alpha,
    ShadowColor,
    ShadowAlpha,
    Quality,
    Inner,
    Knockout,
    BlurX,
    BlurY,
    Strength,
    HideObject,
    Type,
    Colors,
    Alphas,
    Ratios,
};

// The properties of each kind, by property number: indexes 2k + 1 (get) and 2k + 2 (set).
constexpr Shadow kDropShadowProperties[] = {Shadow::Distance, Shadow::Angle,   Shadow::Color, Shadow::Alpha,
                                            Shadow::Quality,  Shadow::Inner,   Shadow::Knockout, Shadow::BlurX,
                                            Shadow::BlurY,    Shadow::Strength, Shadow::HideObject};
constexpr Shadow kGlowProperties[] = {Shadow::Color,    Shadow::Alpha, Shadow::Quality, Shadow::Inner,
                                      Shadow::Knockout, Shadow::BlurX, Shadow::BlurY,   Shadow::Strength};
constexpr Shadow kBevelProperties[] = {Shadow::Distance,    Shadow::Angle,   Shadow::Color,    Shadow::Alpha,
                                       Shadow::ShadowColor, Shadow::ShadowAlpha, Shadow::Quality, Shadow::Strength,
                                       Shadow::Knockout,    Shadow::BlurX,   Shadow::BlurY,    Shadow::Type};
constexpr Shadow kGradientProperties[] = {Shadow::Distance, Shadow::Angle,   Shadow::Colors,   Shadow::Alphas,
                                          Shadow::Ratios,   Shadow::BlurX,   Shadow::BlurY,    Shadow::Quality,
                                          Shadow::Strength, Shadow::Knockout, Shadow::Type};

void gradientColours(const Access& access, GradientGlowAndBevelFilter& filter)
{
    if (access.get) {
        giveArray(access, filter.m_colorCount, [&](int32_t i) {
            ScriptAtom value;
            value.setInt(int32_t(filter.m_gradientColors[i] & 0x00ffffffu), access.player);
            return value;
        });
        return;
    }
    if (ScriptObject* const colours = objectArgument(access.argument())) {
        filter.m_colorCount = uint8_t(std::min<uint32_t>(colours->getLength(), GradientGlowAndBevelFilter::kMaxStops));
        for (uint32_t i = 0; i < filter.m_colorCount; ++i)
            filter.m_gradientColors[i] = filterColour(uint32_t(elementInteger(access.player, colours, i)), filter.m_gradientColors[i]);
    }
    filter.buildRamp();
}

void gradientAlphas(const Access& access, GradientGlowAndBevelFilter& filter)
{
    if (access.get) {
        giveArray(access, filter.m_colorCount, [&](int32_t i) {
            ScriptAtom value;
            value.setNumber(access.player, double(filter.m_gradientColors[i] >> 24) / 255.0);
            return value;
        });
        return;
    }
    ScriptObject* const alphas = objectArgument(access.argument());
    if (!alphas)
        return;
    const uint32_t length = alphas->getLength();
    for (uint32_t i = 0; i < filter.m_colorCount; ++i) {
        // An entry the array does not reach is opaque.
        const uint32_t alpha = i < length ? uint32_t(clampNumber(elementNumber(access.player, alphas, i) * 255.0 + 0.5, 0.0, 255.0)) : 255u;
        filter.m_gradientColors[i] = (filter.m_gradientColors[i] & 0x00ffffffu) | alpha << 24;
    }
    filter.buildRamp();
}

void gradientRatios(const Access& access, GradientGlowAndBevelFilter& filter)
{
    if (access.get) {
        giveArray(access, filter.m_colorCount, [&](int32_t i) {
            ScriptAtom value;
            value.setInt(filter.m_ratios[i], access.player);
            return value;
        });
        return;
    }
    ScriptObject* const ratios = objectArgument(access.argument());
    if (!ratios)
        return;
    // Ratios never add entries.
    filter.m_colorCount = uint8_t(std::min<uint32_t>(filter.m_colorCount, ratios->getLength()));
    for (uint32_t i = 0; i < filter.m_colorCount; ++i)
        filter.m_ratios[i] = uint8_t(std::clamp(elementInteger(access.player, ratios, i), 0, 255));
    filter.buildRamp();
}

void shadowProperty(const Access& access, DropShadowFilter& filter, Shadow property)
{
    switch (property) {
    case Shadow::Distance:
        access.number(filter.m_distance);
        break;
    case Shadow::Angle:
        access.degrees(filter.m_angle);
        break;
    case Shadow::Color:
        access.colour(filter.m_color);
        break;
    case Shadow::Alpha:
        access.alpha(filter.m_color);
        break;
    case Shadow::ShadowColor:
        access.colour(filter.m_shadowColor);
        break;
    case Shadow::ShadowAlpha:
        access.alpha(filter.m_shadowColor);
        break;
    case Shadow::Quality:
        access.quality(filter.m_quality);
        break;
    case Shadow::Inner:
        access.boolean(filter.m_inner);
        break;
    case Shadow::Knockout:
        access.boolean(filter.m_knockout);
        break;
    case Shadow::BlurX:
        access.blur(filter.m_blurX);
        break;
    case Shadow::BlurY:
        access.blur(filter.m_blurY);
        break;
    case Shadow::Strength:
        access.strength(filter.m_strength);
        break;
    case Shadow::HideObject:
        // The record keeps whether the source is drawn.
        if (access.get)
            access.giveBoolean(!filter.m_compositeSource);
        else
            filter.m_compositeSource = !access.boolean();
        break;
    case Shadow::Type:
        access.type(filter.m_inner, filter.m_full);
        break;
    case Shadow::Colors:
        gradientColours(access, static_cast<GradientGlowAndBevelFilter&>(filter));
        break;
    case Shadow::Alphas:
        gradientAlphas(access, static_cast<GradientGlowAndBevelFilter&>(filter));
        break;
    case Shadow::Ratios:
        gradientRatios(access, static_cast<GradientGlowAndBevelFilter&>(filter));
        break;
    }
}

// The record of a filter object of one of `types`, or null.
SurfaceFilter* recordOfType(ScriptObject* self, uint8_t type, uint8_t otherType = 0)
{
    if (self->type() != type && (otherType == 0 || self->type() != otherType))
        return nullptr;
    return filterOf(self);
}

// The property access an index asks for, or false when the index is outside a table of
// `count` properties or a set has no argument.
bool accessOf(NativeCallInfo* call, size_t count, size_t& property, bool& get)
{
    if (call->m_index == 0 || call->m_index > 2 * count)
        return false;
    property = (call->m_index - 1) / 2;
    get = (call->m_index % 2) == 1;
    return get || call->m_argc >= 1;
}

template <size_t N>
void shadowFamily(NativeCallInfo* call, const Shadow (&properties)[N], uint8_t type, uint8_t otherType = 0)
{
    ScriptObject* const self = receiver(call);
    if (!self)
        return;
    SurfaceFilter* const record = recordOfType(self, type, otherType);
    size_t property = 0;
    bool get = false;
    if (!record || !accessOf(call, N, property, get))
        return;
    shadowProperty(Access{call, *call->m_player, get}, static_cast<DropShadowFilter&>(*record), properties[property]);
}

// The constructor of a kind: with new, a record made from the call's arguments.
template <class Record, class... Extra>
bool constructed(NativeCallInfo* call, uint8_t type, Extra... extra)
{
    if (call->m_index != kConstructor)
        return false;
    ScriptObject* const self = receiver(call);
    if (self && call->m_construct)
        attachOrFail(call, self, new (std::nothrow) Record(argumentsOf(call), extra...), type);
    return true;
}

// ---- Convolution, colour matrix and displacement map --------------------------------------

void convolutionMatrix(const Access& access, ConvolutionFilter& filter)
{
    if (access.get) {
        makeNumberArray(access.call->m_result, access.player, filter.m_matrix.get(), filter.m_matrixCount);
        return;
    }
    filter.m_matrix.reset();
    filter.m_matrixCount = 0;
    if (ScriptObject* const entries = objectArgument(access.argument())) {
        const uint32_t length = entries->getLength();
        void* const block = length > 0 && length <= uint32_t(INT32_MAX)
                                ? Gelmo::systemAlloc(sizeof(float) * size_t(length), Gelmo::AllocFlags::Zero | Gelmo::AllocFlags::CanFail)
                                : nullptr;
        if (block) {
            filter.m_matrix.reset(static_cast<float*>(block));
            filter.m_matrixCount = int32_t(length);
            for (uint32_t i = 0; i < length; ++i) {
                const ScriptAtom element = elementOf(entries, i);
                filter.m_matrix.get()[i] = element.isUndefined() ? 0.0f : float(numberArgument(access.player, element));
            }
        }
    }
    filter.setMatrixSize(filter.m_matrixX, filter.m_matrixY);
}

void matrixSize(const Access& access, ConvolutionFilter& filter, bool columns)
{
    int32_t& field = columns ? filter.m_matrixX : filter.m_matrixY;
    if (access.get) {
        access.giveInteger(field);
        return;
    }
    field = std::clamp(access.integer(), 0, ConvolutionFilter::kMaxScriptSize);
    filter.setMatrixSize(filter.m_matrixX, filter.m_matrixY);
}

void floatNumber(const Access& access, float& field)
{
    if (access.get)
        access.giveNumber(field);
    else
        field = float(access.number());
}

void convolutionProperty(const Access& access, ConvolutionFilter& filter, size_t property)
{
    switch (property) {
    case 0:
        matrixSize(access, filter, true);
        break;
    case 1:
        matrixSize(access, filter, false);
        break;
    case 2:
        convolutionMatrix(access, filter);
        break;
    case 3:
        floatNumber(access, filter.m_divisor);
        break;
    case 4:
        floatNumber(access, filter.m_bias);
        break;
    case 5:
        access.boolean(filter.m_preserveAlpha);
        break;
    case 6:
        access.boolean(filter.m_clamp);
        break;
    case 7:
        access.colour(filter.m_color);
        break;
    case 8:
        access.alpha(filter.m_color);
        break;
    default:
        break;
    }
}
constexpr size_t kConvolutionProperties = 9;

constexpr const char* kDisplacementModeNames[] = {"wrap", "clamp", "ignore", "color"};

void mapPoint(const Access& access, DisplacementMapFilter& filter)
{
    if (access.get) {
        makeScriptPoint(access.call, filter.m_mapPointX, filter.m_mapPointY);
        return;
    }
    int32_t x = 0;
    int32_t y = 0;
    if (ScriptObject* const point = objectArgument(access.argument())) {
        const auto member = [&](const char* name) {
            const ScriptProperty* const slot = point->findMemberByName(name);
            return slot ? render::sat_cast<int32_t>(numberArgument(access.player, slot->m_value)) : 0;
        };
        x = member("x");
        y = member("y");
    }
    filter.m_mapPointX = x;
    filter.m_mapPointY = y;
    filter.m_prepared = false;
}

void mapBitmap(const Access& access, DisplacementMapFilter& filter)
{
    if (access.get) {
        // A new BitmapData object that holds the map bitmap beside the record.
        if (SBitmapCore* const bitmap = filter.m_mapBitmap) {
            bitmap->addUser(nullptr);
            makeBitmapDataObject(access.call, bitmap);
        }
        return;
    }
    // The BitmapData family answers for its objects; the new bitmap is registered before
    // the old one is let go.
    if (SBitmapCore* const bitmap = access.player.filterArgumentBitmap(access.argument()))
        filter.setMapBitmap(bitmap);
}

void component(const Access& access, DisplacementMapFilter& filter, uint32_t& field)
{
    if (access.get) {
        access.giveInteger(int32_t(field));
        return;
    }
    field = uint32_t(access.integer());
    filter.m_prepared = false;
}

// Clamped to -65535..65535; NaN is kept.
void mapScale(const Access& access, float& field)
{
    if (access.get) {
        access.giveNumber(field);
        return;
    }
    const double value = access.number();
    field = float(value < -65535.0 ? -65535.0 : (value > 65535.0 ? 65535.0 : value));
}

void mapMode(const Access& access, DisplacementMapFilter& filter)
{
    if (access.get) {
        const bool known = filter.m_mode >= 0 && size_t(filter.m_mode) < std::size(kDisplacementModeNames);
        access.giveText(known ? kDisplacementModeNames[filter.m_mode] : "unknown");
        return;
    }
    char* const text = access.player.scriptConversions().toString(access.argument());
    filter.m_mode = DisplacementMapFilter::modeOfName(text);
    freeCString(text);
}

void displacementProperty(const Access& access, DisplacementMapFilter& filter, size_t property)
{
    switch (property) {
    case 0:
        mapBitmap(access, filter);
        break;
    case 1:
        mapPoint(access, filter);
        break;
    case 2:
        component(access, filter, filter.m_componentX);
        break;
    case 3:
        component(access, filter, filter.m_componentY);
        break;
    case 4:
        mapScale(access, filter.m_scaleX);
        break;
    case 5:
        mapScale(access, filter.m_scaleY);
        break;
    case 6:
        mapMode(access, filter);
        break;
    case 7:
        access.colour(filter.m_color);
        break;
    case 8:
        access.alpha(filter.m_color);
        break;
    default:
        break;
    }
}
constexpr size_t kDisplacementProperties = 9;

template <class Record, class Property>
void recordFamily(NativeCallInfo* call, uint8_t type, size_t count, Property property)
{
    ScriptObject* const self = receiver(call);
    if (!self)
        return;
    SurfaceFilter* const record = recordOfType(self, type);
    size_t index = 0;
    bool get = false;
    if (!record || !accessOf(call, count, index, get))
        return;
    property(Access{call, *call->m_player, get}, static_cast<Record&>(*record), index);
}

} // namespace

void dropShadowFilterNatives(NativeCallInfo* call)
{
    if (!constructed<DropShadowFilter>(call, kDropShadowType))
        shadowFamily(call, kDropShadowProperties, kDropShadowType);
}

void blurFilterNatives(NativeCallInfo* call)
{
    if (constructed<BlurFilter>(call, kBlurType))
        return;
    recordFamily<BlurFilter>(call, kBlurType, 3, [](const Access& access, BlurFilter& filter, size_t property) {
        if (property == 0)
            access.blur(filter.m_blurX);
        else if (property == 1)
            access.blur(filter.m_blurY);
        else
            access.quality(filter.m_quality);
    });
}

void glowFilterNatives(NativeCallInfo* call)
{
    if (!constructed<GlowFilter>(call, kGlowType))
        shadowFamily(call, kGlowProperties, kGlowType);
}

void bevelFilterNatives(NativeCallInfo* call)
{
    if (!constructed<BevelFilter>(call, kBevelType))
        shadowFamily(call, kBevelProperties, kBevelType);
}

void gradientFilterNatives(NativeCallInfo* call)
{
    if (call->m_index == kConstructor || call->m_index == kGradientBevelConstructor) {
        ScriptObject* const self = receiver(call);
        if (!self || !call->m_construct)
            return;
        const bool bevel = call->m_index == kGradientBevelConstructor;
        auto* const record = new (std::nothrow) GradientGlowAndBevelFilter(argumentsOf(call), bevel);
        attachOrFail(call, self, record, record && record->m_bevel ? kGradientBevelType : kGradientGlowType);
        return;
    }
    shadowFamily(call, kGradientProperties, kGradientGlowType, kGradientBevelType);
}

void convolutionFilterNatives(NativeCallInfo* call)
{
    if (!constructed<ConvolutionFilter>(call, kConvolutionType))
        recordFamily<ConvolutionFilter>(call, kConvolutionType, kConvolutionProperties, &convolutionProperty);
}

void colorMatrixFilterNatives(NativeCallInfo* call)
{
    if (constructed<ColorMatrixFilter>(call, kColorMatrixType))
        return;
    recordFamily<ColorMatrixFilter>(call, kColorMatrixType, 1, [](const Access& access, ColorMatrixFilter& filter, size_t) {
        if (access.get)
            makeNumberArray(access.call->m_result, access.player, filter.m_matrix, ColorMatrixFilter::kEntries);
        else
            filter.setScriptMatrix(&access.player, objectArgument(access.argument()));
    });
}

void displacementMapFilterNatives(NativeCallInfo* call)
{
    if (!constructed<DisplacementMapFilter>(call, kDisplacementMapType))
        recordFamily<DisplacementMapFilter>(call, kDisplacementMapType, kDisplacementProperties, &displacementProperty);
}

void filterCloneNatives(NativeCallInfo* call)
{
    ScriptObject* const self = call->m_index == kCloneIndex ? receiver(call) : nullptr;
    if (!self || self->type() < kDropShadowType || self->type() > kDisplacementMapType || !filterOf(self))
        return;
    Script2Host& player = *call->m_player;
    ScriptObject* const made = player.newScriptObject();
    call->m_result.assignObject(made);
    const ScriptAtom& protoName = player.scriptNames().names().m_nameProto;
    if (const ScriptProperty* const proto = self->findMember(protoName))
        made->setMember(protoName, proto->m_value);
    attachRecord(made, filterOf(self)->clone(), self->type());
}

void installFilterNatives()
{
    static constexpr struct {
        uint32_t id;
        NativeDispatcher dispatcher;
    } kFamilies[] = {
        {1101, &dropShadowFilterNatives},   {1102, &blurFilterNatives},        {1103, &glowFilterNatives},
        {1107, &bevelFilterNatives},        {1108, &gradientFilterNatives},    {1109, &convolutionFilterNatives},
        {1110, &colorMatrixFilterNatives},  {1111, &displacementMapFilterNatives}, {1112, &filterCloneNatives},
    };
    for (const auto& family : kFamilies)
        NativeDispatchTable::install(family.id, family.dispatcher);
}

} // namespace vello
