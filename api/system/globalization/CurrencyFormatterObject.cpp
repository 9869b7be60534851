#include "api/system/globalization/CurrencyFormatterObject.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "api/system/globalization/GlobalizationNatives.h"
#include "memory/SystemAlloc.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/AvmCore.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/VTable.h"

#include <limits>

namespace ovrik {

using namespace globalization;

ScriptObject* CurrencyFormatterClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) CurrencyFormatterObject(ivtable, prototype);
}

ScriptObject* CurrencyFormatterClass::getAvailableLocaleIDNames()
{
    BackendStatus status = kStatusNoError;
    LocaleEnumeration* locales = numberFormatAvailableLocales(&status);
    return buildAvailableLocaleIDNames(this, locales, " CurrencyFormatter.getAvailableLocaleIDNames", status);
}

void CurrencyFormatterObject::ctor(String* requestedLocaleIDName)
{
    m_worker.workerInit(this, requestedLocaleIDName, kCurrencyStyle);
}

void CurrencyFormatterObject::setCurrency(String* currencyISOCode, String* currencySymbol)
{
    auto* toplevel = PlayerToplevel::of(this);
    toplevel->checkNull(currencyISOCode, "currencyISOCode");
    toplevel->checkNull(currencySymbol, "currencySymbol");
    m_worker.workerSetTextAttributeOrSymbol(false, kSymbolCurrencyISOCode, currencyISOCode);
    if (m_worker.m_status == kStatusNoError)
        m_worker.workerSetTextAttributeOrSymbol(false, kSymbolCurrencySymbol, currencySymbol);
}

bool CurrencyFormatterObject::formattingWithCurrencySymbolIsSafe(String* requestedISOCode)
{
    PlayerToplevel::of(this)->checkNull(requestedISOCode, "requestedISOCode");
    const String* own = get_currencyISOCode();
    m_worker.m_status = kStatusNoError;
    return !requestedISOCode->isEmpty() && requestedISOCode->equals(own);
}

ScriptObject* CurrencyFormatterObject::parse(String* value)
{
    auto* toplevel = PlayerToplevel::of(this);
    toplevel->checkNull(value, "value");
    Utf16StringHolder text(value);
    const int32_t capacity = text.length() + 1;
    Gelmo::SystemBlock<char16_t> currency(
        static_cast<char16_t*>(Gelmo::systemAlloc(size_t(capacity) * sizeof(char16_t))));
    currency.get()[0] = 0;
    BackendStatus status = kStatusNoError;
    const double amount =
        numberFormatParseCurrency(m_worker.m_engine, text.units(), text.length(), currency.get(), capacity, &status);
    // By class index, so a class of the movie's that took the name never stands in.
    ClassClosure* resultClass = toplevel->getPlayerClass(playerglobal::cid::CurrencyParseResult);
    ScriptObject* result = nullptr;
    if (statusIsFailure(&status)) {
        m_worker.m_status = status;
        currency.get()[0] = 0;
        result = toplevel->constructObject(resultClass, "nS", std::numeric_limits<double>::quiet_NaN(),
                                           utf16TextToString(this, currency.get()));
    } else {
        String* currencyString = utf16TextToString(this, currency.get());
        result = toplevel->constructObject(resultClass, "nS", amount, currencyString);
        m_worker.m_status = status;
    }
    if (!result)
        m_worker.m_status = kStatusParseError;
    return result;
}

ScriptObject* CurrencyParseResultClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) CurrencyParseResultObject(ivtable, prototype);
}

void CurrencyParseResultObject::ctor(double value, String* symbol)
{
    PlayerToplevel::of(this)->checkNull(symbol, "symbol");
    m_value = value;
    Utf16StringHolder text(symbol);
    m_currencyString.set(gc(), this, core()->newStringUTF16(text.units(), text.length()));
}

String* CurrencyParseResultObject::get_currencyString()
{
    const String* stored = m_currencyString.value();
    if (!stored)
        return nullptr;
    Utf16StringHolder text(stored);
    return core()->newStringUTF16(text.units(), text.length());
}

} // namespace ovrik
