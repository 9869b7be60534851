#include "platform/NumberFormatter.h"

#include "platform/LocaleData_p.h"

#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/numfmt.h>

namespace platform {

struct NumberFormatter::Data {
    std::unique_ptr<icu::DecimalFormat> format;
};

namespace {

using Symbol = icu::DecimalFormatSymbols::ENumberFormatSymbol;

std::optional<Symbol> symbolOf(NumberText property)
{
    switch (property) {
    case NumberText::DecimalSeparator:
        return icu::DecimalFormatSymbols::kDecimalSeparatorSymbol;
    case NumberText::GroupingSeparator:
        return icu::DecimalFormatSymbols::kGroupingSeparatorSymbol;
    case NumberText::MinusSign:
        return icu::DecimalFormatSymbols::kMinusSignSymbol;
    case NumberText::ZeroSymbol:
        return icu::DecimalFormatSymbols::kZeroDigitSymbol;
    case NumberText::CurrencySymbol:
        return icu::DecimalFormatSymbols::kCurrencySymbol;
    case NumberText::CurrencyDecimalSeparator:
        return icu::DecimalFormatSymbols::kMonetarySeparatorSymbol;
    case NumberText::CurrencyGroupingSeparator:
        return icu::DecimalFormatSymbols::kMonetaryGroupingSeparatorSymbol;
    default:
        return std::nullopt;
    }
}

} // namespace

NumberFormatter::NumberFormatter(std::unique_ptr<Data> data)
    : m_data(std::move(data))
{
}

NumberFormatter::~NumberFormatter() = default;

std::unique_ptr<NumberFormatter> NumberFormatter::create(const PlatformLocale* locale, NumberStyle style)
{
    UErrorCode error = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> made(icu::NumberFormat::createInstance(
        detail::icuLocaleOf(locale), style == NumberStyle::Currency ? UNUM_CURRENCY : UNUM_DECIMAL, error));
    auto* decimal = dynamic_cast<icu::DecimalFormat*>(made.get());
    if (U_FAILURE(error) || !decimal)
        return nullptr;
    made.release();
    return std::unique_ptr<NumberFormatter>(
        new NumberFormatter(std::make_unique<Data>(Data{std::unique_ptr<icu::DecimalFormat>(decimal)})));
}

std::optional<std::u16string> NumberFormatter::text(NumberText property) const
{
    const icu::DecimalFormat& format = *m_data->format;
    icu::UnicodeString value;
    if (const std::optional<Symbol> symbol = symbolOf(property)) {
        const icu::DecimalFormatSymbols* symbols = format.getDecimalFormatSymbols();
        if (!symbols)
            return std::nullopt;
        return detail::ourText(symbols->getSymbol(*symbol));
    }
    switch (property) {
    case NumberText::PositivePrefix:
        format.getPositivePrefix(value);
        break;
    case NumberText::PositiveSuffix:
        format.getPositiveSuffix(value);
        break;
    case NumberText::NegativePrefix:
        format.getNegativePrefix(value);
        break;
    case NumberText::NegativeSuffix:
        format.getNegativeSuffix(value);
        break;
    case NumberText::CurrencyCode: {
        const char16_t* code = format.getCurrency();
        if (!code || !*code)
            return std::nullopt;
        return std::u16string(code);
    }
    default:
        return std::nullopt;
    }
    return detail::ourText(value);
}

bool NumberFormatter::setText(NumberText property, std::u16string_view value)
{
    icu::DecimalFormat& format = *m_data->format;
    const icu::UnicodeString text = detail::icuText(value);
    if (const std::optional<Symbol> symbol = symbolOf(property)) {
        const icu::DecimalFormatSymbols* current = format.getDecimalFormatSymbols();
        if (!current)
            return false;
        icu::DecimalFormatSymbols symbols(*current);
        symbols.setSymbol(*symbol, text);
        format.setDecimalFormatSymbols(symbols);
        return true;
    }
    switch (property) {
    case NumberText::PositivePrefix:
        format.setPositivePrefix(text);
        return true;
    case NumberText::PositiveSuffix:
        format.setPositiveSuffix(text);
        return true;
    case NumberText::NegativePrefix:
        format.setNegativePrefix(text);
        return true;
    case NumberText::NegativeSuffix:
        format.setNegativeSuffix(text);
        return true;
    case NumberText::CurrencyCode: {
        if (value.size() != 3)
            return false;
        const char16_t code[4] = {value[0], value[1], value[2], 0};
        UErrorCode error = U_ZERO_ERROR;
        format.setCurrency(code, error);
        return U_SUCCESS(error);
    }
    default:
        return false;
    }
}

int32_t NumberFormatter::integer(NumberInteger property) const
{
    const icu::DecimalFormat& format = *m_data->format;
    switch (property) {
    case NumberInteger::MaxFractionDigits:
        return format.getMaximumFractionDigits();
    case NumberInteger::MinFractionDigits:
        return format.getMinimumFractionDigits();
    case NumberInteger::MinIntegerDigits:
        return format.getMinimumIntegerDigits();
    case NumberInteger::GroupingSize:
        return format.getGroupingSize();
    case NumberInteger::SecondaryGroupingSize: {
        // ICU answers a size below one, or the primary size, when there is no second one.
        const int32_t secondary = format.getSecondaryGroupingSize();
        return secondary < 1 || secondary == format.getGroupingSize() ? 0 : secondary;
    }
    case NumberInteger::UseGroupingSeparator:
        return format.isGroupingUsed() ? 1 : 0;
    }
    return 0;
}

void NumberFormatter::setInteger(NumberInteger property, int32_t value)
{
    icu::DecimalFormat& format = *m_data->format;
    switch (property) {
    case NumberInteger::MaxFractionDigits:
        format.setMaximumFractionDigits(value);
        break;
    case NumberInteger::MinFractionDigits:
        format.setMinimumFractionDigits(value);
        break;
    case NumberInteger::MinIntegerDigits:
        format.setMinimumIntegerDigits(value);
        break;
    case NumberInteger::GroupingSize:
        format.setGroupingSize(value);
        break;
    case NumberInteger::SecondaryGroupingSize:
        format.setSecondaryGroupingSize(value);
        break;
    case NumberInteger::UseGroupingSeparator:
        format.setGroupingUsed(value != 0);
        break;
    }
}

double NumberFormatter::roundingIncrement() const
{
    return m_data->format->getRoundingIncrement();
}

void NumberFormatter::setRoundingIncrement(double increment)
{
    m_data->format->setRoundingIncrement(increment);
}

std::optional<std::u16string> NumberFormatter::format(double value) const
{
    icu::UnicodeString text;
    m_data->format->format(value, text);
    if (text.isBogus())
        return std::nullopt;
    return detail::ourText(text);
}

std::optional<std::u16string> NumberFormatter::format(int64_t value) const
{
    icu::UnicodeString text;
    m_data->format->format(value, text);
    if (text.isBogus())
        return std::nullopt;
    return detail::ourText(text);
}

} // namespace platform
