#include "api/system/globalization/backend/Collator.h"

#include "api/system/globalization/backend/BackendAlloc.h"
#include "api/system/globalization/backend/LocaleMatch.h"
#include "api/system/globalization/backend/TextCopy.h"
#include "platform/LocaleServices.h"

#include <new>
#include <string_view>

namespace globalization {

namespace {

bool enter(BackendStatus* status)
{
    if (!status)
        return false;
    *status = kStatusNoError;
    return true;
}

bool isOption(int32_t option)
{
    switch (option) {
    case kCollatorIgnoreCase:
    case kCollatorIgnoreSymbols:
    case kCollatorIgnoreKanaType:
    case kCollatorIgnoreDiacritics:
    case kCollatorIgnoreCharacterWidth:
    case kCollatorNumericComparison:
        return true;
    default:
        return false;
    }
}

const platform::PlatformLocale* comparisonLocale(const CollatorHandle* handle)
{
    const LocaleRecord* actual = handle->m_pair.m_actual;
    return localeCompareAvailable() && actual ? actual->m_platformLocale.get() : nullptr;
}

// Before the pair is open there is nothing to compare by yet.
void remakeComparator(CollatorHandle* handle)
{
    handle->m_comparator = handle->m_pair.m_actual
        ? platform::TextCollator::create(*handle->m_compareFlags, comparisonLocale(handle))
        : nullptr;
}

void recomputeFlags(CollatorHandle* handle)
{
    uint32_t flags = platform::kCompareLocalized;
    if (handle->m_options & kCollatorIgnoreCase)
        flags |= platform::kCompareCaseInsensitive;
    if (handle->m_options & kCollatorNumericComparison)
        flags |= platform::kCompareNumeric;
    if (localeCompareAvailable()) {
        if (handle->m_options & kCollatorIgnoreDiacritics)
            flags |= platform::kCompareDiacriticInsensitive;
        if (handle->m_options & kCollatorIgnoreCharacterWidth)
            flags |= platform::kCompareWidthInsensitive;
    }
    *handle->m_compareFlags = flags;
    remakeComparator(handle);
}

} // namespace

bool localeCompareAvailable()
{
    return platform::localeCompareAvailable();
}

CollatorHandle* collatorOpen(const LocaleRecord* requested, BackendStatus* status)
{
    if (!enter(status))
        return nullptr;
    void* block = backendAlloc(sizeof(CollatorHandle));
    if (!block) {
        *status = kStatusMemoryAllocation;
        return nullptr;
    }
    auto* handle = new (block) CollatorHandle();
    handle->m_compareFlags = static_cast<uint32_t*>(backendAlloc(sizeof(uint32_t)));
    if (!handle->m_compareFlags) {
        *status = kStatusMemoryAllocation;
        collatorClose(handle);
        return nullptr;
    }
    recomputeFlags(handle);
    if (!localePairOpen(&handle->m_pair, requested, kCollationService, status)) {
        collatorClose(handle);
        return nullptr;
    }
    remakeComparator(handle);
    return handle;
}

void collatorClose(CollatorHandle* handle)
{
    if (!handle)
        return;
    localePairClose(&handle->m_pair);
    backendFree(handle->m_compareFlags);
    handle->~CollatorHandle();
    backendFree(handle);
}

void collatorSetOption(CollatorHandle* handle, int32_t option, bool on, BackendStatus* status)
{
    if (!enter(status))
        return;
    if (!handle) {
        *status = kStatusIllegalArgument;
        return;
    }
    const bool neverHonoured = option == kCollatorIgnoreSymbols || option == kCollatorIgnoreKanaType;
    const bool needsLocaleCompare = option == kCollatorIgnoreDiacritics || option == kCollatorIgnoreCharacterWidth;
    if (neverHonoured || (needsLocaleCompare && !localeCompareAvailable()))
        *status = kStatusUnsupported;
    if (!isOption(option)) {
        *status = kStatusIllegalArgument;
        return;
    }
    // Stored even when the platform cannot honour it, so the getter reports what was set.
    if (on)
        handle->m_options |= option;
    else
        handle->m_options &= ~option;
    recomputeFlags(handle);
}

int32_t collatorGetOption(const CollatorHandle* handle, int32_t option, BackendStatus* status)
{
    if (!enter(status))
        return 0;
    if (!handle || !isOption(option)) {
        *status = kStatusIllegalArgument;
        return 0;
    }
    return (handle->m_options & option) ? 1 : 0;
}

void collatorSetMode(CollatorHandle* handle, int32_t matching, BackendStatus* status)
{
    if (!enter(status))
        return;
    if (!handle || (matching != 0 && matching != 1)) {
        *status = kStatusIllegalArgument;
        return;
    }
    // The single changes' statuses are dropped: a mode is always accepted.
    for (int32_t option : {kCollatorIgnoreCase, kCollatorIgnoreSymbols, kCollatorIgnoreKanaType,
                           kCollatorIgnoreDiacritics, kCollatorIgnoreCharacterWidth}) {
        BackendStatus dropped = kStatusNoError;
        collatorSetOption(handle, option, matching == 1, &dropped);
    }
    handle->m_options &= ~kCollatorNumericComparison;
    recomputeFlags(handle);
}

int32_t collatorCompare(const CollatorHandle* handle, const char16_t* text1, int32_t length1, const char16_t* text2,
                        int32_t length2, BackendStatus* status)
{
    if (!enter(status))
        return 0;
    if (!handle || !text1 || !text2) {
        *status = kStatusIllegalArgument;
        return 0;
    }
    const int32_t n1 = utf16LengthBounded(text1, length1);
    const int32_t n2 = utf16LengthBounded(text2, length2);
    if (n1 == 0 || n2 == 0)
        return n1 == n2 ? 0 : (n1 == 0 ? -1 : 1);
    const std::u16string_view a(text1, size_t(n1));
    const std::u16string_view b(text2, size_t(n2));
    const int result = handle->m_comparator
        ? handle->m_comparator->compare(a, b)
        : platform::compareText(a, b, *handle->m_compareFlags, comparisonLocale(handle));
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

int32_t collatorEquals(const CollatorHandle* handle, const char16_t* text1, int32_t length1, const char16_t* text2,
                       int32_t length2, BackendStatus* status)
{
    return collatorCompare(handle, text1, length1, text2, length2, status) == 0 ? 1 : 0;
}

LocaleRecord* collatorGetLocale(const CollatorHandle* handle, int32_t type, BackendStatus* status)
{
    return localePairGetLocale(handle ? &handle->m_pair : nullptr, type, status);
}

LocaleEnumeration* collationLocalesOpen(BackendStatus* status)
{
    return localeEnumerationOpen(kCollationService, status);
}

} // namespace globalization
