#include "api/system/globalization/backend/NumberFormatEngine.h"

#include "api/system/globalization/backend/BackendAlloc.h"
#include "api/system/globalization/backend/LocaleMatch.h"
#include "api/system/globalization/backend/NumberFormatEngine_p.h"
#include "api/system/globalization/backend/NumberFormatPatterns.h"
#include "api/system/globalization/backend/TextCopy.h"

#include "platform/Assert.h"
#include "platform/NumberFormatter.h"

#include <cstring>
#include <new>
#include <optional>
#include <type_traits>

namespace globalization {

struct NumberPlatformHolder {
    std::unique_ptr<platform::NumberFormatter> m_formatter;
};

namespace {

using platform::NumberInteger;
using platform::NumberText;

constexpr uint32_t kBoolUseGrouping = 0x1;
constexpr uint32_t kBoolLeadingZero = 0x2;
constexpr uint32_t kBoolTrailingZeros = 0x4;

// Longer prefix or suffix expansions are not worth a platform call: they become empty.
constexpr size_t kMaxAffixExpansion = 190;

// The locales whose grouping the platform's affix forms cannot express: their format
// indexes are not settable.
constexpr const char* kFixedFormatLocales[] = {"or-IN", "en-IN", "ml-IN", "kn-IN", "ur-IN"};

// The explicit bit of each attribute selector.
constexpr uint32_t kAttributeBits[] = {
    kExplicitFractionalDigits,      kExplicitUseGrouping,          kExplicitDigitsType,
    kExplicitLeadingZero,           kExplicitTrailingZeros,        kExplicitNegativeNumberFormat,
    kExplicitNegativeCurrencyFormat, kExplicitPositiveCurrencyFormat,
};

bool validAttributeSelector(int32_t selector)
{
    return selector >= kAttrFractionalDigits && selector <= kAttrPositiveCurrencyFormat;
}

std::u16string appendCodePoint(std::u16string text, int32_t codePoint)
{
    if (codePoint > 0xFFFF) {
        const int32_t offset = codePoint - 0x10000;
        text.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
        text.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
    } else {
        text.push_back(static_cast<char16_t>(codePoint));
    }
    return text;
}

int32_t firstCodePoint(const std::u16string& text)
{
    if (text.empty())
        return 0;
    int32_t units = 0;
    return numberCodePointAt(text.data(), static_cast<int32_t>(text.size()), 0, &units);
}

platform::NumberStyle platformStyle(int32_t style)
{
    return style == kCurrencyStyle ? platform::NumberStyle::Currency : platform::NumberStyle::Decimal;
}

const platform::PlatformLocale* actualPlatformLocale(const NumberFormatEngine& engine)
{
    return engine.m_locale.m_actual ? engine.m_locale.m_actual->m_platformLocale.get() : nullptr;
}

// The text field (of `size` units) and explicit bit of a text key; a null text for other
// keys.
template <typename Unit>
struct TextField {
    Unit* m_text;
    int32_t m_size;
    uint32_t m_bit;
};

template <typename Engine>
auto textField(Engine& engine, NumberFormatKey key)
{
    using Field = TextField<std::remove_reference_t<decltype(engine.m_minusSign[0])>>;
    switch (key) {
    case kKeyDecimalSeparator:
        return Field{engine.m_decimalSeparator, 8, kExplicitDecimalSeparator};
    case kKeyGroupingSeparator:
        return Field{engine.m_groupingSeparator, 8, kExplicitGroupingSeparator};
    case kKeyMinusSign:
        return Field{engine.m_minusSign, 8, kExplicitMinusSign};
    case kKeyCurrencySymbol:
        return Field{engine.m_currencySymbol, 128, kExplicitCurrencySymbol};
    case kKeyCurrencyDecimalSeparator:
        return Field{engine.m_currencyDecimalSeparator, 8, kExplicitCurrencyDecimalSeparator};
    case kKeyCurrencyGroupingSeparator:
        return Field{engine.m_currencyGroupingSeparator, 8, kExplicitCurrencyGroupingSeparator};
    case kKeyCurrencyISOCode:
        return Field{engine.m_currencyISOCode, 8, kExplicitCurrencyISOCode};
    case kKeyGroupingPattern:
        return Field{engine.m_groupingPattern, 64, kExplicitGroupingPattern};
    default:
        return Field{nullptr, 0, 0};
    }
}

std::optional<NumberText> platformText(NumberFormatKey key)
{
    switch (key) {
    case kKeyDecimalSeparator:
        return NumberText::DecimalSeparator;
    case kKeyGroupingSeparator:
        return NumberText::GroupingSeparator;
    case kKeyMinusSign:
        return NumberText::MinusSign;
    case kKeyCurrencySymbol:
        return NumberText::CurrencySymbol;
    case kKeyCurrencyDecimalSeparator:
        return NumberText::CurrencyDecimalSeparator;
    case kKeyCurrencyGroupingSeparator:
        return NumberText::CurrencyGroupingSeparator;
    case kKeyCurrencyISOCode:
        return NumberText::CurrencyCode;
    default:
        return std::nullopt;
    }
}

// The index of the pattern row the formatter's affixes form; status 12 and 1 when none.
int32_t detectAffixFormat(const std::u16string& prefix, const std::u16string& suffix, const std::u16string& minus,
                          BackendStatus* status)
{
    AffixTokens before;
    AffixTokens after;
    const int32_t minusLength = static_cast<int32_t>(minus.size());
    tokenizeAffix(prefix.data(), static_cast<int32_t>(prefix.size()), minus.data(), minusLength,
                  AffixTokens::kMaxCapacity, &before);
    tokenizeAffix(suffix.data(), static_cast<int32_t>(suffix.size()), minus.data(), minusLength,
                  AffixTokens::kMaxCapacity, &after);
    char key[2 * AffixTokens::kMaxCapacity + 2] = {};
    std::strcat(key, before.m_pattern);
    std::strcat(key, "#");
    std::strcat(key, after.m_pattern);
    const int32_t row = numberPatternFindText(key);
    if (row < 0) {
        statusMerge(status, kStatusUnsupported);
        return 1;
    }
    return numberPatternRow(row).m_index;
}

// What the caller asks for is the buffer protocol's, the text NUL-terminated.
int32_t copyOut(const std::u16string& text, char16_t* buffer, int32_t capacity, BackendStatus* status)
{
    const int32_t size = static_cast<int32_t>(text.size()) + 1;
    if (capacity < 0 || (capacity > 0 && !buffer)) {
        statusMerge(status, kStatusIllegalArgument);
        return 0;
    }
    if (capacity == 0)
        return size;
    if (capacity < size) {
        buffer[0] = 0;
        statusMerge(status, kStatusBufferOverflow);
        return 0;
    }
    std::memcpy(buffer, text.data(), text.size() * sizeof(char16_t));
    buffer[text.size()] = 0;
    return size;
}

} // namespace

NumberDefaults::NumberDefaults(const NumberFormatEngine& engine)
    : m_engine(engine)
{
}

NumberDefaults::~NumberDefaults() = default;

platform::NumberFormatter* NumberDefaults::formatter(BackendStatus* status)
{
    if (!m_tried) {
        m_tried = true;
        m_formatter = platform::NumberFormatter::create(actualPlatformLocale(m_engine), platformStyle(m_engine.m_style));
    }
    if (!m_formatter)
        statusMerge(status, kStatusPlatformFailed);
    return m_formatter.get();
}

std::u16string NumberDefaults::platformTextOf(NumberText property, BackendStatus* status)
{
    platform::NumberFormatter* format = formatter(status);
    if (!format)
        return {};
    std::optional<std::u16string> text = format->text(property);
    if (!text) {
        statusMerge(status, kStatusPlatformFailed);
        return {};
    }
    return *text;
}

int32_t NumberDefaults::attribute(int32_t selector, BackendStatus* status)
{
    platform::NumberFormatter* format = formatter(status);
    if (!format)
        return -1;
    switch (selector) {
    case kAttrFractionalDigits:
        return format->integer(NumberInteger::MaxFractionDigits);
    case kAttrUseGrouping:
        return format->integer(NumberInteger::UseGroupingSeparator) != 0 ? 1 : 0;
    case kAttrDigitsType: {
        if (std::optional<std::u16string> zero = format->text(NumberText::ZeroSymbol); zero && !zero->empty())
            return firstCodePoint(*zero);
        // Without a zero-digit property the digit the platform writes for 0 is the one.
        std::unique_ptr<platform::NumberFormatter> decimal =
            platform::NumberFormatter::create(actualPlatformLocale(m_engine), platform::NumberStyle::Decimal);
        std::optional<std::u16string> zeroText = decimal ? decimal->format(int64_t{0}) : std::nullopt;
        if (!zeroText || zeroText->empty()) {
            statusMerge(status, kStatusPlatformFailed);
            return '0';
        }
        return firstCodePoint(*zeroText);
    }
    case kAttrLeadingZero:
        return format->integer(NumberInteger::MinIntegerDigits) != 0 ? 1 : 0;
    case kAttrTrailingZeros:
        return format->integer(NumberInteger::MaxFractionDigits) == format->integer(NumberInteger::MinFractionDigits)
                   ? 1
                   : 0;
    case kAttrNegativeNumberFormat:
    case kAttrNegativeCurrencyFormat:
        return detectAffixFormat(platformTextOf(NumberText::NegativePrefix, status),
                                 platformTextOf(NumberText::NegativeSuffix, status),
                                 platformTextOf(NumberText::MinusSign, status), status);
    case kAttrPositiveCurrencyFormat:
        return detectAffixFormat(platformTextOf(NumberText::PositivePrefix, status),
                                 platformTextOf(NumberText::PositiveSuffix, status),
                                 platformTextOf(NumberText::MinusSign, status), status);
    default:
        statusMerge(status, kStatusIllegalArgument);
        return -1;
    }
}

std::u16string NumberDefaults::text(NumberFormatKey key, BackendStatus* status)
{
    if (key == kKeyGroupingPattern) {
        platform::NumberFormatter* format = formatter(status);
        if (!format)
            return {};
        const int32_t primary = format->integer(NumberInteger::GroupingSize);
        const int32_t secondary = format->integer(NumberInteger::SecondaryGroupingSize);
        std::u16string pattern;
        pattern.push_back(static_cast<char16_t>(u'0' + primary));
        pattern.push_back(u';');
        if (secondary != 0) {
            pattern.push_back(static_cast<char16_t>(u'0' + secondary));
            pattern.push_back(u';');
        }
        pattern.push_back(u'*');
        return pattern;
    }
    const std::optional<NumberText> property = platformText(key);
    if (!property) {
        statusMerge(status, kStatusIllegalArgument);
        return {};
    }
    platform::NumberFormatter* format = formatter(status);
    if (!format)
        return {};
    if (std::optional<std::u16string> value = format->text(*property))
        return *value;
    if (key == kKeyCurrencySymbol)
        return u"\u00A4";
    if (key == kKeyCurrencyISOCode)
        return u"XXX";
    statusMerge(status, kStatusPlatformFailed);
    return {};
}

int32_t resolvedAttribute(const NumberFormatEngine& engine, NumberDefaults& defaults, int32_t selector,
                          BackendStatus* status)
{
    if (!validAttributeSelector(selector)) {
        statusMerge(status, kStatusIllegalArgument);
        return -1;
    }
    if (!(engine.m_explicit & kAttributeBits[selector]))
        return defaults.attribute(selector, status);
    switch (selector) {
    case kAttrFractionalDigits:
        return engine.m_fractionalDigits;
    case kAttrUseGrouping:
        return (engine.m_booleans & kBoolUseGrouping) ? 1 : 0;
    case kAttrDigitsType:
        return engine.m_digitsType;
    case kAttrLeadingZero:
        return (engine.m_booleans & kBoolLeadingZero) ? 1 : 0;
    case kAttrTrailingZeros:
        return (engine.m_booleans & kBoolTrailingZeros) ? 1 : 0;
    case kAttrNegativeNumberFormat:
        return engine.m_negativeNumberFormat;
    case kAttrNegativeCurrencyFormat:
        return engine.m_negativeCurrencyFormat;
    default:
        return engine.m_positiveCurrencyFormat;
    }
}

std::u16string resolvedText(const NumberFormatEngine& engine, NumberDefaults& defaults, NumberFormatKey key,
                            BackendStatus* status)
{
    const auto field = textField(engine, key);
    if (!field.m_text) {
        statusMerge(status, kStatusIllegalArgument);
        return {};
    }
    if (engine.m_explicit & field.m_bit)
        return std::u16string(field.m_text);
    return defaults.text(key, status);
}

namespace {

// A row's template with $ and - expanded; too long an expansion is empty.
std::u16string expandTemplate(const char* begin, const char* end, const std::u16string& currency,
                              const std::u16string& minus)
{
    std::u16string text;
    for (const char* c = begin; c != end; ++c) {
        switch (*c) {
        case '(':
        case ')':
        case ' ':
            text.push_back(static_cast<char16_t>(*c));
            break;
        case '$':
            text += currency;
            break;
        case '-':
            text += minus;
            break;
        default:
            break;
        }
    }
    return text.size() > kMaxAffixExpansion ? std::u16string() : text;
}

void setPlatformText(platform::NumberFormatter& format, NumberText property, const std::u16string& value,
                     BackendStatus* status)
{
    if (!format.setText(property, value))
        statusMerge(status, kStatusPlatformFailed);
}

void applyRow(platform::NumberFormatter& format, int32_t kind, int32_t index, bool negative,
              const std::u16string& currency, const std::u16string& minus, BackendStatus* status)
{
    const int32_t row = numberPatternFind(kind, index);
    if (row < 0)
        return;
    const char* text = numberPatternRow(row).m_text;
    const char* hash = std::strchr(text, '#');
    const char* end = text + std::strlen(text);
    setPlatformText(format, negative ? NumberText::NegativePrefix : NumberText::PositivePrefix,
                    expandTemplate(text, hash, currency, minus), status);
    setPlatformText(format, negative ? NumberText::NegativeSuffix : NumberText::PositiveSuffix,
                    expandTemplate(hash + 1, end, currency, minus), status);
}

void applyCommon(NumberFormatEngine& engine, NumberDefaults& defaults, platform::NumberFormatter& format,
                 BackendStatus* status)
{
    format.setInteger(NumberInteger::UseGroupingSeparator,
                      resolvedAttribute(engine, defaults, kAttrUseGrouping, status));
    if (engine.m_explicit & kExplicitMinusSign)
        setPlatformText(format, NumberText::MinusSign, engine.m_minusSign, status);
    const int32_t fractionalDigits = resolvedAttribute(engine, defaults, kAttrFractionalDigits, status);
    format.setInteger(NumberInteger::MaxFractionDigits, fractionalDigits);
    format.setInteger(NumberInteger::MinIntegerDigits, resolvedAttribute(engine, defaults, kAttrLeadingZero, status));
    format.setInteger(NumberInteger::MinFractionDigits,
                      resolvedAttribute(engine, defaults, kAttrTrailingZeros, status) ? fractionalDigits : 0);
    setPlatformText(format, NumberText::ZeroSymbol,
                    appendCodePoint({}, resolvedAttribute(engine, defaults, kAttrDigitsType, status)), status);
    const std::u16string pattern = resolvedText(engine, defaults, kKeyGroupingPattern, status);
    // A lone * would give a negative size: the platform keeps the sizes it has.
    if (pattern.empty() || pattern[0] == u'*')
        return;
    format.setInteger(NumberInteger::GroupingSize, pattern[0] - u'0');
    int32_t secondary = 1024;  // one separator only
    if (pattern.size() >= 3)
        secondary = pattern[2] == u'*' ? pattern[0] - u'0' : pattern[2] - u'0';
    format.setInteger(NumberInteger::SecondaryGroupingSize, secondary);
}

} // namespace

void applyNumberSettings(NumberFormatEngine& engine, bool isoCode, BackendStatus* status)
{
    if (!engine.m_platform || !engine.m_platform->m_formatter)
        return;
    platform::NumberFormatter& format = *engine.m_platform->m_formatter;
    NumberDefaults defaults(engine);
    const std::u16string minus = resolvedText(engine, defaults, kKeyMinusSign, status);
    if (engine.m_style == kCurrencyStyle) {
        const std::u16string currency =
            resolvedText(engine, defaults, isoCode ? kKeyCurrencyISOCode : kKeyCurrencySymbol, status);
        if (engine.m_explicit & kExplicitNegativeCurrencyFormat)
            applyRow(format, kPatternNegativeCurrency, engine.m_negativeCurrencyFormat, true, currency, minus, status);
        if (engine.m_explicit & kExplicitPositiveCurrencyFormat)
            applyRow(format, kPatternPositiveCurrency, engine.m_positiveCurrencyFormat, false, currency, minus,
                     status);
        setPlatformText(format, NumberText::CurrencySymbol, currency, status);
        if (engine.m_explicit & kExplicitCurrencyDecimalSeparator)
            setPlatformText(format, NumberText::CurrencyDecimalSeparator, engine.m_currencyDecimalSeparator, status);
        if (engine.m_explicit & kExplicitCurrencyGroupingSeparator)
            setPlatformText(format, NumberText::CurrencyGroupingSeparator, engine.m_currencyGroupingSeparator,
                            status);
        applyCommon(engine, defaults, format, status);
        format.setRoundingIncrement(0);
        return;
    }
    if (engine.m_explicit & kExplicitNegativeNumberFormat)
        applyRow(format, kPatternNegativeNumber, engine.m_negativeNumberFormat, true, u"", minus, status);
    if (engine.m_explicit & kExplicitDecimalSeparator)
        setPlatformText(format, NumberText::DecimalSeparator, engine.m_decimalSeparator, status);
    if (engine.m_explicit & kExplicitGroupingSeparator)
        setPlatformText(format, NumberText::GroupingSeparator, engine.m_groupingSeparator, status);
    applyCommon(engine, defaults, format, status);
}

NumberFormatKey numberSymbolKey(int32_t symbol)
{
    switch (symbol) {
    case kSymbolDecimalSeparator:
        return kKeyDecimalSeparator;
    case kSymbolGroupingSeparator:
        return kKeyGroupingSeparator;
    case kSymbolMinusSign:
        return kKeyMinusSign;
    case kSymbolCurrencyISOCode:
        return kKeyCurrencyISOCode;
    case kSymbolCurrencySymbol:
        return kKeyCurrencySymbol;
    case kSymbolCurrencyDecimalSeparator:
        return kKeyCurrencyDecimalSeparator;
    case kSymbolCurrencyGroupingSeparator:
        return kKeyCurrencyGroupingSeparator;
    default:
        return kKeyNone;
    }
}

NumberFormatKey numberTextAttributeKey(int32_t attribute)
{
    return attribute == kTextAttrGroupingPattern ? kKeyGroupingPattern : kKeyNone;
}

NumberFormatKey numberAttributeKey(int32_t selector, int32_t style)
{
    switch (selector) {
    case kAttrFractionalDigits:
        return style == kCurrencyStyle ? kKeyCurrencyFractionalDigits : kKeyFractionalDigits;
    case kAttrUseGrouping:
        return kKeyUseGrouping;
    case kAttrDigitsType:
        return kKeyDigitsType;
    case kAttrLeadingZero:
        return kKeyLeadingZero;
    case kAttrTrailingZeros:
        return kKeyTrailingZeros;
    case kAttrNegativeNumberFormat:
        return kKeyNegativeNumberFormat;
    case kAttrNegativeCurrencyFormat:
        return kKeyNegativeCurrencyFormat;
    case kAttrPositiveCurrencyFormat:
        return kKeyPositiveCurrencyFormat;
    default:
        return kKeyNone;
    }
}

NumberFormatEngine* numberFormatOpen(int32_t style, const LocaleRecord* requested, BackendStatus* status)
{
    if (!status)
        return nullptr;
    *status = kStatusNoError;
    if (style != kNumberStyle && style != kCurrencyStyle) {
        *status = kStatusIllegalArgument;
        return nullptr;
    }
    void* block = backendAlloc(sizeof(NumberFormatEngine));
    if (!block) {
        *status = kStatusMemoryAllocation;
        return nullptr;
    }
    auto* engine = new (block) NumberFormatEngine;
    engine->m_style = style;
    if (!localePairOpen(&engine->m_locale, requested, kNumberFormatService, status)) {
        backendFree(block);
        return nullptr;
    }
    std::unique_ptr<platform::NumberFormatter> format =
        platform::NumberFormatter::create(actualPlatformLocale(*engine), platformStyle(style));
    if (!format) {
        statusMerge(status, kStatusPlatformFailed);
    } else if (void* holder = backendAlloc(sizeof(NumberPlatformHolder)); !holder) {
        statusMerge(status, kStatusMemoryAllocation);
    } else {
        if (style == kCurrencyStyle)
            format->setRoundingIncrement(0);
        engine->m_platform = new (holder) NumberPlatformHolder{std::move(format)};
    }
    if (!statusIsFailure(status))
        applyNumberSettings(*engine, true, status);
    if (statusIsFailure(status)) {
        numberFormatClose(engine);
        return nullptr;
    }
    return engine;
}

void numberFormatClose(NumberFormatEngine* engine)
{
    if (!engine)
        return;
    localePairClose(&engine->m_locale);
    if (engine->m_platform) {
        engine->m_platform->~NumberPlatformHolder();
        backendFree(engine->m_platform);
    }
    engine->~NumberFormatEngine();
    backendFree(engine);
}

namespace {

bool isFixedFormatLocale(const NumberFormatEngine& engine)
{
    if (!engine.m_locale.m_actual)
        return false;
    for (const char* name : kFixedFormatLocales) {
        if (std::strcmp(engine.m_locale.m_actual->m_name, name) == 0)
            return true;
    }
    return false;
}

bool validDigitsType(int32_t value)
{
    if (value >= 0x10FFF7)
        return false;
    if (value >= 0xD800 && value <= 0xDFFF)
        return false;
    return value != 0xFFFE && value != 0xFFFF;
}

// 1 to 9 units, each a digit 1-9 followed by ; or the end, or a * that ends it.
bool validGroupingPattern(const char16_t* text, int32_t length)
{
    if (length < 1 || length > 9 || text[length - 1] == u';')
        return false;
    for (int32_t i = 0; i < length;) {
        if (text[i] == u'*')
            return i == length - 1;
        if (text[i] < u'1' || text[i] > u'9')
            return false;
        if (i + 1 < length && text[i + 1] != u';')
            return false;
        i += 2;
    }
    return true;
}

bool validText(NumberFormatKey key, const char16_t* text, int32_t length)
{
    switch (key) {
    case kKeyDecimalSeparator:
    case kKeyMinusSign:
    case kKeyCurrencyDecimalSeparator:
        return length >= 1 && length <= 3;
    case kKeyGroupingSeparator:
    case kKeyCurrencyGroupingSeparator:
        return length <= 3;
    case kKeyCurrencySymbol:
        return length <= 127;
    case kKeyCurrencyISOCode:
        if (length != 3)
            return false;
        for (int32_t i = 0; i < 3; ++i) {
            if (text[i] < u'A' || text[i] > u'Z')
                return false;
        }
        return true;
    case kKeyGroupingPattern:
        return validGroupingPattern(text, length);
    default:
        return false;
    }
}

void setText(NumberFormatEngine* engine, NumberFormatKey key, const char16_t* text, int32_t length,
             BackendStatus* status)
{
    if (!status)
        return;
    *status = kStatusNoError;
    if (!engine || !text || key == kKeyNone) {
        *status = kStatusIllegalArgument;
        return;
    }
    if (length == -1)
        length = utf16Length(text);
    if (length < 0 || !validText(key, text, length)) {
        *status = kStatusIllegalArgument;
        return;
    }
    const auto field = textField(*engine, key);
    TARMO_ASSERT(length < field.m_size);
    std::memcpy(field.m_text, text, static_cast<size_t>(length) * sizeof(char16_t));
    field.m_text[length] = 0;
    engine->m_explicit |= field.m_bit;
    applyNumberSettings(*engine, true, status);
}

} // namespace

void numberFormatSetAttribute(NumberFormatEngine* engine, int32_t selector, int32_t value, BackendStatus* status)
{
    if (!status)
        return;
    *status = kStatusNoError;
    if (!engine || value < 0 || !validAttributeSelector(selector)) {
        *status = kStatusIllegalArgument;
        return;
    }
    const bool formatIndex = selector == kAttrNegativeNumberFormat || selector == kAttrNegativeCurrencyFormat ||
                             selector == kAttrPositiveCurrencyFormat;
    if (formatIndex && isFixedFormatLocale(*engine)) {
        *status = kStatusUnsupported;
        return;
    }
    switch (selector) {
    case kAttrFractionalDigits:
        // Held in 16 bits: a larger count would read back negative.
        if (value > INT16_MAX) {
            *status = kStatusInvalidAttrValue;
            return;
        }
        engine->m_fractionalDigits = static_cast<int16_t>(value);
        break;
    case kAttrUseGrouping:
    case kAttrLeadingZero:
    case kAttrTrailingZeros: {
        const uint32_t bit = selector == kAttrUseGrouping  ? kBoolUseGrouping
                             : selector == kAttrLeadingZero ? kBoolLeadingZero
                                                            : kBoolTrailingZeros;
        engine->m_booleans = value ? (engine->m_booleans | bit) : (engine->m_booleans & ~bit);
        break;
    }
    case kAttrDigitsType:
        if (!validDigitsType(value)) {
            *status = kStatusInvalidAttrValue;
            return;
        }
        engine->m_digitsType = value;
        break;
    case kAttrNegativeNumberFormat:
    case kAttrNegativeCurrencyFormat:
    case kAttrPositiveCurrencyFormat: {
        const int32_t last = selector == kAttrNegativeNumberFormat     ? 4
                             : selector == kAttrNegativeCurrencyFormat ? 15
                                                                       : 3;
        if (value > last) {
            *status = kStatusInvalidAttrValue;
            return;
        }
        int32_t& field = selector == kAttrNegativeNumberFormat     ? engine->m_negativeNumberFormat
                         : selector == kAttrNegativeCurrencyFormat ? engine->m_negativeCurrencyFormat
                                                                   : engine->m_positiveCurrencyFormat;
        field = value;
        break;
    }
    default:
        break;
    }
    engine->m_explicit |= kAttributeBits[selector];
    applyNumberSettings(*engine, true, status);
}

int32_t numberFormatGetAttribute(const NumberFormatEngine* engine, int32_t selector, BackendStatus* status)
{
    if (!status)
        return -1;
    *status = kStatusNoError;
    if (!engine) {
        *status = kStatusIllegalArgument;
        return -1;
    }
    NumberDefaults defaults(*engine);
    return resolvedAttribute(*engine, defaults, selector, status);
}

void numberFormatSetSymbol(NumberFormatEngine* engine, int32_t symbol, const char16_t* text, int32_t length,
                           BackendStatus* status)
{
    setText(engine, numberSymbolKey(symbol), text, length, status);
}

void numberFormatSetTextAttribute(NumberFormatEngine* engine, int32_t attribute, const char16_t* text,
                                  int32_t length, BackendStatus* status)
{
    setText(engine, numberTextAttributeKey(attribute), text, length, status);
}

namespace {

int32_t getText(const NumberFormatEngine* engine, NumberFormatKey key, char16_t* buffer, int32_t capacity,
                BackendStatus* status)
{
    if (!status)
        return 0;
    *status = kStatusNoError;
    if (!engine || key == kKeyNone) {
        *status = kStatusIllegalArgument;
        return 0;
    }
    NumberDefaults defaults(*engine);
    const std::u16string text = resolvedText(*engine, defaults, key, status);
    if (statusIsFailure(status))
        return 0;
    return copyOut(text, buffer, capacity, status);
}

// The platform's text of one value, formatted with the currency symbol when asked.
template <typename Value>
int32_t formatValue(NumberFormatEngine* engine, Value value, bool keepISOCode, char16_t* buffer, int32_t capacity,
                    BackendStatus* status)
{
    if (!status)
        return 0;
    *status = kStatusNoError;
    if (!engine || !engine->m_platform || !engine->m_platform->m_formatter) {
        *status = kStatusIllegalArgument;
        return 0;
    }
    const bool withSymbol = engine->m_style == kCurrencyStyle && !keepISOCode;
    if (withSymbol)
        applyNumberSettings(*engine, false, status);
    std::optional<std::u16string> text = engine->m_platform->m_formatter->format(value);
    // Between calls the platform formatter holds the ISO code.
    if (withSymbol)
        applyNumberSettings(*engine, true, status);
    if (!text) {
        statusMerge(status, kStatusPlatformFailed);
        return 0;
    }
    int32_t zero = '0';
    bool substitute = false;
    if (engine->m_explicit & kExplicitDigitsType) {
        NumberDefaults defaults(*engine);
        BackendStatus defaultStatus = kStatusNoError;
        zero = defaults.attribute(kAttrDigitsType, &defaultStatus);
        substitute = engine->m_digitsType != zero;
    }
    if (!substitute)
        return copyOut(*text, buffer, capacity, status);
    // Every unit may become a surrogate pair.
    if (capacity == 0)
        return 2 * (static_cast<int32_t>(text->size()) + 1) + 1;
    std::u16string substituted;
    substituted.reserve(text->size());
    for (char16_t unit : *text) {
        if (unit >= zero && unit <= zero + 9)
            substituted = appendCodePoint(std::move(substituted), engine->m_digitsType + (unit - zero));
        else
            substituted.push_back(unit);
    }
    return copyOut(substituted, buffer, capacity, status);
}

} // namespace

int32_t numberFormatGetSymbol(const NumberFormatEngine* engine, int32_t symbol, char16_t* buffer, int32_t capacity,
                              BackendStatus* status)
{
    return getText(engine, numberSymbolKey(symbol), buffer, capacity, status);
}

int32_t numberFormatGetTextAttribute(const NumberFormatEngine* engine, int32_t attribute, char16_t* buffer,
                                     int32_t capacity, BackendStatus* status)
{
    return getText(engine, numberTextAttributeKey(attribute), buffer, capacity, status);
}

int32_t numberFormatFormatDouble(NumberFormatEngine* engine, double value, bool keepISOCode, char16_t* buffer,
                                 int32_t capacity, BackendStatus* status)
{
    return formatValue(engine, value, keepISOCode, buffer, capacity, status);
}

int32_t numberFormatFormatInt(NumberFormatEngine* engine, int32_t value, char16_t* buffer, int32_t capacity,
                              BackendStatus* status)
{
    return formatValue(engine, static_cast<int64_t>(static_cast<double>(value)), true, buffer, capacity, status);
}

int32_t numberFormatFormatUint(NumberFormatEngine* engine, uint32_t value, char16_t* buffer, int32_t capacity,
                               BackendStatus* status)
{
    return formatValue(engine, static_cast<int64_t>(static_cast<double>(value)), true, buffer, capacity, status);
}

LocaleRecord* numberFormatGetLocaleName(const NumberFormatEngine* engine, int32_t which, BackendStatus* status)
{
    if (!status)
        return nullptr;
    *status = kStatusNoError;
    if (!engine) {
        *status = kStatusIllegalArgument;
        return nullptr;
    }
    return localePairGetLocale(&engine->m_locale, which, status);
}

LocaleEnumeration* numberFormatAvailableLocales(BackendStatus* status)
{
    return localeEnumerationOpen(kNumberFormatService, status);
}

} // namespace globalization
