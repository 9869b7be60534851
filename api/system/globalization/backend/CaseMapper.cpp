#include "api/system/globalization/backend/CaseMapper.h"

#include "api/system/globalization/backend/BackendAlloc.h"
#include "api/system/globalization/backend/LocaleMatch.h"
#include "api/system/globalization/backend/TextCopy.h"
#include "platform/LocaleServices.h"

#include <algorithm>
#include <new>
#include <string>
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

} // namespace

CaseMapper* caseMapperOpen(const LocaleRecord* requested, BackendStatus* status)
{
    if (!enter(status))
        return nullptr;
    void* block = backendAlloc(sizeof(CaseMapper));
    if (!block) {
        *status = kStatusMemoryAllocation;
        return nullptr;
    }
    auto* mapper = new (block) CaseMapper();
    if (!localePairOpen(&mapper->m_pair, requested, kCollationService, status)) {
        caseMapperClose(mapper);
        return nullptr;
    }
    return mapper;
}

void caseMapperClose(CaseMapper* mapper)
{
    if (!mapper)
        return;
    localePairClose(&mapper->m_pair);
    mapper->~CaseMapper();
    backendFree(mapper);
}

LocaleRecord* caseMapperGetLocale(const CaseMapper* mapper, int32_t type, BackendStatus* status)
{
    return localePairGetLocale(mapper ? &mapper->m_pair : nullptr, type, status);
}

int32_t caseMapToLower(const CaseMapper* mapper, char16_t* dest, int32_t destSize, const char16_t* src,
                       int32_t srcLength, BackendStatus* status)
{
    if (dest && destSize != 0)
        dest[0] = 0;
    return caseMapConvert(mapper, dest, destSize, src, srcLength, status, true);
}

int32_t caseMapToUpper(const CaseMapper* mapper, char16_t* dest, int32_t destSize, const char16_t* src,
                       int32_t srcLength, BackendStatus* status)
{
    if (dest && destSize != 0)
        dest[0] = 0;
    return caseMapConvert(mapper, dest, destSize, src, srcLength, status, false);
}

int32_t caseMapConvert(const CaseMapper* mapper, char16_t* dest, int32_t destSize, const char16_t* src,
                       int32_t srcLength, BackendStatus* status, bool lower)
{
    if (!enter(status))
        return 0;
    if (!dest && destSize != 0) {
        *status = kStatusIllegalArgument;
        return 0;
    }
    if (destSize != 0)
        dest[0] = 0;
    if (!src || !mapper) {
        *status = kStatusIllegalArgument;
        return 0;
    }
    if (destSize == -1) {
        *status = kStatusNumberOverflow;
        return 0;
    }
    const int32_t n = utf16LengthBounded(src, srcLength);
    if (n == 0)
        return 1;
    const LocaleRecord* actual = mapper->m_pair.m_actual;
    const platform::PlatformLocale* locale = actual ? actual->m_platformLocale.get() : nullptr;
    const std::u16string_view text(src, size_t(n));
    const std::u16string mapped = lower ? platform::lowercaseText(text, locale) : platform::uppercaseText(text, locale);
    const auto length = int32_t(mapped.size());
    if (destSize == 0)
        return length + 1;
    if (destSize < length + 1) {
        *status = kStatusBufferOverflow;
        return 0;
    }
    std::copy(mapped.begin(), mapped.end(), dest);
    dest[length] = 0;
    return length + 1;
}

} // namespace globalization
